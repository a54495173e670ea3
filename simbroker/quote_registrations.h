// Order-quote registrations: the contracts each session asked to receive as
// pushed quotes, and the pushes themselves (now for a newly registered
// contract, and after every market step for the contracts that moved).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "simbroker/listing.h"

namespace vk::sim {

class PushHub;

class QuoteRegistrations {
 public:
  // At most this many contracts per session.
  static constexpr size_t kMaxPerSession = 100;

  QuoteRegistrations(const Listing& listing, PushHub& push) : listing_(listing), push_(push) {}

  // mode "-1" replaces the list, "-2" adds one, "-3" removes one; `items`
  // are "exchange,contract" separated by ';'. False with a text (GBK) for a
  // bad form or contract; the list is then unchanged.
  bool Register(uint64_t sessionId, const std::string& customerNo, const std::string& mode, const std::string& items,
                std::string& gbkText);
  std::vector<std::string> Contracts(uint64_t sessionId) const;  // codes
  void Forget(uint64_t sessionId);
  // Pushes the quotes of the changed contracts (listing indexes) to the
  // sessions that registered them.
  void PushChanged(const std::vector<size_t>& changed);

  // Registrations name contracts by their index in the listing: keep them
  // by code across a new listing.
  std::map<uint64_t, std::vector<std::string>> Save() const;
  void Restore(const std::map<uint64_t, std::vector<std::string>>& saved);

 private:
  struct Registration {
    std::string customerNo;
    std::set<int> contracts;
  };

  const Listing& listing_;
  PushHub& push_;
  std::map<uint64_t, Registration> sessions_;
};

}  // namespace vk::sim
