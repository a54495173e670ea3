/*
 * Three order tickets (new order, close and cancel) are built here as Qt dialogs over ticket cores
 * that hold their rules, together with the openers that run each one modally. SpinEdit pairs a
 * line edit with up and down arrows that call a step function. TicketDialog is the shared base:
 * Attach links it to a core, routes the core's window messages and starts a one-second quote
 * timer. Assemble lays out the quote area and the button rows, Refresh copies core state into
 * widgets, and the event filter turns focus changes, arrow keys and Enter into core calls. Each
 * subclass builds and wires its widgets, then calls Attach, Open and Place in that order.
 */
#include "client/orders/ui/ticket_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/link/ui/qt_message_target.h"
#include "client/link/ui/qt_text.h"
#include "client/orders/ticket_sending.h"
#include "client/orders/ui/contract_box.h"
#include "client/shell/settings.h"

namespace vk {
namespace {

using C = TicketCore::Control;

// Every label here goes through this helper, so record text containing angle brackets shows
// exactly as typed.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);  // texts from records are never markup
  return label;
}
QLabel* Label(const char* utf8, QWidget* parent) { return PlainLabel(QString::fromUtf8(utf8), parent); }

// A record's value shown read-only, out of the tab chain.
QLineEdit* ShownField(const std::string& gbk, int width, QWidget* parent) {
  auto* e = new QLineEdit(FromGbk(gbk), parent);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  e->setFixedWidth(width);
  return e;
}

QPushButton* Button(const char* utf8, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(utf8), parent);
  b->setAutoDefault(false);  // Enter moves on; it never presses a button
  b->setDefault(false);
  return b;
}

// Sets both window text and button text, so the same colour works on labels, radio buttons and
// check boxes.
void Colour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::ButtonText, c);
  w->setPalette(p);
}

// A row with no margins, so nested rows line up with the edges of their parent layout.
QHBoxLayout* Row(int spacing = 4) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  return row;
}

}  // namespace

// ---- SpinEdit ---------------------------------------------------------------

SpinEdit::SpinEdit(QWidget* parent, std::function<void(bool up)> step) : QWidget(parent) {
  // The edit, which receives focus through the proxy set at the end of the constructor.
  edit_ = new QLineEdit(this);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  // The arrows take no focus, so clicking one leaves the caret in the edit. Auto-repeat means
  // holding an arrow calls the step function again and again.
  for (QToolButton* b : {up_, down_}) {
    b->setFixedSize(14, 10);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
  }
  // Each arrow captures its own copy of the step function. Up passes true and down passes false.
  connect(up_, &QToolButton::clicked, this, [step] { step(true); });
  connect(down_, &QToolButton::clicked, this, [step] { step(false); });
  auto* spins = new QVBoxLayout;
  spins->setContentsMargins(0, 0, 0, 0);
  spins->setSpacing(0);
  spins->addWidget(up_);
  spins->addWidget(down_);
  auto* row = Row(0);
  row->addWidget(edit_);
  row->addLayout(spins);
  setLayout(row);
  // Focusing the SpinEdit lands on its edit. Watch and FocusCurrent both rely on this proxy.
  setFocusProxy(edit_);
}

// The edit and both arrows are switched together, so a disabled field can be neither typed in nor
// stepped.
void SpinEdit::setSpinEnabled(bool on) {
  edit_->setEnabled(on);
  up_->setEnabled(on);
  down_->setEnabled(on);
}

// ---- TicketDialog -------------------------------------------------------------

TicketDialog::TicketDialog(QWidget* parent, const char* captionUtf8) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(captionUtf8));
  QFont f = font();
  // Everything in the ticket uses 12 px text. The name and last-price labels get 18 px below, and
  // the last price is also coloured red.
  f.setPixelSize(12);
  setFont(f);
  // One plain label per quote area slot. The index into quote_ is the same as the index into the
  // core's quote area texts.
  for (auto*& label : quote_) label = PlainLabel(QString(), this);
  QFont big = f;
  big.setPixelSize(18);
  quote_[vk::QuoteArea::kName]->setFont(big);
  quote_[vk::QuoteArea::kLast]->setFont(big);
  Colour(quote_[vk::QuoteArea::kLast], QColor(200, 0, 0));
  available_ = Button("", this);
  topmost_ = new QCheckBox(QString::fromUtf8("窗口置顶"), this);
  transparent_ = new QCheckBox(QString::fromUtf8("窗口透明"), this);
  slider_ = new QSlider(Qt::Horizontal, this);
  // The slider runs from 0 to 100, and Refresh sets it from the core's transparentScale.
  slider_->setRange(0, 100);
  slider_->setFixedWidth(36);
  timer_ = new QTimer(this);
  // The interval is set here, but the timer only starts in Attach, once there is a core to tick.
  timer_->setInterval(1000);
}

TicketDialog::~TicketDialog() = default;

