// The trades, positions, funds and contracts pages, driven as plain classes:
// merges, sorting, the stop-order shortcut, the close-ticket values, funds
// texts and colours, the contract views.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "client/link/fake_middleware.h"
#include "client/link/request_worker.h"
#include "client/requests/requests.h"
#include "client/requests/session.h"
#include "client/shell/alerts.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "client/shell/shell_test_support.h"
#include "client/views/contracts_page.h"
#include "client/views/funds_page.h"
#include "client/views/page_columns.h"
#include "client/views/page_hooks.h"
#include "client/views/settings_page.h"
#include "client/views/positions_page.h"
#include "client/views/trades_page.h"
#include "platform/gbk.h"
#include "platform/message_target.h"
#include "platform/prompts.h"

namespace vk::views {
namespace {

using shell::testing::DataRootTest;

// Counts what the screen would hear: a merge must touch one row, never reset.
struct CountingObserver : ListRowsObserver {
  // Only the completed events are counted. The About-to calls are ignored, so each counter rises
  // once per reset, append, cell change or reorder.
  int resets = 0, appends = 0, changes = 0, reorders = 0;
  void RowsAboutToReset() override {}
  void RowsReset() override { ++resets; }
  void RowsAboutToAppend(size_t, size_t) override {}
  void RowsAppended() override { ++appends; }
  void CellsChanged(size_t, int, int) override { ++changes; }
  void RowsAboutToReorder() override {}
  void RowsReordered() override { ++reorders; }
};

// Pages with an alert center writing to a notification file, recorded
// prompts, and hooks reset between tests.
class PagesTest : public DataRootTest {
 protected:
  // The lists, hooks and features are global and shared between tests, so each is emptied here.
  // Without that, one test would see the rows and callbacks of the test before it. Prompts and the
  // alert center are installed first, so that a page that alerts during a test writes to this
  // test's file.
  void SetUp() override {
    DataRootTest::SetUp();
    SetPrompts(&prompts_);
    shell::AlertCenter::Services s;
    // Alerts land in a file under the test's data root, which Notifications() reads back to check
    // for the expected text.
    s.notificationPath = [this] { return Host("notify.txt").string(); };
    // A fixed clock of 09:30:00 keeps the alert texts the same on every run.
    s.clock = [](int& h, int& m, int& sec) { h = 9, m = 30, sec = 0; };
    s.linkState = [] { return 1; };
    center_ = std::make_unique<shell::AlertCenter>(settings_, s);
    shell::SetAlertCenter(center_.get());
    PageHooks() = TradingPageHooks{};
    Session().features = FeatureSet{};
    TradeList().clear();
    PositionList().clear();
    OrderList().clear();
    ContractTable().clear();
    shell::CustomContractList().clear();
  }
  // The hooks are reset, and the alert center and prompts are unhooked, before the base class
  // cleans up. This way nothing global still points at the center after center_ is destroyed with
  // the fixture.
  void TearDown() override {
    PageHooks() = TradingPageHooks{};
    shell::SetAlertCenter(nullptr);
    SetPrompts(nullptr);
    DataRootTest::TearDown();
  }
  std::string Notifications() const { return Read("notify.txt"); }
  // Builds a completion slot. Status 0 is the success case used below, and a non-zero status with
  // a message is a failed query. strncpy copies at most size-1 bytes into the value-initialised
  // slot, so the message stays terminated and a longer one is cut off.
  static RequestSlot Done(int status = 0, const char* message = "") {
    RequestSlot slot{};
    slot.status = static_cast<int16_t>(status);
    slot.callerTag = 1;
    std::strncpy(slot.message, message, sizeof slot.message - 1);
    return slot;
  }
  // Reads one column from top to bottom, so that tests can compare the row order after a sort or a
  // merge.
  static std::vector<std::string> Column(const ListRows& rows, int column) {
    std::vector<std::string> out;
    for (size_t r = 0; r < rows.size(); ++r) out.push_back(rows.cell(r, column));
    return out;
  }

