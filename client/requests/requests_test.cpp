/*
 * Tests the request layer against a FakeMiddleware that replays scripted answers, each an error
 * code plus a reply record, and records every call it receives. The fixture starts the request
 * worker thread at the start of each test suite and stops it at the end. Before each test it sets
 * the login values and trading date and collects log lines through a sink. Synchronous requests
 * (login, version, logout, reference data) are checked through their return value, message and
 * filled records. Asynchronous ones (orders, cancels, history, quantities) run through RunAsync,
 * which pumps a queue window until the completion slot arrives.
 */
#include "client/requests/requests.h"
#include "client/requests/order_outcomes.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "platform/gbk.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// Joins values into a reply record "A|||v1|v2|...|".
std::string Reply(std::initializer_list<std::string> values) {
  // Each value is followed by one separator, so Reply({"Y", "0"}) yields "A|||Y|0|", and an empty
  // value still takes its own field.
  std::string r = "A|||";
  for (const auto& v : values) r += v + "|";
  return r;
}

class RequestsTest : public ::testing::Test {
 protected:
  // One worker serves every test of the suite; the tests below rely on it to run PlaceOrder,
  // CancelAllOrders and the other window-based requests.
  static void SetUpTestSuite() { StartRequestWorkerThread(); }
  static void TearDownTestSuite() { StopRequestWorker(); }
  void SetUp() override {
    // The request builders take these values into each request; later tests cut the request text
    // at "|pw|" to compare only what follows the password.
    SetLoginValues({"mac", "cid", "svelkora", "800", "pw"});
    SetTradingDate("20261213");
    // The sink appends under logMutex_ because Logged reads the same vector under that lock.
    SetLogSink([this](std::string_view l) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(l);
    });
  }
  // The sink captures this, so it is removed before the fixture is destroyed.
  void TearDown() override { SetLogSink(nullptr); }

  // Runs an asynchronous request and waits for its completion message;
  // returns the slots handed to the window.
  std::vector<RequestSlot> RunAsync(const std::function<int(MessageTarget*)>& start) {
    std::vector<RequestSlot> seen;
    // The slot arrives as a pointer in lp; the callback copies it into seen at once.
    QueueMessageTarget window([&](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
      seen.push_back(*reinterpret_cast<RequestSlot*>(lp));
      return 0;
    });
    // A start function that returns 0 refused before sending (busy link, nothing to cancel), so no
    // completion will come and the empty vector is returned.
    if (!start(&window)) return seen;
    window.PumpUntil([&] { return !seen.empty(); }, 5s);
    std::string busy;
    // The link can still read busy just after the completion; this waits at most 50 × 10 ms = 500
    // ms for it to clear, so the next request of the test is not refused as busy.
    for (int i = 0; i < 50 && IsLinkBusy(busy); ++i) std::this_thread::sleep_for(10ms);
    // Delivers anything posted during the wait, so tests that assert exactly one slot would also
    // see a second one.
    window.ProcessPending();
    return seen;
  }

  // Matches a whole logged line, not a substring.
  bool Logged(const std::string& line) {
    std::lock_guard lock(logMutex_);
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  // A fresh fake per test; each Script call sets the answers consumed in order by the next sends.
  FakeMiddleware fake_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

TEST_F(RequestsTest, LoginFillsLoginInfoAndDerivesTheState) {
  // The label follows the version: versions beginning with an uppercase "V5" give the
  // customer-state label and any other gives the risk-level label. The text follows the code. An
  // empty date field falls back to today's local date.
  struct Case { std::string date, version, code, wantLabel, wantText; } cases[] = {
      {"20261211", "V5.2", "6", GBK("客户状态"), GBK("冻结")},
      {"20261211", "V6.0", "6", GBK("风险级别"), GBK("正常")},
      {"20261211", "V6.0", "2", GBK("风险级别"), GBK("强平")},
      {"20261211", "v5", "1", GBK("风险级别"), GBK("追保")},  // "V5" compared exactly
      {"", "V5", "7", GBK("客户状态"), GBK("销户")},
  };
  for (const auto& c : cases) {
    // An answer of {0, reply} means the call went through and returned that record; a nonzero
    // first value makes the fake fail the call instead.
    fake_.Script({{0, Reply({"Y", GBK("张三"), "0.5", "k", c.code, c.date, "10.1.1.1", "20261210", "09:00:00", "2",
                             "1", "0", "1", "30,90", "1111", c.version})}});
    LoginInfo info;
    std::string message;
    ASSERT_EQ(RequestLogin("client-id", info, message), 1) << message;
    EXPECT_EQ(info.f[LoginInfo::kCustomerName], GBK("张三"));
    EXPECT_EQ(info.f[LoginInfo::kStateLabel], c.wantLabel) << c.version << " " << c.code;
    EXPECT_EQ(info.f[LoginInfo::kStateText], c.wantText);
    EXPECT_EQ(info.f[LoginInfo::kLimitsText], "30,90");
    EXPECT_EQ(info.f[LoginInfo::kBackOfficeVersion], c.version);
    if (c.date.empty()) {
      char today[16];
      std::time_t now = std::time(nullptr);
      std::strftime(today, sizeof today, "%Y%m%d", std::localtime(&now));
      EXPECT_EQ(info.f[LoginInfo::kTradingDate], today);
    }
    auto calls = fake_.Calls();
    EXPECT_EQ(calls.back().op, "open");
    // The login request ends with the client id and two fields "1": "|client-id|" is 11 characters
    // and "1|1|" is 4, hence the last 15.
    EXPECT_EQ(calls.back().request.substr(calls.back().request.size() - 15), "|client-id|1|1|");
  }

  // A refusal ("N", code, text) returns 0 with the broker's text behind the login prefix and
  // leaves info as it was.
  fake_.Script({{0, Reply({"N", "12", GBK("密码错误")})}});
  LoginInfo info;
  info.f[0] = "unchanged";
  std::string message;
  EXPECT_EQ(RequestLogin("cid", info, message), 0);
  EXPECT_EQ(message, GBK("客户登录时，出错：密码错误"));
  EXPECT_EQ(info.f[0], "unchanged");

  // A link failure (code 5) uses another wording than a refusal and carries the fake's own error
  // text.
  fake_.Script({{5, ""}});
  EXPECT_EQ(RequestLogin("cid", info, message), 0);
  EXPECT_EQ(message, GBK("客户登录时，发生错误：fake error 5"));
}

TEST_F(RequestsTest, VersionAndLogout) {
  ServerVersionInfo v;
  std::string message;
  // Answered without the middleware, as the empty call list at the end of this block shows.
  ASSERT_EQ(RequestServerVersion("svelkora", v, message), 1);
  EXPECT_EQ(v.systemName, "svelkora");
  EXPECT_EQ(VersionText(v.versions[0]), "6.1.20040709");
  EXPECT_EQ(VersionText(v.versions[3]), "6.1.2004") << "the issue text stops at a further dot";
  EXPECT_EQ(v.numbers[2], 1024);
  EXPECT_EQ(v.serverPort, 9999);
  EXPECT_EQ(v.upgradeNotes, GBK("内容：\n1、自动升级；\n2、增强委托。"));
  EXPECT_TRUE(fake_.Calls().empty());

  // A version text with no dot parses with minor version 0.
  VersionEntry e = ParseVersionText("7");
  EXPECT_EQ(e.majorVersion, 7);
  EXPECT_EQ(e.minorVersion, 0);

  fake_.Script({{0, Reply({"Y", "bye"})}});
  std::string out;
  ASSERT_EQ(RequestLogout("-86380", &out, message), 1);
  EXPECT_EQ(out, "bye");
  auto calls = fake_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].functionNo, 5461);
  // Field 9 of the request is the first body field, and there is no tenth separator after it.
  EXPECT_EQ(GetField(calls[0].request, 9), "-86380");
  EXPECT_EQ(FindSeparator(calls[0].request, '|', 10), -1) << "exactly one body field";
}

