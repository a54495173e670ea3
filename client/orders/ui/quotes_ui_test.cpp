#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "client/link/ui/qt_text.h"
#include "client/orders/orders_test_support.h"
#include "client/orders/ui/quick_order_panel_view.h"
#include "client/orders/ui/quotes_board_view.h"

namespace vk {
namespace {

using testing_support::QuotePushRecord;

class QuotesUiTest : public testing_support::OrdersTest {
 protected:
  static void SetUpTestSuite() {
    OrdersTest::SetUpTestSuite();
    static int argc = 1;
    static char name[] = "quotes_ui_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    OrdersTest::TearDownTestSuite();
  }
  static inline QApplication* app_ = nullptr;
};

TEST_F(QuotesUiTest, BoardRedrawsOnlyChangedCellsAndOpensOrdersFromBidAndAsk) {
  shell::QueryLayoutStore() = shell::DefaultQueryLayout();
  QuotesBoard board;
  std::vector<QuotesBoard::OrderRequest> opened;
  auto* view = new QuotesBoardView(board, {[&](const QuotesBoard::OrderRequest& r) { opened.push_back(r); }});
  view->resize(600, 150);
  view->show();
  view->model()->Rebuild({"au2706", "cu2702"});
  QSignalSpy changed(view->model(), &QAbstractItemModel::dataChanged);
  view->model()->Update(QuoteFromPush(QuotePushRecord("SHFE", "au2706", "480.52", "480.50", "480.54")));
  view->model()->Update(QuoteFromPush(QuotePushRecord("SHFE", "au2706", "480.54", "480.50", "480.54")));
  view->model()->Update(QuoteFromPush(QuotePushRecord("SHFE", "au2706", "480.54", "480.50", "480.54")));
  ASSERT_EQ(changed.size(), 2);
  // The second quote moved the last price only: one cell.
  EXPECT_EQ(changed[1][0].toModelIndex(), view->model()->index(0, QuotesBoard::kLastColumn));
  EXPECT_EQ(changed[1][1].toModelIndex(), view->model()->index(0, QuotesBoard::kLastColumn));
  EXPECT_EQ(view->model()->index(0, QuotesBoard::kBidColumn).data().toString(), "480.50");
  EXPECT_TRUE(view->table()->horizontalHeader()->isSectionHidden(QuotesBoard::kExchangeColumn));
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("合约"));

  QTableView* table = view->table();
  QRect ask = table->visualRect(view->model()->index(0, QuotesBoard::kAskColumn));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, ask.center());
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, ask.center());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].price, "480.54");
  EXPECT_EQ(opened[0].buySell, "0");

  // A dragged column order is what the layout file gets when the board goes.
  table->horizontalHeader()->moveSection(QuotesBoard::kAskColumn, QuotesBoard::kLastColumn);
  delete view;
  auto layout = QuotesBoard::ReadLayout(shell::QueryLayoutStore());
  EXPECT_EQ(layout.order[1], QuotesBoard::kAskColumn);
}

TEST_F(QuotesUiTest, PanelKeysFollowTheRulesAndTheQuoteAreaRefreshes) {
  QuoteTable quotes;
  QuickOrderPanelView view(quotes, {});
  view.show();
  fake_.Script({{0, "A|||Y|"}});
  view.contractBox()->setFocus();
  QTest::keyClicks(view.contractBox()->lineEdit(), "au2706");
  EXPECT_EQ(view.panel().contract(), "au2706");
  EXPECT_EQ(view.panel().focus(), QuickOrderPanel::kBuySell);
  QTest::keyClick(view.buySellBox(), Qt::Key_3);
  EXPECT_EQ(view.panel().buySell(), "1");
  EXPECT_EQ(view.buySellBox()->currentText(), QString::fromUtf8("3.卖"));
  quotes.OnQuotePush(QuotePushRecord("SHFE", "au2706", "480.5", "480.5", "480.54"));
  view.RefreshQuote();
  EXPECT_EQ(view.quoteLabel(QuoteArea::kBid)->text(), QString::fromUtf8("买价:480.50"));
  EXPECT_EQ(view.quoteLabel(QuoteArea::kLast)->text(), "480.50");
  // Down from "开平" goes to the price (price first by default).
  QTest::keyClick(view.openCloseBox(), Qt::Key_Tab);
  EXPECT_EQ(view.panel().focus(), QuickOrderPanel::kPrice);
}

}  // namespace
}  // namespace vk

