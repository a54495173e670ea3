/*
 * Runs the conditional-order page's logic: the list shows entries of the shared conditional-order
 * store, and the ticket holds one order being filed or modified. Fill copies the entries that
 * Passes lets through into rows_, each row keeping its store index. Requests go out with window_
 * and a purpose tag, and each reply comes back through OnCompletion, which updates the store and
 * the affected row by that tag. DoubleClick loads an entry into the ticket and sets number_, which
 * turns on modify mode. Submit checks the ticket, sends either a place or a modify request, and
 * clears the ticket once the request is sent.
 */
#include "client/conditional/cond_order_page.h"

#include <algorithm>
#include <cstring>

#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/orders/order_entry.h"
#include "client/orders/quote_table.h"
#include "client/orders/stop_orders.h"
#include "client/orders/ticket_core.h"
#include "client/requests/requests.h"
#include "client/requests/trading_records.h"
#include "client/shell/alerts.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "client/views/page_frame.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "protocol/flags.h"

namespace vk {
namespace {

using C = CondOrderInfo;
using views::ColumnAlign;
using views::ColumnSpec;
using views::SortAs;

// Reads only up to the first NUL or the buffer's full size, so a message that fills the whole
// buffer is still read within bounds.
std::string SlotMessage(const RequestSlot& slot) {
  return std::string(slot.message, strnlen(slot.message, sizeof slot.message));
}

// Used for prompts with a single %s, such as "删除条件单：%s？", passing an empty label to LabelMessage.
std::string Filled(const std::string& format, const std::string& value) { return LabelMessage("", format, value); }

// The text is trimmed first, and blank text is never looked up; the result is true only when
// FindContract fills `info`.
bool KnownContract(const std::string& text, ContractInfo& info) {
  std::string code = TrimmedText(text);
  return !code.empty() && FindContract(code, info);
}

// The wire code of the reference-price radio: 最新价 "0", 卖出价 "2", 买入价 "1".
std::string ReferenceCode(int reference) {
  // Any value other than kAsk or kBid maps to the last-price code.
  switch (reference) {
    case CondOrderPage::kAsk: return C::kRefAsk;
    case CondOrderPage::kBid: return C::kRefBid;
    default: return C::kRefLast;
  }
}

// Any code that is not the ask or bid code reads back as kLast, so reference_ always stays within
// 0..2.
int ReferenceOfCode(const std::string& code) {
  if (code == C::kRefAsk) return CondOrderPage::kAsk;
  if (code == C::kRefBid) return CondOrderPage::kBid;
  return CondOrderPage::kLast;
}

// A trading-code entry "%-4s|%-8s|%-1s|" split at "|": seat, trading
// code, exchange, each trimmed.
std::vector<std::string> SplitCodeEntry(const std::string& entry) {
  // Always yields exactly three elements, so callers can index parts[0] (seat), parts[1] (code)
  // and parts[2] (exchange) without a size check.
  std::vector<std::string> parts;
  for (int n = 1; n <= 3; ++n) parts.push_back(GetTrimmedField(entry, n));
  return parts;
}

// A Yes/No question titled "警告"; true to go on.
bool Warn(const char* utf8) { return GetPrompts().AskYesNo(Utf8ToGbk(utf8), GBK("警告"), PromptIcon::Warning); }

}  // namespace

// The column order must match the order Cells returns. The last three columns have width 0 and
// carry the raw flag codes.
const std::vector<ColumnSpec>& CondOrderPage::Columns() {
  // Only the number sorts (by its value); the other headers leave the order.
  static const std::vector<ColumnSpec> columns = {
      {GBK("条件单号"), 64, ColumnAlign::kLeft, SortAs::kNumber},
      {GBK("状态"), 64, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("委托号"), 48, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("委托状态"), 48, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("合约号"), 80, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("买卖"), 40, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("开平"), 40, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("投保"), 40, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("申报价格"), 64, ColumnAlign::kRight, SortAs::kNone},
      {GBK("申报手数"), 64, ColumnAlign::kRight, SortAs::kNone},
      {GBK("交易编码"), 64, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("席位号"), 64, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("交易所"), 48, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("删除时间"), 48, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("错误信息"), 48, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("价格触发方式"), 64, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("触发价格"), 64, ColumnAlign::kRight, SortAs::kNone},
      {GBK("买卖标记"), 0, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("开平标记"), 0, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("投保标记"), 0, ColumnAlign::kLeft, SortAs::kNone},
  };
  return columns;
}

const std::string& CondOrderPage::HelpText() {
  return GBK("查询条件单：\n    双击条件单列表，可以修改这笔条件单。\n    右键：删除、暂停、激活\n");
}

// Decodes the state, status, side, open/close, hedge and trigger-type codes into display names.
// Cell 0 holds the order number, and OrderOfRow and SortRows both read it back.
std::vector<std::string> CondOrderPage::Cells(const CondOrderInfo& c) {
  auto f = [&](int k) -> const std::string& { return c.f[static_cast<size_t>(k)]; };
  return {f(C::kCondOrderNo),
          CondStateName(f(C::kCondState)),
          f(C::kOrderNo),
          OrderStatusName(f(C::kOrderStatus)),
          f(C::kContract),
          BuySellText(f(C::kBuySell)),
          OpenCloseText(f(C::kOpenClose)),
          HedgeText(f(C::kHedgeFlag)),
          f(C::kPrice),
          f(C::kQuantity),
          f(C::kTradeCode),
          f(C::kSeat),
          f(C::kExchange),
          f(C::kDeleteTime),
          f(C::kErrorText),
          TriggerPriceTypeName(f(C::kTriggerPriceType)),
          TriggerText(c),
          f(C::kBuySell),
          f(C::kOpenClose),
          f(C::kHedgeFlag)};
}

std::vector<std::string> CondOrderPage::ContractChoices() {
  std::vector<std::string> out;
  for (const auto& c : ContractTable()) out.push_back(c.contract());
  return out;
}

const std::string& CondOrderPage::ComparisonText(bool below) { return below ? GBK("小于等于") : GBK("大于等于"); }

// side_ and openClose_ are not touched by ClearTicket, so they keep their member defaults (buy,
// open).
CondOrderPage::CondOrderPage(views::ListRows& rows, MessageTarget* window, const QuoteTable* quotes,
                             bool stopOrderRight)
    : alert(shell::RaiseAlert), rows_(rows), window_(window), quotes_(quotes), stopRight_(stopOrderRight) {
  ClearTicket();
}

// ---- list -------------------------------------------------------------------

bool CondOrderPage::Passes(const CondOrderInfo& c) const {
  // Deleted entries are shown only when the "显示已删除条件单" box is on.
  if (c.deleted() && !showDeleted_) return false;
  // While the stop-order list is being refilled it cannot be read; the
  // chain redraws this list once it is complete.
  if (hideStopConds_ && !StopOrderListFilling()) {
    // A stop order's field 13 names its conditional orders: "zy:" the
    // take-profit one, "zs:" the stop-loss one (a plain substring search).
    const std::string zy = "zy:" + c.condOrderNo(), zs = "zs:" + c.condOrderNo();
    // Taken while Fill or ReplaceEntry's callers may already hold the conditional-order lock, so
    // the lock order is conditional list first, then stop list.
    std::lock_guard lock(StopOrderListMutex());
    for (const auto& s : StopOrderList()) {
      const std::string& links = s.f[StopOrderInfo::kCondOrderNo];
      if (links.find(zy) != std::string::npos || links.find(zs) != std::string::npos) return false;
    }
  }
  return true;
}

// The row count can shrink, and each row's source index is what RowOfSource later uses to find the
// row again.
void CondOrderPage::Fill() {
  std::vector<views::ListRow> out;
  {
    std::lock_guard lock(CondOrderListMutex());
    const auto& list = CondOrderList();
    for (size_t i = 0; i < list.size(); ++i)
      if (Passes(list[i])) out.push_back({i, Cells(list[i])});
  }
  rows_.Reset(std::move(out));
  // The rows are back in store order, so the next header click starts again at ascending.
  sortDirection_ = 0;
}

void CondOrderPage::SetShowDeleted(bool on) {
  showDeleted_ = on;
  Fill();
}

void CondOrderPage::SetHideStopConds(bool on) {
  hideStopConds_ = on;
  Fill();
}

void CondOrderPage::Query() {
  // The list stays empty until the kCondQuery reply fills it.
  rows_.Clear();
  std::string message;
  if (!QueryCondOrders(window_, kWmRequestDone, kCondQuery, message)) views::ShowRequestNotStarted(message);
}

void CondOrderPage::OnRefreshRequest() {
  // Once the store has been loaded, a refresh redraws it from the store and sends no request.
  if (loaded_) {
    Fill();
    return;
  }
  // Set before sending so that a failing reply is swallowed in OnCompletion instead of raising an
  // alert.
  autoQuery_ = true;
  std::string message;
  // A busy link: the next refresh request tries again.
  if (!QueryCondOrders(window_, kWmRequestDone, kCondQuery, message)) autoQuery_ = false;
}

// Overwrites the store entry in place, so its index, and therefore its row, stays the same. An
// entry that had no row does not get one here; it appears at the next Fill.
void CondOrderPage::ReplaceEntry(const CondOrderInfo& changed) {
  int at = -1;
  {
    std::lock_guard lock(CondOrderListMutex());
    auto& list = CondOrderList();
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].condOrderNo() == changed.condOrderNo()) {
        list[i] = changed;
        at = static_cast<int>(i);
        break;
      }
    }
  }
  if (at < 0) return;
  auto row = rows_.RowOfSource(static_cast<size_t>(at));
  // For example, a delete reply with "显示已删除条件单" off removes the row.
  if (!Passes(changed)) {
    if (row) rows_.Remove(*row);
  } else if (row) {
    rows_.Update(*row, Cells(changed));
  }
}

