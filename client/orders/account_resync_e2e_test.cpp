// Orders across link faults, against the simulated broker over the real
// middleware: an order whose reply is lost is held as outcome unknown and
// settled from the broker's orders once the account is read again, both
// ways; fills made while the link was down reach the lists once, however
// often they are pushed and queried.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "client/link/link.h"
#include "client/orders/order_engine.h"
#include "client/orders/orders_e2e_support.h"
#include "client/requests/order_outcomes.h"
#include "client/views/funds_page.h"
#include "client/views/order_feed.h"
#include "platform/clock.h"
#include "protocol/functions.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using OF = OrderInfo::Field;

class AccountResyncE2eTest : public testing_support::BrokerSessionTest {
 protected:
  void SetUp() override {
    StartSession("resync_e2e", "80001234");
    for (const auto& c : TradeCodeTable())
      if (c.exchange == "SHFE") code_ = c;
    ASSERT_FALSE(code_.tradeCode.empty());
    {
      std::lock_guard lock(OrderListMutex());
      OrderList().clear();
    }
    {
      std::lock_guard lock(TradeListMutex());
      TradeList().clear();
    }
    ClearUnknownOutcomes();
    engine_.SetWindow(&window_);
    engine_.hooks().alert = [this](const std::string& text, int kind) { alerts_.emplace_back(text, kind); };
    // What a command-line controller would hear (from the worker thread).
    SetOrderOutcomeHook([this](int outcome, const std::string&) {
      std::lock_guard lock(outcomesMutex_);
      outcomes_.push_back(outcome);
    });
    RegisterPushWindow(&window_, kWmPushedRecords);
    SetStatusWindow(&window_);
  }
  void TearDown() override {
    SetOrderOutcomeHook(nullptr);
    SetStatusWindow(nullptr);
    RegisterPushWindow(nullptr, 0);
    DetachRequestWindow(&window_, [this] { window_.ProcessPending(); });
    StopSession();
  }

  OrderRequest Order(const std::string& buySell, long price, int lots) const {
    return OrderRequest{"SHFE", code_.seat, code_.tradeCode, kContract, buySell, "0", "0",
                        std::to_string(price), std::to_string(lots), {}};
  }
  // Runs the client's side (replies, posted messages, pushes, link events,
  // the engine's ticks) until `done` holds.
  bool Until(const std::function<bool()>& done, std::chrono::seconds limit = 15s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      window_.PumpUntil([] { return false; }, 20ms);
      engine_.Tick();
      if (done()) return true;
    }
    return false;
  }
  bool Resynced(int count) { return engine_.resync().completed() >= count && !engine_.resync().running(); }
  std::vector<sim::Order> BrokerOrders() {
    std::vector<sim::Order> orders;
    link_->broker().WithTrading([&](sim::TradingCore& t) { orders = t.OrdersOf("80001234", kDate); });
    return orders;
  }
  size_t Listed() {
    std::lock_guard lock(OrderListMutex());
    return OrderList().size();
  }
  size_t Fills() {
    std::lock_guard lock(TradeListMutex());
    return TradeList().size();
  }
  bool Alerted(const std::string& prefix) const {
    for (const auto& a : alerts_)
      if (a.first.rfind(prefix, 0) == 0) return true;
    return false;
  }

  std::vector<int> Outcomes() {
    std::lock_guard lock(outcomesMutex_);
    return outcomes_;
  }

  TradeCodeInfo code_;
  std::vector<std::pair<std::string, int>> alerts_;
  std::mutex outcomesMutex_;
  std::vector<int> outcomes_;
  OrderEngine engine_;
  QueueMessageTarget window_{[this](unsigned message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
    if (message == kWmPushedRecords) {
      std::string record;
      while (TakePushedRecord(record)) engine_.OnPushedRecord(record);
    } else if (message == kWmRequestDone && lparam) {
      engine_.OnReply(*reinterpret_cast<RequestSlot*>(lparam));
    } else if (message == kWmRequestDone) {
      engine_.OnPosted(wparam);
    } else if (message == kWmLinkReconnected) {
      engine_.OnLinkReconnected();
    }
    return 0;
  }};
};

