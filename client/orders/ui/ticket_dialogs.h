// The three popup tickets on screen: the order ticket ("委托下单"), the
// close-position ticket ("平仓下单") and the cancel/price-change ticket
// ("撤单"). Each dialog mirrors the state of its plain ticket and forwards
// keys, clicks and focus changes to it; the ticket's replies and own posts
// come back through the dialog's message target. Keyboard first: Enter moves
// to the next control, Up/Down step the focused price or lots edit, Escape is
// swallowed, Ctrl+Enter sends under WTXDUseCtrl.
#pragma once

#include <QDialog>
#include <array>
#include <initializer_list>
#include <functional>
#include <memory>

#include "client/orders/cancel_ticket.h"
#include "client/orders/close_ticket.h"
#include "client/orders/order_ticket.h"
#include "client/orders/quote_side.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class QToolButton;

namespace vk {

class QtMessageTarget;
class OrderEngine;
class TicketGate;

// A line edit with its spin buttons; Up/Down on the edit step it too.
class SpinEdit : public QWidget {
 public:
  SpinEdit(QWidget* parent, std::function<void(bool up)> step);
  QLineEdit* edit() const { return edit_; }
  void setSpinEnabled(bool on);

 private:
  QLineEdit* edit_;
  QToolButton* up_;
  QToolButton* down_;
};

// What the three dialogs share: the window settings, the quote area, the
// available-quantity button, the one-second refresh and the keys.
class TicketDialog : public QDialog {
 public:
  TicketDialog(QWidget* parent, const char* captionUtf8);
  ~TicketDialog() override;

  QLabel* quoteLabel(int which) const { return quote_[static_cast<size_t>(which)]; }
  QPushButton* availableButton() const { return available_; }
  QCheckBox* topmostBox() const { return topmost_; }
  QCheckBox* transparentBox() const { return transparent_; }
  // Mirrors the ticket's state into the controls.
  virtual void Refresh();
  // Moves the Qt focus where the ticket put it.
  void FocusCurrent();

 protected:
  // Builds the message target (and points the ticket's posts at it) and the
  // timer; the subclass calls it once its ticket exists, before opening the
  // ticket.
  void Attach(TicketCore& ticket);
  void ApplyWindowSettings();
  // The order and the cancel ticket's block of lots, price, auto-fill lock
  // and stop prices, laid out; and mirrored from the ticket (with the stops box).
  QGridLayout* PriceStopsGrid(SpinEdit* lots, SpinEdit* price, QToolButton* lock, SpinEdit* takeProfit,
                              SpinEdit* stopLoss);
  void RefreshPriceStops(SpinEdit* lots, SpinEdit* price, SpinEdit* takeProfit, SpinEdit* stopLoss,
                         QCheckBox* stopsOff, QToolButton* lock);
  // Sizes the opened dialog, puts it at (x, y), applies the window settings
  // and mirrors the ticket.
  void Place(int x, int y);
  // A spin edit's step: the ticket steps `c`, the screen follows with the focus.
  std::function<void(bool up)> Stepper(TicketCore::Control c);
  // Typing in `e` hands its text (GBK) to `set`, then the screen follows.
  void OnEdited(SpinEdit* e, std::function<void(const std::string&)> set);
  void OnEdited(SpinEdit* e, void (TicketCore::*set)(const std::string&));
  // A button's action: closes the dialog when `act` accepted; otherwise the
  // screen follows (with the focus when `refocus`).
  std::function<void()> Action(std::function<bool()> act, bool refocus);
  // After the ticket's own Ctrl+Enter: `took` whether the key was the
  // ticket's, `accepted` whether it closed with a result.
  bool CtrlEntered(bool took, bool accepted, bool refocus);
  // The shared parts, for the subclass's layout.
  // Lays the dialog out: the quote area at the top left beside `right`;
  // under both the available-quantity button with `extra` (may be null),
  // then the window settings with the buttons.
  void Assemble(QLayout* right, QWidget* extra, std::initializer_list<QPushButton*> buttons);
  virtual QWidget* WidgetOf(TicketCore::Control c) const = 0;
  virtual TicketCore::Control ControlOf(QObject* w) const = 0;
  // Ctrl+Enter: true when the ticket took the key (and closed when accepted).
  virtual bool CtrlEnter() = 0;
  void Finish();  // the ticket accepted: the dialog closes
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;
  void done(int r) override;
  void Watch(QWidget* w);
  void SetText(QLineEdit* edit, const std::string& gbk);
  bool refreshing_ = false;

  std::unique_ptr<QtMessageTarget> window_;
  TicketCore* core_ = nullptr;

