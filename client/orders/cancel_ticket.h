// The cancel/price-change ticket ("撤单"): cancels one working order, or
// cancels it and replaces it by an order at a new price and lots, optionally
// with new stop-loss/take-profit prices. The trading view acts on its result
// (ticket_sending.h): "1" cancel only, "2" cancel and replace.
#pragma once

#include <string>

#include "client/orders/ticket_core.h"

namespace vk {

// Values the opener hands in: the order's, its remaining lots and price as
// decimal texts, and the stop prices of its stop order (empty without one).
struct CancelTicketOpening {
  std::string orderNo, contract, tradeCode, buySell, openClose, hedge, lots, price, stopLoss, takeProfit;
  int x = 0, y = 0;
};

// The opening values for one order of the orders page: remaining lots
// (order lots - filled lots) and price as decimal texts; the stop prices of
// the first stop order whose opening order number is the order's (given by
// the caller, empty when there is none).
CancelTicketOpening CancelValuesForOrder(const OrderInfo& order, const std::string& stopLoss,
                                         const std::string& takeProfit);

class CancelTicket : public RecordTicket {
 public:
  CancelTicket(QuoteTable& quotes, MessageTarget* window, MessageTarget* mainWindow);

  void Open(const CancelTicketOpening& values);

  const CancelTicketOpening& values() const { return values_; }
  std::string orderNoText() const;  // "委托号：%s"
  const std::string& closeMethod() const { return closeMethod_; }
  // "撤销委托" while nothing changed, "修改发出" otherwise.
  const std::string& mainButtonText() const;
  bool changed() const;

  void SetPrice(const std::string& text) override;
  void SetStopsOff(bool on);

  // "撤销委托"/"修改发出", "市价发出": true when the ticket closed with a result.
  bool Submit();
  bool SubmitAtMarket();
  bool CtrlEnter(bool& accepted);
  void Cancel() { result_ = TicketResult{}; }

 protected:
  void OnOpened() override { focus_ = kPrice; }

 private:
  void SetResult(const std::string& kind);

  CancelTicketOpening values_;
  std::string closeMethod_ = "D", reverseTicks_;
};

}  // namespace vk
