// The money pages' widgets: what they show, how the keyboard moves, and
// that their boxes reach the plain pages and come back (the rules
// themselves are tested on the plain classes).
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "client/funds/ui/money_views.h"
#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/link/ui/qt_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {
namespace {

// Shares one QApplication and one request worker thread across the suite.
class MoneyViewsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static because QApplication keeps referring to argc and argv for as long as it exists.
    static int argc = 1;
    static char name[] = "money_views_ui_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    StartRequestWorkerThread();
  }
  static void TearDownTestSuite() {
    // The worker stops before the application it posts to is deleted.
    StopRequestWorker();
    delete app_;
    app_ = nullptr;
  }
  static inline QApplication* app_ = nullptr;
  void SetUp() override {
    // Each test starts with the same login values, recorded prompts and one bank and one
    // withdrawal account.
    SetLoginValues({"mac", "cid", "svelkora", "800", "pw"});
    SetPrompts(&prompts_);
    BankAccounts() = {{{"0102", GBK("工商银行"), "6222", "1", ""}}};
    WithdrawalAccounts() = {{{"800", "0102", GBK("工商银行"), "6222", GBK("上海分行")}}};
  }
  void TearDown() override { SetPrompts(nullptr); }
  // Lets the worker answer and the completion reach the window.
  void Settle() {
    // Up to 400 rounds of 5 ms, about two seconds; it stops early once no batch is held and the
    // fake has sent at least one reply.
    for (int i = 0; i < 400; ++i) {
      QApplication::processEvents();
      if (!IsBatchHeld() && fake_.SendCount() > 0) break;
      QTest::qWait(5);
    }
    // One more pass delivers a completion posted just as the loop ended.
    QApplication::processEvents();
  }
  std::vector<std::string> alerts_;
  // Records each alert text so a test can check what was raised.
  std::function<void(const std::string&, int)> alert_ = [this](const std::string& t, int) { alerts_.push_back(t); };
  FakeMiddleware fake_;
  RecordingPrompts prompts_;
};

TEST_F(MoneyViewsTest, TransferPageKeyboardAndAccountChoice) {
  TransferPageView view(nullptr, alert_);
  view.resize(800, 400);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QTreeWidget* accounts = view.accountList();
  ASSERT_EQ(accounts->topLevelItemCount(), 1);
  EXPECT_EQ(accounts->topLevelItem(0)->text(1), QString::fromUtf8("工商银行"));
  // The currency column is declared with width 0, so it is hidden.
  EXPECT_TRUE(accounts->isColumnHidden(3)) << "the currency column has width 0";
  EXPECT_TRUE(accounts->header()->sectionsMovable());
  // The transfers list starts at y 172, as resizeEvent places it.
  EXPECT_EQ(view.transferList()->geometry().top(), 172);
  EXPECT_EQ(view.kindBox()->count(), 3);

  // The scripted reply carries -3.50, which should reach the transferable box.
  fake_.Script({{0, "A|||Y|-3.50|"}});
  accounts->setCurrentItem(accounts->topLevelItem(0));
  QRect r = accounts->visualItemRect(accounts->topLevelItem(0));
  QTest::mouseClick(accounts->viewport(), Qt::LeftButton, {}, r.center());
  // The double click runs Pull, ChooseAccount and Show, the path the first reply takes.
  QTest::mouseDClick(accounts->viewport(), Qt::LeftButton, {}, r.center());
  Settle();
  EXPECT_EQ(view.transferableBox()->text(), "-3.50");
  // The transfer page shows its transferable amount in red whether it is negative or not.
  EXPECT_EQ(view.transferableBox()->palette().color(QPalette::Text), QColor(255, 0, 128));
  EXPECT_TRUE(view.kindBox()->hasFocus());

  // Enter and Down walk to "发送", Up walks back.
  QTest::keyClick(view.kindBox(), Qt::Key_Return);
  EXPECT_TRUE(view.fundsPasswordBox()->hasFocus());
  QTest::keyClick(view.fundsPasswordBox(), Qt::Key_Down);
  EXPECT_TRUE(view.bankPasswordBox()->hasFocus());
  // Tab is swallowed, so focus stays on the bank password box.
  QTest::keyClick(view.bankPasswordBox(), Qt::Key_Tab);
  EXPECT_TRUE(view.bankPasswordBox()->hasFocus()) << "Tab is swallowed";
  QTest::keyClick(view.bankPasswordBox(), Qt::Key_Return);
  QTest::keyClick(view.amountBox(), Qt::Key_Return);
  EXPECT_TRUE(view.sendButton()->hasFocus());
  QTest::keyClick(view.sendButton(), Qt::Key_Up);
  EXPECT_TRUE(view.amountBox()->hasFocus());

  // Enter on "发送" submits what the boxes hold: kind 1 without a bank password.
  view.sendButton()->setFocus();
  QTest::keyClick(view.sendButton(), Qt::Key_Return);
  EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{GBK("银行密码为空")});
  EXPECT_TRUE(view.bankPasswordBox()->hasFocus());
}

