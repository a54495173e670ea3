// The related-orders page on Qt's offscreen platform as the trading view's
// eighth tab: "查询关联委托" of the orders page switches to it and hands it
// the number (1035), the texts and buttons mirror the page's rules, the
// focus lands on "刷新"; Enter in the edit refreshes; "修改止损止盈单"
// opens the ticket answered to the stop-order page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeView>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "client/conditional/cond_orders.h"
#include "client/conditional/ui/related_orders_page_view.h"
#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/orders/trading_view.h"
#include "client/orders/ui/trading_view_widget.h"
#include "client/requests/session.h"
#include "client/shell/settings.h"
#include "client/views/page_hooks.h"
#include "client/views/ui/tab_labels.h"
#include "client/views/ui/trading_pages.h"
#include "platform/gbk.h"
#include "protocol/functions.h"

namespace vk {
namespace {

using P = RelatedOrdersPage;

// A minimal order carrying only the number, status letter and status name; every other field stays
// empty.
OrderInfo Order(const std::string& no, const std::string& letter, const std::string& name) {
  OrderInfo o;
  o.f[OrderInfo::kOrderNo] = no;
  o.f[OrderInfo::kStatus] = letter;
  o.f[OrderInfo::kStatusName] = name;
  return o;
}

class RelatedOrdersUiTest : public ::testing::Test {
 protected:
  // Each test starts from the same chain. O1 is filled and C1 has state "a". Stop S1 belongs to O1
  // and names conditional orders 21 and 22, and only 22 exists, tied to order C1. The hooks are
  // reset so none survive from an earlier test.
  void SetUp() override {
    views::PageHooks() = {};
    OrderList() = {Order("O1", "c", GBK("全部成交")), Order("C1", "a", GBK("已经报入"))};
    StopOrderInfo s;
    s.f[StopOrderInfo::kStopNo] = "S1";
    s.f[StopOrderInfo::kOpenOrderNo] = "O1";
    s.f[StopOrderInfo::kState] = "2";
    s.f[StopOrderInfo::kCondOrderNo] = "zy:21,zs:22";
    StopOrderList() = {s};
    CondOrderInfo c;
    c.f[CondOrderInfo::kCondOrderNo] = "22";
    c.f[CondOrderInfo::kCondState] = "0";
    c.f[CondOrderInfo::kOrderNo] = "C1";
    std::lock_guard lock(CondOrderListMutex());
    CondOrderList() = {c};
  }
  // Removing both page makers and emptying every store keeps later tests from seeing these pages
  // or rows.
  void TearDown() override {
    SetTradingPageMaker(views::TradingTab::kStopOrders, nullptr);
    SetTradingPageMaker(views::TradingTab::kRelatedOrders, nullptr);
    views::PageHooks() = {};
    OrderList().clear();
    StopOrderList().clear();
    std::lock_guard lock(CondOrderListMutex());
    CondOrderList().clear();
  }
};

TEST_F(RelatedOrdersUiTest, HandOverFromTheOrdersPageShowsTheChainOnTheEighthTab) {
  FeatureSet features;
  // With four pages listed, the related-orders tab is checked to land at index 7.
  features.pageList = {0, 3, 6, 7};
  features.popupTicketMode = true;
  features.stopOrderFeature = true;
  shell::Settings settings;
  TradingView trading(features, settings);
  std::vector<std::pair<std::string, MessageTarget*>> tickets;
  InstallStopOrderPage(trading, nullptr);
  // Instead of a dialog, the opener records the stop number and the window it was given.
  InstallRelatedOrdersPage([&](const StopTicketOpening& v, MessageTarget* page) { tickets.push_back({v.stopNo, page}); });
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* widget = new TradingViewWidget(trading, &dialog);
  layout->addWidget(widget);
  dialog.resize(900, 400);
  dialog.show();
  dialog.activateWindow();
  // The dialog has to be active before the focus checks below mean anything.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

  int at = trading.tabs().IndexOf(views::TradingTab::kRelatedOrders);
  ASSERT_EQ(at, 7);
  EXPECT_EQ(widget->tabs()->labelBar()->label(at), QStringLiteral("&8查关联委托"));
  auto* view = dynamic_cast<RelatedOrdersPageView*>(widget->page(at));
  ASSERT_NE(view, nullptr);
  // No number has been handed over yet, so "cancel opening" starts disabled.
  EXPECT_FALSE(view->button(P::kCancelOpening)->isEnabled());
  EXPECT_EQ(view->button(P::kChangeStop)->text(), QStringLiteral("修改止损止盈单"));

  // "查询关联委托" on the orders page.
  ASSERT_TRUE(views::PageHooks().showRelatedOrders);
  views::PageHooks().showRelatedOrders("O1");
  EXPECT_EQ(widget->tabs()->currentIndex(), at);
  // The expected texts follow Text order: opening, closing, stop, then orders 22 and 21 as
  // number/state pairs. Order 21 has no conditional-order row, so its state is empty.
  const QString shown[] = {"O1", "全部成交", "C1", "已经报入", "S1", "成条件单", "22", "暂停", "21", ""};
  for (int t = 0; t < P::kTextCount; ++t)
    EXPECT_EQ(view->field(static_cast<P::Text>(t))->text(), shown[t]) << "text " << t;
  // O1 is filled, so its cancel stays off. C1's state enables cancelling the closing order, and
  // the stop can be changed.
  EXPECT_FALSE(view->button(P::kCancelOpening)->isEnabled());
  EXPECT_TRUE(view->button(P::kCancelClosing)->isEnabled());
  EXPECT_TRUE(view->button(P::kChangeStop)->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), view->refreshButton());
  EXPECT_TRUE(view->field(P::kStopNo)->isReadOnly());
  EXPECT_FALSE(view->field(P::kOpeningNo)->isReadOnly());

