// The stop-order ticket: changes or deletes a held stop-loss/take-profit
// order ("修改止损止盈单"), or places one for an opening order that has fills
// ("增加止损止盈单"). It shows the opening order and its quote, lets the user
// step the take-profit and stop-loss prices and, for a filled order, move
// one of them onto the last price ("立刻满足"). It checks nothing: the
// steppers keep prices inside the limits, the broker checks the rest. The
// trading view acts on its result (SendStopTicketResult). Texts are GBK.
#pragma once

#include <string>

#include "client/orders/stop_orders.h"
#include "client/orders/ticket_core.h"

namespace vk {

// What the opener hands in.
struct StopTicketOpening {
  std::string stopNo;  // empty for a new stop order
  std::string openOrderNo, contract, tradeCode, buySell, openClose, hedge, openLots, openPrice;
  std::string stopLoss, takeProfit, closeMethod, reverseTicks;
  bool isNew = false;
  bool filled = false;  // the opening order has fills: its price is the fill price
  int x = 0, y = 0;
};

// The opening values of a held stop order (or of a copy the opener changed).
StopTicketOpening StopTicketValues(const StopOrderInfo& s, bool filled);

class StopOrderTicket : public TicketCore {
 public:
  StopOrderTicket(QuoteTable& quotes, MessageTarget* window, MessageTarget* mainWindow);

  void Open(const StopTicketOpening& values);
  const StopTicketOpening& values() const { return values_; }

  // "修改止损止盈单" / "增加止损止盈单".
  const std::string& caption() const;
  std::string stopNoText() const;     // "止损止盈单：%s"
  std::string openOrderText() const;  // "开仓委托单：%s"
  const std::string& operationText() const { return operation_; }
  const std::string& priceLabel() const;  // "委托价[元]", "成交价[元]" when filled
  const std::string& openPriceText() const { return openPrice_; }

  // Buttons.
  bool deleteEnabled() const { return !values_.isNew; }
  const std::string& sendText() const;  // "发出" for a new stop order, else "修改发出"
  bool sendEnabled() const;             // new: always; else while a price differs from the handed-in one
  bool satisfyEnabled() const { return values_.filled && !values_.isNew; }

  // "立刻满足": with the last price L of the local quote table and the fill
  // price P, the stop-loss (sell: P < L; buy: L < P) or else the take-profit
  // becomes L; traced. Nothing is sent.
  void SatisfyNow();
  // Results: "1" delete, "2" send with the edits' prices, "0" nothing.
  void Delete();
  void Send();
  void Cancel() { result_ = TicketResult{}; }

 protected:
  std::string QuoteExchange() const override { return exchange_; }
  std::string QuoteContract() const override { return known_ ? values_.contract : std::string(); }
  bool QuantityValues(std::string& buySell, std::string& hedge, std::string& tradeCode,
                      std::string& seat) const override;
  void QuoteArrived() override { focus_ = kTakeProfit; }
  void OnOpened() override { focus_ = kTakeProfit; }
  std::string Direction() const override { return values_.buySell; }

 private:
  void SetResult(const std::string& kind);

  StopTicketOpening values_;
  std::string operation_, exchange_, seat_, openPrice_;
  std::string shownStopLoss_, shownTakeProfit_;  // as handed in, written with the tick
  bool known_ = false;
};

// After the ticket closed: "1" deletes the stop order (5476, tag 3, answered
// to the stop-order page); "2" places a new one (5473, tag 5, answered to
// the trading view) or changes the held one (5475, tag 2, answered to the
// stop-order page). A request that could not be sent is shown in a box
// "系统信息". Returns whether a request went out.
bool SendStopTicketResult(const StopOrderTicket& ticket, MessageTarget* tradingView, MessageTarget* stopOrderPage);

}  // namespace vk
