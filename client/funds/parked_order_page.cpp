/*
 * Runs the parked-order page. It shows the shared parked-order store as a checkable list, edits
 * one entry's price and quantity, and starts single and batch send, delete and query requests. The
 * store is guarded by ParkedOrderListMutex; the page copies it into list rows under that lock.
 * Each row's source is its entry's store index, and checks_ is indexed by that same index.
 * Requests finish in OnRequestDone, which refills, removes from or empties the list. A request
 * that must run after a reply is posted through PostFollowUp and run by OnFollowUp, because the
 * batch is still held while the reply is handled.
 */
#include "client/funds/parked_order_page.h"

#include <mutex>

#include "client/shell/settings.h"
#include "client/views/order_feed.h"
#include "client/views/page_hooks.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {
namespace {

using P = ParkedOrderInfo;
using views::ColumnAlign;
using views::ColumnSpec;
using views::SortAs;

// The record field each column shows; -1 for "发出状态".
constexpr int kShownFields[15] = {
    P::kParkedOrderNo, P::kContract, P::kBuySellText, P::kOpenCloseText, P::kPrice, P::kQuantity,
    P::kTradeCode,     P::kSeat,     P::kExchange,    P::kDeliveryPeriod, P::kHedgeText, -1,
    P::kBuySell,       P::kOpenClose, P::kHedgeFlag,
};

// A quantity worth sending: a whole number above 0.
bool PositiveQuantity(const std::string& q) {
  // The length cap of nine digits keeps std::stol within range, and the digit check keeps it from
  // throwing. "0" and "" are rejected; "12" passes.
  if (q.empty() || q.size() > 9 || q.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::stol(q) > 0;
}

const std::string& SystemCaption() { return GBK("系统信息"); }

}  // namespace

// There are fifteen columns, one per kShownFields entry. The last three have width 0 and no
// sorting, so they hold the flag fields unseen.
std::vector<ColumnSpec> ParkedOrderPage::Columns() {
  return {
      {GBK("预埋单号"), 64, ColumnAlign::kLeft, SortAs::kNumber},
      {GBK("合约号"), 80, ColumnAlign::kLeft, SortAs::kText},
      {GBK("买卖"), 40, ColumnAlign::kLeft, SortAs::kText},
      {GBK("开平"), 40, ColumnAlign::kLeft, SortAs::kText},
      {GBK("申报价格"), 64, ColumnAlign::kRight, SortAs::kNumber},
      {GBK("申报手数"), 64, ColumnAlign::kRight, SortAs::kNumber},
      {GBK("交易编码"), 64, ColumnAlign::kLeft, SortAs::kText},
      {GBK("席位号"), 64, ColumnAlign::kLeft, SortAs::kText},
      {GBK("交易所"), 48, ColumnAlign::kLeft, SortAs::kText},
      {GBK("交割期"), 64, ColumnAlign::kLeft, SortAs::kText},
      {GBK("投保"), 40, ColumnAlign::kLeft, SortAs::kText},
      {GBK("发出状态"), 64, ColumnAlign::kLeft, SortAs::kText},
      {GBK("买卖标记"), 0, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("开平标记"), 0, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("投保标记"), 0, ColumnAlign::kLeft, SortAs::kNone},
  };
}

std::vector<std::string> ParkedOrderPage::Cells(const ParkedOrderInfo& order) {
  std::vector<std::string> cells;
  cells.reserve(std::size(kShownFields));
  for (int field : kShownFields) {
    if (field < 0) {
      // The send-status column is computed: "1" in kSentFlag shows as sent, any other value as not
      // sent.
      cells.push_back(order.f[P::kSentFlag] == "1" ? GBK("已发") : GBK("未发"));
    } else {
      cells.push_back(order.f[static_cast<size_t>(field)]);
    }
  }
  return cells;
}

// The up key walks from send to quantity to price. Any other key walks from price to quantity to
// send. Every other focus gives kNone.
ParkedOrderPage::Focus ParkedOrderPage::KeyMove(Focus at, Key key) {
  if (key == Key::kUp) {
    if (at == Focus::kSend) return Focus::kQuantity;
    if (at == Focus::kQuantity) return Focus::kPrice;
    return Focus::kNone;
  }
  if (at == Focus::kPrice) return Focus::kQuantity;
  if (at == Focus::kQuantity) return Focus::kSend;
  return Focus::kNone;
}

ParkedOrderPage::ParkedOrderPage(views::ListRows& rows, MoneyPageHooks hooks)
    : rows_(rows), hooks_(std::move(hooks)) {}

bool ParkedOrderPage::PriceRowFirst() { return shell::AppSettings().JGFirst != 0; }

// Checks are keyed by the row's store index, so a check follows its entry wherever the row sits in
// the list.
bool ParkedOrderPage::Checked(size_t row) const {
  if (row >= rows_.size()) return false;
  size_t index = rows_.row(row).source;
  return index < checks_.size() && checks_[index];
}

void ParkedOrderPage::SetChecked(size_t row, bool checked) {
  if (row >= rows_.size()) return;
  size_t index = rows_.row(row).source;
  // Grows checks_ when an index lies beyond it, so a check can be set before a refill has sized
  // it.
  if (index >= checks_.size()) checks_.resize(index + 1, false);
  checks_[index] = checked;
}

void ParkedOrderPage::CheckAll(bool checked) {
  for (size_t r = 0; r < rows_.size(); ++r) SetChecked(r, checked);
}

void ParkedOrderPage::SetShowSent(bool show) {
  showSent_ = show;
  Refill();
}

// The cells are built under the store lock. The list is reset after the lock is released, so the
// view never runs under it.
void ParkedOrderPage::Refill() {
  std::vector<views::ListRow> rows;
  size_t count = 0;
  {
    std::lock_guard lock(ParkedOrderListMutex());
    const auto& store = ParkedOrderList();
    count = store.size();
    for (size_t i = 0; i < store.size(); ++i) {
      // Entries marked sent are left out unless showSent_ is set, but they keep their store index.
      if (store[i].f[P::kSentFlag] == "1" && !showSent_) continue;
      rows.push_back({i, Cells(store[i])});
    }
  }
  // checks_ is sized to the whole store, including hidden entries, and every check is cleared by a
  // refill.
  checks_.assign(count, false);
  rows_.Reset(std::move(rows));
}

// The caller must hold ParkedOrderListMutex. Returns the first entry with this number, or -1 when
// none matches.
long ParkedOrderPage::StoreIndexOf(const std::string& number) const {
  const auto& store = ParkedOrderList();
  for (size_t i = 0; i < store.size(); ++i)
    if (store[i].f[P::kParkedOrderNo] == number) return static_cast<long>(i);
  return -1;
}

void ParkedOrderPage::Select(int row) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  std::lock_guard lock(ParkedOrderListMutex());
  size_t index = rows_.row(static_cast<size_t>(row)).source;
  // The store can have shrunk since the list was filled, so the index is checked again under the
  // lock.
  if (index >= ParkedOrderList().size()) return;
  const ParkedOrderInfo& p = ParkedOrderList()[index];
  parkedNo = p.f[P::kParkedOrderNo];
  seat = p.f[P::kSeat];
  tradeCode = p.f[P::kTradeCode];
  contract = p.f[P::kContract];
  hedgeText = p.f[P::kHedgeText];
  buySellText = p.f[P::kBuySellText];
  openCloseText = p.f[P::kOpenCloseText];
  price = p.f[P::kPrice];
  quantity = p.f[P::kQuantity];
  // The focus goes to the price, the first box the user edits before sending.
  focus_ = Focus::kPrice;
}

