/*
 * Binds the plain OrdersPage to a ListPage on screen. The constructor builds a message target that
 * passes finished requests to the page, gives the page callbacks to enable the query button and to
 * scroll the list, and adds the buttons and the three filter radio buttons. It then installs the
 * load and query hooks. Double-clicks, header clicks, popup commands and popup checks on the list
 * go to the page, which works on the rows it shares with the list. The hooks hold a QPointer, so
 * they do nothing once the view is gone, and the destructor empties them.
 */
#include "client/views/ui/orders_page_view.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

#include "client/link/request_worker.h"
#include "client/link/ui/qt_message_target.h"
#include "client/requests/session.h"
#include "client/views/page_columns.h"
#include "client/views/page_hooks.h"

namespace vk {

// Delegates to the full constructor with the stop-order and popup-ticket flags of the login
// session.
OrdersPageView::OrdersPageView(QWidget* parent, shell::QueryLayout* memory)
    : OrdersPageView(Session().features.stopOrderFeature, Session().features.popupTicketMode, parent, memory) {}

OrdersPageView::OrdersPageView(bool stopOrderFeature, bool popupTicketMode, QWidget* parent,
                               shell::QueryLayout* memory)
    : ListPage(views::OrdersColumns(), shell::kOrdersList, parent, memory) {
  // A message comes as (message, wparam, lparam). Only kWmRequestDone with a nonzero lparam is
  // handled, and that lparam is read as the address of the finished RequestSlot. Every message
  // returns 0.
  window_ = std::make_unique<QtMessageTarget>(
      [this](unsigned message, uintptr_t, intptr_t lparam) -> intptr_t {
        if (message == kWmRequestDone && lparam) page_->OnCompletion(*reinterpret_cast<const RequestSlot*>(lparam));
        return 0;
      },
      this);
  // window_ has to exist before the page is made, because the page is given its pointer. The page
  // works on the same rows the list model shows.
  page_ = std::make_unique<views::OrdersPage>(rows(), window_.get(), stopOrderFeature, popupTicketMode);
  page_->setQueryEnabled = [this](bool on) { query_->setEnabled(on); };
  page_->scrollTo = [this](size_t row) { list()->scrollTo(model()->index(static_cast<int>(row), 0)); };
  SetHelpText(views::OrdersPage::HelpText());
  if (stopOrderFeature) SetPopupEntry(QStringLiteral("查询关联委托"));
  // Each AddButton goes left of the buttons already there. Adding 全部撤单 and then 查询 gives 查询, 全部撤单,
  // 提示 from left to right.
  cancelAll_ = AddButton(QStringLiteral("全部撤单"));
  query_ = AddButton(QStringLiteral("查询"));
  connect(query_, &QPushButton::clicked, this, [this] { page_->Query(); });
  connect(cancelAll_, &QPushButton::clicked, this, [this] { page_->CancelAll(); });

  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // Button id i is also index i in filters_ and the value handed to SetFilter, so filterButton(n)
  // returns the button for filter n.
  auto* group = new QButtonGroup(row);
  const char* texts[3] = {"全部", "可撤", "不可撤"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(QString::fromUtf8(texts[i]), row);
    group->addButton(b, i);
    layout->addWidget(b);
    filters_[static_cast<size_t>(i)] = b;
  }
  // setChecked does not emit idClicked, so SetFilter is not called for the starting 全部 state.
  filters_[0]->setChecked(true);
  SetLeadingControls(row);
  connect(group, &QButtonGroup::idClicked, this, [this](int filter) { page_->SetFilter(filter); });

  // WM_USER+9 is posted: the load runs after whatever asked for it.
  QPointer<OrdersPageView> self(this);
  views::PageHooks().loadOrdersOnce = [self] {
    if (!self) return;
    // A queued call runs from the event loop, so whatever called the hook finishes first. No
    // prompt appears until events are processed.
    QMetaObject::invokeMethod(
        self.data(), [self] { if (self) self->page().LoadOnce(); }, Qt::QueuedConnection);
  };
  views::PageHooks().queryOrders = [self] {
    if (self) self->page().Query();
  };
  // Draws the rows once, now that the callbacks and buttons exist.
  page_->Redraw();
}

// Empties both hooks, so after this a call through them reaches nothing.
OrdersPageView::~OrdersPageView() {
  views::PageHooks().loadOrdersOnce = nullptr;
  views::PageHooks().queryOrders = nullptr;
}

void OrdersPageView::OnRowDoubleClicked(int row, int) { page_->DoubleClick(row); }

void OrdersPageView::OnPopupCommand(int, int row) { page_->PopupCommand(row); }

void OrdersPageView::OnHeaderClicked(int column) { page_->HeaderClicked(column); }

// The row becomes current only when the page wants the menu, so the row under the menu is
// highlighted. For row -1, model()->index gives an invalid index.
bool OrdersPageView::WantsPopup(int row) {
  if (!page_->WantsPopup(row)) return false;
  list()->setCurrentIndex(model()->index(row, 0));
  return true;
}

}  // namespace vk