 private:
  std::array<QLabel*, vk::QuoteArea::kStatics> quote_{};
  QPushButton* available_ = nullptr;
  QCheckBox* topmost_ = nullptr;
  QCheckBox* transparent_ = nullptr;
  QSlider* slider_ = nullptr;
  QTimer* timer_ = nullptr;
};

class OrderTicketDialog : public TicketDialog {
 public:
  // `mainWindow` gets 1030/1031 (may be null).
  OrderTicketDialog(QuoteTable& quotes, MessageTarget* mainWindow, const OrderTicketOpening& opening,
                    QWidget* parent = nullptr);
  OrderTicket& ticket() { return ticket_; }
  void Refresh() override;

  QComboBox* contractBox() const { return contract_; }
  QComboBox* codeBox() const { return codes_; }
  QLineEdit* lotsEdit() const { return lots_->edit(); }
  QLineEdit* priceEdit() const { return price_->edit(); }
  QLineEdit* stopLossEdit() const { return stopLoss_->edit(); }
  QLineEdit* takeProfitEdit() const { return takeProfit_->edit(); }
  QCheckBox* stopsOffBox() const { return stopsOff_; }
  QPushButton* sendButton() const { return send_; }
  QPushButton* marketButton() const { return market_; }
  QPushButton* parkButton() const { return park_; }

 protected:
  QWidget* WidgetOf(TicketCore::Control c) const override;
  TicketCore::Control ControlOf(QObject* w) const override;
  bool CtrlEnter() override;

 private:
  OrderTicket ticket_;
  QComboBox* contract_;
  QComboBox* codes_;
  QRadioButton* sell_;
  QRadioButton* buy_;
  std::array<QRadioButton*, 3> openClose_{};
  QCheckBox* hedge_;
  SpinEdit* lots_;
  SpinEdit* price_;
  QCheckBox* stopsOff_;
  QToolButton* lock_;
  SpinEdit* takeProfit_;
  SpinEdit* stopLoss_;
  QPushButton* send_;
  QPushButton* market_;
  QPushButton* park_;
  QPushButton* cancel_;
};

class CloseTicketDialog : public TicketDialog {
 public:
  CloseTicketDialog(QuoteTable& quotes, MessageTarget* mainWindow, const CloseTicketOpening& opening,
                    QWidget* parent = nullptr);
  CloseTicket& ticket() { return ticket_; }
  void Refresh() override;
  QLineEdit* lotsEdit() const { return lots_->edit(); }
  QLineEdit* priceEdit() const { return price_->edit(); }
  QCheckBox* reverseBox() const { return reverse_; }
  QLineEdit* reverseLotsEdit() const { return reverseLots_->edit(); }

 protected:
  QWidget* WidgetOf(TicketCore::Control c) const override;
  TicketCore::Control ControlOf(QObject* w) const override;
  bool CtrlEnter() override;

 private:
  CloseTicket ticket_;
  QLabel* operation_;
  SpinEdit* lots_;
  SpinEdit* price_;
  QCheckBox* reverse_;
  SpinEdit* reverseLots_;
  QPushButton* send_;
  QPushButton* market_;
  QPushButton* park_;
  QPushButton* cancel_;
};

class CancelTicketDialog : public TicketDialog {
 public:
  CancelTicketDialog(QuoteTable& quotes, MessageTarget* mainWindow, const CancelTicketOpening& opening,
                     QWidget* parent = nullptr);
  CancelTicket& ticket() { return ticket_; }
  void Refresh() override;
  QPushButton* mainButton() const { return submit_; }
  QLineEdit* priceEdit() const { return price_->edit(); }
  QLineEdit* takeProfitEdit() const { return takeProfit_->edit(); }

 protected:
  QWidget* WidgetOf(TicketCore::Control c) const override;
  TicketCore::Control ControlOf(QObject* w) const override;
  bool CtrlEnter() override;

 private:
  CancelTicket ticket_;
  SpinEdit* lots_;
  SpinEdit* price_;
  QCheckBox* stopsOff_;
  QToolButton* lock_;
  SpinEdit* takeProfit_;
  SpinEdit* stopLoss_;
  QPushButton* submit_;
  QPushButton* market_;
  QPushButton* cancel_;
};

// The openers the trading view installs: each shows its dialog modally
// (one ticket at a time through `gate`) and hands the result to the
// sending step.
struct TicketOpeners {
  QuoteTable* quotes = nullptr;
  OrderEngine* engine = nullptr;
  MessageTarget* mainWindow = nullptr;
  TicketGate* gate = nullptr;
  QWidget* parent = nullptr;
  void OpenOrder(const OrderOpening& o) const;
  void OpenClose(const PositionInfo& position, bool closeToday) const;
  void OpenCancel(const OrderInfo& order) const;
};

}  // namespace vk
