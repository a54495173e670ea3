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
#include "client/orders/ui/keyboard_test_support.h"
#include "client/orders/ui/stop_ticket_dialog.h"
#include "client/orders/ui/ticket_dialogs.h"
#include "client/requests/session.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// Builds a reply of 28 pipe-terminated fields, f[1] through f[28], with f[0] never written; it
// starts "A|||Y|SHFE||au2706|". The asserts below read field 18 back as the buy price, fields 13
// and 17 as the sell price and field 21 in the upper-limit label.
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

// Each test scripts the fake link's replies before building its dialog, because the dialog sends
// its requests while it opens.
class TicketsUiTest : public testing_support::OrdersTest {
 protected:
  // The QApplication is built once for the whole suite. argc and argv are static because Qt keeps
  // references to them for as long as the application lives.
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
  // Every test starts from the same feature set, and the first contract of the table gets seat
  // "S1".
  void SetUp() override {
    OrdersTest::SetUp();
    Session().features = FeatureSet{{kPageOrders, kPageParked}, true, true, false};
    ContractTable()[0].f[ContractInfo::kSeat] = "S1";
  }
  // Lets the worker's replies and the ticket's posts through.
  static void Settle() {
    // Polls at most 100 times, 10 ms apart, so about a second. Once the link is idle it runs two
    // more event passes, so posts queued by the last reply are handled too. If the link stays busy
    // it just returns and leaves the asserts to fail.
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
  // Shows `dialog` as the active window, its opening messages handled.
  static bool ShowActive(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    // Typed keys only reach the dialog once it is the active window. A timeout returns false, and
    // callers wrap the call in ASSERT_TRUE.
    if (!QTest::qWaitForWindowActive(&dialog)) return false;
    Settle();
    return true;
  }
  static inline QApplication* app_ = nullptr;
};

TEST_F(TicketsUiTest, OrderTicketKeysAndSend) {
  shell::AppSettings().SDCKKKP = 1;
  // Two replies are scripted: the quote record first, then the shorter "A|||Y|" reply.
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
  // One tick up from the ask: 480.54 + 0.02 = 480.56. The edit and the ticket must both hold the
  // new price.
  QTest::keyClick(dialog.priceEdit(), Qt::Key_Up);
  EXPECT_EQ(dialog.priceEdit()->text(), "480.56");
  EXPECT_EQ(dialog.ticket().price(), "480.56");
  QTest::keyClick(dialog.priceEdit(), Qt::Key_Return);
  EXPECT_FALSE(dialog.priceEdit()->hasFocus());
  // Escape is swallowed by the dialog, so it stays open.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  // Typing lots reaches the ticket; "发出委托" with the confirmation answered.
  QTest::keyClicks(dialog.lotsEdit(), "4");
  EXPECT_EQ(dialog.ticket().lots(), "4");
  // The answer is queued before the click, because the confirmation prompt is shown inside the
  // send.
  prompts_.answers = {kAnswerYes};
  QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.ticket().result().kind, "1");
  EXPECT_EQ(dialog.ticket().result().price, "480.56");
  EXPECT_EQ(dialog.ticket().result().quantity, "4");
  // On close the dialog's x position is written back to the settings.
  EXPECT_EQ(shell::AppSettings().PopupWindowPx, dialog.pos().x()) << "the position is kept";
}

// Contracts whose codes share their first letters: Qt's inline completion
// would make the box hold the first of them after one letter.
void SharedLetterContracts() {
  using testing_support::Contract;
  // Two pairs of contracts, each pair sharing a prefix ("m27", "cu2"), on two exchanges with two
  // seats.
  ContractTable() = {Contract("DCE", "m2701", "", "1"), Contract("DCE", "m2709", "", "1"),
                     Contract("SHFE", "cu2612", "", "10"), Contract("SHFE", "cu2703", "", "10")};
  ContractTable()[0].f[ContractInfo::kSeat] = ContractTable()[1].f[ContractInfo::kSeat] = "S2";
  ContractTable()[2].f[ContractInfo::kSeat] = ContractTable()[3].f[ContractInfo::kSeat] = "S1";
  // The shortcut store is reset to its defaults first, so only entries 3 and 5 differ from them.
  shell::ShortcutKeyStore() = shell::DefaultShortcutKeys();
  shell::ShortcutKeyStore()[3].shortcut = "cu2612";  // a whole contract
  shell::ShortcutKeyStore()[5].shortcut = "m27";     // a product, the month typed after it
}