// Must run before any handler that uses core_. The message callback lets the core handle the
// message and then refreshes. It moves keyboard focus only when the core's focus changed or the
// message is the opened message, so routine messages never pull focus away from what the user is
// typing in.
void TicketDialog::Attach(TicketCore& ticket) {
  core_ = &ticket;
  window_ = std::make_unique<QtMessageTarget>(
      [this](unsigned message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
        TicketCore::Control before = core_->focus();
        core_->OnMessage(message, wparam, lparam);
        Refresh();
        if (core_->focus() != before || message == TicketCore::kOpenedMessage) FocusCurrent();
        return 0;
      },
      this);
  connect(timer_, &QTimer::timeout, this, [this] {
    // Tick returns a set of changed slots, and only the labels whose bit is set are rewritten.
    // This is lighter than a full Refresh every second.
    auto changed = core_->Tick();
    for (size_t i = 0; i < quote_.size(); ++i)
      if (changed.test(i)) quote_[i]->setText(FromGbk(core_->quoteArea().text[i]));
  });
  connect(available_, &QPushButton::clicked, this, [this] { core_->ClickAvailable(); });
  // toggled also fires when Refresh calls setChecked. refreshing_ stops those programmatic changes
  // from flowing back into the core.
  connect(topmost_, &QCheckBox::toggled, this, [this](bool on) {
    if (refreshing_) return;
    core_->SetTopmost(on);
    ApplyWindowSettings();
  });
  connect(transparent_, &QCheckBox::toggled, this, [this](bool on) {
    if (refreshing_) return;
    core_->SetTransparent(on);
    ApplyWindowSettings();
  });
  // The value is reported only when the slider is released, not on every move. The window opacity
  // is then reapplied from the core.
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    core_->SliderReleased(slider_->value());
    ApplyWindowSettings();
  });
  timer_->start();
  // Gives the core the message target just created, which sends its messages into the callback
  // above.
  ticket.SetWindow(window_.get());
}

// Lots and price go in columns 0 and 1, and the lock spans both rows in column 2. Take-profit and
// stop-loss go in columns 3 and 4, and column 5 takes the spare width.
QGridLayout* TicketDialog::PriceStopsGrid(SpinEdit* lots, SpinEdit* price, QToolButton* lock, SpinEdit* takeProfit,
                                          SpinEdit* stopLoss) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(3);
  grid->setVerticalSpacing(2);
  grid->addWidget(Label("数量[手]", this), 0, 0);
  grid->addWidget(lots, 0, 1);
  grid->addWidget(Label("价格[元]", this), 1, 0);
  grid->addWidget(price, 1, 1);
  grid->addWidget(lock, 0, 2, 2, 1);
  grid->addWidget(Label("止盈", this), 0, 3);
  grid->addWidget(takeProfit, 0, 4);
  grid->addWidget(Label("止损", this), 1, 3);
  grid->addWidget(stopLoss, 1, 4);
  grid->setColumnStretch(5, 1);
  return grid;
}

void TicketDialog::RefreshPriceStops(SpinEdit* lots, SpinEdit* price, SpinEdit* takeProfit, SpinEdit* stopLoss,
                                     QCheckBox* stopsOff, QToolButton* lock) {
  // Both stop edits are enabled or disabled together from one core flag. The lock button's checked
  // and enabled states come from the core separately.
  SetText(lots->edit(), core_->lots());
  SetText(price->edit(), core_->price());
  SetText(takeProfit->edit(), core_->takeProfit());
  SetText(stopLoss->edit(), core_->stopLoss());
  stopsOff->setChecked(core_->stopsOff());
  stopsOff->setEnabled(core_->stopsOffEnabled());
  takeProfit->setSpinEnabled(core_->stopEditsEnabled());
  stopLoss->setSpinEnabled(core_->stopEditsEnabled());
  lock->setChecked(core_->autoFillLocked());
  lock->setEnabled(core_->autoFillLockEnabled());
}

// Called last in the subclass constructors, after Open, so the first Refresh shows the opened
// values.
void TicketDialog::Place(int x, int y) {
  setFixedSize(TicketCore::kWidth, TicketCore::kHeight);
  move(x, y);
  ApplyWindowSettings();
  Refresh();
}

std::function<void(bool)> TicketDialog::Stepper(C c) {
  // core_ is read when an arrow is clicked, not when the stepper is made, so steppers can be
  // created before Attach. After the step, focus follows whatever control the core now points at.
  return [this, c](bool up) {
    core_->Step(c, up);
    Refresh();
    FocusCurrent();
  };
}

void TicketDialog::OnEdited(SpinEdit* e, std::function<void(const std::string&)> set) {
  // textEdited fires only on user typing, not on setText, so the Refresh inside cannot feed back
  // into another edit. The text is converted to GBK before the core sees it.
  connect(e->edit(), &QLineEdit::textEdited, this, [this, set = std::move(set)](const QString& text) {
    set(ToGbk(text));
    Refresh();
  });
}

void TicketDialog::OnEdited(SpinEdit* e, void (TicketCore::*set)(const std::string&)) {
  // Wraps a TicketCore member so that it runs against core_ at edit time.
  OnEdited(e, [this, set](const std::string& text) { (core_->*set)(text); });
}

