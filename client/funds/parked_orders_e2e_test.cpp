// Parked orders end to end: the parked-order page's rules and requests, the
// real request worker and Netmid, and the simulated broker over loopback.
// Three orders are parked; one is sent at a new price and kept as sent; the
// other two are sent together and the broker's checks refuse one, which is
// then deleted. The orders page and the broker agree afterwards, and so do
// the parked lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "client/funds/parked_order_page.h"
#include "client/link/message_record.h"
#include "client/orders/orders_e2e_support.h"
#include "client/requests/parked_orders.h"
#include "client/shell/settings.h"
#include "client/views/orders_page.h"
#include "client/views/page_columns.h"
#include "client/views/page_hooks.h"
#include "protocol/price.h"
#include "simbroker/parked_orders.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using P = ParkedOrderInfo;
constexpr const char* kCustomer = "80031";

class ParkedOrdersE2eTest : public testing_support::BrokerSessionTest {
 protected:
  void SetUp() override {
    shell::AppSettings() = shell::Settings{};
    shell::AppSettings().ErrorContinue = 1;
    StartSession("velkora_parked_e2e", kCustomer);
    if (HasFatalFailure()) return;
    {
      std::lock_guard lock(OrderListMutex());
      OrderList().clear();
    }
    ParkedOrderList().clear();
    hooks_.window = &window_;
    hooks_.alert = [this](const std::string& text, int) { alerts_.push_back(GbkToUtf8(text)); };
    page_ = std::make_unique<ParkedOrderPage>(rows_, hooks_);
    orders_ = std::make_unique<views::OrdersPage>(orderRows_, &ordersWindow_, false, false);
    views::PageHooks().queryOrders = [this] { orders_->Query(); };
  }
  void TearDown() override {
    views::PageHooks().queryOrders = nullptr;
    orders_.reset();
    StopSession();
  }

  void Settle() {
    auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
      window_.ProcessOne(5ms);
      ordersWindow_.ProcessPending();
      if (!IsBatchHeld() && window_.ProcessPending() == 0 && ordersWindow_.ProcessPending() == 0 && !IsBatchHeld())
        return;
    }
    ADD_FAILURE() << "requests did not finish";
  }
  // Parks an order of kContract through the park request; its number.
  std::string Park(const std::string& buySell, const std::string& openClose, const std::string& qty,
                   const std::string& price) {
    OrderRequest o;
    o.exchange = "SHFE";
    o.contract = kContract;
    o.buySell = buySell;
    o.openClose = openClose;
    o.hedge = "0";
    o.quantity = qty;
    o.price = price;
    for (const auto& code : TradeCodeTable())
      if (code.exchange == "SHFE") o.tradeCode = code.tradeCode;
    std::string message;
    EXPECT_EQ(ParkOrder(&window_, kWmRequestDone, 99, message, o), 1) << GbkToUtf8(message);
    Settle();
    return ParkedOrderResult().f[P::kParkedOrderNo];
  }
  long RowOf(const std::string& number) {
    for (size_t r = 0; r < rows_.size(); ++r)
      if (rows_.cell(r, 0) == number) return static_cast<long>(r);
    return -1;
  }
  std::string Yuan(long yuan) { return std::to_string(yuan); }

  MoneyPageHooks hooks_;
  views::ListRows rows_{ParkedOrderPage::Columns()};
  std::unique_ptr<ParkedOrderPage> page_;
  views::ListRows orderRows_{views::OrdersColumns()};
  std::unique_ptr<views::OrdersPage> orders_;
  std::vector<std::string> alerts_;
  QueueMessageTarget window_{[this](unsigned msg, uintptr_t, intptr_t lp) -> intptr_t {
    if (msg == kWmRequestDone && page_) {
      auto& slot = *reinterpret_cast<RequestSlot*>(lp);
      if (slot.callerTag != 99) page_->OnRequestDone(slot);
    }
    if (msg == kWmMoneyFollowUp && page_) page_->OnFollowUp();
    return 0;
  }};
  QueueMessageTarget ordersWindow_{[this](unsigned msg, uintptr_t, intptr_t lp) -> intptr_t {
    if (msg == kWmRequestDone && orders_) orders_->OnCompletion(*reinterpret_cast<RequestSlot*>(lp));
    return 0;
  }};
};

