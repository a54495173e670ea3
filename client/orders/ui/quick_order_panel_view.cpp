/*
 * Puts the quick-order panel's rules (QuickOrderPanel) on screen as a grid of fields, a column of
 * available quantities and a quote area. Trader input reaches the rules three ways: the event
 * filter turns Enter, Tab, the arrows and the side keys into rule calls, the widgets' user signals
 * pass edits and choices, and a focus watch reports where the trader moved the focus. After each
 * call, Refresh copies the rules' state back into every widget and FocusCurrent puts the focus
 * where the rules point. The refreshing_ flag, together with signal blockers, keeps the screen's
 * own changes during a refresh or a reply from being fed back to the rules as the trader's.
 */
#include "client/orders/ui/quick_order_panel_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include "client/link/ui/qt_message_target.h"
#include "client/link/ui/qt_text.h"
#include "client/orders/ui/contract_box.h"
#include "client/shell/settings.h"
#include "platform/prompts.h"

namespace vk {
namespace {

// Texts from records (contract names, quotes) are shown as they are, never
// as markup.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* Label(const char* utf8, QWidget* parent) { return PlainLabel(QString::fromUtf8(utf8), parent); }

}  // namespace

QuickOrderPanelView::QuickOrderPanelView(QuoteTable& quotes, QuickOrderPanel::Hooks hooks, QWidget* parent)
    : QWidget(parent) {
  // Replies to the panel's requests arrive here as messages whose lparam points to the request
  // slot; any other message, or one with a null slot, is ignored.
  window_ = std::make_unique<QtMessageTarget>([this](unsigned message, uintptr_t, intptr_t lparam) -> intptr_t {
    if (message == QuickOrderPanel::kReplyMessage && lparam) {
      // A reply moves the focus only where its rule moves it; boxes it
      // shows meanwhile are no move of the trader's.
      QuickOrderPanel::Control before = panel_->focus();
      // The flag is set around OnReply so that the focus watch, the contract text handler and the
      // contract FocusIn check ignore focus moves made while the reply runs, such as a message box
      // it opens.
      refreshing_ = true;
      panel_->OnReply(*reinterpret_cast<RequestSlot*>(lparam));
      refreshing_ = false;
      Refresh();
      // The focus is moved only when the reply changed the rules' focus; otherwise the trader is
      // left where they are.
      if (panel_->focus() != before) FocusCurrent();
    }
    return 0;
  }, this);
  // The panel is made after window_ because it is handed window_ as the target its replies come
  // back to.
  panel_ = std::make_unique<QuickOrderPanel>(quotes, window_.get(), std::move(hooks));

  // The panel fits the upper area of the trading view at the main window's
  // default size (about 460 x 135 pixels): the fields, the availability and
  // the quote area side by side, in the tickets' 12-pixel font.
  QFont small = font();
  small.setPixelSize(12);
  setFont(small);
  contract_ = NewContractBox(ContractCodes(), this);
  contract_->setFixedWidth(76);
  note_ = PlainLabel(QString(), this);
  codes_ = new QComboBox(this);
  codes_->setFixedWidth(150);
  codes_->view()->setMinimumWidth(170);
  buySell_ = new QComboBox(this);
  buySell_->addItem(FromGbk(QuickOrderPanel::BuySellEntry("0")));
  buySell_->addItem(FromGbk(QuickOrderPanel::BuySellEntry("1")));
  buySell_->setItemData(0, QColor(Qt::red), Qt::ForegroundRole);
  buySell_->setItemData(1, QColor(Qt::blue), Qt::ForegroundRole);
  openClose_ = new QComboBox(this);
  // Each entry carries its flag as item data, so the listed order (0, 2, 1) need not match the
  // flag values; both Refresh and the activated handler go by the data, not by the index.
  for (const char* flag : {"0", "2", "1"}) openClose_->addItem(FromGbk(QuickOrderPanel::OpenCloseEntry(flag)), flag);
  price_ = new QLineEdit(this);
  lots_ = new QLineEdit(this);
  buySell_->setFixedWidth(68);
  openClose_->setFixedWidth(68);
  price_->setFixedWidth(68);
  lots_->setFixedWidth(68);
  hedge_ = new QCheckBox(QString::fromUtf8("保值"), this);
  query_ = new QPushButton(QString::fromUtf8("可用"), this);
  // These edits are read-only and outside the focus chain, so neither Tab nor the rules' moves
  // ever land in them; only Refresh writes them.
  for (auto*& edit : available_) {
    edit = new QLineEdit(this);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setFixedWidth(78);
    QPalette p = edit->palette();
    p.setColor(QPalette::Text, QColor(160, 0, 96));  // purple-red
    edit->setPalette(p);
  }
  for (auto*& label : quote_) label = PlainLabel(QString(), this);
  QFont big = small;
  big.setPixelSize(16);
  quote_[QuoteArea::kName]->setFont(big);
  quote_[QuoteArea::kLast]->setFont(big);
  send_ = new QPushButton(QString::fromUtf8("发出委托"), this);
  park_ = new QPushButton(QString::fromUtf8("预埋委托"), this);

  // The fields: contract and its note, codes, side and open/close, price
  // and lots (their order by JGFirst), hedge and the two buttons.
  grid_ = new QGridLayout;
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(3);
  grid_->setVerticalSpacing(2);
  grid_->addWidget(Label("合约", this), 0, 0);
  grid_->addWidget(contract_, 0, 1);
  grid_->addWidget(note_, 0, 2, 1, 2);
  grid_->addWidget(Label("编码", this), 1, 0);
  grid_->addWidget(codes_, 1, 1, 1, 3);
  grid_->addWidget(Label("买卖", this), 2, 0);
  grid_->addWidget(buySell_, 2, 1);
  grid_->addWidget(Label("开平", this), 2, 2);
  grid_->addWidget(openClose_, 2, 3);
  priceLabel_ = Label("价格", this);
  lotsLabel_ = Label("数量", this);
  PlacePriceAndLots();
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(3);
  buttons->addWidget(hedge_);
  buttons->addWidget(send_);
  buttons->addWidget(park_);
  grid_->addLayout(buttons, 4, 0, 1, 4);
  auto* availability = new QVBoxLayout;
  availability->setSpacing(2);
  availability->addWidget(query_);
  for (auto* edit : available_) availability->addWidget(edit);
  availability->addStretch(1);
  auto* quoteGrid = new QGridLayout;
  quoteGrid->setHorizontalSpacing(6);
  quoteGrid->setVerticalSpacing(1);
  quoteGrid->addWidget(quote_[QuoteArea::kName], 0, 0, 1, 2);
  quoteGrid->addWidget(quote_[QuoteArea::kLast], 1, 0);
  quoteGrid->addWidget(quote_[QuoteArea::kChange], 1, 1);
  quoteGrid->addWidget(quote_[QuoteArea::kAsk], 2, 0);
  quoteGrid->addWidget(quote_[QuoteArea::kAskVolume], 2, 1);
  quoteGrid->addWidget(quote_[QuoteArea::kBid], 3, 0);
  quoteGrid->addWidget(quote_[QuoteArea::kBidVolume], 3, 1);
  quoteGrid->addWidget(quote_[QuoteArea::kUpper], 4, 0);
  quoteGrid->addWidget(quote_[QuoteArea::kLower], 4, 1);
  quoteGrid->setRowStretch(5, 1);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  outer->setSpacing(6);
  outer->addLayout(grid_);
  outer->addLayout(availability);
  outer->addLayout(quoteGrid);
  outer->addStretch(1);

  // With the filter on these controls, eventFilter sees their keys before the widgets do. The
  // contract box's line edit needs a filter of its own because the keys typed into an editable
  // combo box go to that edit.
  for (QWidget* w : std::initializer_list<QWidget*>{contract_, codes_, buySell_, openClose_, price_, lots_, send_, hedge_})
    w->installEventFilter(this);
  contract_->lineEdit()->installEventFilter(this);

  // Every change to the contract text goes to the rules except while refreshing. After then moves
  // the focus wherever the rules now point, for example on to the lots once a whole code has been
  // typed.
  connect(contract_, &QComboBox::editTextChanged, this, [this](const QString& text) {
    if (refreshing_) return;
    panel_->TypeContract(ToGbk(text));
    After();
  });
  connect(contract_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    panel_->SelectContract(ToGbk(contract_->itemText(index)));
    After();
  });
  // Choosing a trade code only refreshes the screen; the focus stays where the trader is.
  connect(codes_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    panel_->SelectCode(index);
    Refresh();
  });
  // Index 0 is the buy entry ("0") and index 1 the sell entry ("1"), in the order they were added
  // above.
  connect(buySell_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    panel_->SetBuySell(index == 0 ? "0" : "1");
    Refresh();
  });
  connect(openClose_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    panel_->SetOpenClose(openClose_->itemData(index).toString().toStdString());
  });
  // textEdited fires only for the trader's own edits, not for setText in Refresh, so these
  // handlers need no refreshing_ check and trigger no refresh themselves.
  connect(price_, &QLineEdit::textEdited, this, [this](const QString& t) { panel_->SetPrice(ToGbk(t)); });
  connect(lots_, &QLineEdit::textEdited, this, [this](const QString& t) { panel_->SetLots(ToGbk(t)); });
  connect(hedge_, &QCheckBox::clicked, this, [this](bool on) {
    panel_->SetHedge(on);
    Refresh();
  });
  // When loading fails, the rules' message is shown in a box titled 系统信息; the screen is refreshed
  // either way.
  connect(query_, &QPushButton::clicked, this, [this] {
    std::string message;
    if (!panel_->LoadCodesAndAvailability(message)) GetPrompts().Message(message, ToGbk(QString::fromUtf8("系统信息")));
    Refresh();
  });
  connect(send_, &QPushButton::clicked, this, [this] {
    panel_->Send();
    After();
  });
  connect(park_, &QPushButton::clicked, this, [this] {
    panel_->Park();
    After();
  });
  // Where the trader puts the focus (mouse, keys Qt handles itself) is
  // where the panel's rules take it from; the screen's own moves while it
  // refreshes are not the trader's.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (refreshing_) return;
    // A focus outside this view, or on a widget that maps to no control, counts as kNone, so
    // leaving the panel is reported too. The rules only hear of real changes.
    QuickOrderPanel::Control at = now && isAncestorOf(now) ? ControlOf(now) : QuickOrderPanel::kNone;
    if (at != panel_->focus()) panel_->FocusChanged(at);
  });
  // Once a second the quote area is updated from the rules' Tick; the Refresh after it makes the
  // widgets start from the rules' state.
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { RefreshQuote(); });
  timer_->start(1000);
  Refresh();
}

