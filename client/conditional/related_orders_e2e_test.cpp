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
// 3. The same page for a stop order in the broker's direct mode: the
//    closing order it sent rests and can be cancelled from the page, the leg
//    it does not have shows no number, and the opening order takes no
//    second stop order.
// 4. Legs made on one day firing on the next, after the settlement moved
//    the limits (both sides, both close methods, both legs) and after a lot
//    was closed by hand: each closes the two lots left at that day's price.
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

  // The related-orders page with a window that hands it its completions.
  struct RelatedPage {
    QueueMessageTarget window{[this](unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
      if (m != kWmRequestDone) return 0;
      if (l) {
        page.OnCompletion(*reinterpret_cast<const RequestSlot*>(l));
      } else {
        page.OnPosted(w);
      }
      return 0;
    }};
    RelatedOrdersPage page{&window};
    RelatedOrdersPage* operator->() { return &page; }
    // "刷新" for the opening order `no`, over the link, to its display.
    void Refresh(const std::string& no) {
      std::vector<std::string> alerts;
      page.alert = [&](const std::string& text, int) { alerts.push_back(GbkToUtf8(text)); };
      bool shown = false;
      page.focus = [&](RelatedOrdersPage::Focus f) { shown = f == RelatedOrdersPage::Focus::kRefresh; };
      page.SetOpeningNo(no);
      page.Refresh();
      ASSERT_TRUE(window.PumpUntil([&] { return shown; }, 10s));
      EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts[0]);
    }
  };

  // An order sent over the link (its number from the orders query after it).
  std::string Send(const OrderRequest& order) {
    EXPECT_EQ(Run([&](MessageTarget* w, std::string& m) { return PlaceOrder(w, kWmRequestDone, 1, m, order); }),
              kSlotOk);
    EXPECT_EQ(QueryAllOrders(), kSlotOk);
    return OrderList().empty() ? std::string() : OrderList().back().f[OrderInfo::kOrderNo];
  }
  int PlaceStop(const std::string& openNo, const std::string& stopLoss, const std::string& takeProfit,
                const std::string& method, const std::string& ticks, bool refusalExpected = false) {
    return Run([&](MessageTarget* w, std::string& m) {
      return PlaceStopOrder(w, kWmRequestDone, 5, m, openNo, stopLoss, takeProfit, method, ticks);
    }, refusalExpected);
  }
  sim::Quote QuoteOf(const std::string& code) {
    sim::Quote q;
    broker().WithTrading([&](sim::TradingCore& t) { q = t.QuoteOf(t.FindContract(code)); });
    return q;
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
  RelatedPage page;
  ASSERT_NO_FATAL_FAILURE(page.Refresh(openNo));

  const C fired = CondOrder(links.stopLoss);
  const std::string closingNo = fired.f[C::kOrderNo];
  ASSERT_FALSE(closingNo.empty());
  OrderInfo closing;
  ASSERT_EQ(FindOrder(closingNo, closing), 1);
  EXPECT_EQ(closing.f[OrderInfo::kBuySell], "1");
  EXPECT_EQ(closing.f[OrderInfo::kLots], "2");
  using P = RelatedOrdersPage;
  EXPECT_EQ(page->text(P::kOpeningNo), openNo);
  EXPECT_EQ(page->text(P::kOpeningState), GBK("全部成交"));
  EXPECT_EQ(page->text(P::kStopNo), stopNo);
  EXPECT_EQ(page->text(P::kStopState), GBK("成条件单"));
  EXPECT_EQ(page->text(P::kLossNo), links.stopLoss);
  EXPECT_EQ(page->text(P::kLossState), GBK("激活"));
  EXPECT_EQ(page->text(P::kProfitNo), links.takeProfit);
  EXPECT_EQ(page->text(P::kProfitState), GBK("删除"));
  EXPECT_EQ(page->text(P::kClosingNo), closingNo);
  EXPECT_EQ(page->text(P::kClosingState), closing.f[OrderInfo::kStatusName]);
  EXPECT_EQ(closing.f[OrderInfo::kStatus], "c");
  EXPECT_FALSE(page->enabled(P::kCancelOpening));
  EXPECT_FALSE(page->enabled(P::kCancelClosing));
  EXPECT_TRUE(page->enabled(P::kChangeStop));
}

