/*
 * Implements the quotes board's rules. It holds the column titles, default widths and saved
 * layout, and the rows of contract codes. Quote fields are copied into the rows either directly by
 * Update or in batches through Note and Flush. It also builds the order request for a double-click
 * or menu choice. Rebuild must come before any update, since rows are found by contract code
 * through rowOf_. Note and Flush share the noted_ list and the notedMark_ flags, and Rebuild
 * clears both.
 */
#include "client/orders/quotes_board.h"

#include <algorithm>

#include "client/views/list_columns.h"
#include "platform/gbk.h"

namespace vk {
namespace {

// Quote field shown in each board column.
constexpr int kFieldOfColumn[QuotesBoard::kColumns] = {
    QuoteInfo::kContract, QuoteInfo::kLastPrice, QuoteInfo::kBidPrice, QuoteInfo::kAskPrice, QuoteInfo::kBidVolume,
    QuoteInfo::kAskVolume, QuoteInfo::kVolume, QuoteInfo::kOpenInterest, QuoteInfo::kExchange};
// Widths are indexed by column. The last, the exchange column, has width 0.
constexpr int kDefaultWidths[QuotesBoard::kColumns] = {56, 60, 60, 60, 48, 48, 72, 72, 0};

}  // namespace

// The default branch covers the exchange column and also any out-of-range column number.
const std::string& QuotesBoard::ColumnTitle(int column) {
  switch (column) {
    case kContractColumn: return GBK("合约");
    case kLastColumn: return GBK("最新价");
    case kBidColumn: return GBK("买入价");
    case kAskColumn: return GBK("卖出价");
    case kBidVolumeColumn: return GBK("买量");
    case kAskVolumeColumn: return GBK("卖量");
    case kVolumeColumn: return GBK("总成交量");
    case kOpenInterestColumn: return GBK("总持仓量");
    default: return GBK("交易所代码");
  }
}

// Out-of-range columns get width 0, like the hidden one.
int QuotesBoard::DefaultWidth(int column) {
  return column >= 0 && column < kColumns ? kDefaultWidths[column] : 0;
}

// The board's columns as the list layout memory sees them (the hidden
// exchange column has default width 0, so it stays hidden whatever is saved).
namespace {
const std::vector<views::ColumnSpec>& BoardColumns() {
  // Built on first use from ColumnTitle and DefaultWidth, then reused for every read.
  static const std::vector<views::ColumnSpec> columns = [] {
    std::vector<views::ColumnSpec> specs;
    for (int c = 0; c < QuotesBoard::kColumns; ++c) specs.push_back({QuotesBoard::ColumnTitle(c), QuotesBoard::DefaultWidth(c)});
    return specs;
  }();
  return columns;
}
}  // namespace

QuotesBoard::Layout QuotesBoard::ReadLayout(const shell::QueryLayout& file) {
  views::ColumnLayout read = views::ReadColumnLayout(file, shell::kQuotesBoardList, BoardColumns());
  // Value-initialised, so if the file yields fewer than kColumns entries, the rest of order and
  // widths stay 0. Extra entries are cut off by the min below.
  Layout layout{};
  std::copy_n(read.order.begin(), std::min<size_t>(read.order.size(), kColumns), layout.order.begin());
  std::copy_n(read.widths.begin(), std::min<size_t>(read.widths.size(), kColumns), layout.widths.begin());
  return layout;
}

void QuotesBoard::WriteLayout(const Layout& layout, shell::QueryLayout& file) {
  // The layout is written as widths first, then order, both by column position as held in Layout.
  views::WriteColumnLayout(file, shell::kQuotesBoardList,
                           {std::vector<int>(layout.widths.begin(), layout.widths.end()),
                            std::vector<int>(layout.order.begin(), layout.order.end())});
}

void QuotesBoard::Rebuild(const std::vector<std::string>& contracts) {
  // Every old row is discarded, and each row starts with only its contract code.
  rows_.assign(contracts.size(), Row{});
  rowOf_.clear();
  noted_.clear();  // the quote table was emptied with the rows
  notedMark_.clear();
  for (size_t i = 0; i < contracts.size(); ++i) {
    rows_[i][kContractColumn] = contracts[i];
    // A multimap, so a contract listed twice gets both rows updated by Apply.
    rowOf_.emplace(contracts[i], i);
  }
}

void QuotesBoard::Apply(const QuoteInfo& quote, std::vector<RowChange>& changes) {
  // Every row holding the quote's contract is visited. A contract not on the board yields an empty
  // range and no change.
  auto [first, last] = rowOf_.equal_range(quote.contract());
  for (auto it = first; it != last; ++it) {
    size_t r = it->second;
    Row& row = rows_[r];
    ChangedCells cells;
    for (int c = 0; c < kColumns; ++c) {
      const std::string& text = quote.f[static_cast<size_t>(kFieldOfColumn[c])];
      // The contract column is compared too. It already holds the same code, so a first quote
      // marks 8 of the 9 cells.
      if (row[static_cast<size_t>(c)] != text) {
        row[static_cast<size_t>(c)] = text;
        cells.set(static_cast<size_t>(c));
      }
    }
    // A row whose cells all match is left out, so an unchanged tick reports nothing.
    if (cells.any()) changes.push_back({r, cells});
  }
}

std::vector<QuotesBoard::RowChange> QuotesBoard::Update(const QuoteInfo& quote) {
  std::vector<RowChange> changes;
  Apply(quote, changes);
  return changes;
}

void QuotesBoard::Note(size_t quoteIndex) {
  // The mark vector grows on demand to cover any table position noted.
  if (quoteIndex >= notedMark_.size()) notedMark_.resize(quoteIndex + 1);
  // A position already waiting is not queued again, so repeated ticks between frames cost one
  // update.
  if (notedMark_[quoteIndex]) return;
  notedMark_[quoteIndex] = true;
  noted_.push_back(quoteIndex);
}

std::vector<QuotesBoard::RowChange> QuotesBoard::Flush(const std::vector<QuoteInfo>& quotes) {
  std::vector<RowChange> changes;
  // Positions are applied in the order first noted, reading each entry as it is now.
  for (size_t i : noted_) {
    notedMark_[i] = false;
    // A position past the table's end, e.g. after the table was emptied, is skipped but its mark
    // is still reset.
    if (i < quotes.size()) Apply(quotes[i], changes);
  }
  noted_.clear();
  return changes;
}

std::string QuotesBoard::ContractAt(int row) const {
  return row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[static_cast<size_t>(row)][kContractColumn]
                                                              : std::string();
}

QuotesBoard::OrderRequest QuotesBoard::DoubleClick(int row, int column, const std::string& busyText) const {
  OrderRequest r;
  // The column is checked before the row, so any other column does nothing even on a valid row.
  if (column != kBidColumn && column != kAskColumn) return r;
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return r;
  // The busy alert is raised only for a real bid or ask cell, and no order is opened.
  if (!busyText.empty()) {
    r.alert = busyText;
    return r;
  }
  const Row& cells = rows_[static_cast<size_t>(row)];
  r.open = true;
  r.contract = cells[kContractColumn];
  r.price = cells[static_cast<size_t>(column)];
  r.buySell = column == kBidColumn ? "1" : "0";  // hit the bid: sell; lift the ask: buy
  return r;
}

QuotesBoard::OrderRequest QuotesBoard::MenuOrder(int row) const {
  OrderRequest r;
  // An order is opened even for row -1, with an empty contract left to be filled in.
  r.open = true;
  r.contract = ContractAt(row);
  r.buySell = "0";
  return r;
}

std::vector<std::string> QuotesBoard::MenuEntries(bool onRow) {
  if (onRow) return {GBK("下单"), GBK("设置"), GBK("删除")};
  return {GBK("下单"), GBK("增加")};
}

}  // namespace vk