std::function<void()> TicketDialog::Action(std::function<bool()> act, bool refocus) {
  // If act returns true, the ticket is done and the dialog ends as Accepted. Otherwise the dialog
  // stays open and refreshes. Focus moves to the core's control only when refocus is set, which
  // the cancel ticket turns off.
  return [this, act = std::move(act), refocus] {
    if (act()) return Finish();
    Refresh();
    if (refocus) FocusCurrent();
  };
}

bool TicketDialog::CtrlEntered(bool took, bool accepted, bool refocus) {
  // Returns false when the core did not take Ctrl+Enter, so keyPressEvent falls back to moving
  // focus. Otherwise it finishes on acceptance, or refreshes and optionally refocuses.
  if (!took) return false;
  if (accepted) {
    Finish();
  } else {
    Refresh();
    if (refocus) FocusCurrent();
  }
  return true;
}

void TicketDialog::ApplyWindowSettings() {
  bool top = core_->topmost();
  // setWindowFlag hides a visible window, so a shown dialog is shown again afterwards. The flag is
  // only touched when it differs, to avoid that hide and show on every call. Opacity maps the
  // core's 0 to 255 onto 0 to 1: 255 gives 1.0 (opaque), 128 gives about 0.50.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != top) {
    bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, top);
    if (shown) show();
  }
  setWindowOpacity(core_->opacity() / 255.0);
}

void TicketDialog::Assemble(QLayout* right, QWidget* extra, std::initializer_list<QPushButton*> buttons) {
  using A = vk::QuoteArea;
  // The quote grid sets name and last price on top, then change, ask, bid and the two limits. Row
  // 5 stretches to push them up, and the upper limit shows red and the lower green.
  auto* quote = new QGridLayout;
  quote->setContentsMargins(0, 0, 0, 0);
  quote->setHorizontalSpacing(6);
  quote->setVerticalSpacing(0);
  quote->addWidget(quote_[A::kName], 0, 0);
  quote->addWidget(quote_[A::kLast], 0, 1);
  quote->addWidget(quote_[A::kChange], 1, 1);
  quote->addWidget(quote_[A::kAsk], 2, 0);
  quote->addWidget(quote_[A::kAskVolume], 2, 1);
  quote->addWidget(quote_[A::kBid], 3, 0);
  quote->addWidget(quote_[A::kBidVolume], 3, 1);
  quote->addWidget(quote_[A::kUpper], 4, 0);
  quote->addWidget(quote_[A::kLower], 4, 1);
  quote->setRowStretch(5, 1);
  Colour(quote_[A::kUpper], QColor(200, 0, 0));
  Colour(quote_[A::kLower], QColor(0, 128, 0));

  auto* top = Row(8);
  top->addLayout(quote);
  top->addLayout(right, 1);
  auto* middle = Row(8);
  middle->addWidget(available_, 1);
  // extra is optional. The close ticket passes nullptr and gets only the available button in this
  // row.
  if (extra) middle->addWidget(extra);
  auto* bottom = Row(3);
  bottom->addWidget(topmost_);
  bottom->addWidget(transparent_);
  bottom->addSpacing(2);
  bottom->addWidget(slider_);
  bottom->addStretch(1);
  // Buttons follow the stretch, so they sit at the right end of the bottom row in the order given.
  for (QPushButton* b : buttons) bottom->addWidget(b);

  // Installs the dialog's one top-level layout, so Assemble is called once per dialog.
  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(4, 3, 4, 4);
  all->setSpacing(3);
  all->addLayout(top, 1);
  all->addLayout(middle);
  all->addLayout(bottom);
}

void TicketDialog::Refresh() {
  refreshing_ = true;
  const auto& area = core_->quoteArea();
  for (size_t i = 0; i < quote_.size(); ++i) {
    // Labels are rewritten only when their text differs, so unchanged quotes cause no repaint.
    QString text = FromGbk(area.text[i]);
    if (quote_[i]->text() != text) quote_[i]->setText(text);
  }
  // An empty availability text falls back to the fixed "可用/可开/可平" caption with no numbers.
  available_->setText(core_->availableText().empty() ? QString::fromUtf8("可用:  可开:  可平:")
                                                       : FromGbk(core_->availableText()));
  topmost_->setChecked(core_->topmost());
  transparent_->setChecked(core_->transparent());
  slider_->setEnabled(core_->sliderEnabled());
  slider_->setValue(core_->transparentScale());
  refreshing_ = false;
}

void TicketDialog::FocusCurrent() {
  // refreshing_ is held while setFocus runs, so the FocusIn this raises is not reported back to
  // the core as a user move. The caret goes to the end without selecting, whether the widget is
  // the edit itself or has one as focus proxy.
  if (QWidget* w = WidgetOf(core_->focus())) {
    refreshing_ = true;
    w->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(w->focusProxy() ? w->focusProxy() : w)) edit->end(false);
    refreshing_ = false;
  }
}

void TicketDialog::SetText(QLineEdit* edit, const std::string& gbk) {
  // Comparing first avoids setText on unchanged text, which would move the caret while the user is
  // typing.
  QString text = FromGbk(gbk);
  if (edit->text() != text) edit->setText(text);
}