TEST_F(RelatedOrdersEndToEnd, ADirectStopOrderShowsItsClosingOrderAndTakesNoSecondStopOrder) {
  // Direct mode: the stop order sends its closing order itself.
  broker().WithTrading([](sim::TradingCore& t) { ASSERT_TRUE(t.stops().SetMode("10001", "1")); });
  const std::string cu = "cu2702";
  sim::PriceM level = 0, tick = 0;
  Levels(cu, level, tick);
  Pin(cu, level);
  std::string tradeCode, seat;
  DefaultCode("SHFE", tradeCode, seat);
  const std::string openNo = Send({"SHFE", seat, tradeCode, cu, "0", "0", "0", Text(level + tick), "2", ""});
  // Stop-loss 20 ticks down, closed at the touching price itself: the sell
  // rests a tick above the bid.
  ASSERT_EQ(PlaceStop(openNo, Text(level - 20 * tick), "", "1", "0"), kSlotOk);
  const std::string stopNo = StopOrderReply().stopNo();
  Pin(cu, level - 20 * tick);
  ASSERT_EQ(QueryAllOrders(), kSlotOk);  // the orders page holds the closing order

  RelatedPage page;
  ASSERT_NO_FATAL_FAILURE(page.Refresh(openNo));
  StopOrderInfo stop;
  ASSERT_EQ(FindStopOrderOfOrder(openNo, stop), 1);
  EXPECT_EQ(stop.state(), "1");
  StopOrderLinks links = LinksOfStopOrder(stop.f[StopOrderInfo::kCondOrderNo]);
  ASSERT_FALSE(links.stopLoss.empty()) << stop.f[StopOrderInfo::kCondOrderNo];
  EXPECT_EQ(links.takeProfit, "") << "no take-profit leg";
  const std::string closingNo = CondOrder(links.stopLoss).f[C::kOrderNo];
  OrderInfo closing;
  ASSERT_EQ(FindOrder(closingNo, closing), 1);
  EXPECT_EQ(closing.f[OrderInfo::kBuySell], "1");
  EXPECT_EQ(closing.f[OrderInfo::kLots], "2");
  EXPECT_EQ(closing.f[OrderInfo::kStatus], "a") << "resting above the bid";
  using P = RelatedOrdersPage;
  EXPECT_EQ(page->text(P::kStopNo), stopNo);
  EXPECT_EQ(page->text(P::kStopState), GBK("成委托单"));
  EXPECT_EQ(page->text(P::kLossNo), links.stopLoss);
  EXPECT_EQ(page->text(P::kLossState), GBK("激活"));
  EXPECT_EQ(page->text(P::kProfitNo), "") << "a missing leg is not shown as 0";
  EXPECT_EQ(page->text(P::kProfitState), "");
  EXPECT_EQ(page->text(P::kClosingNo), closingNo);
  EXPECT_EQ(page->text(P::kClosingState), closing.f[OrderInfo::kStatusName]);
  EXPECT_TRUE(page->enabled(P::kCancelClosing));
  EXPECT_FALSE(page->enabled(P::kChangeStop));

  // The position has its closing order: a second stop order is refused.
  EXPECT_EQ(PlaceStop(openNo, Text(level - 30 * tick), "", "0", "", true), kSlotRefused);
  EXPECT_EQ(lastMessage_, GBK("止损止盈下单时，出错：委托") + openNo + GBK("的止损止盈单") + stopNo +
                              GBK("已触发，不能再设止损止盈单"));
  ASSERT_EQ(QueryAllOrders(), kSlotOk);
  EXPECT_EQ(OrderList().size(), 2u);
}

