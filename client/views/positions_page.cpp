/*
 * Positions page logic. It builds list rows from PositionList under its mutex, and splits long and
 * short lots into yesterday's and today's unless showTotal_ asks for the totals. Sorting reads the
 * record fields rather than the shown text. Query starts the position query and OnCompletion
 * redraws for the page's own tag. A double-click finds the position line the row shows in the
 * current list and opens the close ticket through PageHooks. The constructor installs the sort key
 * and an account-read listener that redraws; the destructor removes that listener by its id.
 */
#include "client/views/positions_page.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "client/requests/requests.h"
#include "client/shell/alerts.h"
#include "client/views/account_read.h"
#include "client/views/page_frame.h"
#include "client/views/page_hooks.h"
#include "platform/gbk.h"

namespace vk::views {

namespace {

using P = PositionInfo;

// strtol base 10 skips leading whitespace, takes a sign, stops at the first non-digit, and gives 0
// for text that is not a number.
long WholeNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

std::string Lots(long n) {
  // Negative counts still print with their sign; only 0 gives an empty cell.
  if (n == 0) return {};  // no lots: an empty cell
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", n);
  return buf;
}

}  // namespace

const std::string& PositionsPage::HelpText() {
  return GBK(
      "查询持仓：\n    双击持仓列表中的买持仓栏，可做卖平仓和反向开仓；\n    双击持仓列表中的今买持仓栏，可做卖平今和反向开仓；\n"
      "    双击持仓列表中的卖持仓栏，可做买平仓和反向开仓；\n    双击持仓列表中的今卖持仓栏，可做买平今和反向开仓。\n"
      "查询行情：\n    双击行情列表中的买入价栏，可做卖出下单；\n    双击行情列表中的卖出价栏，可做买入下单。\n"
      "    右键：可以增加或删除自选合约，或进入下单界面。\n");
}

const std::string& PositionsPage::HintText() { return GBK("点击查询显示最新持仓"); }

PositionsPage::PositionsPage(ListRows& rows, MessageTarget* window) : rows_(rows), window_(window) {
  // Every column sorts by the record's field: columns 2 and 4 by the total
  // long and short lots whatever they show.
  rows_.SetSortKey([](size_t source, int column) -> std::string {
    // Indexed by display column, one entry for each of the 17 cells Cells builds. Columns 2 and 4
    // map to kLongLots and kShortLots, so the sort uses the totals in either display mode.
    static constexpr int kFieldOf[] = {P::kExchangeName, P::kContract,  P::kLongLots,     P::kTodayLong,
                                       P::kShortLots,    P::kTodayShort, P::kAvgPositionPrice, P::kAvgOpenPrice,
                                       P::kLastPrice,    P::kFloatingPnl, P::kTradeCode,   P::kExchange,
                                       P::kSeat,         P::kDeliveryPeriod, P::kHedgeName, P::kBuySell, P::kHedge};
    std::lock_guard lock(PositionListMutex());
    const auto& list = PositionList();
    // A record index past the current list, or an unknown column, sorts as empty text.
    if (source >= list.size() || column < 0 || column >= static_cast<int>(std::size(kFieldOf))) return {};
    return list[source].f[static_cast<size_t>(kFieldOf[column])];
  });
  SetHeadings();
  // The id is kept so the destructor can remove this listener.
  accountReadId_ = AddAccountReadListener([this] { Redraw(); });
}

PositionsPage::~PositionsPage() { RemoveAccountReadListener(accountReadId_); }

void PositionsPage::SetHeadings() {
  rows_.SetHeading(kLongColumn, showTotal_ ? GBK("总买") : GBK("昨买"));
  rows_.SetHeading(kShortColumn, showTotal_ ? GBK("总卖") : GBK("昨卖"));
  // Lets the window repaint the header after the headings change.
  if (headingsChanged) headingsChanged();
}

std::vector<std::string> PositionsPage::Cells(const PositionInfo& p) const {
  auto f = [&](int k) { return p.f[static_cast<size_t>(k)]; };
  const long todayLong = WholeNumber(f(P::kTodayLong)), todayShort = WholeNumber(f(P::kTodayShort));
  // Example: total long 5, today 2 → "5" with totals shown, "3" for yesterday's lots otherwise.
  const long longLots = WholeNumber(f(P::kLongLots)) - (showTotal_ ? 0 : todayLong);
  const long shortLots = WholeNumber(f(P::kShortLots)) - (showTotal_ ? 0 : todayShort);
  return {f(P::kExchangeName),
          f(P::kContract),
          Lots(longLots),
          todayLong == 0 ? std::string() : f(P::kTodayLong),
          Lots(shortLots),
          todayShort == 0 ? std::string() : f(P::kTodayShort),
          f(P::kAvgPositionPrice),
          f(P::kAvgOpenPrice),
          f(P::kLastPrice),
          f(P::kFloatingPnl),
          f(P::kTradeCode),
          f(P::kExchange),
          f(P::kSeat),
          f(P::kDeliveryPeriod),
          f(P::kHedgeName),
          f(P::kBuySell),
          f(P::kHedge)};
}

void PositionsPage::Redraw() {
  SetHeadings();
  std::vector<ListRow> rows;
  {
    // Only the row building holds the lock; Reset and its observer callbacks run after it is
    // released.
    std::lock_guard lock(PositionListMutex());
    const auto& list = PositionList();
    rows.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) rows.push_back({i, Cells(list[i])});
  }
  rows_.Reset(std::move(rows));
}

