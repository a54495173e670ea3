/*
 * Holds the contracts listed on a trading date together with their market, indexed by code. Open
 * must run before any lookup, and the indices it assigns stay valid until the next Open.
 */
#include "simbroker/listing.h"

#include <strings.h>

namespace vk::sim {

void Listing::Open(const std::string& date, uint64_t seed, const std::vector<std::string>& alsoListed,
                   const std::map<std::string, PriceM>& carried) {
  contracts_ = ListContracts(date);
  byCode_.clear();
  for (size_t i = 0; i < contracts_.size(); ++i) byCode_[contracts_[i].code] = static_cast<int>(i);
  // Contracts still held or ordered stay listed (their quotes keep moving).
  for (const std::string& code : alsoListed) {
    if (byCode_.count(code)) continue;
    // Codes that ContractFromCode does not recognize are left unlisted; recognized ones are
    // appended, so existing indices do not shift.
    if (auto ref = ContractFromCode(code)) {
      byCode_[code] = static_cast<int>(contracts_.size());
      contracts_.push_back(*ref);
    }
  }
  market_.Reset(contracts_, seed, date);
  // Carried prices apply only to listed codes with a positive price, and only after the market has
  // been reset for the date.
  for (const auto& [code, price] : carried) {
    auto it = byCode_.find(code);
    if (it != byCode_.end() && price > 0) market_.CarryOver(static_cast<size_t>(it->second), price);
  }
}

int Listing::Find(std::string_view code) const {
  auto it = byCode_.find(std::string(code));
  if (it != byCode_.end()) return it->second;
  // The exact match is tried first; otherwise codes of 1 to 16 characters are compared
  // case-insensitively, so cu2702 also finds CU2702.
  if (code.empty() || code.size() > 16) return -1;
  std::string key(code);
  for (size_t i = 0; i < contracts_.size(); ++i) {
    if (contracts_[i].code.size() == key.size() && strcasecmp(contracts_[i].code.c_str(), key.c_str()) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

const ProductInfo& Listing::ProductOf(int i) const {
  return Products()[static_cast<size_t>(contracts_[static_cast<size_t>(i)].product)];
}

const ExchangeInfo& Listing::ExchangeOf(int i) const {
  return Exchanges()[static_cast<size_t>(contracts_[static_cast<size_t>(i)].exchange)];
}

std::string Listing::Price(int i, PriceM p) const { return FormatPrice(p, PriceDecimals(ProductOf(i))); }

std::optional<ContractRef> Listing::Describe(const std::string& code) const {
  int i = Find(code);
  if (i >= 0) return contracts_[static_cast<size_t>(i)];
  // An unlisted code can still be described when ContractFromCode parses it.
  return ContractFromCode(code);
}

std::map<std::string, PriceM> Listing::LastPrices() const {
  std::map<std::string, PriceM> out;
  for (size_t i = 0; i < contracts_.size(); ++i) out[contracts_[i].code] = market_.quote(i).last;
  return out;
}

}  // namespace vk::sim
