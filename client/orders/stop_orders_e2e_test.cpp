// A stop-loss order end to end: the real request worker, Netmid and the
// order engine against an in-process simulated broker over loopback. An
// opening order is sent with a stop-loss, fills, and the engine places its
// stop order; the client's session drops and, while it reconnects, the
// market falls through the stop: the broker closes the position on its own.
// Reconnected, the client finds the stop order triggered, the closing order
// filled and no position left.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/trace_log.h"
#include "client/orders/order_engine.h"
#include "client/orders/stop_orders.h"
#include "client/requests/requests.h"
#include "client/requests/session.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "protocol/price.h"
#include "simbroker/test_client.h"
#include "simbroker/trading.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"
#include "protocol/functions.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(StopOrdersEndToEnd, TheBrokerClosesThePositionWhileTheClientIsAway) {
  ::vk::testing::TempDir root("vk_stops_e2e");
  fs::create_directories(root / "res");
  SetDataRoot(root.string());
  std::string password = sim::test::RandomPassword();
  ::vk::testing::BrokerLink fixture("[account 10001]\npassword = " + password + "\n");
  sim::SimBroker& broker = fixture.broker();
  std::string error;
  ASSERT_TRUE(fixture.Start("10001", password, error)) << error;
  char reply[2048];
  ASSERT_TRUE(
      OpenWithLogin((BuildRequestHeader(std::to_string(kFnLogin)) + GetLoginValues().clientIdText + "|1|1|").c_str(), reply, sizeof reply))
      << reply;
  broker.WithTrading([](sim::TradingCore& t) { SetTradingDate(t.tradingDate()); });
  std::string message;
  ASSERT_EQ(QueryContracts(message), 1) << message;
  ASSERT_EQ(QueryTradeCodes(message), 1) << message;

  // Copper held still at its level, one tick either side.
  const std::string cu = "cu2702";
  sim::PriceM level = 0, tick = 0;
  auto pin = [&](sim::PriceM last) {
    broker.WithTrading([&](sim::TradingCore& t) {
      ASSERT_TRUE(t.SetQuote(cu, last, last - tick, last + tick, 50, 50));
    });
  };
  broker.WithTrading([&](sim::TradingCore& t) {
    int idx = t.FindContract(cu);
    level = t.QuoteOf(idx).preSettle;
    tick = t.ProductOf(idx).tick;
  });
  pin(level);
  auto price = [&](sim::PriceM p) { return sim::FormatPrice(p, 0); };

  // The trading view's window: replies and posts to the engine, pushes too.
  OrderEngine engine;
  std::vector<std::pair<std::string, int>> alerts;
  OrderEngine::Hooks hooks;
  hooks.alert = [&](const std::string& text, int kind) { alerts.push_back({text, kind}); };
  engine.SetHooks(hooks);
  QueueMessageTarget window([&](unsigned msg, uintptr_t wparam, intptr_t lparam) -> intptr_t {
    if (msg == kWmRequestDone && lparam != 0) {
      engine.OnReply(*reinterpret_cast<RequestSlot*>(lparam));
    } else if (msg == kWmRequestDone) {
      engine.OnPosted(wparam);
    } else if (msg == kWmPushedRecords) {
      std::string record;
      while (TakePushedRecord(record)) engine.OnPushedRecord(record);
    }
    return 0;
  });
  engine.SetWindow(&window);
  RegisterPushWindow(&window, kWmPushedRecords);
  OrderList().clear();
  StopOrderList().clear();

  // An opening buy of 2 lots at the ask with a stop-loss 20 ticks down,
  // closed 2 ticks beyond the trigger price.
  std::string tradeCode, seat;
  for (const auto& c : TradeCodeTable())
    if (c.exchange == "SHFE" && c.isDefault) tradeCode = c.tradeCode, seat = c.seat;
  std::string localId = engine.NextLocalId();
  engine.AddPendingStop({localId, "", "1", "2", price(level - 20 * tick), ""});
  OrderRequest open{"SHFE", seat, tradeCode, cu, "0", "0", "0", price(level + tick), "2", localId};
  ASSERT_EQ(PlaceOrder(&window, kWmRequestDone, kTagPlaceOrderWithStops, message, open), 1) << message;
  // The engine's 1-second timer retries a stop order the busy link held back.
  for (int second = 0; second < 10 && !window.PumpUntil([&] { return !StopOrderList().empty(); }, 1s); ++second)
    engine.Tick();
  ASSERT_FALSE(StopOrderList().empty());
  const StopOrderInfo placed = StopOrderList()[0];
  OrderInfo opening;
  ASSERT_TRUE(window.PumpUntil([&] {
    return FindOrder(placed.openOrderNo(), opening) && opening.f[OrderInfo::kStatus] == "c";
  }, 10s));
  EXPECT_EQ(placed.state(), "0");
  EXPECT_EQ(placed.f[StopOrderInfo::kStopLoss], price(level - 20 * tick));
  EXPECT_EQ(placed.f[StopOrderInfo::kCloseMethod], "1");
  EXPECT_EQ(placed.f[StopOrderInfo::kReverseTicks], "2");
  EXPECT_EQ(placed.f[StopOrderInfo::kContract], cu);
  EXPECT_TRUE(engine.PendingStops().empty());
  bool placedAlert = false;
  for (const auto& a : alerts)
    placedAlert = placedAlert || a == std::make_pair(GBK("止损止盈委托成功！委托号：") + placed.openOrderNo() +
                                                         GBK("，止损止盈单号：") + placed.stopNo(), 0);
  EXPECT_TRUE(placedAlert);

  // The session drops and the broker turns the client's new logins away
  // while the market falls through the stop.
  sim::Fault noLogin;
  noLogin.dropSession = true;
  noLogin.times = -1;
  broker.SetFault(kFnLogin, noLogin);
  int logins = broker.RequestCount(kFnLogin);
  ASSERT_GE(broker.DropSessions("10001"), 1u);
  ASSERT_TRUE(window.PumpUntil([] { return GetLinkState() == 2; }, 5s));
  ASSERT_TRUE(window.PumpUntil([&] { return broker.RequestCount(kFnLogin) > logins; }, 10s)) << "a login turned away";
  ASSERT_EQ(broker.SessionCount("10001"), 0u);
  pin(level - 21 * tick);
  broker.ClearFaults();
  ASSERT_TRUE(window.PumpUntil([] { return GetLinkState() == 1; }, 20s));

  // Back: the stop order has become a closing order, filled; nothing held.
  auto query = [&](auto request) {
    std::vector<RequestSlot> seen;
    QueueMessageTarget page([&](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
      seen.push_back(*reinterpret_cast<RequestSlot*>(lp));
      return 0;
    });
    std::string text;
    EXPECT_EQ(request(&page, text), 1) << text;
    page.PumpUntil([&] { return !seen.empty(); }, 10s);
    return seen.empty() ? static_cast<int16_t>(kSlotLinkError) : seen[0].status;
  };
  ASSERT_EQ(query([](MessageTarget* w, std::string& m) { return QueryStopOrders(w, kWmRequestDone, 1, m); }), kSlotOk);
  ASSERT_EQ(StopOrderList().size(), 1u);
  const StopOrderInfo fired = StopOrderList()[0];
  EXPECT_EQ(fired.stopNo(), placed.stopNo());
  EXPECT_EQ(fired.state(), "1");
  EXPECT_EQ(StopOrderStateName(fired.state()), GBK("成委托单"));
  EXPECT_FALSE(fired.f[StopOrderInfo::kTriggerTime].empty());
  const std::string closingNo = fired.f[14];
  ASSERT_FALSE(closingNo.empty());

  ASSERT_EQ(query([](MessageTarget* w, std::string& m) { return QueryOrders(w, kWmRequestDone, 1, m); }), kSlotOk);
  OrderInfo closing;
  ASSERT_EQ(FindOrder(closingNo, closing), 1);
  EXPECT_EQ(closing.f[OrderInfo::kBuySell], "1");
  EXPECT_EQ(closing.f[OrderInfo::kOpenClose], "2") << "today's copper closes as close-today";
  EXPECT_EQ(closing.f[OrderInfo::kLots], "2");
  EXPECT_EQ(closing.f[OrderInfo::kPrice], price(level - 23 * tick)) << "two ticks below the trigger price";
  EXPECT_EQ(closing.f[OrderInfo::kStatus], "c");
  EXPECT_EQ(query([](MessageTarget* w, std::string& m) { return QueryPositions(w, kWmRequestDone, 1, m); }),
            kSlotNoData)
      << "the position is flat";

  // Lower still: the stop order does not fire again.
  pin(level - 40 * tick);
  ASSERT_EQ(query([](MessageTarget* w, std::string& m) { return QueryOrders(w, kWmRequestDone, 1, m); }), kSlotOk);
  EXPECT_EQ(OrderList().size(), 2u);

  RegisterPushWindow(nullptr, 0);
  fixture.Stop();
}

}  // namespace
}  // namespace vk
