// The order engine end to end: the real request worker and Netmid against
// an in-process simulated broker over loopback, the broker's market steered
// by hand. An order is placed and filled in part, re-priced (cancel, then
// the replacement), the replacement cancelled, the position closed with a
// reverse opening; afterwards the client's orders, trades and positions are
// those the broker holds, each once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "client/link/fake_middleware.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/orders/order_engine.h"
#include "client/orders/orders_e2e_support.h"
#include "client/requests/requests.h"
#include "client/requests/session.h"
#include "client/views/order_feed.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "simbroker/trading.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using OF = OrderInfo::Field;
constexpr const char* kCustomer = "80011";

class OrderEngineE2eTest : public testing_support::BrokerSessionTest {
 protected:
  void SetUp() override {
    StartSession("velkora_engine_e2e", kCustomer);
    if (HasFatalFailure()) return;
    for (const auto& c : TradeCodeTable())
      if (c.exchange == "SHFE" && c.isDefault) code_ = c;
    ASSERT_FALSE(code_.tradeCode.empty());
    OrderList().clear();
    TradeList().clear();
    PositionList().clear();
    engine_.SetWindow(&window_);
    RegisterPushWindow(&window_, kWmPushedRecords);
  }
  void TearDown() override {
    RegisterPushWindow(nullptr, 0);
    StopSession();
  }

  OrderRequest Order(const std::string& buySell, const std::string& openClose, long price, int lots,
                     const std::string& note = {}) {
    return {"SHFE", code_.seat, code_.tradeCode, kContract, buySell, openClose, "0", std::to_string(price),
            std::to_string(lots), note};
  }
  // Runs the client's side (replies, posted messages, pushes, the engine's
  // ticks) until `done` holds.
  bool Until(const std::function<bool()>& done, std::chrono::seconds limit = 15s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      window_.PumpUntil([] { return false; }, 20ms);
      engine_.Tick();
      if (done()) return true;
    }
    return false;
  }
  std::string Status(const std::string& no) {
    OrderInfo o;
    return views::FindListedOrder(no, o) ? o.f[OF::kStatus] : std::string();
  }
  std::string Lastly(uint16_t tag) const {
    auto it = placed_.find(tag);
    return it == placed_.end() || it->second.empty() ? std::string() : it->second.back();
  }

  TradeCodeInfo code_;
  std::map<uint16_t, std::vector<std::string>> placed_;  // order numbers of the replies, by tag
  OrderEngine engine_;
  QueueMessageTarget window_{[this](unsigned message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
    if (message == kWmPushedRecords) {
      std::string record;
      while (TakePushedRecord(record)) engine_.OnPushedRecord(record);
    } else if (message == kWmRequestDone && lparam) {
      auto& slot = *reinterpret_cast<RequestSlot*>(lparam);
      engine_.OnReply(slot);
      if (slot.status == kSlotOk && slot.functionNo == kFnPlaceOrder)
        placed_[slot.callerTag].push_back(PlaceOrderResult().f[OF::kOrderNo]);
    } else if (message == kWmRequestDone) {
      engine_.OnPosted(wparam);
    }
    return 0;
  }};
};

