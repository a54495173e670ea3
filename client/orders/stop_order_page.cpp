/*
 * Turns the shared stop-order list into the page's rows and handles the replies of the page's own
 * requests. Query sends the stop-order query tagged kQueryTag to the page's window. OnCompletion
 * receives the reply, redraws from StopOrderList under StopOrderListMutex, marks the page loaded
 * and, through EndQuery, passes the page chain on to the conditional-order page. Rows are tied
 * back to stop orders by the number in column 0, not by index, so double-click, delete and related
 * orders always work on a copy freshly found in the list. chainQuery_ marks a query started by the
 * chain, so that its failures stay quiet.
 */
#include "client/orders/stop_order_page.h"

#include <cstring>
#include <mutex>

#include "client/link/request_worker.h"
#include "client/requests/trading_records.h"
#include "client/shell/alerts.h"
#include "client/views/page_frame.h"
#include "platform/gbk.h"
#include "protocol/record.h"

namespace vk {
namespace {

using S = StopOrderInfo;
using views::ColumnAlign;
using views::ColumnSpec;
using views::SortAs;

// The slot's message buffer need not end in a terminator; strnlen caps the length at the buffer's
// size, so the copy never reads past it.
std::string SlotMessage(const RequestSlot& slot) {
  return std::string(slot.message, strnlen(slot.message, sizeof slot.message));
}

// Fills a "%s" format with one value through LabelMessage with an empty label, as the success
// texts of modify and delete need.
std::string Filled(const std::string& format, const std::string& value) {
  return LabelMessage("", format, value);
}

}  // namespace

// Seventeen columns in the order Cells produces its texts. The stop number must stay at index
// kStopNoColumn (0), because OrderOfRow reads that cell back.
const std::vector<ColumnSpec>& StopOrderPage::Columns() {
  static const std::vector<ColumnSpec> columns = {
      {GBK("止损盈单号"), 72, ColumnAlign::kLeft, SortAs::kNumber},
      {GBK("开仓委托号"), 72, ColumnAlign::kLeft, SortAs::kNumber},
      {GBK("状态"), 64, ColumnAlign::kLeft, SortAs::kText},
      {GBK("条件单号"), 64, ColumnAlign::kLeft, SortAs::kNumber},
      {GBK("合约"), 56, ColumnAlign::kLeft, SortAs::kText},
      {GBK("买卖"), 40, ColumnAlign::kLeft, SortAs::kText},
      {GBK("开仓价格"), 64, ColumnAlign::kRight, SortAs::kNumber},
      {GBK("开仓手数"), 64, ColumnAlign::kRight, SortAs::kNumber},
      {GBK("止损价"), 64, ColumnAlign::kRight, SortAs::kNumber},
      {GBK("止盈价"), 64, ColumnAlign::kRight, SortAs::kNumber},
      {GBK("平仓方式"), 64, ColumnAlign::kLeft, SortAs::kText},
      {GBK("平仓反价差"), 72, ColumnAlign::kRight, SortAs::kNumber},
      {GBK("触发时间"), 64, ColumnAlign::kLeft, SortAs::kText},
      {GBK("交易编码"), 64, ColumnAlign::kLeft, SortAs::kText},
      {GBK("交易所"), 56, ColumnAlign::kLeft, SortAs::kText},
      {GBK("席位号"), 56, ColumnAlign::kLeft, SortAs::kText},
      {GBK("投保"), 40, ColumnAlign::kLeft, SortAs::kText},
  };
  return columns;
}

const std::string& StopOrderPage::HelpText() {
  return GBK(
      "查询止损止盈单：\n    双击止损止盈单列表，可以修改止损止盈单；\n    右键：可删除止损止盈单。\n查询行情：\n"
      "    双击行情列表中的买入价栏，可做卖出下单；\n    双击行情列表中的卖出价栏，可做买入下单。\n"
      "    右键：可以增加或删除自选合约，或进入下单界面。\n");
}

// Coded fields become words: buy/sell "0" is buy and anything else is sell; close method "0" is
// market and anything else is limit; hedge "0" is speculation and anything else is hedge. For
// example, a record with buy/sell "1" shows 卖出.
std::vector<std::string> StopOrderPage::Cells(const StopOrderInfo& s) {
  auto f = [&](int k) { return s.f[static_cast<size_t>(k)]; };
  return {f(S::kStopNo),
          f(S::kOpenOrderNo),
          StopOrderStateName(f(S::kState)),
          f(S::kCondOrderNo),
          f(S::kContract),
          f(S::kBuySell) == "0" ? GBK("买入") : GBK("卖出"),
          f(S::kOpenPrice),
          f(S::kOpenLots),
          f(S::kStopLoss),
          f(S::kTakeProfit),
          f(S::kCloseMethod) == "0" ? GBK("市价") : GBK("限价"),
          f(S::kReverseTicks),
          f(S::kTriggerTime),
          f(S::kTradeCode),
          f(S::kExchange),
          f(S::kSeat),
          f(S::kHedge) == "0" ? GBK("投机") : GBK("保值")};
}

// stopOrderFeature decides whether a query may pass the chain on to the conditional-order page.
StopOrderPage::StopOrderPage(views::ListRows& rows, MessageTarget* window, bool stopOrderFeature)
    : alert(shell::RaiseAlert), rows_(rows), window_(window), feature_(stopOrderFeature) {}

// The list is read under its mutex because the worker thread may refill it. Each row keeps its
// list index as its source, which UpdateSource and Append later address. The rows are reset after
// the lock is released.
void StopOrderPage::Redraw(bool all) {
  std::vector<views::ListRow> out;
  {
    std::lock_guard lock(StopOrderListMutex());
    const auto& list = StopOrderList();
    for (size_t i = 0; i < list.size(); ++i) {
      // Deleted stop orders are left out unless `all` is set (after a deletion) or the
      // show-deleted box is ticked.
      if (!all && !showDeleted_ && IsDeletedStopOrder(list[i].state())) continue;
      out.push_back({i, Cells(list[i])});
    }
  }
  rows_.Reset(std::move(out));
}

// Negative and out-of-range rows give false. The lookup goes by stop number, so after a refill in
// another order a row still finds its own stop order, or none at all.
bool StopOrderPage::OrderOfRow(int row, StopOrderInfo& out) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
  return FindStopOrder(rows_.cell(static_cast<size_t>(row), kStopNoColumn), out) != 0;
}