TEST_F(RequestsTest, ReferenceData) {
  std::string message;
  fake_.Script({{0, Reply({"Y", "0"})}});
  // The table is pre-filled with three entries to show that a zero count empties it rather than
  // leaving old rows.
  ContractTable().resize(3);
  EXPECT_EQ(QueryContracts(message), 0);
  EXPECT_EQ(message, GBK("查询合约时，没有数据！"));
  EXPECT_TRUE(ContractTable().empty());
  EXPECT_TRUE(Logged(GBK("查询合约时，没有数据！")));

  // The first reply announces two rows, and each row is then read as its own answer; the last row
  // field gives closeRule.
  fake_.Script({{0, Reply({"Y", "2"})},
                {0, Reply({"SHFE", "n", "CU2701", "c", "5", "", "", "2701", "", "", "", "", "10", "S1", "", "0"})},
                {0, Reply({"DCE", "n", "M2705", "c", "10", "", "", "2705", "", "", "", "", "1", "S2", "", "1"})}});
  ASSERT_EQ(QueryContracts(message), 1) << message;
  ASSERT_EQ(ContractTable().size(), 2u);
  EXPECT_EQ(ContractTable()[1].contract(), "M2705");
  EXPECT_EQ(ContractTable()[1].closeRule, 1);

  fake_.Script({{0, Reply({"N", "1", GBK("无交易编码")})}});
  EXPECT_EQ(QueryTradeCodes(message), 0);
  EXPECT_EQ(message, GBK("查询交易编码时，发生错误：无交易编码"));
}

