// The trades, positions, funds and contracts pages on Qt's offscreen
// platform: what reaches the view when a fill is pushed, headings that
// follow "显示总仓", the funds colours, the contracts menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "client/link/request_worker.h"
#include "client/link/ui/qt_text.h"
#include "client/requests/session.h"
#include "client/shell/local_files.h"
#include "client/views/order_feed.h"
#include "client/views/page_hooks.h"
#include "client/views/ui/account_pages.h"
#include "platform/gbk.h"

namespace vk {
namespace {

// An opening buy fill of cu2702 with the given order number, trade number, price and lots. The
// open/close name is stored as GBK, like real data.
TradeInfo Fill(const char* orderNo, const char* tradeNo, const char* price, const char* lots) {
  TradeInfo t;
  t.f[TradeInfo::kOrderNo] = orderNo;
  t.f[TradeInfo::kContract] = "cu2702";
  t.f[TradeInfo::kBuySell] = "0";
  t.f[TradeInfo::kOpenClose] = "0";
  t.f[TradeInfo::kOpenCloseName] = GBK("开仓");
  t.f[TradeInfo::kPrice] = price;
  t.f[TradeInfo::kLots] = lots;
  t.f[TradeInfo::kTradeNo] = tradeNo;
  return t;
}

// The text the model shows in one cell.
QString Cell(ListPage& page, int row, int column) {
  return page.model()->data(page.model()->index(row, column), Qt::DisplayRole).toString();
}

void ClickHeader(ListPage& page, int column) {
  QHeaderView* header = page.list()->header();
  // The middle of the section in viewport coordinates, so the click goes through the header's real
  // mouse handling.
  const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

class PagesUiTest : public ::testing::Test {
 protected:
  // The pages read process-wide lists, hooks and features, so each test starts with all of them
  // empty.
  void SetUp() override {
    TradeList().clear();
    PositionList().clear();
    ContractTable().clear();
    shell::CustomContractList().clear();
    views::PageHooks() = {};
    Session().features = {};
  }
  shell::QueryLayout memory_ = shell::DefaultQueryLayout();
};

TEST_F(PagesUiTest, PushedFillsReachTheViewAsOneRowAndMergedViewsDoNotSort) {
  // 200 fills with order numbers 1000..1199, all at 3500 with 1 lot each. That is more rows than
  // the 300-pixel-high view shows, so the scroll check means something.
  for (int i = 0; i < 200; ++i) TradeList().push_back(Fill(std::to_string(1000 + i).c_str(), "1", "3500", "1"));
  TradesPageView view(nullptr, &memory_);
  view.resize(700, 300);
  view.show();
  ASSERT_EQ(view.model()->rowCount(), 200);

  // The three spies tell a full redraw (reset) from a row inserted and from a row changed in
  // place.
  QSignalSpy reset(view.model(), &QAbstractItemModel::modelReset);
  QSignalSpy inserted(view.model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(view.model(), &QAbstractItemModel::dataChanged);
  // 明细: the fill is a new bottom row, scrolled into view.
  ASSERT_TRUE(views::AddTrade(Fill("2000", "9", "3510", "2")));
  EXPECT_EQ(inserted.size(), 1);
  EXPECT_EQ(Cell(view, 200, 0), QStringLiteral("2000"));
  // Lets pending layout and scrolling run before the new row's visibility is checked.
  QApplication::processEvents();
  EXPECT_TRUE(view.list()->viewport()->rect().intersects(view.list()->visualRect(view.model()->index(200, 0))));

  // 同价格合并: every fill at 3500 is one row; another fill at that price
  // changes that row's lots and nothing else.
  view.modeButton(views::TradesPage::kMergePrice)->click();
  // Two groups: 3500 with the 200 first fills, and 3510 with the pushed one. Column 6 sums their
  // lots, 200.
  ASSERT_EQ(view.model()->rowCount(), 2);
  EXPECT_EQ(Cell(view, 0, 6), QStringLiteral("200"));
  reset.clear();
  inserted.clear();
  changed.clear();
  // 5 more lots at 3500 turn row 0's 200 into 205 through one dataChanged, with no reset and no
  // insert.
  ASSERT_TRUE(views::AddTrade(Fill("2001", "1", "3500", "5")));
  EXPECT_EQ(reset.size(), 0);
  EXPECT_EQ(inserted.size(), 0);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(Cell(view, 0, 6), QStringLiteral("205"));

  ClickHeader(view, 6);  // larger first would put 205 below nothing: no sort in a merged view
  // Clicks on lots and then on price leave row 0 at 3500: merged views ignore header clicks.
  EXPECT_EQ(Cell(view, 0, 5), QStringLiteral("3500"));
  ClickHeader(view, 5);
  EXPECT_EQ(Cell(view, 0, 5), QStringLiteral("3500"));
  view.modeButton(views::TradesPage::kDetail)->click();
  ClickHeader(view, 5);
  // Back in 明细 the click on price sorts, and 3510 comes first.
  EXPECT_EQ(Cell(view, 0, 5), QStringLiteral("3510"));
}

TEST_F(PagesUiTest, ShowTotalRenamesTheLotsHeadingsAndRewritesTheRows) {
  // 5 long lots, 2 of them from today. With "显示总仓" ticked column 2 shows 5; unticked it shows
  // 5−2=3 yesterday's lots.
  PositionInfo p;
  p.f[PositionInfo::kContract] = "cu2702";
  p.f[PositionInfo::kBuySell] = "0";
  p.f[PositionInfo::kLongLots] = "5";
  p.f[PositionInfo::kTodayLong] = "2";
  PositionList() = {p};
  PositionsPageView view(nullptr, &memory_);
  view.resize(700, 300);
  view.show();
  auto heading = [&](int c) { return view.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); };
  ASSERT_TRUE(view.totalBox()->isChecked());
  EXPECT_EQ(heading(2), QStringLiteral("总买"));
  EXPECT_EQ(Cell(view, 0, 2), QStringLiteral("5"));
  QSignalSpy headers(view.model(), &QAbstractItemModel::headerDataChanged);
  view.totalBox()->click();
  // Unticking must make the model signal changed headings.
  EXPECT_GE(headers.size(), 1);
  EXPECT_EQ(heading(2), QStringLiteral("昨买"));
  EXPECT_EQ(heading(4), QStringLiteral("昨卖"));
  EXPECT_EQ(Cell(view, 0, 2), QStringLiteral("3"));

  // A double-click on 今买 hands today's lots to the close ticket.
  std::vector<bool> closeToday;
  views::PageHooks().openCloseTicket = [&](const PositionInfo&, bool today) { closeToday.push_back(today); };
  const QRect cell = view.list()->visualRect(view.model()->index(0, 3));
  // A single click comes first, as it does before a user's double-click.
  QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(view.list()->viewport(), Qt::LeftButton, {}, cell.center());
  // Exactly one call, with today=true, because column 3 is 今买.
  EXPECT_EQ(closeToday, std::vector<bool>{true});
}

TEST_F(PagesUiTest, FundsFieldsBelowZeroAreDrawnInTheirColour) {
  for (bool compact : {false, true}) {
    FundsPageView view(compact);
    view.resize(700, 200);
    view.show();
    // The compact layout has 8 fields, the full one 15.
    ASSERT_EQ(view.fields().size(), compact ? 8u : 15u);
    FundInfo funds;
    funds.f[FundInfo::kAvailable] = "-1234.56";
    funds.f[FundInfo::kDynamicEquity] = "-0.50";
    RequestSlot slot{};
    // The completion is handed straight to the page, with no worker or message, under the tag the
    // test expects the funds page to accept.
    slot.callerTag = 1;
    slot.result = &funds;
    view.page().OnCompletion(slot);
    QLineEdit* available = view.fields()[0];
    QLineEdit* equity = view.fields()[4];
    EXPECT_EQ(available->text(), QStringLiteral("-1234.56"));
    EXPECT_EQ(available->palette().color(QPalette::Text), QColor(255, 0, 128));
    EXPECT_EQ(equity->text(), QStringLiteral("-0.50"));
    // -0.50 stays black while -1234.56 turns RGB(255,0,128). The colour follows
    // views::DrawnAsNegative, not the sign alone.
    EXPECT_EQ(equity->palette().color(QPalette::Text), QColor(0, 0, 0));
    if (!compact) {
      // Field 14 shows 正常 even though the reply left it unset.
      EXPECT_EQ(view.fields()[14]->text(), QStringLiteral("正常"));
    }
  }
}

TEST_F(PagesUiTest, ContractsMenuOnlyForContractsOutsideTheCustomList) {
  for (const char* code : {"cu2702", "au2706"}) {
    ContractInfo c;
    c.f[ContractInfo::kContract] = code;
    ContractTable().push_back(c);
  }
  // cu2702 is already custom; au2706 is not.
  shell::CustomContractList().push_back({"cu2702"});
  ContractsPageView view(nullptr, &memory_);
  view.resize(500, 300);
  view.show();
  ASSERT_EQ(view.model()->rowCount(), 2);
  auto rightClick = [&](int row) {
    // Emitting the signal at the row's centre runs ListPage's menu path without a real
    // right-click. The menu is visible only when WantsPopup agreed.
    emit view.list()->customContextMenuRequested(view.list()->visualRect(view.model()->index(row, 0)).center());
    const bool shown = view.popupMenu()->isVisible();
    view.popupMenu()->close();
    return shown;
  };
  EXPECT_FALSE(rightClick(0));
  EXPECT_TRUE(rightClick(1));

  view.viewButton(views::ContractsPage::kCustom)->click();
  ASSERT_EQ(view.model()->rowCount(), 1);
  // The custom list changes behind the page; only OnTabSelected brings the change into the view.
  shell::CustomContractList().push_back({"au2706"});
  view.OnTabSelected();  // the tab chosen again
  EXPECT_EQ(view.model()->rowCount(), 2);
}

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  // Widgets need a QApplication before any test builds one.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
