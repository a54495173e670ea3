/*
 * Puts the TradingView model on screen and keeps the two in step. The constructor builds the upper
 * stack with its quotes-board and order-panel slots, the optional toggle buttons, the splitter bar
 * and one page per model tab, then binds the order engine. User actions (button clicks, Alt+digit,
 * tab clicks, splitter drags) go to the model first and are then mirrored into the widgets, and
 * every geometry comes from the model's LayOut for the current size. The destructor detaches the
 * engine's window and the related-orders hook, then stores the settings.
 */
#include "client/orders/ui/trading_view_widget.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>

#include "client/link/request_worker.h"
#include "client/link/ui/qt_message_target.h"
#include "client/views/page_hooks.h"

#include "client/link/ui/qt_text.h"
#include "client/views/ui/list_page.h"
#include "client/views/ui/picture_button.h"
#include "client/views/ui/tab_labels.h"
#include "client/views/ui/trading_pages.h"

namespace vk {

namespace {

// The picture of a toggle button: its two characters one above the other,
// black on white (the button ANDs it over its frame), as large as the
// button.
QPixmap ToggleButtonPicture(const QString& text, QSize size, const QFont& font) {
  // expandedTo keeps the pixmap at least 1x1, so a button that is not laid out yet (size 0x0)
  // still gets a paintable pixmap rather than a null one.
  QPixmap pixmap(size.expandedTo(QSize(1, 1)));
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setFont(font);
  p.setPen(Qt::black);
  QString stacked;
  // Puts a line break between characters, so a label "ab" becomes "a\nb" and is drawn as a centred
  // column.
  for (QChar c : text) {
    if (!stacked.isEmpty()) stacked += QLatin1Char('\n');
    stacked += c;
  }
  p.drawText(pixmap.rect(), Qt::AlignCenter, stacked);
  return pixmap;
}

// An upper-area slot not filled yet.
QWidget* EmptySlot(const QString& name, QWidget* parent) {
  // A disabled, framed plain-text label holds the slot until SetQuotesBoard or SetQuickOrderPanel
  // replaces it.
  auto* label = new QLabel(name, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setEnabled(false);
  label->setFrameShape(QFrame::StyledPanel);
  return label;
}

// The two tracking lines of a splitter drag, one pixel above and one below
// the tracking position, inverted over the view.
class TrackingLines : public QWidget {
 public:
  // Parented to the view rather than the bar, so the lines can span the view's whole width outside
  // the bar; hidden until a drag starts.
  TrackingLines(const SplitterBar& bar, QWidget* view) : QWidget(view), bar_(bar) {
    // Mouse events pass through to the widgets below; during a drag the bar's grab receives them
    // anyway.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // No background is filled, so the raster op in paintEvent combines the pen with whatever the
    // view shows underneath and only the two lines change.
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The XOR-style composition alters the pixels under the pen instead of painting a fixed
    // colour, so the lines stay visible on any background.
    p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    p.setPen(QColor(200, 200, 200));
    // tracking() is in view coordinates; subtracting this widget's y makes it local. With tracking
    // 95 and the widget at y 40, the lines are drawn at local y 54 and 56.
    const int y = bar_.tracking() - this->y();
    p.drawLine(0, y - 1, width(), y - 1);
    p.drawLine(0, y + 1, width(), y + 1);
  }

 private:
  const SplitterBar& bar_;
};

}  // namespace

// ---- splitter bar ----------------------------------------------------------

SplitterBarWidget::SplitterBarWidget(SplitterBar& bar, QWidget* view)
    : QWidget(view), bar_(bar), lines_(new TrackingLines(bar, view)) {
  setCursor(Qt::SizeVerCursor);
}

void SplitterBarWidget::paintEvent(QPaintEvent*) {
  // A raised edge (highlight above, shadow below) round a grey-green face.
  QPainter p(this);
  p.setPen(QColor(200, 200, 200));
  p.setBrush(QColor(200, 220, 220));
  // The -1 adjustment keeps the right and bottom pen pixels inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(0, 0, width() - 1, 0);
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(0, height() - 1, width() - 1, height() - 1);
}

int SplitterBarWidget::ViewY(QMouseEvent* event) const {
  // Converts a bar-local position to view coordinates, the frame SplitterBar works in: bar y -40
  // with the bar at view y 135 gives 95.
  return mapToParent(event->position().toPoint()).y();
}

void SplitterBarWidget::mousePressEvent(QMouseEvent* event) {
  // Only the left button starts a drag. The model is told first, so dragging() is already true for
  // the moves that follow.
  if (event->button() != Qt::LeftButton) return;
  bar_.BeginDrag();
  // The grab keeps move and release events coming to the bar even after the pointer leaves it.
  grabMouse();
  // Covers rows kTop-2 through kBottom+2 over the view's width, so lines one pixel either side of
  // any tracking position from kTop to kBottom fall inside.
  lines_->setGeometry(0, SplitterBar::kTop - 2, parentWidget()->width(), SplitterBar::kBottom - SplitterBar::kTop + 5);
  // Raising keeps the lines above sibling widgets such as the upper area and the tabs.
  lines_->raise();
  lines_->show();
  lines_->update();
}

void SplitterBarWidget::mouseMoveEvent(QMouseEvent* event) {
  // Moves without a drag in progress, such as plain hovering, are ignored.
  if (!bar_.dragging()) return;
  bar_.TrackTo(ViewY(event));
  lines_->update();
}

void SplitterBarWidget::mouseReleaseEvent(QMouseEvent* event) {
  // A release that does not end a left-button drag begun here is ignored, so the grab is released
  // only once.
  if (event->button() != Qt::LeftButton || !bar_.dragging()) return;
  releaseMouse();
  lines_->hide();
  // EndDrag settles the position from the release point and returns the distance moved, which is
  // passed on to the handler.
  const int moved = bar_.EndDrag(ViewY(event));
  if (moved_) moved_(moved);
}

// ---- view ------------------------------------------------------------------

TradingViewWidget::TradingViewWidget(TradingView& view, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName(QStringLiteral("TradingView"));
  // The board goes in at index 0 and the panel at index 1; slot replacements keep those indices.
  upper_ = new QStackedWidget(this);
  board_ = EmptySlot(QStringLiteral("行情"), upper_);
  panel_ = EmptySlot(QStringLiteral("下单"), upper_);
  upper_->addWidget(board_);
  upper_->addWidget(panel_);

  // Both buttons are created together or not at all, so wherever boardButton_ is non-null,
  // orderButton_ is too.
  if (view_.toggleButtonsShown()) {
    boardButton_ = new PictureButton(QStringLiteral("行情"), this);
    orderButton_ = new PictureButton(QStringLiteral("下单"), this);
    for (PictureButton* b : {boardButton_, orderButton_}) {
      b->SetFlat(false);
      // With NoFocus, clicking a button leaves keyboard focus on the tab row or a page.
      b->setFocusPolicy(Qt::NoFocus);
    }
    connect(boardButton_, &QAbstractButton::clicked, this, &TradingViewWidget::ShowQuotesBoard);
    connect(orderButton_, &QAbstractButton::clicked, this, &TradingViewWidget::ShowOrderPanel);
  }

  bar_ = new SplitterBarWidget(view_.splitter(), this);
  bar_->setVisible(view_.splitterShown());
  // Any finished drag re-runs the layout. The distance is not needed, because LayOut reads the new
  // position from the model.
  bar_->SetMovedHandler([this](int) { LayOutChildren(); });

  tabs_ = new LabelTabWidget(this);
  // pages_ is filled in model tab order, so a page's index in pages_ equals its tab index in tabs_
  // and in the model.
  for (views::TradingTab tab : view_.tabs().tabs()) {
    QWidget* page = CreateTradingPage(tab, tabs_);
    pages_.push_back(page);
    tabs_->AddPage(page, FromGbk(views::TradingTabText(tab)));
  }
  // The initial index is set before currentChanged is connected, so TabChosen does not run for it.
  tabs_->setCurrentIndex(view_.tabs().current());
  connect(tabs_, &QTabWidget::currentChanged, this, &TradingViewWidget::TabChosen);

  // Alt+n anywhere in the view (also from the board or a page's list).
  for (int n = 1; n <= 9; ++n) {
    // Qt::Key_0 + n gives Key_1..Key_9, and n - 1 makes the digit a zero-based index: Alt+3 asks
    // for index 2.
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | (Qt::Key_0 + n)), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, n] { SelectTab(n - 1); });
  }
  // Shown, the view puts the focus on its tab row (arrows and Alt+n work).
  setFocusProxy(tabs_);
  // Brings the stack and the button marks in line with the model's stored upper area.
  ShowUpperArea();
  BindOrderEngine();
}

