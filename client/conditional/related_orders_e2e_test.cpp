// Conditional orders end to end: the real request worker and Netmid against
// an in-process simulated broker over loopback, its database in a file so
// that it can be restarted under the client.
//
// 1. A conditional order filed, paused, the market moved through its
//    trigger (nothing fires), the broker restarted, the order activated,
//    the market moved again: it fires once, its order fills, and neither a
//    further move nor another restart fires it again.
// 2. An opening order with a stop order in the broker's conditional mode:
//    filled, the stop order becomes a take-profit and a stop-loss
//    conditional order; the market falls through the stop-loss, which
//    fires; the related-orders page, refreshed over the link, shows the
//    whole chain.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "client/conditional/cond_orders.h"
#include "client/conditional/related_orders_page.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/orders/stop_orders.h"
#include "client/requests/requests.h"
#include "client/orders/orders_e2e_support.h"
#include "client/requests/session.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "protocol/functions.h"
#include "protocol/price.h"
#include "simbroker/test_client.h"
#include "simbroker/trading.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using C = CondOrderInfo;

class RelatedOrdersEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "res");
    SetDataRoot(root_.string());
    password_ = sim::test::RandomPassword();
    sim::BrokerOptions options;
    options.dbPath = (root_ / "broker.db").string();
    fixture_ = std::make_unique<::vk::testing::BrokerLink>(
        "[account 10001]\npassword = " + password_ + "\nstop_mode = 2\n", options);
    std::string error;
    ASSERT_TRUE(fixture_->Start("10001", password_, error)) << error;
    ASSERT_NO_FATAL_FAILURE(testing_support::LogInAndLoadTables(fixture_->broker()));
    OrderList().clear();
    StopOrderList().clear();
  }
  void TearDown() override { fixture_->Stop(); }

  sim::SimBroker& broker() { return fixture_->broker(); }

  // The contract's quote pinned at `last`, one tick either side.
  void Pin(const std::string& code, sim::PriceM last) {
    ASSERT_TRUE(sim::test::PinQuote(broker(), code, last));
  }
  void Levels(const std::string& code, sim::PriceM& level, sim::PriceM& tick) {
    broker().WithTrading([&](sim::TradingCore& t) {
      int idx = t.FindContract(code);
      level = t.QuoteOf(idx).preSettle;
      tick = t.ProductOf(idx).tick;
    });
  }
  static std::string Text(sim::PriceM p) { return sim::FormatPrice(p, 0); }

  void DefaultCode(const std::string& exchange, std::string& tradeCode, std::string& seat) {
    for (const auto& c : TradeCodeTable())
      if (c.exchange == exchange && c.isDefault) tradeCode = c.tradeCode, seat = c.seat;
  }

  // One request to its completion: the slot's status.
  int Run(const std::function<int(MessageTarget*, std::string&)>& request, bool refusalExpected = false) {
    std::vector<RequestSlot> seen;
    QueueMessageTarget window([&](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
      if (lp) seen.push_back(*reinterpret_cast<RequestSlot*>(lp));
      return 0;
    });
    std::string text;
    int started = 0;
    // A reconnection in progress holds the link a moment.
    for (int i = 0; i < 100 && !(started = request(&window, text)); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(started, 1) << GbkToUtf8(text);
    window.PumpUntil([&] { return !seen.empty(); }, 10s);
    for (int i = 0; i < 100 && IsBatchHeld(); ++i) std::this_thread::sleep_for(5ms);
    if (seen.empty()) return kSlotLinkError;
    lastMessage_ = seen[0].message;
    if (!refusalExpected && seen[0].status != kSlotOk && seen[0].status != kSlotNoData)
      ADD_FAILURE() << GbkToUtf8(lastMessage_);
    return seen[0].status;
  }
  int QueryConds() { return Run([](MessageTarget* w, std::string& m) { return QueryCondOrders(w, kWmRequestDone, 1, m); }); }
  int QueryAllOrders() { return Run([](MessageTarget* w, std::string& m) { return QueryOrders(w, kWmRequestDone, 1, m); }); }
  C CondOrder(const std::string& no) {
    C c;
    EXPECT_EQ(FindCondOrder(no, c), 1) << no;
    return c;
  }
  void Restart() {
    std::string error;
    ASSERT_TRUE(fixture_->RestartBroker(error)) << error;
    ASSERT_TRUE(SimBrokerWait([] { return GetLinkState() == 1; }, 20s)) << "the client is back";
  }
  static bool SimBrokerWait(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    return sim::SimBroker::WaitUntil(pred, timeout);
  }

  ::vk::testing::TempDir root_{"vk_related_e2e"};
  std::string password_;
  std::string lastMessage_;  // of the last completed request
  std::unique_ptr<::vk::testing::BrokerLink> fixture_;
};

