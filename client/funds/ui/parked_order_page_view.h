// The parked-order page on screen (F3 "预埋单"): the left group
// " 预埋单发送 " (read-only boxes of the chosen order, price and quantity
// to send it with, "发送" / "删除" / "取消"), the right buttons "全选",
// "全清", "删除", "发送", "查询", the check box "显示已发预埋单" and the list
// with a check box in every row. The list keeps its column widths and order
// in the list layout file and sorts on header clicks (ListPage). Every
// action copies the price and quantity boxes into ParkedOrderPage, runs it
// and shows what it holds afterwards.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/funds/parked_order_page.h"
#include "client/views/ui/list_page.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace vk {

class QtMessageTarget;

class ParkedOrderPageView : public ListPage {
 public:
  // `alert`: empty for the shell's alerts. `memory`: the layout memory (the
  // process-wide one unless a test gives its own).
  explicit ParkedOrderPageView(QWidget* parent = nullptr, std::function<void(const std::string&, int)> alert = {},
                               shell::QueryLayout* memory = nullptr);
  ~ParkedOrderPageView() override;

  ParkedOrderPage& page() { return *page_; }
  QGroupBox* group() const { return group_; }
  QLineEdit* numberBox() const { return boxes_[0]; }
  QLineEdit* openCloseBox() const { return boxes_[6]; }
  QLineEdit* priceBox() const { return price_; }
  QLineEdit* quantityBox() const { return quantity_; }
  QPushButton* sendOneButton() const { return send_; }
  QPushButton* deleteOneButton() const { return delete_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* rightButton(const char* utf8Text) const;
  QCheckBox* showSentBox() const { return showSent_; }

  // Rows again from the store (after a park from a ticket).
  void Refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }  // Tab is swallowed
  void OnRowDoubleClicked(int row, int column) override;

 private:
  void Pull();
  void Show();
  void PlaceRows();
  QWidget* FocusWidget(ParkedOrderPage::Focus f) const;

  std::unique_ptr<QtMessageTarget> window_;
  std::unique_ptr<ParkedOrderPage> page_;
  QGroupBox* group_;
  QLineEdit* boxes_[7];  // 预埋单号 席位号 交易编码 合约 投保 买卖 开平
  QLabel* priceLabel_;
  QLabel* quantityLabel_;
  QLineEdit* price_;
  QLineEdit* quantity_;
  QPushButton* send_;
  QPushButton* delete_;
  QPushButton* cancel_;
  QCheckBox* showSent_;
};

}  // namespace vk