TradingViewWidget::~TradingViewWidget() {
  // The window is detached before engineWindow_ is destroyed with the members. The global hook
  // captures this, so it is cleared too.
  view_.engine().SetWindow(nullptr);
  views::PageHooks().showRelatedOrders = nullptr;
  view_.StoreSettings();
}

void TradingViewWidget::BindOrderEngine() {
  OrderEngine& engine = view_.engine();
  // The view's window: replies of the order requests it sends (WM_USER+3
  // with the slot) and its own posted WM_USER+3 / 9. A posted 1027 with
  // another wParam is swallowed.
  engineWindow_ = std::make_unique<QtMessageTarget>(
      [&engine](unsigned message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
        // Only the request-done message is handled; every message returns 0.
        if (message != kWmRequestDone) return 0;
        // A non-zero lparam carries the RequestSlot of a reply; zero means a posted message whose
        // wParam goes to OnPosted.
        if (lparam) {
          engine.OnReply(*reinterpret_cast<RequestSlot*>(lparam));
        } else {
          engine.OnPosted(wparam);
        }
        return 0;
      },
      this);
  engine.SetWindow(engineWindow_.get());
  auto select = [this](views::TradingTab tab) {
    // IndexOf is negative for a tab not in this view, for example stop orders when that feature is
    // off, so the request is dropped; a tab that is already current is left alone.
    int index = view_.tabs().IndexOf(tab);
    if (index >= 0 && index != view_.tabs().current()) SelectTab(index);
  };
  engine.hooks().showOrdersTab = [select] { select(views::TradingTab::kOrders); };
  engine.hooks().showStopOrdersTab = [select] { select(views::TradingTab::kStopOrders); };
  // "查询关联委托": the eighth tab shown, then its page takes the number.
  views::PageHooks().showRelatedOrders = [select](const std::string& openingOrderNo) {
    select(views::TradingTab::kRelatedOrders);
    // Runs after the switch, so the page is current when it receives the order number; skipped
    // while no handler is registered.
    if (views::PageHooks().relatedOrdersLinks) views::PageHooks().relatedOrdersLinks(openingOrderNo);
  };
  // Timer 1: the engine's ticks, every second for the view's whole life.
  engineTimer_ = new QTimer(this);
  engineTimer_->setInterval(kEngineTimerMs);
  connect(engineTimer_, &QTimer::timeout, this, [&engine] { engine.Tick(); });
  engineTimer_->start();
}

