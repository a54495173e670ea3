/*
 * Drives the request worker end to end against a scripted fake middleware. Each test takes the
 * single batch, fills slots with Fill, and runs them either synchronously (RunBatchAndWait) or
 * asynchronously with a QueueMessageTarget as the notify window. It then checks slot status,
 * message, the calls the fake recorded and the captured log lines. TestCallback follows the same
 * helper rules request builders use and records each invocation in g_seen. The worker thread is
 * started once for the whole suite, and TearDown requires every test to leave the batch released.
 */
#include "client/link/request_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "platform/gbk.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// What the test callback saw, one entry per call.
struct Seen {
  // Copied at call time. reply is a copy, so later rows that overwrite replyText do not change
  // entries already recorded.
  int slotIndex;
  int status;
  int rowsTaken;
  std::string reply;
};
// g_seen is written by callbacks on the worker thread and read by the test thread, hence the
// mutex.
std::mutex g_seenMutex;
std::vector<Seen> g_seen;
// When set, TestCallback turns a refusal back into kSlotOk, so RunBatch's "status != kSlotOk"
// check does not end the batch after that slot.
std::atomic<bool> g_resetRefusal{false};

// Returns and clears, so each round counts only its own callbacks. SetUp calls it to drop entries
// left by an earlier test.
std::vector<Seen> TakeSeen() {
  std::lock_guard lock(g_seenMutex);
  auto out = g_seen;
  g_seen.clear();
  return out;
}

// A reply callback written the way request builders write theirs: single or
// multi-row, synchronous or asynchronous, using the shared helpers.
int TestCallback(RequestSlot* s) {
  {
    std::lock_guard lock(g_seenMutex);
    // Recorded before FailedBeforeReply or the refusal helpers rewrite status and message, so
    // entries hold what the worker delivered.
    g_seen.push_back({s->slotIndex, s->status, s->rowsTaken, s->replyText});
  }
  const std::string label = GBK("查询持仓");
  // Only the last slot completes a batch of single-row requests, because CompleteSlot signals the
  // shared done event or releases the batch. Example: count 5, so slot 4 is last.
  bool last = s->slotIndex + 1 == GetBatchSlotCount();
  // A non-zero status here means no reply arrived. Returning 0 asks for no further row.
  if (FailedBeforeReply(*s, label)) {
    CompleteSlot(*s);
    return 0;
  }
  if (RouteOf(s->functionNo) == Route::MultiRow) {
    // rowsTaken 0 marks the head reply. Returning 1 makes the worker fetch the next row with
    // QueryNext.
    if (s->rowsTaken == 0) {
      if (!TakeMultiRowHead(*s, label)) {
        CompleteSlot(*s);
        return 0;
      }
      return 1;
    }
    // Trace for head "A|||Y|3|": rowTotal 3 and rowsTaken 1. The rows move rowsTaken to 2, 3 and
    // then 4. At 4 > 3 the slot completes, giving 4 callbacks for 4 calls.
    if (NextRowFollows(*s)) return 1;
    CompleteSlot(*s);
    return 0;
  }
  if (RefusedReply(*s, label)) {
    if (g_resetRefusal) {
      s->status = kSlotOk;  // cancel-all style: a refusal does not stop the batch
      // A non-last slot returns without completing, so the worker moves on. The last slot still
      // completes the batch.
      if (!last) return 0;
    }
    CompleteSlot(*s);
    return 0;
  }
  if (last) CompleteSlot(*s);
  return 0;
}