void CondOrderPage::OnCompletion(const RequestSlot& slot) {
  // callerTag carries the purpose that was passed when the request was started.
  const uint16_t purpose = slot.callerTag;
  if (slot.status != kSlotOk) {
    // A failed quiet query only clears autoQuery_; any other failure is reported through alert.
    if (purpose == kCondQuery && autoQuery_) {
      autoQuery_ = false;
      return;
    }
    if (purpose == kCondQuery) autoQuery_ = false;
    alert(SlotMessage(slot), shell::kAlertOrderError);
    return;
  }
  switch (purpose) {
    case kCondQuery:
      loaded_ = true;
      autoQuery_ = false;
      // The stop-order page answers the chain with a refresh request, and because loaded_ is
      // already set, that request fills the list from the store.
      if (stopRight_ && postStopChain) {
        postStopChain();
      } else {
        Fill();
      }
      return;
    case kCondPlace: {
      // Appended at the end of the store, so its source index is size-1 and its row goes at the
      // bottom, even if the list is sorted.
      const CondOrderInfo added = CondOrderReply();
      size_t at;
      {
        std::lock_guard lock(CondOrderListMutex());
        CondOrderList().push_back(added);
        at = CondOrderList().size() - 1;
      }
      if (Passes(added)) rows_.Append(at, Cells(added));
      return;
    }
    case kCondModify:
    case kCondPause:
    case kCondActivate:
      ReplaceEntry(CondOrderReply());
      return;
    // The reply carries no entry, so the local copy is marked deleted. If the number is no longer
    // in the store, nothing changes.
    case kCondDelete: {
      CondOrderInfo gone;
      if (!FindCondOrder(DeletedCondOrderNo(), gone)) return;
      gone.f[C::kCondState] = C::kDeleted;
      ReplaceEntry(gone);
      return;
    }
    case kCondQuantities: {
      // Each value fills the next "%s" in turn. For example, values 5, 3, 2 and 1 give "可用:5  可开:3
      // 可平:2/1". Extra values are dropped, and missing ones leave "%s" in the text.
      std::string text = GBK("可用:%s  可开:%s  可平:%s/%s");
      for (const auto& value : QuantityInfo()) {
        size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, value);
      }
      available_ = text;
      return;
    }
    default:
      return;
  }
}