void TicketDialog::Watch(QWidget* w) {
  // Filtering the proxy too means focus or keys on a SpinEdit's inner edit are seen, and ControlOf
  // maps both objects to one control.
  w->installEventFilter(this);
  if (w->focusProxy()) w->focusProxy()->installEventFilter(this);
}

bool TicketDialog::eventFilter(QObject* watched, QEvent* event) {
  // FocusIn is ignored during refreshing_ and before Attach, when core_ is null. Otherwise it
  // reaches the core only when it names a known control the core does not already have as focus.
  if (event->type() == QEvent::FocusIn && !refreshing_ && core_) {
    C c = ControlOf(watched);
    if (c != C::kOther && c != core_->focus()) {
      core_->FocusChanged(c);
      Refresh();
    }
  } else if (event->type() == QEvent::KeyPress && core_) {
    auto* key = static_cast<QKeyEvent*>(event);
    C c = ControlOf(watched);
    // Up and Down step only the five numeric controls and are consumed, so the edit never sees
    // them. On any other widget they pass through.
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
        (c == C::kLots || c == C::kPrice || c == C::kStopLoss || c == C::kTakeProfit || c == C::kReverseLots)) {
      core_->Step(c, key->key() == Qt::Key_Up);
      Refresh();
      FocusCurrent();
      return true;
    }
    // Enter is routed to the dialog's own key handler and consumed, so a focused edit or combo box
    // never acts on it itself.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      keyPressEvent(key);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TicketDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // QDialog would close on Escape, so it is dropped and a ticket only closes through its buttons
    // or the window's close.
    case Qt::Key_Escape:
      return;  // swallowed
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Ctrl+Enter first goes to the subclass. If it returns false, or Ctrl is not held, Enter
      // moves focus to the next control.
      if ((event->modifiers() & Qt::ControlModifier) && CtrlEnter()) return;
      focusNextChild();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void TicketDialog::Finish() { done(QDialog::Accepted); }

// Routes every rejection, including the window's close, through done, so the core is always
// closed.
void TicketDialog::reject() { done(QDialog::Rejected); }

void TicketDialog::done(int r) {
  // Without a core, the dialog just ends. With one, the quote timer stops first so no tick reaches
  // a closed core, and the core is told the window's position.
  if (core_) {
    timer_->stop();
    core_->Close(pos().x(), pos().y());
  }
  QDialog::done(r);
}

// ---- OrderTicketDialog ------------------------------------------------------------

OrderTicketDialog::OrderTicketDialog(QuoteTable& quotes, MessageTarget* mainWindow, const OrderTicketOpening& opening,
                                     QWidget* parent)
    : TicketDialog(parent, "委托下单"), ticket_(quotes, nullptr, mainWindow) {
  // An editable contract box filled from the contract codes.
  contract_ = NewContractBox(ContractCodes(), this);
  contract_->setFixedWidth(74);
  codes_ = new QComboBox(this);
  codes_->setMinimumWidth(100);
  sell_ = new QRadioButton(QString::fromUtf8("卖出"), this);
  buy_ = new QRadioButton(QString::fromUtf8("买入"), this);
  Colour(buy_, Qt::red);
  Colour(sell_, QColor(0, 128, 0));
  // Sell and buy are grouped so that only one can be chosen.
  auto* sides = new QButtonGroup(this);
  sides->addButton(sell_);
  sides->addButton(buy_);
  // Radio button i stands for open/close code i as a string ("0", "1" or "2"). Both SetOpenClose
  // and Refresh use the same index.
  const char* ocNames[3] = {"开仓", "平仓", "平今"};
  const QColor ocColours[3] = {Qt::red, QColor(0, 128, 0), Qt::blue};
  auto* oc = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    openClose_[static_cast<size_t>(i)] = new QRadioButton(QString::fromUtf8(ocNames[i]), this);
    Colour(openClose_[static_cast<size_t>(i)], ocColours[i]);
    oc->addButton(openClose_[static_cast<size_t>(i)]);
  }
  hedge_ = new QCheckBox(QString::fromUtf8("保值"), this);
  lots_ = new SpinEdit(this, Stepper(C::kLots));
  price_ = new SpinEdit(this, Stepper(C::kPrice));
  takeProfit_ = new SpinEdit(this, Stepper(C::kTakeProfit));
  stopLoss_ = new SpinEdit(this, Stepper(C::kStopLoss));
  for (SpinEdit* e : {lots_, price_, takeProfit_, stopLoss_}) e->setFixedWidth(78);
  stopsOff_ = new QCheckBox(QString::fromUtf8("禁用止损止盈单"), this);
  lock_ = new QToolButton(this);
  lock_->setText(QString::fromUtf8("锁"));
  lock_->setCheckable(true);
  lock_->setToolTip(QString::fromUtf8("按下：不自动填写止损价和止盈价"));
  lock_->setFixedSize(20, 44);
  send_ = Button("发出委托", this);
  market_ = Button("市价发出", this);
  park_ = Button("预埋委托", this);
  cancel_ = Button("取消", this);

  auto* right = new QVBoxLayout;
  right->setSpacing(2);
  auto* r0 = Row(3);
  r0->addWidget(Label("合约", this));
  r0->addWidget(contract_);
  r0->addWidget(Label("编码", this));
  r0->addWidget(codes_, 1);
  right->addLayout(r0);
  auto* r1 = Row(2);
  r1->addWidget(sell_);
  r1->addWidget(buy_);
  r1->addSpacing(4);
  for (auto* b : openClose_) r1->addWidget(b);
  r1->addWidget(hedge_);
  r1->addStretch();
  right->addLayout(r1);
  right->addLayout(PriceStopsGrid(lots_, price_, lock_, takeProfit_, stopLoss_));
  right->addStretch();
  Assemble(right, stopsOff_, {send_, market_, park_, cancel_});

  for (QWidget* w : std::initializer_list<QWidget*>{contract_, codes_, sell_, buy_, openClose_[0], openClose_[1],
                                                    openClose_[2], hedge_, lots_, price_, stopsOff_, lock_, takeProfit_,
                                                    stopLoss_, availableButton(), send_, market_, park_, cancel_})
    Watch(w);
  // Keyboard order: a whole contract code moves on to the lots; the side
  // sits just before them (Shift+Tab, then an arrow key chooses it).
  setTabOrder(contract_, codes_);
  // Tab runs contract, codes, sell, buy, lots, price, take-profit, stop-loss and then send.
  setTabOrder(codes_, sell_);
  setTabOrder(sell_, buy_);
  setTabOrder(buy_, lots_->edit());
  setTabOrder(lots_->edit(), price_->edit());
  setTabOrder(price_->edit(), takeProfit_->edit());
  setTabOrder(takeProfit_->edit(), stopLoss_->edit());
  setTabOrder(stopLoss_->edit(), send_);

  // editTextChanged also fires when Refresh calls setEditText, so the guard keeps the ticket from
  // seeing its own text as typing.
  connect(contract_, &QComboBox::editTextChanged, this, [this](const QString& text) {
    if (refreshing_) return;
    ticket_.TypeContract(ToGbk(text));
    Refresh();
    FocusCurrent();
  });
  // activated fires only on a user choice. Negative indexes are ignored, and the chosen item's
  // text is sent as a GBK contract.
  connect(contract_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    if (refreshing_ || index < 0) return;
    ticket_.SelectContract(ToGbk(contract_->itemText(index)));
    Refresh();
    FocusCurrent();
  });
  // The code choice goes to the ticket without a Refresh.
  connect(codes_, qOverload<int>(&QComboBox::activated), this, [this](int index) { ticket_.SelectCode(index); });
  // Buy sends "0" and sell sends "1". Refresh checks buy only for "0" and sell for every other
  // value.
  connect(buy_, &QRadioButton::clicked, this, [this] { ticket_.SetBuySell("0"); Refresh(); });
  connect(sell_, &QRadioButton::clicked, this, [this] { ticket_.SetBuySell("1"); Refresh(); });
  for (int i = 0; i < 3; ++i)
    connect(openClose_[static_cast<size_t>(i)], &QRadioButton::clicked, this, [this, i] {
      ticket_.SetOpenClose(std::to_string(i));
      Refresh();
    });
  connect(hedge_, &QCheckBox::clicked, this, [this](bool on) { ticket_.SetHedge(on); Refresh(); });
  connect(stopsOff_, &QCheckBox::clicked, this, [this](bool on) { ticket_.SetStopsOff(on); Refresh(); });
  connect(lock_, &QToolButton::clicked, this, [this] { ticket_.ToggleAutoFillLock(); Refresh(); });
  OnEdited(lots_, &TicketCore::SetLots);
  OnEdited(price_, &TicketCore::SetPrice);
  OnEdited(takeProfit_, &TicketCore::SetTakeProfit);
  OnEdited(stopLoss_, &TicketCore::SetStopLoss);
  // Send, market and park each finish the dialog when the ticket call returns true. Otherwise the
  // ticket stays open and focus follows the core.
  connect(send_, &QPushButton::clicked, this, Action([this] { return ticket_.Send(); }, true));
  connect(market_, &QPushButton::clicked, this, Action([this] { return ticket_.SendAtMarket(); }, true));
  connect(park_, &QPushButton::clicked, this, Action([this] { return ticket_.Park(); }, true));
  connect(cancel_, &QPushButton::clicked, this, [this] {
    ticket_.Cancel();
    reject();
  });

  // Attach first, so core_ is set. Open fills the ticket, then Place sizes and positions the
  // window and refreshes it.
  Attach(ticket_);
  ticket_.Open(opening);
  Place(opening.x, opening.y);
}