class WorkerTest : public ::testing::Test {
 protected:
  // The worker is a process-wide singleton. Starting it again while its thread is joinable does
  // nothing, so it is started once per suite.
  static void SetUpTestSuite() { StartRequestWorkerThread(); }
  static void TearDownTestSuite() { StopRequestWorker(); }
  void SetUp() override {
    // HasExpectedHeader compares header fields 2, 6, 7 and 8 with these login values. Headers
    // built by Fill therefore pass.
    SetLoginValues({"mac", "cid", "svelkora", "800", "pw"});
    // WriteLogLine may run on the worker thread, so the sink appends under logMutex_.
    SetLogSink([this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(line);
    });
    TakeSeen();
    g_resetRefusal = false;
  }
  void TearDown() override {
    std::string busy;
    EXPECT_FALSE(IsLinkBusy(busy)) << "every test must leave the link idle";
    SetLogSink(nullptr);
  }

  // Fills one slot with a test request.
  static void Fill(RequestSlot* slots, int i, int fn) {
    slots[i].functionNo = static_cast<uint16_t>(fn);
    slots[i].slotIndex = static_cast<uint16_t>(i);
    slots[i].callback = TestCallback;
    // The header is built from the current login values. Tests that want a bad header overwrite
    // requestText afterwards.
    BuildRequestHeader(slots[i].requestText, sizeof slots[i].requestText, std::to_string(fn));
  }

  std::vector<std::string> Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }

  FakeMiddleware fake_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

// RunBatchAndWait points the slot's doneEvent at its own event. CompleteSlot in the last slot sets
// it, and RunBatchAndWait then releases the batch.
TEST_F(WorkerTest, SynchronousSingleReply) {
  fake_.Script({{0, "A|||Y|42|"}});
  RequestSlot* slots = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(slots, nullptr);
  Fill(slots, 0, 5002);
  RunBatchAndWait(slots, 1);
  EXPECT_EQ(slots[0].status, kSlotOk);
  EXPECT_STREQ(slots[0].replyText, "A|||Y|42|");
  auto calls = fake_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].functionNo, 5002);
  EXPECT_EQ(calls[0].request, slots[0].requestText);
  // Every reply is logged, whatever the trace setting.
  auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "SendToServer return:[A|||Y|42|]"), log.end());
}

// Field 4 is "N", so RefusedReply sets status 4 and prefixes the label to field 6. CompleteSlot
// sends kWmRequestDone with the slot pointer as lparam, then releases the batch.
TEST_F(WorkerTest, AsynchronousCallerLearnsThroughItsWindow) {
  fake_.Script({{0, "A|||N|7|" + GBK("资金不足") + "|"}});
  int seenStatus = -1;
  std::string seenMessage;
  QueueMessageTarget window([&](unsigned msg, uintptr_t, intptr_t lparam) -> intptr_t {
    EXPECT_EQ(msg, kWmRequestDone);
    auto* slot = reinterpret_cast<RequestSlot*>(lparam);
    seenStatus = slot->status;
    seenMessage = slot->message;
    return 0;
  });
  RequestSlot* slots = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(slots, nullptr);
  Fill(slots, 0, 5011);
  slots[0].notifyWindow = &window;
  slots[0].notifyMessage = kWmRequestDone;
  RunRequestBatch();
  ASSERT_TRUE(window.PumpUntil([&] { return seenStatus != -1; }, 5s));
  EXPECT_EQ(seenStatus, kSlotRefused);
  EXPECT_EQ(seenMessage, GBK("查询持仓时，出错：资金不足"));
  std::string busy;
  // The release follows Send and includes a 50 ms sleep. The loop waits up to 1 s so TearDown
  // finds the link idle.
  for (int i = 0; i < 100 && IsLinkBusy(busy); ++i) std::this_thread::sleep_for(10ms);
}