void CondOrderPage::SortRows() {
  std::vector<views::ListRow> sorted;
  // Only the rows currently displayed are sorted; rows that are filtered out are not involved.
  for (size_t i = 0; i < rows_.size(); ++i) sorted.push_back(rows_.row(i));
  const int dir = sortDirection_;
  // Stable, so rows with equal numbers keep their relative order. A positive dir sorts ascending;
  // anything else sorts descending.
  std::stable_sort(sorted.begin(), sorted.end(), [dir](const views::ListRow& a, const views::ListRow& b) {
    int c = views::CompareNumberTexts(a.cells[0], b.cells[0]);
    return dir > 0 ? c < 0 : c > 0;
  });
  rows_.Reset(std::move(sorted));
}

void CondOrderPage::HeaderClicked(int column) {
  if (column != 0) return;
  // Starting from 0 or -1, a click gives +1 (ascending); from +1, it gives -1. So the first click
  // sorts ascending, and each later click reverses the order.
  sortDirection_ = sortDirection_ > 0 ? -1 : 1;
  SortRows();
}

int CondOrderPage::OrderOfRow(int row, CondOrderInfo& out) const {
  // A row of -1 (nothing selected) or past the end yields 0 without touching `out`.
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return 0;
  // The row's number names the entry; a reply may have changed the store
  // since the row was drawn.
  return FindCondOrder(rows_.cell(static_cast<size_t>(row), 0), out);
}

