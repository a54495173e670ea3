/*
 * A process-wide atomic pointer holds the clock in use. While it is null, every reading falls back
 * to one static host clock. ScopedClock swaps a clock in and puts the previous pointer back, so
 * nested scopes unwind in order.
 */
#include "platform/clock.h"

namespace vk {
namespace {

class HostClock : public Clock {
 public:
  std::time_t Now() const override { return std::time(nullptr); }
};

std::atomic<const Clock*> g_clock{nullptr};

}  // namespace

const Clock& SystemClock() {
  static const HostClock host;
  return host;
}

const Clock& CurrentClock() {
  const Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : SystemClock();
}

void SetClock(const Clock* clock) { g_clock.store(clock, std::memory_order_release); }

std::time_t ClockNow() { return CurrentClock().Now(); }

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::tm LocalNow() { return LocalTime(ClockNow()); }

std::string FormatLocalNow(const char* format) {
  std::tm tm = LocalNow();
  char buf[64];
  // strftime returns 0 when the text does not fit in 64 bytes, and the result is then an empty
  // string.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::time_t LocalInstant(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  // A tm_isdst of -1 lets mktime decide whether daylight saving applies on that date.
  return std::mktime(&tm);
}

ScopedClock::ScopedClock(const Clock& clock) : previous_(g_clock.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() { g_clock.store(previous_, std::memory_order_release); }

}  // namespace vk