TEST_F(WorkerTest, BusyLinkReportsTheRunningOperation) {
  RequestSlot* first = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(first, nullptr);
  // Acquire sleeps 100 ms, checks again and returns null, because nothing releases the batch
  // meanwhile.
  EXPECT_EQ(AcquireRequestBatch(GBK("查询委托"), 1), nullptr);
  std::string message;
  ReportLinkBusy(GBK("查询委托"), message);
  EXPECT_EQ(message, GBK("查询委托时，通讯忙：正在查询持仓"));
  std::string busy;
  EXPECT_TRUE(IsLinkBusy(busy));
  EXPECT_EQ(busy, GBK("通讯忙：正在查询持仓"));
  auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), message), log.end());
  ReleaseRequestBatch();
  EXPECT_FALSE(IsLinkBusy(busy));
  // IsLinkBusy clears the text when the link is idle.
  EXPECT_EQ(busy, "");

  // Released within the 100 ms grace period: the second caller gets the batch.
  first = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(first, nullptr);
  // The release at 30 ms falls inside the second acquire's 100 ms retry, plus the 10 ms polls of
  // TakeBusyLock.
  std::thread releaser([] {
    std::this_thread::sleep_for(30ms);
    ReleaseRequestBatch();
  });
  RequestSlot* second = AcquireRequestBatch(GBK("查询委托"), 1);
  releaser.join();
  ASSERT_NE(second, nullptr);
  ReleaseRequestBatch();
}

TEST_F(WorkerTest, UndefinedFunctionAndLocalVersionReplyNeverReachTheMiddleware) {
  RequestSlot* slots = AcquireRequestBatch(GBK("查询版本信息"), 1);
  ASSERT_NE(slots, nullptr);
  // 1234 routes as Undefined. The message starts with TestCallback's fixed label, not the
  // operation name.
  Fill(slots, 0, 1234);
  RunBatchAndWait(slots, 1);
  EXPECT_EQ(slots[0].status, kSlotUndefined);
  EXPECT_EQ(std::string(slots[0].message), GBK("查询持仓时，发生错误：功能号：1234，该功能接口没有定义！"));

  slots = AcquireRequestBatch(GBK("查询版本信息"), 1);
  ASSERT_NE(slots, nullptr);
  Fill(slots, 0, 3001);
  // The Local route skips RefusalBeforeSending, so this short request text is never checked or
  // sent.
  std::strcpy(slots[0].requestText, "R|||3001|svelkora|");
  RunBatchAndWait(slots, 1);
  EXPECT_EQ(slots[0].status, kSlotOk);
  EXPECT_EQ(std::string(slots[0].replyText), BuiltInVersionReply());
  EXPECT_EQ(GetField(slots[0].replyText, 5), "svelkora");
  EXPECT_EQ(GetField(slots[0].replyText, 17), GBK("内容：\n1、自动升级；\n2、增强委托。"));
  EXPECT_TRUE(fake_.Calls().empty());
}

TEST_F(WorkerTest, MultiRowQueryMakesOneCallPerRowPlusTheHead) {
  // Each case gives the scripted answers, the expected middleware calls and callbacks, and the
  // final status. A multi-row query makes one call for the head and one per row.
  struct Case { std::vector<FakeAnswer> script; int wantCalls; int wantCallbacks; int wantStatus; } cases[] = {
      {{{0, "A|||Y|3|"}, {0, "A|||Y|r1|"}, {0, "A|||Y|r2|"}, {0, "A|||Y|r3|"}}, 4, 4, kSlotOk},
      {{{0, "A|||Y|0|"}}, 1, 1, kSlotNoData},
      {{{0, "A|||N|1|" + GBK("无权限") + "|"}}, 1, 1, kSlotRefused},
      // the link drops during the second row: the query stops there
      {{{0, "A|||Y|3|"}, {0, "A|||Y|r1|"}, {5, ""}}, 3, 3, kSlotLinkError},
  };
  for (const auto& c : cases) {
    fake_.Script(c.script);
    size_t before = fake_.Calls().size();
    RequestSlot* slots = AcquireRequestBatch(GBK("查询持仓"), 1);
    ASSERT_NE(slots, nullptr);
    Fill(slots, 0, 5004);
    RunBatchAndWait(slots, 1);
    auto calls = fake_.Calls();
    EXPECT_EQ(static_cast<int>(calls.size() - before), c.wantCalls);
    EXPECT_EQ(TakeSeen().size(), static_cast<size_t>(c.wantCallbacks));
    EXPECT_EQ(slots[0].status, c.wantStatus);
    if (c.wantStatus == kSlotNoData) {
      EXPECT_EQ(std::string(slots[0].message), GBK("查询持仓时，没有数据！"));
    }
    if (c.wantStatus == kSlotLinkError) {
      EXPECT_EQ(std::string(slots[0].message), GBK("查询持仓时，发生错误：") + "fake error 5");
    }
    // continuations carry function 0 and the number of the request they continue
    for (size_t i = before + 1; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].functionNo, 0);
      EXPECT_EQ(GetField(calls[i].request, 3), GetField(calls[before].request, 3));
      EXPECT_EQ(GetField(calls[i].request, 4), "0");
    }
  }
}

