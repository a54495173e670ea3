/*
 * Holds the process-wide listener list and the two entry points that change the orders and trades
 * lists. Each change is made under its list's mutex and its position is kept. The listeners are
 * told only after the lock is released, so they may take the lock to read the record.
 */
#include "client/views/order_feed.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace vk::views {

namespace {

std::vector<OrderFeedListener*>& Listeners() {
  static std::vector<OrderFeedListener*> listeners;
  return listeners;
}

// Copied so that a listener may add or remove listeners while it is told.
template <typename F>
void Tell(F f) {
  // Each call works on a copy of the listener list. A listener removed earlier in the same round
  // is skipped, and one added during the round hears only later changes.
  std::vector<OrderFeedListener*> now = Listeners();
  for (OrderFeedListener* l : now)
    if (std::find(Listeners().begin(), Listeners().end(), l) != Listeners().end()) f(*l);
}

}  // namespace

void AddOrderFeedListener(OrderFeedListener* listener) {
  auto& l = Listeners();
  if (listener && std::find(l.begin(), l.end(), listener) == l.end()) l.push_back(listener);
}

void RemoveOrderFeedListener(OrderFeedListener* listener) {
  auto& l = Listeners();
  l.erase(std::remove(l.begin(), l.end(), listener), l.end());
}

bool FindListedOrder(const std::string& orderNo, OrderInfo& out) {
  std::lock_guard lock(OrderListMutex());
  long i = IndexOfOrderNoLocked(orderNo);
  if (i < 0) return false;
  out = OrderList()[static_cast<size_t>(i)];
  return true;
}

void MergePlacedOrder(const OrderInfo& placed) { MergeOrderUpdate(placed, UnknownOrder::kIfAbsent); }

MergeResult MergeOrderUpdate(const OrderInfo& u, UnknownOrder unknown, size_t* index) {
  size_t at = 0;
  MergeResult result;
  {
    std::lock_guard lock(OrderListMutex());
    // The lock scope ends before Tell, because listeners such as OrdersPage lock OrderListMutex to
    // copy the record.
    result = MergeIntoOrderListLocked(u, unknown, at);
  }
  if (index) *index = at;
  if (result == MergeResult::kChanged) Tell([at](OrderFeedListener& l) { l.OrderChanged(at); });
  if (result == MergeResult::kAppended) Tell([at](OrderFeedListener& l) { l.OrderAppended(at); });
  return result;
}

bool AddTrade(const TradeInfo& trade) {
  using F = TradeInfo::Field;
  size_t at;
  {
    std::lock_guard lock(TradeListMutex());
    auto& trades = TradeList();
    for (const auto& t : trades)
      if (t.f[F::kTradeNo] == trade.f[F::kTradeNo] && t.f[F::kOrderNo] == trade.f[F::kOrderNo]) return false;
    trades.push_back(trade);
    at = trades.size() - 1;
  }
  Tell([at](OrderFeedListener& l) { l.TradeAdded(at); });
  return true;
}

}  // namespace vk::views
