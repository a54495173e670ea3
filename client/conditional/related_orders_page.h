// The related-orders page ("&8查关联委托", with the stop-order feature only):
// for one opening order, the chain of orders hanging on it — the stop order
// whose opening order it is, the stop-loss and take-profit conditional
// orders that stop order turned into, and the closing order a triggered
// conditional order placed. From here the user cancels the opening or the
// closing order (cancel/price-change ticket) or changes the stop order
// (stop-order ticket).
//
// The page holds no records: every display is read from the orders list,
// the stop-order list and the conditional-order store. A refresh reloads
// the two back-end-held lists first (5474, then 5478) and draws once the
// second has come back. Texts are GBK; user-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "client/orders/stop_orders.h"
#include "client/requests/trading_records.h"
#include "platform/message_target.h"

namespace vk {

struct RequestSlot;

class RelatedOrdersPage {
 public:
  // 1035: show the links of the order number the message carries.
  static constexpr unsigned kShowLinksMessage = kWmUser + 11;
  // Caller tags of the two queries of a refresh, and the first parameter of
  // the WM_USER+3 the page posts itself between them.
  static constexpr uint16_t kStopQueryTag = 1, kCondQueryTag = 2;
  static constexpr uintptr_t kStartCondQuery = 3;

  // The ten texts, row by row: number and state.
  enum Text : int {
    kOpeningNo, kOpeningState,  // 开仓委托单号 (the only editable one), 状态
    kClosingNo, kClosingState,  // 平仓委托单号, 状态
    kStopNo, kStopState,        // 止损止盈单号, 状态
    kLossNo, kLossState,        // 止损条件单号, 状态
    kProfitNo, kProfitState,    // 止盈条件单号, 状态
    kTextCount
  };
  enum Button : int { kCancelOpening, kCancelClosing, kChangeStop, kButtonCount };
  enum class Focus { kOpeningEdit, kRefresh };

  static const std::string& Label(Text t);          // "开仓委托单号", "状态", ...
  static const std::string& ButtonText(Button b);   // "撤销开仓委托单", ...
  static const std::string& RefreshText();          // "刷新"
  static const std::string& ClearText();            // "清空"

  // `window` gets the completions of the page's two queries and the posted
  // WM_USER+3 between them.
  explicit RelatedOrdersPage(MessageTarget* window);

  // ---- what the page asks of the windows around it ----
  // Alerts; the alert center's by default.
  std::function<void(const std::string& text, int kind)> alert;
  std::function<void(Focus)> focus;
  // The texts or the buttons changed: the screen redraws.
  std::function<void()> changed;
  // Through the trading view: the cancel/price-change ticket for a copy of
  // an order, the stop-order ticket in change mode for a copy of a stop
  // order (`filled`: its opening order has fills).
  std::function<void(const OrderInfo& order)> openCancelTicket;
  std::function<void(const StopOrderInfo& copy, bool filled)> openStopTicket;
  // The stop-order page and the conditional-order page redraw their lists
  // from what the refresh has just reloaded.
  std::function<void()> refillStopOrders;
  std::function<void()> refillCondOrders;

  const std::string& text(Text t) const { return texts_[t]; }
  bool enabled(Button b) const { return enabled_[b]; }

  // The user edits the opening order number.
  void SetOpeningNo(const std::string& no);

  // Message 1035: clear, show the links of `orderNo`, focus "刷新".
  void OnShowLinksMessage(const std::string& orderNo);
  // "刷新" (and Enter in the opening-order edit): reload the stop orders and
  // the conditional orders, then show the links.
  void Refresh();
  // "清空": every text emptied, the buttons disabled, focus on the edit.
  void ClearAll();
  // WM_USER+3: a completion (the slot) or the page's own post (`wparam`).
  void OnCompletion(const RequestSlot& slot);
  void OnPosted(uintptr_t wparam);

  // The three action buttons.
  void CancelOpening();
  void CancelClosing();
  void ChangeStopOrder();

  // The links of `orderNo` from what the lists hold now (nothing happens
  // for an empty number).
  void ShowLinks(const std::string& orderNo);

 private:
  void Clear();
  void Changed();
  void MoveFocus(Focus f);
  bool AlertIfBusy();
  void CancelOrderOf(const std::string& no, const char* missingText);
  // The state text and the order number of a conditional order; false when
  // the store has none with that number.
  bool CondOrderLink(const std::string& condNo, std::string& state, std::string& orderNo) const;

  MessageTarget* window_;
  std::array<std::string, kTextCount> texts_;
  std::array<bool, kButtonCount> enabled_{};
};

// The conditional order numbers in a stop order's link text: its first run
// of decimal digits is the take-profit one, its second the stop-loss one
// (either empty when the text has fewer runs). A run that reads 0 stands for
// a leg the stop order does not have ("zy:0 zs:12"): it names no order and
// is kept empty, but still counts as a run.
struct StopOrderLinks {
  std::string takeProfit, stopLoss;
  int runs = 0;  // runs found, at most 2
};
StopOrderLinks LinksOfStopOrder(const std::string& linkText);

}  // namespace vk