void OrderTicketDialog::Refresh() {
  TicketDialog::Refresh();
  refreshing_ = true;
  // The contract text is only replaced when it differs, so typing is not disturbed on every
  // refresh.
  if (contract_->currentText() != FromGbk(ticket_.contractText())) contract_->setEditText(FromGbk(ticket_.contractText()));
  // The code list is rebuilt on each Refresh as "seat code exchange" lines, then the core's
  // selected index is chosen. This does not loop, because activated only fires on user choices.
  codes_->clear();
  for (const auto& c : ticket_.codes())
    codes_->addItem(FromGbk(c.seat) + " " + FromGbk(c.tradeCode) + " " + FromGbk(c.exchange));
  codes_->setCurrentIndex(ticket_.selectedCode());
  buy_->setChecked(ticket_.buySell() == "0");
  sell_->setChecked(ticket_.buySell() != "0");
  for (int i = 0; i < 3; ++i) openClose_[static_cast<size_t>(i)]->setChecked(ticket_.openClose() == std::to_string(i));
  hedge_->setChecked(ticket_.hedge());
  RefreshPriceStops(lots_, price_, takeProfit_, stopLoss_, stopsOff_, lock_);
  park_->setEnabled(ticket_.parkEnabled());
  refreshing_ = false;
}