TEST_F(RelatedOrdersEndToEnd, LegsFiringOnALaterDayCloseWhatIsLeftAtThatDaysPrices) {
  const std::string meal = "m2705";
  std::string tradeCode, seat;
  DefaultCode("DCE", tradeCode, seat);
  struct Case {
    const char* what;
    const char* buySell;  // of the opening order
    bool stopLoss;        // the leg set (and fired): stop-loss, else take-profit
    long trigger;         // ticks from the level
    const char* method;
    const char* ticks;
    long settle;          // ticks from the level: where the day settles
  } cases[] = {
      {"long stopped at the lower limit after a rise", "0", true, -20, "0", "", 150},
      {"long taken at the lower limit after a rise", "0", false, 170, "0", "", 150},
      {"short stopped 99 ticks above, inside the upper limit after a fall", "1", true, 20, "1", "99", -150},
      {"short taken at the upper limit after a fall", "1", false, -170, "0", "", -150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::PriceM level = 0, tick = 0;
    Levels(meal, level, tick);
    const bool isLong = std::string(c.buySell) == "0";
    const std::string closeSide = isLong ? "1" : "0";
    Pin(meal, level);
    // Three lots opened at the market, one of them closed by hand.
    const std::string openNo =
        Send({"DCE", seat, tradeCode, meal, c.buySell, "0", "0", Text(isLong ? level + tick : level - tick), "3", ""});
    const sim::PriceM trigger = level + c.trigger * tick;
    ASSERT_EQ(PlaceStop(openNo, c.stopLoss ? Text(trigger) : "", c.stopLoss ? "" : Text(trigger), c.method, c.ticks),
              kSlotOk);
    broker().Tick(1);  // filled: the stop order becomes its leg
    Send({"DCE", seat, tradeCode, meal, closeSide, "1", "0", Text(isLong ? level - tick : level + tick), "1", ""});

    // The day settles away from the level, and the next one begins.
    Pin(meal, level + c.settle * tick);
    broker().RollDay();
    const sim::Quote today = QuoteOf(meal);
    ASSERT_EQ(today.preSettle, level + c.settle * tick);

    Pin(meal, trigger);
    ASSERT_EQ(Run([](MessageTarget* w, std::string& m) { return QueryStopOrders(w, kWmRequestDone, 1, m); }), kSlotOk);
    StopOrderInfo stop;
    ASSERT_EQ(FindStopOrderOfOrder(openNo, stop), 1);
    StopOrderLinks links = LinksOfStopOrder(stop.f[StopOrderInfo::kCondOrderNo]);
    const std::string legNo = c.stopLoss ? links.stopLoss : links.takeProfit;
    EXPECT_EQ(c.stopLoss ? links.takeProfit : links.stopLoss, "") << "the leg it does not have";
    ASSERT_EQ(QueryConds(), kSlotOk);
    const C leg = CondOrder(legNo);
    const std::string closingNo = leg.f[C::kOrderNo];
    ASSERT_FALSE(closingNo.empty()) << GbkToUtf8(leg.f[C::kErrorText]);
    ASSERT_EQ(QueryAllOrders(), kSlotOk);
    OrderInfo closing;
    ASSERT_EQ(FindOrder(closingNo, closing), 1);
    const sim::PriceM want = std::string(c.method) == "0" ? (isLong ? today.lower : today.upper)
                             : isLong ? std::max(today.lower, trigger - 99 * tick)
                                      : std::min(today.upper, trigger + 99 * tick);
    EXPECT_EQ(Price::Parse(closing.f[OrderInfo::kPrice]), Price::Parse(Text(want)));
    EXPECT_EQ(closing.f[OrderInfo::kBuySell], closeSide);
    EXPECT_EQ(closing.f[OrderInfo::kLots], "2") << "what is left after the manual close";
    EXPECT_EQ(closing.f[OrderInfo::kStatus], "c");
    ASSERT_EQ(Run([](MessageTarget* w, std::string& m) { return QueryPositions(w, kWmRequestDone, 1, m); }),
              kSlotNoData)
        << "nothing held any more";
  }
}

}  // namespace
}  // namespace vk
