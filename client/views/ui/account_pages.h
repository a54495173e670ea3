// The trades, positions, funds and contracts pages of the trading view on
// screen. Each binds a plain page (client/views) to its widgets: the list
// (ListPage), its buttons and its own controls; request completions
// (WM_USER+3) come back through the page's message target.
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "client/views/contracts_page.h"
#include "client/views/funds_page.h"
#include "client/views/positions_page.h"
#include "client/views/trades_page.h"
#include "client/views/ui/list_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vk {

class QtMessageTarget;

// "&2查成交": "查询", the radio buttons 明细 / 同委托同价格合并 / 同价格合并,
// the menu "设置止损止盈单".
class TradesPageView : public ListPage {
 public:
  explicit TradesPageView(QWidget* parent = nullptr, shell::QueryLayout* memory = nullptr);
  ~TradesPageView() override;
  views::TradesPage& page() { return *page_; }
  QPushButton* queryButton() const { return query_; }
  QRadioButton* modeButton(int mode) const { return modes_[static_cast<size_t>(mode)]; }

 protected:
  void OnRowDoubleClicked(int row, int column) override;
  void OnPopupCommand(int command, int row) override;
  void OnHeaderClicked(int column) override;
  bool WantsPopup(int row) override;

 private:
  std::unique_ptr<QtMessageTarget> window_;
  std::unique_ptr<views::TradesPage> page_;
  QPushButton* query_;
  std::array<QRadioButton*, 3> modes_{};
};

// "&3查持仓": "查询", the check box "显示总仓" (ticked), the blue hint.
class PositionsPageView : public ListPage {
 public:
  explicit PositionsPageView(QWidget* parent = nullptr, shell::QueryLayout* memory = nullptr);
  ~PositionsPageView() override;
  views::PositionsPage& page() { return *page_; }
  QPushButton* queryButton() const { return query_; }
  QCheckBox* totalBox() const { return total_; }

 protected:
  void OnRowDoubleClicked(int row, int column) override;

 private:
  std::unique_ptr<QtMessageTarget> window_;
  std::unique_ptr<views::PositionsPage> page_;
  QPushButton* query_;
  QCheckBox* total_;
};

// "&4查资金": read-only fields in the full or compact layout, the currency
// box "人民币", "查询" (and the blue hint in the full layout); no "提示".
class FundsPageView : public QWidget {
 public:
  FundsPageView(bool compact, QWidget* parent = nullptr);
  ~FundsPageView() override;
  views::FundsPage& page() { return *page_; }
  QPushButton* queryButton() const { return query_; }
  const std::vector<QLineEdit*>& fields() const { return edits_; }
  // Writes the page's fields into the edits, each in its colour.
  void ShowFields();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::unique_ptr<QtMessageTarget> window_;
  std::unique_ptr<views::FundsPage> page_;
  QPushButton* query_;
  QLabel* hint_ = nullptr;
  QWidget* grid_;
  std::vector<QLineEdit*> edits_;
};

// "&5查合约": the radio buttons 全部合约 / 自选合约, the menu "加入自选合约";
// the custom view is drawn again each time the tab is chosen.
class ContractsPageView : public ListPage {
 public:
  explicit ContractsPageView(QWidget* parent = nullptr, shell::QueryLayout* memory = nullptr);
  views::ContractsPage& page() { return page_; }
  QRadioButton* viewButton(int view) const { return views_[static_cast<size_t>(view)]; }
  void OnTabSelected() override { page_.RefreshCustomView(); }

 protected:
  void OnRowDoubleClicked(int row, int column) override;
  void OnPopupCommand(int command, int row) override;
  void OnHeaderClicked(int column) override { page_.HeaderClicked(column); }
  bool WantsPopup(int row) override { return page_.WantsPopup(row); }

 private:
  views::ContractsPage page_;
  std::array<QRadioButton*, 2> views_{};
};

// The colour of a funds field's text: RGB(255,0,128) below zero, else black.
QColor FundsTextColour(const std::string& text);

}  // namespace vk
