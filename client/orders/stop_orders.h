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
#include <cstddef>
#include <mutex>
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
// when a query is sent and refilled by its rows on the worker thread, while
// the stop-order page, the related-orders page, the tickets and the order
// engine read and change it on the user-interface thread: whoever touches
// it holds StopOrderListMutex() (the functions below take it themselves).
std::vector<StopOrderInfo>& StopOrderList();
std::mutex& StopOrderListMutex();
// The stop order of the last successful place or modify.
StopOrderInfo& StopOrderReply();
// The number of the last successfully deleted stop order.
std::string& DeletedStopOrderNo();

// True while a stop-order query runs: its rows are still being appended, so
// the list is not complete yet (it is redrawn once the query completes).
bool StopOrderListFilling();

// A copy of the list as it is now.
std::vector<StopOrderInfo> StopOrdersNow();
// First stop order of the list whose opening order number is `orderNo`:
// 1 and a copy, or 0.
int FindStopOrderOfOrder(std::string_view orderNo, StopOrderInfo& out);
// The stop order numbered `stopNo`: 1 and a copy, or 0.
int FindStopOrder(std::string_view stopNo, StopOrderInfo& out);
// Appends a stop order (a placement's reply); its index.
size_t AppendStopOrder(const StopOrderInfo& stop);
// The held stop order with the same number takes all of `stop`'s fields (a
// modification's reply): its index, or -1 when none is held.
long ReplaceStopOrder(const StopOrderInfo& stop);
// Removes the stop order numbered `stopNo` (a deletion's reply); false when
// none is held.
bool RemoveStopOrder(std::string_view stopNo);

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
