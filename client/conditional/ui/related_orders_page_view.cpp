/*
 * Gives RelatedOrdersPage its Qt widget. A message target answers the page's window messages by
 * calling back into the page, the page's `changed` callback redraws, and the grid of fields and
 * buttons sends edits, Enter and clicks back to the page. The target has to exist before the page,
 * because the page is built with it. InstallRelatedOrdersPage registers the tab maker and connects
 * the page's callbacks to the page hooks and the stop-order page. It also publishes a
 * `relatedOrdersLinks` hook that sends the show-links message synchronously, and it clears that
 * hook when the widget is destroyed.
 */
#include "client/conditional/ui/related_orders_page_view.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "client/link/request_worker.h"
#include "client/link/ui/qt_message_target.h"
#include "client/link/ui/qt_text.h"
#include "client/views/page_hooks.h"
#include "client/views/ui/trading_pages.h"

namespace vk {

namespace {

using P = RelatedOrdersPage;

}  // namespace

RelatedOrdersPageView::RelatedOrdersPageView(QWidget* parent) : QWidget(parent) {
  // A request-done message with a nonzero lparam carries the finished RequestSlot for
  // OnCompletion. With a zero lparam it is the page's own posted notice, and the notice's value
  // travels in wparam.
  window_ = std::make_unique<QtMessageTarget>(
      [this](unsigned message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
        if (message == kWmRequestDone) {
          if (lparam) {
            page_->OnCompletion(*reinterpret_cast<const RequestSlot*>(lparam));
          } else {
            page_->OnPosted(wparam);
          }
        }
        // The lparam points at a std::string owned by the sender, so this message only works when
        // it is sent and handled before the sender returns.
        if (message == P::kShowLinksMessage && lparam)
          page_->OnShowLinksMessage(*reinterpret_cast<const std::string*>(lparam));
        return 0;
      },
      this);
  // The page is built after `window_` because its constructor takes the target. The lambda above
  // reaches the page through `page_`.
  page_ = std::make_unique<P>(window_.get());
  page_->changed = [this] { Redraw(); };
  page_->focus = [this](P::Focus f) {
    if (f == P::Focus::kRefresh) {
      refresh_->setFocus();
    } else {
      fields_[P::kOpeningNo]->setFocus();
    }
  };

  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(8);
  for (int row = 0; row < 5; ++row) {
    // Each row pairs the text `2*row` (a number) with `2*row+1` (its state). For example, row 2
    // holds texts 4 and 5. This depends on the Text enumerators listing each number just before
    // its state.
    auto no = static_cast<P::Text>(2 * row), state = static_cast<P::Text>(2 * row + 1);
    for (P::Text t : {no, state}) {
      auto* label = new QLabel(FromGbk(P::Label(t)), this);
      label->setTextFormat(Qt::PlainText);
      auto* field = new QLineEdit(this);
      // Only the opening-order number can be typed; every other field only mirrors the page.
      field->setReadOnly(t != P::kOpeningNo);
      field->setMinimumWidth(t == no ? 120 : 90);
      if (t != P::kOpeningNo) {
        // Shown, not typed in: the face of the window, out of the tab order.
        field->setFocusPolicy(Qt::NoFocus);
        QPalette face = field->palette();
        face.setColor(QPalette::Base, face.color(QPalette::Window));
        field->setPalette(face);
      }
      label->setBuddy(field);
      fields_[t] = field;
      // Numbers take columns 0–1 and states take columns 2–3. Column 4 holds the buttons.
      int column = t == no ? 0 : 2;
      grid->addWidget(label, row, column, Qt::AlignRight);
      grid->addWidget(field, row, column + 1);
    }
    // The Button enumerator equals its row, so the action buttons fill the top rows of column 4.
    if (row < P::kButtonCount) {
      auto b = static_cast<P::Button>(row);
      buttons_[b] = new QPushButton(FromGbk(P::ButtonText(b)), this);
      grid->addWidget(buttons_[b], row, 4);
    }
  }
  refresh_ = new QPushButton(FromGbk(P::RefreshText()), this);
  clear_ = new QPushButton(FromGbk(P::ClearText()), this);
  // "刷新" and "清空" go in rows 3 and 4, below the three action buttons.
  grid->addWidget(refresh_, 3, 4);
  grid->addWidget(clear_, 4, 4);
  // The empty column 5 and row 5 take all spare space, which keeps the grid packed in the top-left
  // corner.
  grid->setColumnStretch(5, 1);
  grid->setRowStretch(5, 1);

  QLineEdit* opening = fields_[P::kOpeningNo];
  // This listens to `textEdited` rather than `textChanged`, because Qt does not emit textEdited
  // for setText. That way Redraw's updates don't echo back into the page.
  connect(opening, &QLineEdit::textEdited, this, [this](const QString& text) { page_->SetOpeningNo(ToGbk(text)); });
  opening->installEventFilter(this);
  connect(refresh_, &QPushButton::clicked, this, [this] { page_->Refresh(); });
  connect(clear_, &QPushButton::clicked, this, [this] { page_->ClearAll(); });
  connect(buttons_[P::kCancelOpening], &QPushButton::clicked, this, [this] { page_->CancelOpening(); });
  connect(buttons_[P::kCancelClosing], &QPushButton::clicked, this, [this] { page_->CancelClosing(); });
  connect(buttons_[P::kChangeStop], &QPushButton::clicked, this, [this] { page_->ChangeStopOrder(); });
  // Enter on a button presses it (keyboard-first).
  for (QPushButton* b : {buttons_[0], buttons_[1], buttons_[2], refresh_, clear_}) b->setAutoDefault(true);
  // Focusing the view passes focus on to the opening-order edit.
  setFocusProxy(opening);
  Redraw();
}

RelatedOrdersPageView::~RelatedOrdersPageView() = default;

MessageTarget* RelatedOrdersPageView::window() const { return window_.get(); }

bool RelatedOrdersPageView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fields_[P::kOpeningNo] && event->type() == QEvent::KeyPress) {
    int key = static_cast<QKeyEvent*>(event)->key();
    // Return and Enter both refresh. Returning true consumes the key so the edit doesn't handle it
    // as well.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      page_->Refresh();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void RelatedOrdersPageView::Redraw() {
  for (int t = 0; t < P::kTextCount; ++t) {
    QString text = FromGbk(page_->text(static_cast<P::Text>(t)));
    // The text is set only when it differs, so a redraw during typing doesn't reset the edit's
    // cursor.
    if (fields_[t]->text() != text) fields_[t]->setText(text);
  }
  // Only the action buttons follow the page's rules. "刷新" and "清空" are never disabled here.
  for (int b = 0; b < P::kButtonCount; ++b) buttons_[b]->setEnabled(page_->enabled(static_cast<P::Button>(b)));
}