std::string ContractQuoteReply(const std::string& contract) {
  // rfind(prefix, 0) == 0 is a starts-with test. Copper gets its own prices, others get the
  // soybean-meal ones.
  bool copper = contract.rfind("cu", 0) == 0;
  return testing_support::QuoteRecordText({{5, copper ? "SHFE" : "DCE"}, {7, contract}, {13, copper ? "70000" : "3200"},
                                           {17, copper ? "70000" : "3200"}, {18, copper ? "70010" : "3201"},
                                           {21, copper ? "75000" : "3400"}, {22, copper ? "65000" : "3000"}});
}

TEST_F(TicketsUiTest, TypedCodesGiveExactlyThatContractLotsAndPrice) {
  using testing_support::PressKey;
  using testing_support::TypeKeys;
  SharedLetterContracts();
  shell::AppSettings().SDCKKKP = 1;
  // With WTXDUseCtrl set, Ctrl+Enter sends from whichever control has the focus.
  shell::AppSettings().WTXDUseCtrl = 1;
  struct Case {
    const char* keys;      // typed into the contract box, then on into whatever has the focus
    const char* contract;  // what the ticket then holds
    const char* lots;
    const char* price;
  } cases[] = {
      {"m2709", "m2709", "7", "3150"},     {"M2701", "m2701", "12", "3099"},
      {"cu2703", "cu2703", "3", "70010"},  {"cu2612", "cu2612", "1", "69990"},
      {"3", "cu2612", "2", "70020"},       {"509", "m2709", "4", "3188"},
  };
  // Each case builds a fresh dialog and quote table. The case's replies are scripted first, since
  // typing a whole code loads the contract and asks for its quote.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    fake_.Script({{0, ContractQuoteReply(c.contract)}, {0, "A|||Y|"}});
    QuoteTable quotes;
    // Opened empty, as the order hot key opens it: the focus waits in the box.
    OrderTicketDialog dialog(quotes, nullptr, OrderTicketOpening{"", "0", "0", "", 10, 10});
    ASSERT_TRUE(ShowActive(dialog));
    ASSERT_TRUE(dialog.contractBox()->hasFocus());
    // "M2701" checks that upper case still finds m2701. "3" picks shortcut 3 (cu2612). "509" picks
    // shortcut 5's "m27" and then the month "09", giving m2709.
    TypeKeys(QString::fromLatin1(c.keys));
    EXPECT_EQ(dialog.contractBox()->currentText(), QString::fromLatin1(c.contract));
    EXPECT_TRUE(dialog.lotsEdit()->hasFocus()) << "a whole code moves on to the lots";
    // Lots, Enter, the price over the quote's (whenever its reply comes).
    TypeKeys(QString::fromLatin1(c.lots));
    PressKey(Qt::Key_Return);
    EXPECT_TRUE(dialog.priceEdit()->hasFocus());
    Settle();
    // Ctrl+A selects the price the quote filled in, so the typed price replaces it rather than
    // being added to it.
    PressKey(Qt::Key_A, Qt::ControlModifier);  // over the quote's price
    TypeKeys(QString::fromLatin1(c.price));
    Settle();
    EXPECT_EQ(dialog.ticket().loadedContract(), c.contract);
    EXPECT_EQ(dialog.lotsEdit()->text(), QString::fromLatin1(c.lots));
    EXPECT_EQ(dialog.priceEdit()->text(), QString::fromLatin1(c.price));
    PressKey(Qt::Key_Return, Qt::ControlModifier);
    // On failure, the message shows the last prompt's text (converted from GBK), which is usually
    // why the send was refused.
    ASSERT_FALSE(dialog.isVisible()) << (prompts_.shown.empty() ? "" : GbkToUtf8(prompts_.shown.back().text));
    const TicketResult& r = dialog.ticket().result();
    EXPECT_EQ(r.kind, "1");
    EXPECT_EQ(r.contract, c.contract);
    EXPECT_EQ(r.quantity, c.lots);
    EXPECT_EQ(r.price, c.price);
    // The exchange in the result comes from the loaded contract: cu* maps to SHFE, others to DCE.
    EXPECT_EQ(r.exchange, std::string(c.contract).rfind("cu", 0) == 0 ? "SHFE" : "DCE");
  }
}

