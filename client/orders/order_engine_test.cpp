/*
 * Tests the order engine against scripted broker replies and hand-built push reports. The helpers
 * at the top write pipe-separated records by field number. The fixture connects the engine to a
 * queued message target: each kWmRequestDone message goes to OnReply when lparam holds a slot and
 * to OnPosted otherwise. The fixture also records alerts, orders-tab requests and log lines, and
 * fixes the clock at 10:15:30. Each test pushes reports through OnPushedRecord, pumps until the
 * link is free and posted messages are handled, then checks the order, trade and follow-up lists
 * and the place-order requests sent.
 */
#include "client/orders/order_engine.h"

#include <atomic>
#include <map>
#include <thread>
#include <mutex>

#include "client/link/trace_log.h"
#include "client/orders/orders_test_support.h"
#include "client/orders/stop_orders.h"
#include "client/views/order_feed.h"
#include "platform/clock.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using OF = OrderInfo::Field;

// ---- recorded reports ----------------------------------------------------------

// Push fields by number (1-based), the header filled in.
std::string Record(int code, const std::map<int, std::string>& fields) {
  // The record always has at least the eight header fields. A map reaching field 39 gives 39
  // fields, and an empty map gives 8.
  int last = fields.empty() ? 8 : std::max(8, fields.rbegin()->first);
  std::string r;
  // Fields are numbered from 1. Every index up to `last` is written, left empty when neither the
  // header nor the map gives it a value.
  for (int i = 1; i <= last; ++i) {
    std::string v;
    if (i == 1) v = "A";
    if (i == 4) v = std::to_string(code);
    if (i == 6) v = "svelkora";
    if (i == 7) v = "80001234";
    // A caller's field replaces the header default at the same index. OrderRow relies on this: its
    // field 4 ("SHFE") replaces the code written there.
    if (auto it = fields.find(i); it != fields.end()) v = it->second;
    // Every value ends with '|', so the record ends with a trailing separator.
    r += v + "|";
  }
  return r;
}

// The defaults describe order 100: 5 lots at 3120 on cu2702, buySell "0", openClose "0", status
// "a", nothing filled. ListOrder lowers the listed stamp to ...001, so a report carrying the
// default stamp ...002 is newer than the listed row.
struct Ord {
  std::string no = "100", status = "a", lots = "5", remaining = "5", filled = "0", stamp = "000000000002";
  std::string price = "3120", buySell = "0", openClose = "0", contract = "cu2702";
};

// 15002, or 15004 with its cancel result.
std::string OrderReport(const Ord& o, const std::string& cancelResult = {}) {
  // The order report carries the order number at 9 and the status at 14. The price goes into both
  // 23 and 25. The name fields 15, 17 and 19 are derived from the codes next to them.
  std::map<int, std::string> f = {
      {9, o.no},         {10, "SHFE"},        {11, GBK("上期所")},  {12, o.contract},
      {14, o.status},    {15, OrderStatusName(o.status)},           {16, o.buySell},
      {17, BuySellText(o.buySell)}, {18, o.openClose},              {19, OpenCloseText(o.openClose)},
      {20, "0"},         {21, GBK("投机")},   {22, o.lots},         {23, o.price},
      {24, o.filled},    {25, o.price},       {26, o.remaining},    {28, "TC1"},
      {36, "S1"},        {39, o.stamp}};
  // A non-empty cancel result adds field 41 and switches the record code to the cancel report. An
  // empty one leaves a plain order report.
  if (!cancelResult.empty()) f[41] = cancelResult;
  return Record(cancelResult.empty() ? kPushOrderReport : kPushCancelReport, f);
}

// 15005: one fill of `lots`, leaving `remaining` unfilled.
std::string TradeReport(const Ord& o, const std::string& lots) {
  // The trade layout differs from the order report: exchange at 9, order number at 11, this fill's
  // lots at 22, remaining lots at 23, the order's total lots at 34. The trade number is "T"
  // followed by the stamp.
  return Record(kPushTradeReport,
                {{9, "SHFE"},       {10, GBK("上期所")}, {11, o.no},       {12, o.status},
                 {13, OrderStatusName(o.status)},       {14, o.contract}, {16, o.buySell},
                 {17, BuySellText(o.buySell)},          {18, o.openClose}, {19, OpenCloseText(o.openClose)},
                 {20, "0"},         {21, GBK("投机")},   {22, lots},       {23, o.remaining},
                 {24, o.price},     {25, o.price},       {27, "TC1"},      {29, "T" + o.stamp},
                 {32, "S1"},        {34, o.lots},        {35, o.stamp}});
}

// A 5011 reply for order `no`: 5 number, 6/7 exchange, 8.. fields 3..28.
std::string PlaceReply(const std::string& no, const std::string& price = "3130") {
  std::map<int, std::string> f = {{5, no}, {6, "SHFE"}, {7, GBK("上期所")}, {8, "cu2702"}, {10, "n"},
                                  {11, OrderStatusName("n")}, {18, "5"}, {19, price}, {22, "5"}, {32, "S1"}};
  // The reply header puts "Y" in field 4, which marks a successful reply. The failed replies
  // scripted later put "N" there, followed by an error code and a message.
  std::string r = "A|||Y|";
  // count is checked before operator[], so lookups never insert empty entries. Fields 5 to 33 are
  // each written followed by '|'.
  for (int i = 5; i <= 33; ++i) r += (f.count(i) ? f[i] : "") + "|";
  return r;
}

// A 5009 row of the order query: row field k + 4 holds field k, 34 the stamp.
std::string OrderRow(const Ord& o) {
  // The record code 0 never appears because field 4 is overwritten with "SHFE". The system number
  // "S" + no and the order time 09:00:00 exist only in this row. The refill test uses them to tell
  // a broker row from a row built from a report.
  return Record(0, {{4, "SHFE"},       {5, GBK("上期所")},  {6, o.no},          {7, o.contract},
                    {9, o.status},     {10, OrderStatusName(o.status)},          {11, o.buySell},
                    {12, BuySellText(o.buySell)}, {13, o.openClose},             {14, OpenCloseText(o.openClose)},
                    {15, "0"},         {16, GBK("投机")},   {17, o.lots},        {18, o.price},
                    {19, o.filled},    {20, o.price},       {21, o.remaining},   {22, "S" + o.no},
                    {23, "TC1"},       {25, "09:00:00"},    {31, "S1"},          {34, o.stamp}});
}

// ---- fixture ---------------------------------------------------------------------

