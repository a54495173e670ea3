/*
 * Drives the clock functions from fake clocks through an advance, a year rollover, a leap day and
 * a nested scope, then checks that the host clock is back.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(Clock, FakeClockDrivesEveryReadingUntilItsScopeEnds) {
  const std::time_t before = std::time(nullptr);
  {
    FakeClock fake(LocalInstant(2026, 12, 14, 8, 59, 58));
    ScopedClock scope(fake);
    EXPECT_EQ(FormatLocalNow("%Y%m%d %H:%M:%S"), "20261214 08:59:58");
    fake.Advance(3);
    std::tm tm = LocalNow();
    // 08:59:58 advanced by 3 seconds reads 09:00:01, packed as 9*10000 + 0*100 + 1 = 90001.
    EXPECT_EQ(tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec, 90001);
    // Across midnight and a month end.
    fake.Set(LocalInstant(2026, 12, 31, 23, 59, 59));
    fake.Advance(1);
    EXPECT_EQ(FormatLocalNow("%Y%m%d %H:%M:%S"), "20270101 00:00:00");
    {
      FakeClock inner(LocalInstant(2024, 2, 29, 12, 0, 0));
      ScopedClock nested(inner);
      EXPECT_EQ(FormatLocalNow("%Y%m%d"), "20240229");
    }
    // With the inner scope ended, the outer fake clock is read again.
    EXPECT_EQ(FormatLocalNow("%Y%m%d"), "20270101");
  }
  // The host's clock is back.
  const std::time_t now = ClockNow();
  EXPECT_GE(now, before);
  EXPECT_LE(now, std::time(nullptr));
}

}  // namespace
}  // namespace vk
