#include "client/requests/order_list.h"

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vk {

namespace {

using F = OrderInfo::Field;

long WholeNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

bool ListedWithoutRecord(const std::string& status) {
  return status.size() == 1 && std::string_view("nsaqe").find(status[0]) != std::string_view::npos;
}

std::string Key(const std::string& number, const std::string& seat) { return number + '\x1f' + seat; }

// Where each order was last seen: by number and seat, and by number alone.
struct OrderIndex {
  std::unordered_map<std::string, size_t> byKey;
  std::unordered_map<std::string, size_t> byNumber;
  void Note(const OrderInfo& o, size_t at) {
    byKey.try_emplace(Key(o.f[F::kOrderNo], o.f[F::kSeat]), at);
    byNumber.try_emplace(o.f[F::kOrderNo], at);
  }
  void Rebuild() {
    byKey.clear();
    byNumber.clear();
    const auto& orders = OrderList();
    for (size_t i = 0; i < orders.size(); ++i) Note(orders[i], i);
  }
};

// The order query's refill in progress: the updates merged since it began,
// in their order, for the rows still to come.
struct Refill {
  bool running = false;
  std::vector<std::pair<OrderInfo, UnknownOrder>> updates;
};

// All of it is guarded by OrderListMutex().
OrderIndex& Index() {
  static OrderIndex index;
  return index;
}

Refill& CurrentRefill() {
  static Refill refill;
  return refill;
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

// The merge rule itself, without keeping the update for a refill.
MergeResult Merge(const OrderInfo& u, UnknownOrder unknown, size_t& at) {
  auto& orders = OrderList();
  const std::string& number = u.f[F::kOrderNo];
  if (unknown == UnknownOrder::kIfAbsent) {
    if (long found = IndexOfOrderNoLocked(number); found >= 0) {
      at = static_cast<size_t>(found);
      return MergeResult::kIgnored;
    }
  } else if (long found = IndexOfOrderLocked(number, u.f[F::kSeat]); found >= 0) {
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
    for (F k : {F::kRemainingLots, F::kAvgFillPrice, F::kCancelTime, F::kSystemNo, F::kDeclareTime}) copy(k, u.f[k]);
    return MergeResult::kChanged;
  }
  if (unknown == UnknownOrder::kByStatus && !ListedWithoutRecord(u.f[F::kStatus])) return MergeResult::kIgnored;
  orders.push_back(u);
  at = orders.size() - 1;
  Index().Note(u, at);
  return MergeResult::kAppended;
}

}  // namespace

long IndexOfOrderLocked(const std::string& orderNo, const std::string& seat) {
  return Lookup(Index().byKey, Key(orderNo, seat), [&](const OrderInfo& o) {
    return o.f[F::kOrderNo] == orderNo && o.f[F::kSeat] == seat;
  });
}

long IndexOfOrderNoLocked(const std::string& orderNo) {
  return Lookup(Index().byNumber, orderNo, [&](const OrderInfo& o) { return o.f[F::kOrderNo] == orderNo; });
}

MergeResult MergeIntoOrderListLocked(const OrderInfo& u, UnknownOrder unknown, size_t& at) {
  Refill& refill = CurrentRefill();
  if (refill.running) refill.updates.emplace_back(u, unknown);
  return Merge(u, unknown, at);
}

void BeginOrderRefill() {
  std::lock_guard lock(OrderListMutex());
  OrderList().clear();
  Index().Rebuild();
  Refill& refill = CurrentRefill();
  refill.running = true;
  refill.updates.clear();
}

void AddQueriedOrder(const OrderInfo& row) {
  std::lock_guard lock(OrderListMutex());
  auto& orders = OrderList();
  const std::string& number = row.f[F::kOrderNo];
  const std::string& seat = row.f[F::kSeat];
  // The broker's row takes the place of what the updates of the refill
  // listed for its order (a record built from a fill, or one placed while
  // the query ran), and those updates are merged into it again in order:
  // the row is older than some of them and newer than others, which their
  // stamps tell.
  if (long found = IndexOfOrderLocked(number, seat); found >= 0) {
    orders[static_cast<size_t>(found)] = row;
  } else {
    orders.push_back(row);
    Index().Note(row, orders.size() - 1);
  }
  const Refill& refill = CurrentRefill();
  if (!refill.running) return;
  for (const auto& [u, unknown] : refill.updates) {
    if (unknown == UnknownOrder::kIfAbsent) continue;  // the order is listed now
    if (u.f[F::kOrderNo] != number || u.f[F::kSeat] != seat) continue;
    size_t at;
    Merge(u, unknown, at);
  }
}

void EndOrderRefill() {
  std::lock_guard lock(OrderListMutex());
  Refill& refill = CurrentRefill();
  refill.running = false;
  refill.updates.clear();
  refill.updates.shrink_to_fit();
}

}  // namespace vk
