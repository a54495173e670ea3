/*
 * Tests auto- and manual-reset events, WaitAny's choice of event, its time-out and its unlimited
 * wait, lost wake-ups between two threads, and the eventfd-backed event.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vk {
namespace {

using namespace std::chrono_literals;

TEST(Event, AutoResetLetsOneWaiterThrough) {
  Event e(Event::Reset::Auto);
  EXPECT_FALSE(e.WaitFor(10ms));
  e.Set();
  EXPECT_TRUE(e.WaitFor(0ms));
  EXPECT_FALSE(e.TryWait()) << "an auto-reset event is consumed by the first wait";
}

TEST(Event, ManualResetStaysSetUntilReset) {
  Event e(Event::Reset::Manual, true);
  EXPECT_TRUE(e.TryWait());
  EXPECT_TRUE(e.WaitFor(0ms));
  e.ResetEvent();
  EXPECT_FALSE(e.TryWait());
}

TEST(Event, WaitWakesFromAnotherThread) {
  Event e;
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    e.Set();
  });
  e.Wait();
  t.join();
}

TEST(Event, WaitAnyReportsWhichAndTimesOut) {
  Event stop, go;
  EXPECT_EQ(Event::WaitAny(stop, go, 20ms), -1);
  go.Set();
  EXPECT_EQ(Event::WaitAny(stop, go, 20ms), 1);
  // WaitAny let go through and so consumed its auto-reset signal.
  EXPECT_FALSE(go.TryWait());
  stop.Set();
  go.Set();
  EXPECT_EQ(Event::WaitAny(stop, go, 20ms), 0) << "the first event wins when both are set";
  // Only stop was consumed by the previous call, so go is still signalled.
  EXPECT_EQ(Event::WaitAny(stop, go, 20ms), 1);

  std::thread t([&] {
    std::this_thread::sleep_for(30ms);
    stop.Set();
  });
  EXPECT_EQ(Event::WaitAny(stop, go, std::chrono::milliseconds(-1)), 0);
  t.join();
}

TEST(Event, NoSignalIsLostUnderContention) {
  Event e;
  std::atomic<int> taken{0};
  constexpr int kRounds = 2000;
  std::thread consumer([&] {
    Event other;
    for (int i = 0; i < kRounds; ++i) {
      // The producer sets e only after the previous signal was taken, so each Set must wake this
      // WaitAny; a lost wake-up would run into the 5 s limit and fail.
      ASSERT_EQ(Event::WaitAny(other, e, 5s), 1);
      taken++;
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    while (taken.load() < i) std::this_thread::yield();
    e.Set();
  }
  consumer.join();
  EXPECT_EQ(taken.load(), kRounds);
}

TEST(FdEvent, ManualResetThroughTheDescriptor) {
  FdEvent e;
  ASSERT_GE(e.fd(), 0);
  EXPECT_FALSE(e.IsSet());
  e.Set();
  // Two Sets add up in the eventfd counter; the single read in ResetEvent clears all of it.
  e.Set();
  EXPECT_TRUE(e.IsSet());
  EXPECT_TRUE(e.IsSet()) << "testing does not consume the signal";
  e.ResetEvent();
  EXPECT_FALSE(e.IsSet());
  e.ResetEvent();  // resetting an unset event is harmless
  EXPECT_FALSE(e.IsSet());
}

}  // namespace
}  // namespace vk
