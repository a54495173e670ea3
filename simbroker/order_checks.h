// The checks of a new order, as one function of what the order is checked
// against: the request, the contract it names, the contract's quote, the
// account's trading codes, its available funds and the position the order
// would close. No storage and no state: the answer is a refusal text or
// nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "simbroker/market.h"
#include "simbroker/reference_data.h"
#include "simbroker/trading_store.h"

namespace vk::sim {

// The fields of a place-order request, trimmed.
struct OrderRequest {
  std::string exchange, contract, buySell, openClose, hedge, quantity, price, tradeCode, seat;
  std::string clientRef;  // the client's order reference of a 5011 ("" for none)
};

// What an order is checked against.
struct OrderCheckInput {
  const OrderRequest* request = nullptr;
  // The listed contract the request names, its product, exchange and
  // quote; all nullptr when it is not listed.
  const ContractRef* contract = nullptr;
  const ProductInfo* product = nullptr;
  const ExchangeInfo* exchange = nullptr;
  const Quote* quote = nullptr;
  std::vector<TradeCodeRef> codes;  // the account's
  Cents available = 0;              // available funds (opens)
  // The position side a close takes from, and what active closes already
  // hold of it (closes).
  int ydLots = 0, todayLots = 0;
  PendingCloses pending;
};

// The values of an order that passed.
struct OrderTerms {
  int lots = 0;
  PriceM price = 0;
  TradeCodeRef code;
  Cents margin = 0, fee = 0;  // frozen by an open
};

// The refusal text (GBK) of the first check the order fails, in the order
// contract, exchange, buy/sell, open/close, hedge, quantity, price (tick,
// limits), trading code and seat, funds or closable lots; nothing when it
// passes, with its values in `terms` when given.
std::optional<std::string> CheckOrder(const OrderCheckInput& in, OrderTerms* terms = nullptr);

// The checks of an order to be parked (held unsent): the same contract,
// exchange, flag, trading-code and seat checks as a new order; quantity and
// price may be empty (they are given when the order is sent) and, when
// given, must be a whole number of lots within the order limit and a price
// above 0 on the tick. Limits, funds and positions are not checked: they are
// the send's. `code` receives the trading code on success.
std::optional<std::string> CheckParkedOrder(const OrderCheckInput& in, TradeCodeRef* code = nullptr);

// The checks of an order the broker holds and places later (a conditional
// order): everything a new order is checked for except the funds and the
// closable lots, which are the placement's when it comes. `terms` receives
// lots, price and trading code (no margin or fee).
std::optional<std::string> CheckHeldOrder(const OrderCheckInput& in, OrderTerms* terms = nullptr);

}  // namespace vk::sim