void CondOrderPage::DoubleClick(int row) {
  CondOrderInfo c;
  if (!OrderOfRow(row, c)) return;
  // Deleted orders cannot be modified.
  if (c.deleted()) {
    GetPrompts().Message(GBK("已被删除的条件单不能修改！"), GBK("系统信息"));
    return;
  }
  ClearTicket();
  // Any hedge code other than "0" counts as hedge. Buy/sell "0" is buy and anything else is sell.
  // Open/close "0" is open, "1" is close, and anything else is close-today.
  hedge_ = c.f[C::kHedgeFlag] != "0";
  side_ = c.f[C::kBuySell] == "0" ? kBuy : kSell;
  const std::string& oc = c.f[C::kOpenClose];
  openClose_ = oc == "0" ? kOpen : oc == "1" ? kClose : kCloseToday;
  reference_ = ReferenceOfCode(c.f[C::kTriggerPriceType]);
  // A non-empty number_ puts the ticket into modify mode, which locks the side, contract and
  // trading-code boxes.
  number_ = c.condOrderNo();
  contract_ = c.contract();
  ContractInfo info;
  if (KnownContract(contract_, info)) name_ = info.f[ContractInfo::kContractName];
  quantity_ = c.f[C::kQuantity];
  price_ = c.f[C::kPrice];
  TradeCodeInfo code;
  code.seat = c.f[C::kSeat];
  code.tradeCode = c.f[C::kTradeCode];
  code.exchange = c.f[C::kExchange];
  // The only trading-code choice offered is the one the order already uses.
  codes_ = {TradeCodeEntryText(code)};
  selected_ = 0;
  below_ = c.triggersBelow();
  // The trigger text comes from whichever field matches the order's comparison.
  trigger_ = below_ ? c.f[C::kTriggerBelow] : c.f[C::kTriggerAbove];
  // The available quantities are fetched right away only when the setting SDCKKKP is 0; this also
  // applies in LoadContract.
  if (shell::AppSettings().SDCKKKP == 0) QueryAvailable();
  focus_ = kPrice;
}

