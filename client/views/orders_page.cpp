/*
 * Shows the shared orders list in a ListRows, filtered by whether orders can be cancelled. The
 * page keeps the list current one row at a time through the order feed. A query clears the rows
 * and disables the query control until its completion redraws from the refilled list. A double
 * click cancels an order after confirmation, either by a request or through a cancel-ticket hook.
 * Cancel replies are merged into the list, and the feed then reports them back here as
 * OrderChanged.
 */
#include "client/views/orders_page.h"

#include <mutex>

#include "client/link/request_worker.h"
#include "client/requests/requests.h"
#include "client/shell/alerts.h"
#include "client/shell/settings.h"
#include "client/views/page_frame.h"
#include "client/views/page_hooks.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "protocol/flags.h"

namespace vk::views {

namespace {

using F = OrderInfo::Field;

const std::string& ConfirmCaption() { return GBK("撤销委托确认"); }

}  // namespace

// Column c shows field ShownFields()[c]. Column 0 is the order number, which DoubleClick and
// PopupCommand read directly.
const std::vector<int>& OrdersPage::ShownFields() {
  static const std::vector<int> fields = {
      F::kOrderNo,   F::kContract,  F::kStatusName, F::kBuySellName, F::kOpenCloseName, F::kPrice,    F::kLots,
      F::kAvgFillPrice, F::kFilledLots, F::kTradeCode, F::kExchange, F::kSeat,         F::kSystemNo, F::kOrderTime,
      F::kDeclareTime, F::kCancelTime, F::kHedgeName, F::kNote,       F::kStatus};
  return fields;
}

const std::string& OrdersPage::HelpText() {
  return GBK(
      "查询委托：\n    双击委托列表，可以撤销这笔委托或改价下单。\n查询行情：\n    双击行情列表中的买入价栏，可做卖出下单；\n"
      "    双击行情列表中的卖出价栏，可做买入下单。\n    右键：可以增加或删除自选合约，或进入下单界面。\n");
}

std::vector<std::string> OrdersPage::Cells(const OrderInfo& o) {
  std::vector<std::string> cells;
  cells.reserve(ShownFields().size());
  for (int f : ShownFields()) cells.push_back(o.f[static_cast<size_t>(f)]);
  return cells;
}

OrdersPage::OrdersPage(ListRows& rows, MessageTarget* window, bool stopOrderFeature, bool popupTicketMode)
    : rows_(rows), window_(window), stopOrderFeature_(stopOrderFeature), popupTicketMode_(popupTicketMode) {
  // The destructor removes the page again, so the feed stops telling it once it is gone.
  AddOrderFeedListener(this);
}

OrdersPage::~OrdersPage() { RemoveOrderFeedListener(this); }

bool OrdersPage::Passes(const OrderInfo& o) const {
  switch (filter_) {
    case kCancellable: return IsCancellable(o.f[F::kStatus]);
    case kNotCancellable: return !IsCancellable(o.f[F::kStatus]);
    default: return true;
  }
}

// ---- the query and drawing ------------------------------------------------------------

void OrdersPage::Query() {
  // The rows stay empty until the query completes. Only a successful completion sets loaded_, so
  // LoadOnce queries again after a failure.
  rows_.Clear();
  if (setQueryEnabled) setQueryEnabled(false);
  std::string message;
  if (!QueryOrders(window_, kWmRequestDone, kQueryTag, message)) {
    if (setQueryEnabled) setQueryEnabled(true);
    ShowRequestNotStarted(message);
  }
}

void OrdersPage::LoadOnce() {
  if (!loaded_) Query();
}

void OrdersPage::Draw(bool evenWhenEmpty) {
  std::vector<ListRow> rows;
  {
    std::lock_guard lock(OrderListMutex());
    const auto& orders = OrderList();
    // Unless evenWhenEmpty is set, an empty list leaves the rows as they are. The lock covers only
    // the copying of cells, and Reset with its observer calls runs after release. Rows come out in
    // list order, which the insert in OrderChanged relies on.
    if (orders.empty() && !evenWhenEmpty) return;
    rows.reserve(orders.size());
    for (size_t i = 0; i < orders.size(); ++i)
      if (Passes(orders[i])) rows.push_back({i, Cells(orders[i])});
  }
  rows_.Reset(std::move(rows));
}

void OrdersPage::Redraw() { Draw(false); }

void OrdersPage::SetFilter(int filter) {
  // Any other value falls back to kAll.
  filter_ = filter == kCancellable || filter == kNotCancellable ? filter : kAll;
  Redraw();
}

void OrdersPage::OnCompletion(const RequestSlot& slot) {
  const uint16_t tag = slot.callerTag;
  if (slot.status != kSlotOk) {
    // A failed cancel shows a message box when OrderErrorBox is set; every other failure raises an
    // order-error alert. Only a failed query re-enables the query control.
    if (tag == kCancelTag && shell::AppSettings().OrderErrorBox != 0) {
      GetPrompts().Message(slot.message, shell::AppSettings().programTitle);
    } else {
      shell::RaiseAlert(slot.message, shell::kAlertOrderError);
    }
    if (tag == kQueryTag && setQueryEnabled) setQueryEnabled(true);
    return;
  }
  if (tag == kQueryTag) {
    // The refill has merged every update that arrived while it ran
    // (client/requests/order_list.h): the list holds each order once.
    Draw(true);
    loaded_ = true;
    if (stopOrderFeature_ && PageHooks().loadStopOrdersOnce) PageHooks().loadStopOrdersOnce();
    if (setQueryEnabled) setQueryEnabled(true);
    return;
  }
  if (tag == kCancelTag) {
    const auto& c = CancelResult();
    shell::RaiseAlert(FillText(GBK("委托单：%s，撤单请求已发出！"), {c[0]}), shell::kAlertInformation);
    OrderInfo o;
    const F targets[9] = {F::kOrderNo,        F::kSeat,       F::kStatus,       F::kStatusName, F::kLots,
                          F::kRemainingLots,  F::kFilledLots, F::kAvgFillPrice, F::kCancelTime};
    // The first nine texts of the cancel reply go, in order, to the nine fields above.
    // MergeOrderUpdate then merges them, and its feed notice updates the order's row.
    for (size_t i = 0; i < 9; ++i) o.f[targets[i]] = c[i];
    MergeOrderUpdate(o);
  }
}

// ---- the order feed: one row at a time ----------------------------------------------------

void OrdersPage::OrderChanged(size_t index) {
  OrderInfo o;
  {
    std::lock_guard lock(OrderListMutex());
    if (index >= OrderList().size()) return;
    o = OrderList()[index];
  }
  // Four cases, by whether the record has a row and whether it passes the filter: update, remove,
  // insert, or nothing.
  std::optional<size_t> row = rows_.RowOfSource(index);
  const bool passes = Passes(o);
  if (row && passes) {
    rows_.Update(*row, Cells(o));
  } else if (row) {
    rows_.Remove(*row);  // left the filter
  } else if (passes) {
    // Came into the filter: its row goes where the list order puts it.
    size_t at = 0;
    while (at < rows_.size() && rows_.row(at).source < index) ++at;
    rows_.Insert(at, index, Cells(o));
  }
}

void OrdersPage::OrderAppended(size_t index) {
  OrderInfo o;
  {
    std::lock_guard lock(OrderListMutex());
    if (index >= OrderList().size()) return;
    o = OrderList()[index];
  }
  // A new order shows at the bottom whatever the filter.
  rows_.Append(index, Cells(o));
  if (scrollTo) scrollTo(rows_.size() - 1);
}

// ---- cancelling -----------------------------------------------------------------------------

bool OrdersPage::RecordOfRow(int row, OrderInfo& out) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
  size_t source = rows_.row(static_cast<size_t>(row)).source;
  std::lock_guard lock(OrderListMutex());
  if (source >= OrderList().size()) return false;
  out = OrderList()[source];
  return true;
}

