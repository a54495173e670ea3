// The trading view on Qt's offscreen platform: tabs and Alt+digit, the
// toggle buttons and the upper-area slots, the splitter bar, Escape, and the
// engine's timer running on while a question of the engine is open.
#include "client/orders/ui/trading_view_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include "client/link/fake_middleware.h"
#include "client/link/request_worker.h"
#include "client/link/ui/qt_text.h"
#include "client/orders/order_engine.h"
#include "protocol/functions.h"
#include "client/requests/session.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "client/views/ui/list_page.h"
#include "client/views/ui/picture_button.h"
#include "client/views/ui/tab_labels.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {
namespace {

FeatureSet Features(bool popup, bool stopOrders) {
  FeatureSet f;
  // The popup flag and the stop-order flag decide which tabs and controls the view builds.
  f.pageList = {0, 3, 6, 7};
  f.popupTicketMode = popup;
  f.stopOrderFeature = stopOrders;
  return f;
}

// The view inside a dialog, as the main window holds it.
struct Host {
  // settings is declared before view, so it is constructed first, as view's initializer needs.
  Host(bool popup, bool stopOrders) : view(Features(popup, stopOrders), settings) {
    auto* layout = new QVBoxLayout(&dialog);
    // The dialog owns the widget. Members are destroyed in reverse order, so the dialog goes first
    // and deletes the widget while view still exists, which the widget's destructor relies on.
    widget = new TradingViewWidget(view, &dialog);
    layout->addWidget(widget);
    dialog.resize(500, 360);
    dialog.show();
    dialog.activateWindow();
    // An active window lets the keyboard shortcuts and the focus checks work.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }
  shell::Settings settings;
  TradingView view;
  QDialog dialog;
  TradingViewWidget* widget;
};

TEST(TradingViewWidget, TabsInOrderAndAltDigitSelectsOnlyExistingOtherTabs) {
  Host host(false, false);
  LabelTabWidget* tabs = host.widget->tabs();
  // With neither feature, the view has six tabs.
  ASSERT_EQ(tabs->count(), 6);
  const char* labels[] = {"&1查委托", "&2查成交", "&3查持仓", "&4查资金", "&5查合约", "&6快捷键"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tabs->labelBar()->label(i), QString::fromUtf8(labels[i]));
  EXPECT_EQ(tabs->currentIndex(), 0);

  QWidget* list = static_cast<ListPage*>(host.widget->page(0))->list();
  list->setFocus();
  // Alt+3 typed into the first page's list reaches the view's shortcut, because its context covers
  // children.
  QTest::keyClick(list, Qt::Key_3, Qt::AltModifier);
  EXPECT_EQ(tabs->currentIndex(), 2);
  EXPECT_EQ(host.view.tabs().current(), 2);
  // Focus ends on page 2 itself or on one of its children.
  EXPECT_TRUE(host.widget->page(2)->isAncestorOf(QApplication::focusWidget()) ||
              host.widget->page(2) == QApplication::focusWidget());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_7, Qt::AltModifier);  // six tabs: nothing
  EXPECT_EQ(tabs->currentIndex(), 2);

