/*
 * Tests for the views layer, run against the real functions. They cover column layouts kept in the
 * query layout memory and its file, number and text comparison and the shared sort state, and
 * ListRows sorting, updating and observer events. They also cover the trading tabs, page geometry,
 * help box rows, and how a page reports request completions and a busy link. DataRootTest gives
 * each fixture test its own data root. PageRequestsTest installs recording prompts and an alert
 * center in SetUp and removes both in TearDown, so the page functions under test raise alerts into
 * a file the test can read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/link/request_worker.h"
#include "client/shell/alerts.h"
#include "client/shell/settings.h"
#include "client/shell/shell_test_support.h"
#include "client/views/list_columns.h"
#include "client/views/list_rows.h"
#include "client/views/page_columns.h"
#include "client/views/page_frame.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk::views {
namespace {

using shell::testing::DataRootTest;

// ---- column layout memory ----------------------------------------------------

class ColumnLayoutTest : public DataRootTest {};

// With no layout file the widths and order come from OrdersColumns: 19 columns, the last a hidden
// flag column with width 0, and order is the identity 0..18.
TEST_F(ColumnLayoutTest, MissingFileGivesDefaultWidthsAndNaturalOrder) {
  shell::QueryLayout memory{};
  // The expectations below show that ReadColumnLayout falls back to the column specs when nothing
  // was loaded into the value-initialized memory.
  shell::LoadQueryLayout(memory);  // no ".\res\QueryList.dat"
  const ColumnLayout l = ReadColumnLayout(memory, shell::kOrdersList, OrdersColumns());
  ASSERT_EQ(l.widths.size(), 19u);
  EXPECT_EQ(l.widths[0], 64);
  EXPECT_EQ(l.widths[17], 120);
  EXPECT_EQ(l.widths[18], 0);  // hidden flag column
  for (int c = 0; c < 19; ++c) EXPECT_EQ(l.order[static_cast<size_t>(c)], c);
}

// A full round trip: layout written into memory, saved, then loaded into a fresh memory object as
// a restart would.
TEST_F(ColumnLayoutTest, DraggedOrderAndWidthsComeBackAfterARestart) {
  shell::QueryLayout memory = shell::DefaultQueryLayout();
  ColumnLayout dragged = ReadColumnLayout(memory, shell::kOrdersList, OrdersColumns());
  // Swapping two entries keeps the order a permutation, so WriteColumnLayout accepts it.
  std::swap(dragged.order[0], dragged.order[1]);  // "合约" in front of "委托号"
  dragged.widths[2] = 90;
  WriteColumnLayout(memory, shell::kOrdersList, dragged);
  shell::SaveQueryLayout(memory);

  // Value-initialized, so only what LoadQueryLayout reads from the file can make `back` equal
  // `dragged`.
  shell::QueryLayout restarted{};
  shell::LoadQueryLayout(restarted);
  const ColumnLayout back = ReadColumnLayout(restarted, shell::kOrdersList, OrdersColumns());
  EXPECT_EQ(back, dragged);
  // After the swap, order[0] holds the index of the original second column, which OrdersColumns
  // heads "合约".
  EXPECT_EQ(OrdersColumns()[static_cast<size_t>(back.order[0])].heading, GBK("合约"));
  // The neighbouring sections are untouched.
  EXPECT_EQ(ReadColumnLayout(restarted, shell::kQuotesBoardList, std::vector<ColumnSpec>(9)).order,
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// A plain TEST with no data root: only memory is involved, never the file.
TEST(ColumnLayout, HiddenColumnsTakeNoSavedWidthAndBadLayoutsAreNotWritten) {
  shell::QueryLayout memory = shell::DefaultQueryLayout();
  const auto& s = shell::kQueryLayoutSections[shell::kOrdersList];
  // Slots are poked directly as if read from the file; the 77 for hidden column 18 must be
  // ignored, while the 33 for column 3 must be used.
  memory[static_cast<size_t>(s.widthsAt + 18)] = 77;
  memory[static_cast<size_t>(s.widthsAt + 3)] = 33;
  const ColumnLayout l = ReadColumnLayout(memory, shell::kOrdersList, OrdersColumns());
  EXPECT_EQ(l.widths[18], 0);
  EXPECT_EQ(l.widths[3], 33);

  // The copy proves that both rejected writes below leave every slot unchanged.
  const shell::QueryLayout before = memory;
  ColumnLayout twice = l;
  // The order now repeats the first index and lacks another, so it is not a permutation of 0..18.
  twice.order[1] = twice.order[0];  // not a permutation
  WriteColumnLayout(memory, shell::kOrdersList, twice);
  ColumnLayout shortOne = l;
  // Eighteen widths for nineteen columns is also refused.
  shortOne.widths.pop_back();
  WriteColumnLayout(memory, shell::kOrdersList, shortOne);
  EXPECT_EQ(memory, before);
}

// A list with hidden columns past its section (the parked-order list: 12
// kept, 3 flags): the flags come last with width 0 wherever the user
// dragged them, and only the section's columns are written.
TEST(ColumnLayout, HiddenColumnsPastTheSectionAreNotKept) {
  // The parked-order section keeps only the first 12 columns; 12..14 are width-0 flag columns
  // outside it.
  shell::QueryLayout memory = shell::DefaultQueryLayout();
  std::vector<ColumnSpec> columns(15);
  // A default width of 0 is what marks a column as a hidden flag here.
  for (size_t c = 12; c < 15; ++c) columns[c].defaultWidth = 0;
  ColumnLayout l = ReadColumnLayout(memory, shell::kParkedOrdersList, columns);
  ASSERT_EQ(l.widths.size(), 15u);
  EXPECT_EQ(l.widths[14], 0);
  EXPECT_EQ(l.order[12], 12);
  // On screen: a flag column dragged to the front, "合约号" (1) after "预埋单号" swapped.
  l.order = {13, 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14};
  l.widths[1] = 99;
  WriteColumnLayout(memory, shell::kParkedOrdersList, l);
  const ColumnLayout back = ReadColumnLayout(memory, shell::kParkedOrdersList, columns);
  // Flag column 13, dragged to the front, comes back at the end in its natural place; the swap of
  // the two visible columns and the new width are kept.
  EXPECT_EQ(back.order, (std::vector<int>{1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(back.widths[1], 99);
  const auto& next = shell::kQueryLayoutSections[shell::kStopOrdersList];
  // The write stops at the end of its own section, leaving the stop-order section's first order
  // slot at 0.
  EXPECT_EQ(memory[static_cast<size_t>(next.orderAt)], 0) << "the next section is untouched";
}

// ---- sorting -------------------------------------------------------------------

TEST(Sorting, NumberColumnsCompareTheLeadingDecimalExactly) {
  // `expected` is the sign of CompareNumberTexts(a, b). The cases show the rules: only the leading
  // decimal counts, text that is not a number counts as 0, and an exponent or trailing letters are
  // ignored. Digit strings longer than a double holds exactly still compare digit by digit.
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"2500.5", "2500", 1},   // the fraction counts
      {"480.52", "480.5", 1},  {"480.50", "480.5", 0}, {"10", "9", 1},
      {"-2.5", "-2.4", -1},    {"-1", "0", -1},         {"-0", "0", 0},
      {"", "0", 0},            {"abc", "0", 0},         {"12abc", "12", 0},
      {" 7", "7", 0},          {"1e5", "1", 0},         {"+3", "3", 0},
      {"007.10", "7.1", 0},    {".5", "0.4", 1},
      // Longer than a price holds (order and system numbers).
      {"123456789012345678901", "123456789012345678900", 1},
      {"99999999999999999999", "5", 1},     {"-99999999999999999999", "-99999999999999999998", -1},
  };
  // Each pair is checked both ways, so the comparison must be antisymmetric.
  for (const Case& c : cases) {
    EXPECT_EQ(CompareNumberTexts(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareNumberTexts(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
  // Text columns compare bytes: GBK after ASCII.
  EXPECT_GT(CompareTexts(GBK("合约"), "ZZ"), 0);
  // SortAs::kNone compares every pair as equal, which is how flag columns leave the row order
  // alone.
  EXPECT_EQ(CompareCells(SortAs::kNone, "1", "2"), 0);
}

// One direction for the whole list: the first click is descending, the same column again flips it,
// and a different column restarts at descending.
TEST(Sorting, DirectionIsSharedByTheColumnsOfAList) {
  SortState s;
  // 0 before any click: no sort yet.
  EXPECT_EQ(s.direction(), 0);
  EXPECT_EQ(s.Click(5), 1);   // descending
  EXPECT_EQ(s.Click(5), -1);  // ascending
  EXPECT_EQ(s.Click(2), 1);   // another column after that: descending
  EXPECT_EQ(s.column(), 2);
}

// ---- rows ----------------------------------------------------------------------

struct Events : ListRowsObserver {
  // Only the completed events are counted; the "about to" callbacks are accepted and ignored.
  void RowsAboutToReset() override {}
  void RowsReset() override { ++resets; }
  void RowsAboutToAppend(size_t, size_t) override {}
  void RowsAppended() override { ++appends; }
  // Records the row and the inclusive range of changed columns.
  void CellsChanged(size_t row, int first, int last) override { changes.push_back({row, first, last}); }
  void RowsAboutToReorder() override {}
  void RowsReordered() override { ++reorders; }
  struct Change {
    size_t row;
    int first, last;
    bool operator==(const Change&) const = default;
  };
  int resets = 0, appends = 0, reorders = 0;
  std::vector<Change> changes;
};

// A number column, a text column and a width-0 flag column that does not sort.
std::vector<ColumnSpec> ThreeColumns() {
  return {{"no", 64, ColumnAlign::kLeft, SortAs::kNumber},
          {"name", 64, ColumnAlign::kLeft, SortAs::kText},
          {"flag", 0, ColumnAlign::kLeft, SortAs::kNone}};
}

// The record index behind each displayed row, in display order.
std::vector<size_t> Sources(const ListRows& rows) {
  std::vector<size_t> out;
  for (size_t i = 0; i < rows.size(); ++i) out.push_back(rows.row(i).source);
  return out;
}

TEST(ListRows, HeaderClicksSortDescendingThenAscendingAndFlagColumnsKeepTheOrder) {
  ListRows rows(ThreeColumns());
  Events events;
  rows.SetObserver(&events);
  rows.Append(0, {"9", "b", "x"});
  rows.Append(1, {"10.5", "a", "y"});
  rows.Append(2, {"10.25", "c", "z"});
  rows.Append(3, {"9", "a", "w"});

  rows.HeaderClicked(0);
  // 10.5 > 10.25 > 9. Records 0 and 3 are both "9" and keep their append order, so the sort is
  // stable.
  EXPECT_EQ(Sources(rows), (std::vector<size_t>{1, 2, 0, 3}));  // larger first, ties stay in order
  rows.HeaderClicked(0);
  // Ascending: 9, 9 (still 0 before 3), 10.25, 10.5.
  EXPECT_EQ(Sources(rows), (std::vector<size_t>{0, 3, 2, 1}));
  rows.HeaderClicked(1);  // after an ascending sort another column sorts descending
  // Names c, b, a, a. The two "a" rows keep the previous display order (3 before 1), so stability
  // is relative to the current order.
  EXPECT_EQ(Sources(rows), (std::vector<size_t>{2, 0, 3, 1}));
  rows.HeaderClicked(2);
  // The flag column leaves the order unchanged but still becomes the sort column. reorders stays
  // at 3 for four clicks, so this click sent no reorder event.
  EXPECT_EQ(Sources(rows), (std::vector<size_t>{2, 0, 3, 1}));
  EXPECT_EQ(rows.sortState().column(), 2);
  EXPECT_EQ(events.reorders, 3);
  // The row of each record follows the sort.
  EXPECT_EQ(rows.RowOfSource(3), 2u);
  // Record 9 was never appended, so it has no row.
  EXPECT_FALSE(rows.RowOfSource(9));
}

TEST(ListRows, SortKeyReachesTheRecordBehindTheRow) {
  ListRows rows(ThreeColumns());
  const std::vector<std::string> records = {"1", "30", "20"};
  // The key callback replaces the shown text: records "1", "30", "20" sort descending as sources
  // 1, 2, 0 even though every cell is empty.
  rows.SetSortKey([&](size_t source, int) { return records[source]; });
  for (size_t i = 0; i < records.size(); ++i) rows.Append(i, {"", "", ""});  // the shown text is empty
  rows.HeaderClicked(0);
  EXPECT_EQ(Sources(rows), (std::vector<size_t>{1, 2, 0}));
}

TEST(ListRows, OneRecordChangeUpdatesOneRowAndOnlyItsChangedCells) {
  ListRows rows(ThreeColumns());
  Events events;
  rows.SetObserver(&events);
  // 3000 rows with cells i, "a", "n"; no sort, so row i shows record i.
  for (size_t i = 0; i < 3000; ++i) rows.Append(i, {std::to_string(i), "a", "n"});
  // Columns 1 and 2 differ, so one change event covers the range 1..2.
  EXPECT_TRUE(rows.UpdateSource(2500, {"2500", "b", "c"}));
  // Identical cells return false and send no event.
  EXPECT_FALSE(rows.UpdateSource(2500, {"2500", "b", "c"}));  // nothing changed: nothing to repaint
  // An unknown record returns false.
  EXPECT_FALSE(rows.UpdateSource(5000, {"x"}));
  // Update takes a display row. The missing third cell becomes "", which differs from "n", so only
  // column 2 changes.
  EXPECT_TRUE(rows.Update(7, {"7", "a"}));  // a missing cell is empty
  // Change events name display rows; here they equal the record indexes because the list is
  // unsorted.
  EXPECT_EQ(events.changes, (std::vector<Events::Change>{{2500, 1, 2}, {7, 2, 2}}));
  EXPECT_EQ(events.resets, 0);
  EXPECT_EQ(rows.cell(2500, 1), "b");
  // Clear sends one reset and forgets every record-to-row mapping.
  rows.Clear();
  EXPECT_EQ(events.resets, 1);
  EXPECT_FALSE(rows.RowOfSource(0));
}

// ---- tabs, layout, help --------------------------------------------------------

TEST(TradingTabs, TabSetFollowsTheStopOrderFeatureAndAltDigitsSelect) {
  // Without the stop-order feature there are six tabs and no stop-order tab.
  TradingTabs six(false);
  ASSERT_EQ(six.count(), 6);
  EXPECT_EQ(TradingTabText(six.tabs()[0]), GBK("&1查委托"));
  EXPECT_EQ(TradingTabText(six.tabs()[5]), GBK("&6快捷键"));
  EXPECT_EQ(six.IndexOf(TradingTab::kStopOrders), -1);
  // SelectByDigit refuses a digit past the last tab, the tab already shown, and 0.
  EXPECT_FALSE(six.SelectByDigit(7));  // no seventh tab
  EXPECT_FALSE(six.SelectByDigit(1));  // already shown
  EXPECT_TRUE(six.SelectByDigit(3));
  // Digit 3 selects the third tab, the positions tab.
  EXPECT_EQ(six.currentTab(), TradingTab::kPositions);
  EXPECT_FALSE(six.SelectByDigit(0));

  // With the feature there are eight tabs; digits 7 and 8 reach the two added tabs, and 9 is
  // refused.
  TradingTabs eight(true);
  ASSERT_EQ(eight.count(), 8);
  EXPECT_EQ(TradingTabText(eight.tabs()[6]), GBK("&7查止损止盈"));
  EXPECT_EQ(TradingTabText(eight.tabs()[7]), GBK("&8查关联委托"));
  EXPECT_TRUE(eight.SelectByDigit(8));
  EXPECT_FALSE(eight.SelectByDigit(9));
}

TEST(PageLayout, ListAndButtonsFromTheRight) {
  const PageLayout l = LayOutPage(400, 300, 3, {60, 22}, {50, 14});
  // 4 px margins: x 4 and width 400-8=392. Top 28 = 4 + button height 22 + 2. Height 300-28-4=268.
  EXPECT_EQ(l.list, (Rect{4, 28, 392, 268}));
  ASSERT_EQ(l.buttons.size(), 3u);
  // x = 400 - 16 - 60 = 324.
  EXPECT_EQ(l.buttons[0], (Rect{324, 4, 60, 22}));  // "提示", 16 px from the right edge
  // Each further button sits 68 px to the left: its 60 px width plus an 8 px gap.
  EXPECT_EQ(l.buttons[1], (Rect{256, 4, 60, 22}));
  EXPECT_EQ(l.buttons[2], (Rect{188, 4, 60, 22}));
  // x = 188 - 8 - 50 = 130. y = 4 + (22-14)/2 = 8 centres the 14 px hint on the buttons.
  EXPECT_EQ(l.hint, (Rect{130, 8, 50, 14}));  // 8 px left of the last button
  // This call, with one button and no hint size, gets an empty hint rectangle.
  EXPECT_EQ(LayOutPage(400, 300, 1, {60, 22}).hint, Rect{});
}

TEST(HelpBox, OneRowPerLineAndNothingAfterTheLastLineFeed) {
  // Each '\n' ends a row and a blank line gives an empty row; the text after the last '\n' is
  // dropped.
  EXPECT_EQ(HelpBoxRows(GBK("查询委托：\n    双击委托列表\n\n尾巴")),
            (std::vector<std::string>{GBK("查询委托："), GBK("    双击委托列表"), ""}));
  // Text without any line feed gives no rows at all.
  EXPECT_TRUE(HelpBoxRows("no line feed").empty());
}

// ---- requests from a page --------------------------------------------------------

class PageRequestsTest : public DataRootTest {
 protected:
  // Order matters: the base fixture first, then the prompts, then the alert center, whose
  // notification file lies under the test's data root.
  void SetUp() override {
    DataRootTest::SetUp();
    SetPrompts(&prompts_);
    shell::AlertCenter::Services s;
    s.notificationPath = [this] { return Host("notify.txt").string(); };
    // A fixed clock (09:30:00) and link state 1 make the alert center's behaviour repeatable.
    s.clock = [](int& h, int& m, int& sec) { h = 9, m = 30, sec = 0; };
    s.linkState = [] { return 1; };
    // Members are destroyed in reverse order, so center_ goes before settings_ and prompts_.
    center_ = std::make_unique<shell::AlertCenter>(settings_, s);
    shell::SetAlertCenter(center_.get());
  }
  // Globals are cleared before the base teardown, so nothing still points at the members once they
  // are destroyed.
  void TearDown() override {
    shell::SetAlertCenter(nullptr);
    SetPrompts(nullptr);
    DataRootTest::TearDown();
  }
  // The file the alert center writes each alert's text into.
  std::string Notifications() const { return Read("notify.txt"); }

  RecordingPrompts prompts_;
  shell::Settings settings_;
  std::unique_ptr<shell::AlertCenter> center_;
};

TEST_F(PageRequestsTest, CompletionFailureAlertsAndEnablesQueryOnlyForThePagesOwnQuery) {
  RequestSlot slot{};
  // A nonzero status is a failed request; the message is what the alert must carry.
  slot.status = 4;
  std::strcpy(slot.message, GBKC("查询持仓时，出错：无权限"));
  int redraws = 0, enables = 0;
  auto redraw = [&] { ++redraws; };
  auto enable = [&] { ++enables; };

  // Tag 2 is not the positions page's query tag: the failure is alerted but the query button is
  // not re-enabled.
  slot.callerTag = 2;
  EXPECT_FALSE(HandlePageCompletion(slot, redraw, enable));
  EXPECT_EQ(enables, 0);
  // Tag 1 is the page's own query: the button is re-enabled, though the call still returns false
  // and nothing is redrawn.
  slot.callerTag = 1;
  EXPECT_FALSE(HandlePageCompletion(slot, redraw, enable));
  EXPECT_EQ(enables, 1);
  EXPECT_EQ(redraws, 0);
  // Both failures were queued as alerts, whatever their tag.
  EXPECT_EQ(center_->queued(), 2u);
  EXPECT_NE(Notifications().find(GBK("查询持仓时，出错：无权限")), std::string::npos);

  // Status 0: the call returns true and both callbacks run once.
  slot.status = 0;
  EXPECT_TRUE(HandlePageCompletion(slot, redraw, enable));
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(enables, 2);
  // Failures never open a prompt box.
  EXPECT_TRUE(prompts_.shown.empty());  // failures are alerts, never boxes
}

TEST_F(PageRequestsTest, BusyLinkTextsGoToAnAlertOrASystemBox) {
  // No batch is held, so the link is not busy.
  EXPECT_FALSE(AlertIfLinkBusy());
  ASSERT_NE(AcquireRequestBatch(GBK("查询持仓"), 1), nullptr);
  // While a batch named "查询持仓" is held, the busy check raises an alert naming it.
  EXPECT_TRUE(AlertIfLinkBusy());
  ReleaseRequestBatch();
  EXPECT_NE(Notifications().find(GBK("通讯忙：正在查询持仓")), std::string::npos);
  EXPECT_EQ(center_->queued(), 1u);

  // A request that could not start shows a "系统信息" box with no icon instead of an alert.
  ShowRequestNotStarted(GBK("查询持仓时，通讯忙：正在查询委托"));
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("查询持仓时，通讯忙：正在查询委托"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));
  EXPECT_EQ(prompts_.shown[0].icon, PromptIcon::None);
}

}  // namespace
}  // namespace vk::views
