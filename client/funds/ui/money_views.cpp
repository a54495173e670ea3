/*
 * Builds the on-screen forms for three money pages, transfer, reserved withdrawal and password
 * change, and ties each form to the plain page object that holds its state and rules. Each form
 * owns a QtMessageTarget whose handler comes from Dispatch, and the page object is created after
 * it with that target in its hooks. A user action runs Pull, which copies the boxes into the
 * page's fields, then a page method, then Show, which copies the page's fields back into the
 * widgets, wipes the page's password copies, rebuilds lists whose row count changed and moves
 * focus where the page asks. Request completions take the same route: the target's handler calls
 * the page's OnRequestDone and then, on the transfer and reservation pages, Show. Event filters
 * installed on the input controls implement the keyboard order (Enter, Up, Down) and swallow Tab
 * or Escape.
 */
#include "client/funds/ui/money_views.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include "client/link/ui/qt_message_target.h"
#include "client/link/ui/qt_text.h"
#include "platform/secret.h"

namespace vk {
namespace {

// One report-list column: a header title, a pixel width where 0 hides the column, and an alignment
// used by both the header and every row AddRow adds.
struct Column {
  const char* title;  // UTF-8
  int width;
  Qt::Alignment align = Qt::AlignLeft;
};

// A report list: whole-row selection, headers the user can drag.
QTreeWidget* ReportList(std::initializer_list<Column> columns, QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setAllColumnsShowFocus(true);
  list->header()->setSectionsMovable(true);
  // With stretching off, each column keeps exactly the width given here, even when the list is
  // wider than their sum.
  list->header()->setStretchLastSection(false);
  QStringList titles;
  for (const Column& c : columns) titles << QString::fromUtf8(c.title);
  list->setHeaderLabels(titles);
  int i = 0;
  for (const Column& c : columns) {
    // The header item is where each column's alignment is stored; AddRow reads it back, so the
    // Column list is the only place alignment is set.
    list->headerItem()->setTextAlignment(i, c.align | Qt::AlignVCenter);
    list->setColumnWidth(i, c.width);
    // A width of 0 hides the column, as the transfer page does with its fourth, currency-code
    // column; the data stays in the row.
    if (c.width == 0) list->setColumnHidden(i, true);
    ++i;
  }
  return list;
}

// Appends one row whose cells come from GBK-encoded texts given in column order, each cell taking
// its column's header alignment.
void AddRow(QTreeWidget* list, const std::vector<std::string>& texts) {
  auto* item = new QTreeWidgetItem(list);
  for (size_t i = 0; i < texts.size(); ++i) {
    item->setText(static_cast<int>(i), FromGbk(texts[i]));
    item->setTextAlignment(static_cast<int>(i),
                           Qt::Alignment::fromInt(list->headerItem()->textAlignment(static_cast<int>(i))));
  }
}

QLabel* Label(const char* utf8, QWidget* parent) {
  auto* l = new QLabel(QString::fromUtf8(utf8), parent);
  // Plain-text format, so a label is never interpreted as rich text.
  l->setTextFormat(Qt::PlainText);
  return l;
}

QLineEdit* Box(QWidget* parent, bool readOnly = false, bool password = false) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(readOnly);
  if (password) e->setEchoMode(QLineEdit::Password);
  return e;
}

// A label and its box side by side.
void Place(QLabel* label, QWidget* box, int x, int y, int labelWidth = 60, int boxWidth = 120) {
  label->setGeometry(x, y + 3, labelWidth, 20);
  box->setGeometry(x + labelWidth, y, boxWidth, 24);
}

// Copies a password box into `out`; the box keeps its text.
void TakePassword(QLineEdit* box, std::string& out) {
  QString text = box->text();
  out = ToGbk(text);
  text.fill(QChar(0));
}

// Shows GBK text in a read-only box and colours it. With redWhenNegative false the text is always
// red (255, 0, 128); with true it is red only when ReservationPage::IsNegative accepts the text,
// black otherwise.
void SetReadOnlyText(QLineEdit* box, const std::string& gbk, bool redWhenNegative) {
  box->setText(FromGbk(gbk));
  QPalette p = box->palette();
  bool red = redWhenNegative ? ReservationPage::IsNegative(gbk) : true;
  p.setColor(QPalette::Text, red ? QColor(255, 0, 128) : QColor(Qt::black));
  box->setPalette(p);
}

// Returns the key of a key press and -1 for every other event, including key releases, so the
// filters can compare keys without checking the event type first.
int KeyOf(QEvent* event) {
  return event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->key() : -1;
}

// Treats the main Return key and the keypad Enter key alike.
bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Builds the handler a page's QtMessageTarget runs. A kWmRequestDone message with a non-zero
// lParam is read as a pointer to the finished RequestSlot and handed to done; kWmMoneyFollowUp
// runs followUp only if one was given. Every message returns 0, and a zero lParam is ignored.
std::function<intptr_t(unsigned, uintptr_t, intptr_t)> Dispatch(std::function<void(RequestSlot&)> done,
                                                               std::function<void()> followUp) {
  return [done = std::move(done), followUp = std::move(followUp)](unsigned msg, uintptr_t, intptr_t lp) -> intptr_t {
    if (msg == kWmRequestDone && lp) done(*reinterpret_cast<RequestSlot*>(lp));
    if (msg == kWmMoneyFollowUp && followUp) followUp();
    return 0;
  };
}

}  // namespace

