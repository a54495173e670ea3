/*
 * Tests QuotesBoard without any link or window. They cover row updates cell by cell, frame
 * batching through Note and Flush, and double-click and menu requests. They also cover the saved
 * column layout and the QuoteArea texts from order_entry.h. Quote() builds a 13-field QuoteInfo
 * with fixed volumes and open interest, so only the three prices vary.
 */
#include "client/orders/quotes_board.h"

#include <gtest/gtest.h>

#include "client/orders/order_entry.h"
#include "platform/gbk.h"

namespace vk {
namespace {

// Field order is exchange, contract, name, last, volume, ask, ask volume, bid, bid volume, upper,
// lower, change and open interest. Bid volume is 3, ask volume 4, volume 100 and open interest
// 900.
QuoteInfo Quote(const std::string& contract, const std::string& last, const std::string& bid, const std::string& ask) {
  QuoteInfo q;
  q.f = {"SHFE", contract, "n", last, "100", ask, "4", bid, "3", "520", "440", "-1.5", "900"};
  return q;
}

TEST(QuotesBoard, RowsUpdateOnlyTheCellsThatChange) {
  QuotesBoard board;
  board.Rebuild({"au2706", "cu2702"});
  // Before any quote a row holds only its contract code.
  EXPECT_EQ(board.rows()[1], (QuotesBoard::Row{"cu2702", "", "", "", "", "", "", "", ""}));
  auto first = board.Update(Quote("cu2702", "68010", "68000", "68020"));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].row, 1u);
  // Every column but the contract code is new.
  EXPECT_EQ(first[0].cells.count(), 8u);
  // The fields land in board order: last, bid, ask, bid volume 3, ask volume 4, volume 100, open
  // interest 900, exchange.
  EXPECT_EQ(board.rows()[1], (QuotesBoard::Row{"cu2702", "68010", "68000", "68020", "3", "4", "100", "900", "SHFE"}));
  // Only the last price moves, from 68010 to 68020, so a single cell is reported.
  auto second = board.Update(Quote("cu2702", "68020", "68000", "68020"));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].cells, QuotesBoard::ChangedCells().set(QuotesBoard::kLastColumn));
  EXPECT_TRUE(board.Update(Quote("cu2702", "68020", "68000", "68020")).empty());
  // A quote for a contract with no row returns no change.
  EXPECT_TRUE(board.Update(Quote("m2705", "1", "1", "1")).empty());
}

// Ticks noted between two frames are drawn once, from the table's entry as
// it is at the frame; a rebuild forgets what was noted.
TEST(QuotesBoard, NotedTicksAreDrawnOncePerFrameWithTheLastValues) {
  QuotesBoard board;
  board.Rebuild({"au2706", "cu2702"});
  std::vector<QuoteInfo> table = {Quote("cu2702", "68010", "68000", "68020"), Quote("au2706", "480.52", "480.50", "480.54")};
  // Position 0 is noted twice around a change of its entry, then position 1 once.
  board.Note(0);
  table[0] = Quote("cu2702", "68030", "68000", "68020");
  board.Note(0);
  board.Note(1);
  EXPECT_TRUE(board.HasNoted());
  EXPECT_EQ(board.rows()[1][QuotesBoard::kLastColumn], "") << "nothing drawn before the frame";
  auto changes = board.Flush(table);
  ASSERT_EQ(changes.size(), 2u) << "one change per row, however often it ticked";
  // Changes come in the order first noted. Table position 0 is cu2702 (row 1), then position 1 is
  // au2706 (row 0).
  EXPECT_EQ(changes[0].row, 1u);
  EXPECT_EQ(changes[1].row, 0u);
  // The row shows the entry at flush time, 68030, not the value when first noted.
  EXPECT_EQ(board.rows()[1][QuotesBoard::kLastColumn], "68030");
  EXPECT_FALSE(board.HasNoted());
  // Flush cleared the queue, so nothing is applied again.
  EXPECT_TRUE(board.Flush(table).empty());
  table[1] = Quote("au2706", "480.60", "480.50", "480.54");
  board.Note(1);
  EXPECT_EQ(board.Flush(table)[0].cells, QuotesBoard::ChangedCells().set(QuotesBoard::kLastColumn));
  board.Note(0);
  // The pending note on position 0 is dropped with the old rows.
  board.Rebuild({"cu2702"});
  EXPECT_FALSE(board.HasNoted());
}

