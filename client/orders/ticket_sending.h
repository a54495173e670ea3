// What the trading view does once a ticket has closed: it sends the order,
// parks it, cancels, or hands the follow-up to the order engine's lists, as
// the ticket's result says. Also the rule that only one ticket is open at a
// time, and the values a ticket opens with from the pages' rows.
#pragma once

#include <string>

#include "client/orders/cancel_ticket.h"
#include "client/orders/close_ticket.h"
#include "client/orders/order_ticket.h"

namespace vk {

class OrderEngine;

// Order ticket: "1" places the order (tag 1, or tag 4 with a pending stop
// entry when the close method is "0"/"1" and a stop price is above 0); "2"
// parks it (tag 2). Replies go to the engine's window as WM_USER+3.
void SendOrderTicketResult(OrderEngine& engine, const TicketResult& result);
// Close-position ticket: "1" places the closing order (tag 6; with reverse
// lots a local id and a reverse-open entry once handed over); "2" parks it.
void SendCloseTicketResult(OrderEngine& engine, const TicketResult& result);
// Cancel/price-change ticket: "1" and "2" cancel (tag 3); "2" adds the
// price-change entry once the cancel was handed over.
void SendCancelTicketResult(OrderEngine& engine, const TicketResult& result);

// The stop prices a cancel ticket starts with: those of the first stop
// order whose opening order number is `orderNo`; empty without one.
void StopPricesOfOrder(const std::string& orderNo, std::string& stopLoss, std::string& takeProfit);

// One ticket at a time: a request to open one while one is open is ignored.
class TicketGate {
 public:
  // True when the caller may open a ticket (and must call Leave after).
  bool Enter() {
    if (open_) return false;
    open_ = true;
    return true;
  }
  void Leave() { open_ = false; }
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace vk
