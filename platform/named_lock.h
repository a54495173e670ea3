// Named locks: the host form of named mutexes and semaphores.
//
// A name is a lock file in the user's runtime folder ($XDG_RUNTIME_DIR, or
// /tmp/velkora60-<uid> made private to the user; $VK_LOCK_DIR instead when
// set), held with flock. The
// kernel drops the lock when the holder exits, so a crashed process never
// leaves a lock behind. A lock is per user, like the session namespace of the
// original host.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vk {

class NamedLock {
 public:
  // True when some process (this one included) holds the name.
  static bool Exists(std::string_view name);
  // Takes the name; null when another holder has it or the file cannot be made.
  static std::unique_ptr<NamedLock> Create(std::string_view name);

  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  const std::string& name() const { return name_; }

  // Folder of the lock files (made on first use).
  static std::string Directory();

 private:
  NamedLock(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
  std::string name_;
  int fd_;
};

}  // namespace vk