TEST_F(ParkedOrdersE2eTest, SendOneSendTwoWithARefusalDeleteTheRefusedOne) {
  long base = 0;
  link_->broker().WithTrading([&](sim::TradingCore& t) {
    base = static_cast<long>(t.QuoteOf(t.FindContract(kContract)).preSettle / 1000);
  });
  Quote(base + 100, base + 200);  // the orders below rest unfilled
  const std::string first = Park("0", "0", "1", Yuan(base - 300));
  const std::string second = Park("0", "0", "2", Yuan(base - 400));
  const std::string refused = Park("1", "1", "2", Yuan(base));  // a close without a position
  ASSERT_FALSE(first.empty() || second.empty() || refused.empty());

  page_->Query();
  Settle();
  ASSERT_EQ(rows_.size(), 3u);

  // One sent at a new price and kept ("No"): its order is on the orders page.
  page_->Select(static_cast<int>(RowOf(first)));
  page_->price = Yuan(base - 250);
  page_->SendOne();
  Settle();
  ASSERT_TRUE(alerts_.empty()) << alerts_[0];
  std::string firstOrder;
  {
    std::lock_guard lock(OrderListMutex());
    ASSERT_EQ(OrderList().size(), 1u);
    firstOrder = OrderList()[0].f[OrderInfo::kOrderNo];
    EXPECT_EQ(Price::Parse(OrderList()[0].f[OrderInfo::kPrice]), Price::Parse(Yuan(base - 250)));
  }
  EXPECT_EQ(RowOf(first), -1) << "sent, hidden";

  // The other two together: one refused by the broker's checks, counted.
  prompts_.shown.clear();
  page_->CheckAll(true);
  prompts_.answers = {kAnswerYes};
  page_->SendChecked();
  Settle();
  ASSERT_EQ(prompts_.shown.size(), 2u) << GbkToUtf8(prompts_.shown.back().text);
  EXPECT_EQ(prompts_.shown[1].text, GBK("发送笔数：2\n成功笔数：1\n失败笔数：1"));
  ASSERT_EQ(rows_.size(), 1u) << "queried again: only the refused one is unsent";
  EXPECT_EQ(rows_.cell(0, 0), refused);
  EXPECT_EQ(rows_.cell(0, 11), GBK("未发"));

  // The refused one deleted.
  prompts_.shown.clear();
  page_->Select(0);
  page_->DeleteOne();
  Settle();
  ASSERT_EQ(prompts_.shown.size(), 1u) << GbkToUtf8(prompts_.shown.back().text);
  EXPECT_EQ(prompts_.shown[0].text, GBK("预埋单：") + refused + GBK("，删除成功！"));
  EXPECT_EQ(rows_.size(), 0u);

  // The orders page and the broker agree on the orders.
  std::vector<std::pair<std::string, std::string>> client, broker;
  {
    std::lock_guard lock(OrderListMutex());
    for (const auto& o : OrderList()) client.push_back({o.f[OrderInfo::kOrderNo], o.f[OrderInfo::kLots]});
  }
  link_->broker().WithTrading([&](sim::TradingCore& t) {
    for (const auto& o : t.OrdersOf(kCustomer, kDate)) broker.push_back({std::to_string(o.orderNo), std::to_string(o.lots)});
  });
  std::sort(client.begin(), client.end());
  std::sort(broker.begin(), broker.end());
  EXPECT_EQ(client.size(), 2u);
  EXPECT_EQ(client, broker);
  EXPECT_EQ(orderRows_.size(), 2u) << "the orders page shows them";
  EXPECT_NE(std::find(client.begin(), client.end(), std::make_pair(firstOrder, std::string("1"))), client.end());

  // The parked lists agree: two sent, kept until deleted.
  page_->SetShowSent(true);
  page_->Query();
  Settle();
  std::vector<std::vector<std::string>> stored;
  link_->broker().WithTrading([&](sim::TradingCore& t) { stored = sim::ParkedOrdersOf(t.database(), kCustomer); });
  ASSERT_EQ(stored.size(), 2u);
  ASSERT_EQ(ParkedOrderList().size(), 2u);
  for (size_t i = 0; i < stored.size(); ++i) {
    for (size_t k = 0; k < P::kFields; ++k) EXPECT_EQ(ParkedOrderList()[i].f[k], stored[i][k]) << i << ":" << k;
    EXPECT_EQ(stored[i][P::kSentFlag], "1");
  }
  EXPECT_EQ(stored[0][P::kParkedOrderNo], first);
  EXPECT_EQ(rows_.cell(0, 11), GBK("已发"));
}

}  // namespace
}  // namespace vk