TEST_F(WorkerTest, FailingSlotStopsTheBatch) {
  // The second answer fails, so slot 1 ends with a link error.
  fake_.Script({{0, "A|||Y|1|"}, {3, ""}, {0, "A|||Y|3|"}, {0, "A|||Y|4|"}, {0, "A|||Y|5|"}});
  RequestSlot* slots = AcquireRequestBatch(GBK("撤单"), 5);
  ASSERT_NE(slots, nullptr);
  for (int i = 0; i < 5; ++i) Fill(slots, i, 5012);
  RunBatchAndWait(slots, 5);
  // RunBatch breaks after slot 1's error. Slots 2 to 4 keep the zeroes AcquireRequestBatch wrote.
  EXPECT_EQ(fake_.SendCount(), 2);
  auto seen = TakeSeen();
  ASSERT_EQ(seen.size(), 2u) << "slots 3 to 5 are neither sent nor called back";
  EXPECT_EQ(seen[1].status, kSlotLinkError);
  EXPECT_EQ(slots[1].status, kSlotLinkError);
  EXPECT_EQ(slots[2].status, 0);
  EXPECT_STREQ(slots[2].replyText, "");

  // A refusal stops it too, unless the callback resets the status.
  for (bool reset : {false, true}) {
    g_resetRefusal = reset;
    fake_.Script({{0, "A|||Y|1|"}, {0, "A|||N|9|no|"}, {0, "A|||Y|3|"}});
    slots = AcquireRequestBatch(GBK("撤单"), 3);
    ASSERT_NE(slots, nullptr);
    for (int i = 0; i < 3; ++i) Fill(slots, i, 5012);
    RunBatchAndWait(slots, 3);
    // Without reset, slot 1's refusal completes the batch and RunBatch stops on status 4. With
    // reset, slot 1 returns 0 unfinished and slot 2 runs.
    EXPECT_EQ(TakeSeen().size(), reset ? 3u : 2u);
  }
}

// CheckLinkErrorReply runs between the reply trace and the callback. The test expects the 999
// reply's text to be replaced before RefusedReply copies field 6.
TEST_F(WorkerTest, Code999IsRewrittenBeforeTheCallback) {
  fake_.Script({{0, "A|||N|999|backend down|"}});
  RequestSlot* slots = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(slots, nullptr);
  Fill(slots, 0, 5002);
  RunBatchAndWait(slots, 1);
  EXPECT_EQ(slots[0].status, kSlotRefused);
  EXPECT_EQ(std::string(slots[0].message), GBK("查询持仓时，出错：通讯错误！"));
}

TEST_F(WorkerTest, OversizedReplyStaysInsideItsArea) {
  fake_.Script({{0, "A|||Y|" + std::string(3000, 'z') + "|"}});
  RequestSlot* slots = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(slots, nullptr);
  Fill(slots, 0, 5002);
  RunBatchAndWait(slots, 1);
  // replyText holds at most 2047 characters plus its terminator.
  EXPECT_EQ(std::strlen(slots[0].replyText), 2047u);
}