// Closes the popup first, then runs onClose if it is set; the transfer page uses this to move
// focus on once a kind is picked.
void ClosingComboBox::hidePopup() {
  QComboBox::hidePopup();
  if (onClose) onClose();
}

// The page's 1-second timer (it settles money requests whose outcome is
// unknown once the link is back).
static void StartSettleTimer(QWidget* owner, std::function<void()> tick) {
  auto* timer = new QTimer(owner);
  // Passing owner as the context object disconnects the tick when owner is destroyed, and
  // parenting the timer to owner deletes it at the same time.
  QObject::connect(timer, &QTimer::timeout, owner, std::move(tick));
  timer->start(1000);
}

// ---- transfer page ------------------------------------------------------------------

TransferPageView::TransferPageView(QWidget* parent, std::function<void(const std::string&, int)> alert)
    : QWidget(parent) {
  // window_ must exist before page_, because the page's hooks keep window_.get(). This page has no
  // follow-up handler; a completion updates the page, then the widgets.
  window_ = std::make_unique<QtMessageTarget>(
      Dispatch([this](RequestSlot& s) { page_->OnRequestDone(s); Show(); }, {}), this);
  page_ = std::make_unique<TransferPage>(MoneyPageHooks{window_.get(), std::move(alert)});
  StartSettleTimer(this, [this] { page_->Tick(); });

  accounts_ = ReportList({{"银行代码", 64}, {"银行简称", 64}, {"银行帐号", 144}, {"货币代码", 0}}, this);
  // The account rows are filled once, from the page's accounts at construction, with fields f[0]
  // to f[3] in column order.
  for (const BankAccountInfo& a : page_->accounts()) AddRow(accounts_, {a.f[0], a.f[1], a.f[2], a.f[3]});
  accounts_->setGeometry(4, 4, 290, 164);
  code_ = Box(this, true);
  name_ = Box(this, true);
  account_ = Box(this, true);
  transferable_ = Box(this, true);
  Place(Label("银行代码", this), code_, 300, 4);
  Place(Label("银行简称", this), name_, 300, 32);
  Place(Label("银行帐号", this), account_, 300, 60, 60, 160);
  Place(Label("可转资金", this), transferable_, 300, 88);
  // Starts empty; with redWhenNegative false the box's text colour is red from the outset.
  SetReadOnlyText(transferable_, "", false);
  kind_ = new ClosingComboBox(this);
  for (const auto& k : TransferPage::Kinds()) kind_->addItem(FromGbk(k.entry));
  // Picking a kind from the drop-down moves focus straight to the funds password box.
  kind_->onClose = [this] { funds_->setFocus(); };
  funds_ = Box(this, false, true);
  bank_ = Box(this, false, true);
  amount_ = Box(this);
  Place(Label("转帐类别", this), kind_, 530, 4, 60, 140);
  Place(Label("资金密码", this), funds_, 530, 32, 60, 140);
  Place(Label("银行密码", this), bank_, 530, 60, 60, 140);
  Place(Label("转帐金额", this), amount_, 530, 88, 60, 140);
  send_ = new QPushButton(QString::fromUtf8("发送"), this);
  send_->setDefault(true);
  send_->setGeometry(590, 124, 80, 25);
  query_ = new QPushButton(QString::fromUtf8("查询转帐"), this);
  query_->setGeometry(680, 124, 80, 25);
  // Its geometry is set in resizeEvent, since it fills whatever space the view has below the fixed
  // controls.
  transfers_ = ReportList({{"流水号", 96}, {"银行代码", 64}, {"银行简称", 64}, {"银行帐号", 144}, {"操作时间", 64},
                           {"操作类别", 64}, {"金额", 80}, {"处理状态", 80}, {"处理结果", 80}},
                          this);

  // The account list is filtered too, although FocusOf maps it to kNone, so Tab, Backtab and
  // Escape are swallowed there as well.
  for (QWidget* w : std::initializer_list<QWidget*>{kind_, funds_, bank_, amount_, send_, accounts_})
    w->installEventFilter(this);
  // Pull runs first so the page sees the current boxes; ChooseAccount gets the row index, and Show
  // then displays what it fills in and moves focus.
  connect(accounts_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (!item) return;
    Pull();
    page_->ChooseAccount(accounts_->indexOfTopLevelItem(item));
    Show();
  });
  connect(send_, &QPushButton::clicked, this, [this] {
    Pull();
    page_->Submit();
    Show();
  });
  connect(query_, &QPushButton::clicked, this, [this] {
    // Clearing first makes Show rebuild the list when the new rows arrive, even if their count
    // equals the old one, because Show compares only counts.
    transfers_->clear();
    page_->QueryTransfers();
    Show();
  });
  setFocusProxy(accounts_);
}