class OrderEngineTest : public testing_support::OrdersTest {
 protected:
  // The base setup runs first. The log sink appends under logMutex_, which Logged also takes, so
  // lines written while a query runs on another thread are not lost.
  void SetUp() override {
    OrdersTest::SetUp();
    SetLogSink([this](std::string_view l) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(l);
    });
    // The order, trade and stop lists live outside the engine, so each test empties them before it
    // starts.
    OrderList().clear();
    TradeList().clear();
    StopOrderList().clear();
    // The fixed time makes logged times read 10:15:30. It also makes AddPriceChange stamp 10*3600
    // + 15*60 + 30 = 36930 seconds.
    fakeClock_.Set(LocalInstant(2026, 12, 14, 10, 15, 30));
    // The scoped clock puts the fake clock in force until TearDown resets it.
    clock_.emplace(fakeClock_);
    OrderEngine::Hooks hooks;
    hooks.alert = [this](const std::string& text, int kind) { alerts_.push_back({text, kind}); };
    hooks.showOrdersTab = [this] { ++ordersTabShown_; };
    // engine_ gets both hooks. The engines built per sequence in the table test get only the alert
    // hook.
    engine_.SetHooks(std::move(hooks));
  }
  void TearDown() override {
    // Outstanding replies are pumped while the sink and clock still exist. The sink is removed
    // before the clock is reset.
    Pump();
    SetLogSink(nullptr);
    clock_.reset();
    OrdersTest::TearDown();
  }

  // Handles completions and posted messages until the link is free.
  void Pump() {
    std::string busy;
    // Waits up to 5 seconds for the link to become free. It then handles messages posted
    // meanwhile, which is where follow-up requests such as stop orders get sent.
    window_.PumpUntil([&] { return !IsLinkBusy(busy); }, 5s);
    window_.ProcessPending();
  }
  // OnPushedRecord returns true for the order and trade reports it takes; a quote record returns
  // false, as the layout test shows.
  void Push(const std::string& record) { ASSERT_TRUE(engine_.OnPushedRecord(record)); }

  // The order listed with `no`.
  const OrderInfo* Listed(const std::string& no) {
    // A negative index means no order with that number is listed. The returned pointer points into
    // OrderList, so it must not be kept across changes to the list.
    long i = IndexOfOrderNoLocked(no);
    return i < 0 ? nullptr : &OrderList()[static_cast<size_t>(i)];
  }
  // Every 5011 sent: "price/lots/buySell/openClose".
  std::vector<std::string> OrdersSent() {
    // Only place-order calls are collected, in send order. For example, the replacement in the
    // price-change tests reads "3130/5/0/0".
    std::vector<std::string> out;
    for (const auto& c : fake_.Calls()) {
      if (c.functionNo != kFnPlaceOrder) continue;
      auto f = [&](int n) { return GetField(c.request, n); };
      out.push_back(f(PlaceOrderRequest::kPrice) + "/" + f(PlaceOrderRequest::kQuantity) + "/" +
                    f(PlaceOrderRequest::kBuySell) + "/" + f(PlaceOrderRequest::kOpenClose));
    }
    return out;
  }
  std::vector<int> AlertKinds() const {
    std::vector<int> out;
    for (const auto& a : alerts_) out.push_back(a.second);
    return out;
  }
  bool Alerted(const std::string& text, int kind) const {
    for (const auto& a : alerts_)
      if (a.first == text && a.second == kind) return true;
    return false;
  }
  void ListOrder(const Ord& o) {
    // The row is built from a report with its stamp forced to ...001. Pushed reports stamped
    // ...002 or later count as newer, while a report stamped ...001 changes nothing, as the last
    // sequence in the table shows.
    OrderInfo r = OrderEngine::OrderFromReport(OrderReport(o), false);
    r.f[OF::kUpdateStamp] = "000000000001";
    OrderList().push_back(r);
  }
  // Builds a price change for cu2702 that replaces order `oldNo` with a new price and lot count.
  // The close method, reverse ticks and stop prices stay at their defaults unless a test sets
  // them.
  static PriceChangeEntry PriceChange(const std::string& oldNo, const std::string& price, const std::string& lots) {
    PriceChangeEntry e;
    e.oldOrderNo = oldNo;
    e.exchange = "SHFE";
    e.seat = "S1";
    e.contract = "cu2702";
    e.tradeCode = "TC1";
    e.buySell = "0";
    e.openClose = "0";
    e.hedge = "0";
    e.price = price;
    e.quantity = lots;
    return e;
  }
  // Builds a reverse opening of 2 lots at 3120 with buySell "1", tied to a close of 5 lots. The
  // close is found by `closingNo`, or by `localId` when the close reply has not numbered it yet
  // (closingNo "").
  static ReverseOpenEntry Reverse(const std::string& localId, const std::string& closingNo) {
    ReverseOpenEntry e;
    e.localId = localId;
    e.closingOrderNo = closingNo;
    e.exchange = "SHFE";
    e.seat = "S1";
    e.contract = "cu2702";
    e.tradeCode = "TC1";
    e.buySell = "1";
    e.hedge = "0";
    e.closingQuantity = "5";
    e.price = "3120";
    e.quantity = "2";
    return e;
  }

  bool Logged(const std::string& line) {
    std::lock_guard lock(logMutex_);
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  std::mutex logMutex_;
  std::vector<std::string> log_;
  FakeClock fakeClock_;
  std::optional<ScopedClock> clock_;
  std::vector<std::pair<std::string, int>> alerts_;
  int ordersTabShown_ = 0;
  OrderEngine engine_;
  // The table test points target_ at its own engine for each sequence and sets it back to engine_
  // afterwards.
  OrderEngine* target_ = &engine_;  // the engine the window's messages go to
  // Only kWmRequestDone is handled. A non-zero lparam is the RequestSlot of a finished request;
  // zero means a message posted with its payload in wparam.
  QueueMessageTarget window_{[this](unsigned message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
    if (message != kWmRequestDone) return 0;
    if (lparam) {
      target_->OnReply(*reinterpret_cast<RequestSlot*>(lparam));
    } else {
      target_->OnPosted(wparam);
    }
    return 0;
  }};
  // Members are built in declaration order, so engine_ and window_ already exist when this member
  // hands the window to the engine, before SetUp runs.
  struct WindowSetter {
    WindowSetter(OrderEngine& e, MessageTarget* w) { e.SetWindow(w); }
  } windowSetter_{engine_, &window_};
};

// ---- recorded sequences ------------------------------------------------------------