void ParkedOrderPage::ClearGroup() {
  for (std::string* box : {&parkedNo, &seat, &tradeCode, &contract, &hedgeText, &buySellText, &openCloseText, &price,
                           &quantity})
    box->clear();
}

void ParkedOrderPage::CancelEdit() {
  ClearGroup();
  focus_ = Focus::kList;
}

// With Focus::kNone the focus stays where it is.
void ParkedOrderPage::Error(const std::string& text, Focus focus) {
  GetPrompts().Message(text, GBK("错误"), PromptIcon::Error);
  if (focus != Focus::kNone) focus_ = focus;
}

void ParkedOrderPage::SendOne() {
  if (parkedNo.empty()) return Error(GBK("预埋单为空"), Focus::kNone);
  if (price.empty()) return Error(GBK("价格为空"), Focus::kPrice);
  if (quantity.empty()) return Error(GBK("数量为空"), Focus::kQuantity);
  {
    std::lock_guard lock(ParkedOrderListMutex());
    // The edited price and quantity are written back into the store entry, so the list and a later
    // batch send see them.
    long index = StoreIndexOf(parkedNo);
    if (index >= 0) {
      ParkedOrderInfo& p = ParkedOrderList()[static_cast<size_t>(index)];
      p.f[P::kPrice] = price;
      p.f[P::kQuantity] = quantity;
    }
  }
  std::string message;
  // On false the request was not started, and its message is shown. On true the result arrives as
  // kSendOne.
  if (!SendParkedOrder(hooks_.window, kWmRequestDone, kSendOne, message, parkedNo, price, quantity))
    GetPrompts().Message(message, SystemCaption());
}