TEST_F(TicketsUiTest, AnUnknownCodeStaysAndAChosenEntryLoads) {
  using testing_support::PickFromDropDown;
  using testing_support::TypeKeys;
  SharedLetterContracts();
  shell::AppSettings().SDCKKKP = 1;
  QuoteTable quotes;
  // The second opening field is "1" here, which the bid assertion below treats as a sell.
  OrderTicketDialog dialog(quotes, nullptr, OrderTicketOpening{"", "1", "0", "", 10, 10});
  ASSERT_TRUE(ShowActive(dialog));
  // No such contract: the text stays, the focus too, nothing is asked.
  TypeKeys("m2799");
  EXPECT_EQ(dialog.contractBox()->currentText(), "m2799");
  EXPECT_TRUE(dialog.contractBox()->hasFocus());
  // An unknown code sends nothing over the link. The send click then only prompts.
  EXPECT_TRUE(fake_.Calls().empty());
  prompts_.shown.clear();
  QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
  ASSERT_FALSE(prompts_.shown.empty());
  EXPECT_EQ(prompts_.shown.back().text, GBK("没有对应的交易编码"));
  // Chosen from the list: loaded and kept, the order can go.
  dialog.contractBox()->setFocus();
  // The replies are scripted before picking, because choosing an entry from the list loads the
  // contract and requests its quote.
  fake_.Script({{0, ContractQuoteReply("m2709")}, {0, "A|||Y|"}});
  ASSERT_TRUE(PickFromDropDown(dialog.contractBox(), "m2709"));
  Settle();
  EXPECT_EQ(dialog.contractBox()->currentText(), "m2709");
  EXPECT_EQ(dialog.ticket().loadedContract(), "m2709");
  EXPECT_EQ(dialog.codeBox()->count(), 1);
  EXPECT_TRUE(dialog.lotsEdit()->hasFocus());
  // The bid (3200) is filled in, not the ask (3201).
  EXPECT_EQ(dialog.priceEdit()->text(), "3200") << "a sell takes the bid";
  QTest::keyClicks(dialog.lotsEdit(), "2");
  prompts_.answers = {kAnswerYes};
  QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible()) << GbkToUtf8(prompts_.shown.back().text);
  EXPECT_EQ(dialog.ticket().result().contract, "m2709");
  EXPECT_EQ(dialog.ticket().result().quantity, "2");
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
  // One tick down, 480.00 − 0.02 = 479.98. The button's label switches from "撤销委托" to "修改发出" once
  // the price differs from the order's.
  QTest::keyClick(dialog.priceEdit(), Qt::Key_Down);
  EXPECT_EQ(dialog.priceEdit()->text(), "479.98");
  EXPECT_EQ(dialog.mainButton()->text(), QString::fromUtf8("修改发出"));
  // The setting is read when the key comes, so changing it after opening still takes effect.
  shell::AppSettings().WTXDUseCtrl = 1;
  QTest::keyClick(dialog.priceEdit(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(dialog.isVisible());
  // A price change gives kind "2", where an accepted order ticket gives "1".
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
  // The reverse-lots edit stays disabled until the reverse box is ticked. Then it shows "3", the
  // last string of the opening.
  EXPECT_FALSE(dialog.reverseLotsEdit()->isEnabled());
  QTest::mouseClick(dialog.reverseBox(), Qt::LeftButton);
  EXPECT_TRUE(dialog.reverseLotsEdit()->isEnabled());
  EXPECT_EQ(dialog.reverseLotsEdit()->text(), "3");
}

// A held stop order of a gold buy filled at 480 (tick 0.02).
StopTicketOpening HeldStop(bool isNew) {
  StopTicketOpening v;
  // A new stop has no stop number; a held one carries "S7".
  v.stopNo = isNew ? "" : "S7";
  v.openOrderNo = "O9";
  v.contract = "au2706";
  v.tradeCode = "TC1";
  v.buySell = "0";
  v.openClose = "0";
  v.hedge = "0";
  v.openLots = "2";
  v.openPrice = "480";
  // Prices are given unpadded and shown with two decimals: 478 becomes "478.00" and 483.4 becomes
  // "483.40".
  v.stopLoss = "478";
  v.takeProfit = "483.4";
  v.closeMethod = "1";
  v.reverseTicks = "2";
  v.isNew = isNew;
  v.filled = true;
  v.x = v.y = 10;
  return v;
}

TEST_F(TicketsUiTest, StopTicketKeysAndEditsReachTheTicket) {
  shell::AppSettings().SDCKKKP = 1;
  fake_.Script({{0, QuoteReplyText()}, {0, "A|||Y|"}});
  QuoteTable quotes;
  StopTicketDialog dialog(quotes, nullptr, HeldStop(false));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  Settle();
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("修改止损止盈单"));
  // Held mode: the title asks to modify, and the focus opens in the take-profit edit.
  EXPECT_EQ(dialog.takeProfitEdit()->text(), "483.40");
  EXPECT_EQ(dialog.stopLossEdit()->text(), "478.00");
  EXPECT_TRUE(dialog.takeProfitEdit()->hasFocus());
  EXPECT_FALSE(dialog.sendButton()->isEnabled()) << "nothing changed yet";

  // Up/Down step by the tick and enable "修改发出" while a price differs.
  QTest::keyClick(dialog.takeProfitEdit(), Qt::Key_Up);
  // One tick up: 483.40 → 483.42. The send button turns on because the price now differs from the
  // held one. Stepping back down to 483.40 turns it off again.
  EXPECT_EQ(dialog.takeProfitEdit()->text(), "483.42");
  EXPECT_EQ(dialog.ticket().takeProfit(), "483.42");
  EXPECT_TRUE(dialog.sendButton()->isEnabled());
  QTest::keyClick(dialog.takeProfitEdit(), Qt::Key_Down);
  EXPECT_EQ(dialog.ticket().takeProfit(), "483.40");
  EXPECT_FALSE(dialog.sendButton()->isEnabled());

  // Enter moves on to the stop-loss, which steps on its own; Escape stays.
  QTest::keyClick(dialog.takeProfitEdit(), Qt::Key_Return);
  ASSERT_TRUE(dialog.stopLossEdit()->hasFocus());
  // Stepping the stop-loss (478.00 → 477.98) leaves the take-profit as it was.
  QTest::keyClick(dialog.stopLossEdit(), Qt::Key_Down);
  EXPECT_EQ(dialog.ticket().stopLoss(), "477.98");
  EXPECT_EQ(dialog.ticket().takeProfit(), "483.40");
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());

  // Typing replaces the price in the ticket.
  dialog.stopLossEdit()->selectAll();
  QTest::keyClicks(dialog.stopLossEdit(), "476.5");
  EXPECT_EQ(dialog.stopLossEdit()->text(), "476.5") << "what is typed stays as typed";
  EXPECT_EQ(dialog.ticket().stopLoss(), "476.5");

  // "立刻满足" with the last price above the fill: the take-profit becomes
  // the last price, on screen too, and nothing closes.
  quotes.OnQuotePush(testing_support::QuoteRecordText(
      {{5, "SHFE"}, {7, "au2706"}, {13, "481.00"}, {21, "490.00"}, {22, "470.00"}}, true));
  ASSERT_TRUE(dialog.satisfyButton()->isEnabled());
  QTest::mouseClick(dialog.satisfyButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.takeProfitEdit()->text(), "481.00");

  // The result carries the open order's number (O9), not the stop number. The stop-loss stays
  // exactly as typed.
  QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  const TicketResult& r = dialog.ticket().result();
  EXPECT_EQ(r.kind, "2");
  EXPECT_EQ(r.orderNo, "O9");
  EXPECT_EQ(r.takeProfit, "481.00");
  EXPECT_EQ(r.stopLoss, "476.5");
}