// The order reached the broker and rests there, but its reply never came
// (the user gave the call up while the reply was held back): no refusal is
// shown, and reading the account finds the order by its reference.
TEST_F(AccountResyncE2eTest, AnOrderWhoseReplyWasLostIsFoundByItsReference) {
  Quote(70000, 70100);
  sim::Fault slow;
  slow.delayMs = 3000;
  slow.times = 1;
  link_->broker().SetFault(kFnPlaceOrder, slow);
  std::string message;
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagPlaceOrder, message, Order("0", 69500, 2)), 1);
  ASSERT_TRUE(Until([&] { return BrokerOrders().size() == 1; }, 5s));
  AbortCurrentCall();
  ASSERT_TRUE(Until([&] { return Alerted(GBK("委托结果未知：")); }, 5s));
  for (const auto& a : alerts_) EXPECT_EQ(a.first.find(GBK("出错")), std::string::npos) << GbkToUtf8(a.first);
  ASSERT_TRUE(HasUnknownOutcomes());

  // The link is up: the account is read as soon as it is free.
  ASSERT_TRUE(Until([&] { return Resynced(1) && !HasUnknownOutcomes(); }));
  const std::string number = std::to_string(BrokerOrders()[0].orderNo);
  EXPECT_TRUE(Alerted(GBK("委托结果已核实：委托已报入，委托号") + number)) << GbkToUtf8(alerts_.back().first);
  OrderInfo listed;
  ASSERT_TRUE(views::FindListedOrder(number, listed));
  EXPECT_EQ(listed.f[OF::kStatus], "a");
  EXPECT_EQ(Listed(), 1u);
  EXPECT_EQ(Outcomes(), (std::vector<int>{kOutcomeUnknown, kOutcomePlaced}));
  // The late reply does not list it again.
  Until([] { return false; }, 3s);
  EXPECT_EQ(Listed(), 1u);
  EXPECT_EQ(BrokerOrders().size(), 1u);
}

// The link dropped before the broker saw the order: after the reconnection
// the order is reported as not placed, so it may be entered again.
TEST_F(AccountResyncE2eTest, AnOrderLostBeforeTheBrokerIsSettledAsNotPlaced) {
  Quote(70000, 70100);
  sim::Fault drop;
  drop.dropSession = true;
  drop.times = 1;
  link_->broker().SetFault(kFnPlaceOrder, drop);
  std::string message;
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagPlaceOrder, message, Order("0", 69500, 2)), 1);
  ASSERT_TRUE(Until([&] { return Alerted(GBK("委托结果未知：")); }, 5s));
  ASSERT_TRUE(Until([&] { return Resynced(1) && !HasUnknownOutcomes(); }));
  EXPECT_TRUE(Alerted(GBK("委托结果已核实：委托未报入"))) << GbkToUtf8(alerts_.back().first);
  EXPECT_TRUE(BrokerOrders().empty());
  EXPECT_EQ(Listed(), 0u);
  EXPECT_EQ(Outcomes(), (std::vector<int>{kOutcomeUnknown, kOutcomeFailed}));
}

// The follow-ups of an order whose outcome was unknown go on as after its
// reply: its stop-loss/take-profit order goes out once the order is found,
// and is dropped when the order was never placed.
TEST_F(AccountResyncE2eTest, AStopOrderWaitsForTheSettledOutcome) {
  Quote(70000, 70100);
  auto placeWithStop = [&](const std::string& localId, const sim::Fault& fault, bool abort) {
    engine_.AddPendingStop(PendingStopEntry{localId, "", "0", "0", "69000", "0"});
    link_->broker().SetFault(kFnPlaceOrder, fault);
    OrderRequest o = Order("0", 69500, 1);
    o.note = localId;
    std::string message;
    ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagPlaceOrderWithStops, message, o), 1);
    if (abort) {
      ASSERT_TRUE(Until([&] { return BrokerOrders().size() == 1; }, 5s));
      AbortCurrentCall();
    }
    ASSERT_TRUE(Until([&] { return Alerted(GBK("委托结果未知：")); }, 5s));
    alerts_.clear();
  };
  const int stopsBefore = link_->broker().RequestCount(kFnPlaceStopOrder);

  sim::Fault drop;
  drop.dropSession = true;
  drop.times = 1;
  placeWithStop("8", drop, false);
  ASSERT_TRUE(Until([&] { return !HasUnknownOutcomes() && !engine_.resync().running(); }));
  EXPECT_TRUE(Alerted(GBK("委托结果已核实：委托未报入")));
  EXPECT_TRUE(engine_.PendingStops().empty()) << "the order was never placed";

  sim::Fault slow;
  slow.delayMs = 3000;
  slow.times = 1;
  placeWithStop("9", slow, true);
  ASSERT_TRUE(Until([&] { return !HasUnknownOutcomes() && engine_.PendingStops().empty(); }));
  EXPECT_TRUE(Alerted(GBK("委托结果已核实：委托已报入")));
  ASSERT_TRUE(Until([&] { return link_->broker().RequestCount(kFnPlaceStopOrder) == stopsBefore + 1; }, 5s));
}

