// The orders page on Qt's offscreen platform: its controls, a pushed update
// that reaches the view as one row, the filter buttons, the posted first
// load and the related-orders menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTreeView>

#include "client/link/request_worker.h"
#include "client/requests/session.h"
#include "client/shell/local_files.h"
#include "client/views/order_feed.h"
#include "client/views/page_hooks.h"
#include "client/views/ui/orders_page_view.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "protocol/flags.h"

namespace vk {
namespace {

using F = OrderInfo::Field;

// Builds an order with the given number and status letter. The status name and open/close text
// come from the same helpers the page uses. Lots and remaining lots both start at 10.
OrderInfo Order(int no, const char* status) {
  OrderInfo o;
  o.f[F::kOrderNo] = std::to_string(no);
  o.f[F::kContract] = "cu2702";
  o.f[F::kStatus] = status;
  o.f[F::kStatusName] = OrderStatusName(status);
  o.f[F::kOpenCloseName] = OpenCloseText("0");
  o.f[F::kLots] = "10";
  o.f[F::kRemainingLots] = "10";
  o.f[F::kSeat] = "S1";
  return o;
}

// Reads a cell through the model's display role, which is the path the view paints from.
QString Cell(ListPage& page, int row, int column) {
  return page.model()->data(page.model()->index(row, column), Qt::DisplayRole).toString();
}

class OrdersPageUiTest : public ::testing::Test {
 protected:
  // Each test starts with an empty order list and no hooks. The view's constructor installs its
  // own hooks, and TearDown clears them so no later test reaches this view.
  void SetUp() override {
    OrderList().clear();
    views::PageHooks() = {};
  }
  void TearDown() override { views::PageHooks() = {}; }
  // A layout memory owned by the test and given to each view, so column widths are read and
  // written there.
  shell::QueryLayout memory_ = shell::DefaultQueryLayout();
};

TEST_F(OrdersPageUiTest, PushedUpdatesReachTheViewAsOneRow) {
  // Orders 1000 to 1499, so order 1250 sits in row 250.
  for (int i = 0; i < 500; ++i) OrderList().push_back(Order(1000 + i, "a"));
  OrdersPageView view(true, false, nullptr, &memory_);
  view.resize(900, 300);
  view.show();
  EXPECT_EQ(view.queryButton()->text(), QStringLiteral("查询"));
  EXPECT_EQ(view.cancelAllButton()->text(), QStringLiteral("全部撤单"));
  EXPECT_TRUE(view.filterButton(0)->isChecked());
  ASSERT_EQ(view.model()->rowCount(), 500);
  // Either a hidden section or a zero width counts as hidden.
  EXPECT_TRUE(view.list()->isColumnHidden(18) || view.list()->columnWidth(18) == 0) << "the status letter is hidden";

  QSignalSpy reset(view.model(), &QAbstractItemModel::modelReset);
  QSignalSpy changed(view.model(), &QAbstractItemModel::dataChanged);
  QSignalSpy removed(view.model(), &QAbstractItemModel::rowsRemoved);
  // Status p with 4 lots remaining: column 8 should read 6, which is 10 lots less the 4 remaining,
  // and column 2 should read 部分成交.
  OrderInfo u = Order(1250, "p");
  u.f[F::kRemainingLots] = "4";
  views::MergeOrderUpdate(u);
  // One dataChanged and no reset shows that the update reached the view as a single row.
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 250);
  EXPECT_EQ(Cell(view, 250, 8), QStringLiteral("6"));
  EXPECT_EQ(Cell(view, 250, 2), QStringLiteral("部分成交"));

  // 可撤: a fully cancelled order leaves by itself.
  view.filterButton(views::OrdersPage::kCancellable)->click();
  // The spies count from the moment they were made. Clearing here drops any reset the filter click
  // caused, so only resets from the merge are counted.
  reset.clear();
  // Status d under the 可撤 filter must remove the row (one rowsRemoved, no reset), leaving 499 of
  // 500.
  views::MergeOrderUpdate(Order(1250, "d"));
  EXPECT_EQ(removed.size(), 1);
  EXPECT_EQ(reset.size(), 0);
  EXPECT_EQ(view.model()->rowCount(), 499);
}

TEST_F(OrdersPageUiTest, FirstLoadIsPostedAndTheMenuOpensOnOpeningOrders) {
  OrdersPageView view(true, false, nullptr, &memory_);
  // The constructor must have installed the load hook.
  ASSERT_TRUE(views::PageHooks().loadOrdersOnce);
  // The link busy: the posted load runs the query, which cannot start; its
  // text goes to a box and "查询" is enabled again.
  RecordingPrompts prompts;
  SetPrompts(&prompts);
  // Holding a request batch makes the link busy, so the query that the load starts cannot begin.
  // The batch is released only after events have been processed.
  ASSERT_NE(AcquireRequestBatch(GBK("查询持仓"), 1), nullptr);
  views::PageHooks().loadOrdersOnce();
  EXPECT_TRUE(prompts.shown.empty()) << "posted, not run at once";
  // Running the queued load while the link is still busy produces exactly one 通讯忙 prompt.
  QApplication::processEvents();
  ReleaseRequestBatch();
  SetPrompts(nullptr);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_NE(prompts.shown[0].text.find(GBK("通讯忙：正在查询持仓")), std::string::npos);
  EXPECT_EQ(prompts.shown[0].caption, GBK("系统信息"));
  EXPECT_TRUE(view.queryButton()->isEnabled());
  // After the failed load the page still counts as not loaded.
  EXPECT_FALSE(view.page().loaded());
  EXPECT_NE(view.popupMenu(), nullptr);
  EXPECT_EQ(view.popupMenu()->actions().value(0)->text(), QStringLiteral("查询关联委托"));
  // Without the stop-order feature no popup menu is made at all.
  OrdersPageView noStops(false, false, nullptr, &memory_);
  EXPECT_EQ(noStops.popupMenu(), nullptr);
}

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  // The QApplication must exist before any test builds a widget.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