void CondOrderPage::MenuDelete(int row) {
  CondOrderInfo c;
  if (!OrderOfRow(row, c)) return;
  if (c.deleted()) {
    GetPrompts().Message(GBK("已被删除的条件单不能操作！"), GBK("错误"), PromptIcon::Error);
    return;
  }
  // Answering No sends nothing. A confirmed delete reaches OnCompletion as kCondDelete.
  if (!GetPrompts().AskYesNo(Filled(GBK("删除条件单：%s？"), c.condOrderNo()), GBK("删除条件单确认"))) return;
  std::string message;
  if (!DeleteCondOrder(window_, kWmRequestDone, kCondDelete, message, c.condOrderNo()))
    views::ShowRequestNotStarted(message);
}

void CondOrderPage::ChangeState(int row, const std::string& state) {
  CondOrderInfo c;
  if (!OrderOfRow(row, c)) return;
  if (c.deleted()) {
    GetPrompts().Message(GBK("已被删除的条件单不能操作！"), GBK("系统信息"));
    return;
  }
  // The confirmation comes before the same-state check, so pausing an order that is already paused
  // still asks, then sends nothing.
  const bool pause = state == C::kPaused;
  const std::string& question = pause ? GBK("暂停条件单：%s？") : GBK("激活条件单：%s？");
  const std::string& caption = pause ? GBK("暂停条件单确认") : GBK("激活条件单确认");
  if (!GetPrompts().AskYesNo(Filled(question, c.condOrderNo()), caption)) return;
  // Already in that state: nothing to send.
  if (c.condState() == state) return;
  std::string message;
  if (!ChangeCondOrderState(window_, kWmRequestDone, pause ? kCondPause : kCondActivate, message, c.condOrderNo(),
                            state))
    views::ShowRequestNotStarted(message);
}

void CondOrderPage::MenuPause(int row) { ChangeState(row, C::kPaused); }
void CondOrderPage::MenuActivate(int row) { ChangeState(row, C::kActive); }

// ---- ticket -------------------------------------------------------------------

void CondOrderPage::ClearTicket() {
  // Side, open/close, comparison and focus are left as they were, so the next order keeps them.
  number_.clear();
  name_.clear();
  contract_.clear();
  codes_.clear();
  selected_ = -1;
  quantity_.clear();
  price_.clear();
  trigger_.clear();
  available_.clear();
  reference_ = kLast;
  hedge_ = false;
}

void CondOrderPage::ClearClicked() {
  ClearTicket();
  focus_ = kContract;
}

void CondOrderPage::SetSide(int side) {
  if (modifyMode()) return;
  // Any value other than kSell reads as buy. The comparison follows the side: a sell triggers at
  // or below the trigger price, and a buy at or above it.
  side_ = side == kSell ? kSell : kBuy;
  below_ = side_ == kSell;
}

void CondOrderPage::SetHedge(bool on) {
  hedge_ = on;
  // The question is asked only when the box is checked; No or any other answer unchecks it again.
  if (on && !GetPrompts().AskYesNo(GBK("选用保值方式下单。"), GBK("提示确认"))) hedge_ = false;
}

void CondOrderPage::FocusTo(Control to) { FocusChanged(to); }

void CondOrderPage::FocusChanged(Control to) {
  Control from = focus_;
  focus_ = to;
  // Only the move away from the contract box loads the contract, and not in modify mode, where the
  // contract is fixed.
  if (from == kContract && to != kContract && !modifyMode()) LoadContract();
}

void CondOrderPage::TypeContract(const std::string& text) {
  if (modifyMode()) return;
  // Setting the focus first makes the FocusTo(kQuantity) below leave kContract, which runs
  // LoadContract.
  focus_ = kContract;  // the edit is where the typing happens
  std::string typed = shell::ExpandShortcutKey(text);
  contract_ = typed;
  ContractInfo info;
  if (KnownContract(typed, info)) {
    // Replaces the typed text with the table's form of the code. For example, "M2705" becomes the
    // table's "m2705".
    contract_ = info.contract();
    FocusTo(kQuantity);
  }
}

void CondOrderPage::SelectContract(const std::string& code) {
  if (modifyMode()) return;
  // Clearing first drops any order being modified, so picking from the drop-down always starts a
  // new order.
  ClearTicket();
  focus_ = kContract;
  contract_ = code;
  FocusTo(kQuantity);
}

