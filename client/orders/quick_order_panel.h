// The rules of the quick-order panel: the order entry embedded in the
// trading view when the account has no popup tickets. It holds the state of
// every control (texts, selections, which control has the focus, whether
// "发出委托" is enabled), runs the checks, asks the questions and sends the
// requests; the Qt panel (ui/quick_order_panel_view.h) mirrors the state
// and forwards the user's keys and clicks.
//
// Replies of its requests come back as WM_USER+3 on `window` with the tag:
// 1 order, 2 parked order, 3 available quantities.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "client/orders/order_entry.h"
#include "client/orders/quote_table.h"
#include "client/requests/requests.h"

namespace vk {

class QuickOrderPanel {
 public:
  enum Control { kContract, kBuySell, kOpenClose, kPrice, kLots, kSend, kCodes, kNone };
  enum Tag : uint16_t { kTagOrder = 1, kTagParked = 2, kTagQuantities = 3 };
  static constexpr unsigned kReplyMessage = 1027;  // WM_USER+3

  // What the panel needs from the trading view around it.
  struct Hooks {
    std::function<void(const OrderInfo&)> mergeOrder;  // the orders page takes a new order
    std::function<void()> showFirstTab;
    // Sends the parked-order request with tag 2; 1 when handed over, else
    // 0 and the text. Null: the panel sends 5464 itself.
    std::function<int(const OrderRequest&, std::string& message)> parkOrder;
    // The parked order of a successful tag-2 reply; returns its number
    // (null: the number of ParkedOrderResult()).
    std::function<std::string(RequestSlot&)> parkedOrderAdded;
    std::function<void()> dropDownCodes;  // let the user choose among several codes
    BusyWaitUi* busyWait = nullptr;       // the wait before a send (none: busy fails at once)
  };

  QuickOrderPanel(QuoteTable& quotes, MessageTarget* window, Hooks hooks);

  // ---- opening ----
  // An order with pre-set values (price and lots may be empty; buySell
  // "0" buy, anything else sell).
  void OpenOrder(const std::string& contract, const std::string& price, const std::string& lots,
                 const std::string& buySell);
  void OpenContract(const std::string& contract);
  // A position to close: the single trading code of the position is the
  // only entry.
  void OpenClose(const std::string& contract, const std::string& hedge, const std::string& buySell,
                 const std::string& openClose, const std::string& lots, const std::string& price,
                 const TradeCodeInfo& code);
  // Everything emptied: "1.买", "1.开仓", no hedge.
  void Clear();

  // ---- the user's input ----
  void TypeContract(const std::string& text);  // the combo's edit text changed
  void SelectContract(const std::string& contract);
  void ContractFocused();
  // The trader moved the focus (a click, a key the screen handles itself);
  // kNone: out of the panel.
  void FocusChanged(Control to);
  void SetBuySell(const std::string& flag) { buySell_ = flag == "0" ? "0" : "1"; }
  // A key typed on the "买卖" combo: '1' buy, '3' sell; others ignored.
  void BuySellKey(char key);
  void SetOpenClose(const std::string& flag) { openClose_ = flag; }
  void SetPrice(const std::string& text) { price_ = text; }
  void SetLots(const std::string& text) { lots_ = text; }
  void SelectCode(int index);
  void SetHedge(bool on);  // ticking asks first
  // Enter on a control; Down/Tab (forward) and Up/Shift+Tab (backward).
  void Enter(Control at);
  void Move(Control at, bool forward);
  // The controls in Enter order ("JGFirst" puts the price before the lots).
  std::vector<Control> FieldOrder() const;
  // Ctrl+Enter: sends without the empty-price check and confirmation when
  // the setting allows it; false when the key is not ours.
  bool CtrlEnter();  // nothing while a send waits for its reply

  // ---- actions ----
  // Codes, price, lots and the available quantities; 0 with the text when
  // the contract is unknown or has no trading code.
  int LoadCodesAndAvailability(std::string& message);
  // The availability query, unless nothing changed since the last one.
  void QueryAvailability();
  void Send() { SendOrder(false); }
  void Park();
  void OnReply(RequestSlot& slot);
  // The 1-second refresh of the quote area; returns the statics rewritten.
  std::bitset<QuoteArea::kStatics> Tick();

  // ---- state for the screen ----
  const std::string& contract() const { return contract_; }
  const std::string& contractNote() const { return contractNote_; }
  const std::vector<TradeCodeInfo>& codes() const { return codes_; }
  int selectedCode() const { return selected_; }
  const std::string& buySell() const { return buySell_; }
  const std::string& openClose() const { return openClose_; }
  bool hedge() const { return hedge_; }
  const std::string& price() const { return price_; }
  const std::string& lots() const { return lots_; }
  // Available funds, openable lots, "closable/closable-today" lots.
  const std::array<std::string, 3>& available() const { return available_; }
  const QuoteArea& quoteArea() const { return quoteArea_; }
  Control focus() const { return focus_; }
  bool sendEnabled() const { return sendEnabled_; }
  bool parkEnabled() const;
  int availabilityQueries() const { return availabilityQueries_; }

  // Texts of the combos.
  static const std::string& BuySellEntry(const std::string& flag);     // "1.买" / "3.卖"
  static const std::string& OpenCloseEntry(const std::string& flag);   // "1.开仓" / "2.平今" / "3.平仓"

 private:
  bool FindInfo(ContractInfo& info) const;
  std::string DefaultLots(const std::string& contract) const;
  void SetContract(const ContractInfo& info);
  void RegisterQuote();
  bool LoadCodes(const ContractInfo& info, std::string& message);
  void Refuse(const std::string& text, Control focus);
  void SendOrder(bool ctrl);
  void ClearAfterOrder();
  // The focus goes to the contract after an order or parking reply, unless
  // the trader moved it since the request was sent.
  void MoveToContractAfterReply();
  OrderRequest CurrentOrder() const;

  QuoteTable& quotes_;
  MessageTarget* window_;
  Hooks hooks_;

  std::string contract_, contractNote_;
  std::vector<TradeCodeInfo> codes_;
  int selected_ = -1;
  std::string buySell_ = "0", openClose_ = "0";
  bool hedge_ = false;
  std::string price_, lots_;
  std::array<std::string, 3> available_;
  QuoteArea quoteArea_ = QuoteArea::PanelReset();
  Control focus_ = kContract;
  Control focusAtRequest_ = kNone;  // where the focus was when the last order or parking went out
  bool sendEnabled_ = true;
  std::array<std::string, 7> lastQuery_;
  int availabilityQueries_ = 0;
};

}  // namespace vk
