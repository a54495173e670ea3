// The settlement of an account's trading day.
#pragma once

#include <functional>
#include <string>

#include "simbroker/listing.h"
#include "simbroker/trading_store.h"

namespace vk::sim {

// The settlement price of a contract on the day settled; <= 0 when there is
// none (the position is then settled at its cost).
using SettlePriceOf = std::function<PriceM(const std::string& contract)>;

// Settles one account's day: its positions are marked to the settlement
// prices and carried as yesterday's lots, the day is stored for the
// statements, and the day's balance becomes the next day's previous
// balance. Whole or not at all (a transaction of its own, or part of the
// caller's); false when it could not be stored.
bool SettleAccount(TradingStore& store, const Listing& listing, const std::string& customerNo,
                   const std::string& date, const SettlePriceOf& settlePrice);

}  // namespace vk::sim
