/*
 * Turns prices, lots and product rates into money, then builds an account's funds from its stored
 * day and held positions; OpenableLots and ClosableOf use such values to bound the next order.
 */
#include "simbroker/funds.h"

#include <algorithm>
#include <cmath>

namespace vk::sim {

Cents MarginFor(const ProductInfo& p, PriceM price, int lots) {
  return std::llround(static_cast<double>(price) * p.multiplier * lots * p.marginRate / 10.0);
}

Cents FeeFor(const ProductInfo& p, PriceM price, int lots) {
  // A positive per-lot fee wins over the rate; only a zero or negative one falls back to the
  // price-based fee.
  if (p.feePerLot > 0) return ToCents(p.feePerLot * lots);
  return std::llround(static_cast<double>(price) * p.multiplier * lots * p.feeRate / 10.0);
}

Cents AmountOf(const ProductInfo& p, int64_t priceLots) {
  return std::llround(static_cast<double>(priceLots) * p.multiplier / 10.0);
}

Cents ProfitOf(const ProductInfo& p, int direction, int64_t cost, int64_t value) {
  // Direction 0 gains when value exceeds cost, any other direction when value falls below cost.
  return AmountOf(p, direction == 0 ? value - cost : cost - value);
}

FundsView ComputeFunds(const FundsRow& stored, const std::vector<HeldAtPrice>& held, Cents frozenMargin,
                       Cents frozenFee) {
  FundsView f;
  f.preBalance = stored.preBalance;
  f.deposit = stored.deposit;
  f.withdraw = stored.withdraw;
  f.closePnl = stored.closePnl;
  f.fees = stored.fees;
  for (const HeldAtPrice& h : held) {
    if (!h.product) continue;
    const Position& p = *h.position;
    int64_t cost = p.ydCost + p.todayCost;
    // A held position's margin is taken on its cost, not its last price; only the floating profit
    // uses the last price.
    Cents margin = std::llround(static_cast<double>(cost) * h.product->multiplier * h.product->marginRate / 10.0);
    (p.direction == 0 ? f.longMargin : f.shortMargin) += margin;
    f.floatPnl += ProfitOf(*h.product, p.direction, cost, h.last * p.lots());
  }
  f.frozenMargin = frozenMargin;
  f.frozenFee = frozenFee;
  f.staticEquity = f.preBalance + f.deposit - f.withdraw;
  f.equity = f.staticEquity + f.closePnl + f.floatPnl - f.fees;
  // Floating profit is not spent; a floating loss is.
  f.available = f.staticEquity + f.closePnl - f.fees + std::min<Cents>(f.floatPnl, 0) - f.margin() - f.frozenMargin -
                f.frozenFee;
  // With static equity 1000, fees 10, floating profit +200, margin 300 and 50 + 5 frozen,
  // available is 635; a floating loss of 200 instead gives 435. Withdrawable never drops below
  // zero.
  f.withdrawable = std::max<Cents>(0, f.available);
  if (f.equity > 0) {
    f.risk = static_cast<double>(f.margin()) / static_cast<double>(f.equity);
  } else {
    // Zero or negative equity with margin held reports 9.9999 instead of dividing.
    f.risk = f.margin() > 0 ? 9.9999 : 0.0;
  }
  f.riskLevel = f.equity < 0 ? "3" : f.risk > 1.0 ? "2" : f.risk > 0.9 ? "1" : "0";
  return f;
}

int OpenableLots(const ProductInfo& p, PriceM price, Cents available) {
  Cents perLot = MarginFor(p, price, 1) + FeeFor(p, price, 1);
  if (perLot <= 0 || available <= 0) return 0;
  // Available 10000 at 3000 per lot gives 3 lots.
  return static_cast<int>(std::min<int64_t>(available / perLot, 999999));
}

Closable ClosableOf(const Position* held, const PendingCloses& pending, bool closeTodayRule) {
  Closable c;
  if (!held) return c;
  if (closeTodayRule) {
    // With 2 yesterday and 3 today lots and 1 close and 1 close-today pending, this rule gives 1
    // and 2; the other rule gives 3 and 3.
    c.closable = held->ydLots - pending.close;
    c.closableToday = held->todayLots - pending.closeToday;
  } else {
    c.closable = held->lots() - pending.close - pending.closeToday;
    c.closableToday = std::min(held->todayLots, c.closable);
  }
  c.closable = std::max(0, c.closable);
  c.closableToday = std::max(0, c.closableToday);
  return c;
}

}  // namespace vk::sim
