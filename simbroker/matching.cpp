/*
 * Decides whether a working order crosses the current quote and turns a fill into updated order,
 * position and trade records. CrossingFill gives the lots and price available against the book.
 * ApplyFill works on copies and returns them, leaving the order and the held position as they
 * were, and yields nothing when the fill cannot apply. SideOf gives the position side an order
 * opens or closes: 0 for long, 1 for short.
 */
#include "simbroker/matching.h"

#include <algorithm>

#include "simbroker/funds.h"

namespace vk::sim {

int SideOf(const Order& o) {
  if (o.openClose == "0") return o.buySell == "0" ? 0 : 1;
  return o.buySell == "1" ? 0 : 1;  // a sell closes a long position
}

std::optional<Crossing> CrossingFill(const Order& o, const Quote& q) {
  // Only orders with status 'a' or 'p' can fill; ApplyFill sets 'p' for a partial fill and 'c' for
  // a complete one.
  if (o.status != 'a' && o.status != 'p') return std::nullopt;
  bool buy = o.buySell == "0";
  int volume = buy ? q.askVol : q.bidVol;
  PriceM price = buy ? q.ask : q.bid;
  if (volume <= 0 || (buy ? price > o.price : price < o.price)) return std::nullopt;
  // The fill is at the quote's price, not the order's. A buy at 3010 with 5 lots remaining,
  // against an ask of 3008 with 3 lots, fills 3 lots at 3008.
  return Crossing{std::min(volume, o.remaining()), price};
}

std::optional<Fill> ApplyFill(const Order& o, const std::optional<Position>& held, const ProductInfo& product,
                              bool closeTodayRule, int lots, PriceM price, const std::string& date,
                              const std::string& time) {
  // Returns nothing for zero lots, or for more lots than remain on the order.
  if (lots <= 0 || lots > o.remaining()) return std::nullopt;
  Fill f;
  Cents pnl = 0;
  int direction = SideOf(o);
  if (o.openClose == "0") {
    // An open adds to the held position, or to a new one when none is held.
    Position pos = held.value_or(Position{});
    pos.customerNo = o.customerNo;
    pos.contract = o.contract;
    pos.direction = direction;
    pos.hedge = o.hedge;
    pos.tradeCode = o.tradeCode;
    pos.seat = o.seat;
    pos.todayLots += lots;
    pos.todayCost += price * lots;
    pos.openCost += price * lots;
    f.position = pos;
  } else {
    if (!held) return std::nullopt;
    Position pos = *held;
    int fromYd = 0, fromToday = 0;
    if (closeTodayRule) {
      (o.openClose == "2" ? fromToday : fromYd) = lots;
    } else {
      fromYd = std::min(lots, pos.ydLots);
      fromToday = lots - fromYd;
    }
    if (fromYd > pos.ydLots || fromToday > pos.todayLots) return std::nullopt;
    int64_t costOut = 0;
    if (fromYd > 0) {
      // Cost leaves in proportion to the lots closed: closing 2 of 5 lots with a cost of 15000
      // removes 6000.
      int64_t part = pos.ydCost * fromYd / pos.ydLots;
      costOut += part;
      pos.ydCost -= part;
      pos.ydLots -= fromYd;
    }
    if (fromToday > 0) {
      int64_t part = pos.todayCost * fromToday / pos.todayLots;
      costOut += part;
      pos.todayCost -= part;
      pos.todayLots -= fromToday;
    }
    // `before` is the number of lots held before this close, so openCost shrinks by the same
    // share.
    int before = pos.lots() + lots;
    pos.openCost -= pos.openCost * lots / before;
    pnl = ProfitOf(product, direction, costOut, price * lots);
    f.position = pos;
  }
  Cents fee = FeeFor(product, price, lots);
  Order& after = f.order;
  after = o;
  int remainingBefore = o.remaining();
  // The frozen money of the filled lots is released.
  after.frozenMargin -= o.frozenMargin * lots / remainingBefore;
  after.frozenFee -= o.frozenFee * lots / remainingBefore;
  after.filled += lots;
  after.fillAmount += price * lots;
  after.status = after.filled == after.lots ? 'c' : 'p';

  Trade& t = f.trade;
  t.orderNo = o.orderNo;
  t.customerNo = o.customerNo;
  t.tradingDate = date;
  t.contract = o.contract;
  t.buySell = o.buySell;
  t.openClose = o.openClose;
  t.hedge = o.hedge;
  t.lots = lots;
  t.price = price;
  t.tradeCode = o.tradeCode;
  t.seat = o.seat;
  t.systemNo = o.systemNo;
  t.tradeTime = time;
  t.fee = fee;
  t.closePnl = pnl;
  return f;
}

}  // namespace vk::sim