void PositionsPage::SetShowTotal(bool on) {
  // Rows are cleared and then rebuilt by Redraw, which also switches the headings of columns 2 and
  // 4.
  showTotal_ = on;
  rows_.Clear();
  Redraw();
}

void PositionsPage::Query() {
  rows_.Clear();
  // The button is off while the query runs; it comes back on if the query cannot start, or on
  // completion.
  if (setQueryEnabled) setQueryEnabled(false);
  std::string message;
  // The completion is posted to window_ as kWmUser + 3 with this page's tag; `message` explains a
  // refusal.
  if (!QueryPositions(window_, kWmUser + 3, kQueryTag, message)) {
    if (setQueryEnabled) setQueryEnabled(true);
    ShowRequestNotStarted(message);
  }
}

void PositionsPage::OnCompletion(const RequestSlot& slot) {
  HandlePageCompletion(
      slot,
      [this, &slot] {
        // Only this page's own query redraws; other completions routed here only re-enable the
        // button.
        if (slot.callerTag == kQueryTag) Redraw();
      },
      [this] {
        // HandlePageCompletion decides when this runs (for this page's own tag, per the tests).
        if (setQueryEnabled) setQueryEnabled(true);
      });
}

bool PositionsPage::LineOfRow(size_t row, PositionInfo& out) const {
  // The row names its line by contract, side, hedge, trading code and seat.
  // The list may have been refilled since the rows were drawn (a query or
  // the resync after a reconnection, still running or finished), so the
  // row's index may hold another line by now: the line is looked up by
  // what the row shows, and only a line that is in the list now counts.
  static constexpr int kIdentity[][2] = {{kContractColumn, P::kContract}, {kSideColumn, P::kBuySell},
                                         {kHedgeColumn, P::kHedge},       {kTradeCodeColumn, P::kTradeCode},
                                         {kSeatColumn, P::kSeat}};
  auto same = [&](const P& p) {
    for (const auto& [column, field] : kIdentity)
      if (rows_.cell(row, column) != p.f[static_cast<size_t>(field)]) return false;
    return true;
  };
  std::lock_guard lock(PositionListMutex());
  const auto& list = PositionList();
  const size_t source = rows_.row(row).source;
  // Fast path: the row's old index still holds the same line.
  if (source < list.size() && same(list[source])) {
    out = list[source];
    return true;
  }
  // Otherwise the first line matching all five identity cells is used.
  for (const P& p : list)
    if (same(p)) {
      out = p;
      return true;
    }
  return false;
}

void PositionsPage::DoubleClick(int row, int column) {
  // While the link is busy the check raises its own alert and nothing else happens.
  if (AlertIfLinkBusy()) return;
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  P copy;
  if (!LineOfRow(static_cast<size_t>(row), copy)) return;
  // A line without a contract opens nothing.
  if (copy.f[P::kContract].empty()) return;

  const std::string& side = copy.f[P::kBuySell];
  long quantity = 0;
  bool closeToday = false;
  // Sets the lots to close. The today column gives today's lots and closeToday. Total mode gives
  // the total. Yesterday mode gives total - today, e.g. 5 - 2 = 3, and writes that into the copy's
  // total field for the ticket.
  auto take = [&](int totalField, int todayField, bool today) {
    const long total = WholeNumber(copy.f[static_cast<size_t>(totalField)]);
    const long todays = WholeNumber(copy.f[static_cast<size_t>(todayField)]);
    if (today) {
      quantity = todays;
      closeToday = true;
    } else if (showTotal_) {
      quantity = total;
    } else {
      quantity = total - todays;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%ld", quantity);
      copy.f[static_cast<size_t>(totalField)] = buf;  // the ticket closes yesterday's lots
    }
  };
  // Side "0" may only be closed from a long column and side "1" from a short one. Any other
  // pairing, including any other column, raises the alert.
  if (side == "0" && (column == kLongColumn || column == kTodayLongColumn)) {
    take(P::kLongLots, P::kTodayLong, column == kTodayLongColumn);
  } else if (side == "1" && (column == kShortColumn || column == kTodayShortColumn)) {
    take(P::kShortLots, P::kTodayShort, column == kTodayShortColumn);
  } else {
    shell::RaiseAlert(GBK("买卖标志与持仓不一致！"), 3);
    return;
  }
  // Zero or negative lots open nothing, and neither does a missing hook.
  if (quantity > 0 && PageHooks().openCloseTicket) PageHooks().openCloseTicket(copy, closeToday);
}

}  // namespace vk::views