TEST_F(RequestsTest, PlaceOrderResultAndOutcome) {
  // The stamp fixes the reference, so the first order after it carries stamp plus "-1".
  SetOrderReferenceStamp("0930001a2b");
  const std::string reference = "0930001a2b-1";
  std::vector<std::pair<int, std::string>> outcomes;
  SetOrderOutcomeHook([&](int outcome, const std::string& note) { outcomes.emplace_back(outcome, note); });
  std::string reply = Reply({"Y", "ORD1", "SHFE", GBK("上期所"), "CU2701", "x", "n", GBK("等待报入"), "0",
                             GBK("买"), "3", GBK("平今"), "0", GBK("投机"), "2", "70000"});
  fake_.Script({{0, reply}});
  // The body sent to the middleware reorders these fields: exchange, contract, the three codes,
  // quantity, price, trade code, seat, then the generated reference.
  OrderRequest o{"SHFE", "S1", "T1", "CU2701", "0", "3", "0", "70000", "2", "cmd-7"};
  std::string message;
  // The caller tag 9 comes back in the slot, and result points at the shared PlaceOrderResult
  // record.
  auto seen = RunAsync([&](MessageTarget* w) { return PlaceOrder(w, kWmRequestDone, 9, message, o); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotOk);
  EXPECT_EQ(seen[0].callerTag, 9);
  EXPECT_EQ(seen[0].result, &PlaceOrderResult());
  const OrderInfo& r = PlaceOrderResult();
  EXPECT_EQ(r.f[OrderInfo::kOrderNo], "ORD1");
  EXPECT_EQ(r.f[OrderInfo::kContract], "CU2701");
  EXPECT_EQ(r.f[OrderInfo::kOpenClose], "2");
  // The caller's note is copied from the request into the result, not taken from the reply.
  EXPECT_EQ(r.f[OrderInfo::kCallerNote], "cmd-7");
  auto calls = fake_.Calls();
  EXPECT_EQ(calls.back().request.substr(calls.back().request.find("|pw|")),
            "|pw|SHFE|CU2701|0|3|0|2|70000|T1|S1|" + reference + "|");

  fake_.Script({{0, Reply({"N", "3", GBK("保证金不足")})}});
  seen = RunAsync([&](MessageTarget* w) { return PlaceOrder(w, kWmRequestDone, 9, message, o); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotRefused);
  EXPECT_EQ(std::string(seen[0].message), GBK("委托下单时，出错：保证金不足"));
  EXPECT_EQ(seen[0].result, nullptr);
  // The hook was called once per order with its note: 1 after the accepted one and 0 after the
  // refused one.
  EXPECT_EQ(outcomes, (std::vector<std::pair<int, std::string>>{{1, "cmd-7"}, {0, "cmd-7"}}));
  SetOrderOutcomeHook(nullptr);
}

// A 5011 or 5012 lost on the link (or failed behind the middleware, code
// 999) may have reached the broker: its outcome is unknown, never shown as
// a refusal, and it is held until the account has been read again.
TEST(UnknownOutcomeText, ReasonKeepsOneFullStop) {
  // The middleware's own closing mark is dropped; a character that only ends in the same byte is kept.
  for (auto [reason, shown] : {std::pair{UTF8_TEXT("通讯错误！"), UTF8_TEXT("通讯错误")},
                               std::pair{UTF8_TEXT("连接断开。"), UTF8_TEXT("连接断开")},
                               std::pair{"timed out.", "timed out"}, std::pair{UTF8_TEXT("尘埃"), UTF8_TEXT("尘埃")}}) {
    // Each reason goes in as GBK and comes back as UTF-8. A final full-width or ASCII stop is
    // dropped, and the fixed wording then adds exactly one full stop.
    EXPECT_EQ(GbkToUtf8(PlaceUnknownText(Utf8ToGbk(reason))),
              std::string(UTF8_TEXT("委托结果未知：")) + shown + UTF8_TEXT("。委托可能已报入，正在核对账户，请勿重复下单！"));
  }
  // The cancel wording names the order number passed in, here "7".
  EXPECT_EQ(GbkToUtf8(CancelUnknownText(Utf8ToGbk(UTF8_TEXT("超时！")), "7")),
            UTF8_TEXT("撤单结果未知：超时。委托单7，正在核对账户。"));
}

TEST_F(RequestsTest, LostOrderAndCancelHaveUnknownOutcome) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    bool cancel;
  };
  // Each lost case is either a link failure (code 7) or a reply refused with code 999.
  const Case cases[] = {
      {"place, link error", {7, ""}, false},
      {"place, code 999", {0, Reply({"N", "999", "x"})}, false},
      {"cancel, link error", {7, ""}, true},
      {"cancel, code 999", {0, Reply({"N", "999", ""})}, true},
  };
  std::vector<int> outcomes;
  SetOrderOutcomeHook([&](int outcome, const std::string&) { outcomes.push_back(outcome); });
  SetOrderReferenceStamp("1015009f00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The held list is cleared per case so that the size check counts only this case's entry.
    ClearUnknownOutcomes();
    outcomes.clear();
    fake_.Script({c.answer});
    std::string message;
    OrderRequest o{"SHFE", "S1", "T1", "CU2701", "0", "0", "0", "70000", "2", "n-3"};
    auto seen = RunAsync([&](MessageTarget* w) {
      return c.cancel ? CancelOrder(w, kWmRequestDone, 3, message, "ORD9", "S1")
                      : PlaceOrder(w, kWmRequestDone, 1, message, o);
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].status, kSlotOk);
    EXPECT_EQ(seen[0].result, nullptr);
    std::string shown = seen[0].message;
    // A lost order or cancel is never worded as a refusal.
    EXPECT_EQ(shown.find(GBK("出错")), std::string::npos) << GbkToUtf8(shown);
    auto held = UnknownOutcomes();
    ASSERT_EQ(held.size(), 1u);
    // A held cancel keeps the order number and seat and never calls the outcome hook. A held order
    // keeps the reference found in the sent request and the order's own fields, and reports
    // kOutcomeUnknown to the hook.
    if (c.cancel) {
      EXPECT_EQ(held[0].kind, UnknownOutcome::Kind::kCancel);
      EXPECT_EQ(held[0].orderNo, "ORD9");
      EXPECT_EQ(held[0].seat, "S1");
      EXPECT_EQ(shown.rfind(GBK("撤单结果未知："), 0), 0u) << GbkToUtf8(shown);
      EXPECT_TRUE(outcomes.empty());
    } else {
      EXPECT_EQ(held[0].kind, UnknownOutcome::Kind::kPlace);
      EXPECT_EQ(held[0].reference, OrderReferenceOfRequest(fake_.Calls().back().request));
      EXPECT_FALSE(held[0].reference.empty());
      EXPECT_EQ(held[0].order.contract, "CU2701");
      EXPECT_EQ(held[0].order.quantity, "2");
      EXPECT_EQ(held[0].order.note, "n-3");
      EXPECT_EQ(shown.rfind(GBK("委托结果未知："), 0), 0u) << GbkToUtf8(shown);
      EXPECT_EQ(outcomes, std::vector<int>{kOutcomeUnknown});
    }
  }
  // A refusal proper stays a refusal and holds nothing.
  ClearUnknownOutcomes();
  fake_.Script({{0, Reply({"N", "3", GBK("保证金不足")})}});
  std::string message;
  OrderRequest o{"SHFE", "S1", "T1", "CU2701", "0", "0", "0", "70000", "2", ""};
  auto seen = RunAsync([&](MessageTarget* w) { return PlaceOrder(w, kWmRequestDone, 1, message, o); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotRefused);
  // A refusal with an ordinary code holds nothing.
  EXPECT_FALSE(HasUnknownOutcomes());
  SetOrderOutcomeHook(nullptr);
}

// Each order of a session carries its own reference; the note of an order
// row gives it back, with or without the broker's own note behind it.
TEST(OrderReference, UniquePerOrderAndReadBackFromTheNote) {
  // Setting the stamp starts the count again, so the first reference ends in "-1", whatever
  // earlier tests generated.
  SetOrderReferenceStamp("1200005e5e");
  EXPECT_EQ(NextOrderReference(), "1200005e5e-1");
  EXPECT_EQ(NextOrderReference(), "1200005e5e-2");
  const struct {
    std::string note, want;
  } notes[] = {
      {"1200005e5e-2", "1200005e5e-2"},
      {"1200005e5e-2 " + GBK("可平仓数量不足"), "1200005e5e-2"},
      {GBK("可平仓数量不足"), ""},
      {"", ""},
      {"abc", ""},
  };
  // Only a note that starts with a reference of that form yields it, whether or not text follows
  // after a space; broker text alone, an empty note or "abc" give an empty reference.
  for (const auto& n : notes) EXPECT_EQ(OrderReferenceOfNote(n.note), n.want) << GbkToUtf8(n.note);
}

class CancelAllTest : public RequestsTest {
 protected:
  void SetUp() override {
    RequestsTest::SetUp();
    OrderList().clear();
    // Four orders on seat S1 with statuses a, c, p and n; the tests below show that status "c" is
    // skipped by CancelAllOrders.
    for (auto [no, flag] : {std::pair{"1", "a"}, {"2", "c"}, {"3", "p"}, {"4", "n"}}) {
      OrderInfo o;
      o.f[OrderInfo::kOrderNo] = no;
      o.f[OrderInfo::kStatus] = flag;
      o.f[OrderInfo::kSeat] = "S1";
      OrderList().push_back(o);
    }
  }
  static std::string CancelReply(const std::string& no) {
    // The order number is the third reply value; the status "d" and the last value, the cancel
    // time, are copied into the matching order.
    return Reply({"Y", "x", no, "S1", "d", GBK("全部撤单"), "5", "0", "0", "0", "10:00:01"});
  }
};

TEST_F(CancelAllTest, RefusalInTheMiddleStillSendsAllAndTellsOnce) {
  // Orders 1, 3 and 4 are sent, and the middle one (order 3) is refused. The refusal is only
  // logged, all three sends still happen, and the completion comes once with the last slot and
  // status ok.
  fake_.Script({{0, CancelReply("1")}, {0, Reply({"N", "8", GBK("已成交")})}, {0, CancelReply("4")}});
  std::string message;
  auto seen = RunAsync([&](MessageTarget* w) { return CancelAllOrders(w, kWmRequestDone, 0, message); });
  EXPECT_EQ(fake_.SendCount(), 3);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].slotIndex, 2) << "told with the third slot";
  EXPECT_EQ(seen[0].status, kSlotOk);
  EXPECT_TRUE(Logged(GBK("撤销全部委托时，出错：已成交")));
  EXPECT_EQ(OrderList()[0].f[OrderInfo::kStatus], "d");
  EXPECT_EQ(OrderList()[0].f[OrderInfo::kCancelTime], "10:00:01");
  EXPECT_EQ(OrderList()[2].f[OrderInfo::kStatus], "p") << "refused: unchanged";
  EXPECT_EQ(OrderList()[3].f[OrderInfo::kStatus], "d");
  // body: seven empty fields, order number, two empty fields, seat
  EXPECT_EQ(fake_.Calls()[0].request.substr(fake_.Calls()[0].request.find("|pw|")), "|pw||||||||1|||S1|");
}

