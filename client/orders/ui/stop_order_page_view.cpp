/*
 * Shows a StopOrderPage in a list page. A message target hands request completions and the page's
 * chain message to the page. The "查询" button and the deleted-orders box forward to the page, and
 * row double-clicks and the two menu commands call its methods. InstallStopOrderPage registers the
 * maker of the stop-orders tab. Each page the maker builds becomes the installed page and points
 * the shared page hooks at itself. The page's destructor clears the installed pointer and the page
 * hooks the maker set.
 */
#include "client/orders/ui/stop_order_page_view.h"

#include <QCheckBox>
#include <QMenu>
#include <QPushButton>

#include "client/link/request_worker.h"
#include "client/link/ui/qt_message_target.h"
#include "client/link/ui/qt_text.h"
#include "client/orders/trading_view.h"
#include "client/requests/session.h"
#include "client/views/page_hooks.h"
#include "client/views/ui/trading_pages.h"

namespace vk {

namespace {

constexpr int kDeleteCommand = views::kPopupMenuCommand;
// The delete entry uses the list page's popup command number, and the related-orders action uses
// the next one, calling OnPopupCommand itself.
constexpr int kRelatedCommand = views::kPopupMenuCommand + 1;

StopOrderPageView*& InstalledPage() {
  static StopOrderPageView* page = nullptr;
  // A function-local static holds the single installed page, null until the tab maker first runs.
  return page;
}

}  // namespace

StopOrderPageView::StopOrderPageView(bool stopOrderFeature, QWidget* parent, shell::QueryLayout* memory)
    : ListPage(StopOrderPage::Columns(), shell::kStopOrdersList, parent, memory) {
  window_ = std::make_unique<QtMessageTarget>(
      [this](unsigned message, uintptr_t, intptr_t lparam) -> intptr_t {
        // A request-done message carries its slot's address in lparam; a zero lparam is ignored.
        if (message == kWmRequestDone && lparam) page_->OnCompletion(*reinterpret_cast<const RequestSlot*>(lparam));
        if (message == StopOrderPage::kChainMessage) page_->OnChainMessage();
        return 0;
      },
      this);
  // Built after window_, whose pointer it takes as the target for its requests.
  page_ = std::make_unique<StopOrderPage>(rows(), window_.get(), stopOrderFeature);
  page_->setQueryEnabled = [this](bool on) { query_->setEnabled(on); };
  SetHelpText(StopOrderPage::HelpText());
  query_ = AddButton(QStringLiteral("查询"));
  connect(query_, &QPushButton::clicked, this, [this] { page_->Query(); });
  deleted_ = new QCheckBox(QStringLiteral("显示已删除止损止盈单"));
  connect(deleted_, &QCheckBox::toggled, this, [this](bool on) { page_->SetShowDeleted(on); });
  SetLeadingControls(deleted_);
  SetPopupEntry(QStringLiteral("删除"));
  connect(popupMenu()->addAction(QStringLiteral("查询关联委托")), &QAction::triggered, this,
          [this] { OnPopupCommand(kRelatedCommand, menuRow_); });
}

StopOrderPageView::~StopOrderPageView() {
  // Cleared only when this page is the installed one, so a newer page is not forgotten.
  if (InstalledPage() == this) InstalledPage() = nullptr;
  views::PageHooks().loadStopOrdersOnce = nullptr;
  views::PageHooks().changeStopOrder = nullptr;
  views::PageHooks().newStopOrder = nullptr;
}

MessageTarget* StopOrderPageView::window() const { return window_.get(); }

StopOrderPageView* StopOrderPageView::Installed() { return InstalledPage(); }

void StopOrderPageView::OnRowDoubleClicked(int row, int) { page_->DoubleClick(row); }

bool StopOrderPageView::WantsPopup(int row) {
  // The row is kept for the related-orders action, whose handler reads menuRow_. A click below the
  // rows gives -1 and no menu.
  menuRow_ = row;
  return row >= 0;
}

void StopOrderPageView::OnPopupCommand(int command, int row) {
  if (command == kDeleteCommand) page_->DeleteRow(row);
  if (command == kRelatedCommand) page_->RelatedOrders(row);
}

void InstallStopOrderPage(TradingView& view, StopTicketOpener openTicket) {
  // The page gets its feature flag only when the tab set includes the stop-orders tab.
  bool feature = view.tabs().IndexOf(views::TradingTab::kStopOrders) >= 0;
  // view is captured by reference, so the maker relies on the trading view outliving every page it
  // builds.
  SetTradingPageMaker(views::TradingTab::kStopOrders, [&view, feature, openTicket](QWidget* parent) {
    auto* w = new StopOrderPageView(feature, parent);
    InstalledPage() = w;
    MessageTarget* target = w->window();
    auto open = [openTicket, target](const StopTicketOpening& v) {
      // With no opener given, tickets are not opened.
      if (openTicket) openTicket(v, target);
    };
    w->page().openTicket = [open](const StopOrderInfo& s, bool filled) { open(StopTicketValues(s, filled)); };
    w->page().showRelatedOrders = [](const std::string& openOrderNo) {
      if (views::PageHooks().showRelatedOrders) views::PageHooks().showRelatedOrders(openOrderNo);
    };
    // Posting rather than calling makes the chained load run later, through the message target's
    // handler, as OnChainMessage.
    views::PageHooks().loadStopOrdersOnce = [target] { target->Post(StopOrderPage::kChainMessage, 0, 0); };
    w->page().chainToCondOrders = [] {
      if (views::PageHooks().refreshCondOrders) views::PageHooks().refreshCondOrders();
    };
    // The trades page: an opening fill's stop order changed at the fill
    // price, or a new one prepared from the contract's stop settings.
    views::PageHooks().changeStopOrder = [open](const std::string& openingOrderNo, const std::string& fillPrice) {
      StopOrderInfo held;
      // When no stop order is tied to the opening order, it returns false and opens nothing.
      if (!FindStopOrderOfOrder(openingOrderNo, held)) return false;
      held.f[StopOrderInfo::kOpenPrice] = fillPrice;
      open(StopTicketValues(held, true));
      return true;
    };
    views::PageHooks().newStopOrder = [open](const views::StopOrderDraft& d) {
      StopTicketOpening v;
      v.openOrderNo = d.openingOrderNo;
      v.contract = d.contract;
      v.tradeCode = d.tradeCode;
      v.buySell = d.buySell;
      v.openClose = d.openClose;
      v.hedge = d.hedge;
      v.openLots = d.openingLots;
      v.openPrice = d.openingPrice;
      v.stopLoss = d.stopLossPrice;
      v.takeProfit = d.takeProfitPrice;
      v.closeMethod = d.closeMethod;
      v.reverseTicks = d.reverseTicks;
      v.isNew = true;
      v.filled = true;
      open(v);
    };
    // New stop orders from the engine reach this page by their index.
    view.engine().hooks().stopOrderAdded = [w](size_t index) { w->page().StopOrderAdded(index); };
    return w;
  });
}

}  // namespace vk
