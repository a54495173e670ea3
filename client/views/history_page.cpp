/*
 * Holds the history page's date rules, the row layouts of its two lists, and the page that drives
 * queries through them. Typed dates are completed from the session's trading date, then checked
 * for validity, order and the session's longest range. Both DateEditEnter and CheckHistoryRange
 * apply the same SubtractDays rule. Trades are requested a page at a time. Replies are appended to
 * the detail view from the first row not yet shown, or regrouped into the merged view. The next
 * page is requested only from the last row, using the key in the last record and the same dates as
 * the last query. Deposit rows carry their CashFlowList index, and the sort-key callback maps it
 * back to raw record fields.
 */
#include "client/views/history_page.h"

#include <algorithm>
#include <cstdio>

#include "client/link/request_worker.h"
#include "client/requests/requests.h"
#include "client/requests/session.h"
#include "client/views/page_frame.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk::views {

namespace {

// The completion message of both tabs' requests, sent to the windows given to the constructor.
constexpr unsigned kWmRequestDone = kWmUser + 3;

// A text read as a whole number: leading blanks, a sign, digits; anything
// else ends it. Clamped far beyond any date, so a long row of digits cannot
// overflow.
long long WholeNumber(const std::string& text) {
  // For example, " -12x" reads as -12, and text with no digits reads as 0.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long v = 0;
  // The clamp makes an overlong digit run read as 999999999999, which then fails IsValidDate
  // because its month is 99.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = std::min(v * 10 + (text[i] - '0'), 999999999999LL);
  return negative ? -v : v;
}

std::string Trimmed(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  // An all-blank or empty text trims to empty.
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

// Gregorian: 2000 is leap, 1900 is not.
bool IsLeap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(long y, long m) {
  switch (m) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return IsLeap(y) ? 29 : 28;
    // Any other month number gets 31; IsValidDate rejects month 0 and months above 12 before this
    // day count matters.
    default: return 31;
  }
}

bool IsValidDate(long long v) {
  // For example, 20040230 splits into y 2004, m 2, d 30, and fails because 2004's February has 29
  // days.
  long long y = v / 10000, m = v / 100 % 100, d = v % 100;
  return y > 0 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(static_cast<long>(y), static_cast<long>(m));
}

// The completed number of a typed date (see NormaliseDate).
long long CompleteDate(long long v, long long t) {
  // Traced with t = 20040405: 3 gives 20040403, 101 gives 20040101, 40105 gives 20040105, 980105
  // gives 20980105 and 1050607 gives 21050607. Three-digit values take the four-digit branch, so
  // "0431" becomes 20040431, which is invalid.
  if (v <= 0) return t;
  if (v < 100) return t / 100 * 100 + v;
  if (v <= 9999) return t / 10000 * 10000 + v;
  if (v <= 99999) return t / 100000 * 100000 + v;
  if (v <= 999999) return t / 1000000 * 1000000 + v;
  if (v < 10000000) return t / 10000000 * 10000000 + v;
  return v;
}

bool CompletedCopyValid(const std::string& text, const std::string& tradingDate) {
  // Checks a copy, so the texts handed to CheckHistoryRange are never rewritten.
  std::string copy = text;
  return NormaliseDate(copy, tradingDate);
}

std::string RangeText(int maxDays) {
  char buf[96];
  // snprintf truncates to the buffer if the text is longer.
  std::snprintf(buf, sizeof buf, GBKC("历史查询日期范围超过%d天!"), maxDays);
  return buf;
}

// Error icon with caption "错误"; used by the date edits and the empty-date checks.
void ErrorBox(const std::string& text) { GetPrompts().Message(text, GBK("错误"), PromptIcon::Error); }

}  // namespace

// ---- date rules -------------------------------------------------------------

bool NormaliseDate(std::string& text, const std::string& tradingDate) {
  long long v = CompleteDate(WholeNumber(text), WholeNumber(tradingDate));
  // The text is written back only when valid, so a rejected entry stays as typed.
  if (!IsValidDate(v)) return false;
  text = std::to_string(v);
  return true;
}