QWidget* OrderTicketDialog::WidgetOf(C c) const {
  // Only the contract, codes, four edits and send can be focused on the ticket's behalf. ControlOf
  // reports more controls than these, so the core learns about focus elsewhere but cannot move it
  // there.
  switch (c) {
    case C::kContract: return contract_;
    case C::kCodes: return codes_;
    case C::kLots: return lots_->edit();
    case C::kPrice: return price_->edit();
    case C::kTakeProfit: return takeProfit_->edit();
    case C::kStopLoss: return stopLoss_->edit();
    case C::kSend: return send_;
    default: return nullptr;
  }
}

C OrderTicketDialog::ControlOf(QObject* w) const {
  if (w == contract_ || w == contract_->lineEdit()) return C::kContract;
  if (w == codes_) return C::kCodes;
  if (w == lots_ || w == lots_->edit()) return C::kLots;
  if (w == price_ || w == price_->edit()) return C::kPrice;
  if (w == takeProfit_ || w == takeProfit_->edit()) return C::kTakeProfit;
  if (w == stopLoss_ || w == stopLoss_->edit()) return C::kStopLoss;
  if (w == sell_ || w == buy_) return C::kBuySell;
  if (w == openClose_[0] || w == openClose_[1] || w == openClose_[2]) return C::kOpenClose;
  if (w == hedge_) return C::kHedge;
  if (w == stopsOff_) return C::kStopsOff;
  if (w == send_) return C::kSend;
  if (w == market_) return C::kMarket;
  if (w == park_) return C::kPark;
  if (w == cancel_) return C::kCancel;
  if (w == availableButton()) return C::kAvailable;
  return C::kOther;
}

bool OrderTicketDialog::CtrlEnter() {
  bool accepted = false;
  // The ticket decides whether it takes Ctrl+Enter and whether that accepts. Focus is moved
  // afterwards when the ticket stays open.
  bool took = ticket_.CtrlEnter(accepted);
  return CtrlEntered(took, accepted, true);
}

// ---- CloseTicketDialog ---------------------------------------------------------------

CloseTicketDialog::CloseTicketDialog(QuoteTable& quotes, MessageTarget* mainWindow, const CloseTicketOpening& opening,
                                     QWidget* parent)
    : TicketDialog(parent, "平仓下单"), ticket_(quotes, nullptr, mainWindow) {
  operation_ = PlainLabel(QString(), this);
  lots_ = new SpinEdit(this, Stepper(C::kLots));
  price_ = new SpinEdit(this, Stepper(C::kPrice));
  reverseLots_ = new SpinEdit(this, Stepper(C::kReverseLots));
  for (SpinEdit* e : {lots_, price_, reverseLots_}) e->setFixedWidth(78);
  reverse_ = new QCheckBox(QString::fromUtf8("平仓后反向开仓"), this);
  send_ = Button("平仓", this);
  market_ = Button("市价平仓", this);
  park_ = Button("预埋平仓", this);
  cancel_ = Button("取消", this);

  // Contract and code come from the opening and are shown read-only. Refresh never changes them.
  QLineEdit* contract = ShownField(opening.contract, 78, this);
  QLineEdit* code = ShownField(opening.tradeCode, 78, this);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(3);
  grid->setVerticalSpacing(3);
  grid->addWidget(Label("合约", this), 0, 0);
  grid->addWidget(contract, 0, 1);
  grid->addWidget(Label("编码", this), 0, 2);
  grid->addWidget(code, 0, 3);
  grid->addWidget(Label("操作", this), 1, 0);
  grid->addWidget(operation_, 1, 1, 1, 3);
  grid->addWidget(Label("数量[手]", this), 2, 0);
  grid->addWidget(lots_, 2, 1);
  grid->addWidget(Label("价格[元]", this), 2, 2);
  grid->addWidget(price_, 2, 3);
  grid->addWidget(reverse_, 3, 0, 1, 3);
  grid->addWidget(reverseLots_, 3, 3);
  grid->setColumnStretch(4, 1);
  auto* right = new QVBoxLayout;
  right->setSpacing(2);
  right->addLayout(grid);
  right->addStretch();
  Assemble(right, nullptr, {send_, market_, park_, cancel_});
  for (QWidget* w : std::initializer_list<QWidget*>{lots_, price_, reverse_, reverseLots_, availableButton(), send_,
                                                    market_, park_, cancel_})
    Watch(w);

  OnEdited(lots_, &TicketCore::SetLots);
  OnEdited(price_, &TicketCore::SetPrice);
  // Reverse lots go to the close ticket through the std::function overload rather than a
  // TicketCore member pointer.
  OnEdited(reverseLots_, [this](const std::string& text) { ticket_.SetReverseLots(text); });
  connect(reverse_, &QCheckBox::clicked, this, [this](bool on) { ticket_.SetReverse(on); Refresh(); });
  connect(send_, &QPushButton::clicked, this, Action([this] { return ticket_.Send(); }, true));
  connect(market_, &QPushButton::clicked, this, Action([this] { return ticket_.SendAtMarket(); }, true));
  connect(park_, &QPushButton::clicked, this, Action([this] { return ticket_.Park(); }, true));
  connect(cancel_, &QPushButton::clicked, this, [this] {
    ticket_.Cancel();
    reject();
  });

  Attach(ticket_);
  ticket_.Open(opening);
  Place(opening.x, opening.y);
}

