#include "holdview/holdview_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace holdview {

HoldviewThread::HoldviewThread(std::unique_ptr<BoxWindow> window, vk::Event& done)
    : window_(std::move(window)), done_(done), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HoldviewThread::~HoldviewThread() {
  if (thread_.joinable()) {
    Post(kCloseBoxMessage);
    thread_.join();
  }
  if (wakeFd_ >= 0) close(wakeFd_);
}

void HoldviewThread::Start() {
  if (wakeFd_ >= 0) {
    try {
      thread_ = std::thread([this] { Run(); });
      return;
    } catch (const std::system_error&) {
      // No thread could be made: fall through.
    }
  }
  // Without its thread or a wake-up descriptor the box could never hear its
  // messages: behave as a box that could not be created.
  std::lock_guard lock(mutex_);
  ended_ = true;
  done_.Set();
}

bool HoldviewThread::Post(unsigned message, std::string hint) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    queue_.push_back({message, std::move(hint)});
  }
  Wake();
  return true;
}

bool HoldviewThread::Ended() {
  std::lock_guard lock(mutex_);
  return ended_;
}

void HoldviewThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void HoldviewThread::Wake() {
  uint64_t one = 1;
  // A full counter still leaves the descriptor readable, which is all we need.
  while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void HoldviewThread::Run() {
  try {
    RunBox();
  } catch (...) {
    // Nothing may leave the thread; the box simply ends.
  }
  try {
    window_->Destroy();
  } catch (...) {
  }
  {
    // From here no message is accepted, so every message that was accepted
    // is answered by the Set below at the latest.
    std::lock_guard lock(mutex_);
    ended_ = true;
    queue_.clear();
  }
  done_.Set();
}

void HoldviewThread::RunBox() {
  // Messages posted before the box exists wait in the queue and are handled
  // once it does.
  bool open = window_->Create();
  while (open) {
    if (!window_->Pump(wakeFd_)) break;
    uint64_t count;
    while (read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::deque<Message> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(queue_);
    }
    for (auto& m : batch) {
      if (!open) break;
      if (m.message == kShowHintMessage) {
        window_->Show(m.hint);
        done_.Set();
      } else if (m.message == kCloseBoxMessage) {
        open = false;
      }
    }
  }
}

}  // namespace holdview
