/*
 * Checks both paths of QueueMessageTarget. A Send from another thread blocks until the owner pumps
 * and is handled on the owner's thread. Posts wait in order, while a Send from the owner runs at
 * once.
 */
#include "platform/message_target.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vk {
namespace {

using namespace std::chrono_literals;

TEST(QueueMessageTarget, SendBlocksUntilTheOwnerHandlesIt) {
  std::vector<unsigned> seen;
  std::thread::id handlerThread;
  QueueMessageTarget target([&](unsigned m, uintptr_t w, intptr_t) -> intptr_t {
    seen.push_back(m);
    handlerThread = std::this_thread::get_id();
    return static_cast<intptr_t>(w) * 2;
  });
  std::atomic<intptr_t> result{-1};
  std::thread sender([&] { result = target.Send(kWmUser + 3, 21, 0); });
  std::this_thread::sleep_for(20ms);
  // After the sleep the sender has had time to queue its message, yet it must not have returned.
  EXPECT_EQ(result.load(), -1) << "Send must wait for the owner";
  ASSERT_TRUE(target.PumpUntil([&] { return result.load() != -1; }, 2s));
  sender.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  EXPECT_EQ(seen, std::vector<unsigned>{kWmUser + 3});
}

TEST(QueueMessageTarget, PostQueuesInOrderAndSendFromOwnerIsDirect) {
  std::vector<unsigned> seen;
  QueueMessageTarget target([&](unsigned m, uintptr_t, intptr_t) -> intptr_t {
    seen.push_back(m);
    return 7;
  });
  target.Post(1, 0, 0);
  target.Post(2, 0, 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(target.Send(3, 0, 0), 7);  // owner thread: handled at once
  EXPECT_EQ(target.ProcessPending(), 2u);
  // The direct Send ran before the two earlier posts were pumped, hence the order 3, 1, 2.
  EXPECT_EQ(seen, (std::vector<unsigned>{3, 1, 2}));
}

}  // namespace
}  // namespace vk
