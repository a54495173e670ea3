// Events in the manner of the host the client was designed for: an event is
// signalled or not; an auto-reset event lets exactly one waiter through and
// returns to unsignalled, a manual-reset event stays signalled until Reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace vk {

class Event {
 public:
  enum class Reset { Auto, Manual };
  explicit Event(Reset kind = Reset::Auto, bool initiallySet = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event();

  void Set();
  void ResetEvent();
  // Waits until signalled (consumes the signal of an auto-reset event).
  void Wait();
  // Returns false on time-out.
  bool WaitFor(std::chrono::milliseconds timeout);
  // Non-blocking test; consumes the signal of an auto-reset event.
  bool TryWait();

  // Waits for either event; returns 0 or 1 for the one that let the caller
  // through, or -1 on time-out. A negative timeout waits without limit.
  // When both are signalled the first wins, as with the host's wait call.
  static int WaitAny(Event& first, Event& second, std::chrono::milliseconds timeout);

 private:
  struct Waiter;
  bool ConsumeLocked();
  void AddWaiter(const std::shared_ptr<Waiter>& w);
  void RemoveWaiter(const std::shared_ptr<Waiter>& w);

  const Reset kind_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace vk

namespace vk {

// A manual-reset event backed by an eventfd, for handing to code that waits
// on file descriptors (the middleware's abort handle of a call): readable
// while set.
class FdEvent {
 public:
  FdEvent();
  ~FdEvent();
  FdEvent(const FdEvent&) = delete;
  FdEvent& operator=(const FdEvent&) = delete;
  void Set();
  void ResetEvent();
  bool IsSet() const;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace vk