void InstallRelatedOrdersPage(StopTicketOpener openTicket) {
  SetTradingPageMaker(views::TradingTab::kRelatedOrders, [openTicket](QWidget* parent) {
    auto* w = new RelatedOrdersPageView(parent);
    RelatedOrdersPage& page = w->page();
    // The hooks are read at click time, so a hook installed after this page was made still
    // applies. When no hook is set, nothing happens.
    page.openCancelTicket = [](const OrderInfo& order) {
      if (views::PageHooks().openCancelTicket) views::PageHooks().openCancelTicket(order);
    };
    // When the stop-order page is not installed, the ticket is opened with a null window. When no
    // opener was given, no ticket opens.
    page.openStopTicket = [openTicket](const StopOrderInfo& copy, bool filled) {
      if (openTicket) openTicket(StopTicketValues(copy, filled), StopOrderPageView::Installed()
                                                                      ? StopOrderPageView::Installed()->window()
                                                                      : nullptr);
    };
    page.refillStopOrders = [] {
      if (StopOrderPageView* stop = StopOrderPageView::Installed()) stop->page().Refill();
    };
    page.refillCondOrders = [] {
      if (views::PageHooks().refillCondOrders) views::PageHooks().refillCondOrders();
    };
    // Message 1035, sent: the number lives through the call.
    MessageTarget* target = w->window();
    // The hook passes the address of the caller's string. That is valid only because Send
    // completes before the hook returns.
    views::PageHooks().relatedOrdersLinks = [target](const std::string& openingOrderNo) {
      target->Send(P::kShowLinksMessage, 0, reinterpret_cast<intptr_t>(&openingOrderNo));
    };
    // Once the widget is gone, clearing the hook keeps callers from sending to a destroyed target.
    QObject::connect(w, &QObject::destroyed, [] { views::PageHooks().relatedOrdersLinks = nullptr; });
    return w;
  });
}

}  // namespace vk