struct Sequence {
  const char* name;
  bool listed;                        // order 100 (5 lots, status a) is on the list before
  int arrange;                        // 0 nothing, 1 a price change of 100, 2 a reverse opening after 100
  // The reports are pushed in this order before the link is pumped. The fields after this one are
  // the expected outcome.
  std::vector<std::string> pushes;
  // What follows.
  std::string status, filled;         // of order 100 on the list ("-": not listed)
  size_t trades;
  std::vector<std::string> sent;      // 5011 requests sent
  std::vector<int> alertKinds;
  size_t entriesLeft;                 // in the arranged list
  size_t orders;                      // listed at the end
};

// Builds order 100 in another state, keeping the default lots, price and contract. openClose "1"
// makes it a close.
Ord O(std::string status, std::string remaining, std::string filled, std::string stamp, std::string openClose = "0") {
  Ord o;
  o.status = std::move(status);
  o.remaining = std::move(remaining);
  o.filled = std::move(filled);
  o.stamp = std::move(stamp);
  o.openClose = std::move(openClose);
  return o;
}

TEST_F(OrderEngineTest, RecordedPushSequences) {
  // Example, "close, then reverse on the full fill": fills of 2 and then 3 lots complete close
  // 100. That sends the reverse entry's "3120/2/1/0", raises alerts {6, 6, 0} and lists the new
  // order 101 beside 100. Stopping after the first fill sends nothing and leaves the entry
  // waiting.
  const std::vector<Sequence> table = {
      {"fill in parts", true, 0,
       {TradeReport(O("p", "3", "2", "000000000002"), "2"), TradeReport(O("c", "0", "5", "000000000003"), "3")},
       "c", "5", 2, {}, {6, 6}, 0, 1},
      {"cancel after a partial fill", true, 0,
       {TradeReport(O("p", "3", "2", "000000000002"), "2"), OrderReport(O("b", "3", "2", "000000000003"), "0")},
       "b", "2", 1, {}, {6, 7}, 0, 1},
      {"price change: cancel confirmed, then the new order", true, 1,
       {OrderReport(O("d", "5", "0", "000000000002"), "0")}, "d", "0", 0, {"3130/5/0/0"}, {7, 0}, 0, 2},
      {"close, then reverse on the full fill", true, 2,
       {TradeReport(O("p", "3", "2", "000000000002", "1"), "2"), TradeReport(O("c", "0", "5", "000000000003", "1"), "3")},
       "c", "5", 2, {"3120/2/1/0"}, {6, 6, 0}, 0, 2},
      {"no reverse on a partial fill", true, 2,
       {TradeReport(O("p", "3", "2", "000000000002", "1"), "2")}, "p", "2", 1, {}, {6}, 1, 1},
      {"a fill of an order not listed makes its row", false, 0,
       {TradeReport(O("p", "3", "2", "000000000002"), "2")}, "p", "", 1, {}, {6}, 0, 1},
      {"a report no newer than the listed order changes nothing", true, 0,
       {OrderReport(O("c", "0", "5", "000000000001"))}, "a", "0", 0, {}, {5}, 0, 1},
  };
  // Each sequence gets a fresh engine, so follow-up lists never carry over. The shared lists and
  // the alerts are emptied by hand.
  for (const Sequence& s : table) {
    SCOPED_TRACE(s.name);
    OrderList().clear();
    TradeList().clear();
    alerts_.clear();
    // A single reply for order 101 is scripted in case the sequence sends a replacement or a
    // reverse opening.
    fake_.Script({{0, PlaceReply("101")}});
    OrderEngine engine;
    OrderEngine::Hooks hooks;
    hooks.alert = [this](const std::string& text, int kind) { alerts_.push_back({text, kind}); };
    engine.SetHooks(hooks);
    engine.SetWindow(&window_);
    target_ = &engine;
    if (s.listed) ListOrder(Ord{});
    if (s.arrange == 1) engine.AddPriceChange(PriceChange("100", "3130", "5"));
    if (s.arrange == 2) engine.AddReverseOpen(Reverse("1", "100"));
    // fake_ keeps its calls across iterations, so requests made before this sequence are counted
    // and skipped when comparing.
    size_t callsBefore = fake_.Calls().size();
    for (const auto& p : s.pushes) ASSERT_TRUE(engine.OnPushedRecord(p));
    std::string busy;
    window_.PumpUntil([&] { return !IsLinkBusy(busy); }, 5s);
    window_.ProcessPending();

    const OrderInfo* o = Listed("100");
    if (s.status == "-") {
      EXPECT_EQ(o, nullptr);
    } else {
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->f[OF::kStatus], s.status);
      EXPECT_EQ(o->f[OF::kFilledLots], s.filled);
    }
    EXPECT_EQ(TradeList().size(), s.trades);
    std::vector<std::string> sent;
    auto all = OrdersSent();
    size_t before = 0;
    // Counts the place-order calls that came before this sequence, so that OrdersSent can be cut
    // to this sequence's own requests.
    for (size_t i = 0; i < callsBefore; ++i) before += fake_.Calls()[i].functionNo == kFnPlaceOrder;
    sent.assign(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(sent, s.sent);
    EXPECT_EQ(AlertKinds(), s.alertKinds);
    // Only the list that was arranged is checked. A sequence that arranges nothing expects 0.
    size_t left = s.arrange == 1 ? engine.PriceChanges().size() : s.arrange == 2 ? engine.ReverseOpens().size() : 0;
    EXPECT_EQ(left, s.entriesLeft);
    // One listed order after a fill of 100 shows that the report was merged into the existing row,
    // not added as a second row.
    EXPECT_EQ(OrderList().size(), s.orders) << "nothing listed twice";
    // Sets message routing back to the fixture's engine and clears the script before the next row.
    target_ = &engine_;
    fake_.Script({});
  }
}

// ---- report layouts -----------------------------------------------------------------

