// The rules of the quotes board: its columns and their layout memory, the
// rows of the custom contracts and their update from quotes (only the
// cells whose text changes are reported, so a ticking board redraws
// little), and what a double-click or a menu choice asks for. The Qt list
// (ui/quotes_board_view.h) binds to it.
#pragma once

#include <array>
#include <bitset>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/orders/quote_info.h"
#include "client/shell/local_files.h"

namespace vk {

class QuotesBoard {
 public:
  enum Column {
    kContractColumn = 0, kLastColumn = 1, kBidColumn = 2, kAskColumn = 3, kBidVolumeColumn = 4,
    kAskVolumeColumn = 5, kVolumeColumn = 6, kOpenInterestColumn = 7, kExchangeColumn = 8,
  };
  static constexpr int kColumns = 9;
  using Row = std::array<std::string, kColumns>;
  using ChangedCells = std::bitset<kColumns>;

  // Header text (GBK) and default width of a column; the exchange column
  // is hidden (width 0).
  static const std::string& ColumnTitle(int column);
  static int DefaultWidth(int column);

  // ---- layout memory (the board's section of the list-layout file) ----
  struct Layout {
    std::array<int, kColumns> order;   // visual position -> column
    std::array<int, kColumns> widths;  // by column, defaults applied
  };
  static Layout ReadLayout(const shell::QueryLayout& file);
  static void WriteLayout(const Layout& layout, shell::QueryLayout& file);

  // ---- rows ----
  // One row per contract, only the contract code filled.
  void Rebuild(const std::vector<std::string>& contracts);
  const std::vector<Row>& rows() const { return rows_; }
  // Fills the rows whose contract is the quote's (columns from quote fields
  // 1, 3, 7, 5, 8, 6, 4, 12, 0). Returns, per row index touched, the cells
  // whose text changed; rows without change are not listed.
  struct RowChange {
    size_t row;
    ChangedCells cells;
  };
  std::vector<RowChange> Update(const QuoteInfo& quote);
  // A ticking board is drawn at most at the screen's rate: Note keeps the
  // position of a quote table entry that changed (once, however often it
  // ticks before the next frame), Flush fills the rows from the entries as
  // they are now and returns the cells that changed. The rows show the last
  // tick of each frame; the table keeps every one.
  void Note(size_t quoteIndex);
  bool HasNoted() const { return !noted_.empty(); }
  std::vector<RowChange> Flush(const std::vector<QuoteInfo>& quotes);

  // ---- what the user asks for ----
  struct OrderRequest {
    bool open = false;          // false: nothing to do
    std::string contract, price, lots, buySell;
    std::string alert;          // busy link: raise this as an order-error alert instead
  };
  // Double-click on a cell: a sell at the bid, a buy at the ask; other
  // columns nothing. `busyText` non-empty means the link is busy.
  OrderRequest DoubleClick(int row, int column, const std::string& busyText) const;
  // "下单" from the menu: a buy with the row's contract (none when row < 0).
  OrderRequest MenuOrder(int row) const;
  // Menu entries (GBK): on a row "下单", "设置", "删除"; on empty space
  // "下单", "增加".
  static std::vector<std::string> MenuEntries(bool onRow);
  // Contract code of a row, empty when out of range.
  std::string ContractAt(int row) const;

 private:
  void Apply(const QuoteInfo& quote, std::vector<RowChange>& changes);

  std::vector<Row> rows_;
  std::unordered_multimap<std::string, size_t> rowOf_;  // contract code -> row
  std::vector<size_t> noted_;        // quote table positions, in the order first noted
  std::vector<bool> notedMark_;      // by quote table position
};

}  // namespace vk