// Cleared so that the drop-down closing while the child widgets are torn down no longer calls back
// into this view.
TransferPageView::~TransferPageView() { kind_->onClose = nullptr; }

// Copies the kind index, both passwords and the amount into the page, the text converted to GBK.
void TransferPageView::Pull() {
  page_->kind = kind_->currentIndex();
  TakePassword(funds_, page_->fundsPassword);
  TakePassword(bank_, page_->bankPassword);
  page_->amount = ToGbk(amount_->text());
}

void TransferPageView::Show() {
  code_->setText(FromGbk(page_->bankCode));
  name_->setText(FromGbk(page_->bankName));
  account_->setText(FromGbk(page_->bankAccount));
  SetReadOnlyText(transferable_, page_->transferable, false);
  // The boxes are emptied and the kind reset to the first entry only when the page asks for it, as
  // it does after a successful transfer.
  if (page_->TakeClearBoxes()) {
    funds_->clear();
    bank_->clear();
    amount_->clear();
    kind_->setCurrentIndex(0);
  }
  // The page's copies of the passwords are gone once an action is over.
  WipeSecret(page_->fundsPassword);
  WipeSecret(page_->bankPassword);
  // The list is rebuilt only when its row count differs from the page's, so an unchanged count
  // keeps the current rows and selection; each row's second column, the bank code, comes from
  // f[11].
  if (static_cast<size_t>(transfers_->topLevelItemCount()) != page_->rows().size()) {
    transfers_->clear();
    for (const TransferInfo& t : page_->rows())
      AddRow(transfers_, {t.f[0], t.f[11], t.f[2], t.f[3], t.f[6], t.f[7], t.f[8], t.f[9], t.f[10]});
  }
  // A focus with no widget, such as kNone, leaves focus where it is.
  if (QWidget* w = FocusWidget(page_->focus())) w->setFocus();
}

