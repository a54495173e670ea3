// Parked orders (预埋单): orders the back end holds unsent until the customer
// sends them. The shared record, the process-wide store and the requests:
// park (5464, "预埋下单"), query (5465), delete one (5466) and send one
// (5467), and the delete-all / send-all batches over the marked entries.
#pragma once

#include <array>
#include <mutex>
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

// The parked orders of the last query, in its row order. The query's rows
// are appended on the request worker's thread under ParkedOrderListMutex();
// every other change happens on the user-interface thread, which takes the
// lock for them and for reading while a query may run.
std::vector<ParkedOrderInfo>& ParkedOrderList();
std::mutex& ParkedOrderListMutex();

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

// "删除预埋单", asynchronous: 5466 with `parkedNo`. On success the slot's
// result points at ParkedOrderNoResult(), the number sent.
int DeleteParkedOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                      const std::string& parkedNo);
std::string& ParkedOrderNoResult();

// "发送预埋单", asynchronous: 5467 with `parkedNo`, `price` and `quantity`.
// On success the slot's result points at PlaceOrderResult(): the new order
// read as a 5011 reply, the caller note (31) empty and field 32 the parked
// order number.
int SendParkedOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                    const std::string& parkedNo, const std::string& price, const std::string& quantity);

// The batches over the marked entries of ParkedOrderList(): one slot per
// marked entry in store order, at most 256; an entry put into the batch
// loses its mark, those past the 256th keep it. Each slot carries its index
// and the parked order number (caller note). Nothing marked: 0 with
// "删除全部预埋单时，没有可删的预埋单！" / "发送全部预埋单时，没有可发送的预埋单！".
//
// "删除全部预埋单": a link error or refusal ends the batch and is delivered;
// the last slot's success is delivered (result: its number,
// ParkedOrderNoResult()).
int DeleteMarkedParkedOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message);

// What a send-all batch counted: its slots, successes and refusals.
struct ParkedSendCounts {
  int sent = 0, successes = 0, failures = 0;  // sent: the batch's slots
};
ParkedSendCounts& ParkedSendResult();

// "发送全部预埋单": each slot sends the entry's number, price and quantity.
// A refusal is counted and logged; with `errorContinue` the batch goes on,
// without it the refusal ends the batch and is delivered as the error. A
// link error ends it as an error. The last slot's outcome (success, or a
// refusal under `errorContinue`) is delivered with status 0 and the result
// pointing at ParkedSendResult(), reset when the batch is built.
int SendMarkedParkedOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                           bool errorContinue);

}  // namespace vk
