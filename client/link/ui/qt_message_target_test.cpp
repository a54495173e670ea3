/*
 * Checks three parts of the Qt binding: how Send and Post reach the handler on the main thread,
 * that deleting a window while its multi-row query runs still releases the batch without calling
 * the deleted handler, and that GBK text survives a round trip through QString.
 */
#include "client/link/ui/qt_message_target.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <thread>

#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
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
    // m + w: 1027 + 3 gives the 1030 checked below, which shows the handler's result crosses back
    // to the sending thread.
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
  // ++posted makes 2 after the one post, and it comes back at once because no event loop is
  // running here.
  EXPECT_EQ(poster.Send(1, 0, 0), 2) << "a send on the own thread is direct";
}

// A multi-row reply callback as the query pages write theirs.
int RowsCallback(RequestSlot* s) {
  const std::string label = GBK("查询委托");
  bool more;
  // The first call reads the head row and later calls step to the next row. The callback returns 1
  // while more rows follow and 0 once the slot has been completed.
  if (FailedBeforeReply(*s, label)) {
    more = false;
  } else if (s->rowsTaken == 0) {
    more = TakeMultiRowHead(*s, label);
  } else {
    more = NextRowFollows(*s);
  }
  if (!more) CompleteSlot(*s);
  return more ? 1 : 0;
}

TEST(QtBinding, WindowGoneWhileItsQueryRuns) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  FakeMiddleware fake;
  SetLoginValues({"mac", "cid", "svelkora", "800", "pw"});
  StartRequestWorkerThread();
  struct Case {
    const char* what;
    std::vector<FakeAnswer> script;
    size_t callsBeforeClose;
  } cases[] = {
      // closed while the second row is on its way; the row then fails
      {"mid-query", {{0, "A|||Y|2|"}, {0, "A|||Y|r1|"}, {0, "", true}}, 3},
      // closed while the completion waits for the window's thread
      {"completion waiting", {{0, "A|||Y|1|"}, {0, "A|||Y|r1|"}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.Script(c.script);
    size_t before = fake.Calls().size();
    int told = 0;
    auto* window = new QtMessageTarget([&](unsigned, uintptr_t, intptr_t) -> intptr_t { return ++told; });
    RequestSlot* batch = AcquireRequestBatch(GBK("查询委托"), 1);
    ASSERT_NE(batch, nullptr);
    batch[0].functionNo = 5009;
    batch[0].callback = RowsCallback;
    batch[0].notifyWindow = window;
    batch[0].notifyMessage = kWmRequestDone;
    BuildRequestHeader(batch[0].requestText, sizeof batch[0].requestText, "5009");
    RunRequestBatch();
    QElapsedTimer timer;
    timer.start();
    // Waits until the fake has taken the number of calls the case names, then 50 ms more so the
    // worker is inside that step before the window is deleted.
    while (fake.Calls().size() - before < c.callsBeforeClose && timer.elapsed() < 5000)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    delete window;  // the user closed the page
    AbortCurrentCall();
    std::string busy;
    while (IsLinkBusy(busy) && timer.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_FALSE(IsLinkBusy(busy)) << "the batch ended and was released";
    EXPECT_EQ(told, 0);
  }
  StopRequestWorker();
}

TEST(QtBinding, TextsCrossAsGbk) {
  const std::string gbk = GBK("委托下单");
  EXPECT_EQ(FromGbk(gbk), QString::fromUtf8(UTF8_TEXT("委托下单")));
  EXPECT_EQ(ToGbk(FromGbk(gbk)), gbk);
}

}  // namespace
}  // namespace vk
