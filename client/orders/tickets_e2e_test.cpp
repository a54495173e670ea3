// The order ticket end to end: the real request worker and Netmid against an
// in-process simulated broker over loopback. A ticket loads a contract (quote
// query, order-quote registration, available quantities from the broker),
// its order is sent by the trading view's sending step and filled; a second
// ticket parks an order, which the broker stores unsent.
#include <gtest/gtest.h>

#include <thread>

#include "client/link/fake_middleware.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/orders/order_engine.h"
#include "client/orders/orders_e2e_support.h"
#include "client/orders/order_ticket.h"
#include "client/orders/ticket_sending.h"
#include "client/requests/parked_orders.h"
#include "client/requests/requests.h"
#include "client/requests/session.h"
#include "client/shell/settings.h"
#include "client/views/order_feed.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "simbroker/parked_orders.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "simbroker/trading.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using OF = OrderInfo::Field;
// Customer number the session starts with; the broker's stored parked orders are looked up by the
// same number further down.
constexpr const char* kCustomer = "80021";

class TicketsE2eTest : public testing_support::BrokerSessionTest {
 protected:
  void SetUp() override {
    // Settings and the custom contract list are global, so they are reset here to keep one test's
    // values out of the next.
    shell::AppSettings() = shell::Settings{};
    shell::CustomContractList().clear();
    Session().features = FeatureSet{{kPageOrders, kPageParked}, true, true, false};
    StartSession("velkora_tickets_e2e", kCustomer);
    // StartSession reports problems as fatal assertions; returning here keeps the engine from
    // being wired to a session that never started.
    if (HasFatalFailure()) return;
    OrderList().clear();
    TradeList().clear();
    engine_.SetWindow(&view_);
    // Each parked-order reply is copied into parked_, and its parked-order number is handed back
    // to the engine.
    engine_.hooks().parkedOrderAdded = [this](RequestSlot&) {
      parked_.push_back(ParkedOrderResult());
      return ParkedOrderResult().f[ParkedOrderInfo::kParkedOrderNo];
    };
    // Pushed records reach view_ as kWmPushedRecords; TearDown unregisters before stopping the
    // session so no push arrives after the fixture is gone.
    RegisterPushWindow(&view_, kWmPushedRecords);
  }
  void TearDown() override {
    RegisterPushWindow(nullptr, 0);
    StopSession();
  }

  // Runs the ticket's and the trading view's messages until `done` holds.
  bool Until(const std::function<bool()>& done) {
    // Bounded at 15 s. Each round pumps both windows for 10 ms, ticks the engine, and then tests
    // `done`, so a check sees everything handled in that round.
    auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end) {
      // The predicate never holds, so each PumpUntil uses its whole 10 ms slice.
      ticketWindow_.PumpUntil([] { return false; }, 10ms);
      view_.PumpUntil([] { return false; }, 10ms);
      engine_.Tick();
      if (done()) return true;
    }
    return false;
  }
  OrderTicket& OpenTicket(const std::string& buySell) {
    // Each call makes a fresh ticket and drops the previous one, so ticketWindow_ from then on
    // feeds the new ticket. The third argument is nullptr where the unit tests pass their
    // main-window target.
    ticket_ = std::make_unique<OrderTicket>(quotes_, &ticketWindow_, nullptr);
    ticket_->Open(OrderTicketOpening{kContract, buySell, "0", "", 0, 0});
    // The available-quantities text is filled last in a load, so waiting for it waits for the
    // quote, the registration and the quantities.
    EXPECT_TRUE(Until([&] { return !ticket_->availableText().empty(); })) << "quote, registration, quantities";
    return *ticket_;
  }

  QuoteTable quotes_;
  std::unique_ptr<OrderTicket> ticket_;
  // The null check covers messages that arrive before the first ticket exists.
  QueueMessageTarget ticketWindow_{[this](unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
    if (ticket_) ticket_->OnMessage(m, w, l);
    return 0;
  }};
  OrderEngine engine_;
  std::vector<std::string> placed_;
  std::vector<ParkedOrderInfo> parked_;
  // Stays -1 until the kFnQueryParkedOrders reply is handled; the wait after the query polls for
  // it to turn non-negative.
  int queried_ = -1;  // status of the parked-order query
  QueueMessageTarget view_{[this](unsigned message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
    if (message == kWmPushedRecords) {
      std::string record;
      // Drains every queued record. The quote table sees each record before the engine does.
      while (TakePushedRecord(record)) {
        quotes_.OnQuotePush(record);
        engine_.OnPushedRecord(record);
      }
    } else if (message == kWmRequestDone && lparam) {
      auto& slot = *reinterpret_cast<RequestSlot*>(lparam);
      engine_.OnReply(slot);
      if (slot.status == kSlotOk && slot.functionNo == kFnPlaceOrder)
        placed_.push_back(PlaceOrderResult().f[OF::kOrderNo]);
      if (slot.functionNo == kFnQueryParkedOrders) queried_ = slot.status;
    } else if (message == kWmRequestDone) {
      engine_.OnPosted(wparam);
    }
    return 0;
  }};
};

