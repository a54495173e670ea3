// The history page ("F7:查历史"): a date range checked against the trading
// date and the longest range of the login, and two tabs — trades of past
// days (5403, fetched 50 rows at a time, shown one row per trade or merged)
// and deposits and withdrawals (5006, filtered by direction). Texts are GBK.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/requests/trading_records.h"
#include "client/views/list_rows.h"

namespace vk {
class MessageTarget;
struct RequestSlot;
}  // namespace vk

namespace vk::views {

// ---- date rules -------------------------------------------------------------

// Completes a typed date from the trading date (yyyymmdd) and checks it. The
// text is read as a whole number v: v <= 0 is the trading date itself, v < 100
// a day of the trading date's month, up to 4 digits month and day of its
// year, 5, 6 or 7 digits replace as many trailing digits of it. A valid date
// is written back as yyyymmdd and true returned; an invalid one leaves the
// text as it was.
bool NormaliseDate(std::string& text, const std::string& tradingDate);
// The date n calendar days before yyyymmdd (Gregorian leap years).
long SubtractDays(long yyyymmdd, int n);
// The range rules on the texts of the two date edits, in order: start valid,
// end valid, start not after the trading date, end not before start, end at
// most maxDays - 1 days after start. 1, or 0 with the text to show.
int CheckHistoryRange(const std::string& start, const std::string& end, const std::string& tradingDate, int maxDays,
                      std::string& message);

// ---- lists ------------------------------------------------------------------

const std::vector<ColumnSpec>& HistoryTradeColumns();  // 17, layout section 9
const std::vector<ColumnSpec>& CashFlowColumns();      // 9, layout section 10
std::vector<std::string> HistoryTradeCells(const HistoryTradeInfo& trade);
// The fund type and movement type names of a deposit row; they depend on the
// first digit of the back-office version.
std::string FundTypeName(const CashFlowInfo& flow, const std::string& backOfficeVersion);
std::string MovementTypeName(const CashFlowInfo& flow, const std::string& backOfficeVersion);
std::vector<std::string> CashFlowCells(const CashFlowInfo& flow, const std::string& backOfficeVersion);

// ---- the page -----------------------------------------------------------------

enum class HistoryView { kDetail = 0, kMerged = 1 };
enum class CashDirection { kAll = 0, kIn = 1, kOut = 2 };
enum class DateEdit { kStart, kEnd };

class HistoryPage {
 public:
  static constexpr const char* kPageSize = "50";

  // The completions of the trades tab's requests go to `tradesWindow`, those
  // of the deposits tab to `cashWindow` (WM_USER+3, caller tag 1); each calls
  // the matching On...Reply. The trading date, the longest range and the
  // back-office version are read from the session. The rows go to the lists
  // given (the screen's), else to the page's own.
  HistoryPage(MessageTarget* tradesWindow, MessageTarget* cashWindow, ListRows* tradeRows = nullptr,
              ListRows* cashRows = nullptr);

  // The two date edits (both the trading date at first).
  std::string startDate, endDate;

  // Enter or Tab in a date edit: the date completed and written back, or a
  // box "错误". True when the focus moves on.
  bool DateEditEnter(DateEdit edit);

  // "&1查历史成交"
  ListRows& tradeRows() { return *tradeRows_; }
  HistoryView view() const { return view_; }
  void SetView(HistoryView view);  // "明细" / "合并": redraw
  void QueryTrades();              // "查询"
  void OnTradesReply(const RequestSlot& slot);
  // A row click, Page Down, End or Down in the list, with `selectedRow` the
  // row selected (in display order) afterwards: on the last row of the
  // detail view, the next page is fetched. True when a request started.
  bool OnRowReached(size_t selectedRow);

  // "&2查出入金"
  ListRows& cashRows() { return *cashRows_; }
  CashDirection direction = CashDirection::kAll;  // taken at the next query
  void QueryCashFlows();                          // "查询"
  void OnCashFlowsReply(const RequestSlot& slot);

 private:
  bool CheckBeforeQuery();
  void ShowDetailRowsFrom(size_t first);
  void RedrawTrades();

  MessageTarget* tradesWindow_;
  MessageTarget* cashWindow_;
  ListRows ownTradeRows_;
  ListRows ownCashRows_;
  ListRows* tradeRows_;
  ListRows* cashRows_;
  HistoryView view_ = HistoryView::kDetail;
  std::string lastStart_, lastEnd_;  // the dates of the last trades query
  std::string cashStart_, cashEnd_, cashDirection_;
};

}  // namespace vk::views