// The rows are emptied before sending, so rows from an earlier query never stay on screen. The
// query control stays disabled until EndQuery, or until the send fails.
void StopOrderPage::Query() {
  rows_.Clear();
  std::string message;
  if (setQueryEnabled) setQueryEnabled(false);
  // False when the request could not start, for instance on a busy link; `message` then holds the
  // reason.
  if (!QueryStopOrders(window_, kWmRequestDone, kQueryTag, message)) {
    if (setQueryEnabled) setQueryEnabled(true);
    if (chainQuery_) {
      // A busy link must not stop the chain: the conditional orders load
      // all the same, this page on its next "查询".
      chainQuery_ = false;
      if (feature_ && chainToCondOrders) chainToCondOrders();
      return;
    }
    // A query the user asked for reports the failure in a message box.
    views::ShowRequestNotStarted(message);
  }
}

// When the page is already loaded, no request is sent. Otherwise chainQuery_ is set before Query,
// so that the reply and any failure stay quiet.
void StopOrderPage::OnChainMessage() {
  if (loaded_) {
    if (chainToCondOrders) chainToCondOrders();
    return;
  }
  chainQuery_ = true;
  Query();
}

// chainQuery_ is read and then cleared, so each query passes the chain on at most once. The chain
// goes on after a successful query, or after a failed chained query; a user's query that fails
// does not pass it on.
void StopOrderPage::EndQuery(bool ok) {
  bool chained = chainQuery_;
  chainQuery_ = false;
  if (setQueryEnabled) setQueryEnabled(true);
  if ((ok || chained) && feature_ && chainToCondOrders) chainToCondOrders();
}

