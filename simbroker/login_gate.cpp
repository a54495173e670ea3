#include "simbroker/login_gate.h"

#include <algorithm>

namespace vk::sim {
namespace {

// Keys are kept short: a customer number from the wire may be long junk.
constexpr size_t kMaxKeyBytes = 64;
// Above this many keys, keys whose wait has passed are dropped.
constexpr size_t kMaxKeys = 50000;

std::string CustomerKey(const std::string& customerNo) { return "c:" + customerNo.substr(0, kMaxKeyBytes); }
std::string PeerKey(const std::string& peer) { return "p:" + peer.substr(0, kMaxKeyBytes); }

}  // namespace

int64_t LoginBackoff::Delay(int failures) const {
  if (failures <= 0) return 0;
  int64_t d = baseMs_;
  for (int i = 1; i < failures && d < maxMs_; ++i) d *= 2;
  return std::min(d, maxMs_);
}

LoginBackoff::State* LoginBackoff::Get(const std::string& key, int64_t nowMs) {
  auto it = keys_.find(key);
  if (it == keys_.end()) return nullptr;
  if (nowMs - it->second.touchedMs > forgetMs_ && it->second.notBeforeMs <= nowMs) {
    keys_.erase(it);
    return nullptr;
  }
  return &it->second;
}

int64_t LoginBackoff::Reserve(const std::string& customerNo, const std::string& peer, int64_t nowMs) {
  State* keys[] = {Get(CustomerKey(customerNo), nowMs), Get(PeerKey(peer), nowMs)};
  int64_t due = nowMs;
  for (State* s : keys) {
    if (s) due = std::max(due, s->notBeforeMs);
  }
  // Attempts waiting behind a back-off are let through one per back-off.
  for (State* s : keys) {
    if (s && s->failures > 0) {
      s->notBeforeMs = due + Delay(s->failures);
      s->touchedMs = nowMs;
    }
  }
  return due;
}

int LoginBackoff::Failed(const std::string& customerNo, const std::string& peer, int64_t nowMs) {
  if (keys_.size() >= kMaxKeys) Prune(nowMs);
  int customerFailures = 0;
  for (const std::string& key : {CustomerKey(customerNo), PeerKey(peer)}) {
    State* s = Get(key, nowMs);
    if (!s) s = &keys_[key];
    ++s->failures;
    s->notBeforeMs = std::max(s->notBeforeMs, nowMs + Delay(s->failures));
    s->touchedMs = nowMs;
    if (key[0] == 'c') customerFailures = s->failures;
  }
  return customerFailures;
}

void LoginBackoff::Succeeded(const std::string& customerNo, const std::string& peer) {
  keys_.erase(CustomerKey(customerNo));
  keys_.erase(PeerKey(peer));
}

void LoginBackoff::Prune(int64_t nowMs) {
  for (auto it = keys_.begin(); it != keys_.end();) {
    bool expired = nowMs - it->second.touchedMs > forgetMs_ && it->second.notBeforeMs <= nowMs;
    it = expired ? keys_.erase(it) : std::next(it);
  }
  if (keys_.size() < kMaxKeys) return;
  // Still full (someone tries many customer numbers): keep only the keys
  // that hold a wait now.
  for (auto it = keys_.begin(); it != keys_.end();) {
    it = it->second.notBeforeMs <= nowMs ? keys_.erase(it) : std::next(it);
  }
}

HashPool::HashPool(int threads, size_t maxQueued) : maxQueued_(maxQueued) {
  threads = std::max(threads, 1);
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

HashPool::~HashPool() { Stop(); }

bool HashPool::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= maxQueued_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void HashPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void HashPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace vk::sim
