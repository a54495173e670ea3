#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

}  // namespace

std::string NamedLock::Directory() {
  // VK_LOCK_DIR names a folder of its own (each test program gets one, so
  // tests that run side by side never see each other's locks).
  const char* own = std::getenv("VK_LOCK_DIR");
  if (own && *own) {
    std::string dir = own;
    for (size_t i = 1; i <= dir.size(); ++i)
      if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0700);
    return dir;
  }
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg && *xdg && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
    std::string dir = std::string(xdg) + "/velkora60";
    mkdir(dir.c_str(), 0700);
    return dir;
  }
  std::string dir = "/tmp/velkora60-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  return dir;
}

bool NamedLock::Exists(std::string_view name) {
  std::string path = Directory() + "/" + FileNameFor(name);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // also drops the shared lock taken when nobody held it
  return held;
}

std::unique_ptr<NamedLock> NamedLock::Create(std::string_view name) {
  std::string dir = Directory();
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
    // Refuse a folder another user could plant files in.
    if (dir.rfind("/tmp/", 0) == 0) return nullptr;
  }
  std::string path = dir + "/" + FileNameFor(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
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
