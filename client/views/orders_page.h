// The orders page ("&1查委托"): today's orders of the account from
// OrderList, filtered by whether they can still be cancelled, with cancel
// one (after a confirmation, or the cancel/price-change ticket in popup
// ticket mode), cancel all, and the way to an opening order's related
// orders.
//
// Order updates reach the page through the order feed (MergeOrderUpdate):
// an update repaints its one row, a new order adds one row at the bottom,
// and an order that leaves (or enters) the current filter loses (or gets)
// its one row. The whole list is drawn again only by the query, cancel-all
// and the filter buttons. Texts are GBK; everything runs on the
// user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/requests/trading_records.h"
#include "client/views/list_rows.h"
#include "client/views/order_feed.h"

namespace vk {
class MessageTarget;
struct RequestSlot;
}  // namespace vk

namespace vk::views {

class OrdersPage : public OrderFeedListener {
 public:
  enum Filter { kAll = 0, kCancellable = 1, kNotCancellable = 2 };
  // Caller tags of the page's requests: the query and cancel-all, and a
  // single cancel.
  static constexpr uint16_t kQueryTag = 1;
  static constexpr uint16_t kCancelTag = 2;
  // Columns of the list (OrdersColumns()): the OrderInfo field each shows.
  static const std::vector<int>& ShownFields();
  static constexpr int kOpenCloseColumn = 4;
  static constexpr int kStatusLetterColumn = 18;
  static const std::string& HelpText();
  static std::vector<std::string> Cells(const OrderInfo& order);

  // `rows`: the page's list (OrdersColumns()); `window` gets the page's
  // completions (WM_USER+3).
  OrdersPage(ListRows& rows, MessageTarget* window, bool stopOrderFeature, bool popupTicketMode);
  ~OrdersPage() override;
  OrdersPage(const OrdersPage&) = delete;
  OrdersPage& operator=(const OrdersPage&) = delete;

  // What the screen does for the page.
  std::function<void(bool enabled)> setQueryEnabled;
  std::function<void(size_t row)> scrollTo;

  // "查询": rows cleared, button off, the order query started. A query that
  // cannot start: the button back and the builder's text in "系统信息".
  void Query();
  // WM_USER+9: the first load, when no query has completed yet.
  void LoadOnce();
  bool loaded() const { return loaded_; }
  // WM_USER+3 of the page's requests.
  void OnCompletion(const RequestSlot& slot);

  int filter() const { return filter_; }
  // The radio buttons 全部 / 可撤 / 不可撤: the filter set, the list drawn again.
  void SetFilter(int filter);
  // Draws the list from OrderList under the filter; an empty OrderList
  // leaves the rows as they are.
  void Redraw();

  // The order feed.
  void OrderChanged(size_t index) override;
  void OrderAppended(size_t index) override;

  // Double-click on a row: cancel that order.
  void DoubleClick(int row);
  // "全部撤单".
  void CancelAll();
  // Right-click: whether the menu "查询关联委托" opens on `row`; its command
  // on the selected row (-1: none).
  bool WantsPopup(int row) const;
  void PopupCommand(int row);
  void HeaderClicked(int column) { rows_.HeaderClicked(column); }

 private:
  bool Passes(const OrderInfo& order) const;
  // Draws every record that passes; with `evenWhenEmpty` also from an
  // empty list.
  void Draw(bool evenWhenEmpty);
  // The record behind a row (a copy, under the list's lock).
  bool RecordOfRow(int row, OrderInfo& out) const;

  ListRows& rows_;
  MessageTarget* window_;
  bool stopOrderFeature_;
  bool popupTicketMode_;
  int filter_ = kAll;
  bool loaded_ = false;
};

// The status letter (field 5) of the first order of OrderList with this
// number, or empty text.
std::string OrderStatusLetter(const std::string& orderNo);

}  // namespace vk::views
