#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vk {
namespace {

// The writer lock of a folder: flock on the folder itself, so no extra file
// is left behind and every process that writes there shares the one lock.
class FolderLock {
 public:
  explicit FolderLock(const std::string& dir) : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // also drops the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

void SplitPath(const std::string& hostPath, std::string& dir, std::string& name) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = hostPath;
  } else {
    dir = slash == 0 ? "/" : hostPath.substr(0, slash);
    name = hostPath.substr(slash + 1);
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReadWhole(const std::string& hostPath, std::string& out) {
  out.clear();
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;  // missing reads as empty
  char buf[8192];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

// Writes `bytes` to a fresh temporary file in `dir` (0600, never an existing
// file or link) and syncs it; its name goes to `tmpPath`.
bool WriteTemporary(const std::string& dir, const std::string& name, std::string_view bytes, std::string& tmpPath) {
  std::string tmpl = dir + "/." + name + ".XXXXXX";
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  tmpPath = tmp.data();
  bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) unlink(tmpPath.c_str());
  return ok;
}

// Writes `bytes` to a temporary file, renames it over `hostPath` and syncs
// the folder. The caller holds the folder's lock.
bool ReplaceLocked(const std::string& hostPath, const std::string& dir, const std::string& name, int dirFd,
                   std::string_view bytes) {
  std::string tmp;
  if (!WriteTemporary(dir, name, bytes, tmp)) return false;
  if (rename(tmp.c_str(), hostPath.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  if (dirFd >= 0) fsync(dirFd);
  return true;
}

bool Edit(const std::string& hostPath, const FileEdit& edit, bool readOld) {
  if (hostPath.empty() || hostPath.back() == '/') return false;
  std::string dir, name;
  SplitPath(hostPath, dir, name);
  FolderLock lock(dir);
  if (lock.fd() < 0) return false;
  std::string contents;
  if (readOld && !ReadWhole(hostPath, contents)) return false;
  if (!edit(contents)) return false;
  return ReplaceLocked(hostPath, dir, name, lock.fd(), contents);
}

}  // namespace

bool ReplaceFile(const std::string& hostPath, std::string_view bytes) {
  return Edit(
      hostPath,
      [bytes](std::string& contents) {
        contents.assign(bytes);
        return true;
      },
      false);
}

bool EditFile(const std::string& hostPath, const FileEdit& edit) { return Edit(hostPath, edit, true); }

bool CreateNewFile(const std::string& hostPath, std::string_view bytes) {
  if (hostPath.empty() || hostPath.back() == '/') return false;
  std::string dir, name, tmp;
  SplitPath(hostPath, dir, name);
  if (!WriteTemporary(dir, name, bytes, tmp)) return false;
  // link() never replaces: a file made in between (or a link planted there)
  // stays as it is.
  const bool made = link(tmp.c_str(), hostPath.c_str()) == 0;
  unlink(tmp.c_str());
  if (made) {
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      fsync(dirFd);
      close(dirFd);
    }
  }
  return made;
}

int OpenPrivateAppend(const std::string& hostPath) {
  if (hostPath.empty()) return -1;
  return open(hostPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace vk