void TradingViewWidget::SetQuotesBoard(QWidget* board) {
  // Removing the current widget makes the stack show another one, so the old slot's shown state
  // and index are kept to put the new widget back in the same place and state.
  const bool shown = upper_->currentWidget() == board_;
  const int at = upper_->indexOf(board_);
  upper_->removeWidget(board_);
  delete board_;
  board_ = board;
  upper_->insertWidget(at, board_);
  if (shown) upper_->setCurrentWidget(board_);
}

void TradingViewWidget::SetQuickOrderPanel(QWidget* panel) {
  const bool shown = upper_->currentWidget() == panel_;
  const int at = upper_->indexOf(panel_);
  upper_->removeWidget(panel_);
  delete panel_;
  panel_ = panel;
  upper_->insertWidget(at, panel_);
  if (shown) upper_->setCurrentWidget(panel_);
}

void TradingViewWidget::ShowQuotesBoard() {
  view_.ShowQuotesBoard();
  ShowUpperArea();
}

void TradingViewWidget::ShowOrderPanel() {
  view_.ShowOrderPanel();
  ShowUpperArea();
}

void TradingViewWidget::ShowUpperArea() {
  const bool board = view_.upperArea() == TradingView::UpperArea::kQuotesBoard;
  upper_->setCurrentWidget(board ? board_ : panel_);
  if (boardButton_) {
    boardButton_->SetMarked(board);
    orderButton_->SetMarked(!board);
  }
}

bool TradingViewWidget::SelectTab(int index) {
  // The model decides validity; on false no widget changes, so Alt+7 with six tabs does nothing.
  if (!view_.tabs().Select(index)) return false;
  tabs_->setCurrentIndex(index);  // TabChosen finds the model there already
  // Focus moves into the new page so the keys act on its list.
  if (QWidget* p = page(index)) p->setFocus();
  return true;
}

void TradingViewWidget::TabChosen(int index) {
  // Runs for mouse clicks and also after SelectTab's setCurrentIndex; the model's result is
  // ignored here.
  view_.tabs().Select(index);  // a mouse click on the tab
  // Only ListPage pages are refreshed; for other pages the cast yields null.
  if (auto* list = dynamic_cast<ListPage*>(page(index))) list->OnTabSelected();
}

void TradingViewWidget::RefreshCurrentTab() {
  if (auto* list = dynamic_cast<ListPage*>(page(tabs_->currentIndex()))) list->OnTabSelected();
}

QWidget* TradingViewWidget::page(int index) const {
  // Out of range, including -1 when there is no current tab, yields null.
  return index >= 0 && static_cast<size_t>(index) < pages_.size() ? pages_[static_cast<size_t>(index)] : nullptr;
}

void TradingViewWidget::LayOutChildren() {
  const TradingView::Layout l = view_.LayOut(width(), height());
  auto place = [](QWidget* w, const views::Rect& r) { w->setGeometry(r.x, r.y, r.width, r.height); };
  place(upper_, l.upper);
  place(bar_, l.bar);
  place(tabs_, l.tabs);
  if (boardButton_) {
    place(boardButton_, l.boardButton);
    place(orderButton_, l.orderButton);
    // The pictures are redrawn on every layout because their size follows the buttons'.
    boardButton_->SetBitmap(ToggleButtonPicture(QStringLiteral("行情"), boardButton_->size(), font()));
    orderButton_->SetBitmap(ToggleButtonPicture(QStringLiteral("下单"), orderButton_->size(), font()));
  }
}

void TradingViewWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOutChildren();
}

void TradingViewWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Accepting stops the key here; otherwise it would reach the hosting QDialog, which closes on
    // Escape.
    event->accept();  // the view never closes
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace vk