  // A mouse click on a tab keeps the rules' state in step.
  QTest::mouseClick(tabs->labelBar(), Qt::LeftButton, {}, tabs->labelBar()->tabRect(4).center());
  EXPECT_EQ(host.view.tabs().current(), 4);
}

TEST(TradingViewWidget, ShortcutTabIsRefreshedWhenChosen) {
  // The store is reset and entry 3 changed before the view is built, so the shortcut page lists
  // these values.
  shell::ShortcutKeyStore() = shell::DefaultShortcutKeys();
  shell::ShortcutKeyStore()[3].shortcut = "cu";
  shell::ShortcutKeyStore()[3].name = GBK("沪铜");
  Host host(false, false);
  auto* page = static_cast<ListPage*>(host.widget->page(5));
  // The page stays empty until its tab is chosen.
  EXPECT_EQ(page->rows().size(), 0u);
  ASSERT_TRUE(host.widget->SelectTab(5));
  // Choosing the tab fills ten rows, with the changed entry at row 3, column 2, and the first row
  // current.
  ASSERT_EQ(page->rows().size(), 10u);
  EXPECT_EQ(page->rows().cell(3, 2), GBK("沪铜"));
  EXPECT_EQ(page->list()->currentIndex().row(), 0);
}

TEST(TradingViewWidget, ToggleButtonsSwitchTheUpperAreaAndSlotsTakeTheirWidgets) {
  Host host(false, false);
  ASSERT_NE(host.widget->boardButton(), nullptr);
  // Without popup mode the bar is hidden; the board starts marked because the upper area starts on
  // the board.
  EXPECT_FALSE(host.widget->splitterBar()->isVisible());
  EXPECT_TRUE(host.widget->boardButton()->marked());
  EXPECT_TRUE(host.widget->quotesBoard()->isVisible());

  auto* board = new QLabel(QStringLiteral("board"));
  auto* panel = new QLabel(QStringLiteral("panel"));
  host.widget->SetQuotesBoard(board);
  host.widget->SetQuickOrderPanel(panel);
  // The new board shows at once because the slot it replaced was current.
  EXPECT_TRUE(board->isVisible());

  QTest::mouseClick(host.widget->orderButton(), Qt::LeftButton);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(board->isVisible());
  EXPECT_TRUE(host.widget->orderButton()->marked());
  EXPECT_FALSE(host.widget->boardButton()->marked());
  EXPECT_EQ(host.view.upperArea(), TradingView::UpperArea::kOrderPanel);
  // The upper area stands beside the buttons, above the tabs.
  EXPECT_GE(panel->mapTo(host.widget, QPoint(0, 0)).x(), 24);
  EXPECT_LE(panel->mapTo(host.widget, QPoint(0, panel->height())).y(), host.widget->tabs()->y());

  QTest::mouseClick(host.widget->boardButton(), Qt::LeftButton);
  EXPECT_TRUE(board->isVisible());
}

TEST(TradingViewWidget, PopupModeSplitterDragMovesTheTabsAndIsStored) {
  {
    Host host(true, true);
    EXPECT_EQ(host.widget->boardButton(), nullptr);
    // Popup mode with stop orders gives eight tabs and no toggle buttons.
    EXPECT_EQ(host.widget->tabs()->count(), 8);
    SplitterBarWidget* bar = host.widget->splitterBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->y(), 135);
    EXPECT_EQ(host.widget->tabs()->y(), 139);
    EXPECT_EQ(bar->width(), host.widget->width() + 4);

    const QPoint start(50, 1);
    QTest::mousePress(bar, Qt::LeftButton, {}, start);
    // A move with the left button held, sent straight to the bar; bar y -40 plus the bar's y of
    // 135 gives a view y of 95.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, -40), bar->mapToGlobal(QPointF(50, -40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    EXPECT_EQ(host.view.splitter().tracking(), 95);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(50, -200));  // far above: stops at the top
    // The release at bar y -200 (view y -65) ends at position 66; the bar is then at 65, the tabs
    // at 69 and the board 65 high.
    EXPECT_EQ(host.view.splitter().position(), 66);
    EXPECT_EQ(bar->y(), 65);
    EXPECT_EQ(host.widget->tabs()->y(), 69);
    EXPECT_EQ(host.widget->quotesBoard()->height(), 65);

    host.dialog.close();
    // Deleting the widget runs its destructor, which stores the settings and removes it from the
    // dialog's children.
    delete host.widget;  // the view goes: its position is kept
    EXPECT_EQ(host.settings.WTSpilitePosition, 66);
  }
}

TEST(TradingViewWidget, EscapeIsSwallowed) {
  Host host(false, false);
  QWidget* list = static_cast<ListPage*>(host.widget->page(0))->list();
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Escape);
  host.widget->setFocus();
  QTest::keyClick(host.widget, Qt::Key_Escape);
  EXPECT_TRUE(host.dialog.isVisible());
}

