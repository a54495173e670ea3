// The stop-order page ("&7查止损止盈", with the stop-order feature only):
// the stop-order list of the last query, the query the orders page's first
// load chains to it, the replies of changing and deleting a stop order,
// and what a double-click or the menu opens. Texts are GBK.
//
// Message numbers of the page chain: the orders page posts kChainMessage
// (WM_USER+8) once its first query has finished; this page passes the
// chain on to the conditional-order page (chainToCondOrders, message 1034)
// after its own query.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/orders/stop_orders.h"
#include "client/views/list_rows.h"
#include "platform/message_target.h"

namespace vk {

struct RequestSlot;

class StopOrderPage {
 public:
  static constexpr uint16_t kQueryTag = 1, kModifyTag = 2, kDeleteTag = 3;
  static constexpr int kStopNoColumn = 0;  // "止损盈单号"
  static constexpr unsigned kChainMessage = kWmUser + 8;      // 1032, from the orders page
  static constexpr unsigned kCondOrdersChain = kWmUser + 10;  // 1034, to the conditional-order page

  static const std::vector<views::ColumnSpec>& Columns();  // 17
  static const std::string& HelpText();
  // The texts of one row.
  static std::vector<std::string> Cells(const StopOrderInfo& s);

  // `rows` is the page's list (Columns()); `window` gets the replies.
  StopOrderPage(views::ListRows& rows, MessageTarget* window, bool stopOrderFeature);

  // ---- what the page asks of the windows around it ----
  // Alerts; the alert center's by default.
  std::function<void(const std::string& text, int kind)> alert;
  std::function<void(bool enabled)> setQueryEnabled;
  // Message 1034 to the conditional-order page.
  std::function<void()> chainToCondOrders;
  // The trading view opens the StopOrderTicket for a copy of a held stop
  // order; `filled`: its opening order has fills (the copy's opening price
  // is then the average fill price).
  std::function<void(const StopOrderInfo& copy, bool filled)> openTicket;
  // The trading view switches to "&8查关联委托" and hands the related-orders
  // page the opening order number (message 1035).
  std::function<void(const std::string& openOrderNo)> showRelatedOrders;

  bool loaded() const { return loaded_; }
  bool showDeleted() const { return showDeleted_; }
  // "显示已删除止损止盈单": takes effect with the next redraw (a query).
  void SetShowDeleted(bool on) { showDeleted_ = on; }

  // "查询": rows emptied, 5474 sent; a send failure in a box "系统信息".
  void Query();
  // Message 1032: already loaded, the chain goes on at once; otherwise a
  // quiet query whose reply passes it on.
  void OnChainMessage();
  // WM_USER+3 with the slot of one of the page's requests.
  void OnCompletion(const RequestSlot& slot);
  // A stop order the trading view's placement appended to the list: shown
  // as the last row.
  void StopOrderAdded(size_t index);

  // Double-click on a row: the ticket for a copy of its stop order.
  void DoubleClick(int row);
  // The menu of a row: "删除" sends 5476; "查询关联委托" asks the trading
  // view (a busy link is an alert instead).
  void DeleteRow(int row);
  void RelatedOrders(int row);
  void HeaderClicked(int column) { rows_.HeaderClicked(column); }
  // The rows again from the stop-order list (deleted ones only when the box
  // is ticked): after another page reloaded the list.
  void Refill() { Redraw(false); }

 private:
  // Every held stop order as a row; deleted ones only when `all` or the
  // box is ticked.
  void Redraw(bool all);
  // The held stop order a row shows; null when there is none.
  // A copy of the stop order a row shows, found by its number (column 0):
  // a query (this page's or the related-orders page's) may have refilled
  // the list since the rows were drawn. False when it is not held now.
  bool OrderOfRow(int row, StopOrderInfo& out) const;
  void EndQuery(bool ok);

  views::ListRows& rows_;
  MessageTarget* window_;
  bool feature_;
  bool loaded_ = false;
  bool showDeleted_ = false;
  bool chainQuery_ = false;
};

// A copy of a held stop order on its way to the stop-order ticket: when its
// opening order is in the orders list with fills ("p" or "c"), the opening
// price becomes that order's average fill price and the result is true (the
// ticket opens marked as filled).
bool TakeFillPriceOfOpening(StopOrderInfo& copy);

}  // namespace vk