TEST_F(OrderEngineE2eTest, PlaceFillRepriceCancelCloseAndReverseLeaveTheBrokersLists) {
  std::string message;
  // The market far from the order: it rests.
  Quote(70000, 70100, 50, 50);
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagPlaceOrder, message, Order("0", "0", 70010, 5)), 1)
      << GbkToUtf8(message);
  ASSERT_TRUE(Until([&] { return !Lastly(kTagPlaceOrder).empty() && Status(Lastly(kTagPlaceOrder)) == "a"; }));
  const std::string first = Lastly(kTagPlaceOrder);

  // Two lots offered at the order's price: a partial fill.
  Quote(69990, 70010, 50, 2);
  ASSERT_TRUE(Until([&] { return Status(first) == "p"; }));
  Quote(70000, 70100, 50, 50);

  // Price change: the cancel, then the replacement once the cancel report
  // confirms it; with fills the user is asked (Yes).
  prompts_.answers = {kAnswerYes};
  ASSERT_EQ(CancelOrder(&window_, kWmRequestDone, kTagCancelOrder, message, first, code_.seat), 1);
  engine_.AddPriceChange(testing_support::PriceChangeOf(code_, first, "3", "70020"));
  ASSERT_TRUE(Until([&] { return Status(first) == "b" && placed_[kTagPlaceOrder].size() == 2; }));
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_TRUE(engine_.PriceChanges().empty());
  const std::string replacement = Lastly(kTagPlaceOrder);
  ASSERT_TRUE(Until([&] { return Status(replacement) == "a"; }));

  // The replacement cancelled.
  ASSERT_EQ(CancelOrder(&window_, kWmRequestDone, kTagCancelOrder, message, replacement, code_.seat), 1);
  ASSERT_TRUE(Until([&] { return Status(replacement) == "d"; }));

  // Close today's two lots (close today, as SHFE wants) with a reverse
  // opening of one: the bid takes the close at once.
  Quote(70000, 70100, 2, 50);
  std::string id = engine_.NextLocalId();
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagCloseOrder, message, Order("1", "2", 70000, 2, id)), 1)
      << GbkToUtf8(message);
  engine_.AddReverseOpen(testing_support::ReverseOpenOf(code_, id, "2", "70000", "1"));
  ASSERT_TRUE(Until([&] { return placed_[kTagReverseOpen].size() == 1; }));
  const std::string closing = Lastly(kTagCloseOrder);
  const std::string opening = Lastly(kTagReverseOpen);
  EXPECT_TRUE(Until([&] { return Status(closing) == "c" && !Status(opening).empty(); }));
  EXPECT_TRUE(engine_.ReverseOpens().empty());

  // The broker's view of the day.
  std::vector<sim::Order> orders;
  std::vector<sim::Trade> trades;
  link_->broker().WithTrading([&](sim::TradingCore& t) {
    orders = t.OrdersOf(kCustomer, kDate);
    trades = t.TradesOf(kCustomer, kDate);
  });
  ASSERT_EQ(orders.size(), 4u);
  // Orders: the same numbers, each once, in the same states.
  ASSERT_TRUE(Until([&] {
    std::lock_guard lock(OrderListMutex());
    return OrderList().size() == orders.size();
  }));
  std::map<std::string, const OrderInfo*> listed;
  for (const auto& o : OrderList()) EXPECT_TRUE(listed.emplace(o.f[OF::kOrderNo], &o).second) << "listed twice";
  for (const auto& o : orders) {
    SCOPED_TRACE(o.orderNo);
    auto it = listed.find(std::to_string(o.orderNo));
    ASSERT_NE(it, listed.end());
    EXPECT_EQ(it->second->f[OF::kStatus], std::string(1, o.status));
    EXPECT_EQ(it->second->f[OF::kFilledLots].empty() ? "0" : it->second->f[OF::kFilledLots], std::to_string(o.filled));
    EXPECT_EQ(it->second->f[OF::kRemainingLots], std::to_string(o.remaining()));
  }
  EXPECT_EQ(std::string(1, orders[0].status), "b");
  EXPECT_EQ(orders[1].price, 70020 * 1000);
  EXPECT_EQ(orders[1].lots, 3) << "the replacement keeps the lots of the ticket";
  EXPECT_EQ(orders[3].buySell, "1");
  EXPECT_EQ(orders[3].openClose, "0");

  // Positions: the client's query gives the broker's lots on each side.
  ASSERT_EQ(QueryPositions(&window_, kWmRequestDone, 99, message), 1) << GbkToUtf8(message);
  ASSERT_TRUE(Until([&] {
    std::string busy;
    return !IsLinkBusy(busy);
  }));
  std::map<std::string, long> clientLots, brokerLots;  // "contract/side"
  for (const auto& p : PositionList()) {
    clientLots[p.f[PositionInfo::kContract] + "/0"] += std::strtol(p.f[PositionInfo::kLongLots].c_str(), nullptr, 10);
    clientLots[p.f[PositionInfo::kContract] + "/1"] += std::strtol(p.f[PositionInfo::kShortLots].c_str(), nullptr, 10);
  }
  std::vector<sim::Position> positions;
  link_->broker().WithTrading([&](sim::TradingCore& t) { positions = t.Positions(kCustomer); });
  for (const auto& p : positions) brokerLots[p.contract + "/" + std::to_string(p.direction)] += p.lots();
  for (auto* m : {&clientLots, &brokerLots})
    for (auto it = m->begin(); it != m->end();) it = it->second == 0 ? m->erase(it) : std::next(it);
  EXPECT_EQ(clientLots, brokerLots);
  EXPECT_EQ(brokerLots.count(std::string(kContract) + "/0"), 0u) << "the long lots were closed";

  // Trades: the same fills, each once.
  std::lock_guard tradesLock(TradeListMutex());
  ASSERT_EQ(TradeList().size(), trades.size());
  std::set<std::string> seen;
  for (size_t i = 0; i < trades.size(); ++i) {
    const TradeInfo& t = TradeList()[i];
    EXPECT_TRUE(seen.insert(t.f[TradeInfo::kTradeNo]).second);
    EXPECT_EQ(t.f[TradeInfo::kTradeNo], std::to_string(trades[i].tradeNo));
    EXPECT_EQ(t.f[TradeInfo::kOrderNo], std::to_string(trades[i].orderNo));
    EXPECT_EQ(t.f[TradeInfo::kLots], std::to_string(trades[i].lots));
  }
}

