/*
 * The stop-order ticket window is built on the shared TicketDialog base and drives a
 * StopOrderTicket held by value. The constructor first creates the two price edits and four
 * buttons and hands the right-hand layout to Assemble. It then watches the controls, connects each
 * button to one ticket call, and finally attaches and opens the ticket. The fixed texts (caption,
 * numbers, operation, price label, send text) are copied in once after Open, while Refresh copies
 * the changing values on every update. WidgetOf and ControlOf map between ticket controls and
 * widgets so that focus can move both ways. OpenStopTicket runs the dialog modally behind a gate
 * and sends the ticket's result.
 */
#include "client/orders/ui/stop_ticket_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/link/ui/qt_message_target.h"
#include "client/link/ui/qt_text.h"
#include "client/orders/ticket_sending.h"
#include "client/shell/settings.h"

namespace vk {
namespace {

using C = TicketCore::Control;

QLabel* Label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);  // numbers from records are never markup
  return label;
}

// Buttons are never default or auto-default, so Enter, which TicketDialog turns into moving focus,
// never presses one.
QPushButton* Button(const char* utf8, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(utf8), parent);
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

// Shows a GBK record value read-only, at a fixed width and outside the tab chain.
QLineEdit* ReadOnly(const std::string& gbk, int width, QWidget* parent) {
  auto* e = new QLineEdit(FromGbk(gbk), parent);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  e->setFixedWidth(width);
  return e;
}

}  // namespace

StopTicketDialog::StopTicketDialog(QuoteTable& quotes, MessageTarget* mainWindow, const StopTicketOpening& opening,
                                   QWidget* parent)
    : TicketDialog(parent, opening.isNew ? "增加止损止盈单" : "修改止损止盈单"), ticket_(quotes, nullptr, mainWindow) {
  // The steppers call through core_, which Attach only sets at the end of this constructor. No
  // arrow click can arrive earlier because the dialog is not shown yet.
  takeProfit_ = new SpinEdit(this, Stepper(C::kTakeProfit));
  stopLoss_ = new SpinEdit(this, Stepper(C::kStopLoss));
  for (SpinEdit* e : {takeProfit_, stopLoss_}) e->setFixedWidth(84);
  delete_ = Button("删除", this);
  send_ = Button("修改发出", this);
  cancel_ = Button("取消", this);
  satisfy_ = Button("立刻满足", this);

  auto* right = new QVBoxLayout;
  right->setSpacing(2);
  auto* numbers = new QHBoxLayout;
  // These labels, and the price field below, start empty and are filled once after Open, because
  // their texts come from the opened ticket.
  auto* stopNo = Label({}, this);
  auto* openNo = Label({}, this);
  numbers->addWidget(stopNo);
  numbers->addWidget(openNo);
  numbers->addStretch();
  right->addLayout(numbers);
  auto* what = new QHBoxLayout;
  what->setSpacing(3);
  what->addWidget(ReadOnly(opening.contract, 64, this));
  what->addWidget(ReadOnly(opening.tradeCode, 72, this));
  auto* operation = Label({}, this);
  what->addWidget(operation);
  what->addStretch();
  right->addLayout(what);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(3);
  grid->setVerticalSpacing(2);
  auto* lots = ReadOnly(opening.openLots, 60, this);
  auto* price = ReadOnly({}, 72, this);
  auto* priceLabel = Label({}, this);
  grid->addWidget(Label(QStringLiteral("数量[手]"), this), 0, 0);
  grid->addWidget(lots, 0, 1);
  grid->addWidget(priceLabel, 1, 0);
  grid->addWidget(price, 1, 1);
  auto* protect = new QGroupBox(QStringLiteral(" 保护指令 "), this);
  auto* pg = new QGridLayout(protect);
  pg->setContentsMargins(4, 2, 4, 2);
  pg->setVerticalSpacing(2);
  pg->addWidget(Label(QStringLiteral("止盈"), protect), 0, 0);
  pg->addWidget(takeProfit_, 0, 1);
  pg->addWidget(Label(QStringLiteral("止损"), protect), 1, 0);
  pg->addWidget(stopLoss_, 1, 1);
  grid->addWidget(protect, 0, 2, 2, 1);
  grid->setColumnStretch(3, 1);
  right->addLayout(grid);
  right->addStretch();
  // satisfy_ goes in the middle row beside the available button. Delete, send and cancel end the
  // bottom row in that order.
  Assemble(right, satisfy_, {delete_, send_, cancel_});
  // Watch installs the dialog's event filter on each widget and its focus proxy. Focus changes,
  // arrow keys and Enter on them then reach the ticket through ControlOf.
  for (QWidget* w : std::initializer_list<QWidget*>{takeProfit_, stopLoss_, availableButton(), delete_, send_, cancel_,
                                                    satisfy_})
    Watch(w);

  // Typing in either edit goes straight to the ticket core through the TicketCore member pointer,
  // and each edit is followed by a Refresh.
  OnEdited(takeProfit_, &TicketCore::SetTakeProfit);
  OnEdited(stopLoss_, &TicketCore::SetStopLoss);
  // Delete and send both end the dialog as Accepted whatever the ticket call did, while cancel
  // tells the ticket and then rejects. All three paths go through done, which stops the quote
  // timer and closes the core at the window's position.
  connect(delete_, &QPushButton::clicked, this, [this] {
    ticket_.Delete();
    Finish();
  });
  connect(send_, &QPushButton::clicked, this, [this] {
    ticket_.Send();
    Finish();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    ticket_.Cancel();
    reject();
  });
  connect(satisfy_, &QPushButton::clicked, this, [this] {
    // Unlike the other buttons, this keeps the dialog open. After the ticket's change it refreshes
    // the edits and returns focus to the control the ticket now points at.
    ticket_.SatisfyNow();
    Refresh();
    FocusCurrent();
  });

  // Attach sets core_, creates window_ and starts the quote timer, so the ticket has its message
  // target before Open runs. The texts read just after depend on Open having run.
  Attach(ticket_);
  ticket_.SetWindow(window_.get());
  ticket_.Open(opening);
  setWindowTitle(FromGbk(ticket_.caption()));
  stopNo->setText(FromGbk(ticket_.stopNoText()));
  openNo->setText(FromGbk(ticket_.openOrderText()));
  operation->setText(FromGbk(ticket_.operationText()));
  priceLabel->setText(FromGbk(ticket_.priceLabel()));
  price->setText(FromGbk(ticket_.openPriceText()));
  send_->setText(FromGbk(ticket_.sendText()));
  // Fixed ticket size, then the opening position, then the topmost flag and opacity from the
  // ticket, then a full refresh.
  setFixedSize(TicketCore::kWidth, TicketCore::kHeight);
  move(opening.x, opening.y);
  ApplyWindowSettings();
  Refresh();
}