  RecordingPrompts prompts_;
  shell::Settings settings_;
  std::unique_ptr<shell::AlertCenter> center_;
};

// ---- trades ---------------------------------------------------------------------

TradeInfo Fill(const char* orderNo, const char* tradeNo, const char* price, const char* lots, const char* time,
               const char* openClose = "0", const char* contract = "cu2702", const char* buySell = "0") {
  // Fills every field the trades page shows. The trade code and system number are derived from the
  // order number (order "100" gives "TC100" and "S100"), so merged rows can be checked against
  // them. By default the fill is an opening buy of cu2702.
  TradeInfo t;
  t.f[TradeInfo::kExchange] = "SHFE";
  t.f[TradeInfo::kOrderNo] = orderNo;
  t.f[TradeInfo::kContract] = contract;
  t.f[TradeInfo::kBuySell] = buySell;
  t.f[TradeInfo::kBuySellName] = BuySellText(buySell);
  t.f[TradeInfo::kOpenClose] = openClose;
  t.f[TradeInfo::kOpenCloseName] = OpenCloseText(openClose);
  t.f[TradeInfo::kHedge] = "0";
  t.f[TradeInfo::kHedgeName] = HedgeText("0");
  t.f[TradeInfo::kLots] = lots;
  t.f[TradeInfo::kPrice] = price;
  t.f[TradeInfo::kTradeCode] = std::string("TC") + orderNo;
  t.f[TradeInfo::kSystemNo] = std::string("S") + orderNo;
  t.f[TradeInfo::kTradeNo] = tradeNo;
  t.f[TradeInfo::kTradeTime] = time;
  t.f[TradeInfo::kSeat] = "0001";
  return t;
}

// Order 100 fills three times at two prices; order 101 once at the first.
std::vector<TradeInfo> FourFills() {
  // Merging by order and price folds fills 1 and 2 into 3 lots at 3500. Merging by price folds
  // fills 1, 2 and 4 into 1+2+3 = 6 lots at 3500. Fill 3 stays alone at 3510 in both views.
  return {Fill("100", "1", "3500", "1", "09:00:01"), Fill("100", "2", "3500", "2", "09:00:05"),
          Fill("100", "3", "3510", "1", "09:00:05"), Fill("101", "4", "3500", "3", "09:00:07")};
}

class TradesPageTest : public PagesTest {
 protected:
  // rows_ is declared before page_ so that it is constructed first, because the page is given it
  // at construction.
  ListRows rows_{TradesColumns()};
  TradesPage page_{rows_, nullptr};
};

TEST_F(TradesPageTest, ViewModesShowFillsMergedByOrderAndPriceOrByPrice) {
  // Each expected row lists columns 0, 5, 6, 7, 10, 11 and 12, in the order given by the comment
  // on the rows field.
  struct Case {
    int mode;
    std::vector<std::vector<std::string>> rows;  // 委托号, 成交价格, 成交手数, 交易编码, 系统号, 成交号, 成交时间
  };
  // The dash text is what a merged row shows in a column where its grouped fills disagree.
  const std::string d = "------";
  const std::vector<Case> cases = {
      {TradesPage::kDetail,
       {{"100", "3500", "1", "TC100", "S100", "1", "09:00:01"},
        {"100", "3500", "2", "TC100", "S100", "2", "09:00:05"},
        {"100", "3510", "1", "TC100", "S100", "3", "09:00:05"},
        {"101", "3500", "3", "TC101", "S101", "4", "09:00:07"}}},
      {TradesPage::kMergeOrderPrice,
       {{"100", "3500", "3", "TC100", "S100", d, d},
        {"100", "3510", "1", "TC100", "S100", "3", "09:00:05"},
        {"101", "3500", "3", "TC101", "S101", "4", "09:00:07"}}},
      {TradesPage::kMergePrice,
       {{d, "3500", "6", d, d, d, d}, {"100", "3510", "1", "TC100", "S100", "3", "09:00:05"}}},
  };
  // The list is set once. Each SetViewMode call rebuilds the rows from TradeList on its own.
  TradeList() = FourFills();
  for (const auto& c : cases) {
    page_.SetViewMode(c.mode);
    ASSERT_EQ(rows_.size(), c.rows.size()) << c.mode;
    for (size_t r = 0; r < rows_.size(); ++r) {
      std::vector<std::string> got;
      for (int col : {0, 5, 6, 7, 10, 11, 12}) got.push_back(rows_.cell(r, col));
      EXPECT_EQ(got, c.rows[r]) << "mode " << c.mode << " row " << r;
      // In every mode, a row's source index is expected to equal its own display position.
      EXPECT_EQ(rows_.row(r).source, r);
    }
  }
  // Same trade time within a group keeps the time.
  TradeList() = {Fill("7", "1", "10", "1", "10:00:00"), Fill("7", "2", "10", "1", "10:00:00")};
  // The two fills have different trade numbers, so that column shows the dash, but they share one
  // time, so the time stays.
  page_.SetViewMode(TradesPage::kMergeOrderPrice);
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_.cell(0, 11), d);
  EXPECT_EQ(rows_.cell(0, 12), "10:00:00");
}

TEST_F(TradesPageTest, PushedFillsTouchOneRowAndEndAsARedrawWould) {
  // The same push sequence is run in each view mode, starting from an empty list every time.
  for (int mode : {TradesPage::kDetail, TradesPage::kMergeOrderPrice, TradesPage::kMergePrice}) {
    TradeList().clear();
    page_.SetViewMode(mode);
    CountingObserver screen;
    rows_.SetObserver(&screen);
    for (const auto& t : FourFills()) EXPECT_TRUE(AddTrade(t)) << mode;
    // Re-pushing an identical fill is refused. The next push shows that a fill with the same trade
    // number under another order number is accepted, so the order number is part of what makes a
    // fill a duplicate.
    EXPECT_FALSE(AddTrade(FourFills()[1])) << "a listed fill is ignored";
    TradeInfo sameNumberOtherOrder = FourFills()[1];
    sameNumberOtherOrder.f[TradeInfo::kOrderNo] = "102";
    EXPECT_TRUE(AddTrade(sameNumberOtherOrder));
    EXPECT_EQ(screen.resets, 0) << mode;
    // Four new fills plus the one from order 102 make 5. Each accepted push must cost exactly one
    // append or one cell change, and never a reset.
    EXPECT_EQ(screen.appends + screen.changes, 5) << mode;
    EXPECT_EQ(TradeList().size(), 5u);

    std::vector<ListRow> incremental;
    for (size_t r = 0; r < rows_.size(); ++r) incremental.push_back(rows_.row(r));
    // A full redraw from the list must give the same cells as the incremental updates did.
    // Otherwise a pushed merge has gone wrong.
    page_.Redraw();
    ASSERT_EQ(rows_.size(), incremental.size()) << mode;
    for (size_t r = 0; r < rows_.size(); ++r) EXPECT_EQ(rows_.row(r).cells, incremental[r].cells) << mode << "/" << r;
    rows_.SetObserver(nullptr);
  }
}

TEST_F(TradesPageTest, CompletionDropsFillsPushedWhileTheQueryRanAndLoadsTheOrdersOnce) {
  int loads = 0;
  PageHooks().loadOrdersOnce = [&] { ++loads; };
  bool enabled = false;
  page_.setQueryEnabled = [&](bool on) { enabled = on; };
  // The query emptied the list; fill 2 was pushed, then the rows came and
  // listed it again.
  const auto fills = FourFills();
  // Fill 2 appears twice here. The completion keeps the first copy in its position and drops the
  // second, so the trade numbers read 2, 1, 3.
  TradeList() = {fills[1], fills[0], fills[1], fills[2]};
  // A successful completion loads the orders once and turns the query control back on.
  page_.OnCompletion(Done());
  EXPECT_EQ(Column(rows_, 11), (std::vector<std::string>{"2", "1", "3"}));
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(enabled);

  // A failed query alerts and keeps the rows of before.
  enabled = false;
  TradeList().clear();
  // On a failed completion, the rows already drawn stay (3 of them) even though the list is now
  // empty. The orders are not loaded again, and the message goes out as an alert.
  page_.OnCompletion(Done(3, GBKC("查询当日成交时，没有数据！")));
  EXPECT_EQ(rows_.size(), 3u);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(loads, 1);
  EXPECT_NE(Notifications().find(GBK("查询当日成交时，没有数据！")), std::string::npos);
}

TEST_F(TradesPageTest, HeaderClicksSortNumbersInTheDetailViewOnly) {
  // Order numbers are compared as numbers. The first click gives descending order 1000, 100, 99,
  // and a text sort would instead have given 99, 1000, 100. The second click reverses to
  // ascending.
  TradeList() = {Fill("99", "1", "3500", "1", "t"), Fill("1000", "2", "3500", "1", "t"), Fill("100", "3", "3500", "1", "t")};
  page_.SetViewMode(TradesPage::kDetail);
  page_.HeaderClicked(0);
  EXPECT_EQ(Column(rows_, 0), (std::vector<std::string>{"1000", "100", "99"}));
  page_.HeaderClicked(0);
  EXPECT_EQ(Column(rows_, 0), (std::vector<std::string>{"99", "100", "1000"}));

  // In a merged view, a header click leaves the order unchanged.
  page_.SetViewMode(TradesPage::kMergeOrderPrice);
  const auto before = Column(rows_, 0);
  page_.HeaderClicked(0);
  EXPECT_EQ(Column(rows_, 0), before);
}

TEST_F(TradesPageTest, StopOrderPreparedFromTheFillTheCustomEntryAndTheOpeningOrder) {
  // The custom entry supplies the close method, reverse ticks and both spreads. The opening order
  // supplies the lots.
  shell::CustomContractInfo entry;
  entry.contract = "cu2702";
  entry.closeMethod = "1";
  entry.reverseTicks = "2";
  entry.stopLossSpread = "30";
  entry.takeProfitSpread = "50";
  OrderInfo opening;
  opening.f[OrderInfo::kLots] = "4";
  struct Case {
    const char* name;
    const char* buySell;
    const char* price;
    const char* closeMethod;
    const char* lossSpread;
    bool haveOrder;
    bool prepared;
    const char *lots, *openPrice, *loss, *profit;
  };
  // A long fill at 3500 with spreads 30/50 gives a stop loss of 3470 and a take profit of 3550,
  // and a short fill mirrors these to 3530/3450. With a zero or empty loss spread the stop loss
  // reads "0". A price below 1 leaves both prices empty. With no opening order the draft is still
  // prepared, but with empty lots and prices. The close method "D" makes preparation fail.
  const Case cases[] = {
      {"long", "0", "3500", "1", "30", true, true, "4", "3500", "3470", "3550"},
      {"short", "1", "3500", "1", "30", true, true, "4", "3500", "3530", "3450"},
      {"a spread of 0 gives 0", "0", "3500", "0", "0", true, true, "4", "3500", "0", "3550"},
      {"an empty spread reads as 0", "1", "3500", "0", "", true, true, "4", "3500", "0", "3450"},
      {"price below 1", "0", "0.5", "1", "30", true, true, "4", "0.5", "", ""},
      {"no opening order", "0", "3500", "1", "30", false, true, "", "", "", ""},
      {"no stop settings", "0", "3500", "D", "30", true, false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    // The list is reset every pass because the previous case overwrote the close method and the
    // loss spread.
    shell::CustomContractList() = {entry};
    shell::CustomContractList()[0].closeMethod = c.closeMethod;
    shell::CustomContractList()[0].stopLossSpread = c.lossSpread;
    const std::vector<TradeInfo> trades = {Fill("100", "1", c.price, "1", "t", "0", "cu2702", c.buySell)};
    StopOrderDraft d;
    ASSERT_EQ(PrepareStopOrder("100", c.price, trades, c.haveOrder ? &opening : nullptr, d), c.prepared) << c.name;
    if (!c.prepared) continue;
    EXPECT_EQ(d.openingOrderNo, "100") << c.name;
    EXPECT_EQ(d.contract, "cu2702");
    EXPECT_EQ(d.tradeCode, "TC100");
    EXPECT_EQ(d.buySell, c.buySell);
    EXPECT_EQ(d.closeMethod, c.closeMethod);
    EXPECT_EQ(d.reverseTicks, "2");
    EXPECT_EQ(d.openingLots, c.lots) << c.name;
    EXPECT_EQ(d.openingPrice, c.openPrice) << c.name;
    EXPECT_EQ(d.stopLossPrice, c.loss) << c.name;
    EXPECT_EQ(d.takeProfitPrice, c.profit) << c.name;
  }
  // A fractional-tick contract keeps its decimals.
  ContractTable() = {};
  ContractInfo gold;
  gold.f[ContractInfo::kContract] = "au2706";
  gold.f[ContractInfo::kPriceTick] = "0.02";
  ContractTable().push_back(gold);
  entry.contract = "au2706";
  entry.stopLossSpread = "1.5";
  shell::CustomContractList() = {entry};
  StopOrderDraft d;
  ASSERT_TRUE(PrepareStopOrder("100", "480.52", {Fill("100", "1", "480.52", "1", "t", "0", "au2706")}, &opening, d));
  EXPECT_EQ(d.stopLossPrice, "479.02");
  EXPECT_EQ(d.takeProfitPrice, "530.52");
  // No fill of the order, or no custom entry: nothing.
  EXPECT_FALSE(PrepareStopOrder("999", "3500", {Fill("100", "1", "3500", "1", "t")}, &opening, d));
  EXPECT_FALSE(PrepareStopOrder("100", "3500", {Fill("100", "1", "3500", "1", "t", "0", "m2705")}, &opening, d));
}

TEST_F(TradesPageTest, StopOrderShortcutOnlyOnOpeningFillsWithTheFeatureAndAFreeLink) {
  shell::CustomContractInfo entry;
  entry.contract = "cu2702";
  entry.closeMethod = "0";
  entry.stopLossSpread = "10";
  entry.takeProfitSpread = "20";
  // With these spreads, an opening buy at 3500 should give a stop loss of 3490 (3500−10) and a
  // take profit of 3520 (3500+20).
  shell::CustomContractList() = {entry};
  OrderInfo o;
  o.f[OrderInfo::kOrderNo] = "100";
  o.f[OrderInfo::kLots] = "3";
  OrderList() = {o};
  // Fill 0 opens a position and fill 1 closes one. Only fill 0 can offer the shortcut.
  TradeList() = {Fill("100", "1", "3500", "1", "t", "0"), Fill("100", "2", "3500", "1", "t", "1")};
  page_.SetViewMode(TradesPage::kDetail);
  std::vector<StopOrderDraft> opened;
  std::vector<std::pair<std::string, std::string>> changed;
  bool listHasIt = false;
  PageHooks().newStopOrder = [&](const StopOrderDraft& d) { opened.push_back(d); };
  PageHooks().changeStopOrder = [&](const std::string& no, const std::string& price) {
    changed.emplace_back(no, price);
    return listHasIt;
  };

  // With the feature off, a double-click neither creates nor changes a stop order.
  page_.DoubleClick(0);  // no stop-order feature
  EXPECT_FALSE(page_.WantsPopup(0));
  Session().features.stopOrderFeature = true;
  page_.DoubleClick(1);  // a closing fill
  EXPECT_FALSE(page_.WantsPopup(1));
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(changed.empty());

  // With the feature on, the opening fill offers the popup and its double-click creates a new stop
  // order.
  EXPECT_TRUE(page_.WantsPopup(0));
  page_.DoubleClick(0);
  ASSERT_EQ(opened.size(), 1u);
  // The lots come from order 100 in the order list (3), not from the fill's own 1 lot.
  EXPECT_EQ(opened[0].openingLots, "3");
  EXPECT_EQ(opened[0].stopLossPrice, "3490");
  EXPECT_EQ(opened[0].takeProfitPrice, "3520");

  // When changeStopOrder reports that it found a stop order for the order, no new one is created.
  // The hook receives the order number and the fill price.
  listHasIt = true;  // the stop-order list holds one for the order: change mode
  page_.PopupCommand(0);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(changed.back(), std::make_pair(std::string("100"), std::string("3500")));

  // Holding a request batch makes the link busy. The double-click is then refused, and an alert
  // naming the running batch is written.
  ASSERT_NE(AcquireRequestBatch(GBK("查询持仓"), 1), nullptr);
  const size_t asked = changed.size();
  page_.DoubleClick(0);
  ReleaseRequestBatch();
  EXPECT_EQ(changed.size(), asked);
  EXPECT_NE(Notifications().find(GBK("通讯忙：正在查询持仓")), std::string::npos);
}

// ---- positions --------------------------------------------------------------------

PositionInfo Line(const char* side, const char* total, const char* today, const char* contract = "cu2702") {
  // Side "0" is long. The other side's total and today fields are set to "0", and every line has
  // the same average price.
  PositionInfo p;
  p.f[PositionInfo::kExchange] = "SHFE";
  p.f[PositionInfo::kExchangeName] = GBK("上期所");
  p.f[PositionInfo::kContract] = contract;
  p.f[PositionInfo::kBuySell] = side;
  const bool isLong = std::string(side) == "0";
  p.f[PositionInfo::kLongLots] = isLong ? total : "0";
  p.f[PositionInfo::kTodayLong] = isLong ? today : "0";
  p.f[PositionInfo::kShortLots] = isLong ? "0" : total;
  p.f[PositionInfo::kTodayShort] = isLong ? "0" : today;
  p.f[PositionInfo::kAvgPositionPrice] = "3500.00";
  return p;
}

class PositionsPageTest : public PagesTest {
 protected:
  ListRows rows_{PositionsColumns()};
  PositionsPage page_{rows_, nullptr};
};

TEST_F(PositionsPageTest, LotsColumnsSplitYesterdayAndTodayOrShowTotals) {
  // The long line has 5 lots in total with 2 from today, so 3 are from yesterday. The short line
  // has 4 in total and none from today. Zero lot counts show as empty cells.
  PositionList() = {Line("0", "5", "2"), Line("1", "4", "0")};
  page_.SetShowTotal(false);
  EXPECT_EQ(rows_.columns()[2].heading, GBK("昨买"));
  EXPECT_EQ(rows_.columns()[4].heading, GBK("昨卖"));
  EXPECT_EQ(rows_.row(0).cells[2], "3");
  EXPECT_EQ(rows_.row(0).cells[3], "2");
  EXPECT_EQ(rows_.row(0).cells[4], "");  // zero lots: empty
  EXPECT_EQ(rows_.row(1).cells[4], "4");
  EXPECT_EQ(rows_.row(1).cells[5], "");

  // Switching to totals changes both headings and the cell values, for example the long cell
  // becomes 5.
  page_.SetShowTotal(true);
  EXPECT_EQ(rows_.columns()[2].heading, GBK("总买"));
  EXPECT_EQ(rows_.columns()[4].heading, GBK("总卖"));
  EXPECT_EQ(rows_.row(0).cells[2], "5");
}

// The position query refills the list on the worker thread (the page's own
// "查询", or the resync's after a reconnection) while the trader sorts the
// rows drawn before; and when the rows were not drawn again afterwards (a
// resync whose funds read failed tells no page), a double-click on such a
// row opens the close ticket for the line the row shows, as the list holds
// it now, or nothing when the broker no longer lists it — never for the
// line that now sits at the row's index.
TEST_F(PositionsPageTest, RowsDrawnBeforeARefillStillCloseTheLineTheyShow) {
  // The position query runs on the real worker thread against scripted middleware replies. The
  // window target discards what it is sent, and the page is driven directly instead.
  StartRequestWorkerThread();
  FakeMiddleware fake;
  QueueMessageTarget window{[](unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; }};
  auto row = [](const PositionInfo& p) {
    std::string r = "A|||";
    for (size_t k = 0; k < PositionInfo::kFields; ++k) r += p.f[k] + "|";
    return r;
  };
  PositionList() = {Line("0", "5", "0", "cu2702"), Line("1", "4", "0", "m2705"), Line("0", "1", "0", "au2706")};
  page_.SetShowTotal(true);
  std::atomic<int> stage{0};  // 1: the worker waits before the second row; 2: go on
  // The worker stalls here for up to 500×10 ms, until the main thread sets stage 2. The limit
  // keeps a broken handshake from hanging the test.
  auto hold = [&] {
    stage = 1;
    for (int i = 0; i < 500 && stage != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  // The broker lists the short line first now, the long one with 3 lots,
  // and the gold line is gone.
  fake.Script({{0, "A|||Y|2|"},
               {0, row(Line("1", "4", "0", "m2705"))},
               {0, row(Line("0", "3", "0", "cu2702")), false, hold}});
  std::string message;
  // Once the query is started, the main thread waits, with the same 5 s limit, until the worker
  // has reached the hold.
  ASSERT_EQ(QueryPositions(&window, kWmUser + 3, PositionsPage::kQueryTag, message), 1);
  for (int i = 0; i < 500 && stage != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(stage, 1);
  // Two sorts run on the rows drawn before the refill, while the worker is part-way through
  // replacing the list.
  page_.HeaderClicked(PositionsPage::kLongColumn);  // sorts while the list is being refilled
  page_.HeaderClicked(PositionsPage::kLongColumn);
  stage = 2;
  // The message loop runs until the link is no longer busy, so the query has finished before any
  // clicks are made.
  window.PumpUntil(
      [] {
        std::string busy;
        return !IsLinkBusy(busy);
      },
      std::chrono::seconds(5));

  std::vector<PositionInfo> opened;
  PageHooks().openCloseTicket = [&](const PositionInfo& p, bool) { opened.push_back(p); };
  // Rows are found by their contract cell rather than their index, because the sorts and the
  // refill moved them.
  auto click = [&](const std::string& contract, int column) {
    for (size_t r = 0; r < rows_.size(); ++r)
      if (rows_.cell(r, PositionsPage::kContractColumn) == contract) page_.DoubleClick(static_cast<int>(r), column);
  };
  // A row matched to a line of the other side would queue a side-mismatch alert, so the alert
  // count must not change.
  const size_t alertsBefore = center_->queued();
  click("cu2702", PositionsPage::kLongColumn);
  click("au2706", PositionsPage::kLongColumn);
  click("m2705", PositionsPage::kShortColumn);
  EXPECT_EQ(center_->queued(), alertsBefore) << "no row was taken for a line of the other side";
  // cu2702 opens with the 3 lots the broker now lists. au2706 is gone, so its row opens nothing.
  // m2705 opens with its short lots.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].f[PositionInfo::kContract], "cu2702");
  EXPECT_EQ(opened[0].f[PositionInfo::kLongLots], "3") << "the lots the broker holds now";
  EXPECT_EQ(opened[1].f[PositionInfo::kContract], "m2705");
  EXPECT_EQ(opened[1].f[PositionInfo::kShortLots], "4");
  StopRequestWorker();
}

TEST_F(PositionsPageTest, DoubleClickOpensTheCloseTicketForTheLotsOfTheColumn) {
  struct Case {
    const char* side;
    bool showTotal;
    int column;
    const char* quantity;  // the lots the ticket closes ("" nothing opened)
    bool closeToday;
    bool alert;
  };
  // A long line of 5 lots with 2 from today gives these results: column 2 closes the 3 from
  // yesterday, column 3 closes today's 2, and in the totals view column 2 closes all 5. A short
  // line of 7 lots with 4 from today gives 3 lots at column 4, and 4 of today's lots at column 5
  // in the totals view. A column of the other side, or column 8, alerts and opens nothing.
  const Case cases[] = {
      {"0", false, 2, "3", false, false}, {"0", false, 3, "2", true, false},
      {"0", true, 2, "5", false, false},  {"1", false, 4, "3", false, false},
      {"1", true, 5, "4", true, false},   {"1", false, 2, "", false, true},
      {"0", false, 5, "", false, true},   {"0", false, 8, "", false, true},
  };
  for (const auto& c : cases) {
    // Long lines get 5 lots with 2 from today, and short lines get 7 with 4 from today.
    PositionList() = {Line(c.side, c.side == std::string("0") ? "5" : "7", c.side == std::string("0") ? "2" : "4")};
    page_.SetShowTotal(c.showTotal);
    std::vector<std::pair<PositionInfo, bool>> opened;
    PageHooks().openCloseTicket = [&](const PositionInfo& p, bool today) { opened.emplace_back(p, today); };
    const size_t alertsBefore = center_->queued();
    page_.DoubleClick(0, c.column);
    EXPECT_EQ(center_->queued() - alertsBefore, c.alert ? 1u : 0u) << c.side << c.column;
    // An empty expected quantity means no ticket may open for that case.
    if (!*c.quantity) {
      EXPECT_TRUE(opened.empty()) << c.side << c.column;
      continue;
    }
    ASSERT_EQ(opened.size(), 1u) << c.side << c.column;
    // Yesterday's or total lots in field 4/6 of the copy, today's in 17/18.
    const bool isLong = c.side == std::string("0");
    // The ticket's copy of the line carries the lots to close in the field that matches both the
    // side and today-versus-total.
    const int field = c.closeToday ? (isLong ? PositionInfo::kTodayLong : PositionInfo::kTodayShort)
                                   : (isLong ? PositionInfo::kLongLots : PositionInfo::kShortLots);
    EXPECT_EQ(opened[0].first.f[static_cast<size_t>(field)], c.quantity) << c.side << c.column;
    EXPECT_EQ(opened[0].second, c.closeToday);
  }
  EXPECT_NE(Notifications().find(GBK("买卖标志与持仓不一致！")), std::string::npos);

  // No yesterday's lots: nothing opens.
  PositionList() = {Line("0", "2", "2")};
  page_.SetShowTotal(false);
  int opened = 0;
  PageHooks().openCloseTicket = [&](const PositionInfo&, bool) { ++opened; };
  page_.DoubleClick(0, 2);
  EXPECT_EQ(opened, 0);
}

TEST_F(PositionsPageTest, LotsColumnsSortByTheLinesTotalsAndQueryFailureKeepsTheListEmpty) {
  // Yesterday's long lots 4, 1, 2 but totals 4, 9, 6.
  PositionList() = {Line("0", "4", "0", "a"), Line("0", "9", "8", "b"), Line("0", "6", "4", "c")};
  page_.SetShowTotal(false);
  page_.HeaderClicked(2);
  EXPECT_EQ(Column(rows_, 1), (std::vector<std::string>{"b", "c", "a"}));

  bool enabled = false;
  page_.setQueryEnabled = [&](bool on) { enabled = on; };
  // The rows are cleared first. A failed completion must leave them empty and still turn the query
  // control back on.
  rows_.Clear();
  page_.OnCompletion(Done(3, GBKC("查询持仓时，没有数据！")));
  EXPECT_EQ(rows_.size(), 0u);
  EXPECT_TRUE(enabled);
}

// ---- funds ------------------------------------------------------------------------

TEST(FundsPage, RiskLevelColoursAndLayoutChoice) {
  // Codes 1 to 3 have their own names. "0", empty text and any unknown code all give the same
  // normal name.
  const std::pair<const char*, std::string> levels[] = {
      {"1", GBK("追保")}, {"2", GBK("强平")}, {"3", GBK("穿仓")}, {"0", GBK("正常")}, {"", GBK("正常")}, {"x", GBK("正常")}};
  for (const auto& [code, name] : levels) EXPECT_EQ(RiskLevelName(code), name) << code;

  // In these cases "-1234.56" and "-1" are drawn as negative, while "-0.50", zero, positive values
  // and empty text are not.
  const std::pair<const char*, bool> colours[] = {{"-1234.56", true}, {"-0.50", false}, {"0.00", false},
                                                  {"12.00", false},   {"-1", true},     {"", false}};
  for (const auto& [text, negative] : colours) EXPECT_EQ(DrawnAsNegative(text), negative) << text;

  // Only the version text "5.0.3" picks the compact layout. "6.1" and empty text do not.
  EXPECT_TRUE(CompactFundsLayout("5.0.3"));
  EXPECT_FALSE(CompactFundsLayout("6.1"));
  EXPECT_FALSE(CompactFundsLayout(""));
}

TEST(FundsPage, FullAndCompactLayoutsShowTheirFieldsAndExactSums) {
  FundInfo f;
  // Field k holds "k.10", so a displayed text shows which field it came from. Fields 2 to 5 are
  // then overwritten with values that test the sums.
  for (size_t k = 0; k < FundInfo::kFields; ++k) f.f[k] = std::to_string(k) + ".10";
  f.f[2] = "1234.56";
  f.f[3] = "0.45";
  f.f[4] = "0.10";
  f.f[5] = "0.20";
  f.f[FundInfo::kRiskLevel] = "2";
  // The full layout has 15 entries. Entry 2 shows field 20 and entry 13 shows field 23, as their
  // texts "20.10" and "23.10" show. Entry 14 shows the name for risk code 2.
  const auto full = FundsFields(f, false);
  ASSERT_EQ(full.size(), 15u);
  EXPECT_EQ(full[2].label, GBK("保证金"));
  EXPECT_EQ(full[2].text, "20.10");
  EXPECT_EQ(full[13].label, GBK("信用金额"));
  EXPECT_EQ(full[13].text, "23.10");
  EXPECT_EQ(full[14].text, GBK("强平"));

  // The compact layout has 8 entries. Entry 2 sums fields 4 and 5, and 0.10+0.20 reads exactly
  // 0.30. Entry 3 sums fields 2 and 3, and 1234.56+0.45 gives 1235.01. Entry 7 shows field 7.
  const auto compact = FundsFields(f, true);
  ASSERT_EQ(compact.size(), 8u);
  EXPECT_EQ(compact[2].label, GBK("保证金"));
  EXPECT_EQ(compact[2].text, "0.30");  // 0.1 + 0.2, exactly
  EXPECT_EQ(compact[3].label, GBK("冻结资金"));
  EXPECT_EQ(compact[3].text, "1235.01");
  EXPECT_EQ(compact[6].label, GBK("盈利"));
  EXPECT_EQ(compact[7].text, "7.10");
}

// ---- contracts ---------------------------------------------------------------------

class ContractsPageTest : public PagesTest {
 protected:
  // The table gets four contracts. Any code starting with 'a' (au2706) gets a lot size of 1000 and
  // the rest get 5. The custom list then holds m2705 before cu2702, the reverse of the table
  // order.
  void SetUp() override {
    PagesTest::SetUp();
    for (const char* code : {"cu2702", "au2706", "m2705", "IF2701"}) {
      ContractInfo c;
      c.f[ContractInfo::kContract] = code;
      c.f[ContractInfo::kLotSize] = code[0] == 'a' ? "1000" : "5";
      ContractTable().push_back(c);
    }
    Custom({"m2705", "cu2702"});
  }
  static void Custom(std::initializer_list<const char*> codes) {
    shell::CustomContractList().clear();
    // Each entry is brace-initialised with only its contract code set.
    for (const char* c : codes) shell::CustomContractList().push_back({c});
  }
  // As with the other pages, rows_ must be declared before the page that is given it.
  ListRows rows_{ContractsColumns()};
  ContractsPage page_{rows_};
};

TEST_F(ContractsPageTest, CustomViewInTableOrderRefreshedOnlyWhenShown) {
  // The full view lists the contracts in table order. Sorting by lot size, larger first, brings
  // au2706 (1000) to the top.
  page_.SetView(ContractsPage::kAll);
  EXPECT_EQ(Column(rows_, 0), (std::vector<std::string>{"cu2702", "au2706", "m2705", "IF2701"}));
  page_.HeaderClicked(2);  // 每手数量, larger first
  EXPECT_EQ(rows_.cell(0, 0), "au2706");

  // The custom view follows the table order, not the custom list's order, so cu2702 comes before
  // m2705.
  page_.SetView(ContractsPage::kCustom);
  EXPECT_EQ(Column(rows_, 0), (std::vector<std::string>{"cu2702", "m2705"}));
  page_.HeaderClicked(0);  // no sorting here
  EXPECT_EQ(Column(rows_, 0), (std::vector<std::string>{"cu2702", "m2705"}));

  Custom({"IF2701", "au2706"});
  // The refreshed custom view is again in table order, with au2706 before IF2701.
  page_.RefreshCustomView();
  EXPECT_EQ(Column(rows_, 0), (std::vector<std::string>{"au2706", "IF2701"}));
  page_.SetView(ContractsPage::kAll);
  Custom({});
  // While the full view is shown, refreshing the custom view leaves its four rows alone.
  page_.RefreshCustomView();  // the full view is left alone
  EXPECT_EQ(rows_.size(), 4u);
}

TEST_F(ContractsPageTest, MenuAddsThroughTheEditorOfTheFeatureAndDoubleClickOpensAnOrder) {
  page_.SetView(ContractsPage::kAll);
  // A contract that is already in the custom list offers no popup.
  EXPECT_FALSE(page_.WantsPopup(0));  // cu2702 is in the custom list
  EXPECT_TRUE(page_.WantsPopup(1));

  std::vector<std::string> stop, orders;
  int changed = 0;
  // The stop-order editor adds through the list's one rule, as the main
  // window's hook does.
  PageHooks().addStopCustomContract = [&](const std::string& c) {
    stop.push_back(c);
    return AddCustomContract(c);
  };
  PageHooks().customContractsChanged = [&] { ++changed; };
  PageHooks().openOrder = [&](const std::string& c) { orders.push_back(c); };
  page_.SetView(ContractsPage::kCustom);
  page_.SetView(ContractsPage::kAll);
  // au2706 is appended after the two existing entries. Being custom now, it no longer offers a
  // popup.
  page_.PopupCommand(1);  // the settings page's editor
  ASSERT_EQ(shell::CustomContractList().size(), 3u);
  EXPECT_EQ(shell::CustomContractList()[2].contract, "au2706");
  EXPECT_FALSE(page_.WantsPopup(1));
  Session().features.stopOrderFeature = true;
  // With the feature on, the added contract, IF2701, goes through the stop-order hook. The -1
  // command adds nothing, so there are two additions and two change notices in all.
  page_.PopupCommand(3);  // the stop-order settings editor
  page_.PopupCommand(-1);
  EXPECT_EQ(stop, std::vector<std::string>{"IF2701"});
  EXPECT_EQ(changed, 2) << "one notice per contract added";

  // Row 2 (m2705) opens an order while the link is free. The row-3 double-click made while a batch
  // is held opens nothing.
  page_.DoubleClick(2);
  ASSERT_NE(AcquireRequestBatch(GBK("查询委托"), 1), nullptr);
  page_.DoubleClick(3);
  EXPECT_FALSE(page_.WantsPopup(1));
  ReleaseRequestBatch();
  EXPECT_EQ(orders, std::vector<std::string>{"m2705"});
  EXPECT_EQ(center_->queued(), 2u);
}

}  // namespace
}  // namespace vk::views
