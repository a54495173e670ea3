#include "client/views/order_feed.h"

#include <algorithm>
#include <mutex>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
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
  std::vector<OrderFeedListener*> now = Listeners();
  for (OrderFeedListener* l : now)
    if (std::find(Listeners().begin(), Listeners().end(), l) != Listeners().end()) f(*l);
}

long WholeNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

bool ListedWithoutRecord(const std::string& status) {
  return status.size() == 1 && std::string_view("nsaqe").find(status[0]) != std::string_view::npos;
}

// Where each order was last seen: by number and seat, and by number alone.
struct OrderIndex {
  std::unordered_map<std::string, size_t> byKey;
  std::unordered_map<std::string, size_t> byNumber;
  static std::string Key(const std::string& number, const std::string& seat) { return number + '\x1f' + seat; }
  void Note(const OrderInfo& o, size_t at) {
    byKey.try_emplace(Key(o.f[OrderInfo::kOrderNo], o.f[OrderInfo::kSeat]), at);
    byNumber.try_emplace(o.f[OrderInfo::kOrderNo], at);
  }
  void Rebuild() {
    byKey.clear();
    byNumber.clear();
    const auto& orders = OrderList();
    for (size_t i = 0; i < orders.size(); ++i) Note(orders[i], i);
  }
};

OrderIndex& Index() {
  static OrderIndex index;
  return index;
}

template <typename Match>
long Lookup(std::unordered_map<std::string, size_t>& map, const std::string& key, Match match) {
  const auto& orders = OrderList();
  auto it = map.find(key);
  if (it != map.end() && it->second < orders.size() && match(orders[it->second])) return static_cast<long>(it->second);
  // Missing or stale: the list changed behind the index (a query refilled
  // it). Look through it and index it again.
  for (size_t i = 0; i < orders.size(); ++i) {
    if (!match(orders[i])) continue;
    Index().Rebuild();
    return static_cast<long>(i);
  }
  return -1;
}

MergeResult MergeLocked(const OrderInfo& u, UnknownOrder unknown, size_t& at);

}  // namespace

long IndexOfOrder(const std::string& orderNo, const std::string& seat) {
  return Lookup(Index().byKey, OrderIndex::Key(orderNo, seat), [&](const OrderInfo& o) {
    return o.f[OrderInfo::kOrderNo] == orderNo && o.f[OrderInfo::kSeat] == seat;
  });
}

long IndexOfOrderNo(const std::string& orderNo) {
  return Lookup(Index().byNumber, orderNo, [&](const OrderInfo& o) { return o.f[OrderInfo::kOrderNo] == orderNo; });
}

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
  long i = IndexOfOrderNo(orderNo);
  if (i < 0) return false;
  out = OrderList()[static_cast<size_t>(i)];
  return true;
}

void MergePlacedOrder(const OrderInfo& placed) {
  OrderInfo listed;
  if (!FindListedOrder(placed.f[OrderInfo::kOrderNo], listed)) MergeOrderUpdate(placed);
}

MergeResult MergeOrderUpdate(const OrderInfo& u, UnknownOrder unknown, size_t* index) {
  size_t at = 0;
  MergeResult result;
  {
    std::lock_guard lock(OrderListMutex());
    result = MergeLocked(u, unknown, at);
  }
  if (index) *index = at;
  if (result == MergeResult::kChanged) Tell([at](OrderFeedListener& l) { l.OrderChanged(at); });
  if (result == MergeResult::kAppended) Tell([at](OrderFeedListener& l) { l.OrderAppended(at); });
  return result;
}

namespace {

MergeResult MergeLocked(const OrderInfo& u, UnknownOrder unknown, size_t& at) {
  using F = OrderInfo::Field;
  auto& orders = OrderList();
  const std::string& number = u.f[F::kOrderNo];
  const std::string& seat = u.f[F::kSeat];
  if (long found = IndexOfOrder(number, seat); found >= 0) {
    size_t i = static_cast<size_t>(found);
    OrderInfo& r = orders[i];
    at = i;
    const std::string& stamp = u.f[F::kUpdateStamp];
    if (!stamp.empty() && !(stamp > r.f[F::kUpdateStamp])) return MergeResult::kIgnored;
    const std::string& status = u.f[F::kStatus];
    std::string filled = u.f[F::kFilledLots];
    if (status == "p" || status == "c")
      filled = std::to_string(WholeNumber(r.f[F::kLots]) - WholeNumber(u.f[F::kRemainingLots]));
    auto copy = [&](F k, const std::string& value) {
      if (!value.empty()) r.f[k] = value;
    };
    copy(F::kStatus, u.f[F::kStatus]);
    copy(F::kStatusName, u.f[F::kStatusName]);
    copy(F::kFilledLots, filled);
    for (F k : {F::kRemainingLots, F::kAvgFillPrice, F::kCancelTime, F::kSystemNo, F::kDeclareTime})
      copy(k, u.f[k]);
    return MergeResult::kChanged;
  }
  if (unknown == UnknownOrder::kByStatus && !ListedWithoutRecord(u.f[F::kStatus])) return MergeResult::kIgnored;
  orders.push_back(u);
  at = orders.size() - 1;
  Index().Note(u, at);
  return MergeResult::kAppended;
}

}  // namespace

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