TEST_F(OrderEngineTest, ReportsFillTheirRecordsFieldByField) {
  // openClose "x" is an unknown code; the assertions below show it is read as "2" in both the
  // order and the trade.
  Ord o = O("p", "3", "2", "000000000007", "x");
  o.price = "3120.00";
  o.contract = "au2706";
  OrderInfo r = OrderEngine::OrderFromReport(OrderReport(o), false);
  EXPECT_EQ(r.f[OF::kOrderNo], "100");
  EXPECT_EQ(r.f[OF::kExchange], "SHFE");
  EXPECT_EQ(r.f[OF::kContract], "au2706");
  EXPECT_EQ(r.f[OF::kOpenClose], "2") << "an unknown open/close code is kept as 2";
  EXPECT_EQ(r.f[OF::kPrice], "3120.00") << "written with the contract's tick (0.02)";
  EXPECT_EQ(r.f[OF::kRemainingLots], "3");
  EXPECT_EQ(r.f[OF::kTradeCode], "TC1");
  EXPECT_EQ(r.f[OF::kSeat], "S1");
  EXPECT_EQ(r.f[OF::kUpdateStamp], "000000000007");

  // The trade number is "T" followed by the report's stamp, here T000000000007.
  TradeInfo t = OrderEngine::TradeFromReport(TradeReport(o, "2"));
  EXPECT_EQ(t.f[TradeInfo::kOrderNo], "100");
  EXPECT_EQ(t.f[TradeInfo::kContract], "au2706");
  EXPECT_EQ(t.f[TradeInfo::kBuySellName], BuySellText("0"));
  EXPECT_EQ(t.f[TradeInfo::kOpenClose], "2");
  EXPECT_EQ(t.f[TradeInfo::kLots], "2");
  EXPECT_EQ(t.f[TradeInfo::kPrice], "3120.00");
  EXPECT_EQ(t.f[TradeInfo::kTradeCode], "TC1");
  EXPECT_EQ(t.f[TradeInfo::kTradeNo], "T000000000007");
  EXPECT_EQ(t.f[TradeInfo::kSeat], "S1");

  // A quote record is not a report, so OnPushedRecord returns false for it.
  EXPECT_FALSE(engine_.OnPushedRecord(testing_support::QuotePushRecord("SHFE", "cu2702", "1", "1", "2")));
}

TEST_F(OrderEngineTest, ReportAlertsCarryTheOrder) {
  // Each of the three reports raises one alert. The last one is a cancel report with result "0" on
  // an order with 2 lots filled.
  ListOrder(Ord{});
  Push(OrderReport(O("a", "5", "0", "000000000002")));
  Push(TradeReport(O("p", "3", "2", "000000000003"), "2"));
  Push(OrderReport(O("b", "3", "2", "000000000004"), "0"));
  ASSERT_EQ(alerts_.size(), 3u);
  EXPECT_EQ(alerts_[0].first, GBK("委托单：100/已经报入/cu2702/买/开仓/投机/3120/5"));
  EXPECT_EQ(alerts_[1].first, GBK("委托单：100/成交2手/cu2702/买/开仓/投机/3120/5"));
  EXPECT_EQ(alerts_[2].first, GBK("委托单：100, 部分撤单"));
}

// ---- the price-change list --------------------------------------------------------------

TEST_F(OrderEngineTest, PriceChangeAfterFillsAsksFirst) {
  // Both answers are run in turn. The answer queued in prompts_ is the one the question receives.
  for (int answer : {kAnswerYes, kAnswerNo}) {
    SCOPED_TRACE(answer);
    OrderList().clear();
    ListOrder(Ord{});
    prompts_.shown.clear();
    prompts_.answers = {answer};
    fake_.Script({{0, PlaceReply("101")}});
    size_t sentBefore = OrdersSent().size();
    engine_.AddPriceChange(PriceChange("100", "3130", "5"));
    // A successful cancel on an order with 2 filled lots asks before sending the replacement. The
    // question quotes the filled count.
    Push(OrderReport(O("b", "3", "2", "000000000003"), "0"));
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].text, GBK("委托单：100，撤单成功，已成交2手。\n改价单是否还要发出？"));
    EXPECT_EQ(prompts_.shown[0].caption, GBK("提示确认"));
    EXPECT_EQ(prompts_.shown[0].buttons, PromptButtons::YesNo);
    Pump();
    // Yes sends the lots entered in the ticket, not reduced by the fills.
    EXPECT_EQ(OrdersSent().size() - sentBefore, answer == kAnswerYes ? 1u : 0u);
    if (answer == kAnswerYes) {
      EXPECT_EQ(OrdersSent().back(), "3130/5/0/0");
    }
    // The entry leaves the list whichever answer is given.
    EXPECT_TRUE(engine_.PriceChanges().empty());
    EXPECT_TRUE(Logged(std::string(GBK("委托单：100，撤单成功，已成交2手。改价下单被人工")) +
                         (answer == kAnswerYes ? GBK("确认") : GBK("取消")) + GBK("。时间：10:15:30")));
    fake_.Script({});
  }
}

TEST_F(OrderEngineTest, RejectedCancelDropsThePriceChange) {
  ListOrder(Ord{});
  engine_.AddPriceChange(PriceChange("100", "3130", "5"));
  // The entry's time is seconds since midnight on the fixed clock: 36930.
  EXPECT_EQ(engine_.PriceChanges()[0].time, 10 * 3600 + 15 * 60 + 30);
  // Cancel result "1" with the order still at status "a". The price change is dropped with two
  // kind-3 alerts and nothing is sent.
  Push(OrderReport(O("a", "5", "0", "000000000003"), "1"));
  EXPECT_TRUE(engine_.PriceChanges().empty());
  EXPECT_TRUE(OrdersSent().empty());
  EXPECT_EQ(AlertKinds(), (std::vector<int>{3, 3}));
  EXPECT_TRUE(Alerted(GBK("委托单：100, 撤单被拒绝。"), 3));
  EXPECT_TRUE(Alerted(GBK("委托单：100, 对应的改价单取消。"), 3));
  EXPECT_TRUE(Logged(GBK("委托单：100，撤单拒绝，对应的改价单取消。时间：10:15:30")));
}

TEST_F(OrderEngineTest, ReplacementWithStopPricesGoesThroughThePendingStopList) {
  ListOrder(Ord{});
  PriceChangeEntry e = PriceChange("100", "3130", "5");
  e.closeMethod = "1";
  e.reverseTicks = "2";
  e.stopLoss = "3100";
  e.takeProfit = "0";
  engine_.AddPriceChange(e);
  // The replacement's reply numbers the pending entry; its 5473 follows
  // through the posted 1027 / 9, and its reply lists the stop order.
  std::string stopReply = "A|||Y|9001||||101|";
  fake_.Script({{0, PlaceReply("101")}, {0, stopReply}});
  Push(OrderReport(O("d", "5", "0", "000000000003"), "0"));
  Pump();
  // The stop order goes out only after a posted message, so the test waits for the second send
  // before pumping again.
  window_.PumpUntil([&] { return fake_.SendCount() >= 2; }, 5s);
  Pump();
  auto calls = fake_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].functionNo, kFnPlaceOrder);
  EXPECT_EQ(calls[1].functionNo, kFnPlaceStopOrder);
  EXPECT_EQ(GetField(calls[1].request, 9), "101") << "the stop order names the new order";
  EXPECT_EQ(GetField(calls[1].request, 10), "3100");
  EXPECT_TRUE(engine_.PendingStops().empty());
  ASSERT_EQ(StopOrderList().size(), 1u);
  EXPECT_TRUE(Alerted(GBK("止损止盈委托成功！委托号：101，止损止盈单号：9001"), 0));
  EXPECT_TRUE(Logged(GBK("委托单：101，对应的止损止盈单发出成功。时间：10:15:30")));
}