void ParkedOrderPage::StartDelete(const std::string& number) {
  std::string message;
  if (!DeleteParkedOrder(hooks_.window, kWmRequestDone, kDeleteOne, message, number)) {
    GetPrompts().Message(message, SystemCaption());
    return;
  }
  // The edit boxes are emptied only when the delete request was started.
  ClearGroup();
  focus_ = Focus::kList;
}

void ParkedOrderPage::DeleteOne() {
  if (parkedNo.empty()) return Error(GBK("预埋单为空"), Focus::kNone);
  StartDelete(parkedNo);
}

void ParkedOrderPage::DeleteChecked() {
  if (!GetPrompts().AskYesNo(GBK("删除列表中打钩的预埋单？"), GBK("删除预埋单确认"))) return;
  {
    std::lock_guard lock(ParkedOrderListMutex());
    auto& store = ParkedOrderList();
    // Every mark is cleared first, so entries hidden from the list (sent ones, when not shown) are
    // never deleted.
    for (auto& p : store) p.batchMark = false;
    for (size_t r = 0; r < rows_.size(); ++r) {
      size_t index = rows_.row(r).source;
      if (index < store.size()) store[index].batchMark = Checked(r);
    }
  }
  std::string message;
  if (!DeleteMarkedParkedOrders(hooks_.window, kWmRequestDone, kDeleteAll, message))
    GetPrompts().Message(message, SystemCaption());
}

void ParkedOrderPage::SendChecked() {
  if (!GetPrompts().AskYesNo(GBK("发送列表中打钩的预埋单(价格或数量为空的不发送)？"), GBK("发送预埋单确认"))) return;
  {
    std::lock_guard lock(ParkedOrderListMutex());
    auto& store = ParkedOrderList();
    for (auto& p : store) p.batchMark = false;
    for (size_t r = 0; r < rows_.size(); ++r) {
      size_t index = rows_.row(r).source;
      if (index >= store.size()) continue;
      ParkedOrderInfo& p = store[index];
      // Besides its check, an entry is marked only with a price and a whole quantity above 0; the
      // rest are skipped, as the question says.
      p.batchMark = Checked(r) && !p.f[P::kPrice].empty() && PositiveQuantity(p.f[P::kQuantity]);
    }
  }
  std::string message;
  // The ErrorContinue setting is passed as a flag on whether the batch goes on after a failed
  // order.
  if (!SendMarkedParkedOrders(hooks_.window, kWmRequestDone, kSendAll, message, shell::AppSettings().ErrorContinue != 0))
    GetPrompts().Message(message, SystemCaption());
}

void ParkedOrderPage::StartQuery(uint16_t purpose) {
  // The list and checks are cleared before the query; the rows come back with the refill on its
  // reply.
  rows_.Clear();
  checks_.clear();
  std::string message;
  if (!QueryParkedOrders(hooks_.window, kWmRequestDone, purpose, message)) {
    GetPrompts().Message(message, SystemCaption());
    // The store was not emptied: its rows come back.
    Refill();
  }
}

void ParkedOrderPage::Query() { StartQuery(kQuery); }

// Removes one store entry and keeps the list and checks in step without a refill. Example:
// removing index 2 from five entries turns a row with source 3 into source 2, moves its check to
// checks[2], and shrinks checks_ to four.
void ParkedOrderPage::RemoveEntry(size_t index) {
  {
    std::lock_guard lock(ParkedOrderListMutex());
    auto& store = ParkedOrderList();
    if (index >= store.size()) return;
    store.erase(store.begin() + static_cast<long>(index));
  }
  // The rows after the entry point one place lower in the store now.
  std::vector<views::ListRow> rows;
  // checks_ shrinks only when it covered the removed index.
  std::vector<bool> checks(checks_.size() > index ? checks_.size() - 1 : checks_.size(), false);
  for (size_t r = 0; r < rows_.size(); ++r) {
    views::ListRow row = rows_.row(r);
    if (row.source == index) continue;
    bool checked = row.source < checks_.size() && checks_[row.source];
    if (row.source > index) --row.source;
    if (row.source < checks.size()) checks[row.source] = checked;
    rows.push_back(std::move(row));
  }
  checks_ = std::move(checks);
  rows_.Reset(std::move(rows));
}

