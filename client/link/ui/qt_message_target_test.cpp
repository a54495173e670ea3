#include "client/link/ui/qt_message_target.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <thread>

#include "client/link/ui/qt_text.h"
#include "platform/gbk.h"

namespace vk {
namespace {

TEST(QtBinding, SendFromAnotherThreadRunsOnTheMainThreadAndWaits) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  std::thread::id handledOn;
  QtMessageTarget target([&](unsigned m, uintptr_t w, intptr_t) -> intptr_t {
    handledOn = std::this_thread::get_id();
    return static_cast<intptr_t>(m + w);
  });
  std::atomic<intptr_t> result{-1};
  std::thread worker([&] { result = target.Send(1027, 3, 0); });
  QElapsedTimer timer;
  timer.start();
  while (result.load() == -1 && timer.elapsed() < 5000) QCoreApplication::processEvents();
  worker.join();
  EXPECT_EQ(result.load(), 1030);
  EXPECT_EQ(handledOn, std::this_thread::get_id());

  int posted = 0;
  QtMessageTarget poster([&](unsigned, uintptr_t, intptr_t) -> intptr_t { return ++posted; });
  poster.Post(1029, 0, 0);
  EXPECT_EQ(posted, 0) << "a post is queued";
  QCoreApplication::processEvents();
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(poster.Send(1, 0, 0), 2) << "a send on the own thread is direct";
}

TEST(QtBinding, TextsCrossAsGbk) {
  const std::string gbk = GBK("委托下单");
  EXPECT_EQ(FromGbk(gbk), QString::fromUtf8(UTF8_TEXT("委托下单")));
  EXPECT_EQ(ToGbk(FromGbk(gbk)), gbk);
}

}  // namespace
}  // namespace vk
