/*
 * Builds and moves the simulated quotes. Reset derives each contract's previous settlement from
 * its product's base price, a per-product level for the day and a carry for later months, then
 * calls Open for the limits and the opening book. Step moves every unpinned contract by a random
 * number of ticks, SetQuote pins a quote by hand, RecordFill applies a fill, and CarryOver starts
 * a contract's new day through Open. All randomness comes from rng_, seeded from the seed and the
 * trading date, and Step draws once per contract whether or not it is pinned.
 */
#include "simbroker/market.h"

#include <algorithm>

namespace vk::sim {
namespace {

uint64_t HashText(const std::string& s) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// Rounds to the nearest tick, halves upward: with tick 5, 1003 gives 1005 and 1002 gives 1000.
PriceM RoundToTick(PriceM p, PriceM tick) { return (p + tick / 2) / tick * tick; }

}  // namespace

uint64_t Rng::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

PriceM MarketSimulator::UpperLimit(const ProductInfo& p, PriceM preSettle) {
  // The integer division truncates. With preSettle 3001, 5% and tick 2, the offset is 150 and the
  // raw limit 3151 rounds down to 3150.
  PriceM raw = preSettle + preSettle * p.limitPercent / 100;
  return raw / p.tick * p.tick;  // rounded down onto the tick
}

PriceM MarketSimulator::LowerLimit(const ProductInfo& p, PriceM preSettle) {
  PriceM raw = preSettle - preSettle * p.limitPercent / 100;
  // For the same case, 2851 rounds up to 2852, so both limits stay on the tick and inside the
  // percentage band.
  return (raw + p.tick - 1) / p.tick * p.tick;  // rounded up onto the tick
}

void MarketSimulator::Reset(const std::vector<ContractRef>& contracts, uint64_t seed, const std::string& tradingDate) {
  contracts_ = contracts;
  quotes_.assign(contracts.size(), Quote{});
  // The trading date is mixed into the seed, so a different day gives a different walk from the
  // same seed.
  rng_ = Rng(seed ^ HashText(tradingDate));
  const auto& products = Products();
  int lastProduct = -1, monthIndex = 0;
  for (size_t i = 0; i < contracts_.size(); ++i) {
    const ContractRef& c = contracts_[i];
    const ProductInfo& p = products[static_cast<size_t>(c.product)];
    // Counts a contract's position within a run of adjacent contracts of the same product, so a
    // product's months must sit together in `contracts`, or the count restarts.
    monthIndex = c.product == lastProduct ? monthIndex + 1 : 0;
    lastProduct = c.product;
    // Later months a little dearer (carry), and a product-wide level that
    // differs from day to day.
    uint64_t level = Rng(seed ^ HashText(tradingDate + p.code)).Below(601);  // -3.00% .. +3.00%
    // For example, monthIndex 2 with level 450 gives 1.006 × 1.015.
    double factor = (1.0 + 0.003 * monthIndex) * (1.0 + (static_cast<double>(level) - 300.0) / 10000.0);
    Quote& q = quotes_[i];
    // A settlement is never below one tick.
    q.preSettle = std::max(p.tick, RoundToTick(static_cast<PriceM>(static_cast<double>(p.basePrice) * factor), p.tick));
    q.preClose = q.preSettle;
    // Depth runs 12, 10, 8, 6, 4, 2 over the first six months and is 1 from the seventh on.
    int64_t depth = std::max<int64_t>(1, 12 - monthIndex * 2);
    q.openInterest = static_cast<int64_t>(rng_.Between(500, 20000)) * depth;
    Open(i);
  }
}

void MarketSimulator::Open(size_t i) {
  const ProductInfo& p = Products()[static_cast<size_t>(contracts_[i].product)];
  Quote& q = quotes_[i];
  q.upper = UpperLimit(p, q.preSettle);
  q.lower = LowerLimit(p, q.preSettle);
  // The open lies within five ticks of the previous settlement and inside the limits.
  q.open = std::clamp(q.preSettle + rng_.Between(-5, 5) * p.tick, q.lower, q.upper);
  q.last = q.high = q.low = q.open;
  q.bid = std::max(q.lower, q.last - p.tick);
  q.ask = q.bid + p.tick;
  if (q.ask > q.upper) {
    q.ask = q.upper;
    // When the open is at the upper limit, the book shifts down so that the ask sits on the limit
    // and the bid one tick below it.
    q.bid = q.upper - p.tick;
  }
  q.bidVol = static_cast<int>(rng_.Between(1, 40));
  q.askVol = static_cast<int>(rng_.Between(1, 40));
  q.volume = 0;
  q.turnover = 0;
  q.pinned = false;
  q.updateTime = "09:00:00";
}

std::vector<size_t> MarketSimulator::Step(const std::string& now) {
  std::vector<size_t> changed;
  const auto& products = Products();
  for (size_t i = 0; i < quotes_.size(); ++i) {
    Quote& q = quotes_[i];
    uint64_t r = rng_.Next();  // drawn for every contract, so pinning one does not shift the others
    if (q.pinned) continue;
    const ProductInfo& p = products[static_cast<size_t>(contracts_[i].product)];
    int move = 0;
    // Draws 0 and 5 move two ticks, 1 to 4 move one tick, and 6 to 9 (four in ten) leave the price
    // unchanged; the moves are symmetric.
    switch (r % 10) {
      case 0: move = -2; break;
      case 1: case 2: move = -1; break;
      case 3: case 4: move = 1; break;
      case 5: move = 2; break;
      default: break;
    }
    PriceM last = std::clamp(q.last + move * p.tick, q.lower, q.upper);
    // A rise puts the ask at the new last price and a fall puts the bid there; an unchanged price
    // keeps the book as it was.
    if (last > q.last) {
      q.ask = last;
      q.bid = last - p.tick;
    } else if (last < q.last) {
      q.bid = last;
      q.ask = last + p.tick;
    }
    q.last = last;
    q.bid = std::max(q.bid, q.lower);
    q.ask = std::min(q.ask, q.upper);
    if (q.bid >= q.ask) q.bid = q.ask - p.tick;
    // A side locked at its limit shows no volume. The volumes, the traded lots and the
    // open-interest change each read different bits of the same draw `r`.
    q.bidVol = q.bid <= q.lower && q.last <= q.lower ? 0 : static_cast<int>(1 + (r >> 8) % 40);
    q.askVol = q.ask >= q.upper && q.last >= q.upper ? 0 : static_cast<int>(1 + (r >> 16) % 40);
    int traded = static_cast<int>((r >> 24) % 25);
    q.volume += traded;
    q.turnover += static_cast<double>(traded) * static_cast<double>(q.last) / 1000.0 * p.multiplier;
    // Open interest moves by -5 to +5 lots per step and never falls below 0.
    q.openInterest = std::max<int64_t>(0, q.openInterest + static_cast<int64_t>((r >> 32) % 11) - 5);
    q.high = std::max(q.high, q.last);
    q.low = std::min(q.low, q.last);
    q.updateTime = now;
    // Every unpinned contract is reported, even one whose price did not move, because its update
    // time changed.
    changed.push_back(i);
  }
  return changed;
}

bool MarketSimulator::SetQuote(size_t i, PriceM last, PriceM bid, PriceM ask, int bidVol, int askVol,
                               const std::string& now) {
  const ProductInfo& p = Products()[static_cast<size_t>(contracts_[i].product)];
  // These checks run on the prices as given, before clamping; volume, turnover and open interest
  // are left as they were.
  if (bid >= ask || last % p.tick || bid % p.tick || ask % p.tick || bidVol < 0 || askVol < 0) return false;
  Quote& q = quotes_[i];
  q.last = std::clamp(last, q.lower, q.upper);
  q.bid = std::clamp(bid, q.lower, q.upper);
  q.ask = std::clamp(ask, q.lower, q.upper);
  q.bidVol = bidVol;
  q.askVol = askVol;
  q.high = std::max(q.high, q.last);
  q.low = std::min(q.low, q.last);
  q.updateTime = now;
  q.pinned = true;
  return true;
}

void MarketSimulator::RecordFill(size_t i, bool buy, PriceM price, int lots) {
  const ProductInfo& p = Products()[static_cast<size_t>(contracts_[i].product)];
  Quote& q = quotes_[i];
  q.volume += lots;
  q.turnover += static_cast<double>(lots) * static_cast<double>(price) / 1000.0 * p.multiplier;
  q.last = price;
  q.high = std::max(q.high, price);
  q.low = std::min(q.low, price);
  // A buy takes volume from the ask side and a sell from the bid side, never below 0. The fill
  // does not pin the quote or change its update time.
  int& side = buy ? q.askVol : q.bidVol;
  side = std::max(0, side - lots);
}

void MarketSimulator::CarryOver(size_t i, PriceM settle) {
  Quote& q = quotes_[i];
  q.preSettle = settle;
  q.preClose = settle;
  // Open draws from rng_ again, so carrying a contract over changes the draws that later Steps
  // see.
  Open(i);
}

}  // namespace vk::sim