void StopTicketDialog::Refresh() {
  // The base refresh runs first, covering the quote area and window controls. refreshing_ stays
  // set while the edits and buttons are updated, so the focus and toggle handlers ignore these
  // programmatic changes.
  TicketDialog::Refresh();
  refreshing_ = true;
  SetText(takeProfit_->edit(), ticket_.takeProfit());
  SetText(stopLoss_->edit(), ticket_.stopLoss());
  delete_->setEnabled(ticket_.deleteEnabled());
  send_->setEnabled(ticket_.sendEnabled());
  satisfy_->setEnabled(ticket_.satisfyEnabled());
  refreshing_ = false;
}

QWidget* StopTicketDialog::WidgetOf(C c) const {
  // Only the two price edits can be focused on the ticket's behalf. Any other control yields
  // nullptr, and FocusCurrent then leaves focus where it is.
  switch (c) {
    case C::kTakeProfit: return takeProfit_->edit();
    case C::kStopLoss: return stopLoss_->edit();
    default: return nullptr;
  }
}

C StopTicketDialog::ControlOf(QObject* w) const {
  // The SpinEdit container and its inner edit both map to the same control, because the filter is
  // installed on both and focus lands on the edit through the proxy.
  if (w == takeProfit_ || w == takeProfit_->edit()) return C::kTakeProfit;
  if (w == stopLoss_ || w == stopLoss_->edit()) return C::kStopLoss;
  if (w == send_) return C::kSend;
  if (w == availableButton()) return C::kAvailable;
  return C::kOther;
}

void OpenStopTicket(const TicketOpeners& openers, StopTicketOpening opening, MessageTarget* tradingView,
                    MessageTarget* stopOrderPage) {
  // Nothing opens if the quote table or gate is missing or the gate refuses entry. The window
  // position from the app settings replaces whatever x and y the caller passed.
  if (!openers.quotes || !openers.gate || !openers.gate->Enter()) return;  // one ticket at a time
  opening.x = shell::AppSettings().PopupWindowPx;
  opening.y = shell::AppSettings().PopupWindowPy;
  {
    StopTicketDialog dialog(*openers.quotes, openers.mainWindow, opening, openers.parent);
    dialog.exec();
    openers.gate->Leave();
    // The result is sent while the dialog is still in scope, so the ticket() reference stays
    // valid. The gate has already been left by then.
    SendStopTicketResult(dialog.ticket(), tradingView, stopOrderPage);
  }
}

}  // namespace vk
