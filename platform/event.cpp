#include "platform/event.h"

#include <algorithm>

namespace vk {

struct Event::Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool woken = false;
};

Event::Event(Reset kind, bool initiallySet) : kind_(kind), set_(initiallySet) {}
Event::~Event() = default;

void Event::Set() {
  std::vector<std::shared_ptr<Waiter>> toWake;
  {
    // Notify under the lock: a waiter that wakes may destroy the event at
    // once, so nothing of it is touched after the lock is dropped.
    std::lock_guard lock(mutex_);
    set_ = true;
    toWake = waiters_;
    cv_.notify_all();
  }
  for (auto& w : toWake) {
    {
      std::lock_guard wl(w->mutex);
      w->woken = true;
    }
    w->cv.notify_all();
  }
}

void Event::ResetEvent() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::ConsumeLocked() {
  if (!set_) return false;
  if (kind_ == Reset::Auto) set_ = false;
  return true;
}

void Event::Wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return set_; });
  ConsumeLocked();
}

bool Event::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [this] { return set_; })) return false;
  ConsumeLocked();
  return true;
}

bool Event::TryWait() {
  std::lock_guard lock(mutex_);
  return ConsumeLocked();
}

void Event::AddWaiter(const std::shared_ptr<Waiter>& w) {
  std::lock_guard lock(mutex_);
  waiters_.push_back(w);
}

void Event::RemoveWaiter(const std::shared_ptr<Waiter>& w) {
  std::lock_guard lock(mutex_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
}

int Event::WaitAny(Event& first, Event& second, std::chrono::milliseconds timeout) {
  auto waiter = std::make_shared<Waiter>();
  first.AddWaiter(waiter);
  second.AddWaiter(waiter);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int result = -1;
  for (;;) {
    {
      // Clear before testing: a Set that lands after the test wakes us.
      std::lock_guard wl(waiter->mutex);
      waiter->woken = false;
    }
    if (first.TryWait()) { result = 0; break; }
    if (second.TryWait()) { result = 1; break; }
    std::unique_lock wl(waiter->mutex);
    if (timeout.count() < 0) {
      waiter->cv.wait(wl, [&] { return waiter->woken; });
    } else if (!waiter->cv.wait_until(wl, deadline, [&] { return waiter->woken; })) {
      wl.unlock();
      // One last look: a signal may have arrived exactly at the deadline.
      if (first.TryWait()) result = 0;
      else if (second.TryWait()) result = 1;
      break;
    }
  }
  first.RemoveWaiter(waiter);
  second.RemoveWaiter(waiter);
  return result;
}

}  // namespace vk

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vk {

FdEvent::FdEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

FdEvent::~FdEvent() {
  if (fd_ >= 0) close(fd_);
}

void FdEvent::Set() {
  uint64_t one = 1;
  (void)!write(fd_, &one, sizeof one);
}

void FdEvent::ResetEvent() {
  uint64_t value;
  (void)!read(fd_, &value, sizeof value);  // non-blocking: clears the counter
}

bool FdEvent::IsSet() const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

}  // namespace vk