// Maps the page's focus values to the controls; anything else gives nullptr.
QWidget* TransferPageView::FocusWidget(TransferPage::Focus f) const {
  switch (f) {
    case TransferPage::Focus::kAccountList: return accounts_;
    case TransferPage::Focus::kKind: return kind_;
    case TransferPage::Focus::kFundsPassword: return funds_;
    case TransferPage::Focus::kBankPassword: return bank_;
    case TransferPage::Focus::kAmount: return amount_;
    case TransferPage::Focus::kSend: return send_;
    default: return nullptr;
  }
}

// The control's place in the page's keyboard order: FocusWidget read
// backwards (the account list takes no keys of the page's own).
TransferPage::Focus TransferPageView::FocusOf(QObject* w) const {
  using F = TransferPage::Focus;
  for (F f : {F::kKind, F::kFundsPassword, F::kBankPassword, F::kAmount, F::kSend})
    if (FocusWidget(f) == w) return f;
  return F::kNone;
}

bool TransferPageView::eventFilter(QObject* watched, QEvent* event) {
  int key = KeyOf(event);
  // Tab, Backtab and Escape are consumed on every filtered control; with focusNextPrevChild
  // returning false, focus never leaves by Tab.
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape) return true;
  TransferPage::Focus at = FocusOf(watched);
  if (at != TransferPage::Focus::kNone) {
    // Enter on the send button clicks it and goes no further.
    if (at == TransferPage::Focus::kSend && IsEnter(key)) {
      send_->click();
      return true;
    }
    // Down on the send button is not a move, so it falls through to the button; Up moves back from
    // any control in the order.
    bool down = IsEnter(key) || (key == Qt::Key_Down && at != TransferPage::Focus::kSend);
    bool up = key == Qt::Key_Up;
    if (down || up) {
      // The key is consumed even when the neighbouring focus value has no widget, in which case
      // focus stays put.
      if (QWidget* w = FocusWidget(down ? TransferPage::Next(at) : TransferPage::Previous(at))) w->setFocus();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TransferPageView::keyPressEvent(QKeyEvent* event) {
  // Escape and Tab that reach the view itself are accepted so they are not passed to a parent.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Tab) return event->accept();
  QWidget::keyPressEvent(event);
}

void TransferPageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The list fills the area below y 172 with 4 px margins; for an 800×400 view that is (4, 172,
  // 792, 224), and max(0, …) keeps the size non-negative in a tiny view.
  transfers_->setGeometry(4, 172, std::max(0, width() - 8), std::max(0, height() - 176));
}

// ---- reserved withdrawal --------------------------------------------------------------

ReservationPageView::ReservationPageView(const std::string& customerNo, const std::string& today, QWidget* parent,
                                         std::function<void(const std::string&, int)> alert)
    : QWidget(parent) {
  // Unlike the transfer page, this page also handles kWmMoneyFollowUp, running the page's
  // OnFollowUp and then Show.
  window_ = std::make_unique<QtMessageTarget>(
      Dispatch([this](RequestSlot& s) { page_->OnRequestDone(s); Show(); },
               [this] {
                 page_->OnFollowUp();
                 Show();
               }),
      this);
  // The page is built before the tabs because BuildCurrent and BuildRange read its customer
  // number, accounts and dates.
  page_ = std::make_unique<ReservationPage>(MoneyPageHooks{window_.get(), std::move(alert)}, customerNo, today);
  StartSettleTimer(this, [this] { page_->Tick(); });
  tabs_ = new QTabWidget(this);
  tabs_->addTab(BuildCurrent(), QString::fromUtf8("预约出金"));
  tabs_->addTab(BuildRange(), QString::fromUtf8("查询预约出金"));
  // Filtering the tab widget lets Alt+digit switch tabs while it has focus.
  tabs_->installEventFilter(this);
  // funds_ is set by BuildCurrent above, so this must come after the tabs are built.
  setFocusProxy(funds_);
}

ReservationPageView::~ReservationPageView() = default;

QWidget* ReservationPageView::BuildCurrent() {
  // Forwards the tab page's own resize to a callback, so the layout follows the tab page's size
  // rather than the view's.
  class Page : public QWidget {
   public:
    using QWidget::QWidget;
    std::function<void()> onResize;
    void resizeEvent(QResizeEvent*) override {
      if (onResize) onResize();
    }
  };
  // Created without a parent; addTab in the constructor reparents it into the tab widget.
  auto* w = new Page;
  current_ = w;
  customer_ = Box(w, true);
  funds_ = Box(w, false, true);
  amount_ = Box(w);
  code_ = Box(w, true);
  account_ = Box(w, true);
  withdrawable_ = Box(w, true);
  Place(Label("客户号", w), customer_, 4, 4, 56, 96);
  Place(Label("资金密码", w), funds_, 4, 34, 56, 96);
  Place(Label("出金金额", w), amount_, 4, 64, 56, 96);
  Place(Label("银行代码", w), code_, 164, 4, 56, 130);
  Place(Label("银行帐号", w), account_, 164, 34, 56, 130);
  Place(Label("可提金额", w), withdrawable_, 164, 64, 56, 130);
  SetReadOnlyText(customer_, page_->customerNo(), true);
  accounts_ = ReportList({{"客户号", 50}, {"银行代码", 60}, {"银行简称", 60}, {"银行账号", 120}, {"开户银行", 150}}, w);
  for (const WithdrawalAccountInfo& a : page_->accounts()) AddRow(accounts_, {a.f[0], a.f[1], a.f[2], a.f[3], a.f[4]});
  list_ = ReportList({{"流水号", 90}, {"客户号", 50}, {"银行简称", 60}, {"银行账号", 120}, {"金额", 60, Qt::AlignRight},
                      {"处理状态", 60}, {" 处理结果", 80}},
                     w);
  confirm_ = new QPushButton(QString::fromUtf8("确认"), w);
  revoke_ = new QPushButton(QString::fromUtf8("撤销"), w);
  refresh_ = new QPushButton(QString::fromUtf8("刷新"), w);
  refreshWithdrawable_ = new QPushButton(QString::fromUtf8("刷新可提金额"), w);
  w->onResize = [this] { LayOutCurrent(); };

  // Wraps a ReservationPage member function into a slot that runs Pull, the call and Show in that
  // order.
  auto act = [this](auto fn) {
    return [this, fn] {
      Pull();
      (page_.get()->*fn)();
      Show();
    };
  };
  connect(confirm_, &QPushButton::clicked, this, act(&ReservationPage::Confirm));
  connect(revoke_, &QPushButton::clicked, this, act(&ReservationPage::Revoke));
  connect(refresh_, &QPushButton::clicked, this, [this] {
    list_->clear();
    Pull();
    page_->Refresh();
    Show();
  });
  connect(refreshWithdrawable_, &QPushButton::clicked, this, act(&ReservationPage::RefreshWithdrawable));
  // The signal comes only for a row; a double click below the rows is caught by the viewport
  // filter installed next, and both reach DoubleClickAccount.
  connect(accounts_, &QTreeWidget::doubleClicked, this, [this](const QModelIndex& index) {
    Pull();
    page_->DoubleClickAccount(index.isValid() ? index.row() : -1);
    Show();
  });
  accounts_->viewport()->installEventFilter(this);
  // A click only tells the page which reservation row is chosen; nothing is shown back.
  connect(list_, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item) { page_->ClickReservation(list_->indexOfTopLevelItem(item)); });
  for (QWidget* x : std::initializer_list<QWidget*>{funds_, amount_, accounts_}) x->installEventFilter(this);
  return w;
}

QWidget* ReservationPageView::BuildRange() {
  class Page : public QWidget {
   public:
    using QWidget::QWidget;
    std::function<void()> onResize;
    void resizeEvent(QResizeEvent*) override {
      if (onResize) onResize();
    }
  };
  auto* w = new Page;
  range_ = w;
  start_ = Box(w);
  end_ = Box(w);
  rangeCustomer_ = Box(w, true);
  serial_ = Box(w);
  start_->setText(FromGbk(page_->startDate));
  end_->setText(FromGbk(page_->endDate));
  rangeCustomer_->setText(FromGbk(page_->customerNo()));
  Place(Label("开始日期", w), start_, 4, 4, 56, 90);
  Place(Label("结束日期", w), end_, 160, 4, 56, 90);
  Place(Label("客户号", w), rangeCustomer_, 316, 4, 50, 90);
  Place(Label("流水号", w), serial_, 4, 40, 56, 90);
  query_ = new QPushButton(QString::fromUtf8("查询预约出金"), w);
  query_->setGeometry(160, 40, 100, 25);
  rangeList_ = ReportList({{"流水号", 90}, {"客户号", 50}, {"银行简称", 60}, {"银行账号", 120},
                           {"操作日期", 60, Qt::AlignHCenter}, {"操作时间", 60, Qt::AlignHCenter},
                           {"金额", 60, Qt::AlignRight}, {"处理状态", 60}, {" 处理结果", 80}},
                          w);
  w->onResize = [this] { LayOutRange(); };
  connect(query_, &QPushButton::clicked, this, [this] {
    Pull();
    // The old rows are cleared only when both dates are filled in; otherwise they stay while the
    // page handles the query.
    if (!start_->text().isEmpty() && !end_->text().isEmpty()) rangeList_->clear();
    page_->QueryRange();
    Show();
  });
  for (QWidget* x : std::initializer_list<QWidget*>{start_, end_, serial_}) x->installEventFilter(this);
  return w;
}

void ReservationPageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The tab widget always fills the whole view.
  tabs_->setGeometry(rect());
}

