/*
 * Shows a ParkedOrderPage with Qt widgets: the page object holds all the state, and the view only
 * copies text in and out of it. Each action runs the same cycle. Pull copies the trimmed price and
 * quantity boxes into the page, a page method runs, and Show writes the page's strings back to the
 * boxes and moves focus to the widget that TakeFocus names. Replies that reach window_ go through
 * the same cycle. The event filter turns Enter, Up and Down on the price box, the quantity box and
 * the send button into KeyMove focus steps. Layout uses fixed pixel geometry.
 */
#include "client/funds/ui/parked_order_page_view.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include "client/link/ui/qt_message_target.h"
#include "client/link/ui/qt_text.h"

namespace vk {
namespace {

// Everything in the left group is sized from this. A row's input box is 196 - 56 - 20 = 120 px
// wide at x = 66, and resizeEvent starts the list at 196 + 8 = 204.
constexpr int kGroupWidth = 196;
constexpr int kLabelWidth = 56;
constexpr int kRowHeight = 28;

// Every event other than a key press gives -1, so key releases and other events never match a key
// test in eventFilter.
int KeyOf(QEvent* event) {
  return event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->key() : -1;
}
bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

QLabel* Label(const char* utf8, QWidget* parent) {
  auto* l = new QLabel(QString::fromUtf8(utf8), parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// The label sits 3 px lower so its 20 px height lines up with the 24 px box; for y = 22 the label
// is at (10, 25) and the box at (66, 22, 120, 24).
void PlaceRow(QLabel* label, QWidget* box, int y) {
  label->setGeometry(10, y + 3, kLabelWidth, 20);
  box->setGeometry(10 + kLabelWidth, y, kGroupWidth - kLabelWidth - 20, 24);
}

}  // namespace

ParkedOrderPageView::ParkedOrderPageView(QWidget* parent, std::function<void(const std::string&, int)> alert,
                                         shell::QueryLayout* memory)
    : ListPage(ParkedOrderPage::Columns(), shell::kParkedOrdersList, parent, memory) {
  // Pull runs before anything else so that text typed while a request was running is in the page
  // before Show rewrites the boxes. For kWmRequestDone, lp carries a RequestSlot pointer, and a
  // zero lp is skipped.
  window_ = std::make_unique<QtMessageTarget>(
      [this](unsigned msg, uintptr_t, intptr_t lp) -> intptr_t {
        Pull();  // what is typed now stays
        if (msg == kWmRequestDone && lp) page_->OnRequestDone(*reinterpret_cast<RequestSlot*>(lp));
        if (msg == kWmMoneyFollowUp) page_->OnFollowUp();
        Show();
        return 0;
      },
      this);
  // window_ has to exist before this line because the page's hooks take window_.get().
  page_ = std::make_unique<ParkedOrderPage>(rows(), MoneyPageHooks{window_.get(), std::move(alert)});
  // The check state lives only in the page; the model reads and writes it through these two
  // callbacks, so page().Checked and the row check boxes cannot disagree.
  model()->SetRowChecks([this](size_t row) { return page_->Checked(row); },
                        [this](size_t row, bool on) { page_->SetChecked(row, on); });

  // The left group.
  group_ = new QGroupBox(QString::fromUtf8(" 预埋单发送 "), this);
  // The order here must match the texts array in Show and the boxes_ index; index 6 is the box
  // given its own text colour below.
  const char* names[7] = {"预埋单号", "席位号", "交易编码", "合约", "投保", "买卖", "开平"};
  for (int i = 0; i < 7; ++i) {
    boxes_[i] = new QLineEdit(group_);
    // These boxes are read-only and take no focus, so the keyboard walk only ever lands on price,
    // quantity and the buttons.
    boxes_[i]->setReadOnly(true);
    boxes_[i]->setFocusPolicy(Qt::NoFocus);
    PlaceRow(Label(names[i], group_), boxes_[i], 22 + i * kRowHeight);
  }
  // The box's own palette is copied so that only the Text colour changes.
  QPalette red = boxes_[6]->palette();
  red.setColor(QPalette::Text, QColor(255, 0, 128));
  boxes_[6]->setPalette(red);
  priceLabel_ = Label("价格", group_);
  quantityLabel_ = Label("数量", group_);
  price_ = new QLineEdit(group_);
  quantity_ = new QLineEdit(group_);
  send_ = new QPushButton(QString::fromUtf8("发送"), group_);
  delete_ = new QPushButton(QString::fromUtf8("删除"), group_);
  cancel_ = new QPushButton(QString::fromUtf8("取消"), group_);
  // This also runs in showEvent, because the row order is read from PriceRowFirst and that setting
  // may change between construction and showing.
  PlaceRows();

  // The right side: buttons right to left after the help button, which this
  // page does not have.
  helpButton()->hide();
  // rightButton looks these up by exact text, so the strings in the connects below must match
  // these.
  for (const char* text : {"查询", "发送", "删除", "全清", "全选"}) AddButton(QString::fromUtf8(text));
  showSent_ = new QCheckBox(QString::fromUtf8("显示已发预埋单"), this);
  showSent_->setChecked(false);
  list()->setFocusPolicy(Qt::StrongFocus);

  // The list is filtered too, so Tab, Backtab and Escape are also swallowed there.
  for (QWidget* w : std::initializer_list<QWidget*>{price_, quantity_, send_, delete_, cancel_, list(), showSent_})
    w->installEventFilter(this);
  for (QPushButton* b : buttons()) b->installEventFilter(this);
  // The send and delete buttons in the left group Pull first so the page uses what is typed;
  // cancel does not Pull, and Show then refills the boxes from the page.
  connect(send_, &QPushButton::clicked, this, [this] {
    Pull();
    page_->SendOne();
    Show();
  });
  connect(delete_, &QPushButton::clicked, this, [this] {
    Pull();
    page_->DeleteOne();
    Show();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    page_->CancelEdit();
    Show();
  });
  // These two only change check marks, so the model is told to repaint them and the left group is
  // not redrawn.
  connect(rightButton("全选"), &QPushButton::clicked, this, [this] {
    page_->CheckAll(true);
    model()->ChecksChanged();
  });
  connect(rightButton("全清"), &QPushButton::clicked, this, [this] {
    page_->CheckAll(false);
    model()->ChecksChanged();
  });
  // Unlike the left-group buttons, these three do not Pull before calling the page.
  connect(rightButton("删除"), &QPushButton::clicked, this, [this] {
    page_->DeleteChecked();
    Show();
  });
  connect(rightButton("发送"), &QPushButton::clicked, this, [this] {
    page_->SendChecked();
    Show();
  });
  connect(rightButton("查询"), &QPushButton::clicked, this, [this] {
    page_->Query();
    Show();
  });
  // Only the page is told here; Show is not called.
  connect(showSent_, &QCheckBox::toggled, this, [this](bool on) { page_->SetShowSent(on); });
  setFocusProxy(list());
}

ParkedOrderPageView::~ParkedOrderPageView() = default;

// The search is linear on the exact text and skips the help button; it gives nullptr when no
// button has that text.
QPushButton* ParkedOrderPageView::rightButton(const char* utf8Text) const {
  const QString text = QString::fromUtf8(utf8Text);
  for (QPushButton* b : buttons())
    if (b != helpButton() && b->text() == text) return b;
  return nullptr;
}

void ParkedOrderPageView::Refresh() { page_->Refill(); }

void ParkedOrderPageView::Pull() {
  page_->price = ToGbk(price_->text().trimmed());
  page_->quantity = ToGbk(quantity_->text().trimmed());
}

// The texts array follows the boxes_ order. Focus moves only when FocusWidget maps the taken value
// to a widget.
void ParkedOrderPageView::Show() {
  const std::string* texts[7] = {&page_->parkedNo, &page_->seat,        &page_->tradeCode,    &page_->contract,
                                 &page_->hedgeText, &page_->buySellText, &page_->openCloseText};
  for (int i = 0; i < 7; ++i) boxes_[i]->setText(FromGbk(*texts[i]));
  price_->setText(FromGbk(page_->price));
  quantity_->setText(FromGbk(page_->quantity));
  if (QWidget* w = FocusWidget(page_->TakeFocus())) w->setFocus();
}

// kNone and any other value give nullptr, so Show leaves focus where it is.
QWidget* ParkedOrderPageView::FocusWidget(ParkedOrderPage::Focus f) const {
  switch (f) {
    case ParkedOrderPage::Focus::kPrice: return price_;
    case ParkedOrderPage::Focus::kQuantity: return quantity_;
    case ParkedOrderPage::Focus::kSend: return send_;
    case ParkedOrderPage::Focus::kList: return list();
    default: return nullptr;
  }
}

// Price above quantity with JGFirst, else quantity above price; then the
// three buttons.
void ParkedOrderPageView::PlaceRows() {
  // first is 22 + 7 × 28 = 218. With price first, price is at 218 and quantity at 246; otherwise
  // they swap. The buttons go at 218 + 56 + 6 = 280.
  const int first = 22 + 7 * kRowHeight;
  const bool priceFirst = ParkedOrderPage::PriceRowFirst();
  PlaceRow(priceLabel_, price_, priceFirst ? first : first + kRowHeight);
  PlaceRow(quantityLabel_, quantity_, priceFirst ? first + kRowHeight : first);
  const int y = first + 2 * kRowHeight + 6;
  send_->setGeometry(10, y, 54, 25);
  delete_->setGeometry(70, y, 54, 25);
  cancel_->setGeometry(130, y, 54, 25);
}

void ParkedOrderPageView::showEvent(QShowEvent* event) {
  ListPage::showEvent(event);
  PlaceRows();
}

void ParkedOrderPageView::resizeEvent(QResizeEvent* event) {
  ListPage::resizeEvent(event);
  const int left = kGroupWidth + 8;
  // Heights below 8 would give a negative size, so the height is clamped at 0.
  group_->setGeometry(4, 4, kGroupWidth, std::max(0, height() - 8));
  showSent_->setGeometry(left, 6, showSent_->sizeHint().width(), 20);
  // The buttons from the right edge, 8 px apart; the list below them.
  int x = width() - 16;
  for (QPushButton* b : buttons()) {
    if (b == helpButton()) continue;
    const QSize size = b->sizeHint().expandedTo(QSize(56, 22)).boundedTo(QSize(200, 22));
    x -= size.width();
    b->setGeometry(x, 4, size.width(), size.height());
    x -= 8;
  }
  list()->setGeometry(left, 28, std::max(0, width() - left - 4), std::max(0, height() - 32));
}

// The column is ignored, so a double click anywhere in the row selects the whole row.
void ParkedOrderPageView::OnRowDoubleClicked(int row, int) {
  page_->Select(row);
  Show();
}

// Only key presses get past KeyOf. Tab, Backtab and Escape are eaten on every filtered widget.
// Enter on send clicks it. Enter, Up and Down on price, quantity or send are always consumed, even
// when KeyMove names no widget. All other keys and widgets go to ListPage.
bool ParkedOrderPageView::eventFilter(QObject* watched, QEvent* event) {
  const int key = KeyOf(event);
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape) return true;
  ParkedOrderPage::Focus at = ParkedOrderPage::Focus::kNone;
  if (watched == price_) at = ParkedOrderPage::Focus::kPrice;
  if (watched == quantity_) at = ParkedOrderPage::Focus::kQuantity;
  if (watched == send_) at = ParkedOrderPage::Focus::kSend;
  if (at == ParkedOrderPage::Focus::kSend && IsEnter(key)) {
    send_->click();
    return true;
  }
  // This is left unset, but every path that reaches the KeyMove call assigns it first.
  ParkedOrderPage::Key move;
  if (IsEnter(key)) {
    move = ParkedOrderPage::Key::kEnter;
  } else if (key == Qt::Key_Down) {
    move = ParkedOrderPage::Key::kDown;
  } else if (key == Qt::Key_Up) {
    move = ParkedOrderPage::Key::kUp;
  } else {
    return ListPage::eventFilter(watched, event);
  }
  if (at == ParkedOrderPage::Focus::kNone) return ListPage::eventFilter(watched, event);
  if (QWidget* w = FocusWidget(ParkedOrderPage::KeyMove(at, move))) w->setFocus();
  return true;
}

}  // namespace vk