TEST_F(TicketsE2eTest, ATicketsOrderIsPlacedAndFilledAndAParkedOrderStored) {
  // Sets bid 70000 and ask 70020, so the buy ticket opened next is priced at the ask.
  Quote(70000, 70020);
  OrderTicket& ticket = OpenTicket("0");
  EXPECT_EQ(ticket.contractText(), kContract);
  EXPECT_EQ(ticket.price(), "70020") << "a buy takes the ask";
  EXPECT_EQ(ticket.quoteArea().text[QuoteArea::kAsk], GBK("卖价:") + "70020");
  EXPECT_EQ(quotes_.orderQuote().contract, kContract);
  EXPECT_NE(ticket.availableText().find(GBK("可开:")), std::string::npos);
  ticket.SetLots("2");
  // Queues the confirmation's answer. On refusal, the assertion prints the last prompt shown.
  prompts_.answers = {kAnswerYes};
  ASSERT_TRUE(ticket.Send()) << (prompts_.shown.empty() ? "" : GbkToUtf8(prompts_.shown.back().text));
  // The ticket is closed before its result is sent, the order the trading view follows.
  ticket.Close(0, 0);
  SendOrderTicketResult(engine_, ticket.result());
  ASSERT_TRUE(Until([&] {
    OrderInfo o;
    // The order must both come back placed and be listed with status "c" before the fill is
    // checked.
    return !placed_.empty() && views::FindListedOrder(placed_[0], o) && o.f[OF::kStatus] == "c";
  })) << "placed and filled";
  bool filled = false;
  // The fill is found by the placed order's number, with the 2 lots that were set.
  for (const auto& t : TradeList()) filled |= t.f[TradeInfo::kOrderNo] == placed_[0] && t.f[TradeInfo::kLots] == "2";
  EXPECT_TRUE(filled);

  // Parking: stored by the broker unsent, reported back with its number.
  OrderTicket& second = OpenTicket("1");
  second.SetPrice("70500");
  second.SetLots("3");
  prompts_.answers = {kAnswerYes};
  // Only Park is called on this ticket; its result carries the parked kind into the same sending
  // step.
  ASSERT_TRUE(second.Park());
  SendOrderTicketResult(engine_, second.result());
  ASSERT_TRUE(Until([&] { return !parked_.empty(); }));
  const ParkedOrderInfo& p = parked_[0];
  EXPECT_FALSE(p.f[ParkedOrderInfo::kParkedOrderNo].empty());
  EXPECT_EQ(p.f[ParkedOrderInfo::kContract], kContract);
  EXPECT_EQ(p.f[ParkedOrderInfo::kBuySell], "1");
  EXPECT_EQ(p.f[ParkedOrderInfo::kQuantity], "3");
  EXPECT_EQ(p.f[ParkedOrderInfo::kPrice], "70500");
  EXPECT_EQ(p.f[ParkedOrderInfo::kSentFlag], "0");
  std::vector<std::vector<std::string>> stored;
  // Reads the broker's own store for this customer, showing the order was kept there and not only
  // reported.
  link_->broker().WithTrading([&](sim::TradingCore& t) { stored = sim::ParkedOrdersOf(t.database(), kCustomer); });
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][ParkedOrderInfo::kParkedOrderNo], p.f[ParkedOrderInfo::kParkedOrderNo]);
  // placed_ still holds only the first order: parking placed nothing.
  EXPECT_EQ(placed_.size(), 1u) << "parking sends no order";

  // The parked-order query lists it.
  std::string message;
  // A return of 1 means the query was handed to the link; on failure `message` explains why.
  ASSERT_EQ(QueryParkedOrders(&view_, kWmRequestDone, 50, message), 1) << GbkToUtf8(message);
  ASSERT_TRUE(Until([&] { return queried_ >= 0; }));
  EXPECT_EQ(queried_, kSlotOk);
  ASSERT_EQ(ParkedOrderList().size(), 1u);
  // The queried entry must match the parked reply field for field.
  EXPECT_EQ(ParkedOrderList()[0].f, p.f);
}

}  // namespace
}  // namespace vk
