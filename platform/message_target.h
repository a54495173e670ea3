// Window messages between parts of the client.
//
// A window of the original design becomes a MessageTarget: Send delivers the
// message on the target's own thread and blocks until it has been handled,
// Post queues it and returns. The Qt binding lives in the client's ui/
// folders; QueueMessageTarget runs a small queue on the thread that owns it,
// for tests and for plain code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vk {

constexpr unsigned kWmUser = 0x0400;

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  virtual intptr_t Send(unsigned message, uintptr_t wparam, intptr_t lparam) = 0;
  virtual void Post(unsigned message, uintptr_t wparam, intptr_t lparam) = 0;
};

class QueueMessageTarget : public MessageTarget {
 public:
  using Handler = std::function<intptr_t(unsigned message, uintptr_t wparam, intptr_t lparam)>;

  // The constructing thread owns the target and must pump it.
  explicit QueueMessageTarget(Handler handler);
  ~QueueMessageTarget() override;

  // From the owner thread Send calls the handler directly; from any other
  // thread it queues the message and waits until the owner has handled it.
  intptr_t Send(unsigned message, uintptr_t wparam, intptr_t lparam) override;
  void Post(unsigned message, uintptr_t wparam, intptr_t lparam) override;

  // Owner thread: handles every queued message; returns how many.
  size_t ProcessPending();
  // Owner thread: waits up to `timeout` for one message and handles it.
  bool ProcessOne(std::chrono::milliseconds timeout);
  // Owner thread: pumps until `done()` holds or the time runs out.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 private:
  struct Item {
    unsigned message;
    uintptr_t wparam;
    intptr_t lparam;
    // Set for a sent message: the sender waits on it.
    std::shared_ptr<struct SendState> send;
  };
  void Handle(Item& item);

  Handler handler_;
  std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  bool closed_ = false;
};

}  // namespace vk
