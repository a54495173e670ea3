// The trading view on Qt's offscreen platform: tabs and Alt+digit, the
// toggle buttons and the upper-area slots, the splitter bar, Escape.
#include "client/orders/ui/trading_view_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include "client/link/ui/qt_text.h"
#include "client/requests/session.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "client/views/ui/list_page.h"
#include "client/views/ui/picture_button.h"
#include "client/views/ui/tab_labels.h"
#include "platform/gbk.h"

namespace vk {
namespace {

FeatureSet Features(bool popup, bool stopOrders) {
  FeatureSet f;
  f.pageList = {0, 3, 6, 7};
  f.popupTicketMode = popup;
  f.stopOrderFeature = stopOrders;
  return f;
}

// The view inside a dialog, as the main window holds it.
struct Host {
  Host(bool popup, bool stopOrders) : view(Features(popup, stopOrders), settings) {
    auto* layout = new QVBoxLayout(&dialog);
    widget = new TradingViewWidget(view, &dialog);
    layout->addWidget(widget);
    dialog.resize(500, 360);
    dialog.show();
    dialog.activateWindow();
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
  ASSERT_EQ(tabs->count(), 6);
  const char* labels[] = {"&1查委托", "&2查成交", "&3查持仓", "&4查资金", "&5查合约", "&6快捷键"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tabs->labelBar()->label(i), QString::fromUtf8(labels[i]));
  EXPECT_EQ(tabs->currentIndex(), 0);

  QWidget* list = static_cast<ListPage*>(host.widget->page(0))->list();
  list->setFocus();
  QTest::keyClick(list, Qt::Key_3, Qt::AltModifier);
  EXPECT_EQ(tabs->currentIndex(), 2);
  EXPECT_EQ(host.view.tabs().current(), 2);
  EXPECT_TRUE(host.widget->page(2)->isAncestorOf(QApplication::focusWidget()) ||
              host.widget->page(2) == QApplication::focusWidget());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_7, Qt::AltModifier);  // six tabs: nothing
  EXPECT_EQ(tabs->currentIndex(), 2);

  // A mouse click on a tab keeps the rules' state in step.
  QTest::mouseClick(tabs->labelBar(), Qt::LeftButton, {}, tabs->labelBar()->tabRect(4).center());
  EXPECT_EQ(host.view.tabs().current(), 4);
}

TEST(TradingViewWidget, ShortcutTabIsRefreshedWhenChosen) {
  shell::ShortcutKeyStore() = shell::DefaultShortcutKeys();
  shell::ShortcutKeyStore()[3].shortcut = "cu";
  shell::ShortcutKeyStore()[3].name = GBK("沪铜");
  Host host(false, false);
  auto* page = static_cast<ListPage*>(host.widget->page(5));
  EXPECT_EQ(page->rows().size(), 0u);
  ASSERT_TRUE(host.widget->SelectTab(5));
  ASSERT_EQ(page->rows().size(), 10u);
  EXPECT_EQ(page->rows().cell(3, 2), GBK("沪铜"));
  EXPECT_EQ(page->list()->currentIndex().row(), 0);
}

TEST(TradingViewWidget, ToggleButtonsSwitchTheUpperAreaAndSlotsTakeTheirWidgets) {
  Host host(false, false);
  ASSERT_NE(host.widget->boardButton(), nullptr);
  EXPECT_FALSE(host.widget->splitterBar()->isVisible());
  EXPECT_TRUE(host.widget->boardButton()->marked());
  EXPECT_TRUE(host.widget->quotesBoard()->isVisible());

  auto* board = new QLabel(QStringLiteral("board"));
  auto* panel = new QLabel(QStringLiteral("panel"));
  host.widget->SetQuotesBoard(board);
  host.widget->SetQuickOrderPanel(panel);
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
    EXPECT_EQ(host.widget->tabs()->count(), 8);
    SplitterBarWidget* bar = host.widget->splitterBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->y(), 135);
    EXPECT_EQ(host.widget->tabs()->y(), 139);
    EXPECT_EQ(bar->width(), host.widget->width() + 4);

    const QPoint start(50, 1);
    QTest::mousePress(bar, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(50, -40), bar->mapToGlobal(QPointF(50, -40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    EXPECT_EQ(host.view.splitter().tracking(), 95);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(50, -200));  // far above: stops at the top
    EXPECT_EQ(host.view.splitter().position(), 66);
    EXPECT_EQ(bar->y(), 65);
    EXPECT_EQ(host.widget->tabs()->y(), 69);
    EXPECT_EQ(host.widget->quotesBoard()->height(), 65);

    host.dialog.close();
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

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