  // The stop-order ticket answers to the stop-order page.
  QTest::mouseClick(view->button(P::kChangeStop), Qt::LeftButton);
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].first, "S1");
  ASSERT_NE(StopOrderPageView::Installed(), nullptr);
  EXPECT_EQ(tickets[0].second, StopOrderPageView::Installed()->window());

  // "清空", then Enter in the edit: nothing to refresh, the focus stays there.
  std::vector<std::string> alerts;
  view->page().alert = [&](const std::string& text, int) { alerts.push_back(text); };
  // "清空" empties every field, disables the cancels and puts the focus in the edit.
  QTest::mouseClick(view->clearButton(), Qt::LeftButton);
  EXPECT_EQ(view->field(P::kClosingNo)->text(), QString());
  EXPECT_FALSE(view->button(P::kCancelClosing)->isEnabled());
  QLineEdit* edit = view->field(P::kOpeningNo);
  EXPECT_EQ(QApplication::focusWidget(), edit);
  // With an empty number, Enter refreshes nothing and raises no alert.
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(alerts.empty());
  // Typed and entered with the link busy: the refresh's busy alert.
  RequestSlot* held = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(held, nullptr);
  // keyClicks feeds typing, which reaches the page through textEdited.
  QTest::keyClicks(edit, "O1");
  QTest::keyClick(edit, Qt::Key_Return);
  // Enter on the focused "刷新" presses it as well.
  view->refreshButton()->setFocus();
  // The second alert comes from the focused "刷新", which is an auto-default button, taking Enter.
  QTest::keyClick(view->refreshButton(), Qt::Key_Return);
  // The batch is released before the assertions, so a failing ASSERT cannot leave it held for
  // later tests.
  ReleaseRequestBatch();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0], GBK("查询止损止盈单时，通讯忙：正在查询持仓"));
  EXPECT_EQ(alerts[1], alerts[0]);
  EXPECT_EQ(view->field(P::kOpeningNo)->text(), QStringLiteral("O1"));

  // Deleting the widget destroys the view, and its `destroyed` connection clears the links hook.
  delete widget;
  EXPECT_FALSE(views::PageHooks().relatedOrdersLinks) << "the page took its hook with it";
}

// A refresh through the page's Qt window: the 5474 completion redraws the
// stop-order page and the page's own posted WM_USER+3 starts 5478, whose
// completion shows the links.
TEST_F(RelatedOrdersUiTest, RefreshRunsBothQueriesThroughTheWindowAndRedrawsTheStopOrderPage) {
  // This test runs the real worker thread against scripted fake middleware, so both queries run
  // asynchronously.
  FakeMiddleware fake;
  StartRequestWorkerThread();
  SetLoginValues({"mac", "cid", "svelkora", "800", "pw"});
  FeatureSet features;
  features.pageList = {0, 3, 6, 7};
  features.popupTicketMode = true;
  features.stopOrderFeature = true;
  shell::Settings settings;
  TradingView trading(features, settings);
  InstallStopOrderPage(trading, nullptr);
  InstallRelatedOrdersPage(nullptr);
  auto widget = std::make_unique<TradingViewWidget>(trading);
  auto* view = dynamic_cast<RelatedOrdersPageView*>(widget->page(7));
  ASSERT_NE(view, nullptr);
  ASSERT_NE(StopOrderPageView::Installed(), nullptr);
  // The stop list is emptied, so the single row counted at the end can only come from the
  // stop-order reply.
  StopOrderList().clear();

  // 5474: the stop order now turned into conditional orders; 5478: the
  // stop-loss one fired.
  std::string stopRow = "A|||S1||||O1|";
  // The row has one field after "A|||S1||||O1|" for each k from 2 to 23, 22 in all. Only k 12 and
  // 13 are filled.
  for (int k = 2; k < 24; ++k) stopRow += std::string(k == 12 ? "2" : k == 13 ? "zy:21,zs:22" : "") + "|";
  std::string condRow = "A|||22|C1|";
  for (int k = 2; k < 34; ++k) condRow += std::string(k == 18 ? "1" : "") + "|";
  fake.Script({{0, "A|||Y|1|"}, {0, stopRow}, {0, "A|||Y|1|"}, {0, condRow}});
  QTest::keyClicks(view->field(P::kOpeningNo), "O1");
  QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
  // The completions arrive asynchronously, so the check polls for up to 5 s.
  QTRY_COMPARE_WITH_TIMEOUT(view->field(P::kClosingNo)->text(), QStringLiteral("C1"), 5000);
  EXPECT_EQ(view->field(P::kStopState)->text(), QStringLiteral("成条件单"));
  EXPECT_EQ(view->field(P::kLossState)->text(), QStringLiteral("激活"));
  EXPECT_EQ(StopOrderPageView::Installed()->model()->rowCount(), 1) << "the stop-order page redrawn";
  auto calls = fake.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].functionNo, kFnQueryStopOrders);
  EXPECT_EQ(calls[2].functionNo, kFnQueryCondOrders);
  // The widget goes before the worker stops, and the worker pumps Qt events while it stops.
  widget.reset();
  StopRequestWorker([] { QCoreApplication::processEvents(); });
}

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  // The QApplication must exist before any test builds widgets.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
