// What stands between a login request and the account: the back-off after
// failed logins and the small pool of threads that hash passwords.
//
// A password hash costs a noticeable fraction of a second, so the event
// loop never hashes: it hands the check to the pool and goes on serving; the
// result comes back to the loop as a posted command.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vk::sim {

// Failed logins (or other wrong secrets of a customer) slow down further
// attempts for the same customer number from the same peer address, and
// every attempt from that address: after the n-th failure in a row the next
// attempt is taken no earlier than base * 2^(n-1) (at most `maxMs`) after
// it, and attempts that arrive meanwhile are spaced that far apart. The
// customer's failures are counted per address, so someone guessing from
// elsewhere never delays the customer's own right password. A success
// forgets both keys; a key untouched for `forgetMs` is forgotten too. Times
// are the caller's milliseconds. Loop thread only.
class LoginBackoff {
 public:
  LoginBackoff(int64_t baseMs, int64_t maxMs, int64_t forgetMs = 15 * 60 * 1000)
      : baseMs_(baseMs), maxMs_(maxMs), forgetMs_(forgetMs) {}

  // When an attempt arriving at `nowMs` may be checked; reserves that slot.
  int64_t Reserve(const std::string& customerNo, const std::string& peer, int64_t nowMs);
  // When an attempt arriving at `nowMs` could be checked, reserving
  // nothing: for callers that refuse an early attempt instead of holding it.
  int64_t Due(const std::string& customerNo, const std::string& peer, int64_t nowMs);
  // Records a failed attempt checked at `nowMs`; returns the failures in a
  // row now counted for the customer from that address.
  int Failed(const std::string& customerNo, const std::string& peer, int64_t nowMs);
  void Succeeded(const std::string& customerNo, const std::string& peer);
  size_t Size() const { return keys_.size(); }

 private:
  struct State {
    int failures = 0;
    int64_t notBeforeMs = 0;
    int64_t touchedMs = 0;
  };
  int64_t Delay(int failures) const;
  State* Get(const std::string& key, int64_t nowMs);
  void Prune(int64_t nowMs);

  int64_t baseMs_, maxMs_, forgetMs_;
  std::map<std::string, State> keys_;  // "c:<customer>" and "p:<peer>"
};

// A fixed set of worker threads running jobs in arrival order. The queue is
// bounded: Submit refuses a job when `maxQueued` wait already.
class HashPool {
 public:
  HashPool(int threads, size_t maxQueued);
  ~HashPool();
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  bool Submit(std::function<void()> job);
  // Waits for the running jobs and drops the queued ones.
  void Stop();

 private:
  void Work();

  size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vk::sim