// panel_ is a member, so it is destroyed when this body ends, before the QWidget base deletes the
// children. Cutting the qApp focus watch and every child's signals to this view keeps those late
// signals from calling into a destroyed panel.
QuickOrderPanelView::~QuickOrderPanelView() {
  // The children go after this body (and after the panel's rules), moving
  // the focus and closing their lists as they go: nothing of that reaches
  // the rules any more.
  disconnect(focusWatch_);
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

void QuickOrderPanelView::PlacePriceAndLots() {
  // The first of price and lots (JGFirst) comes first in its row.
  bool priceFirst = shell::AppSettings().JGFirst == 1;
  // With JGFirst equal to 1 the row reads 价格, price, 数量, lots in columns 0 to 3; any other value
  // swaps the two pairs.
  grid_->addWidget(priceFirst ? priceLabel_ : lotsLabel_, 3, 0);
  grid_->addWidget(priceFirst ? price_ : lots_, 3, 1);
  grid_->addWidget(priceFirst ? lotsLabel_ : priceLabel_, 3, 2);
  grid_->addWidget(priceFirst ? lots_ : price_, 3, 3);
}

void QuickOrderPanelView::RefreshQuote() {
  // Tick returns one bit per quote static, and only the statics whose bit is set are rewritten; a
  // change to the last price alone, for example, touches one label.
  auto changed = panel_->Tick();
  for (size_t i = 0; i < QuoteArea::kStatics; ++i)
    if (changed.test(i)) quote_[i]->setText(FromGbk(panel_->quoteArea().text[i]));
}

void QuickOrderPanelView::Refresh() {
  refreshing_ = true;
  // The blockers keep the combo boxes and the hedge box silent while they are set. The line edits
  // need no blocker, since setText never emits textEdited.
  QSignalBlocker b1(contract_), b2(codes_), b3(buySell_), b4(openClose_), b5(hedge_);
  QString contract = FromGbk(panel_->contract());
  // The text is set only when it differs, so the cursor in the field the trader is typing in is
  // not reset on every refresh; the price and lots edits below follow the same rule.
  if (contract_->currentText() != contract) contract_->setEditText(contract);
  note_->setText(FromGbk(panel_->contractNote()));
  // The code list is rebuilt from the rules on every refresh, and the rules' selected index is
  // then chosen.
  codes_->clear();
  for (const auto& code : panel_->codes()) codes_->addItem(FromGbk(TradeCodeEntryText(code)));
  codes_->setCurrentIndex(panel_->selectedCode());
  buySell_->setCurrentIndex(panel_->buySell() == "0" ? 0 : 1);
  QPalette p = buySell_->palette();
  // The side box takes red for buy ("0") and blue otherwise, matching the colours of its list
  // entries.
  p.setColor(QPalette::ButtonText, panel_->buySell() == "0" ? QColor(Qt::red) : QColor(Qt::blue));
  p.setColor(QPalette::Text, panel_->buySell() == "0" ? QColor(Qt::red) : QColor(Qt::blue));
  buySell_->setPalette(p);
  // The flag is looked up in the item data. A flag other than 0, 2 or 1 gives -1, which leaves the
  // box showing no entry.
  openClose_->setCurrentIndex(openClose_->findData(QString::fromStdString(panel_->openClose())));
  if (price_->text() != FromGbk(panel_->price())) price_->setText(FromGbk(panel_->price()));
  if (lots_->text() != FromGbk(panel_->lots())) lots_->setText(FromGbk(panel_->lots()));
  hedge_->setChecked(panel_->hedge());
  for (size_t i = 0; i < available_.size(); ++i) available_[i]->setText(FromGbk(panel_->available()[i]));
  for (size_t i = 0; i < QuoteArea::kStatics; ++i) {
    QString text = FromGbk(panel_->quoteArea().text[i]);
    if (quote_[i]->text() != text) quote_[i]->setText(text);
  }
  send_->setEnabled(panel_->sendEnabled());
  park_->setEnabled(panel_->parkEnabled());
  refreshing_ = false;
}

// Controls with no widget here, kNone among them, give null, and FocusCurrent then leaves the
// focus unchanged.
QWidget* QuickOrderPanelView::WidgetOf(QuickOrderPanel::Control c) const {
  switch (c) {
    case QuickOrderPanel::kContract: return contract_;
    case QuickOrderPanel::kBuySell: return buySell_;
    case QuickOrderPanel::kOpenClose: return openClose_;
    case QuickOrderPanel::kPrice: return price_;
    case QuickOrderPanel::kLots: return lots_;
    case QuickOrderPanel::kSend: return send_;
    case QuickOrderPanel::kCodes: return codes_;
    default: return nullptr;
  }
}

QuickOrderPanel::Control QuickOrderPanelView::ControlOf(QObject* w) const {
  // Both the contract box and its line edit count as the contract, because the focus and the keys
  // actually sit on the edit.
  if (w == contract_ || w == contract_->lineEdit()) return QuickOrderPanel::kContract;
  if (w == buySell_) return QuickOrderPanel::kBuySell;
  if (w == openClose_) return QuickOrderPanel::kOpenClose;
  if (w == price_) return QuickOrderPanel::kPrice;
  if (w == lots_) return QuickOrderPanel::kLots;
  if (w == send_) return QuickOrderPanel::kSend;
  if (w == codes_) return QuickOrderPanel::kCodes;
  return QuickOrderPanel::kNone;
}

void QuickOrderPanelView::FocusCurrent() {
  if (QWidget* w = WidgetOf(panel_->focus())) {
    w->setFocus();
    // With more than one trade code the list opens at once, so the trader can pick with Up and
    // Down, which the filter leaves to this box.
    if (w == codes_ && panel_->codes().size() > 1) codes_->showPopup();
  }
}

void QuickOrderPanelView::After() {
  Refresh();
  FocusCurrent();
}

bool QuickOrderPanelView::eventFilter(QObject* watched, QEvent* event) {
  QuickOrderPanel::Control control = ControlOf(watched);
  // Entering the contract box tells the rules, unless the focus arrived there through a refresh or
  // a reply.
  if (event->type() == QEvent::FocusIn && control == QuickOrderPanel::kContract && !refreshing_) {
    panel_->ContractFocused();
    Refresh();
  }
  // Only key presses on mapped controls are handled here. The hedge box maps to none, so its keys,
  // like all other events, go on to Qt.
  if (event->type() != QEvent::KeyPress || control == QuickOrderPanel::kNone) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (key->isAutoRepeat()) return true;  // a held key is one press
      // Ctrl+Enter is taken only when CtrlEnter accepts it; otherwise it falls through and acts as
      // a plain Enter on the current control.
      if ((key->modifiers() & Qt::ControlModifier) && panel_->CtrlEnter()) {
        After();
        return true;
      }
      panel_->Enter(control);
      After();
      // Returning true keeps the key from the widget, so Qt never moves the focus or presses a
      // button on its own.
      return true;
    case Qt::Key_Down:
    case Qt::Key_Tab:
      // On the codes box, Down and Up stay with the combo box so it can walk its entries; on every
      // other control they move like Tab and Shift+Tab.
      if (control == QuickOrderPanel::kCodes && key->key() == Qt::Key_Down) break;
      // Move changes only the rules' focus, so FocusCurrent applies it without a refresh.
      panel_->Move(control, true);
      FocusCurrent();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Backtab:
      if (control == QuickOrderPanel::kCodes && key->key() == Qt::Key_Up) break;
      panel_->Move(control, false);
      FocusCurrent();
      return true;
    case Qt::Key_1:
    case Qt::Key_3:
      // On the side box, 1 and 3 go to the rules as side keys; on any other control they are
      // ordinary typing.
      if (control == QuickOrderPanel::kBuySell) {
        panel_->BuySellKey(key->key() == Qt::Key_1 ? '1' : '3');
        Refresh();
        return true;
      }
      break;
    case Qt::Key_Escape:
      // Escape is kept from every mapped control, so neither the widget nor its parents receive
      // it.
      return true;  // swallowed
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vk
