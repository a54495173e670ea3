// Parked orders: orders a customer enters ahead of time, checked like a new
// order for contract and trading code and stored unsent with a parked-order
// number (SQLite table parked_orders). Each row answers in the shared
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

// The customer's parked orders in number order (sixteen values each).
std::vector<std::vector<std::string>> ParkedOrdersOf(Database& db, const std::string& customerNo);

}  // namespace vk::sim