// Completions are dispatched by the tag given when the request was sent; any other tag is ignored.
void StopOrderPage::OnCompletion(const RequestSlot& slot) {
  switch (slot.callerTag) {
    case kQueryTag:
      // Only a user's query alerts; for example, an empty answer gives "没有数据" with kind 3.
      if (slot.status != kSlotOk) {
        if (!chainQuery_) alert(SlotMessage(slot), shell::kAlertOrderError);
        EndQuery(false);
        return;
      }
      Redraw(false);
      loaded_ = true;
      EndQuery(true);
      return;
    case kModifyTag: {
      if (slot.status != kSlotOk) {
        alert(SlotMessage(slot), shell::kAlertOrderError);
        return;
      }
      const StopOrderInfo& changed = StopOrderReply();
      // ReplaceStopOrder gives the list index of the changed stop order, or a negative value when
      // it is not held; only a found one rewrites its row in place.
      if (long at = ReplaceStopOrder(changed); at >= 0) rows_.UpdateSource(static_cast<size_t>(at), Cells(changed));
      alert(Filled(GBK("止损止盈单：%s，修改成功"), changed.stopNo()), shell::kAlertInformation);
      return;
    }
    case kDeleteTag: {
      if (slot.status != kSlotOk) {
        alert(SlotMessage(slot), shell::kAlertOrderError);
        return;
      }
      std::string no = DeletedStopOrderNo();
      RemoveStopOrder(no);
      // After a deletion, deleted stop orders are drawn as well, whatever the box says.
      Redraw(true);
      alert(Filled(GBK("止损止盈单：%s，删除成功！"), no), shell::kAlertCancel);
      return;
    }
    default:
      return;
  }
}

// The stop order is copied under the lock, and its index is checked against the current size; an
// index past the end is ignored.
void StopOrderPage::StopOrderAdded(size_t index) {
  StopOrderInfo added;
  {
    std::lock_guard lock(StopOrderListMutex());
    const auto& list = StopOrderList();
    if (index >= list.size()) return;
    added = list[index];
  }
  rows_.Append(index, Cells(added));
}

// Nothing happens without an openTicket handler or a held stop order. The ticket gets a copy, so
// the fill price never reaches the held list.
void StopOrderPage::DoubleClick(int row) {
  StopOrderInfo copy;
  if (!openTicket || !OrderOfRow(row, copy)) return;
  bool filled = TakeFillPriceOfOpening(copy);
  openTicket(copy, filled);
}

// Only the statuses "p" and "c" count as filled. When the opening order is missing or has another
// status, the copy keeps its price. For example, O1 with "p" and average 69850 gives 69850 and
// true, while O2 with "a" keeps 69800.
bool TakeFillPriceOfOpening(StopOrderInfo& copy) {
  OrderInfo opening;
  if (!FindOrder(copy.openOrderNo(), opening)) return false;
  const std::string& status = opening.f[OrderInfo::kStatus];
  if (status != "p" && status != "c") return false;
  copy.f[S::kOpenPrice] = opening.f[OrderInfo::kAvgFillPrice];
  return true;
}

// If the send cannot start, the reason is shown in a message box.
void StopOrderPage::DeleteRow(int row) {
  StopOrderInfo held;
  if (!OrderOfRow(row, held)) return;
  std::string message;
  if (!DeleteStopOrder(window_, kWmRequestDone, kDeleteTag, message, held.stopNo()))
    views::ShowRequestNotStarted(message);
}

// The busy check comes before the hand-over, and a busy link gives an alert such as "通讯忙：正在查询持仓".
void StopOrderPage::RelatedOrders(int row) {
  StopOrderInfo held;
  if (!OrderOfRow(row, held)) return;
  std::string busy;
  if (IsLinkBusy(busy)) {
    alert(busy, shell::kAlertOrderError);
    return;
  }
  if (showRelatedOrders) showRelatedOrders(held.openOrderNo());
}

}  // namespace vk
