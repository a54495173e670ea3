#pragma once
// The wall clock behind every date and time of day the system reads: the
// client's trading day and alert times, the broker's order and statement
// times, its notices and reminders. Code asks `ClockNow()` / `LocalNow()`
// instead of the C library, so a test can put a `FakeClock` in place and run
// at a fixed or stepped time of its choosing.
#include <atomic>
#include <ctime>
#include <string>

namespace vk {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the epoch.
  virtual std::time_t Now() const = 0;
};

// The host's clock.
const Clock& SystemClock();

// The clock in use: the host's, unless `SetClock` put another in place.
const Clock& CurrentClock();
// Puts `clock` in place for the whole process (nullptr: the host's clock
// again). The clock must outlive its use; prefer `ScopedClock`.
void SetClock(const Clock* clock);

std::time_t ClockNow();
// Local calendar time of `t` / of the clock in use.
std::tm LocalTime(std::time_t t);
std::tm LocalNow();
// The clock's local time formatted with strftime, e.g. "%Y%m%d" or "%H:%M:%S".
std::string FormatLocalNow(const char* format);
// The instant of a local date and time (month 1-12), as the clock reports it.
std::time_t LocalInstant(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A clock that stands still until it is set or advanced; safe to read from
// any thread while the test moves it.
class FakeClock : public Clock {
 public:
  explicit FakeClock(std::time_t start = 0) : now_(start) {}
  std::time_t Now() const override { return now_.load(); }
  void Set(std::time_t t) { now_.store(t); }
  void Advance(std::time_t seconds) { now_.fetch_add(seconds); }

 private:
  std::atomic<std::time_t> now_;
};

// Puts a clock in place for a scope and restores the previous one after.
class ScopedClock {
 public:
  explicit ScopedClock(const Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const Clock* previous_;
};

}  // namespace vk
