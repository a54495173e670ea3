// The quick-order panel on screen. Every control mirrors the state of the
// panel's rules (QuickOrderPanel); keys and clicks go to the rules and the
// controls are refreshed from them. The quote area is refreshed every
// second, rewriting only the statics whose text changes.
#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "client/orders/quick_order_panel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QGridLayout;

namespace vk {

class QtMessageTarget;

class QuickOrderPanelView : public QWidget {
 public:
  // The panel's replies come back through `window` (owned by the view).
  QuickOrderPanelView(QuoteTable& quotes, QuickOrderPanel::Hooks hooks, QWidget* parent = nullptr);
  ~QuickOrderPanelView() override;

  QuickOrderPanel& panel() { return *panel_; }
  // After the rules changed the state from outside (opening an order).
  void Refresh();
  void FocusCurrent();
  void RefreshQuote();

  QComboBox* contractBox() const { return contract_; }
  QComboBox* codeBox() const { return codes_; }
  QComboBox* buySellBox() const { return buySell_; }
  QComboBox* openCloseBox() const { return openClose_; }
  QLineEdit* priceEdit() const { return price_; }
  QLineEdit* lotsEdit() const { return lots_; }
  QPushButton* sendButton() const { return send_; }
  QLabel* quoteLabel(int which) const { return quote_[static_cast<size_t>(which)]; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* WidgetOf(QuickOrderPanel::Control c) const;
  QuickOrderPanel::Control ControlOf(QObject* w) const;
  void After();  // refresh and move the focus where the rules put it
  void PlacePriceAndLots();

  std::unique_ptr<QtMessageTarget> window_;
  std::unique_ptr<QuickOrderPanel> panel_;
  QComboBox* contract_;
  QLabel* note_;
  QComboBox* codes_;
  QComboBox* buySell_;
  QComboBox* openClose_;
  QLineEdit* price_;
  QLineEdit* lots_;
  QLabel* priceLabel_;
  QLabel* lotsLabel_;
  QCheckBox* hedge_;
  std::array<QLineEdit*, 3> available_{};
  QPushButton* query_;
  std::array<QLabel*, QuoteArea::kStatics> quote_{};
  QPushButton* send_;
  QPushButton* park_;
  QTimer* timer_;
  QGridLayout* grid_;
  bool refreshing_ = false;
  QMetaObject::Connection focusWatch_;
};

}  // namespace vk