long SubtractDays(long yyyymmdd, int n) {
  // Walks back one day at a time. For 20040316 and n = 30: fifteen steps reach day 1, the
  // sixteenth lands on 20040229, and fourteen more give 20040215.
  long y = yyyymmdd / 10000, m = yyyymmdd / 100 % 100, d = yyyymmdd % 100;
  // Beyond a few thousand years every date lies before any valid start; the
  // cap keeps a hostile range from stalling the screen.
  n = std::clamp(n, 0, 1000000);
  for (int i = 0; i < n; ++i) {
    if (d > 1) {
      --d;
    } else {
      if (--m < 1) {
        m = 12;
        --y;
      }
      // Stepping back from day 1 lands on the last day of the previous month, whose length depends
      // on the year after any wrap to December.
      d = DaysInMonth(y, m);
    }
  }
  return y * 10000 + m * 100 + d;
}

int CheckHistoryRange(const std::string& start, const std::string& end, const std::string& tradingDate, int maxDays,
                      std::string& message) {
  // The comma expression stores the text and returns 0.
  if (!CompletedCopyValid(start, tradingDate)) return message = GBK("非法起始日期！"), 0;
  if (!CompletedCopyValid(end, tradingDate)) return message = GBK("非法结束日期！"), 0;
  // String comparison, which follows date order for texts of eight digits each.
  if (start > tradingDate) return message = GBK("起始日期大于当天系统日期！"), 0;
  if (end < start) return message = GBK("起始日期大于结束日期！"), 0;
  // With maxDays 30 and start 20040101: end 20040130 minus 30 is 20031231, which is before start,
  // so it is accepted; end 20040131 minus 30 is 20040101, not before start, so it is refused.
  if (SubtractDays(static_cast<long>(WholeNumber(end)), maxDays) >= WholeNumber(start))
    return message = RangeText(maxDays), 0;
  return 1;
}

// ---- lists ------------------------------------------------------------------

const std::vector<ColumnSpec>& HistoryTradeColumns() {
  constexpr ColumnAlign L = ColumnAlign::kLeft, R = ColumnAlign::kRight;
  constexpr SortAs N = SortAs::kNumber, T = SortAs::kText;
  // Built once, on first call.
  static const std::vector<ColumnSpec> columns = {
      {GBK("日期"), 64, L, T},     {GBK("委托号"), 0, L, N},   {GBK("合约"), 64, L, T},
      {GBK("投保"), 40, L, T},     {GBK("买卖"), 40, L, T},     {GBK("开平"), 40, L, T},
      {GBK("成交价格"), 64, R, N}, {GBK("成交手数"), 64, R, N}, {GBK("交易编码"), 64, L, T},
      {GBK("交易所"), 48, L, T},   {GBK("席位号"), 64, L, T},   {GBK("系统号"), 64, L, N},
      {GBK("成交号"), 64, L, N},   {GBK("成交时间"), 64, L, T}, {GBK("交割期"), 64, L, T},
      {GBK("手续费"), 64, R, N},   {GBK("其它费用"), 64, R, N},
  };
  return columns;
}

const std::vector<ColumnSpec>& CashFlowColumns() {
  constexpr ColumnAlign L = ColumnAlign::kLeft, R = ColumnAlign::kRight;
  constexpr SortAs N = SortAs::kNumber, T = SortAs::kText;
  static const std::vector<ColumnSpec> columns = {
      {GBK("日期"), 64, L, T},      {GBK("流水号"), 64, L, N},     {GBK("币种"), 56, L, T},
      {GBK("出金"), 96, R, N},      {GBK("入金"), 96, R, N},       {GBK("资金类型"), 88, L, T},
      {GBK("出入金类型"), 88, L, T}, {GBK("银行"), 104, L, T},     {GBK("摘要"), 152, L, T},
  };
  return columns;
}

std::vector<std::string> HistoryTradeCells(const HistoryTradeInfo& t) {
  // The record field each column shows.
  static constexpr int kShows[] = {16, 2, 3, 10, 6, 8, 12, 11, 13, 0, 21, 14, 15, 20, 19, 17, 18};
  std::vector<std::string> cells;
  cells.reserve(std::size(kShows));
  // Column i shows record field kShows[i]; the 17 entries line up with the 17 columns of
  // HistoryTradeColumns.
  for (int field : kShows) cells.push_back(t.f[static_cast<size_t>(field)]);
  return cells;
}

namespace {
constexpr size_t kMoveType = 7, kFundType = 8, kCurrencySortField = 5;
bool SixthGeneration(const std::string& backOfficeVersion) {
  // Only a leading '6' counts; an empty version or "16.0" does not.
  return !backOfficeVersion.empty() && backOfficeVersion[0] == '6';
}
}  // namespace