// A price change of an order the broker will not cancel any more (filled
// meanwhile): the broker refuses the cancel and also pushes the rejected
// cancel report. The waiting price change ends with its message, once, and
// no replacement goes out.
TEST_F(OrderEngineE2eTest, APriceChangeWhoseCancelIsRefusedEndsWithItsMessage) {
  std::vector<std::string> alerts;
  engine_.hooks().alert = [&](const std::string& text, int) { alerts.push_back(text); };
  Quote(70000, 70100);
  std::string message;
  ASSERT_EQ(PlaceOrder(&window_, kWmRequestDone, kTagPlaceOrder, message, Order("0", "0", 70100, 1)), 1);
  ASSERT_TRUE(Until([&] { return !Lastly(kTagPlaceOrder).empty() && Status(Lastly(kTagPlaceOrder)) == "c"; }));
  const std::string filled = Lastly(kTagPlaceOrder);

  ASSERT_EQ(CancelOrder(&window_, kWmRequestDone, kTagCancelOrder, message, filled, code_.seat), 1);
  engine_.AddPriceChange(testing_support::PriceChangeOf(code_, filled, "1", "70050"));
  auto count = [&](const std::string& text) { return std::count(alerts.begin(), alerts.end(), text); };
  const std::string ended = GBK("委托单：") + filled + GBK(", 对应的改价单取消。");
  const std::string rejected = GBK("委托单：") + filled + GBK(", 撤单被拒绝。");
  ASSERT_TRUE(Until([&] { return engine_.PriceChanges().empty() && count(rejected) == 1; }));
  Until([] { return false; }, 1s);  // whatever else would come
  EXPECT_EQ(count(ended), 1);
  EXPECT_EQ(count(GBK("撤销委托时，出错：委托已全部成交，不能撤单")), 1) << "the refusal reply as well";
  EXPECT_EQ(link_->broker().RequestCount(kFnPlaceOrder), 1) << "no replacement";
  EXPECT_EQ(Status(filled), "c");
}

}  // namespace
}  // namespace vk
