// "&8查关联委托" on screen: five rows of a number and its state (the
// opening order number editable), the three action buttons on the first
// three rows, "刷新" and "清空". Enter in the opening-order edit refreshes.
// The rules are RelatedOrdersPage's; this widget draws its texts and
// forwards clicks, the page's window messages (WM_USER+3, 1035) included.
#pragma once

#include <array>
#include <memory>

#include <QWidget>

#include "client/conditional/related_orders_page.h"
#include "client/orders/ui/stop_order_page_view.h"

class QLineEdit;
class QPushButton;

namespace vk {

class QtMessageTarget;
class TradingView;

class RelatedOrdersPageView : public QWidget {
 public:
  explicit RelatedOrdersPageView(QWidget* parent = nullptr);
  ~RelatedOrdersPageView() override;

  RelatedOrdersPage& page() { return *page_; }
  // Where the page's queries are answered and message 1035 is taken (its
  // lparam: a pointer to the order number, for a sent message).
  MessageTarget* window() const;

  QLineEdit* field(RelatedOrdersPage::Text t) const { return fields_[t]; }
  QPushButton* button(RelatedOrdersPage::Button b) const { return buttons_[b]; }
  QPushButton* refreshButton() const { return refresh_; }
  QPushButton* clearButton() const { return clear_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Redraw();

  std::unique_ptr<QtMessageTarget> window_;
  std::unique_ptr<RelatedOrdersPage> page_;
  std::array<QLineEdit*, RelatedOrdersPage::kTextCount> fields_{};
  std::array<QPushButton*, RelatedOrdersPage::kButtonCount> buttons_{};
  QPushButton* refresh_ = nullptr;
  QPushButton* clear_ = nullptr;
};

// Installs the related-orders page as the maker of its tab (before the
// trading view is built). "查询关联委托" of the orders and stop-order pages
// reaches it through the page hooks (the trading view switches to the tab,
// then hands it the number); the cancel ticket opens through the page
// hooks' openCancelTicket, the stop-order ticket through `openTicket` with
// the stop-order page's window; a refresh redraws the stop-order page.
void InstallRelatedOrdersPage(StopTicketOpener openTicket);

}  // namespace vk
