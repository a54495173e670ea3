// What the callback thread delivers: status changes and pushed blocks, in
// the order they happened, never with a lock held.
#include "standins/netmid/netmid_core.h"

namespace vk::netmid {

bool Core::QueuePush(wire::Frame& frame, int& rc) {
  size_t dropped = 0;
  std::vector<std::string> blocks;
  if (!frame.payload.empty() && frame.payload.size() <= NMI_PUSH_BLOCK_MAX && frame.payload.back() == '\0') {
    blocks.push_back(std::move(frame.payload));  // already one block of whole texts
  } else {
    blocks = wire::SplitPushPayload(frame.payload, NMI_PUSH_BLOCK_MAX, &dropped);
  }
  if (dropped) Log("%zu pushed record(s) longer than a block dropped", dropped);
  bool overflow = false;
  {
    std::lock_guard lock(mu_);
    if (!cfg_.onData) return true;
    for (auto& b : blocks) {
      CallbackEvent e;
      e.block = std::move(b);
      callbacks_.push_back(std::move(e));
      ++pushBlocksQueued_;
    }
    overflow = pushBlocksQueued_ > cfg_.pushBacklogLimit;
    cbCv_.notify_one();
  }
  if (overflow) {
    rc = NMI_ERR_LINK_LOST;
    Log("pushed records are not taken: backlog above its limit");
    return false;
  }
  return true;
}

void Core::SetStateLocked(int state) {
  int old = state_.exchange(state);
  if (old == state) return;
  CallbackEvent e;
  e.isStatus = true;
  e.oldState = static_cast<uint32_t>(old);
  e.newState = static_cast<uint32_t>(state);
  callbacks_.push_back(std::move(e));
  cbCv_.notify_one();
}

void Core::CallbackLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cbCv_.wait(lock, [this] { return stopping_ || !callbacks_.empty(); });
    if (stopping_) return;
    CallbackEvent e = std::move(callbacks_.front());
    callbacks_.pop_front();
    if (!e.isStatus) {
      if (pushBlocksQueued_ > 0) --pushBlocksQueued_;
      // Blocks that queued up behind this one while the client was busy go
      // with it, as long as they fit one block: one callback (and one window
      // message) for many frames when pushes come faster than the client
      // takes them, none held back when they do not. A status change keeps
      // its place between them.
      while (!callbacks_.empty() && !callbacks_.front().isStatus &&
             e.block.size() + callbacks_.front().block.size() <= NMI_PUSH_BLOCK_MAX) {
        e.block += callbacks_.front().block;
        callbacks_.pop_front();
        if (pushBlocksQueued_ > 0) --pushBlocksQueued_;
      }
    }
    NmiStatusCallback onStatus = cfg_.onStatus;
    NmiDataCallback onData = cfg_.onData;
    lock.unlock();
    if (e.isStatus) {
      if (onStatus) onStatus(0, e.oldState, e.newState);
    } else if (onData) {
      onData(0, e.block.c_str(), static_cast<uint32_t>(e.block.size()));
    }
    lock.lock();
  }
}

}  // namespace vk::netmid