// The question of a price change after fills is a modal loop: the engine's
// 1-second timer ticks on and reports keep arriving while it is open.
// Nothing goes out before the answer, the question is asked once, and No
// drops the replacement.
TEST_F(OrderEngineTest, TicksAndReportsWhileThePriceChangeQuestionIsOpenSendNothing) {
  // Runs whileOpen once from inside the first Yes/No prompt, standing in for events that arrive
  // while the question is open. The callback is moved out before it runs so a nested prompt cannot
  // run it again. The answer then comes from the queued answers.
  struct OpenQuestion : RecordingPrompts {
    std::function<void()> whileOpen;
    int Show(const std::string& text, const std::string& caption, PromptButtons buttons, PromptIcon icon) override {
      if (whileOpen && buttons == PromptButtons::YesNo) {
        auto run = std::move(whileOpen);
        run();
      }
      return RecordingPrompts::Show(text, caption, buttons, icon);
    }
  } question;
  SetPrompts(&question);
  for (int answer : {kAnswerNo, kAnswerYes}) {
    SCOPED_TRACE(answer);
    OrderList().clear();
    ListOrder(Ord{});
    question.shown.clear();
    question.answers = {answer};
    fake_.Script({{0, PlaceReply("101")}});
    const size_t sentBefore = OrdersSent().size();
    engine_.AddPriceChange(PriceChange("100", "3130", "5"));
    const std::string report = OrderReport(O("b", "3", "2", "000000000003"), "0");
    // While the question is open, three ticks and a repeat of the same report must send nothing.
    // The entry must still be in state "0".
    question.whileOpen = [&] {
      for (int i = 0; i < 3; ++i) engine_.Tick();
      Push(report);  // the same report again: no second question
      Pump();
      EXPECT_EQ(OrdersSent().size(), sentBefore) << "nothing before the answer";
      ASSERT_EQ(engine_.PriceChanges().size(), 1u);
      EXPECT_EQ(engine_.PriceChanges()[0].state, "0");
    };
    Push(report);
    Pump();
    engine_.Tick();
    Pump();
    EXPECT_EQ(question.shown.size(), 1u);
    EXPECT_EQ(OrdersSent().size() - sentBefore, answer == kAnswerYes ? 1u : 0u);
    EXPECT_TRUE(engine_.PriceChanges().empty());
    fake_.Script({});
  }
  // `question` goes out of scope at the end of the test, so the fixture's prompts are put back.
  SetPrompts(&prompts_);
}

// A refused cancel ends its price change with its message, whether the
// refusal reply or the broker's rejected cancel report comes first; the
// other then finds nothing to end.
TEST_F(OrderEngineTest, ARefusedCancelEndsThePriceChangeOnceWhicheverNewsComesFirst) {
  // Runs once with the refusal reply handled before the rejected cancel report, and once the other
  // way round.
  for (bool replyFirst : {true, false}) {
    SCOPED_TRACE(replyFirst);
    OrderList().clear();
    alerts_.clear();
    ListOrder(Ord{});
    engine_.AddPriceChange(PriceChange("100", "3130", "5"));
    // Cancel result "2002" on a filled order (status "c", 0 remaining) is the broker's rejected
    // cancel report.
    const std::string rejected = OrderReport(O("c", "0", "5", "000000000003"), "2002");
    if (!replyFirst) Push(rejected);
    // The refusal reply puts "N" in field 4, then code 2002 and a message, which the second error
    // alert quotes.
    fake_.Script({{0, "A|||N|2002|" + GBK("委托已全部成交，不能撤单") + "|"}});
    std::string message;
    // A return of 1 means the cancel request was sent; its reply arrives through the pump.
    ASSERT_EQ(CancelOrder(&window_, kWmRequestDone, kTagCancelOrder, message, "100", "S1"), 1);
    Pump();
    if (replyFirst) Push(rejected);
    EXPECT_TRUE(engine_.PriceChanges().empty());
    EXPECT_TRUE(OrdersSent().empty());
    int ended = 0;
    // The "price change ended" alert must appear exactly once across both orders of events.
    for (const auto& a : alerts_) ended += a.first == GBK("委托单：100, 对应的改价单取消。");
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(Alerted(GBK("委托单：100, 撤单被拒绝。"), 3));
    EXPECT_TRUE(Alerted(GBK("撤销委托时，出错：委托已全部成交，不能撤单"), 3));
    EXPECT_EQ(Listed("100")->f[OF::kStatus], "c");
    fake_.Script({});
  }
}

// A fill the trades list holds from a query before its push is still news
// to the engine: the order is merged, the fill alerted and the close that
// it completes reversed, once; only the trades list skips the duplicate.
// The same report pushed again is dropped whole.
TEST_F(OrderEngineTest, AFillKnownFromAQueryBeforeItsPushIsStillFollowedUp) {
  // Lists order 100 as a close (openClose "1") with nothing filled yet, so its full fill can
  // trigger the reverse entry.
  ListOrder(O("a", "5", "0", "000000000001", "1"));
  engine_.AddReverseOpen(Reverse("1", "100"));
  const std::string fill = TradeReport(O("c", "0", "5", "000000000003", "1"), "5");
  // The trade list already holds this fill, as if read by a trade query. The push must still
  // update the order, alert and send the reverse, but not add a second trade.
  TradeList() = {OrderEngine::TradeFromReport(fill)};  // from the trade query
  fake_.Script({{0, PlaceReply("101", "3120")}});
  Push(fill);
  Pump();
  EXPECT_EQ(TradeList().size(), 1u);
  EXPECT_EQ(Listed("100")->f[OF::kStatus], "c");
  EXPECT_EQ(Listed("100")->f[OF::kFilledLots], "5");
  // Kind 6 is the fill alert and kind 0 the alert for the reverse order sent.
  EXPECT_EQ(AlertKinds(), (std::vector<int>{6, 0}));
  EXPECT_EQ(OrdersSent(), (std::vector<std::string>{"3120/2/1/0"})) << "the reverse opening";
  EXPECT_TRUE(engine_.ReverseOpens().empty());

  // A second identical push is dropped whole: no alert and no further request.
  Push(fill);
  Pump();
  EXPECT_EQ(AlertKinds(), (std::vector<int>{6, 0}));
  EXPECT_EQ(OrdersSent().size(), 1u);
}

