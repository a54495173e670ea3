// The orders page ("&1查委托") on screen: the radio buttons 全部 / 可撤 /
// 不可撤, "查询", "全部撤单" and "提示", the list of orders bound to the plain
// OrdersPage (client/views/orders_page.h), double-click to cancel, the
// menu "查询关联委托" on opening orders (stop-order feature only). The page
// takes WM_USER+9 (load once) through the page hooks, posted to itself.
#pragma once

#include <array>
#include <memory>

#include "client/views/orders_page.h"
#include "client/views/ui/list_page.h"

class QPushButton;
class QRadioButton;

namespace vk {

class QtMessageTarget;

class OrdersPageView : public ListPage {
 public:
  // The feature flags of the login (Session()) unless given.
  explicit OrdersPageView(QWidget* parent = nullptr, shell::QueryLayout* memory = nullptr);
  OrdersPageView(bool stopOrderFeature, bool popupTicketMode, QWidget* parent, shell::QueryLayout* memory);
  ~OrdersPageView() override;

  views::OrdersPage& page() { return *page_; }
  QPushButton* queryButton() const { return query_; }
  QPushButton* cancelAllButton() const { return cancelAll_; }
  QRadioButton* filterButton(int filter) const { return filters_[static_cast<size_t>(filter)]; }

 protected:
  void OnRowDoubleClicked(int row, int column) override;
  void OnPopupCommand(int command, int row) override;
  void OnHeaderClicked(int column) override;
  bool WantsPopup(int row) override;

 private:
  std::unique_ptr<QtMessageTarget> window_;
  std::unique_ptr<views::OrdersPage> page_;
  QPushButton* query_;
  QPushButton* cancelAll_;
  std::array<QRadioButton*, 3> filters_{};
};

}  // namespace vk