void CondOrderPage::SelectCode(int index) {
  // An index out of range leaves the current selection unchanged.
  if (index >= 0 && static_cast<size_t>(index) < codes_.size()) selected_ = index;
}

void CondOrderPage::LoadContract() {
  ContractInfo info;
  if (!KnownContract(contract_, info)) return;
  contract_ = info.contract();
  name_ = info.f[ContractInfo::kContractName];
  codes_.clear();
  // Only trading codes on the contract's own exchange and seat are offered. The first match is
  // selected, or -1 if there is none.
  for (const auto& code : TradeCodeTable())
    if (code.exchange == info.f[ContractInfo::kExchange] && code.seat == info.f[ContractInfo::kSeat])
      codes_.push_back(TradeCodeEntryText(code));
  selected_ = codes_.empty() ? -1 : 0;
  // A default lot count from the custom contract entry is used only when the quantity box is
  // blank. Once a quantity is present, focus moves on to the price.
  if (TrimmedText(quantity_).empty()) {
    const shell::CustomContractInfo* entry = CustomEntryOf(info.contract());
    if (entry && !TrimmedText(entry->defaultLots).empty()) {
      quantity_ = entry->defaultLots;
      focus_ = kPrice;
    } else {
      focus_ = kQuantity;
    }
  } else {
    focus_ = kPrice;
  }
  if (shell::AppSettings().SDCKKKP == 0) QueryAvailable();
}

void CondOrderPage::Step(Control edit, bool up) {
  if (edit == kQuantity) {
    // Only the whole part is stepped, and a step down stops at 0. For example, "3" steps down to
    // "2", while "0" stays "0".
    int64_t lots = Price::Parse(quantity_).WholePart();
    if (up) {
      ++lots;
    } else if (lots > 0) {
      --lots;
    }
    quantity_ = std::to_string(lots);
    return;
  }
  if (edit != kPrice && edit != kTrigger) return;
  std::string& text = edit == kPrice ? price_ : trigger_;
  // Price and trigger move by one tick of the contract and are written back in that tick's format.
  const Price tick = ContractTick(TrimmedText(contract_));
  Price value = Price::Parse(text);
  Price next = up ? value.StepUp(tick) : value.StepDown(tick);
  // A step down that would go below zero leaves the text unchanged.
  if (!up && next < Price()) return;
  text = next.ToText(tick);
}

void CondOrderPage::QueryAvailable() {
  ContractInfo info;
  // Needs a known contract and a selected trading code. The reply lands in available_ through
  // kCondQuantities.
  if (!KnownContract(contract_, info) || selected_ < 0 || static_cast<size_t>(selected_) >= codes_.size()) return;
  std::vector<std::string> parts = SplitCodeEntry(codes_[static_cast<size_t>(selected_)]);
  std::string message;
  if (!QueryQuantities(window_, kWmRequestDone, kCondQuantities, message, parts[2], parts[0], parts[1],
                       info.contract(), side_ == kBuy ? "0" : "1", hedge_ ? "1" : "0", TrimmedText(price_)))
    GetPrompts().Message(message, GBK("系统信息"));
}

