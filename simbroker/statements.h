// Settlement statements: the daily statement of a settled day and the
// monthly statement of its month, as preformatted GBK lines, built from
// what was settled and stored.
#pragma once

#include <string>
#include <vector>

#include "simbroker/listing.h"
#include "simbroker/trading_store.h"

namespace vk::sim {

// Empty when the day (or month) has no settlement.
std::vector<std::string> DailyStatement(TradingStore& store, const Listing& listing, const std::string& customerNo,
                                        const std::string& date);
std::vector<std::string> MonthlyStatement(TradingStore& store, const Listing& listing, const std::string& customerNo,
                                          const std::string& date);

}  // namespace vk::sim
