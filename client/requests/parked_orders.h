// Parked orders (预埋单): orders the back end holds unsent until the customer
// sends them. The shared record, the process-wide store and the park request
// (5464, "预埋下单").
#pragma once

#include <array>
#include <string>
#include <vector>

#include "client/requests/requests.h"
#include "protocol/layouts.h"

namespace vk {

// One parked order: sixteen texts (ParkedOrderLayout) and the batch mark of
// the delete-all / send-all batches (never transmitted).
struct ParkedOrderInfo : ParkedOrderLayout {
  std::array<std::string, kFields> f;
  bool batchMark = false;
};

// The parked orders of the last query, in its row order.
std::vector<ParkedOrderInfo>& ParkedOrderList();

// The parked order of the last successful park reply (fields trimmed,
// open/close "0", "1" or else "2").
ParkedOrderInfo& ParkedOrderResult();
ParkedOrderInfo ParkedOrderFromReply(std::string_view reply);

// "预埋下单", asynchronous: exchange, seat, trading code, contract, buy/sell,
// open/close, hedge, quantity and price of `order` (its note is not sent).
// On success the slot's result points at ParkedOrderResult(). 1 once handed
// over, else 0 with the busy text.
int ParkOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const OrderRequest& order);

// "查询预埋单", asynchronous, multi-row: empties ParkedOrderList() and appends
// one entry per row (fields trimmed, batch mark cleared); the slot's result
// points at the list. No rows: status 3 with "查询预埋单时，没有数据！".
int QueryParkedOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message);
ParkedOrderInfo ParkedOrderFromRow(std::string_view row);

}  // namespace vk
