/*
 * Runs a message queue that one owner thread drains. Post and a cross-thread Send append items
 * under mutex_ and wake cv_. ProcessPending, ProcessOne and PumpUntil pop one item at a time and
 * pass it to Handle, which runs the handler outside the lock. For a sent item, Handle also stores
 * the result in its SendState and wakes the waiting sender. Once the destructor sets closed_, Send
 * returns 0 and Post drops the message.
 */
#include "platform/message_target.h"

namespace vk {

struct SendState {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  intptr_t result = 0;
};

QueueMessageTarget::QueueMessageTarget(Handler handler)
    : handler_(std::move(handler)), owner_(std::this_thread::get_id()) {}

QueueMessageTarget::~QueueMessageTarget() {
  // Release any sender still waiting; its message is answered with 0.
  std::deque<Item> left;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    left.swap(queue_);
  }
  for (auto& item : left) {
    if (!item.send) continue;
    std::lock_guard sl(item.send->mutex);
    item.send->done = true;
    item.send->cv.notify_all();
  }
}

intptr_t QueueMessageTarget::Send(unsigned message, uintptr_t wparam, intptr_t lparam) {
  // A Send from the owner calls the handler at once, because queueing it would deadlock: only this
  // thread pumps the queue.
  if (std::this_thread::get_id() == owner_) return handler_(message, wparam, lparam);
  auto state = std::make_shared<SendState>();
  {
    // Notify under the lock: once the owner has handled the message it may
    // destroy the target, so nothing of it is touched after the lock is dropped.
    std::lock_guard lock(mutex_);
    if (closed_) return 0;
    queue_.push_back(Item{message, wparam, lparam, state});
    cv_.notify_all();
  }
  std::unique_lock sl(state->mutex);
  // Woken either by Handle with the result or by the destructor, which sets done and leaves result
  // at its initial 0.
  state->cv.wait(sl, [&] { return state->done; });
  return state->result;
}

void QueueMessageTarget::Post(unsigned message, uintptr_t wparam, intptr_t lparam) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(Item{message, wparam, lparam, nullptr});
    cv_.notify_all();
  }
}

void QueueMessageTarget::Handle(Item& item) {
  intptr_t r = handler_(item.message, item.wparam, item.lparam);
  if (item.send) {
    std::lock_guard sl(item.send->mutex);
    item.send->result = r;
    item.send->done = true;
    item.send->cv.notify_all();
  }
}

size_t QueueMessageTarget::ProcessPending() {
  size_t n = 0;
  for (;;) {
    Item item;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return n;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    Handle(item);
    ++n;
  }
}

bool QueueMessageTarget::ProcessOne(std::chrono::milliseconds timeout) {
  Item item;
  {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return false;
    item = std::move(queue_.front());
    queue_.pop_front();
  }
  Handle(item);
  return true;
}

bool QueueMessageTarget::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return done();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Waits at most 10 ms a round so that done() is checked again often; with 25 ms left, the
    // waits are 10, 10, then 5 ms.
    ProcessOne(std::min(left, std::chrono::milliseconds(10)));
  }
  return true;
}

}  // namespace vk