// After the account was read again, follow-ups whose reports were lost are
// settled from the orders as listed now, on the next tick and once: a
// cancelled order's replacement goes out (after the question when part of
// it was filled), a filled or refused order's price change ends, a working
// order's keeps waiting; a completely filled close sends its reverse
// opening, a partly filled one keeps waiting.
TEST_F(OrderEngineTest, FollowUpsLostWithTheLinkAreSettledOnceFromTheReadAccount) {
  // Every order made here has stamp ...005, so the late reports below, built the same way, are no
  // newer.
  auto order = [](const std::string& no, const std::string& status, const std::string& remaining,
                  const std::string& openClose = "0") {
    Ord o = O(status, remaining, "0", "000000000005", openClose);
    o.no = no;
    return o;
  };
  for (const Ord& o : {order("100", "d", "5"), order("101", "b", "3"), order("102", "c", "0"), order("103", "a", "5"),
                       order("200", "c", "0", "1"), order("201", "p", "3", "1")}) {
    ListOrder(o);
    // filled = 5 - remaining. Order 101 ("b" with 3 remaining) gets 2 filled, which is why only
    // its replacement raises the question.
    OrderList().back().f[OF::kFilledLots] = std::to_string(5 - std::stoi(o.remaining));
  }
  for (const char* no : {"100", "101", "102", "103"}) engine_.AddPriceChange(PriceChange(no, "3130", "5"));
  engine_.AddReverseOpen(Reverse("1", "200"));
  engine_.AddReverseOpen(Reverse("2", "201"));
  // One Yes is queued, for the question about 101. Three replies are scripted for the three
  // requests expected.
  prompts_.answers = {kAnswerYes};
  fake_.Script({{0, PlaceReply("300")}, {0, PlaceReply("301")}, {0, PlaceReply("302")}});

  // Calls the reread hook directly, as the resync would after reading the account. Nothing may be
  // sent from inside this call.
  engine_.resync().hooks().reread();  // what the resync calls once it has read the account
  EXPECT_TRUE(OrdersSent().empty()) << "nothing while the resync's last reply holds the link";
  // Several ticks with pumps between them let each settled follow-up go out in turn, one link use
  // at a time.
  for (int i = 0; i < 4; ++i) {
    engine_.Tick();
    Pump();
  }
  // The replacements for 100 and 101 go first, then 200's reverse opening. 102's price change ends
  // with an alert, and 103 ("a") and 201 ("p") keep waiting.
  EXPECT_EQ(OrdersSent(), (std::vector<std::string>{"3130/5/0/0", "3130/5/0/0", "3120/2/1/0"}));
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("委托单：101，撤单成功，已成交2手。\n改价单是否还要发出？"));
  EXPECT_TRUE(Alerted(GBK("委托单：102, 对应的改价单取消。"), 3));
  ASSERT_EQ(engine_.PriceChanges().size(), 1u);
  EXPECT_EQ(engine_.PriceChanges()[0].oldOrderNo, "103");
  ASSERT_EQ(engine_.ReverseOpens().size(), 1u);
  EXPECT_EQ(engine_.ReverseOpens()[0].closingOrderNo, "201");

  // The lost reports arriving late change nothing more.
  Push(OrderReport(order("100", "d", "5"), "0"));
  Push(TradeReport(order("200", "c", "0", "1"), "5"));
  for (int i = 0; i < 2; ++i) engine_.Tick();
  Pump();
  EXPECT_EQ(OrdersSent().size(), 3u);
  EXPECT_EQ(prompts_.shown.size(), 1u);
}

// The orders query refills the list on the worker thread while reports are
// pushed on the user-interface thread. The worker is held between two rows
// while reports arrive for an order read already, for orders not read yet
// (a fill and a cancel) and for an order placed after the broker's answer
// was taken: once the refill is over, the list is the broker's rows merged
// with every one of those reports, each order once with its full row.
TEST_F(OrderEngineTest, ReportsPushedWhileTheOrdersAreReadAgainAreAllKept) {
  auto order = [](const std::string& no, const std::string& status, const std::string& remaining,
                  const std::string& stamp) {
    Ord o = O(status, remaining, std::to_string(5 - std::stoi(remaining)), stamp);
    o.no = no;
    return o;
  };
  // Handshake between the threads: the worker sets 1 inside hold, and the test sets 2 once its
  // reports are pushed.
  std::atomic<int> stage{0};  // 1: the worker waits before the second row; 2: the reports are in
  // Attached to the scripted entry for 101's row. It runs on the worker and waits at most 500 × 10
  // ms for stage 2.
  auto hold = [&] {
    stage = 1;
    for (int i = 0; i < 500 && stage != 2; ++i) std::this_thread::sleep_for(10ms);
  };
  fake_.Script({{0, "A|||Y|3|"},
                {0, OrderRow(order("100", "a", "5", "000000000002"))},
                {0, OrderRow(order("101", "a", "5", "000000000002")), false, hold},
                {0, OrderRow(order("102", "a", "5", "000000000002"))}});
  std::string message;
  ASSERT_EQ(QueryOrders(&window_, kWmRequestDone, 99, message), 1);
  // Waits up to 5 seconds for the worker to reach hold before pushing anything.
  for (int i = 0; i < 500 && stage != 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(stage, 1);
  Push(TradeReport(order("100", "p", "3", "000000000003"), "2"));  // read already
  Push(TradeReport(order("101", "c", "0", "000000000003"), "5"));  // not yet: listed from the fill for now
  Push(OrderReport(order("102", "d", "5", "000000000003"), "0"));  // not yet: a cancel
  Push(OrderReport(order("103", "a", "5", "000000000003")));       // placed after the broker answered
  stage = 2;
  Pump();

  // The worker fills the list, so it is read under the list's mutex, and the Listed calls below
  // run under the same lock.
  std::lock_guard lock(OrderListMutex());
  ASSERT_EQ(OrderList().size(), 4u);
  struct Want {
    const char *no, *status, *filled, *remaining;
  };
  // Each order must be listed once, with its pushed state merged into the broker's row: 100 partly
  // filled, 101 filled, 102 cancelled, 103 new.
  for (const Want& w : {Want{"100", "p", "2", "3"}, Want{"101", "c", "5", "0"}, Want{"102", "d", "0", "5"},
                        Want{"103", "a", "0", "5"}}) {
    SCOPED_TRACE(w.no);
    const OrderInfo* o = Listed(w.no);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->f[OF::kStatus], w.status);
    EXPECT_EQ(o->f[OF::kFilledLots], w.filled);
    EXPECT_EQ(o->f[OF::kRemainingLots], w.remaining);
    EXPECT_EQ(o->f[OF::kLots], "5");
    EXPECT_EQ(o->f[OF::kPrice], "3120");
    EXPECT_EQ(o->f[OF::kTradeCode], "TC1");
  }
  EXPECT_EQ(Listed("101")->f[OF::kOrderTime], "09:00:00") << "the broker's full row, not the one built from the fill";
  EXPECT_EQ(Listed("102")->f[OF::kSystemNo], "S102");
}

