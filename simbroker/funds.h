// Funds and fees: the money of a lot (margin, fee), an account's funds
// from its stored day and its positions at the last prices, and the lots it
// can open or close. Plain arithmetic over values, no storage.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "simbroker/reference_data.h"
#include "simbroker/trading_store.h"

namespace vk::sim {

struct FundsView {
  Cents preBalance = 0, deposit = 0, withdraw = 0, closePnl = 0, fees = 0;
  Cents floatPnl = 0, longMargin = 0, shortMargin = 0, frozenMargin = 0, frozenFee = 0;
  Cents staticEquity = 0, equity = 0, available = 0, withdrawable = 0;
  double risk = 0;  // margin / equity
  std::string riskLevel = "0";
  Cents margin() const { return longMargin + shortMargin; }
};

// Closable lots of one side of a contract.
struct Closable {
  int closable = 0, closableToday = 0;
};

// Margin and fee of `lots` at `price`.
Cents MarginFor(const ProductInfo& p, PriceM price, int lots);
Cents FeeFor(const ProductInfo& p, PriceM price, int lots);
// Money of a sum of price x lots (a cost or a value) of a product.
Cents AmountOf(const ProductInfo& p, int64_t priceLots);
// Profit of a side from `cost` to `value` (sums of price x lots).
Cents ProfitOf(const ProductInfo& p, int direction, int64_t cost, int64_t value);

// A held position as the funds see it: its product and its last price
// (nullptr: the contract is not listed; it then counts for nothing).
struct HeldAtPrice {
  const Position* position;
  const ProductInfo* product;
  PriceM last;
};

// The funds of an account: the stored day, its positions at their last
// prices, what its open orders hold frozen.
FundsView ComputeFunds(const FundsRow& stored, const std::vector<HeldAtPrice>& held, Cents frozenMargin,
                       Cents frozenFee);

// Lots the available funds open at `price` (at most 999,999).
int OpenableLots(const ProductInfo& p, PriceM price, Cents available);

// Lots a side can close: `closeTodayRule` exchanges keep yesterday's and
// today's lots apart; elsewhere any close takes from all lots.
Closable ClosableOf(const Position* held, const PendingCloses& pending, bool closeTodayRule);

}  // namespace vk::sim