// The price-change question is a real modal message box: the view's
// 1-second engine timer keeps firing inside its event loop while the trader
// reads it. Nothing goes out while it is open (2.5 s: two ticks at least);
// "否" clicked with the mouse drops the replacement, "是" sends it once.
TEST(TradingViewWidget, NothingIsSentWhileThePriceChangeQuestionIsOpen) {
  // Sends go out through the request worker to the fake middleware; the worker is stopped at the
  // end.
  StartRequestWorkerThread();
  FakeMiddleware fake;
  struct BoxPrompts : Prompts {
    QMessageBox::StandardButton click = QMessageBox::No;
    FakeMiddleware* fake = nullptr;
    int asked = 0, sentWhileOpen = -1;
    int Show(const std::string& text, const std::string& caption, PromptButtons, PromptIcon) override {
      ++asked;
      QMessageBox box(QMessageBox::Question, FromGbk(caption), FromGbk(text), QMessageBox::Yes | QMessageBox::No);
      // Parented to the box, the timer fires 2.5 s later while the box is still open, records the
      // send count, then clicks the chosen button.
      QTimer::singleShot(2500, &box, [&] {
        sentWhileOpen = fake->SendCount();
        QTest::mouseClick(box.button(click), Qt::LeftButton);
      });
      // exec runs a nested event loop, in which the view's engine timer keeps firing.
      return box.exec() == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
    }
  } prompts;
  prompts.fake = &fake;
  SetPrompts(&prompts);
  // A cancel report: the order was cancelled after 2 of its 5 lots filled.
  auto cancelled = [] {
    // Fields 1 to 41 are joined, each followed by '|'; f[0] is not used and unset fields stay
    // empty.
    std::string f[42];
    f[1] = "A";
    f[4] = std::to_string(kPushCancelReport);
    f[9] = "100";
    f[12] = "cu2702";
    f[14] = "b";
    f[22] = "5";
    f[24] = "2";
    f[26] = "3";
    f[36] = "S1";
    f[39] = "000000000002";
    f[41] = "0";
    std::string r;
    for (int i = 1; i <= 41; ++i) r += f[i] + "|";
    return r;
  }();
  for (auto click : {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(click == QMessageBox::Yes ? "yes" : "no");
    // Each answer gets a fresh view and engine.
    Host host(true, true);
    OrderEngine& engine = host.view.engine();
    OrderInfo listed;
    listed.f[OrderInfo::kOrderNo] = "100";
    listed.f[OrderInfo::kSeat] = "S1";
    listed.f[OrderInfo::kLots] = "5";
    listed.f[OrderInfo::kStatus] = "a";
    listed.f[OrderInfo::kUpdateStamp] = "000000000001";
    {
      // The shared order list is replaced under its mutex.
      std::lock_guard lock(OrderListMutex());
      OrderList() = {listed};
    }
    PriceChangeEntry change;
    change.oldOrderNo = "100";
    change.exchange = "SHFE";
    change.contract = "cu2702";
    change.buySell = "0";
    change.openClose = "0";
    change.hedge = "0";
    change.quantity = "5";
    change.price = "3130";
    engine.AddPriceChange(change);
    // One scripted reply for the replacement request.
    fake.Script({{0, "A|||Y|101|SHFE||cu2702|"}});
    const int sentBefore = fake.SendCount();
    prompts.click = click;
    prompts.asked = 0;
    // The question is asked inside this call, so the call returns only after the box is answered.
    ASSERT_TRUE(engine.OnPushedRecord(cancelled));
    EXPECT_EQ(prompts.asked, 1);
    EXPECT_EQ(prompts.sentWhileOpen, sentBefore) << "nothing before the answer";
    // 1.2 s leaves room for one engine tick after the answer.
    QTest::qWait(1200);  // one more tick after the answer
    EXPECT_EQ(fake.SendCount() - sentBefore, click == QMessageBox::Yes ? 1 : 0);
    // Either answer empties the price-change list.
    EXPECT_TRUE(engine.PriceChanges().empty());
    QTest::qWait(200);
  }
  // prompts is local, so it is unregistered before it goes out of scope.
  SetPrompts(nullptr);
  // The callback pumps Qt events while the worker stops.
  StopRequestWorker([] { QCoreApplication::processEvents(); });
}

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  // The QApplication must exist before any widget is created.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
