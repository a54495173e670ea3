/*
 * Builds the conditional-order page: a ticket of radios, boxes and buttons above a
 * conditional-order list, and wires every widget to the CondOrderPage rules object. Most user
 * actions run through Act, which calls one rule, redraws the whole ticket from the rules' state in
 * Show, and moves the focus to the control the rules name. Replies and refresh requests arrive as
 * messages on the QtMessageTarget, which hands them to the rules and redraws. The showing_ flag
 * marks a redraw in progress, so focus events and combo activations caused by Show itself are not
 * sent back to the rules. The page hooks link this page with the stop-order page, and the
 * destructor clears them before tearing down the rules.
 */
#include "client/conditional/ui/cond_order_page_view.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "client/link/request_worker.h"
#include "client/link/ui/qt_message_target.h"
#include "client/link/ui/qt_text.h"
#include "client/orders/ui/contract_box.h"
#include "client/views/page_hooks.h"

namespace vk {
namespace {

// Delete takes the list's base popup command id; pause and activate take the next two ids, so
// OnPopupCommand can tell all three apart.
constexpr int kDeleteCommand = views::kPopupMenuCommand;
constexpr int kPauseCommand = views::kPopupMenuCommand + 1;
constexpr int kActivateCommand = views::kPopupMenuCommand + 2;

// Every non-key-press event yields 0, and Qt key codes are nonzero, so callers treat 0 as "no
// key".
int KeyOf(QEvent* event) {
  return event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->key() : 0;
}
// Both the main Return key and the keypad Enter count.
bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// The button ids are the rules' own enum values, so idClicked and button(id) map directly to the
// rules' side, open/close and reference values.
QRadioButton* Radio(const char* text, const char* colour, QButtonGroup* group, int id) {
  auto* r = new QRadioButton(QString::fromUtf8(text));
  r->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
  group->addButton(r, id);
  return r;
}

// Sets the text only when it differs, so an unchanged box keeps its cursor and selection; setText
// does not emit textEdited, so redrawing never feeds back into the rules.
void SetText(QLineEdit* edit, const std::string& gbk) {
  QString text = FromGbk(gbk);
  if (edit->text() != text) edit->setText(text);
}

}  // namespace

// ---- list -------------------------------------------------------------------

CondOrderListView::CondOrderListView(QWidget* parent, shell::QueryLayout* memory)
    : ListPage(CondOrderPage::Columns(), shell::kCondOrdersList, parent, memory) {
  SetHelpText(CondOrderPage::HelpText());
  SetPopupEntry(QString::fromUtf8("删除"));
  // QAction::triggered carries no row, so pause and activate use the row WantsPopup stored when
  // the menu opened.
  connect(popupMenu()->addAction(QString::fromUtf8("暂停")), &QAction::triggered, this,
          [this] { OnPopupCommand(kPauseCommand, menuRow_); });
  connect(popupMenu()->addAction(QString::fromUtf8("激活")), &QAction::triggered, this,
          [this] { OnPopupCommand(kActivateCommand, menuRow_); });
}

void CondOrderListView::OnRowDoubleClicked(int row, int) {
  if (page) page->DoubleClick(row);
}

// A negative row means the click missed every row: no menu opens, and the stored row is -1.
bool CondOrderListView::WantsPopup(int row) {
  menuRow_ = row;
  return row >= 0;
}

// The page pointer is null once the view's destructor has run, and then every command is dropped.
void CondOrderListView::OnPopupCommand(int command, int row) {
  if (!page) return;
  if (command == kDeleteCommand) page->MenuDelete(row);
  if (command == kPauseCommand) page->MenuPause(row);
  if (command == kActivateCommand) page->MenuActivate(row);
}

void CondOrderListView::OnHeaderClicked(int column) {
  if (page) page->HeaderClicked(column);
}

// ---- page -------------------------------------------------------------------

CondOrderPageView::CondOrderPageView(const QuoteTable* quotes, bool stopOrderRight, QWidget* parent,
                                     shell::QueryLayout* memory)
    : QWidget(parent) {
  setObjectName(QStringLiteral("condOrderPage"));
  // A kWmRequestDone with a nonzero lparam carries a pointer to the finished RequestSlot; the
  // rules take it first and the ticket is redrawn afterwards. The refresh message is the one
  // posted through the page hook. Every message returns 0.
  window_ = std::make_unique<QtMessageTarget>(
      [this](unsigned message, uintptr_t, intptr_t lparam) -> intptr_t {
        if (message == kWmRequestDone && lparam) {
          page_->OnCompletion(*reinterpret_cast<const RequestSlot*>(lparam));
          Show();
        }
        if (message == CondOrderPage::kRefreshMessage) page_->OnRefreshRequest();
        return 0;
      },
      this);
  // The list must exist before the rules, because the rules take its rows; the list gets its back
  // pointer only once the rules exist.
  list_ = new CondOrderListView(this, memory);
  page_ = std::make_unique<CondOrderPage>(list_->rows(), window_.get(), quotes, stopOrderRight);
  list_->page = page_.get();
  // The list's "提示" is this page's "说明".
  list_->helpButton()->setText(QString::fromUtf8("说明"));
  query_ = list_->AddButton(QString::fromUtf8("查询"));
  // Query is called directly rather than through Act, so clicking it neither redraws the ticket
  // nor moves the focus.
  connect(query_, &QPushButton::clicked, this, [this] { page_->Query(); });
  auto* boxes = new QWidget;
  auto* boxRow = new QHBoxLayout(boxes);
  boxRow->setContentsMargins(0, 0, 0, 0);
  deleted_ = new QCheckBox(QString::fromUtf8("显示已删除条件单"));
  stopConds_ = new QCheckBox(QString::fromUtf8("不显示止损止盈条件单"));
  boxRow->addWidget(deleted_);
  boxRow->addWidget(stopConds_);
  list_->SetLeadingControls(boxes);
  // The two filter boxes call the rules without Act; they change only the list, not the ticket.
  connect(deleted_, &QCheckBox::clicked, this, [this](bool on) { page_->SetShowDeleted(on); });
  connect(stopConds_, &QCheckBox::clicked, this, [this](bool on) { page_->SetHideStopConds(on); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(BuildTicket());
  // A stretch factor of 1 gives all extra height to the list, and the ticket keeps its natural
  // height.
  layout->addWidget(list_, 1);

  // The page chain with the stop-order page.
  MessageTarget* target = window_.get();
  // The hook posts rather than calls, so a refresh asked for by another page runs later from this
  // page's message queue, not inside the caller.
  views::PageHooks().refreshCondOrders = [target] { target->Post(CondOrderPage::kRefreshMessage, 0, 0); };
  // The related-orders page reloads the store: the list follows.
  views::PageHooks().refillCondOrders = [this] { page_->Fill(); };
  // Without a stop-order page to answer, the list fills at once.
  page_->postStopChain = [this] {
    if (views::PageHooks().loadStopOrdersOnce) {
      views::PageHooks().loadStopOrdersOnce();
    } else {
      page_->Fill();
    }
  };
  // The drop-down lists of the boxes keep their keys: the Enter that takes
  // an entry must not also move the focus on.
  for (QWidget* w : findChildren<QWidget*>())
    if (w->focusPolicy() != Qt::NoFocus && w->window()->windowType() != Qt::Popup) w->installEventFilter(this);
  // The labels show the broker's texts (order numbers, contract names):
  // never read as markup.
  for (QLabel* label : findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  // Focusing the page focuses the contract box, which matches shownFocus_ starting at kContract.
  setFocusProxy(contract_);
  // The first redraw shows the rules' initial values before any user action.
  Show();
}

CondOrderPageView::~CondOrderPageView() {
  // The hooks are cleared first, so other pages can no longer reach this page while it is torn
  // down.
  views::PageHooks().refreshCondOrders = nullptr;
  views::PageHooks().refillCondOrders = nullptr;
  // No reply reaches the rules once they are gone; the list (a child)
  // writes its layout back as it goes, after the rules.
  window_.reset();
  // Any list callback that arrives while the child list is destroyed finds a null page and does
  // nothing.
  list_->page = nullptr;
  page_.reset();
}

MessageTarget* CondOrderPageView::window() const { return window_.get(); }

// Returns null when no button in the group has that id; the static_cast holds because the groups
// contain only buttons made by Radio.
QRadioButton* CondOrderPageView::sideButton(int side) const {
  return static_cast<QRadioButton*>(side_->button(side));
}
QRadioButton* CondOrderPageView::openCloseButton(int value) const {
  return static_cast<QRadioButton*>(openClose_->button(value));
}
QRadioButton* CondOrderPageView::referenceButton(int value) const {
  return static_cast<QRadioButton*>(reference_->button(value));
}

// The arrows take no focus, so clicking them does not fire FocusIn or move the focus; auto-repeat
// repeats the click while an arrow is held, and each click is one Step through Act.
QWidget* CondOrderPageView::StepBox(QLineEdit* edit, CondOrderPage::Control control) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(edit, 1);
  auto* arrows = new QVBoxLayout;
  arrows->setSpacing(0);
  for (bool up : {true, false}) {
    auto* b = new QToolButton;
    b->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
    b->setFixedSize(16, 11);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    connect(b, &QToolButton::clicked, this, [this, control, up] { Act([&] { page_->Step(control, up); }); });
    arrows->addWidget(b);
  }
  row->addLayout(arrows);
  return box;
}

QWidget* CondOrderPageView::BuildTicket() {
  auto* ticket = new QWidget;
  auto* outer = new QVBoxLayout(ticket);
  outer->setContentsMargins(4, 4, 4, 0);
  outer->setSpacing(4);
  auto* groups = new QHBoxLayout;
  outer->addLayout(groups);

  // " 委托 "
  auto* order = new QGroupBox(QString::fromUtf8(" 委托 "));
  auto* g = new QGridLayout(order);
  g->setVerticalSpacing(3);
  number_ = new QLabel;
  number_->setObjectName(QStringLiteral("condOrderNoLabel"));
  g->addWidget(new QLabel(QString::fromUtf8("条件单号：")), 0, 0);
  g->addWidget(number_, 0, 1);
  side_ = new QButtonGroup(this);
  auto* sides = new QHBoxLayout;
  sides->addWidget(Radio("买入", "red", side_, CondOrderPage::kBuy));
  sides->addWidget(Radio("卖出", "green", side_, CondOrderPage::kSell));
  sides->addStretch();
  g->addWidget(new QLabel(QString::fromUtf8("买卖：")), 1, 0);
  g->addLayout(sides, 1, 1, 1, 2);
  openClose_ = new QButtonGroup(this);
  auto* flags = new QHBoxLayout;
  flags->addWidget(Radio("开仓", "red", openClose_, CondOrderPage::kOpen));
  flags->addWidget(Radio("平仓", "green", openClose_, CondOrderPage::kClose));
  flags->addWidget(Radio("平今", "blue", openClose_, CondOrderPage::kCloseToday));
  hedge_ = new QCheckBox(QString::fromUtf8("保值"));
  flags->addWidget(hedge_);
  flags->addStretch();
  g->addWidget(new QLabel(QString::fromUtf8("开平：")), 2, 0);
  g->addLayout(flags, 2, 1, 1, 2);
  contract_ = NewContractBox(CondOrderPage::ContractChoices());
  name_ = new QLabel;
  QFont nameFont = name_->font();
  nameFont.setPixelSize(16);
  name_->setFont(nameFont);
  name_->setMinimumWidth(96);
  g->addWidget(new QLabel(QString::fromUtf8("合约：")), 3, 0);
  g->addWidget(contract_, 3, 1);
  g->addWidget(name_, 3, 2);
  codes_ = new QComboBox;
  g->addWidget(new QLabel(QString::fromUtf8("交易编码：")), 4, 0);
  g->addWidget(codes_, 4, 1, 1, 2);
  quantity_ = new QLineEdit;
  price_ = new QLineEdit;
  g->addWidget(new QLabel(QString::fromUtf8("数量：")), 5, 0);
  g->addWidget(StepBox(quantity_, CondOrderPage::kQuantity), 5, 1);
  g->addWidget(new QLabel(QString::fromUtf8("价格：")), 6, 0);
  g->addWidget(StepBox(price_, CondOrderPage::kPrice), 6, 1);
  // The stretch factors split the width 3:2 between the order group and the trigger group.
  groups->addWidget(order, 3);

  // " 条件触发设置 "
  auto* trigger = new QGroupBox(QString::fromUtf8(" 条件触发设置 "));
  auto* t = new QGridLayout(trigger);
  reference_ = new QButtonGroup(this);
  auto* refs = new QHBoxLayout;
  refs->addWidget(Radio("最新价", "black", reference_, CondOrderPage::kLast));
  refs->addWidget(Radio("卖出价", "black", reference_, CondOrderPage::kAsk));
  refs->addWidget(Radio("买入价", "black", reference_, CondOrderPage::kBid));
  refs->addStretch();
  t->addWidget(new QLabel(QString::fromUtf8("当")), 0, 0);
  t->addLayout(refs, 0, 1, 1, 2);
  comparison_ = new QLabel;
  comparison_->setObjectName(QStringLiteral("comparisonLabel"));
  trigger_ = new QLineEdit;
  t->addWidget(comparison_, 1, 0);
  t->addWidget(StepBox(trigger_, CondOrderPage::kTrigger), 1, 1);
  t->addWidget(new QLabel(QString::fromUtf8("时触发")), 1, 2);
  confirm_ = new QPushButton(QString::fromUtf8("确认"));
  clear_ = new QPushButton(QString::fromUtf8("清空"));
  auto* actions = new QHBoxLayout;
  actions->addStretch();
  actions->addWidget(confirm_);
  actions->addWidget(clear_);
  t->addLayout(actions, 2, 0, 1, 3);
  // The empty stretching row keeps the trigger rows at the top of the group.
  t->setRowStretch(3, 1);
  groups->addWidget(trigger, 2);

  available_ = new QPushButton;
  available_->setObjectName(QStringLiteral("availableButton"));
  outer->addWidget(available_);

  // Bindings.
  connect(side_, &QButtonGroup::idClicked, this, [this](int id) { Act([&] { page_->SetSide(id); }); });
  connect(openClose_, &QButtonGroup::idClicked, this, [this](int id) { Act([&] { page_->SetOpenClose(id); }); });
  connect(reference_, &QButtonGroup::idClicked, this, [this](int id) { Act([&] { page_->SetReference(id); }); });
  connect(hedge_, &QCheckBox::clicked, this, [this](bool on) { Act([&] { page_->SetHedge(on); }); });
  connect(contract_->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { Act([&] { page_->TypeContract(ToGbk(text)); }); });
  connect(contract_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    // Activations caused by Show's own updates, and index -1, are ignored.
    if (showing_ || index < 0) return;
    Act([&] { page_->SelectContract(ToGbk(contract_->itemText(index))); });
  });
  // Choosing a trading code and typing quantity, price or trigger bypass Act: the rules store the
  // value, but the ticket is not redrawn and the focus stays put while typing.
  connect(codes_, qOverload<int>(&QComboBox::activated), this, [this](int index) { page_->SelectCode(index); });
  connect(quantity_, &QLineEdit::textEdited, this, [this](const QString& s) { page_->SetQuantity(ToGbk(s)); });
  connect(price_, &QLineEdit::textEdited, this, [this](const QString& s) { page_->SetPrice(ToGbk(s)); });
  connect(trigger_, &QLineEdit::textEdited, this, [this](const QString& s) { page_->SetTrigger(ToGbk(s)); });
  connect(available_, &QPushButton::clicked, this, [this] { Act([&] { page_->QueryAvailable(); }); });
  connect(confirm_, &QPushButton::clicked, this, [this] { Act([&] { page_->Submit(); }); });
  connect(clear_, &QPushButton::clicked, this, [this] { Act([&] { page_->ClearClicked(); }); });
  return ticket;
}

void CondOrderPageView::Show() {
  // The flag stays set for the whole redraw, so focus and activation signals raised by these
  // updates are not passed back to the rules.
  showing_ = true;
  const CondOrderPage& p = *page_;
  const bool locked = p.modifyMode();
  // The rules' side, open/close and reference values must be ids of existing buttons; button()
  // would otherwise return null.
  side_->button(p.side())->setChecked(true);
  openClose_->button(p.openClose())->setChecked(true);
  reference_->button(p.reference())->setChecked(true);
  // In modify mode the side radios, the contract box and the code box are disabled, so a loaded
  // order keeps its side, contract and code.
  for (QAbstractButton* b : side_->buttons()) b->setEnabled(!locked);
  hedge_->setChecked(p.hedge());
  comparison_->setText(FromGbk(p.comparisonText()));
  number_->setText(FromGbk(p.numberLabel()));
  name_->setText(FromGbk(p.nameLabel()));
  if (contract_->lineEdit()->text() != FromGbk(p.contractText())) {
    // Clearing the current index first lets the edit text be set freely; end(false) puts the
    // cursor after the text without selecting it.
    contract_->setCurrentIndex(-1);
    contract_->lineEdit()->setText(FromGbk(p.contractText()));
    contract_->lineEdit()->end(false);
  }
  contract_->setEnabled(!locked);
  QStringList entries;
  for (const auto& e : p.codeEntries()) entries << FromGbk(e);
  QStringList shown;
  for (int i = 0; i < codes_->count(); ++i) shown << codes_->itemText(i);
  // The items are rebuilt only when the list has changed, so the box keeps its state while the
  // entries are the same.
  if (shown != entries) {
    codes_->clear();
    codes_->addItems(entries);
  }
  // An index of -1 from the rules leaves no code selected.
  codes_->setCurrentIndex(p.selectedCode());
  codes_->setEnabled(!locked);
  SetText(quantity_, p.quantity());
  SetText(price_, p.price());
  SetText(trigger_, p.trigger());
  // With no available-quantity text from the rules, the button shows the empty labels.
  available_->setText(p.availableText().empty() ? QString::fromUtf8("可用:  可开:  可平:")
                                                : FromGbk(p.availableText()));
  showing_ = false;
}

CondOrderPage::Control CondOrderPageView::ControlOf(QObject* w) const {
  // The combo's line edit is what actually takes the focus, so it counts as the contract control
  // too.
  if (w == contract_ || w == contract_->lineEdit()) return CondOrderPage::kContract;
  if (w == codes_) return CondOrderPage::kCodes;
  if (w == quantity_) return CondOrderPage::kQuantity;
  if (w == price_) return CondOrderPage::kPrice;
  if (w == trigger_) return CondOrderPage::kTrigger;
  if (w == available_) return CondOrderPage::kAvailable;
  if (w == confirm_) return CondOrderPage::kConfirm;
  if (w == clear_) return CondOrderPage::kClear;
  if (w == query_) return CondOrderPage::kQuery;
  return CondOrderPage::kOther;
}

// kOther and any other control without a widget give null, and then Act moves no focus.
QWidget* CondOrderPageView::WidgetOf(CondOrderPage::Control c) const {
  switch (c) {
    case CondOrderPage::kContract: return contract_;
    case CondOrderPage::kCodes: return codes_;
    case CondOrderPage::kQuantity: return quantity_;
    case CondOrderPage::kPrice: return price_;
    case CondOrderPage::kTrigger: return trigger_;
    case CondOrderPage::kAvailable: return available_;
    case CondOrderPage::kConfirm: return confirm_;
    case CondOrderPage::kClear: return clear_;
    case CondOrderPage::kQuery: return query_;
    default: return nullptr;
  }
}

// The focus moves only when the rules' choice differs from the last one shown, so focus the user
// moved by hand is not pulled back on every action. For example, after "M2705" is typed, the rules
// name kQuantity while kContract was shown, so the quantity box takes the focus.
void CondOrderPageView::Act(const std::function<void()>& rule) {
  rule();
  Show();
  if (page_->focus() != shownFocus_) {
    shownFocus_ = page_->focus();
    if (QWidget* w = WidgetOf(shownFocus_)) w->setFocus();
  }
}

bool CondOrderPageView::eventFilter(QObject* watched, QEvent* event) {
  // The new control is recorded as shown before the rules run, so Act moves the focus only if the
  // rules pick a different control; the event itself is never consumed.
  if (event->type() == QEvent::FocusIn && !showing_) {
    CondOrderPage::Control at = ControlOf(watched);
    shownFocus_ = at;
    // Leaving the contract box loads the contract; the rules may then send
    // the focus on.
    Act([&] { page_->FocusChanged(at); });
    return QWidget::eventFilter(watched, event);
  }
  const int key = KeyOf(event);
  if (!key) return QWidget::eventFilter(watched, event);
  // Escape is consumed on every filtered widget.
  if (key == Qt::Key_Escape) return true;
  const CondOrderPage::Control at = ControlOf(watched);
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    // Up and Down step only the three numeric boxes. With a price tick of 1, Down on a price of
    // "3150" gives "3149"; on any other control the arrows keep their usual meaning.
    if (at == CondOrderPage::kQuantity || at == CondOrderPage::kPrice || at == CondOrderPage::kTrigger) {
      Act([&] { page_->Step(at, key == Qt::Key_Up); });
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  if (!IsEnter(key)) return QWidget::eventFilter(watched, event);
  switch (at) {
    case CondOrderPage::kConfirm: Act([&] { page_->Submit(); }); return true;
    case CondOrderPage::kClear: Act([&] { page_->ClearClicked(); }); return true;
    // Enter on the query button runs Query without Act, the same as a click.
    case CondOrderPage::kQuery: page_->Query(); return true;
    case CondOrderPage::kAvailable:
      Act([&] { page_->QueryAvailable(); });
      // After the available-quantity query, the focus moves on to the next control.
      focusNextChild();
      return true;
    default:
      // The list keeps Enter for itself; everywhere else Enter moves on.
      if (watched == static_cast<QObject*>(list_->list())) return QWidget::eventFilter(watched, event);
      focusNextChild();
      return true;
  }
}

void CondOrderPageView::keyPressEvent(QKeyEvent* event) {
  // Escape is accepted here so it does not reach the parent, and the page stays visible.
  if (event->key() == Qt::Key_Escape) return event->accept();
  QWidget::keyPressEvent(event);
}

}  // namespace vk