void CloseTicketDialog::Refresh() {
  TicketDialog::Refresh();
  refreshing_ = true;
  operation_->setText(FromGbk(ticket_.operationText()));
  SetText(lots_->edit(), ticket_.lots());
  SetText(price_->edit(), ticket_.price());
  reverse_->setChecked(ticket_.reverse());
  SetText(reverseLots_->edit(), ticket_.reverseLots());
  // The reverse-lots field is usable only while the reverse box is checked.
  reverseLots_->setSpinEnabled(ticket_.reverse());
  refreshing_ = false;
}

QWidget* CloseTicketDialog::WidgetOf(C c) const {
  switch (c) {
    case C::kLots: return lots_->edit();
    case C::kPrice: return price_->edit();
    case C::kReverse: return reverse_;
    case C::kReverseLots: return reverseLots_->edit();
    default: return nullptr;
  }
}

C CloseTicketDialog::ControlOf(QObject* w) const {
  if (w == lots_ || w == lots_->edit()) return C::kLots;
  if (w == price_ || w == price_->edit()) return C::kPrice;
  if (w == reverse_) return C::kReverse;
  if (w == reverseLots_ || w == reverseLots_->edit()) return C::kReverseLots;
  if (w == send_) return C::kSend;
  if (w == availableButton()) return C::kAvailable;
  return C::kOther;
}

bool CloseTicketDialog::CtrlEnter() {
  bool accepted = false;
  bool took = ticket_.CtrlEnter(accepted);
  return CtrlEntered(took, accepted, true);
}

// ---- CancelTicketDialog -------------------------------------------------------------------

CancelTicketDialog::CancelTicketDialog(QuoteTable& quotes, MessageTarget* mainWindow, const CancelTicketOpening& opening,
                                       QWidget* parent)
    : TicketDialog(parent, "撤单"), ticket_(quotes, nullptr, mainWindow) {
  lots_ = new SpinEdit(this, Stepper(C::kLots));
  price_ = new SpinEdit(this, Stepper(C::kPrice));
  takeProfit_ = new SpinEdit(this, Stepper(C::kTakeProfit));
  stopLoss_ = new SpinEdit(this, Stepper(C::kStopLoss));
  for (SpinEdit* e : {lots_, price_, takeProfit_, stopLoss_}) e->setFixedWidth(78);
  stopsOff_ = new QCheckBox(QString::fromUtf8("禁用止损止盈单"), this);
  lock_ = new QToolButton(this);
  lock_->setText(QString::fromUtf8("锁"));
  lock_->setCheckable(true);
  lock_->setFixedSize(20, 44);
  submit_ = Button("撤销委托", this);
  market_ = Button("市价发出", this);
  cancel_ = Button("取消", this);

  // Order number and operation start empty and are filled once after Open.
  auto* orderNo = Label("", this);
  auto* operation = Label("", this);
  QLineEdit* contract = ShownField(opening.contract, 84, this);
  QLineEdit* code = ShownField(opening.tradeCode, 84, this);
  auto* right = new QVBoxLayout;
  right->setSpacing(2);
  auto* r0 = Row(8);
  r0->addWidget(orderNo);
  r0->addWidget(operation);
  r0->addStretch();
  right->addLayout(r0);
  auto* r1 = Row(3);
  r1->addWidget(Label("合约", this));
  r1->addWidget(contract);
  r1->addWidget(Label("编码", this));
  r1->addWidget(code);
  r1->addStretch();
  right->addLayout(r1);
  right->addLayout(PriceStopsGrid(lots_, price_, lock_, takeProfit_, stopLoss_));
  right->addStretch();
  Assemble(right, stopsOff_, {submit_, market_, cancel_});
  for (QWidget* w : std::initializer_list<QWidget*>{lots_, price_, stopsOff_, lock_, takeProfit_, stopLoss_,
                                                    availableButton(), submit_, market_, cancel_})
    Watch(w);

  OnEdited(lots_, &TicketCore::SetLots);
  OnEdited(price_, &TicketCore::SetPrice);
  OnEdited(takeProfit_, &TicketCore::SetTakeProfit);
  OnEdited(stopLoss_, &TicketCore::SetStopLoss);
  connect(stopsOff_, &QCheckBox::clicked, this, [this](bool on) { ticket_.SetStopsOff(on); Refresh(); });
  connect(lock_, &QToolButton::clicked, this, [this] { ticket_.ToggleAutoFillLock(); Refresh(); });
  // Submit and market end the dialog when the ticket accepts. When it does not, the dialog
  // refreshes but leaves focus where it is.
  connect(submit_, &QPushButton::clicked, this, Action([this] { return ticket_.Submit(); }, false));
  connect(market_, &QPushButton::clicked, this, Action([this] { return ticket_.SubmitAtMarket(); }, false));
  connect(cancel_, &QPushButton::clicked, this, [this] {
    ticket_.Cancel();
    reject();
  });

  Attach(ticket_);
  ticket_.Open(opening);
  orderNo->setText(FromGbk(ticket_.orderNoText()));
  operation->setText(FromGbk(ticket_.operationText()));
  Place(opening.x, opening.y);
}

