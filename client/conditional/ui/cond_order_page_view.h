// "F4:条件单" on screen: the ticket (group " 委托 " on the left, group
// " 条件触发设置 " on the right, the wide available-quantities button below)
// over the conditional-order list with "查询", "说明" and the two boxes
// "显示已删除条件单" and "不显示止损止盈条件单". A double-click loads an
// order for modification, a right-click opens "删除" / "暂停" / "激活".
// Keyboard first: Enter moves on (and acts on the buttons), Escape is
// swallowed, Up/Down step the quantity, price and trigger; F1 to F8 stay
// with the main window. The rules are CondOrderPage's.
#pragma once

#include <QWidget>
#include <memory>

#include "client/conditional/cond_order_page.h"
#include "client/views/ui/list_page.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vk {

class QtMessageTarget;

// The page's list: the rules decide what a double-click, the menu and a
// header click do.
class CondOrderListView : public ListPage {
 public:
  explicit CondOrderListView(QWidget* parent, shell::QueryLayout* memory);
  CondOrderPage* page = nullptr;

 protected:
  void OnRowDoubleClicked(int row, int column) override;
  bool WantsPopup(int row) override;
  void OnPopupCommand(int command, int row) override;
  void OnHeaderClicked(int column) override;

 private:
  int menuRow_ = -1;
};

class CondOrderPageView : public QWidget {
 public:
  // `quotes`: the trading view's quote table for the price checks (may be
  // null). `memory`: the list layout memory (the process-wide one unless a
  // test gives its own).
  CondOrderPageView(const QuoteTable* quotes, bool stopOrderRight, QWidget* parent = nullptr,
                    shell::QueryLayout* memory = nullptr);
  ~CondOrderPageView() override;

  CondOrderPage& page() { return *page_; }
  MessageTarget* window() const;
  CondOrderListView* listView() const { return list_; }

  QRadioButton* sideButton(int side) const;
  QRadioButton* openCloseButton(int value) const;
  QRadioButton* referenceButton(int value) const;
  QCheckBox* hedgeBox() const { return hedge_; }
  QLabel* comparisonLabel() const { return comparison_; }
  QLabel* numberLabel() const { return number_; }
  QLabel* nameLabel() const { return name_; }
  QComboBox* contractBox() const { return contract_; }
  QComboBox* codeBox() const { return codes_; }
  QLineEdit* quantityBox() const { return quantity_; }
  QLineEdit* priceBox() const { return price_; }
  QLineEdit* triggerBox() const { return trigger_; }
  QPushButton* availableButton() const { return available_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* clearButton() const { return clear_; }
  QPushButton* queryButton() const { return query_; }
  QCheckBox* deletedBox() const { return deleted_; }
  QCheckBox* stopCondBox() const { return stopConds_; }

  // Redraws the ticket from the rules (after anything the rules did).
  void Show();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* BuildTicket();
  QWidget* StepBox(QLineEdit* edit, CondOrderPage::Control control);
  CondOrderPage::Control ControlOf(QObject* w) const;
  QWidget* WidgetOf(CondOrderPage::Control c) const;
  // Runs a rule, then redraws and moves the focus where the rules want it.
  void Act(const std::function<void()>& rule);

  std::unique_ptr<QtMessageTarget> window_;
  std::unique_ptr<CondOrderPage> page_;
  CondOrderListView* list_;
  QButtonGroup* side_;
  QButtonGroup* openClose_;
  QButtonGroup* reference_;
  QCheckBox* hedge_;
  QLabel* comparison_;
  QLabel* number_;
  QLabel* name_;
  QComboBox* contract_;
  QComboBox* codes_;
  QLineEdit* quantity_;
  QLineEdit* price_;
  QLineEdit* trigger_;
  QPushButton* available_;
  QPushButton* confirm_;
  QPushButton* clear_;
  QPushButton* query_;
  QCheckBox* deleted_;
  QCheckBox* stopConds_;
  CondOrderPage::Control shownFocus_ = CondOrderPage::kContract;
  bool showing_ = false;
};

}  // namespace vk
