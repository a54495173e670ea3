// The order ticket ("委托下单"): one futures order with contract, direction,
// open/close, hedge, lots, price and optional stop-loss/take-profit prices,
// sent, sent at market or parked. The ticket only collects and checks; the
// trading view sends what its result says after it has closed
// (ticket_sending.h).
#pragma once

#include <string>
#include <vector>

#include "client/orders/ticket_core.h"

namespace vk {

// Values the opener hands in.
struct OrderTicketOpening {
  std::string contract;
  std::string buySell = "0";
  std::string openClose = "0";
  std::string price;
  int x = 0, y = 0;  // PopupWindowPx / PopupWindowPy
};

class OrderTicket : public TicketCore {
 public:
  OrderTicket(QuoteTable& quotes, MessageTarget* window, MessageTarget* mainWindow);

  // Dialog initialisation; posts WM_USER+2 to itself.
  void Open(const OrderTicketOpening& values);

  // ---- contract combo ------------------------------------------------------
  const std::string& contractText() const { return contractText_; }
  // The combo's list: every contract of the contract table, in table order.
  const std::vector<std::string>& contractList() const { return contractList_; }
  // The user typed (the combo's whole text).
  void TypeContract(const std::string& text);
  // A list entry was chosen.
  void SelectContract(const std::string& code);
  // Leaving the combo loads a known contract.
  void FocusChanged(Control to) override;
  // The contract loaded last ("" before any).
  const std::string& loadedContract() const { return loaded_.contract(); }

  // ---- other controls --------------------------------------------------------
  const std::string& buySell() const { return buySell_; }
  const std::string& openClose() const { return openClose_; }
  bool hedge() const { return hedge_; }
  // "买入" / "卖出" clicked: the stop edits follow the new direction.
  void SetBuySell(const std::string& flag);
  // "开仓" re-evaluates the stop settings; "平仓"/"平今" switch stops off.
  void SetOpenClose(const std::string& flag);
  // Ticking asks "选用保值方式下单。"; No unticks it.
  void SetHedge(bool on);
  // The user ticks or unticks "禁用止损止盈单".
  void SetStopsOff(bool on);
  void SetPrice(const std::string& text) override;

  // Trading-code rows: seat, trading code, exchange.
  const std::vector<TradeCodeInfo>& codes() const { return codes_; }
  int selectedCode() const { return selected_; }
  void SelectCode(int index);

  bool parkEnabled() const { return parkEnabled_; }

  // ---- buttons -------------------------------------------------------------------
  // "发出委托" (confirm on, market off), "市价发出" (both on). True when the
  // ticket accepted the order and closed with result "1".
  bool Send() { return Check(true, false); }
  bool SendAtMarket() { return Check(true, true); }
  // Ctrl+Enter: with `WTXDUseCtrl` = 1 checks with both switches off;
  // false when the key is not the ticket's.
  bool CtrlEnter(bool& accepted);
  // "预埋委托": result "2" after its own confirmation.
  bool Park();
  // "取消": closes without result.
  void Cancel() { result_ = TicketResult{}; }

 protected:
  std::string QuoteExchange() const override { return loaded_.f[ContractInfo::kExchange]; }
  std::string QuoteContract() const override { return loaded_.contract(); }
  bool QuantityValues(std::string& buySell, std::string& hedge, std::string& tradeCode,
                      std::string& seat) const override;
  void QuoteArrived() override;
  void OnOpened() override;
  std::string Direction() const override { return buySell_; }

 private:
  bool Check(bool confirm, bool market);
  void LoadContract();
  // Quote area, stop edits, name and price statics and trading-code rows emptied.
  void ClearContractArea();
  // Step 3 of loading a contract: the box for the current open/close and
  // contract, then the stop-edit rule.
  void EvaluateStops();
  // The stop-edit rule after the radio or the box changed.
  void ApplyStopRule();
  bool KnownContract(const std::string& text, ContractInfo& info) const;
  OrderEntryValues EntryValues(const std::string& price, const std::string& lots) const;
  // A fresh result of `kind` for the order `v` of `contract` at `price` and `lots`.
  void SetResult(const std::string& kind, const std::string& contract, const OrderEntryValues& v,
                 const std::string& price, const std::string& lots);

  std::vector<std::string> contractList_;
  std::string contractText_;
  ContractInfo loaded_;
  std::string buySell_ = "0", openClose_ = "0";
  bool hedge_ = false;
  std::vector<TradeCodeInfo> codes_;
  int selected_ = -1;
  bool parkEnabled_ = false;
  bool stopFeature_ = false;
};

}  // namespace vk
