// The trader's keyboard-only order, end to end: the real order ticket on Qt
// (offscreen), the request worker and Netmid against an in-process simulated
// broker over loopback. The ticket is opened empty, as the order hot key
// opens it; from then on only keys: a contract code sharing its first
// letters with the copper contract before it in the list, Shift+Tab and an
// arrow to the side, Tab to the lots, Enter to the price, Ctrl+Enter to send
// ("发出指令启用CTRL保护": no confirmation). The order the broker then lists
// (5009) is exactly the one typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "client/link/ui/qt_message_target.h"
#include "client/orders/order_engine.h"
#include "client/orders/orders_e2e_support.h"
#include "client/orders/quote_side.h"
#include "client/orders/ticket_sending.h"
#include "client/orders/ui/keyboard_test_support.h"
#include "client/orders/ui/ticket_dialogs.h"
#include "client/shell/settings.h"

namespace vk {
namespace {

using testing_support::PressKey;
using testing_support::TypeKeys;
constexpr const char* kCustomer = "80031";

class KeyboardOrderE2eTest : public testing_support::BrokerSessionTest {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "keyboard_order_e2e_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override {
    shell::AppSettings() = shell::Settings{};  // quantities asked at once
    shell::AppSettings().WTXDUseCtrl = 1;      // Ctrl+Enter sends
    shell::CustomContractList().clear();
    Session().features = FeatureSet{{kPageOrders, kPageParked}, true, true, false};
    StartSession("velkora_keyboard_order_e2e", kCustomer);
    if (HasFatalFailure()) return;
    OrderList().clear();
    engine_.SetWindow(&view_);
    RegisterPushWindow(&view_, kWmPushedRecords);
  }
  void TearDown() override {
    RegisterPushWindow(nullptr, 0);
    StopSession();
  }
  // Runs the event loop until `done` holds (15 s at most).
  static bool Until(const std::function<bool()>& done) {
    for (int i = 0; i < 1500 && !done(); ++i) QTest::qWait(10);
    return done();
  }
  // The widget that is active and modal now, once it is of type T.
  template <class T>
  static T* ActiveModal() {
    T* w = nullptr;
    Until([&] {
      w = dynamic_cast<T*>(QApplication::activeModalWidget());
      return w && w->isActiveWindow();
    });
    return w && w->isActiveWindow() ? w : nullptr;
  }

  static inline QApplication* app_ = nullptr;
  QuoteTable quotes_;
  OrderEngine engine_;
  int placed_ = 0;
  int queried_ = -1;  // status of the 5009 query
  QtMessageTarget view_{[this](unsigned message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
    if (message == kWmPushedRecords) {
      std::string record;
      while (TakePushedRecord(record)) {
        quotes_.OnQuotePush(record);
        engine_.OnPushedRecord(record);
      }
    } else if (message == kWmRequestDone && lparam) {
      auto& slot = *reinterpret_cast<RequestSlot*>(lparam);
      if (slot.functionNo == kFnQueryOrders) {
        queried_ = slot.status;
        return 0;
      }
      engine_.OnReply(slot);
      if (slot.status == kSlotOk && slot.functionNo == kFnPlaceOrder) ++placed_;
    } else if (message == kWmRequestDone) {
      engine_.OnPosted(wparam);
    }
    return 0;
  }};
};

TEST_F(KeyboardOrderE2eTest, TheOrderTypedIsTheOrderTheBrokerLists) {
  bool pinned = false;
  link_->broker().WithTrading(
      [&](sim::TradingCore& t) { pinned = t.SetQuote("cu2703", 70010 * 1000, 70000 * 1000, 70020 * 1000, 50, 50); });
  ASSERT_TRUE(pinned);
  TicketGate gate;
  TicketOpeners openers{&quotes_, &engine_, nullptr, &gate, nullptr};
  QuoteSide side(true);
  side.openTicket = [&](const OrderOpening& o) { openers.OpenOrder(o); };

  std::string failure;  // what went wrong inside the ticket's modal loop
  auto fail = [&](const char* what) {
    failure = what;
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  };
  QTimer::singleShot(0, [&] {
    auto* ticket = ActiveModal<OrderTicketDialog>();
    if (!ticket) return fail("the ticket did not open");
    if (!Until([&] { return ticket->contractBox()->hasFocus(); })) return fail("the focus is not in the contract box");
    // cu2612 comes first in the list: the whole code must still give cu2703.
    TypeKeys("cu2703");
    if (!ticket->lotsEdit()->hasFocus()) return fail("the code did not move on to the lots");
    // The quote fills the price; the available quantities follow (their reply
    // puts the focus in the lots or the price).
    if (!Until([&] { return !ticket->priceEdit()->text().isEmpty() && !ticket->ticket().availableText().empty(); }))
      return fail("no quote or no available quantities");
    PressKey(Qt::Key_Backtab, Qt::ShiftModifier);  // back to the side: "买入"
    PressKey(Qt::Key_Left);                        // "卖出"
    PressKey(Qt::Key_Tab);
    if (!ticket->lotsEdit()->hasFocus()) return fail("Tab did not come back to the lots");
    TypeKeys("3");
    PressKey(Qt::Key_Return);
    if (!ticket->priceEdit()->hasFocus()) return fail("Enter did not move on to the price");
    TypeKeys("70030");  // over the bid the sell was given
    PressKey(Qt::Key_Return, Qt::ControlModifier);
    if (ticket->isVisible()) return fail("Ctrl+Enter did not send");
  });
  side.OpenOrder(OrderOpening{});  // as the order hot key does; returns when the ticket has closed
  ASSERT_EQ(failure, "") << (prompts_.shown.empty() ? "" : GbkToUtf8(prompts_.shown.back().text));
  ASSERT_TRUE(Until([&] { return placed_ == 1; })) << "the order's reply";

  // The broker's rows of 5009 alone (not merged into the client's list).
  std::string message;
  ASSERT_EQ(QueryOrderRows(&view_, kWmRequestDone, 30, message), 1) << GbkToUtf8(message);
  ASSERT_TRUE(Until([&] { return queried_ >= 0; }));
  ASSERT_EQ(queried_, kSlotOk);
  ASSERT_EQ(QueriedOrderRows().size(), 1u);
  const OrderInfo& o = QueriedOrderRows()[0];
  EXPECT_EQ(o.f[OrderInfo::kContract], "cu2703");
  EXPECT_EQ(o.f[OrderInfo::kBuySell], "1");
  EXPECT_EQ(o.f[OrderInfo::kOpenClose], "0");
  EXPECT_EQ(o.f[OrderInfo::kLots], "3");
  EXPECT_EQ(o.f[OrderInfo::kPrice], "70030");
}

}  // namespace
}  // namespace vk
