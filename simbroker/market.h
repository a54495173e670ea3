// The market simulator: one quote per listed contract (last price, best
// bid and ask with volumes, price limits, volume, open interest) that moves
// by a random walk of whole ticks. Deterministic: the same seed, trading
// date and number of steps give the same quotes.
//
// Not thread-safe: the broker uses it on its event-loop thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simbroker/reference_data.h"

namespace vk::sim {

struct Quote {
  PriceM preSettle = 0, preClose = 0, open = 0, high = 0, low = 0, last = 0;
  PriceM bid = 0, ask = 0, upper = 0, lower = 0;
  int bidVol = 0, askVol = 0;  // 0: no order on that side
  int64_t volume = 0, openInterest = 0;
  double turnover = 0;  // yuan
  std::string updateTime;
  bool pinned = false;   // set by hand: the random walk leaves it alone
};

// Small, fast, well-mixed generator (SplitMix64); its output is the same on
// every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed = 0) : state_(seed) {}
  uint64_t Next();
  // Uniform in [0, n).
  uint64_t Below(uint64_t n) { return n ? Next() % n : 0; }
  // Uniform in [lo, hi].
  int64_t Between(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(Below(static_cast<uint64_t>(hi - lo + 1))); }

 private:
  uint64_t state_;
};

class MarketSimulator {
 public:
  // Quotes for `contracts` on `tradingDate`: previous settlements around
  // each product's price level, limits from them, an opening quote.
  void Reset(const std::vector<ContractRef>& contracts, uint64_t seed, const std::string& tradingDate);

  size_t size() const { return quotes_.size(); }
  const Quote& quote(size_t i) const { return quotes_[i]; }

  // One step of every contract that is not pinned; returns the indexes
  // whose quote changed.
  std::vector<size_t> Step(const std::string& now);

  // Sets a quote by hand and pins it. The prices are clamped into the
  // limits; false when bid >= ask or a price is off the tick.
  bool SetQuote(size_t i, PriceM last, PriceM bid, PriceM ask, int bidVol, int askVol, const std::string& now);
  void Unpin(size_t i) { quotes_[i].pinned = false; }

  // A fill of `lots` at `price` against the book: volume, turnover and the
  // side's volume taken (buy: ask side).
  void RecordFill(size_t i, bool buy, PriceM price, int lots);

  // A new day for a contract carried over from the day before: `settle`
  // becomes its previous settlement and close, limits are recomputed and
  // the day's figures start again.
  void CarryOver(size_t i, PriceM settle);

  // Price limits for a previous settlement.
  static PriceM UpperLimit(const ProductInfo& p, PriceM preSettle);
  static PriceM LowerLimit(const ProductInfo& p, PriceM preSettle);

 private:
  void Open(size_t i);

  std::vector<ContractRef> contracts_;
  std::vector<Quote> quotes_;
  Rng rng_;
};

}  // namespace vk::sim
