// The stop-order ticket on screen ("修改止损止盈单" / "增加止损止盈单"): the
// stop and opening order numbers, the contract and trading code, the
// operation, lots and opening (or fill) price read-only, the take-profit and
// stop-loss with their spins in " 保护指令 ", the quote area, and the buttons
// "删除", "修改发出"/"发出", "取消", "立刻满足". The rules are
// StopOrderTicket's; the window settings, quote area and keys are the
// tickets' common dialog's.
#pragma once

#include "client/orders/stop_order_ticket.h"
#include "client/orders/ui/ticket_dialogs.h"

namespace vk {

class StopTicketDialog : public TicketDialog {
 public:
  StopTicketDialog(QuoteTable& quotes, MessageTarget* mainWindow, const StopTicketOpening& opening,
                   QWidget* parent = nullptr);
  StopOrderTicket& ticket() { return ticket_; }
  void Refresh() override;

  QLineEdit* takeProfitEdit() const { return takeProfit_->edit(); }
  QLineEdit* stopLossEdit() const { return stopLoss_->edit(); }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* sendButton() const { return send_; }
  QPushButton* satisfyButton() const { return satisfy_; }

 protected:
  QWidget* WidgetOf(TicketCore::Control c) const override;
  TicketCore::Control ControlOf(QObject* w) const override;
  bool CtrlEnter() override { return false; }

 private:
  StopOrderTicket ticket_;
  SpinEdit* takeProfit_;
  SpinEdit* stopLoss_;
  QPushButton* delete_;
  QPushButton* send_;
  QPushButton* cancel_;
  QPushButton* satisfy_;
};

// Opens the ticket modally (one ticket at a time through `gate`) and sends
// what it returned: a new stop order answered to the trading view
// (`tradingView`), a change or deletion to the stop-order page.
void OpenStopTicket(const TicketOpeners& openers, StopTicketOpening opening, MessageTarget* tradingView,
                    MessageTarget* stopOrderPage);

}  // namespace vk