// ---- the pending stop list -------------------------------------------------------------------

TEST_F(OrderEngineTest, FailedOrderLeavesItsPendingStopUnnumberedForGood) {
  // The local id ties the pending stop entry to the order request through the request's note.
  std::string id = engine_.NextLocalId();
  // The entry starts with an empty order number and is numbered only by a successful reply for its
  // note.
  engine_.AddPendingStop({id, "", "0", "1", "3100", "3200"});
  OrderRequest o{"SHFE", "S1", "TC1", "cu2702", "0", "0", "0", "3120", "5", id};
  fake_.Script({{0, "A|||N|2001|" + GBK("可用资金不足") + "|"}});
  std::string message;
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagPlaceOrderWithStops, message, o), 1);
  Pump();
  // The ticks must not send a stop order for an entry that has no order number.
  for (int i = 0; i < 3; ++i) engine_.Tick();
  Pump();
  ASSERT_EQ(engine_.PendingStops().size(), 1u);
  EXPECT_TRUE(engine_.PendingStops()[0].orderNo.empty());
  EXPECT_EQ(fake_.SendCount(), 1) << "no 5473 for an order that never got its number";
  EXPECT_EQ(AlertKinds(), (std::vector<int>{3}));
}

// Two pending entries share note "7", to show what a reply for that note numbers.
TEST_F(OrderEngineTest, TwoRepliesWithTheSameNoteNumberOnlyTheFirstEntry) {
  engine_.AddPendingStop({"7", "", "0", "", "3100", ""});
  engine_.AddPendingStop({"7", "", "0", "", "3090", ""});
  // The reply slot is built by hand and OnReply is called directly, without going through the
  // link.
  RequestSlot slot{};
  slot.callerTag = kTagPlaceOrderWithStops;
  std::strcpy(slot.callerNote, "7");
  for (std::string no : {"101", "102"}) {
    // The placement result that OnReply reads is set before each call, with order numbers 101 and
    // then 102.
    PlaceOrderResult() = OrderEngine::OrderFromReport(OrderReport(O("n", "5", "0", "")), false);
    PlaceOrderResult().f[OF::kOrderNo] = no;
    engine_.OnReply(slot);
  }
  auto entries = engine_.PendingStops();
  ASSERT_EQ(entries.size(), 2u);
  // Both replies numbered the first entry, the later number 102 replacing 101. The second entry
  // stays unnumbered.
  EXPECT_EQ(entries[0].orderNo, "102");
  EXPECT_EQ(entries[1].orderNo, "");
  // Each numbering asked for the pending stops to be processed at once.
  fake_.Script({{0, "A|||Y|9001||||102|"}});
  window_.PumpUntil([&] { return fake_.SendCount() == 1; }, 5s);
  Pump();
  EXPECT_EQ(fake_.Calls()[0].functionNo, kFnPlaceStopOrder);
  EXPECT_EQ(GetField(fake_.Calls()[0].request, 10), "3100");
  EXPECT_EQ(engine_.PendingStops().size(), 1u);
}

// ---- the reverse-open list ----------------------------------------------------------------

TEST_F(OrderEngineTest, CloseReplyNumbersTheReverseEntryAndAFullFillSendsIt) {
  // The reverse entry has no closing order number yet. The close request carries the same local
  // id, and its reply fills the number in.
  std::string id = engine_.NextLocalId();
  engine_.AddReverseOpen(Reverse(id, ""));
  fake_.Script({{0, PlaceReply("200", "3120")}});
  OrderRequest close{"SHFE", "S1", "TC1", "cu2702", "1", "1", "0", "3120", "5", id};
  std::string message;
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagCloseOrder, message, close), 1);
  Pump();
  ASSERT_EQ(engine_.ReverseOpens().size(), 1u);
  EXPECT_EQ(engine_.ReverseOpens()[0].closingOrderNo, "200");
  EXPECT_TRUE(Alerted(GBK("委托指令已发出！委托号：200"), 0));

  // The full fill of close 200 sends the reverse opening, whose reply names order 201.
  fake_.Script({{0, PlaceReply("201", "3120")}});
  Ord filled = O("c", "0", "5", "000000000003", "1");
  filled.no = "200";
  filled.buySell = "1";
  Push(TradeReport(filled, "5"));
  Pump();
  EXPECT_TRUE(engine_.ReverseOpens().empty());
  auto calls = fake_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(GetField(calls[1].request, PlaceOrderRequest::kBuySell), "1") << "a sell that closed a long opens a short";
  EXPECT_EQ(GetField(calls[1].request, PlaceOrderRequest::kOpenClose), "0");
  EXPECT_EQ(GetField(calls[1].request, PlaceOrderRequest::kQuantity), "2");
  EXPECT_TRUE(Alerted(GBK("委托成功！平仓委托号：200，开仓委托号：201"), 0));
  EXPECT_TRUE(Logged(GBK("委托单：200，全部成交。发出反向开仓单时间：10:15:30。")));
}

