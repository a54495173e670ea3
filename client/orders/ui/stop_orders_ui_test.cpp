// The stop-order page on Qt's offscreen platform: rows after a query with
// and without the deleted ones, the double-click and the two-entry menu,
// the page chain reaching it through the page hooks once it is the
// trading view's seventh tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "client/link/request_worker.h"
#include "client/link/ui/qt_text.h"
#include "client/orders/trading_view.h"
#include "client/orders/ui/stop_order_page_view.h"
#include "client/requests/session.h"
#include "client/shell/settings.h"
#include "client/views/page_hooks.h"
#include "client/views/ui/trading_pages.h"
#include "platform/gbk.h"

namespace vk {
namespace {

// Only number, opening order number, state, contract, side and close method are set. The opening
// order number is "1000" followed by the stop number, so Stop("4", ...) gives "10004", which the
// related-orders check in the second test expects.
StopOrderInfo Stop(const char* no, const char* state) {
  StopOrderInfo s;
  s.f[StopOrderInfo::kStopNo] = no;
  s.f[StopOrderInfo::kOpenOrderNo] = std::string("1000") + no;
  s.f[StopOrderInfo::kState] = state;
  s.f[StopOrderInfo::kContract] = "cu2702";
  s.f[StopOrderInfo::kBuySell] = "0";
  s.f[StopOrderInfo::kCloseMethod] = "0";
  return s;
}

// Zero-initialised with only callerTag set to the page's query tag. Passing it to OnCompletion
// makes the view rebuild its rows from StopOrderList under the current state of the deleted box.
RequestSlot QueryDone() {
  RequestSlot slot{};
  slot.callerTag = StopOrderPage::kQueryTag;
  return slot;
}

class StopOrdersUiTest : public ::testing::Test {
 protected:
  // Each test starts with three stop orders, stop 2 being deleted (state "d"), and empty page
  // hooks. TearDown drops the stop-order page maker and clears the hooks and the list, so no test
  // sees globals left by another.
  void SetUp() override {
    StopOrderList() = {Stop("1", "0"), Stop("2", "d"), Stop("3", "1")};
    views::PageHooks() = {};
  }
  void TearDown() override {
    SetTradingPageMaker(views::TradingTab::kStopOrders, nullptr);
    views::PageHooks() = {};
    StopOrderList().clear();
  }
  // Column layout memory handed to the view, reset to the default for each test.
  shell::QueryLayout memory_ = shell::DefaultQueryLayout();
};

TEST_F(StopOrdersUiTest, RowsTheBoxTheDoubleClickAndTheMenu) {
  StopOrderPageView view(true, nullptr, &memory_);
  view.resize(900, 300);
  view.show();
  EXPECT_EQ(view.model()->columnCount(), 17);
  EXPECT_EQ(view.model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("止损盈单号"));
  EXPECT_EQ(view.queryButton()->text(), QStringLiteral("查询"));
  EXPECT_EQ(view.deletedBox()->text(), QStringLiteral("显示已删除止损止盈单"));

  // With the box unchecked, the first completion shows 2 of the 3 rows and drops stop 2. Row 1 is
  // then stop 3, whose state "1" reads "成委托单" in column 2. After checking the box, a second
  // completion brings back all 3.
  view.page().OnCompletion(QueryDone());
  ASSERT_EQ(view.model()->rowCount(), 2);
  EXPECT_EQ(view.model()->data(view.model()->index(1, 2), Qt::DisplayRole).toString(), QStringLiteral("成委托单"));
  view.deletedBox()->setChecked(true);
  view.page().OnCompletion(QueryDone());
  EXPECT_EQ(view.model()->rowCount(), 3);

  std::string opened;
  // With all three rows shown, row 1 is stop 2, so the double-click there must pass "2" to
  // openTicket. The single click first selects the row under the cursor.
  view.page().openTicket = [&](const StopOrderInfo& s, bool) { opened = s.stopNo(); };
  QTreeView* list = view.list();
  QRect second = list->visualRect(view.model()->index(1, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(opened, "2");

  // The popup menu has exactly two entries, delete and query related orders, in that order.
  ASSERT_NE(view.popupMenu(), nullptr);
  QList<QAction*> actions = view.popupMenu()->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("删除"));
  EXPECT_EQ(actions[1]->text(), QStringLiteral("查询关联委托"));
}

TEST_F(StopOrdersUiTest, TheSeventhTabIsThePageAndTheChainReachesIt) {
  FeatureSet features;
  features.stopOrderFeature = true;
  shell::Settings settings;
  TradingView trading(features, settings);
  std::string related;
  // Installing the page registers the maker that CreateTradingPage uses for the stop-order tab.
  // The widget it returns must cast to StopOrderPageView.
  InstallStopOrderPage(trading, nullptr);
  views::PageHooks().showRelatedOrders = [&](const std::string& no) { related = no; };
  QWidget host;
  QWidget* page = CreateTradingPage(views::TradingTab::kStopOrders, &host);
  auto* view = dynamic_cast<StopOrderPageView*>(page);
  ASSERT_NE(view, nullptr);
  // The chain goes on to the conditional-order page through its hook.
  int chained = 0;
  views::PageHooks().refreshCondOrders = [&] { ++chained; };

  // A busy link holds the chain's query back; the chain still goes on.
  RequestSlot* held = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(views::PageHooks().loadStopOrdersOnce);
  // The held batch keeps the link busy while loadStopOrdersOnce runs. After pending events are
  // processed, the chain must still have called refreshCondOrders exactly once. The batch is then
  // released so later requests can go through.
  views::PageHooks().loadStopOrdersOnce();
  QApplication::processEvents();
  EXPECT_EQ(chained, 1);
  ReleaseRequestBatch();

  // A placement answered to the trading view shows as the last row.
  StopOrderList().push_back(Stop("4", "0"));
  // The query was held, so the page is empty until stopOrderAdded(3) brings in the pushed record
  // as its only row. Its related-orders action then hands the opening number "10004" to the
  // showRelatedOrders hook.
  trading.engine().hooks().stopOrderAdded(3);
  EXPECT_EQ(view->model()->rowCount(), 1);
  view->page().RelatedOrders(0);
  EXPECT_EQ(related, "10004");
  // Destroying the page must clear the loadStopOrdersOnce hook it installed.
  delete page;
  EXPECT_FALSE(views::PageHooks().loadStopOrdersOnce) << "the page took its hook with it";
}

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  // The QApplication is created before gtest starts, so every test can build widgets on the
  // offscreen platform.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
