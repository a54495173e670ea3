// Parked orders: orders a customer enters ahead of time, checked like a new
// order for contract and trading code and stored unsent with a parked-order
// number (SQLite table parked_orders). Sending one (5467) places it as a new
// order through the same checks and placement as 5011, with the price and
// quantity given then; the row stays listed, marked sent, until the
// customer deletes it (5466). A sent row may be deleted; another
// customer's never. Each row answers in the shared
// ParkedOrderLayout: number, exchange, seat, trading code, contract, buy/sell
// and its name, open/close and its name, hedge and its name, quantity,
// price, delivery period, an unused field and the sent flag.
#pragma once

#include <string>
#include <vector>

#include "simbroker/order_checks.h"

namespace vk::sim {

class Database;
class TradingCore;

constexpr int kCodeParkRefused = 2010;  // 5464 refused by a check

// Stores `r` for `customerNo` after the checks; the stored row's sixteen
// values (GBK) in `row`. False with the refusal text otherwise.
bool ParkOrder(TradingCore& trading, const std::string& customerNo, const OrderRequest& r,
               std::vector<std::string>& row, std::string& gbkText);

// Deletes the customer's parked order `number` (sent or not). False with
// the refusal text for a number that is not one of the customer's.
bool DeleteParkedOrder(TradingCore& trading, const std::string& customerNo, const std::string& number,
                       std::string& gbkText);

// Places the customer's unsent parked order `number` as a new order at
// `price` and `quantity` (empty: the parked values), through the checks of
// every new order; the parked row is marked sent, with the values sent, in
// the order's own transaction. False with the refusal text otherwise (an
// unknown, foreign or already sent number, or a failed check): nothing is
// stored and the parked order stays unsent.
bool SendParkedOrder(TradingCore& trading, const std::string& customerNo, const std::string& number,
                     const std::string& price, const std::string& quantity, Order& order, std::string& gbkText);

// The customer's parked orders in number order (sixteen values each).
std::vector<std::vector<std::string>> ParkedOrdersOf(Database& db, const std::string& customerNo);

}  // namespace vk::sim