std::string FundTypeName(const CashFlowInfo& flow, const std::string& backOfficeVersion) {
  const std::string& code = flow.f[kFundType];
  // Before the sixth generation, the raw code is shown as it is.
  if (!SixthGeneration(backOfficeVersion)) return code;
  if (code.empty()) return {};
  if (code[0] == '1') return GBK("现金");
  if (code[0] == '2') return GBK("支票");
  // Any other first digit, e.g. "9", gives an empty name.
  return {};
}

std::string MovementTypeName(const CashFlowInfo& flow, const std::string& backOfficeVersion) {
  const std::string& code = flow.f[kMoveType];
  if (code.empty()) return {};
  // Here only exactly "1" is 入金; any other non-empty code is 出金.
  if (!SixthGeneration(backOfficeVersion)) return code == "1" ? GBK("入金") : GBK("出金");
  switch (code[0]) {
    case '1': return GBK("出入金");
    case '2': return GBK("质押");
    case '3': return GBK("资金内转");
    case '4': return GBK("利息");
    case '5': return GBK("返佣");
    case '6': return GBK("银期转帐");
    case '7': return GBK("黄金息");
    case '8': return GBK("在途资金");
    default: return {};
  }
}

std::vector<std::string> CashFlowCells(const CashFlowInfo& c, const std::string& backOfficeVersion) {
  using F = CashFlowInfo;
  // Nine cells, in the order of CashFlowColumns; the two type names are derived, the rest are raw
  // fields.
  return {c.f[F::kDate],     c.f[F::kSerial],  c.f[F::kCurrency],
          c.f[F::kWithdrawal], c.f[F::kDeposit], FundTypeName(c, backOfficeVersion),
          MovementTypeName(c, backOfficeVersion), c.f[F::kBank], c.f[F::kSummary]};
}

// ---- the page -----------------------------------------------------------------

HistoryPage::HistoryPage(MessageTarget* tradesWindow, MessageTarget* cashWindow, ListRows* tradeRows,
                         ListRows* cashRows)
    : startDate(Session().tradingDate),
      endDate(Session().tradingDate),
      tradesWindow_(tradesWindow),
      cashWindow_(cashWindow),
      ownTradeRows_(HistoryTradeColumns()),
      ownCashRows_(CashFlowColumns()),
      tradeRows_(tradeRows ? tradeRows : &ownTradeRows_),
      cashRows_(cashRows ? cashRows : &ownCashRows_) {
  // Deposit rows sort by their record's fields; three columns by a field
  // they do not show (currency by field 5, the two type names by their codes).
  cashRows_->SetSortKey([](size_t source, int column) -> std::string {
    // Indexed by column. Columns 2, 5 and 6 sort by fields they do not display, and the source is
    // the row's CashFlowList index given at Append. An out-of-range source or column sorts as an
    // empty key.
    static constexpr size_t kSortField[] = {0, 1, kCurrencySortField, 2, 3, kFundType, kMoveType, 9, 4};
    const auto& list = CashFlowList();
    if (source >= list.size() || column < 0 || column >= static_cast<int>(std::size(kSortField))) return {};
    return list[source].f[kSortField[column]];
  });
}

bool HistoryPage::DateEditEnter(DateEdit edit) {
  const SessionValues& s = Session();
  // A reference, so the completed date lands in the edit's own field.
  std::string& text = edit == DateEdit::kStart ? startDate : endDate;
  if (!NormaliseDate(text, s.tradingDate)) {
    ErrorBox(GBK("非法日期"));
    return false;
  }
  // The start edit checks only validity and the trading date; order and range are checked from the
  // end edit, against start as it stands.
  if (edit == DateEdit::kStart) {
    if (startDate > s.tradingDate) {
      ErrorBox(GBK("起始日期大于当天系统日期"));
      return false;
    }
    return true;
  }
  if (endDate < startDate) {
    ErrorBox(GBK("起始日期大于结束日期"));
    return false;
  }
  // Same range rule as CheckHistoryRange, with the session's longest range as maxDays.
  if (SubtractDays(static_cast<long>(WholeNumber(endDate)), s.historyRange) >= WholeNumber(startDate)) {
    ErrorBox(RangeText(s.historyRange));
    return false;
  }
  return true;
}

