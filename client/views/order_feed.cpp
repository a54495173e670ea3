#include "client/views/order_feed.h"

#include <algorithm>
#include <cstdlib>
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
  std::vector<OrderFeedListener*> now = Listeners();
  for (OrderFeedListener* l : now)
    if (std::find(Listeners().begin(), Listeners().end(), l) != Listeners().end()) f(*l);
}

long WholeNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

bool ListedWithoutRecord(const std::string& status) {
  return status.size() == 1 && std::string_view("nsaqe").find(status[0]) != std::string_view::npos;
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

MergeResult MergeOrderUpdate(const OrderInfo& u, UnknownOrder unknown, size_t* index) {
  using F = OrderInfo::Field;
  auto& orders = OrderList();
  const std::string& number = u.f[F::kOrderNo];
  const std::string& seat = u.f[F::kSeat];
  for (size_t i = 0; i < orders.size(); ++i) {
    OrderInfo& r = orders[i];
    if (r.f[F::kOrderNo] != number || r.f[F::kSeat] != seat) continue;
    if (index) *index = i;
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
    Tell([i](OrderFeedListener& l) { l.OrderChanged(i); });
    return MergeResult::kChanged;
  }
  if (unknown == UnknownOrder::kByStatus && !ListedWithoutRecord(u.f[F::kStatus])) return MergeResult::kIgnored;
  orders.push_back(u);
  size_t at = orders.size() - 1;
  if (index) *index = at;
  Tell([at](OrderFeedListener& l) { l.OrderAppended(at); });
  return MergeResult::kAppended;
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
