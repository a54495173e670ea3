// The ticket dialogs bind to their plain tickets: keys, clicks and the
// ticket's own messages (offscreen).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "client/link/ui/qt_text.h"
#include "client/orders/orders_test_support.h"
#include "client/orders/ui/ticket_dialogs.h"
#include "client/requests/session.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

std::string QuoteReplyText() {
  std::string f[29];
  f[1] = "A";
  f[4] = "Y";
  f[5] = "SHFE";
  f[7] = "au2706";
  f[13] = f[17] = "480.50";
  f[18] = "480.54";
  f[21] = "490.00";
  f[22] = "470.00";
  std::string r;
  for (int i = 1; i < 29; ++i) r += f[i] + "|";
  return r;
}

class TicketsUiTest : public testing_support::OrdersTest {
 protected:
  static void SetUpTestSuite() {
    OrdersTest::SetUpTestSuite();
    static int argc = 1;
    static char name[] = "tickets_ui_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    OrdersTest::TearDownTestSuite();
  }
  void SetUp() override {
    OrdersTest::SetUp();
    Session().features = FeatureSet{{kPageOrders, kPageParked}, true, true, false};
    ContractTable()[0].f[ContractInfo::kSeat] = "S1";
  }
  // Lets the worker's replies and the ticket's posts through.
  static void Settle() {
    std::string busy;
    for (int i = 0; i < 100; ++i) {
      QApplication::processEvents();
      if (!IsLinkBusy(busy)) {
        QApplication::processEvents();
        QApplication::processEvents();
        return;
      }
      QTest::qWait(10);
    }
  }
  static inline QApplication* app_ = nullptr;
};

TEST_F(TicketsUiTest, OrderTicketKeysAndSend) {
  shell::AppSettings().SDCKKKP = 1;
  fake_.Script({{0, QuoteReplyText()}, {0, "A|||Y|"}});
  QuoteTable quotes;
  OrderTicketDialog dialog(quotes, nullptr, OrderTicketOpening{"au2706", "0", "0", "", 10, 10});
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  Settle();
  // Loaded: the quote area, the ask as the price, the focus in the lots.
  EXPECT_EQ(dialog.contractBox()->currentText(), "au2706");
  EXPECT_EQ(dialog.priceEdit()->text(), "480.54");
  EXPECT_EQ(dialog.quoteLabel(QuoteArea::kUpper)->text(), QString::fromUtf8("涨停:490.00"));
  EXPECT_TRUE(dialog.lotsEdit()->hasFocus());
  // Up on the price edit steps by the tick; Enter moves on; Escape stays.
  dialog.priceEdit()->setFocus();
  QTest::keyClick(dialog.priceEdit(), Qt::Key_Up);
  EXPECT_EQ(dialog.priceEdit()->text(), "480.56");
  EXPECT_EQ(dialog.ticket().price(), "480.56");
  QTest::keyClick(dialog.priceEdit(), Qt::Key_Return);
  EXPECT_FALSE(dialog.priceEdit()->hasFocus());
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  // Typing lots reaches the ticket; "发出委托" with the confirmation answered.
  QTest::keyClicks(dialog.lotsEdit(), "4");
  EXPECT_EQ(dialog.ticket().lots(), "4");
  prompts_.answers = {kAnswerYes};
  QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.ticket().result().kind, "1");
  EXPECT_EQ(dialog.ticket().result().price, "480.56");
  EXPECT_EQ(dialog.ticket().result().quantity, "4");
  EXPECT_EQ(shell::AppSettings().PopupWindowPx, dialog.pos().x()) << "the position is kept";
}

TEST_F(TicketsUiTest, CancelTicketRelabelsItsButton) {
  shell::AppSettings().SDCKKKP = 1;
  fake_.Script({{0, QuoteReplyText()}, {0, "A|||Y|"}});
  QuoteTable quotes;
  CancelTicketDialog dialog(quotes, nullptr,
                            CancelTicketOpening{"7", "au2706", "TC1", "0", "0", "0", "2", "480.00", "", "", 10, 10});
  dialog.show();
  Settle();
  EXPECT_EQ(dialog.mainButton()->text(), QString::fromUtf8("撤销委托"));
  QTest::keyClick(dialog.priceEdit(), Qt::Key_Down);
  EXPECT_EQ(dialog.priceEdit()->text(), "479.98");
  EXPECT_EQ(dialog.mainButton()->text(), QString::fromUtf8("修改发出"));
  shell::AppSettings().WTXDUseCtrl = 1;
  QTest::keyClick(dialog.priceEdit(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.ticket().result().kind, "2");
  EXPECT_EQ(dialog.ticket().result().price, "479.98");
}

TEST_F(TicketsUiTest, CloseTicketReverseLots) {
  shell::AppSettings().SDCKKKP = 1;
  fake_.Script({{0, QuoteReplyText()}, {0, "A|||Y|"}});
  QuoteTable quotes;
  CloseTicketDialog dialog(quotes, nullptr, CloseTicketOpening{"au2706", "TC1", "0", "1", "1", "3", 10, 10});
  dialog.show();
  Settle();
  EXPECT_EQ(dialog.priceEdit()->text(), "480.50") << "a sell closes at the bid";
  EXPECT_FALSE(dialog.reverseLotsEdit()->isEnabled());
  QTest::mouseClick(dialog.reverseBox(), Qt::LeftButton);
  EXPECT_TRUE(dialog.reverseLotsEdit()->isEnabled());
  EXPECT_EQ(dialog.reverseLotsEdit()->text(), "3");
}

}  // namespace
}  // namespace vk