TEST_F(CancelAllTest, LinkErrorOnTheFirstStopsAndReleases) {
  // A link failure on the first cancel stops the batch after one send, so the two scripted replies
  // are never used.
  fake_.Script({{6, ""}, {0, CancelReply("3")}, {0, CancelReply("4")}});
  std::string message;
  auto seen = RunAsync([&](MessageTarget* w) { return CancelAllOrders(w, kWmRequestDone, 0, message); });
  EXPECT_EQ(fake_.SendCount(), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].slotIndex, 0);
  // The first cancel may have reached the broker: held as unknown, not
  // reported as an error.
  EXPECT_TRUE(Logged(CancelUnknownText("fake error 6", "1")));
  auto held = TakeUnknownOutcomes();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].orderNo, "1");
  std::string busy;
  // The batch releases the link even though it stopped early.
  EXPECT_FALSE(IsLinkBusy(busy));
}

TEST_F(CancelAllTest, NothingToCancel) {
  // With every order in status "c", nothing is cancellable: the call returns 0 at once, with no
  // send and no completion.
  for (auto& o : OrderList()) o.f[OrderInfo::kStatus] = "c";
  std::string message;
  QueueMessageTarget window([](unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; });
  EXPECT_EQ(CancelAllOrders(&window, kWmRequestDone, 0, message), 0);
  EXPECT_EQ(message, GBK("撤销全部委托时，没有可撤的委托！"));
  EXPECT_EQ(fake_.SendCount(), 0);
  std::string busy;
  EXPECT_FALSE(IsLinkBusy(busy));
}

