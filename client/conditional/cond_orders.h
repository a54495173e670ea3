// Conditional orders: the record, the process-wide store and the five
// requests (place 5477, query 5478, modify 5479, delete 5480, change state
// 5481).
//
// A conditional order is held by the back end, which watches its reference
// price and places the order itself once the trigger is met. The client
// only files, lists, changes, pauses, activates and deletes them. All five
// requests are asynchronous: the window gets `msg` with the slot, whose
// caller tag is the purpose code the page gave. On success the slot's
// result points at what came back: the store for a query, CondOrderReply()
// for place, modify and state change, DeletedCondOrderNo() for a delete.
// Failure texts are written to the trace log and left in the slot.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client/link/request_worker.h"
#include "protocol/layouts.h"

namespace vk {

struct CondOrderInfo : CondOrderLayout {
  std::array<std::string, kFields> f;
  const std::string& condOrderNo() const { return f[kCondOrderNo]; }
  const std::string& condState() const { return f[kCondState]; }
  const std::string& contract() const { return f[kContract]; }
  bool deleted() const { return f[kCondState] == kDeleted; }
  // Which comparison the trigger uses: reference price <= triggerBelow
  // while triggerBelow is under 99999 (or above it with no >= price, as
  // for nickel), else >= triggerAbove.
  bool triggersBelow() const;
  bool operator==(const CondOrderInfo& o) const { return f == o.f; }
};

// Purpose codes: the caller tag of each request and of its reply.
enum CondOrderPurpose : uint16_t {
  kCondQuery = 1, kCondPlace = 2, kCondModify = 3, kCondDelete = 4, kCondQuantities = 5, kCondPause = 6,
  kCondActivate = 7,
};

// The process-wide conditional orders in order of arrival: the rows of the
// last query, then the orders filed since. The query's reply callback
// appends to it on the worker thread; everything else changes it on the
// user-interface thread. Whoever touches it holds CondOrderListMutex()
// (never across a call that waits).
std::vector<CondOrderInfo>& CondOrderList();
std::mutex& CondOrderListMutex();
// The record of the last successful place, modify or state change.
CondOrderInfo& CondOrderReply();
// The number of the last successfully deleted conditional order.
std::string& DeletedCondOrderNo();

// Index in the store of the order numbered `condOrderNo`, or -1 (takes the
// lock).
int IndexOfCondOrder(std::string_view condOrderNo);
// 1 and a copy of the order numbered `condOrderNo`, or 0 (takes the lock).
int FindCondOrder(std::string_view condOrderNo, CondOrderInfo& out);

// Arrival rules: open/close "0", "1", anything else "2"; the order price
// and both trigger prices as exact decimals written with the contract's
// tick precision (an empty text becomes "0"); fields 27 and 28 emptied when
// negative.
void NormalizeCondOrder(CondOrderInfo& c);
CondOrderInfo CondOrderFromRow(std::string_view row);      // 5478 row
CondOrderInfo CondOrderFromReply(std::string_view reply);  // 5477 / 5479 / 5481 reply

// Display texts (the order status letter is shown by OrderStatusName of
// protocol/flags.h).
const std::string& CondStateName(std::string_view state);       // "删除" "暂停" "激活", else "错误"
const std::string& TriggerPriceTypeName(std::string_view type);  // "买入价" "卖出价", else "最新价"
// "<=3200" or ">=3200".
std::string TriggerText(const CondOrderInfo& c);

// What the ticket files (the body of 5477, and of 5479 before the number).
struct CondOrderEntry {
  std::string contract, exchange, seat, tradeCode;
  std::string buySell;    // "0" buy, "1" sell
  std::string openClose;  // "0", "1", "2"
  std::string hedge;      // "1" hedge, "0" speculation
  std::string quantity, price;
  std::string triggerPriceType;  // "0" last, "1" best bid, "2" best ask
  bool triggerBelow = false;     // comparison "小于等于"
  std::string triggerPrice;
};
// The 17 body fields, the trigger placed by the comparison: "小于等于" puts
// it in field 11 with field 12 "0", "大于等于" in field 12 with field 11
// "99999".
std::vector<std::string> CondOrderBody(const CondOrderEntry& e);

// 5478 "查询条件单": empties the store, the rows fill it; no rows end with
// status 3 and "查询条件单时，没有数据！".
int QueryCondOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message);
// 5477 "条件下单".
int PlaceCondOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const CondOrderEntry& e);
// 5479 "修改条件单": the same fields, then the number.
int ModifyCondOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const CondOrderEntry& e,
                    const std::string& condOrderNo);
// 5480 "删除条件单".
int DeleteCondOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                    const std::string& condOrderNo);
// 5481 "修改条件单状态": "0" pause, "1" activate.
int ChangeCondOrderState(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                         const std::string& condOrderNo, const std::string& state);

}  // namespace vk