// A fill pushed and then queried is listed once; a fill made while the
// link was down (its push lost) is listed once the account is read, and
// one alert says what changed.
TEST_F(AccountResyncE2eTest, FillsPushedQueriedAndMissedAreListedOnce) {
  // A fill of the day made two hours before this session, which no
  // page has loaded: it is listed by the resync but is no news.
  std::tm now = LocalNow();
  int early = (now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec + 86400 - 2 * 3600) % 86400;
  char earlyText[16];
  std::snprintf(earlyText, sizeof earlyText, "%02d:%02d:%02d", early / 3600, early / 60 % 60, early % 60);
  bool booked = false;
  link_->broker().WithTrading(
      [&](sim::TradingCore& t) { booked = t.FillAt("80001234", kContract, "0", "0", 1, 70000 * 1000, kDate, earlyText); });
  ASSERT_TRUE(booked);
  Quote(70000, 70100);
  std::string message;
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagPlaceOrder, message, Order("0", 70100, 1)), 1);
  ASSERT_TRUE(Until([&] { return Fills() == 1; }));
  // Read again with the link up: the pushed fill is not doubled.
  ASSERT_TRUE(engine_.resync().Start());
  ASSERT_TRUE(Until([&] { return Resynced(1); }));
  EXPECT_EQ(Fills(), 2u);
  EXPECT_EQ(Listed(), 2u);
  EXPECT_EQ(engine_.resync().lastReport().tradesQueried, 2);
  EXPECT_EQ(engine_.resync().lastReport().newFills, 0);
  EXPECT_EQ(engine_.resync().lastReport().newOrders, 0);
  EXPECT_TRUE(engine_.resync().lastReport().summary.empty());

  // A resting order; the market fills it while its reports are lost (no
  // window takes them), then the link drops and comes back.
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagPlaceOrder, message, Order("0", 69500, 2)), 1);
  ASSERT_TRUE(Until([&] { return Listed() == 3; }));
  RegisterPushWindow(nullptr, 0);
  Quote(69400, 69500);
  ASSERT_TRUE(Until([&] { return BrokerOrders().size() == 3 && BrokerOrders()[2].status == 'c'; }));
  std::this_thread::sleep_for(300ms);  // the reports arrive and are dropped
  RegisterPushWindow(&window_, kWmPushedRecords);
  EXPECT_EQ(Fills(), 2u);
  views::FundsPage funds(false, nullptr);
  ASSERT_GE(link_->broker().DropSessions("80001234"), 1u);
  ASSERT_TRUE(Until([&] { return Resynced(2); }));
  // Positions and funds were read again: four lots long, and the funds
  // page shows the funds record without a query of its own.
  ASSERT_EQ(PositionList().size(), 1u);
  EXPECT_EQ(PositionList()[0].f[PositionInfo::kContract], kContract);
  EXPECT_EQ(PositionList()[0].f[PositionInfo::kLongLots], "4");
  bool shown = false;
  for (const auto& f : funds.fields()) shown = shown || !f.text.empty();
  EXPECT_TRUE(shown);
  EXPECT_EQ(Fills(), 3u);
  EXPECT_EQ(Listed(), 3u);
  EXPECT_EQ(engine_.resync().lastReport().newFills, 1);
  EXPECT_TRUE(Alerted(GBK("账户已重新核对：断线期间新成交1笔"))) << GbkToUtf8(alerts_.back().first);
  std::string second = std::to_string(BrokerOrders()[2].orderNo);
  OrderInfo listed;
  ASSERT_TRUE(views::FindListedOrder(second, listed));
  EXPECT_EQ(listed.f[OF::kStatus], "c");
}

