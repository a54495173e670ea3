#include "platform/named_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gbk.h"

namespace vk {
namespace {

// Names may hold spaces and any byte; keep [A-Za-z0-9_.-] and hex the rest.
std::string FileNameFor(std::string_view name) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
        c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + ".lock";
}

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(4096);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// Makes `dir` (and, with `parents`, the folders above it) private to the
// user when missing, then checks that it can hold lock files safely.
// Empty result when usable, else the cause.
std::string UseFolder(const std::string& dir, bool parents) {
  if (parents) {
    for (size_t i = 1; i < dir.size(); ++i)
      if (dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0700);
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return GBK("无法创建：") + Utf8ToGbk(std::strerror(errno));
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return Utf8ToGbk(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return GBK("不是文件夹");
  if (st.st_uid != geteuid()) return GBK("属于其他用户");
  if ((st.st_mode & 0077) != 0) return GBK("其他用户可以访问");
  if (access(dir.c_str(), W_OK | X_OK) != 0) return GBK("不可写");
  return {};
}

}  // namespace

std::string NamedLock::Directory(std::string* problem) {
  struct Candidate {
    std::string dir;
    bool parents;
  };
  std::vector<Candidate> candidates;
  // VK_LOCK_DIR names a folder of its own (each test program gets one, so
  // tests that run side by side never see each other's locks).
  const char* own = std::getenv("VK_LOCK_DIR");
  if (own && *own == '/') {
    candidates.push_back({own, true});
  } else {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (xdg && *xdg == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
      candidates.push_back({std::string(xdg) + "/velkora60", false});
    candidates.push_back({"/tmp/velkora60-" + std::to_string(getuid()), false});
  }
  // The private fallback, used when the folders above are unusable.
  const std::string home = HomeDir();
  if (!home.empty()) candidates.push_back({home + "/.velkora60/locks", true});

  std::string causes;
  for (const auto& c : candidates) {
    std::string cause = UseFolder(c.dir, c.parents);
    if (cause.empty()) return c.dir;
    if (!causes.empty()) causes += GBK("；");
    causes += Utf8ToGbk(c.dir) + GBK("：") + cause;
  }
  if (problem) *problem = GBK("锁文件夹不可用（") + causes + GBK("）");
  return {};
}

bool NamedLock::Exists(std::string_view name) {
  std::string dir = Directory();
  if (dir.empty()) return false;
  std::string path = dir + "/" + FileNameFor(name);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // also drops the shared lock taken when nobody held it
  return held;
}

std::unique_ptr<NamedLock> NamedLock::Create(std::string_view name, LockError* error) {
  LockError local;
  LockError& e = error ? *error : local;
  e = LockError();
  std::string dir = Directory(&e.text);
  if (dir.empty()) return nullptr;
  std::string path = dir + "/" + FileNameFor(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    e.text = GBK("无法创建锁文件") + Utf8ToGbk(path) + GBK("：") + Utf8ToGbk(std::strerror(errno));
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    close(fd);
    if (why == EWOULDBLOCK) {
      e.held = true;
    } else {
      e.text = GBK("无法锁定") + Utf8ToGbk(path) + GBK("：") + Utf8ToGbk(std::strerror(why));
    }
    return nullptr;
  }
  return std::unique_ptr<NamedLock>(new NamedLock(std::string(name), fd));
}

NamedLock::~NamedLock() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

}  // namespace vk