void CancelTicketDialog::Refresh() {
  TicketDialog::Refresh();
  refreshing_ = true;
  RefreshPriceStops(lots_, price_, takeProfit_, stopLoss_, stopsOff_, lock_);
  // The main button's caption comes from the ticket on every refresh, so it can change while the
  // ticket is open.
  submit_->setText(FromGbk(ticket_.mainButtonText()));
  refreshing_ = false;
}

QWidget* CancelTicketDialog::WidgetOf(C c) const {
  switch (c) {
    case C::kLots: return lots_->edit();
    case C::kPrice: return price_->edit();
    case C::kTakeProfit: return takeProfit_->edit();
    case C::kStopLoss: return stopLoss_->edit();
    default: return nullptr;
  }
}

C CancelTicketDialog::ControlOf(QObject* w) const {
  if (w == lots_ || w == lots_->edit()) return C::kLots;
  if (w == price_ || w == price_->edit()) return C::kPrice;
  if (w == takeProfit_ || w == takeProfit_->edit()) return C::kTakeProfit;
  if (w == stopLoss_ || w == stopLoss_->edit()) return C::kStopLoss;
  if (w == stopsOff_) return C::kStopsOff;
  // The submit button reports itself as kSend to the ticket.
  if (w == submit_) return C::kSend;
  if (w == availableButton()) return C::kAvailable;
  return C::kOther;
}

bool CancelTicketDialog::CtrlEnter() {
  bool accepted = false;
  bool took = ticket_.CtrlEnter(accepted);
  // Same as the other tickets, except that focus is not moved when the ticket stays open.
  return CtrlEntered(took, accepted, false);
}

// ---- openers --------------------------------------------------------------------------------

void TicketOpeners::OpenOrder(const OrderOpening& o) const {
  // Nothing opens if the quotes, engine or gate is missing or the gate refuses entry. The ticket
  // opens on the caller's contract, side and price, with the third field fixed at "0" and the
  // settings' popup position.
  if (!quotes || !engine || !gate || !gate->Enter()) return;  // one ticket at a time
  const shell::Settings& s = shell::AppSettings();
  OrderTicketOpening v{o.contract, o.buySell, "0", o.price, s.PopupWindowPx, s.PopupWindowPy};
  // The result is copied out inside the block, so the dialog, whose done already closed the core,
  // is destroyed before the gate is left and the result sent.
  TicketResult result;
  {
    OrderTicketDialog dialog(*quotes, mainWindow, v, parent);
    dialog.exec();
    result = dialog.ticket().result();
  }
  gate->Leave();
  SendOrderTicketResult(*engine, result);
}

void TicketOpeners::OpenClose(const PositionInfo& position, bool closeToday) const {
  if (!quotes || !engine || !gate) return;
  CloseTicketOpening v;
  std::string seat;
  // The position is turned into close values before the gate is entered. A position that
  // CloseValuesForPosition rejects returns without taking the gate.
  if (!CloseValuesForPosition(position, closeToday, v, seat) || !gate->Enter()) return;
  v.x = shell::AppSettings().PopupWindowPx;
  v.y = shell::AppSettings().PopupWindowPy;
  TicketResult result;
  {
    CloseTicketDialog dialog(*quotes, mainWindow, v, parent);
    dialog.exec();
    result = dialog.ticket().result();
  }
  gate->Leave();
  SendCloseTicketResult(*engine, result);
}

void TicketOpeners::OpenCancel(const OrderInfo& order) const {
  if (!quotes || !engine || !gate || !gate->Enter()) return;
  std::string stopLoss, takeProfit;
  // The order's stop-loss and take-profit prices are looked up by its order number and passed into
  // the cancel values.
  StopPricesOfOrder(order.f[OrderInfo::kOrderNo], stopLoss, takeProfit);
  CancelTicketOpening v = CancelValuesForOrder(order, stopLoss, takeProfit);
  v.x = shell::AppSettings().PopupWindowPx;
  v.y = shell::AppSettings().PopupWindowPy;
  TicketResult result;
  {
    CancelTicketDialog dialog(*quotes, mainWindow, v, parent);
    dialog.exec();
    result = dialog.ticket().result();
  }
  gate->Leave();
  SendCancelTicketResult(*engine, result);
}

}  // namespace vk