bool CondOrderPage::PriceChecksPass() const {
  ContractInfo info;
  // With no quote table, an unknown contract, or no quote, every check passes without a question.
  if (!quotes_ || !KnownContract(contract_, info)) return true;
  const QuoteInfo* quote = quotes_->Find(info.f[ContractInfo::kExchange], info.contract());
  if (!quote) return true;
  auto value = [&](int k) { return Price::Parse(quote->f[static_cast<size_t>(k)]); };
  const Price upper = value(QuoteInfo::kUpperLimit), lower = value(QuoteInfo::kLowerLimit);
  const Price price = Price::Parse(TrimmedText(price_)), trigger = Price::Parse(TrimmedText(trigger_));
  // A limit or a reference price of 0 is one the quote does not have yet.
  if (!lower.IsZero() && price < lower && !Warn(UTF8_TEXT("委托价格小于跌停价！继续？"))) return false;
  if (!upper.IsZero() && price > upper && !Warn(UTF8_TEXT("委托价格大于涨停价！继续？"))) return false;
  Price current;
  switch (reference_) {
    case kAsk: current = value(QuoteInfo::kAskPrice); break;
    case kBid: current = value(QuoteInfo::kBidPrice); break;
    default: current = value(QuoteInfo::kLastPrice); break;
  }
  // A "below" order should trigger at or under the current reference price, so a trigger above it
  // gets a warning; an "above" order is the mirror case.
  if (below_) {
    if (!upper.IsZero() && trigger > upper && !Warn(UTF8_TEXT("触发价格大于涨停价！继续？"))) return false;
    // Indexed by reference_ in kLast, kAsk, kBid order. For example, kBid (2) picks the buy-price
    // text.
    static const char* const kAbove[] = {UTF8_TEXT("触发价格大于最新价！继续？"), UTF8_TEXT("触发价格大于卖出价！继续？"),
                                         UTF8_TEXT("触发价格大于买入价！继续？")};
    if (!current.IsZero() && current < trigger && !Warn(kAbove[reference_])) return false;
  } else {
    if (!lower.IsZero() && trigger < lower && !Warn(UTF8_TEXT("触发价格小于跌停价！继续？"))) return false;
    static const char* const kBelow[] = {UTF8_TEXT("触发价格小于最新价！继续？"), UTF8_TEXT("触发价格小于卖出价！继续？"),
                                         UTF8_TEXT("触发价格小于买入价！继续？")};
    if (!current.IsZero() && trigger < current && !Warn(kBelow[reference_])) return false;
  }
  return true;
}

void CondOrderPage::Submit() {
  CondOrderEntry e;
  e.contract = TrimmedText(contract_);
  // With no trading code selected, the seat, code and exchange stay empty, and the trading-code
  // check below then refuses the order.
  if (selected_ >= 0 && static_cast<size_t>(selected_) < codes_.size()) {
    std::vector<std::string> parts = SplitCodeEntry(codes_[static_cast<size_t>(selected_)]);
    e.seat = parts[0];
    e.tradeCode = parts[1];
    e.exchange = parts[2];
  }
  e.quantity = TrimmedText(quantity_);
  e.price = TrimmedText(price_);
  auto refuse = [](const char* utf8) { GetPrompts().Message(Utf8ToGbk(utf8), GBK("错误"), PromptIcon::Error); };
  // The checks run in order, and only the first failure is shown.
  if (e.contract.empty()) return refuse(UTF8_TEXT("合约号为空"));
  if (e.tradeCode.empty()) return refuse(UTF8_TEXT("交易编码为空"));
  if (e.quantity.empty()) return refuse(UTF8_TEXT("委托数量为空"));
  if (e.price.empty()) return refuse(UTF8_TEXT("委托价格为空"));
  if (!PriceChecksPass()) return;
  e.buySell = side_ == kBuy ? "0" : "1";
  // Sent as the enum's number, for example kCloseToday gives "2".
  e.openClose = std::to_string(openClose_);
  e.hedge = hedge_ ? "1" : "0";
  e.triggerPriceType = ReferenceCode(reference_);
  e.triggerBelow = below_;
  e.triggerPrice = TrimmedText(trigger_);
  std::string message;
  // In modify mode, the order's number goes with the entry. Either reply reaches OnCompletion by
  // its tag.
  int sent = modifyMode() ? ModifyCondOrder(window_, kWmRequestDone, kCondModify, message, e, number_)
                          : PlaceCondOrder(window_, kWmRequestDone, kCondPlace, message, e);
  // If the request could not be started, the ticket is kept so the user can try again.
  if (!sent) {
    GetPrompts().Message(message, GBK("系统信息"));
    return;
  }
  // Clearing number_ also ends modify mode.
  ClearTicket();
}

}  // namespace vk