// Follow-ups whose reports are lost with the link: a price change waiting
// for its cancel report, and a close with a reverse opening waiting for its
// full fill. The broker cancels and fills while no report reaches the
// client; after the reconnection the account is read again and each
// follow-up goes out, once.
TEST_F(AccountResyncE2eTest, FollowUpsWhoseReportsWereLostGoOutOnceAfterTheResync) {
  Quote(70000, 70100);
  std::string message;
  auto number = [&](size_t i) { return std::to_string(BrokerOrders()[i].orderNo); };
  // Two lots bought at the ask, then an order resting below the market.
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagPlaceOrder, message, Order("0", 70100, 2)), 1);
  ASSERT_TRUE(Until([&] { return Listed() == 1 && BrokerOrders()[0].status == 'c'; }));
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagPlaceOrder, message, Order("0", 69500, 1)), 1);
  ASSERT_TRUE(Until([&] { return Listed() == 2; }));
  const std::string resting = number(1);
  // The two lots closed (today's: 平今) above the bid, with a reverse opening of one.
  const std::string id = engine_.NextLocalId();
  OrderRequest close{"SHFE", code_.seat, code_.tradeCode, kContract, "1", "2", "0", "70200", "2", id};
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagCloseOrder, message, close), 1);
  engine_.AddReverseOpen(testing_support::ReverseOpenOf(code_, id, "2", "70200", "1"));
  ASSERT_TRUE(Until([&] { return !engine_.ReverseOpens().empty() && !engine_.ReverseOpens()[0].closingOrderNo.empty(); }));
  const std::string closing = engine_.ReverseOpens()[0].closingOrderNo;

  // From here the reports are lost: the resting order is re-priced (its
  // cancel is answered, its report never heard) and the close is filled.
  RegisterPushWindow(nullptr, 0);
  ASSERT_EQ(CancelOrder(&window_, kWmRequestDone, kTagCancelOrder, message, resting, code_.seat), 1);
  engine_.AddPriceChange(testing_support::PriceChangeOf(code_, resting, "1", "69600"));
  Quote(70200, 70300);
  ASSERT_TRUE(Until([&] { return BrokerOrders().size() == 3 && BrokerOrders()[2].status == 'c'; }));
  Until([] { return false; }, 1s);  // the reports arrive and are dropped
  ASSERT_EQ(engine_.PriceChanges().size(), 1u);
  ASSERT_EQ(engine_.ReverseOpens().size(), 1u);
  EXPECT_EQ(BrokerOrders().size(), 3u) << "nothing followed up yet";
  RegisterPushWindow(&window_, kWmPushedRecords);

  ASSERT_GE(link_->broker().DropSessions("80001234"), 1u);
  ASSERT_TRUE(Until([&] { return Resynced(1) && engine_.PriceChanges().empty() && engine_.ReverseOpens().empty(); }));
  Until([] { return false; }, 2s);  // nothing goes out twice
  const auto orders = BrokerOrders();
  ASSERT_EQ(orders.size(), 5u);
  int replacements = 0, reverses = 0;
  for (size_t i = 3; i < orders.size(); ++i) {
    const sim::Order& o = orders[i];
    if (o.buySell == "0" && o.openClose == "0" && o.price == 69600 * 1000 && o.lots == 1) ++replacements;
    if (o.buySell == "1" && o.openClose == "0" && o.price == 70200 * 1000 && o.lots == 1) ++reverses;
  }
  EXPECT_EQ(replacements, 1);
  EXPECT_EQ(reverses, 1);
  EXPECT_EQ(std::to_string(orders[2].orderNo), closing);
}

}  // namespace
}  // namespace vk
