// The close-position ticket ("平仓下单"): closes one position at a price, at
// market, or parks the closing order, and can ask for a reverse opening once
// the close is completely filled ("平仓后反向开仓"). The trading view acts on
// its result (ticket_sending.h).
#pragma once

#include <string>

#include "client/orders/ticket_core.h"

namespace vk {

// Values the opener hands in.
struct CloseTicketOpening {
  std::string contract, tradeCode, hedge;
  std::string buySell;    // of the closing order: "1" sell closes a long, "0" buy a short
  std::string openClose;  // "1" close, "2" close today
  std::string lots;
  int x = 0, y = 0;
};

// The closing values for one position, as the positions page opens the
// ticket: false (nothing opens) when the contract is not in the contract
// table. A long position closes with a sell, a short one with a buy; close
// today only when asked and when the contract's close rule is 0, else a plain
// close of all the side's lots. The seat is the position's.
bool CloseValuesForPosition(const PositionInfo& position, bool closeToday, CloseTicketOpening& out,
                            std::string& seat);

class CloseTicket : public RecordTicket {
 public:
  CloseTicket(QuoteTable& quotes, MessageTarget* window, MessageTarget* mainWindow);

  void Open(const CloseTicketOpening& values);

  const CloseTicketOpening& values() const { return values_; }

  bool reverse() const { return reverse_; }
  const std::string& reverseLots() const { return reverseLots_; }
  void SetReverse(bool on);
  void SetReverseLots(const std::string& text) { reverseLots_ = text; }

  // "平仓", "市价平仓", "预埋平仓": true when the ticket closed with a result.
  bool Send();
  bool SendAtMarket();
  bool Park();
  // Ctrl+Enter under WTXDUseCtrl: "平仓"; false when the key is not the ticket's.
  bool CtrlEnter(bool& accepted);
  void Cancel() { result_ = TicketResult{}; }

 protected:
  void QuoteArrived() override;
  void OnOpened() override { focus_ = kPrice; }

 private:
  bool ReverseLotsMissing() const;
  void SetResult(const std::string& kind, const std::string& price);

  CloseTicketOpening values_;
  bool reverse_ = false;
};

}  // namespace vk