TEST_F(RelatedOrdersEndToEnd, APausedOrderNeverFiresAnActivatedOneFiresOnceAcrossRestarts) {
  const std::string meal = "m2705";
  sim::PriceM level = 0, tick = 0;
  Levels(meal, level, tick);
  Pin(meal, level);
  std::string tradeCode, seat;
  DefaultCode("DCE", tradeCode, seat);

  // Buy 1 lot at 5 ticks above the trigger once the last price falls to 10
  // ticks below today's level.
  CondOrderEntry e;
  e.contract = meal, e.exchange = "DCE", e.seat = seat, e.tradeCode = tradeCode;
  e.buySell = "0", e.openClose = "0", e.hedge = "0", e.quantity = "1";
  e.price = Text(level - 5 * tick);
  e.triggerPriceType = "0", e.triggerBelow = true, e.triggerPrice = Text(level - 10 * tick);
  ASSERT_EQ(Run([&](MessageTarget* w, std::string& m) { return PlaceCondOrder(w, kWmRequestDone, kCondPlace, m, e); }),
            kSlotOk);
  const std::string no = CondOrderReply().condOrderNo();
  ASSERT_FALSE(no.empty());
  EXPECT_EQ(CondOrderReply().condState(), "1");
  EXPECT_EQ(TriggerText(CondOrderReply()), "<=" + Text(level - 10 * tick));

  auto change = [&](const char* state) {
    return Run([&](MessageTarget* w, std::string& m) {
      return ChangeCondOrderState(w, kWmRequestDone, kCondPause, m, no, state);
    });
  };
  ASSERT_EQ(change("0"), kSlotOk);
  EXPECT_EQ(CondOrderReply().condState(), "0");

  // Paused: the market goes through the trigger and nothing fires, not
  // even when the broker comes back with it there.
  Pin(meal, level - 12 * tick);
  broker().Tick(2);
  ASSERT_EQ(QueryConds(), kSlotOk);
  EXPECT_EQ(CondOrder(no).condState(), "0");
  EXPECT_EQ(CondOrder(no).f[C::kOrderNo], "");
  Restart();
  Pin(meal, level - 12 * tick);
  EXPECT_EQ(QueryAllOrders(), kSlotNoData) << "no order placed";
  Pin(meal, level);  // back above the trigger before it is activated

  ASSERT_EQ(change("1"), kSlotOk);
  ASSERT_EQ(QueryConds(), kSlotOk);
  EXPECT_EQ(CondOrder(no).f[C::kOrderNo], "") << "above the trigger it waits";

  // Through the trigger: it fires, once; its order fills at the ask.
  Pin(meal, level - 11 * tick);
  ASSERT_EQ(QueryConds(), kSlotOk);
  const std::string orderNo = CondOrder(no).f[C::kOrderNo];
  ASSERT_FALSE(orderNo.empty());
  ASSERT_EQ(QueryAllOrders(), kSlotOk);
  ASSERT_EQ(OrderList().size(), 1u);
  OrderInfo placed;
  ASSERT_EQ(FindOrder(orderNo, placed), 1);
  EXPECT_EQ(placed.f[OrderInfo::kContract], meal);
  EXPECT_EQ(placed.f[OrderInfo::kBuySell], "0");
  EXPECT_EQ(placed.f[OrderInfo::kLots], "1");
  EXPECT_EQ(placed.f[OrderInfo::kStatus], "c");
  EXPECT_EQ(Price::Parse(placed.f[OrderInfo::kAvgFillPrice]), Price::Parse(Text(level - 10 * tick)))
      << "filled at the ask";
  ASSERT_EQ(Run([](MessageTarget* w, std::string& m) { return QueryTrades(w, kWmRequestDone, 1, m); }), kSlotOk);
  ASSERT_EQ(TradeList().size(), 1u);

  // Lower still, the broker restarted in between: never a second order.
  Pin(meal, level - 20 * tick);
  Restart();
  Pin(meal, level - 30 * tick);
  broker().Tick(3);
  ASSERT_EQ(QueryAllOrders(), kSlotOk);
  EXPECT_EQ(OrderList().size(), 1u);
  ASSERT_EQ(QueryConds(), kSlotOk);
  EXPECT_EQ(CondOrder(no).f[C::kOrderNo], orderNo);
  // A fired order takes no more changes.
  EXPECT_EQ(Run([&](MessageTarget* w, std::string& m) {
              return ChangeCondOrderState(w, kWmRequestDone, kCondPause, m, no, "0");
            }, true),
            kSlotRefused);
  EXPECT_NE(lastMessage_.find(GBK("已触发")), std::string::npos) << GbkToUtf8(lastMessage_);
}

