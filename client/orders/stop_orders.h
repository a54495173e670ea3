// Stop-loss/take-profit orders: the record, the client's stop-order list and
// the four requests (place 5473, query 5474, modify 5475, delete 5476).
//
// A stop order is held by the back end and tied to one opening order; once
// that order is filled the back end watches the market and sends the
// closing order itself. The client only places, lists, changes and deletes
// them. All four requests are asynchronous: the window gets `msg` with the
// slot; on success the slot's result points at what came back (the list for
// a query, StopOrderReply() for place and modify, DeletedStopOrderNo() for a
// delete).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "client/link/request_worker.h"
#include "protocol/layouts.h"

namespace vk {

struct StopOrderInfo : StopOrderLayout {
  std::array<std::string, kFields> f;
  const std::string& stopNo() const { return f[kStopNo]; }
  const std::string& openOrderNo() const { return f[kOpenOrderNo]; }
  const std::string& state() const { return f[kState]; }
  bool operator==(const StopOrderInfo&) const = default;
};

// The client's stop orders, in the order the back end listed them. Emptied
// when a query is sent; read and changed on the user-interface thread
// (the query's rows are written by the worker while it holds the batch).
std::vector<StopOrderInfo>& StopOrderList();
// The stop order of the last successful place or modify.
StopOrderInfo& StopOrderReply();
// The number of the last successfully deleted stop order.
std::string& DeletedStopOrderNo();

// True while a stop-order query runs: its rows are being appended to the
// list on the worker thread, so the user-interface thread must not read it
// (it is redrawn once the query completes).
bool StopOrderListFilling();

// First stop order of the list whose opening order number is `orderNo`:
// 1 and a copy, or 0.
int FindStopOrderOfOrder(std::string_view orderNo, StopOrderInfo& out);
// Index in the list of the stop order numbered `stopNo`, or -1.
int IndexOfStopOrder(std::string_view stopNo);

// State name shown for field 12: "等待触发", "成委托单", "成条件单", "删除", else "未知".
const std::string& StopOrderStateName(std::string_view state);
// "d"/"D": deleted orders are hidden unless the page asks for them.
bool IsDeletedStopOrder(std::string_view state);

// Arrival rules: the open/close code is kept as "0", "1" or "2"; the prices
// (stop-loss, take-profit, opening price) are written with the contract's
// tick precision.
StopOrderInfo StopOrderFromRow(std::string_view row);      // 5474 row
StopOrderInfo StopOrderFromReply(std::string_view reply);  // 5473 / 5475 reply

// 5474 "查询止损止盈单": empties the list, the rows fill it. No rows end with
// status 3 and "查询止损止盈单时，没有数据！".
int QueryStopOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message);
// 5473 "止损止盈下单" for an opening order.
int PlaceStopOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                   const std::string& openOrderNo, const std::string& stopLoss, const std::string& takeProfit,
                   const std::string& closeMethod, const std::string& reverseTicks);
// 5475 "修改止损止盈单".
int ModifyStopOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                    const std::string& stopNo, const std::string& stopLoss, const std::string& takeProfit,
                    const std::string& closeMethod, const std::string& reverseTicks);
// 5476 "删除止损止盈单".
int DeleteStopOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                    const std::string& stopNo);

}  // namespace vk