void ReservationPageView::LayOutCurrent() {
  int w = current_->width(), h = current_->height();
  accounts_->setGeometry(356, 4, std::max(0, w - 360), 92);
  // The list runs from y 100 to h - 40, but never ends above 100, so its height is never negative;
  // the buttons sit 10 px below it. For a tab page 380 px high the list is 240 px high and the
  // buttons are at y 350.
  int listBottom = std::max(100, h - 40);
  list_->setGeometry(4, 100, std::max(0, w - 8), listBottom - 100);
  int y = listBottom + 10;
  confirm_->setGeometry(30, y, 80, 25);
  revoke_->setGeometry(150, y, 80, 25);
  refresh_->setGeometry(270, y, 80, 25);
  refreshWithdrawable_->setGeometry(390, y, 80, 25);
}

void ReservationPageView::LayOutRange() {
  // The range list fills the tab page below y 90 with 4 px margins.
  rangeList_->setGeometry(4, 90, std::max(0, range_->width() - 8), std::max(0, range_->height() - 94));
}

// Both tabs' boxes are read on every action, whichever tab is showing.
void ReservationPageView::Pull() {
  TakePassword(funds_, page_->fundsPassword);
  page_->amount = ToGbk(amount_->text());
  page_->startDate = ToGbk(start_->text());
  page_->endDate = ToGbk(end_->text());
  page_->serialNo = ToGbk(serial_->text());
}