void OrdersPage::DoubleClick(int row) {
  if (AlertIfLinkBusy()) return;
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  const size_t r = static_cast<size_t>(row);
  const std::string letter = rows_.cell(r, kStatusLetterColumn);
  const std::string orderNo = rows_.cell(r, 0);
  // For status letter n, refusing the forced-cancel warning ends here. Agreeing falls through to
  // the cancellable check below.
  if (letter == "n" &&
      !GetPrompts().AskYesNo(FillText(GBK("%s号委托单状态不明，可能已经报入，请致电交易所场内核实。\n如果要强行撤除，本"
                                          "撤单命令将只在本系统内执行，交易所不会接受该操作。\n慎重！！！\n强行撤除？"),
                                      {orderNo}),
                             GBK("警告"))) {
    return;
  }
  if (letter.empty() || !IsCancellable(letter)) return;

  if (popupTicketMode_) {
    OrderInfo order;
    if (!FindOrder(orderNo, order)) {
      GetPrompts().Message(FillText(GBK("委托号：%s，不存在！"), {orderNo}), GBK("错误"), PromptIcon::Error);
      return;
    }
    if (PageHooks().openCancelTicket) PageHooks().openCancelTicket(order);
    return;
  }

  // Finds a field's column by searching ShownFields. A field that is not shown gives an empty
  // text.
  auto cell = [&](int field) {
    const auto& shown = ShownFields();
    for (size_t c = 0; c < shown.size(); ++c)
      if (shown[c] == field) return rows_.cell(r, static_cast<int>(c));
    return std::string();
  };
  const std::string flags = cell(F::kHedgeName) + GBK("、") + cell(F::kBuySellName) + GBK("、") + cell(F::kOpenCloseName);
  const std::string seat = cell(F::kSeat);
  const std::string question = FillText(
      GBK("　席位号：%s\n交易编码：%s\n　委托号：%s\n　合约号：%s\n委托价格：%s\n委托手数：%s\n%s\n撤销该笔委托？"),
      {seat, cell(F::kTradeCode), orderNo, cell(F::kContract), cell(F::kPrice), cell(F::kLots), flags});
  if (!GetPrompts().AskYesNo(question, ConfirmCaption())) return;
  std::string message;
  if (!CancelOrder(window_, kWmRequestDone, kCancelTag, message, orderNo, seat)) ShowRequestNotStarted(message);
}

