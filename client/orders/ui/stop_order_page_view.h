// "&7查止损止盈" on screen: the stop-order list with "查询", "提示" and the
// box "显示已删除止损止盈单"; a double-click opens the stop-order ticket, a
// right-click the menu "删除" / "查询关联委托". The rules are StopOrderPage's.
#pragma once

#include <functional>
#include <memory>

#include "client/orders/stop_order_page.h"
#include "client/orders/stop_order_ticket.h"
#include "client/views/ui/list_page.h"

class QCheckBox;

namespace vk {

class QtMessageTarget;
class TradingView;

class StopOrderPageView : public ListPage {
 public:
  explicit StopOrderPageView(bool stopOrderFeature, QWidget* parent = nullptr, shell::QueryLayout* memory = nullptr);
  ~StopOrderPageView() override;

  StopOrderPage& page() { return *page_; }
  // Where the page's requests are answered (and message 1032 is taken).
  MessageTarget* window() const;
  QPushButton* queryButton() const { return query_; }
  QCheckBox* deletedBox() const { return deleted_; }
  // The trading view's stop-order page while it lives (the related-orders
  // page redraws it and opens the stop-order ticket answered to it); null
  // before it is built and after it went.
  static StopOrderPageView* Installed();

 protected:
  void OnRowDoubleClicked(int row, int column) override;
  bool WantsPopup(int row) override;
  void OnPopupCommand(int command, int row) override;

 private:
  std::unique_ptr<QtMessageTarget> window_;
  std::unique_ptr<StopOrderPage> page_;
  QPushButton* query_;
  QCheckBox* deleted_;
  int menuRow_ = -1;
};

// Installs the stop-order page as the maker of its tab (before the trading
// view is built). The stop-order ticket opens through `openTicket` with the
// page's window (where changes and deletions are answered): from the page's
// double-click, and from the trades page (the page hooks changeStopOrder and
// newStopOrder). "查询关联委托" goes through the page hooks'
// showRelatedOrders, the orders page's first load chains to it
// (loadStopOrdersOnce) and the trading view's tag-5 replies show as its
// last row.
using StopTicketOpener = std::function<void(const StopTicketOpening& opening, MessageTarget* stopOrderPage)>;
void InstallStopOrderPage(TradingView& view, StopTicketOpener openTicket);

}  // namespace vk