TEST_F(RequestsTest, HistoryPagingAndGroups) {
  // 12 rows announced for a page of 50: there is no further page.
  auto row = [](const std::string& orderNo, const std::string& lots, const std::string& fee) {
    std::vector<std::string> v(24, "");
    v[2] = orderNo; v[3] = "CU2701"; v[5] = "0"; v[7] = "0"; v[9] = "0"; v[11] = lots; v[12] = "70000";
    // Field 23 carries a per-row value that the query keeps on the first row and clears on the
    // last, since no page follows.
    v[16] = "T9"; v[17] = fee; v[18] = "1"; v[23] = "next-" + orderNo;
    std::string r = "A|||";
    for (auto& x : v) r += x + "|";
    return r;
  };
  std::vector<FakeAnswer> script{{0, Reply({"Y", "12"})}};
  for (int i = 0; i < 12; ++i) script.push_back({0, row(std::to_string(100 + i), "2", "1.5")});
  fake_.Script(script);
  // Pre-filled with five rows to show that the first page replaces the old list.
  HistoryTradeList().resize(5);
  std::string message;
  auto seen = RunAsync([&](MessageTarget* w) {
    return QueryHistoryTrades(w, kWmRequestDone, 0, message, "20261201", "20261212", "", "50", "0");
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotOk);
  ASSERT_EQ(HistoryTradeList().size(), 12u) << "emptied for the first page";
  EXPECT_EQ(HistoryTradeList().back().f[23], "");
  EXPECT_EQ(HistoryTradeList().front().f[23], "next-100");
  ASSERT_EQ(HistoryTradeGroups().size(), 1u);
  EXPECT_EQ(HistoryTradeGroups()[0].f[2], "------");
  // All 12 rows fall into one group: lots 12 × 2 = 24 and fees 12 × 1.5 = 18.00, while field 2
  // holds a dash placeholder instead of an order number.
  EXPECT_EQ(HistoryTradeGroups()[0].f[11], "24");
  EXPECT_EQ(HistoryTradeGroups()[0].f[17], "18.00");
  // One count reply plus one call per row gives 13 calls.
  EXPECT_EQ(fake_.Calls().size(), 13u);
}

TEST_F(RequestsTest, QuantitiesNeedBothReplies) {
  fake_.Script({{0, Reply({"N", "1", GBK("无此合约")})}});
  std::string message;
  auto seen = RunAsync([&](MessageTarget* w) {
    return QueryQuantities(w, kWmRequestDone, 0, message, "SHFE", "S1", "T1", "CU2701", "0", "0", "70000");
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotRefused);
  EXPECT_EQ(std::string(seen[0].message), GBK("查询可用、可开、可平、可平今手数时，出错：无此合约"));
  EXPECT_EQ(fake_.SendCount(), 1) << "a refused 5304 never sends 5468";

  // The first reply supplies the 7, the second announces one row, and that row supplies 10000.00,
  // 3 and 1, so the array reads {10000.00, 7, 3, 1}.
  fake_.Script({{0, Reply({"Y", "7"})}, {0, Reply({"Y", "1"})}, {0, Reply({"Y", "x", "10000.00", "3", "1"})}});
  seen = RunAsync([&](MessageTarget* w) {
    return QueryQuantities(w, kWmRequestDone, 0, message, "SHFE", "S1", "T1", "CU2701", "0", "0", "70000");
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotOk);
  EXPECT_EQ(QuantityInfo(), (std::array<std::string, 4>{"10000.00", "7", "3", "1"}));

  // A zero row count on the second query gives kSlotNoData, even though the first query answered.
  fake_.Script({{0, Reply({"Y", "7"})}, {0, Reply({"Y", "0"})}});
  seen = RunAsync([&](MessageTarget* w) {
    return QueryQuantities(w, kWmRequestDone, 0, message, "SHFE", "S1", "T1", "CU2701", "0", "0", "70000");
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotNoData);
  EXPECT_EQ(std::string(seen[0].message), GBK("查询可用、可平、可平今手数时，没有数据！"));
}

TEST_F(RequestsTest, BusyLinkSendsNothing) {
  // Holding a batch under a label makes every other request refuse with a busy message that names
  // that label, sync or async alike.
  RequestSlot* held = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(held, nullptr);
  std::string message;
  QueueMessageTarget window([](unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; });
  EXPECT_EQ(QueryFunds(&window, kWmRequestDone, 0, message, ""), 0);
  EXPECT_EQ(message, GBK("查询资金时，通讯忙：正在查询持仓"));
  LoginInfo info;
  EXPECT_EQ(RequestLogin("cid", info, message), 0);
  EXPECT_EQ(message, GBK("客户登录时，通讯忙：正在查询持仓"));
  ReleaseRequestBatch();
  // Neither refused request reached the middleware.
  EXPECT_EQ(fake_.SendCount(), 0);
}

}  // namespace
}  // namespace vk