// Empties both the shared store and the page's view, ahead of the query that follows.
void ParkedOrderPage::EmptyStoreAndList() {
  {
    std::lock_guard lock(ParkedOrderListMutex());
    ParkedOrderList().clear();
  }
  checks_.clear();
  rows_.Clear();
}

// Only one follow-up is held; a second post before OnFollowUp runs replaces the first. Without a
// window, nothing is posted.
void ParkedOrderPage::PostFollowUp(FollowUp what) {
  followUp_ = what;
  if (hooks_.window) hooks_.window->Post(kWmMoneyFollowUp, 0, 0);
}

void ParkedOrderPage::OnFollowUp() {
  // The follow-up is reset before it runs, so a repeated message does nothing.
  FollowUp what = std::exchange(followUp_, FollowUp::kNone);
  switch (what) {
    case FollowUp::kDeleteSent: StartDelete(followUpNo_); break;
    case FollowUp::kQuery: StartQuery(kQuery); break;
    case FollowUp::kQueryAfterSendAll: StartQuery(kQueryAfterSendAll); break;
    case FollowUp::kQueryOrders:
      if (views::PageHooks().queryOrders) views::PageHooks().queryOrders();
      break;
    case FollowUp::kNone: break;
  }
}

void ParkedOrderPage::OnRequestDone(RequestSlot& slot) {
  // The orders changed whatever this query found; the orders page queries
  // once this batch is over.
  if (slot.callerTag == kQueryAfterSendAll) PostFollowUp(FollowUp::kQueryOrders);
  // A failure is only alerted. For kQueryAfterSendAll, the orders query above has already been
  // posted.
  if (slot.status != kSlotOk) {
    RaiseMoneyAlert(hooks_, slot.message, kMoneyAlertKind);
    return;
  }
  switch (slot.callerTag) {
    case kQuery:
    case kQueryAfterSendAll:
      Refill();
      break;
    case kDeleteOne: {
      // The result holds the deleted number; it is copied before the store is searched.
      const std::string number = *static_cast<std::string*>(slot.result);
      GetPrompts().Message(FillText(GBK("预埋单：%s，删除成功！"), {number}), SystemCaption());
      long index;
      {
        std::lock_guard lock(ParkedOrderListMutex());
        index = StoreIndexOf(number);
      }
      // The entry may already be gone from the store, and then the list is left as it is.
      if (index >= 0) RemoveEntry(static_cast<size_t>(index));
      break;
    }
    case kSendOne: {
      const OrderInfo sent = *static_cast<OrderInfo*>(slot.result);
      // The placed order is merged into the orders view before the question is asked.
      views::MergePlacedOrder(sent);
      // kParkedNote holds the parked order's number.
      const std::string number = sent.f[OrderInfo::kParkedNote];
      if (GetPrompts().AskYesNo(FillText(GBK("预埋单：%s，发送成功！\n删除该笔已发预埋单？"), {number}),
                                GBK("预埋单发送成功-删除预埋单确认"))) {
        followUpNo_ = number;
        PostFollowUp(FollowUp::kDeleteSent);
        break;
      }
      {
        std::lock_guard lock(ParkedOrderListMutex());
        long index = StoreIndexOf(number);
        // Declining the delete keeps the entry but marks it sent, so it is hidden unless sent
        // entries are shown.
        if (index >= 0) ParkedOrderList()[static_cast<size_t>(index)].f[P::kSentFlag] = "1";
      }
      Refill();
      ClearGroup();
      break;
    }
    case kDeleteAll:
      GetPrompts().Message(GBK("删除成功！"), SystemCaption());
      // The local store is emptied and the list queried again, as a follow-up, to show what the
      // broker still holds.
      EmptyStoreAndList();
      PostFollowUp(FollowUp::kQuery);
      break;
    case kSendAll: {
      const ParkedSendCounts counts = *static_cast<ParkedSendCounts*>(slot.result);
      // Shows how many were sent, succeeded and failed, as the batch's result gives them.
      GetPrompts().Message(FillText(GBK("发送笔数：%s\n成功笔数：%s\n失败笔数：%s"),
                                    {std::to_string(counts.sent), std::to_string(counts.successes),
                                     std::to_string(counts.failures)}),
                           SystemCaption());
      EmptyStoreAndList();
      // Queries with kQueryAfterSendAll, whose completion also posts the orders query.
      PostFollowUp(FollowUp::kQueryAfterSendAll);
      break;
    }
    default:
      break;
  }
}

}  // namespace vk
