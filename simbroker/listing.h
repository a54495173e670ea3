// The day's listing: the contracts the broker lists on the trading date
// (and those still held or ordered) with the market simulator's quote of
// each. Contracts are named by their index in the listing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simbroker/market.h"
#include "simbroker/reference_data.h"

namespace vk::sim {

class Listing {
 public:
  // Lists the contracts of `date` plus `alsoListed` (codes still held or
  // ordered) and opens their market; `carried` gives the previous
  // settlement of contracts carried over from the day before.
  void Open(const std::string& date, uint64_t seed, const std::vector<std::string>& alsoListed,
            const std::map<std::string, PriceM>& carried);

  const std::vector<ContractRef>& contracts() const { return contracts_; }
  size_t size() const { return contracts_.size(); }
  // Index of a listed contract (exact code first, then regardless of case);
  // -1 when not listed.
  int Find(std::string_view code) const;
  const ContractRef& contract(int i) const { return contracts_[static_cast<size_t>(i)]; }
  const ProductInfo& ProductOf(int i) const;
  const ExchangeInfo& ExchangeOf(int i) const;
  const Quote& QuoteOf(int i) const { return market_.quote(static_cast<size_t>(i)); }
  std::string Price(int i, PriceM p) const;  // with the product's decimals
  // A contract by code: the listed one, else what the code itself says (a
  // contract no longer listed); nullopt for a code that names none.
  std::optional<ContractRef> Describe(const std::string& code) const;
  // The last price of every listed contract.
  std::map<std::string, PriceM> LastPrices() const;

  MarketSimulator& market() { return market_; }

 private:
  std::vector<ContractRef> contracts_;
  std::map<std::string, int> byCode_;
  MarketSimulator market_;
};

}  // namespace vk::sim