void ReservationPageView::Show() {
  // Bank code, account and withdrawable amount are red only when the page's IsNegative check says
  // so.
  SetReadOnlyText(code_, page_->bankCode, true);
  SetReadOnlyText(account_, page_->bankAccount, true);
  SetReadOnlyText(withdrawable_, page_->withdrawable, true);
  WipeSecret(page_->fundsPassword);
  // Range rows put the operation date and time, f[7] and f[8], before the amount, status and
  // result, f[4] to f[6]; current rows keep f[0] to f[6] in order.
  auto fill = [](QTreeWidget* list, const std::vector<ReservationInfo>& rows, bool range) {
    list->clear();
    for (const ReservationInfo& r : rows) {
      const auto& f = r.f;
      if (range) {
        AddRow(list, {f[0], f[1], f[2], f[3], f[7], f[8], f[4], f[5], f[6]});
      } else {
        AddRow(list, {f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
      }
    }
  };
  // A value of 1 marks the current list and 2 the range list; the marked list is refilled even
  // with an unchanged row count, then scrolled to its end.
  int scroll = page_->TakeScrollToEnd();
  if (scroll == 1 || list_->topLevelItemCount() != static_cast<int>(page_->rows().size())) fill(list_, page_->rows(), false);
  if (scroll == 2 || rangeList_->topLevelItemCount() != static_cast<int>(page_->rangeRows().size()))
    fill(rangeList_, page_->rangeRows(), true);
  if (scroll == 1) list_->scrollToBottom();
  if (scroll == 2) rangeList_->scrollToBottom();
  QWidget* focus = nullptr;
  // Focus values not listed here leave focus where it is.
  switch (page_->focus()) {
    case ReservationPage::Focus::kFundsPassword: focus = funds_; break;
    case ReservationPage::Focus::kAmount: focus = amount_; break;
    case ReservationPage::Focus::kBankCode: focus = code_; break;
    case ReservationPage::Focus::kBankAccount: focus = account_; break;
    case ReservationPage::Focus::kStartDate: focus = start_; break;
    case ReservationPage::Focus::kEndDate: focus = end_; break;
    default: break;
  }
  if (focus) focus->setFocus();
}

bool ReservationPageView::eventFilter(QObject* watched, QEvent* event) {
  // A double click below the rows of the account list refreshes the amount.
  if (watched == accounts_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    // Only a double click on empty space is handled here; on a row the event passes on and the
    // doubleClicked signal reports it.
    if (!accounts_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid()) {
      Pull();
      page_->DoubleClickAccount(-1);
      Show();
      return true;
    }
  }
  int key = KeyOf(event);
  // Escape is consumed on every filtered object.
  if (key == Qt::Key_Escape) return true;
  if (IsEnter(key)) {
    // Enter walks funds password, amount, account list, confirm on the first tab and start date,
    // end date, serial number, query on the second; on any other object it falls through.
    QWidget* next = watched == funds_ ? static_cast<QWidget*>(amount_)
                    : watched == amount_ ? static_cast<QWidget*>(accounts_)
                    : watched == accounts_ ? static_cast<QWidget*>(confirm_)
                    : watched == start_ ? static_cast<QWidget*>(end_)
                    : watched == end_ ? static_cast<QWidget*>(serial_)
                    : watched == serial_ ? static_cast<QWidget*>(query_)
                                         : nullptr;
    if (next) {
      next->setFocus();
      return true;
    }
  }
  if (watched == tabs_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Alt+1 to Alt+9 select tabs 0 to 8; Alt+2 gives index 1, and a digit past the last tab is
    // consumed without switching.
    if ((k->modifiers() & Qt::AltModifier) && k->key() >= Qt::Key_1 && k->key() <= Qt::Key_9) {
      int n = k->key() - Qt::Key_1;
      if (n < tabs_->count()) tabs_->setCurrentIndex(n);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ReservationPageView::keyPressEvent(QKeyEvent* event) {
  // Handles the same Alt+digit keys when they reach the view itself, not the tab widget.
  if ((event->modifiers() & Qt::AltModifier) && event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) {
    int n = event->key() - Qt::Key_1;
    if (n < tabs_->count()) tabs_->setCurrentIndex(n);
    return event->accept();
  }
  if (event->key() == Qt::Key_Escape) return event->accept();
  QWidget::keyPressEvent(event);
}

// ---- password change -------------------------------------------------------------------

PasswordPageView::PasswordPageView(QWidget* parent, std::function<void(const std::string&, int)> alert)
    : QWidget(parent) {
  // This page's completion handler only updates the page; it does not call Show.
  window_ = std::make_unique<QtMessageTarget>(
      Dispatch([this](RequestSlot& s) { page_->OnRequestDone(s); }, {}), this);
  page_ = std::make_unique<PasswordPage>(MoneyPageHooks{window_.get(), std::move(alert)});
  type_ = new QComboBox(this);
  for (const auto& e : PasswordPage::TypeEntries()) type_->addItem(FromGbk(e));
  old_ = Box(this, false, true);
  new_ = Box(this, false, true);
  confirmation_ = Box(this, false, true);
  Place(Label("密码类型", this), type_, 20, 20, 70, 140);
  Place(Label("原密码", this), old_, 20, 54, 70, 140);
  Place(Label("新密码", this), new_, 20, 88, 70, 140);
  Place(Label("确认密码", this), confirmation_, 20, 122, 70, 140);
  confirm_ = new QPushButton(QString::fromUtf8("确认"), this);
  confirm_->setGeometry(90, 160, 80, 25);
  // Copies the type and the three passwords into the page, then runs its checks; when a check
  // fails the boxes keep their text.
  connect(confirm_, &QPushButton::clicked, this, [this] {
    page_->type = type_->currentIndex();
    TakePassword(old_, page_->oldPassword);
    TakePassword(new_, page_->newPassword);
    TakePassword(confirmation_, page_->confirmation);
    page_->Confirm();
    // Once the checks passed the page has reset itself: the boxes follow.
    if (page_->focus() == PasswordPage::Focus::kType && page_->type == 0) {
      old_->clear();
      new_->clear();
      confirmation_->clear();
    }
    Show();
  });
  for (QWidget* w : std::initializer_list<QWidget*>{type_, old_, new_, confirmation_, confirm_}) w->installEventFilter(this);
  setFocusProxy(type_);
}

PasswordPageView::~PasswordPageView() = default;

void PasswordPageView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The page resets before the boxes are emptied, and Show then applies the reset type and focus.
  page_->Reset();
  old_->clear();
  new_->clear();
  confirmation_->clear();
  Show();
}

void PasswordPageView::Show() {
  type_->setCurrentIndex(page_->type);
  if (QWidget* w = FocusWidget(page_->focus())) w->setFocus();
}

QWidget* PasswordPageView::FocusWidget(PasswordPage::Focus f) const {
  switch (f) {
    case PasswordPage::Focus::kType: return type_;
    case PasswordPage::Focus::kOld: return old_;
    case PasswordPage::Focus::kNew: return new_;
    case PasswordPage::Focus::kConfirmation: return confirmation_;
    case PasswordPage::Focus::kConfirm: return confirm_;
    default: return nullptr;
  }
}

// The control's place in the page's keyboard order: FocusWidget read backwards.
PasswordPage::Focus PasswordPageView::FocusOf(QObject* w) const {
  using F = PasswordPage::Focus;
  for (F f : {F::kType, F::kOld, F::kNew, F::kConfirmation, F::kConfirm})
    if (FocusWidget(f) == w) return f;
  return F::kNone;
}

bool PasswordPageView::eventFilter(QObject* watched, QEvent* event) {
  int key = KeyOf(event);
  PasswordPage::Focus at = FocusOf(watched);
  // key >= 0 restricts this to key presses on controls that are in the order.
  if (at != PasswordPage::Focus::kNone && key >= 0) {
    if (at == PasswordPage::Focus::kConfirm && IsEnter(key)) {
      confirm_->click();
      return true;
    }
    bool down = IsEnter(key) || (key == Qt::Key_Down && at != PasswordPage::Focus::kConfirm);
    // Up on the type box is not consumed, so the combo box keeps it; Down there moves on instead
    // of changing the type.
    bool up = key == Qt::Key_Up && at != PasswordPage::Focus::kType;
    if (down || up) {
      if (QWidget* w = FocusWidget(down ? PasswordPage::Next(at) : PasswordPage::Previous(at))) w->setFocus();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vk
