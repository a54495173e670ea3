// Named locks: the host form of named mutexes and semaphores.
//
// A name is a lock file in the user's lock folder, held with flock. The
// kernel drops the lock when the holder exits, so a crashed process never
// leaves a lock behind. A lock is per user, like the session namespace of the
// original host.
//
// The lock folder is the first usable one of: $VK_LOCK_DIR when set, else
// $XDG_RUNTIME_DIR/velkora60 and /tmp/velkora60-<uid>; then, when those
// cannot be used, ~/.velkora60/locks. A folder is usable when it is a real
// folder (not a link), owned by the user, closed to everyone else and
// writable; this is checked on every use, since another user may have made
// or changed a folder of that name in /tmp meanwhile.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vk {

// Why a lock could not be taken.
struct LockError {
  bool held = false;  // another holder has the name
  std::string text;   // otherwise: the real cause (GBK), e.g. the folder's fault
};

class NamedLock {
 public:
  // True when some process (this one included) holds the name.
  static bool Exists(std::string_view name);
  // Takes the name; null when another holder has it or no lock file can be
  // made there (`error` tells which).
  static std::unique_ptr<NamedLock> Create(std::string_view name, LockError* error = nullptr);

  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  const std::string& name() const { return name_; }

  // Folder of the lock files (made on first use, checked on every call);
  // empty when no folder can be used, with the causes in `problem` (GBK).
  static std::string Directory(std::string* problem = nullptr);

 private:
  NamedLock(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
  std::string name_;
  int fd_;
};

}  // namespace vk