// The fill arrives before the close reply numbers the entry, so the entry stays in state "0" and
// nothing is sent.
TEST_F(OrderEngineTest, FullFillReportedBeforeTheCloseReplyStillSendsTheReverse) {
  std::string id = engine_.NextLocalId();
  engine_.AddReverseOpen(Reverse(id, ""));
  Ord o = O("a", "5", "0", "000000000002", "1");
  o.no = "200";
  Push(OrderReport(o));
  Ord filled = O("c", "0", "5", "000000000003", "1");
  filled.no = "200";
  Push(TradeReport(filled, "5"));
  EXPECT_EQ(engine_.ReverseOpens()[0].state, "0");
  fake_.Script({{0, PlaceReply("200", "3120")}, {0, PlaceReply("201", "3120")}});
  OrderRequest close{"SHFE", "S1", "TC1", "cu2702", "1", "1", "0", "3120", "5", id};
  std::string message;
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagCloseOrder, message, close), 1);
  Pump();
  // The reply numbers the entry and moves it to state "1". The reverse opening then goes out on
  // the next tick.
  EXPECT_EQ(engine_.ReverseOpens()[0].state, "1");
  engine_.Tick();
  Pump();
  EXPECT_EQ(fake_.SendCount(), 2);
  EXPECT_TRUE(engine_.ReverseOpens().empty());
  EXPECT_EQ(Listed("200")->f[OF::kStatus], "c") << "the late placement reply does not take the order back to n";
}

// ---- replies -------------------------------------------------------------------------------

TEST_F(OrderEngineTest, RepliesByTag) {
  // With the place-order tag, OnReply lists the placed order, asks once for the orders tab and
  // raises a kind-0 alert.
  RequestSlot slot{};
  PlaceOrderResult() = OrderEngine::OrderFromReport(OrderReport(O("n", "5", "0", "")), false);
  slot.callerTag = kTagPlaceOrder;
  engine_.OnReply(slot);
  ASSERT_NE(Listed("100"), nullptr);
  EXPECT_EQ(ordersTabShown_, 1);
  EXPECT_TRUE(Alerted(GBK("委托指令已发出！委托号：100"), 0));

  // The cancel result moves order 100 to "d" and fills in its cancel time.
  CancelResult() = {"100", "S1", "d", GBK("全部撤单"), "5", "5", "0", "0", "10:20:00"};
  slot.callerTag = kTagCancelOrder;
  engine_.OnReply(slot);
  EXPECT_EQ(Listed("100")->f[OF::kStatus], "d");
  EXPECT_EQ(Listed("100")->f[OF::kCancelTime], "10:20:00");
  EXPECT_TRUE(Alerted(GBK("委托单：100\n撤单指令已发出！"), 0));

  // A tag the engine does not handle raises no alert.
  slot.callerTag = 8;  // unknown tags do nothing
  alerts_.clear();
  engine_.OnReply(slot);
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(OrderEngineTest, FailedRepliesAlertOrBoxByTagAndSetting) {
  struct Case {
    uint16_t tag;
    int errorBox;
    bool box;
  };
  // A box is shown only for place and cancel replies when OrderErrorBox is 1. Every other case
  // raises an alert instead.
  for (Case c : {Case{kTagPlaceOrder, 1, true}, Case{kTagCancelOrder, 1, true}, Case{kTagPlaceOrder, 0, false},
                 Case{kTagCloseOrder, 1, false}, Case{kTagPlaceStopOrder, 1, false}}) {
    SCOPED_TRACE(c.tag);
    prompts_.shown.clear();
    alerts_.clear();
    shell::AppSettings().OrderErrorBox = c.errorBox;
    // The box caption is the program title.
    shell::AppSettings().programTitle = "Velkora60";
    RequestSlot slot{};
    slot.status = kSlotRefused;
    slot.callerTag = c.tag;
    // The refusal text is copied into the slot's fixed message buffer, which the box or alert
    // shows.
    std::strcpy(slot.message, GBKC("委托下单时，出错：可用资金不足"));
    engine_.OnReply(slot);
    EXPECT_EQ(prompts_.shown.size(), c.box ? 1u : 0u);
    EXPECT_EQ(alerts_.size(), c.box ? 0u : 1u);
    if (c.box) {
      EXPECT_EQ(prompts_.shown[0].caption, "Velkora60");
    }
  }
  // Refused replies list no order.
  EXPECT_TRUE(OrderList().empty());
}

// ---- ticks and the busy link ------------------------------------------------------------------

TEST_F(OrderEngineTest, BusyLinkAlertsEverySecondAndKeepsTheEntries) {
  engine_.AddPriceChange(PriceChange("100", "3130", "5"));  // still waiting: state "0"
  // Taking a request batch keeps the link busy until it is released.
  ASSERT_NE(AcquireRequestBatch(GBK("查询持仓"), 1), nullptr);
  // Each tick on a busy link raises one kind-3 alert, so three ticks give three alerts. The
  // waiting entry is kept.
  for (int i = 0; i < 3; ++i) engine_.Tick();
  ReleaseRequestBatch();
  EXPECT_EQ(alerts_.size(), 3u);
  EXPECT_TRUE(Alerted(GBK("通讯忙：正在查询持仓"), 3));
  EXPECT_EQ(engine_.PriceChanges().size(), 1u);

  // Confirmed while busy: kept, and sent by the first tick once the link is free.
  alerts_.clear();
  ListOrder(Ord{});
  ASSERT_NE(AcquireRequestBatch(GBK("查询持仓"), 1), nullptr);
  // A cancel confirmed while the link is busy moves the entry to state "1" without sending. The
  // first tick after release sends it.
  Push(OrderReport(O("d", "5", "0", "000000000003"), "0"));
  ReleaseRequestBatch();
  EXPECT_EQ(engine_.PriceChanges().size(), 1u);
  EXPECT_EQ(engine_.PriceChanges()[0].state, "1");
  EXPECT_TRUE(OrdersSent().empty());
  fake_.Script({{0, PlaceReply("101")}});
  engine_.Tick();
  Pump();
  EXPECT_EQ(OrdersSent(), (std::vector<std::string>{"3130/5/0/0"}));
  EXPECT_TRUE(engine_.PriceChanges().empty());
}

// Ids start at "1" and run to "65535", after which the next id is "0".
TEST_F(OrderEngineTest, LocalIdsCountFromOneAndWrapAfter65535) {
  OrderEngine engine;
  EXPECT_EQ(engine.NextLocalId(), "1");
  EXPECT_EQ(engine.NextLocalId(), "2");
  // Advances the counter from 3 to 65534, so the next call returns 65535.
  for (int i = 3; i < 65535; ++i) engine.NextLocalId();
  EXPECT_EQ(engine.NextLocalId(), "65535");
  EXPECT_EQ(engine.NextLocalId(), "0");
}

}  // namespace
}  // namespace vk
