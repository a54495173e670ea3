// The conditional-order page (main-window page "F4:条件单"): a ticket in
// the upper half (group " 委托 " and group " 条件触发设置 ") and the list of
// the customer's conditional orders below. The page files, modifies,
// pauses, activates and deletes conditional orders; the back end watches
// the trigger and places the order. Texts are GBK.
//
// Page chain: the stop-order page posts kRefreshMessage (WM_USER+10) once
// its own list is current; when this page's list query completes and the
// customer has the stop-order right, it posts WM_USER+8 back to the
// stop-order page (postStopChain), which answers with a refresh request.
//
// A plain class: the Qt page (ui/) mirrors its state, forwards clicks,
// edits and focus changes, and applies the focus the page asks for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/conditional/cond_orders.h"
#include "client/views/list_rows.h"
#include "platform/message_target.h"
#include "protocol/price.h"

namespace vk {

class QuoteTable;
struct RequestSlot;

class CondOrderPage {
 public:
  static constexpr unsigned kRefreshMessage = kWmUser + 10;    // 1034, from the stop-order page
  static constexpr unsigned kStopChainMessage = kWmUser + 8;  // 1032, to the stop-order page

  // Radio values.
  enum Side { kSell = 0, kBuy = 1 };
  enum OpenClose { kOpen = 0, kClose = 1, kCloseToday = 2 };
  enum Reference { kLast = 0, kAsk = 1, kBid = 2 };
  // The controls the page moves the focus to or steps.
  enum Control { kContract, kCodes, kQuantity, kPrice, kTrigger, kAvailable, kConfirm, kClear, kQuery, kOther };

  static const std::vector<views::ColumnSpec>& Columns();  // 20
  static const std::string& HelpText();
  static std::vector<std::string> Cells(const CondOrderInfo& c);
  // The contract box's drop-down: every contract code of the table, in order.
  static std::vector<std::string> ContractChoices();
  // "大于等于" / "小于等于".
  static const std::string& ComparisonText(bool below);

  // `rows` is the page's list (Columns()); `window` gets the replies;
  // `quotes` gives the price checks their quote (may be null: no checks).
  CondOrderPage(views::ListRows& rows, MessageTarget* window, const QuoteTable* quotes, bool stopOrderRight);

  // ---- what the page asks of the windows around it ----
  // Alerts; the alert center's by default.
  std::function<void(const std::string& text, int kind)> alert;
  // WM_USER+8 to the stop-order page.
  std::function<void()> postStopChain;

  // ---- list ----
  bool loaded() const { return loaded_; }
  bool autoQuery() const { return autoQuery_; }
  bool showDeleted() const { return showDeleted_; }
  bool hideStopConds() const { return hideStopConds_; }
  // "显示已删除条件单" and "不显示止损止盈条件单": the list is filled again.
  void SetShowDeleted(bool on);
  void SetHideStopConds(bool on);
  // Every store entry the two boxes let through, in store order.
  void Fill();
  // "查询": the list emptied and a list query started (a busy link in a
  // box "系统信息").
  void Query();
  // WM_USER+10: loaded, the list is filled from the store; otherwise a
  // quiet list query.
  void OnRefreshRequest();
  // WM_USER+3 with the slot of one of the page's requests (by purpose).
  void OnCompletion(const RequestSlot& slot);
  // Only column 0 sorts: by the number, ascending first, then reversing.
  void HeaderClicked(int column);
  // Double-click: the order into the ticket for modification.
  void DoubleClick(int row);
  // The right-click menu: "删除", "暂停", "激活".
  void MenuDelete(int row);
  void MenuPause(int row);
  void MenuActivate(int row);

  // ---- ticket ----
  int side() const { return side_; }
  int openClose() const { return openClose_; }
  int reference() const { return reference_; }
  bool hedge() const { return hedge_; }
  bool triggerBelow() const { return below_; }
  const std::string& comparisonText() const { return ComparisonText(below_); }
  const std::string& numberLabel() const { return number_; }
  const std::string& nameLabel() const { return name_; }
  const std::string& contractText() const { return contract_; }
  const std::vector<std::string>& codeEntries() const { return codes_; }
  int selectedCode() const { return selected_; }
  const std::string& quantity() const { return quantity_; }
  const std::string& price() const { return price_; }
  const std::string& trigger() const { return trigger_; }
  const std::string& availableText() const { return available_; }
  // Modify mode: side, contract box and trading-code box are locked.
  bool modifyMode() const { return !number_.empty(); }
  Control focus() const { return focus_; }

  void SetSide(int side);  // a click: the comparison follows (buy "大于等于")
  void SetOpenClose(int value) { openClose_ = value >= kOpen && value <= kCloseToday ? value : kOpen; }
  void SetReference(int value) { reference_ = value >= kLast && value <= kBid ? value : kLast; }
  // Checking it asks "选用保值方式下单。"; anything but Yes leaves it unchecked.
  void SetHedge(bool on);
  // An edit change of the contract box: the product shortcut keys, then a
  // known contract moves on to the quantity.
  void TypeContract(const std::string& text);
  // A choice from the drop-down.
  void SelectContract(const std::string& code);
  void SelectCode(int index);
  void SetQuantity(const std::string& text) { quantity_ = text; }
  void SetPrice(const std::string& text) { price_ = text; }
  void SetTrigger(const std::string& text) { trigger_ = text; }
  // Spin buttons and Up/Down in the quantity, price and trigger boxes.
  void Step(Control edit, bool up);
  // The screen moved the focus; leaving the contract box loads the contract.
  void FocusChanged(Control to);
  // The available-quantities button.
  void QueryAvailable();
  // "清空": the ticket cleared, focus to the contract box.
  void ClearClicked();
  // "确认".
  void Submit();

 private:
  void ClearTicket();
  void LoadContract();
  bool PriceChecksPass() const;
  // The store entry a row shows: 1 and a copy, or 0.
  int OrderOfRow(int row, CondOrderInfo& out) const;
  bool Passes(const CondOrderInfo& c) const;
  void ReplaceEntry(const CondOrderInfo& changed);
  void SortRows();
  void ChangeState(int row, const std::string& state);
  void FocusTo(Control to);

  views::ListRows& rows_;
  MessageTarget* window_;
  const QuoteTable* quotes_;
  bool stopRight_;
  bool loaded_ = false;
  bool autoQuery_ = false;
  bool showDeleted_ = false;
  bool hideStopConds_ = false;
  int sortDirection_ = 0;  // 0 unsorted, +1 ascending, -1 descending

  int side_ = kBuy;
  int openClose_ = kOpen;
  int reference_ = kLast;
  bool hedge_ = false;
  bool below_ = false;
  std::string number_, name_, contract_;
  std::vector<std::string> codes_;
  int selected_ = -1;
  std::string quantity_, price_, trigger_, available_;
  Control focus_ = kContract;
};

}  // namespace vk