TEST_F(TicketsUiTest, StopTicketButtonsOfEachMode) {
  struct Case {
    const char* what;
    bool isNew;
    // A pointer to the accessor, so each case presses a different button through the same code.
    QPushButton* (StopTicketDialog::*button)() const;
    const char* sendText;
    bool deleteOn, satisfyOn;
    const char* kind;  // the result after the click
  } cases[] = {
      {"held: 删除", false, &StopTicketDialog::deleteButton, "修改发出", true, true, "1"},
      {"new: 发出 at once", true, &StopTicketDialog::sendButton, "发出", false, false, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell::AppSettings().SDCKKKP = 1;
    fake_.Script({{0, QuoteReplyText()}, {0, "A|||Y|"}});
    QuoteTable quotes;
    StopTicketDialog dialog(quotes, nullptr, HeldStop(c.isNew));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Settle();
    EXPECT_EQ(dialog.sendButton()->text(), QString::fromUtf8(c.sendText));
    EXPECT_EQ(dialog.deleteButton()->isEnabled(), c.deleteOn);
    EXPECT_EQ(dialog.satisfyButton()->isEnabled(), c.satisfyOn);
    // The buttons are reached with the keyboard too: Space presses the focused one.
    QPushButton* b = (dialog.*c.button)();
    b->setFocus();
    // A focused QPushButton clicks on Space, so this goes through the same path as a mouse click.
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ticket().result().kind, c.kind);
  }
  // "取消" closes with nothing to do, whatever was stepped.
  fake_.Script({{0, QuoteReplyText()}, {0, "A|||Y|"}});
  QuoteTable quotes;
  StopTicketDialog dialog(quotes, nullptr, HeldStop(false));
  dialog.show();
  Settle();
  QTest::keyClick(dialog.takeProfitEdit(), Qt::Key_Up);
  ASSERT_TRUE(dialog.sendButton()->isEnabled());
  QPushButton* cancel = nullptr;
  // There is no accessor for the cancel button, so it is found by its label.
  for (QPushButton* p : dialog.findChildren<QPushButton*>())
    if (p->text() == QString::fromUtf8("取消")) cancel = p;
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  // Cancelling gives kind "0" even though a price was stepped and send had been enabled.
  EXPECT_EQ(dialog.ticket().result().kind, "0");
}

}  // namespace
}  // namespace vk