TEST_F(WorkerTest, RequestWithoutItsHeaderIsRefusedUnsentAndUntraced) {
  SetTraceEnabled(true);
  // This case expects the over-length refusal. RefusalBeforeSending gives it when no terminator
  // lies within the 2048-byte area.
  std::string tooLong = BuildRequestHeader("5002") + std::string(kRecordCapacity, 'x');
  struct Case {
    const char* what;
    LoginValues login;  // as the request was built
    std::string text;   // empty: built from `login`
    std::string want;
  } cases[] = {
      // Customer "8000|1234": a header made by plain concatenation puts
      // "1234" in field 8 and the password in field 9, which the mask skips.
      {"shifted customer", {"mac", "cid", "svelkora", "8000|1234", "pw"},
       "R|mac|5|5002||svelkora|8000|1234|pw|", GBK("请求格式不正确，未发送！")},
      {"shifted system code", {"mac", "cid", "sv|x", "800", "pw"}, "R|mac|5|5002||sv|x|800|pw|",
       GBK("请求格式不正确，未发送！")},
      {"header refused by the builder", {"mac", "cid", "svelkora", "800", "p|w"}, "",
       GBK("请求格式不正确，未发送！")},
      {"another function's header", {"mac", "cid", "svelkora", "800", "pw"}, "R|mac|5|5004||svelkora|800|pw|",
       GBK("请求格式不正确，未发送！")},
      {"no header", {"mac", "cid", "svelkora", "800", "pw"}, "20261213|||", GBK("请求格式不正确，未发送！")},
      {"longer than the area", {"mac", "cid", "svelkora", "800", "pw"}, tooLong,
       GBK("请求内容超过2047字节，未发送！")},
  };
  for (const auto& c : cases) {
    SetLoginValues(c.login);
    {
      std::lock_guard lock(logMutex_);
      log_.clear();
    }
    RequestSlot* slots = AcquireRequestBatch(GBK("查询持仓"), 1);
    ASSERT_NE(slots, nullptr);
    // With an empty case text, the header Fill built from c.login stays in place. A password
    // containing the separator must still fail the check.
    Fill(slots, 0, 5002);
    // At most the area is copied. The terminator is written only if it fits, so the too-long case
    // stays unterminated, which is what strnlen detects.
    if (!c.text.empty()) std::memcpy(slots[0].requestText, c.text.data(), std::min(c.text.size(), sizeof slots[0].requestText));
    if (c.text.size() < sizeof slots[0].requestText) slots[0].requestText[c.text.size()] = '\0';
    RunBatchAndWait(slots, 1);
    EXPECT_EQ(slots[0].status, kSlotLinkError) << c.what;
    EXPECT_EQ(std::string(slots[0].message), GBK("查询持仓时，发生错误：") + c.want) << c.what;
    EXPECT_TRUE(fake_.Calls().empty()) << c.what << ": nothing is sent";
    // No line may contain the password, including the refusal lines RunBatch logs.
    for (const auto& line : Log()) EXPECT_EQ(line.find("pw"), std::string::npos) << c.what << ": " << line;
  }
  SetTraceEnabled(false);
}

TEST_F(WorkerTest, LinkErrorRuleLeavesRowsAlone) {
  // Head "y" with 999 is a success; a row that reads like a 999 refusal is
  // data of the query and reaches the callback as sent.
  fake_.Script({{0, "A|||y|2|"}, {0, "A|||N|999|row one|"}, {0, "A|||n|999|row two|"}});
  RequestSlot* slots = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(slots, nullptr);
  Fill(slots, 0, 5004);
  RunBatchAndWait(slots, 1);
  // Head field 4 "y" counts as success, and rowTotal 2 gives the head plus two row callbacks.
  EXPECT_EQ(slots[0].status, kSlotOk);
  auto seen = TakeSeen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].reply, "A|||y|2|");
  EXPECT_EQ(seen[1].reply, "A|||N|999|row one|");
  EXPECT_EQ(seen[2].reply, "A|||n|999|row two|");
}