bool HistoryPage::CheckBeforeQuery() {
  const SessionValues& s = Session();
  std::string message;
  // Range violations use the caption 系统信息 and the default icon, unlike the error boxes of the date
  // edits.
  if (!CheckHistoryRange(startDate, endDate, s.tradingDate, s.historyRange, message)) {
    GetPrompts().Message(message, GBK("系统信息"));
    return false;
  }
  // An empty text completes to the trading date and can pass the rules above, so emptiness is
  // checked separately.
  if (Trimmed(startDate).empty()) return ErrorBox(GBK("起始日期为空")), false;
  if (Trimmed(endDate).empty()) return ErrorBox(GBK("结束日期为空")), false;
  return true;
}

void HistoryPage::QueryTrades() {
  if (!CheckBeforeQuery()) return;
  // OnRowReached pages only while the edits still hold these dates.
  lastStart_ = startDate;
  lastEnd_ = endDate;
  // Cleared before sending, so a new query starts from an empty list even if the request fails.
  tradeRows_->Clear();
  std::string message;
  // The empty key asks for the first page.
  if (!QueryHistoryTrades(tradesWindow_, kWmRequestDone, 1, message, startDate, endDate, "", kPageSize, "0"))
    ShowRequestNotStarted(message);
}

void HistoryPage::ShowDetailRowsFrom(size_t first) {
  const auto& list = HistoryTradeList();
  // Each row keeps its HistoryTradeList index as its source.
  for (size_t i = first; i < list.size(); ++i) tradeRows_->Append(i, HistoryTradeCells(list[i]));
}

void HistoryPage::RedrawTrades() {
  if (view_ == HistoryView::kDetail) {
    // Appends only records beyond the rows shown: after the second page of 50, the size is 50, so
    // records 50 to 99 are added.
    ShowDetailRowsFrom(tradeRows_->size());
    return;
  }
  std::vector<ListRow> rows;
  const auto& groups = HistoryTradeGroups();
  for (size_t i = 0; i < groups.size(); ++i) rows.push_back({i, HistoryTradeCells(groups[i])});
  // The merged view rebuilds every row; the sources are group indices.
  tradeRows_->Reset(std::move(rows));
}

void HistoryPage::OnTradesReply(const RequestSlot& slot) {
  HandlePageCompletion(slot, [this] { RedrawTrades(); }, nullptr);
}

void HistoryPage::SetView(HistoryView view) {
  view_ = view;
  // Clearing first lets the detail redraw start at record 0 and show the whole list again.
  tradeRows_->Clear();
  RedrawTrades();
}

bool HistoryPage::OnRowReached(size_t selectedRow) {
  // Only the last displayed row of the detail view fetches more; for 50 rows, that is row 49.
  if (view_ != HistoryView::kDetail || tradeRows_->size() == 0 || selectedRow + 1 != tradeRows_->size()) return false;
  std::string start = Trimmed(startDate), end = Trimmed(endDate);
  if (start.empty() || end.empty() || startDate != lastStart_ || endDate != lastEnd_) return false;
  const auto& list = HistoryTradeList();
  if (list.empty()) return false;
  // The last record's key leads to the next page; an empty key means there are no more pages.
  std::string key = list.back().f[HistoryTradeInfo::kNextPageKey];
  if (key.empty()) return false;
  // A busy link shows nothing: the next click or key tries again.
  std::string message;
  // A failed start shows no box; false is returned and a later row event can try again.
  return QueryHistoryTrades(tradesWindow_, kWmRequestDone, 1, message, startDate, endDate, key, kPageSize, "0") == 1;
}

void HistoryPage::QueryCashFlows() {
  if (!CheckBeforeQuery()) return;
  // Kept so the request carries the dates that were checked.
  cashStart_ = startDate;
  cashEnd_ = endDate;
  // kIn sends "1", kOut sends "0", and kAll sends an empty filter.
  cashDirection_ = direction == CashDirection::kIn ? "1" : direction == CashDirection::kOut ? "0" : "";
  cashRows_->Clear();
  std::string message;
  if (!vk::QueryCashFlows(cashWindow_, kWmRequestDone, 1, message, cashStart_, cashEnd_, cashDirection_, ""))
    ShowRequestNotStarted(message);
}

void HistoryPage::OnCashFlowsReply(const RequestSlot& slot) {
  HandlePageCompletion(
      slot,
      [this] {
        const auto& list = CashFlowList();
        const std::string& version = Session().backOfficeVersion;
        // Appends only records beyond the rows already shown, each with its list index as the
        // source.
        for (size_t i = cashRows_->size(); i < list.size(); ++i) cashRows_->Append(i, CashFlowCells(list[i], version));
      },
      nullptr);
}

}  // namespace vk::views
