// Where order updates and new fills enter the process-wide orders and
// trades lists, and how the pages hear of it.
//
// MergeOrderUpdate is the single entry of an order update (a placement or
// cancel reply, a pushed order, cancel or trade report, the quick-order
// panel, parked orders); AddTrade the single entry of a pushed fill. Each
// tells the listeners which record changed, so a page repaints one row
// instead of rebuilding its list. The order engine (client/orders) calls
// them; the pages of this folder listen. Everything here runs on the
// user-interface thread.
#pragma once

#include <cstddef>

#include "client/requests/order_list.h"
#include "client/requests/trading_records.h"

namespace vk::views {

// What a page hears. Indexes are positions in OrderList() / TradeList().
class OrderFeedListener {
 public:
  virtual ~OrderFeedListener() = default;
  // An order already listed changed.
  virtual void OrderChanged(size_t index) { (void)index; }
  // An order was appended at the end of OrderList().
  virtual void OrderAppended(size_t index) { (void)index; }
  // A fill was appended at the end of TradeList().
  virtual void TradeAdded(size_t index) { (void)index; }
};

void AddOrderFeedListener(OrderFeedListener* listener);
void RemoveOrderFeedListener(OrderFeedListener* listener);

// The merge rule, the unknown-order modes and the order query's refill are
// in client/requests/order_list.h.
using vk::MergeResult;
using vk::UnknownOrder;

// Merges `u` into OrderList() by the rule of MergeIntoOrderListLocked.
// `index` (may be null) receives the record's position. Takes
// OrderListMutex(); the listeners are told after it is released.
MergeResult MergeOrderUpdate(const OrderInfo& u, UnknownOrder unknown = UnknownOrder::kByStatus,
                             size_t* index = nullptr);

// A placement reply (the order as accepted, status n): merged unless the
// order is listed already. Its reports travel apart from the reply and may
// have listed it with a later state, which the reply must not take back.
void MergePlacedOrder(const OrderInfo& placed);

// A copy of the first listed order with this number (takes the lock).
bool FindListedOrder(const std::string& orderNo, OrderInfo& out);

// A pushed fill: ignored when TradeList() already holds one with the same
// trade number and order number; otherwise appended (under
// TradeListMutex(), as the trade query's callback may be refilling the list
// on the worker thread) and the listeners told. True when appended.
bool AddTrade(const TradeInfo& trade);

}  // namespace vk::views