// A callback that releases its batch and at once takes the next one, run
// asynchronously or waited for right there on the worker thread.
std::atomic<int> g_chainMode{0};  // 1 asynchronous, 2 synchronous
// -1 means the chained request's callback has not run yet.
std::atomic<int> g_chainStatus{-1};

int ChainedCallback(RequestSlot* s) {
  g_chainStatus = s->status;
  // Only the synchronous chain has a doneEvent. In the asynchronous chain the slot was zeroed, so
  // the pointer is null.
  if (s->doneEvent) s->doneEvent->Set();
  return 0;
}

int ChainedAsyncCallback(RequestSlot* s) {
  ChainedCallback(s);
  // No RunBatchAndWait releases this batch, so the callback does it itself.
  ReleaseRequestBatch();
  return 0;
}

// Runs on the worker thread while RunBatch holds runMutex. Acquiring bumps the generation, so the
// outer walk returns and slot 1 is never sent. Clearing the slots re-takes the recursive runMutex
// on the same thread, and in mode 2 RunBatchAndWait runs the batch inline.
int FirstOfChainCallback(RequestSlot*) {
  int mode = g_chainMode;
  ReleaseRequestBatch();
  RequestSlot* next = AcquireRequestBatch(GBK("查询委托"), 1);
  if (!next) return 0;
  next[0].functionNo = 5002;
  next[0].callback = mode == 1 ? ChainedAsyncCallback : ChainedCallback;
  BuildRequestHeader(next[0].requestText, sizeof next[0].requestText, "5002");
  if (mode == 1) {
    RunRequestBatch();
  } else {
    RunBatchAndWait(next, 1);
  }
  return 0;
}