void OrdersPage::CancelAll() {
  // Under the not-cancellable filter nothing is asked. The request carries kQueryTag, so its
  // completion redraws the list as a query does.
  if (filter_ == kNotCancellable) return;
  if (!GetPrompts().AskYesNo(GBK("撤销列表中可撤的全部委托？"), ConfirmCaption())) return;
  std::string message;
  if (!CancelAllOrders(window_, kWmRequestDone, kQueryTag, message)) ShowRequestNotStarted(message);
}

bool OrdersPage::WantsPopup(int row) const {
  if (!stopOrderFeature_ || row < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
  // True only with the stop-order feature on, and only for rows whose open/close text matches the
  // text for code "0".
  return rows_.cell(static_cast<size_t>(row), kOpenCloseColumn) == OpenCloseText("0");
}

void OrdersPage::PopupCommand(int row) {
  if (AlertIfLinkBusy()) return;
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  const std::string orderNo = rows_.cell(static_cast<size_t>(row), 0);
  if (PageHooks().showRelatedOrders) PageHooks().showRelatedOrders(orderNo);
}

std::string OrderStatusLetter(const std::string& orderNo) {
  OrderInfo o;
  return FindOrder(orderNo, o) ? o.f[F::kStatus] : std::string();
}

}  // namespace vk::views