TEST(QuotesBoard, DoubleClickAndMenus) {
  QuotesBoard board;
  board.Rebuild({"au2706"});
  board.Update(Quote("au2706", "480.52", "480.50", "480.54"));
  struct Case { int column; bool open; const char* price; const char* buySell; };
  // Bid gives a sell (1) at 480.50 and ask a buy (0) at 480.54. Last and contract columns open
  // nothing.
  for (const Case& c : {Case{QuotesBoard::kBidColumn, true, "480.50", "1"}, Case{QuotesBoard::kAskColumn, true, "480.54", "0"},
                        Case{QuotesBoard::kLastColumn, false, "", ""}, Case{QuotesBoard::kContractColumn, false, "", ""}}) {
    auto r = board.DoubleClick(0, c.column, "");
    EXPECT_EQ(r.open, c.open) << c.column;
    EXPECT_EQ(r.price, c.price) << c.column;
    EXPECT_EQ(r.buySell, c.buySell) << c.column;
    if (r.open) {
      EXPECT_EQ(r.contract, "au2706");
      // Lots are left empty for the order form to fill.
      EXPECT_EQ(r.lots, "");
    }
  }
  // When busy, the text comes back as the alert and no order opens.
  auto busy = board.DoubleClick(0, QuotesBoard::kAskColumn, GBK("通讯忙：正在查询持仓"));
  EXPECT_FALSE(busy.open);
  EXPECT_EQ(busy.alert, GBK("通讯忙：正在查询持仓"));
  // Row 5 is out of range on a one-row board.
  EXPECT_FALSE(board.DoubleClick(5, QuotesBoard::kAskColumn, "").open);

  EXPECT_EQ(board.MenuOrder(0).contract, "au2706");
  // Row -1 gives an empty contract, though the request is still marked open.
  EXPECT_EQ(board.MenuOrder(-1).contract, "");
  EXPECT_EQ(board.MenuOrder(0).buySell, "0");
  EXPECT_EQ(QuotesBoard::MenuEntries(true), (std::vector<std::string>{GBK("下单"), GBK("设置"), GBK("删除")}));
  EXPECT_EQ(QuotesBoard::MenuEntries(false), (std::vector<std::string>{GBK("下单"), GBK("增加")}));
}

TEST(QuotesBoard, LayoutMemoryKeepsADraggedOrderAndDefaultsUnsetWidths) {
  shell::QueryLayout file = shell::DefaultQueryLayout();
  // A fresh layout gives natural column order and the default widths, exchange 0.
  auto layout = QuotesBoard::ReadLayout(file);
  EXPECT_EQ(layout.widths, (std::array<int, 9>{56, 60, 60, 60, 48, 48, 72, 72, 0}));
  EXPECT_EQ(layout.order, (std::array<int, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  layout.order = {0, 3, 2, 1, 4, 5, 6, 7, 8};
  layout.widths[QuotesBoard::kAskColumn] = 90;
  layout.widths[QuotesBoard::kExchangeColumn] = 40;
  QuotesBoard::WriteLayout(layout, file);
  // Through the file's bytes, as a restart reads it.
  auto again = QuotesBoard::ReadLayout(shell::DecodeQueryLayout(shell::EncodeQueryLayout(file)));
  EXPECT_EQ(again.order, layout.order);
  EXPECT_EQ(again.widths[QuotesBoard::kAskColumn], 90);
  // The written width of 40 is not kept: the column's default width of 0 keeps it hidden.
  EXPECT_EQ(again.widths[QuotesBoard::kExchangeColumn], 0);  // stays hidden
  // Other lists' sections are untouched.
  EXPECT_EQ(file[18], 0);
}

TEST(QuoteArea, TextsFromAQuoteWithTheTickPrecision) {
  QuoteInfo q;
  q.f = {"SHFE", "au2706", GBK("黄金2706"), "480.5", "1200", "480.54", "8", "480.5", "7", "520", "440", "-2.5", "3300"};
  // A 0.02 tick shows two decimals: 480.5 becomes 480.50 and a change of -2.5 shows as a down mark
  // with 2.50.
  QuoteArea a = QuoteArea::From(q, Price::Parse("0.02"));
  EXPECT_EQ(a.text[QuoteArea::kLast], "480.50");
  EXPECT_EQ(a.text[QuoteArea::kChange], GBK("▼2.50"));
  EXPECT_EQ(a.text[QuoteArea::kAsk], GBK("卖价:480.54"));
  EXPECT_EQ(a.text[QuoteArea::kBid], GBK("买价:480.50"));
  EXPECT_EQ(a.text[QuoteArea::kUpper], GBK("涨停:520.00"));
  EXPECT_EQ(a.text[QuoteArea::kAskVolume], GBK("卖量:8"));
  // A whole-number tick: the texts are the whole numbers as they came.
  q.f[QuoteInfo::kChange] = "0";
  q.f[QuoteInfo::kUpperLimit] = "520";
  // With a whole-number tick the texts stay as received: 0 with an up mark, and 520.
  QuoteArea whole = QuoteArea::From(q, Price::FromWhole(1));
  EXPECT_EQ(whole.text[QuoteArea::kChange], GBK("▲0"));
  EXPECT_EQ(whole.text[QuoteArea::kUpper], GBK("涨停:520"));
  // Refreshing rewrites only what changed.
  QuoteArea shown = QuoteArea::Empty();
  // All nine texts differ from the empty area on the first apply.
  EXPECT_EQ(shown.Apply(a).count(), 9u);
  q.f[QuoteInfo::kLastPrice] = "480.52";
  q.f[QuoteInfo::kChange] = "-2.5";
  // Last moves to 480.52 and the change stays -2.5, so only the last-price text is rewritten.
  EXPECT_EQ(shown.Apply(QuoteArea::From(q, Price::Parse("0.02"))), std::bitset<QuoteArea::kStatics>().set(QuoteArea::kLast));
  EXPECT_EQ(ValueAfterLabel(GBK("卖价:480.54")), "480.54");
  // A full-width colon with nothing after it yields an empty value.
  EXPECT_EQ(ValueAfterLabel(GBK("买价：")), "");
}

}  // namespace
}  // namespace vk