TEST_F(WorkerTest, CallbackMayTakeTheNextBatch) {
  for (int mode : {1, 2}) {
    g_chainMode = mode;
    g_chainStatus = -1;
    fake_.Script({{0, "A|||Y|1|"}, {0, "A|||Y|2|"}, {0, "A|||Y|3|"}});
    size_t before = fake_.Calls().size();
    RequestSlot* slots = AcquireRequestBatch(GBK("查询持仓"), 2);
    ASSERT_NE(slots, nullptr);
    Fill(slots, 0, 5002);
    slots[0].callback = FirstOfChainCallback;
    Fill(slots, 1, 5011);  // never sent: the batch was handed over
    RunRequestBatch();
    // Waits up to 5 s for the chained callback.
    for (int i = 0; i < 500 && g_chainStatus == -1; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(g_chainStatus.load(), kSlotOk) << "mode " << mode << ": the chained request never ran";
    std::string busy;
    for (int i = 0; i < 100 && IsLinkBusy(busy); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(IsLinkBusy(busy));
    auto calls = fake_.Calls();
    // Only slot 0 and the chained 5002 reach the middleware. Slot 1's 5011 does not.
    ASSERT_EQ(calls.size() - before, 2u) << "mode " << mode;
    EXPECT_EQ(calls[before].functionNo, 5002);
    EXPECT_EQ(calls[before + 1].functionNo, 5002);
  }
}

TEST_F(WorkerTest, StoppingWhileAMultiRowQueryRunsAbortsIt) {
  // A window of the stopping thread started the query; the stop neither
  // hangs on the completion nor waits for the rest of the rows.
  fake_.Script({{0, "A|||Y|3|"}, {0, "A|||Y|r1|"}, {0, "", true}, {0, "A|||Y|r3|"}});
  int told = 0;
  QueueMessageTarget window([&](unsigned, uintptr_t, intptr_t) -> intptr_t {
    ++told;
    return 0;
  });
  RequestSlot* slots = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(slots, nullptr);
  Fill(slots, 0, 5004);
  slots[0].notifyWindow = &window;
  slots[0].notifyMessage = kWmRequestDone;
  RunRequestBatch();
  // The stop is issued only after the third call is recorded, so a row call is under way.
  for (int i = 0; i < 500 && fake_.Calls().size() < 3; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(fake_.Calls().size(), 3u) << "the second row is on its way";

  auto start = std::chrono::steady_clock::now();
  // The aborted row fails and the callback sees a link error and completes. While stopping,
  // CompleteSlot skips the window but still releases the batch. The pump handles anything already
  // queued.
  StopRequestWorker([&] { window.ProcessPending(); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(fake_.Calls().size(), 3u) << "no row after the stop";
  EXPECT_EQ(told, 0) << "windows are not told while the link stops";
  std::string busy;
  EXPECT_FALSE(IsLinkBusy(busy)) << "the callback released the batch";
  // StopRequestWorker joined the thread and cleared stopping. Later tests need the thread running
  // again.
  StartRequestWorkerThread();
}

// Records cursor changes and counts pumps. The dialog always answers 2, as a cancel would.
class FakeBusyUi : public BusyWaitUi {
 public:
  void SetWaitCursor(bool on) override { cursor.push_back(on); }
  void PumpClientMessages() override { ++pumps; }
  int ShowWaitDialog(const std::string& text) override {
    dialogText = text;
    return 2;
  }
  std::vector<bool> cursor;
  int pumps = 0;
  std::string dialogText;
};

TEST_F(WorkerTest, AbortEndsTheRunningCall) {
  fake_.Script({{0, "", true}});
  RequestSlot* slots = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(slots, nullptr);
  Fill(slots, 0, 5002);
  std::thread aborter([] {
    std::this_thread::sleep_for(50ms);
    AbortCurrentCall();
  });
  RunBatchAndWait(slots, 1);
  aborter.join();
  EXPECT_EQ(slots[0].status, kSlotLinkError);
  EXPECT_EQ(std::string(slots[0].message), GBK("查询持仓时，发生错误：") + "fake error 42");
}

TEST_F(WorkerTest, BusyWaitAbortsTheQuantityQueryOnly) {
  FakeBusyUi ui;
  std::string text;
  // An idle link returns 1 before touching the cursor.
  EXPECT_EQ(WaitWhileLinkBusy(text, ui), 1) << "idle link: at once";
  EXPECT_TRUE(ui.cursor.empty());

  // The quantity query only feeds a display: the wait aborts it.
  fake_.Script({{0, "", true}});
  QueueMessageTarget window([](unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; });
  RequestSlot* slots = AcquireRequestBatch(GBK("查询可用、可开、可平、可平今手数"), 1);
  ASSERT_NE(slots, nullptr);
  Fill(slots, 0, 5304);
  RunRequestBatch();
  // Each call resets the abort event when it starts. The pause lets the call begin, so the abort
  // WaitWhileLinkBusy issues is not lost.
  std::this_thread::sleep_for(20ms);
  std::atomic<int> result{0};
  std::thread waiter([&] { result = WaitWhileLinkBusy(text, ui); });
  // The asynchronous callback sends its completion to the window: pump it.
  window.PumpUntil([&] { return result.load() != 0; }, 5s);
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(ui.cursor, (std::vector<bool>{true, false}));
  EXPECT_GT(ui.pumps, 0);

  // Any other operation is waited for, then the dialog decides.
  ui = FakeBusyUi();
  // Held without being run, the batch stays busy for all 200 passes of 10 ms, so the dialog
  // decides.
  slots = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(slots, nullptr);
  EXPECT_EQ(WaitWhileLinkBusy(text, ui), 2);
  EXPECT_EQ(ui.pumps, 200);
  EXPECT_EQ(ui.dialogText, GBK("通讯忙：正在查询持仓"));
  EXPECT_EQ(text, ui.dialogText);
  ReleaseRequestBatch();
}

}  // namespace
}  // namespace vk