TEST_F(MoneyViewsTest, TransferPageSendsTheBoxesAndEmptiesThemAfterSuccess) {
  TransferPageView view(nullptr, alert_);
  view.resize(800, 400);
  view.show();
  // The account is chosen through the page object, not the widgets.
  view.page().ChooseAccount(0);  // no reply scripted: the failure is an alert
  Settle();
  view.kindBox()->setCurrentIndex(1);
  view.fundsPasswordBox()->setText("fpw");
  view.amountBox()->setText("12.5");
  // Answers yes to the confirmation the page asks before sending.
  prompts_.answers = {kAnswerYes};
  // One transfer row; its twelfth field, f[11], is the bank code shown in the list's second
  // column.
  fake_.Script({{0, "A|||Y|800|S9|" + GBK("工商银行") + "|0102|6222|10:00:00|" + GBK("保证金转银行卡") +
                        "|12.50|ok|done|"}});
  view.sendButton()->click();
  Settle();
  ASSERT_EQ(view.transferList()->topLevelItemCount(), 1);
  EXPECT_EQ(view.transferList()->topLevelItem(0)->text(0), "S9");
  EXPECT_EQ(view.transferList()->topLevelItem(0)->text(1), "0102");
  EXPECT_TRUE(view.fundsPasswordBox()->text().isEmpty());
  EXPECT_TRUE(view.amountBox()->text().isEmpty());
  EXPECT_EQ(view.kindBox()->currentIndex(), 0);
  // After a successful transfer the boxes are emptied, the kind reset and focus sent back to the
  // account list.
  EXPECT_TRUE(view.accountList()->hasFocus());
  // Field 8 of the last request carries the funds password typed into the box.
  EXPECT_EQ(GetField(fake_.Calls().back().request, 8), "fpw");
}

TEST_F(MoneyViewsTest, ReservationPageLayoutAndTabs) {
  ReservationPageView view("800", "20261214", nullptr, alert_);
  view.resize(640, 420);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_EQ(view.tabs()->count(), 2);
  EXPECT_EQ(view.tabs()->tabText(1), QString::fromUtf8("查询预约出金"));
  QWidget* first = view.tabs()->widget(0);
  // The list ends 40 px above the tab page's bottom, so its height is height − 140; the buttons
  // sit 10 px below it.
  EXPECT_EQ(view.reservationList()->geometry(), QRect(4, 100, first->width() - 8, first->height() - 140));
  EXPECT_EQ(view.confirmButton()->geometry(), QRect(30, first->height() - 30, 80, 25));
  EXPECT_EQ(view.withdrawableButton()->geometry().left(), 390);
  EXPECT_EQ(view.reservationList()->headerItem()->text(6), QString::fromUtf8(" 处理结果"));
  EXPECT_EQ(view.startDateBox()->text(), "20261214");
  // Alt+digit sent to the view reaches keyPressEvent, which switches tabs.
  QTest::keyClick(&view, Qt::Key_2, Qt::AltModifier);
  EXPECT_EQ(view.tabs()->currentIndex(), 1);
  QTest::keyClick(&view, Qt::Key_1, Qt::AltModifier);
  EXPECT_EQ(view.tabs()->currentIndex(), 0);

  view.fundsPasswordBox()->setFocus();
  QTest::keyClick(view.fundsPasswordBox(), Qt::Key_Return);
  EXPECT_TRUE(view.amountBox()->hasFocus());
  view.amountBox()->setText("100.555");
  // No account has been chosen, so the page's first check fails on the empty bank code.
  view.confirmButton()->click();
  EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{GBK("银行代码为空")});
}

TEST_F(MoneyViewsTest, PasswordPageChecksThenEmptiesItsBoxes) {
  PasswordPageView view(nullptr, alert_);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_TRUE(view.typeBox()->hasFocus());
  QTest::keyClick(view.typeBox(), Qt::Key_Down);
  EXPECT_TRUE(view.oldBox()->hasFocus());
  EXPECT_EQ(view.typeBox()->currentIndex(), 0) << "Down moves on rather than changing the type";
  view.typeBox()->setCurrentIndex(1);
  view.oldBox()->setText("old");
  view.newBox()->setText("Abc");
  // The new password and confirmation differ only in case, so the check fails and focus goes to
  // the new password box.
  view.confirmationBox()->setText("abc");
  view.confirmButton()->click();
  EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{GBK("新密码与确认密码不一致")});
  EXPECT_TRUE(view.newBox()->hasFocus());
  EXPECT_EQ(view.oldBox()->text(), "old") << "a failed check keeps the boxes";

  view.confirmationBox()->setText("Abc");
  // An empty success reply; the boxes are already emptied before Settle, because Confirm resets
  // the page before the reply arrives.
  fake_.Script({{0, "A|||Y||"}});
  view.confirmButton()->click();
  EXPECT_TRUE(view.oldBox()->text().isEmpty() && view.newBox()->text().isEmpty());
  EXPECT_EQ(view.typeBox()->currentIndex(), 0);
  Settle();
  // Field 4 of the request is the function code, and a success prompt follows the reply.
  EXPECT_EQ(GetField(fake_.Calls().back().request, 4), "5014");
  EXPECT_EQ(prompts_.Texts().back(), GBK("修改资金密码成功！"));
}

}  // namespace
}  // namespace vk