TEST_F(RelatedOrdersEndToEnd, TheRelatedOrdersPageFollowsAStopOrderThroughItsConditionalOrders) {
  const std::string cu = "cu2702";
  sim::PriceM level = 0, tick = 0;
  Levels(cu, level, tick);
  Pin(cu, level);
  std::string tradeCode, seat;
  DefaultCode("SHFE", tradeCode, seat);

  // An opening buy of 2 lots at the ask: filled at once.
  OrderRequest open{"SHFE", seat, tradeCode, cu, "0", "0", "0", Text(level + tick), "2", ""};
  ASSERT_EQ(Run([&](MessageTarget* w, std::string& m) { return PlaceOrder(w, kWmRequestDone, 1, m, open); }), kSlotOk);
  ASSERT_EQ(QueryAllOrders(), kSlotOk);
  ASSERT_EQ(OrderList().size(), 1u);
  const std::string openNo = OrderList()[0].f[OrderInfo::kOrderNo];
  // Its stop order: stop-loss 20 ticks down, take-profit 30 up, market close.
  ASSERT_EQ(Run([&](MessageTarget* w, std::string& m) {
              return PlaceStopOrder(w, kWmRequestDone, 5, m, openNo, Text(level - 20 * tick),
                                    Text(level + 30 * tick), "0", "");
            }),
            kSlotOk);
  const std::string stopNo = StopOrderReply().stopNo();

  // The broker turned it into two conditional orders.
  broker().Tick(1);
  ASSERT_EQ(Run([](MessageTarget* w, std::string& m) { return QueryStopOrders(w, kWmRequestDone, 1, m); }), kSlotOk);
  StopOrderInfo stop;
  ASSERT_EQ(FindStopOrderOfOrder(openNo, stop), 1);
  EXPECT_EQ(stop.state(), "2");
  StopOrderLinks links = LinksOfStopOrder(stop.f[StopOrderInfo::kCondOrderNo]);
  ASSERT_FALSE(links.takeProfit.empty());
  ASSERT_FALSE(links.stopLoss.empty());
  ASSERT_EQ(QueryConds(), kSlotOk);
  EXPECT_EQ(CondOrder(links.stopLoss).condState(), "1");
  EXPECT_EQ(CondOrder(links.takeProfit).condState(), "1");

  // The market falls through the stop-loss: it fires and closes the two
  // lots; the take-profit one goes.
  Pin(cu, level - 21 * tick);
  ASSERT_EQ(QueryAllOrders(), kSlotOk);
  ASSERT_EQ(OrderList().size(), 2u);

  // The page, refreshed over the link.
  RelatedOrdersPage* pagePtr = nullptr;
  QueueMessageTarget pageWindow([&](unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
    if (m != kWmRequestDone) return 0;
    if (l) {
      pagePtr->OnCompletion(*reinterpret_cast<const RequestSlot*>(l));
    } else {
      pagePtr->OnPosted(w);
    }
    return 0;
  });
  RelatedOrdersPage page(&pageWindow);
  pagePtr = &page;
  std::vector<std::string> alerts;
  page.alert = [&](const std::string& text, int) { alerts.push_back(GbkToUtf8(text)); };
  bool shown = false;
  page.focus = [&](RelatedOrdersPage::Focus f) { shown = f == RelatedOrdersPage::Focus::kRefresh; };
  page.SetOpeningNo(openNo);
  page.Refresh();
  ASSERT_TRUE(pageWindow.PumpUntil([&] { return shown; }, 10s));
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts[0]);

  const C fired = CondOrder(links.stopLoss);
  const std::string closingNo = fired.f[C::kOrderNo];
  ASSERT_FALSE(closingNo.empty());
  OrderInfo closing;
  ASSERT_EQ(FindOrder(closingNo, closing), 1);
  EXPECT_EQ(closing.f[OrderInfo::kBuySell], "1");
  EXPECT_EQ(closing.f[OrderInfo::kLots], "2");
  using P = RelatedOrdersPage;
  EXPECT_EQ(page.text(P::kOpeningNo), openNo);
  EXPECT_EQ(page.text(P::kOpeningState), GBK("全部成交"));
  EXPECT_EQ(page.text(P::kStopNo), stopNo);
  EXPECT_EQ(page.text(P::kStopState), GBK("成条件单"));
  EXPECT_EQ(page.text(P::kLossNo), links.stopLoss);
  EXPECT_EQ(page.text(P::kLossState), GBK("激活"));
  EXPECT_EQ(page.text(P::kProfitNo), links.takeProfit);
  EXPECT_EQ(page.text(P::kProfitState), GBK("删除"));
  EXPECT_EQ(page.text(P::kClosingNo), closingNo);
  EXPECT_EQ(page.text(P::kClosingState), closing.f[OrderInfo::kStatusName]);
  EXPECT_EQ(closing.f[OrderInfo::kStatus], "c");
  EXPECT_FALSE(page.enabled(P::kCancelOpening));
  EXPECT_FALSE(page.enabled(P::kCancelClosing));
  EXPECT_TRUE(page.enabled(P::kChangeStop));
}

}  // namespace
}  // namespace vk
