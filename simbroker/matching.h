// Matching and fills: when the market crosses a resting order, and what a
// fill does to the order, the position it opens or closes and the
// account's money. Plain arithmetic over values; the trading core stores
// the results in one transaction and reports them after.
#pragma once

#include <optional>
#include <string>

#include "simbroker/market.h"
#include "simbroker/reference_data.h"
#include "simbroker/trading_store.h"

namespace vk::sim {

struct Crossing {
  int lots = 0;
  PriceM price = 0;
};

// A buy fills when the ask reaches its price (at the ask, up to the ask
// volume), a sell against the bid; nothing for an order the market cannot
// fill now.
std::optional<Crossing> CrossingFill(const Order& o, const Quote& q);

// A fill and what it changes: the order after it, the position side after
// it and the trade (without its number).
struct Fill {
  Order order;
  Position position;
  Trade trade;
};

// Applies `lots` at `price` to an order and the position side it opens or
// closes (`held`: that side as stored, if any). Nothing when the position
// cannot take the close. `closeTodayRule`: a close takes yesterday's lots
// ("1") or today's ("2"); otherwise yesterday's first.
std::optional<Fill> ApplyFill(const Order& o, const std::optional<Position>& held, const ProductInfo& product,
                              bool closeTodayRule, int lots, PriceM price, const std::string& date,
                              const std::string& time);

// The position side an order opens (its own direction) or closes (the
// other one): 0 long, 1 short.
int SideOf(const Order& o);

}  // namespace vk::sim
