/*
 * Keeps the quick-order panel's state as plain fields and applies its rules to them. The opening
 * methods start from Clear and fill the contract, trading codes, price and lots. Input methods
 * change fields and move the focus along FieldOrder. Enter on buy/sell or price loads the codes,
 * fills an empty price from the quote area and empty lots from the custom list, then asks for the
 * available quantities. SendOrder and Park check the fields, confirm and send requests to window_
 * with a tag, and OnReply takes the answers. codes_ and selected_ are shared by every step that
 * builds or sends an order, and sendEnabled_ stays false from a send until its tag-1 reply.
 */
#include "client/orders/quick_order_panel.h"

#include <algorithm>

#include "client/link/message_record.h"
#include "client/requests/parked_orders.h"
#include "client/shell/alerts.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "client/orders/ticket_core.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {
namespace {

const std::string& ErrorCaption() { return GBK("错误"); }
const std::string& SystemCaption() { return GBK("系统信息"); }

}  // namespace

QuickOrderPanel::QuickOrderPanel(QuoteTable& quotes, MessageTarget* window, Hooks hooks)
    : quotes_(quotes), window_(window), hooks_(std::move(hooks)) {}

// Flag "0" gives the buy text; any other flag gives sell.
const std::string& QuickOrderPanel::BuySellEntry(const std::string& flag) {
  return flag == "0" ? GBK("1.买") : GBK("3.卖");
}

const std::string& QuickOrderPanel::OpenCloseEntry(const std::string& flag) {
  if (flag == "2") return GBK("2.平今");
  if (flag == "1") return GBK("3.平仓");
  return GBK("1.开仓");
}

bool QuickOrderPanel::parkEnabled() const {
  const auto& pages = Session().features.pageList;
  return std::find(pages.begin(), pages.end(), kPageParked) != pages.end();
}

// A blank contract text fails without a table lookup.
bool QuickOrderPanel::FindInfo(ContractInfo& info) const {
  std::string code = TrimmedText(contract_);
  return !code.empty() && FindContract(code, info);
}

// Takes the first custom-list entry with exactly this contract; a contract not on the list gets
// empty lots.
std::string QuickOrderPanel::DefaultLots(const std::string& contract) const {
  for (const auto& entry : shell::CustomContractList())
    if (entry.contract == contract) return entry.defaultLots;
  return std::string();
}

void QuickOrderPanel::Clear() {
  contract_.clear();
  contractNote_.clear();
  codes_.clear();
  selected_ = -1;
  lots_.clear();
  price_.clear();
  buySell_ = "0";
  openClose_ = "0";
  hedge_ = false;
  // selected_ = -1 means no code is chosen, which QueryAvailability and CurrentOrder test for.
  quoteArea_ = QuoteArea::PanelReset();
}

void QuickOrderPanel::SetContract(const ContractInfo& info) {
  contract_ = info.contract();
  contractNote_ = info.f[3];
}

void QuickOrderPanel::RegisterQuote() {
  ContractInfo info;
  if (FindInfo(info)) quotes_.RegisterOrderQuote(info.f[ContractInfo::kExchange], info.contract());
}

// Pre-fills only a contract found in the table; an unknown one stays as bare text with nothing
// else set.
void QuickOrderPanel::OpenOrder(const std::string& contract, const std::string& price, const std::string& lots,
                                const std::string& buySell) {
  Clear();
  contract_ = contract;
  if (buySell != "0") buySell_ = "1";
  ContractInfo info;
  if (FindInfo(info)) {
    SetContract(info);
    RegisterQuote();
    price_ = price;
    lots_ = lots.empty() ? DefaultLots(info.contract()) : lots;
    std::string message;
    // The message is dropped: with no trading code, codes_ stays empty and SendOrder reports it at
    // send time.
    LoadCodesAndAvailability(message);
  }
  // The focus lands on whichever of price and lots comes first in FieldOrder.
  focus_ = shell::AppSettings().JGFirst == 1 ? kPrice : kLots;
}

void QuickOrderPanel::OpenContract(const std::string& contract) {
  Clear();
  contract_ = contract;
  ContractInfo info;
  if (FindInfo(info)) {
    SetContract(info);
    RegisterQuote();
    std::string message;
    // Only the codes are loaded; price and lots stay empty until Enter on buy/sell or price.
    LoadCodes(info, message);
  }
  focus_ = kBuySell;
}

// The position's code is the single entry and is selected, so LoadCodes keeps it while the
// exchange matches. No quote is registered here. Flags are normalized: only "1" sets hedge, and an
// openClose other than "1" or "2" becomes open.
void QuickOrderPanel::OpenClose(const std::string& contract, const std::string& hedge, const std::string& buySell,
                                const std::string& openClose, const std::string& lots, const std::string& price,
                                const TradeCodeInfo& code) {
  Clear();
  contract_ = contract;
  ContractInfo info;
  if (FindInfo(info)) SetContract(info);
  hedge_ = hedge == "1";
  buySell_ = buySell == "0" ? "0" : "1";
  openClose_ = openClose == "2" ? "2" : openClose == "1" ? "1" : "0";
  lots_ = lots;
  price_ = price;
  codes_ = {code};
  selected_ = 0;
}

void QuickOrderPanel::TypeContract(const std::string& text) {
  // A digit typed alone stands for its product shortcut key (a key without
  // a shortcut leaves the digit).
  std::string typed = text;
  if (typed.size() == 1) {
    std::string expanded = shell::ExpandShortcutKey(typed);
    if (!expanded.empty()) typed = expanded;
  }
  contract_ = typed;
  ContractInfo info;
  // An unknown text stays as typed with no prompt; a found one takes the table's spelling and runs
  // Enter, which may still refuse for lack of codes.
  if (FindInfo(info)) {
    contract_ = info.contract();
    Enter(kContract);
  }
}

void QuickOrderPanel::SelectContract(const std::string& contract) {
  contract_ = contract;
  Enter(kContract);
}

void QuickOrderPanel::ContractFocused() {
  focus_ = kContract;
  // Emptying available_[0] makes QueryAvailability resend even a query identical to lastQuery_.
  available_.fill(std::string());
  quoteArea_ = QuoteArea::PanelReset();
}

void QuickOrderPanel::BuySellKey(char key) {
  if (key == '1') buySell_ = "0";
  if (key == '3') buySell_ = "1";
}

// An out-of-range index is ignored. Among codes sharing the chosen one's exchange and seat, only
// the chosen one is marked default. For example, TC1 and TC2 on SHFE/S1: picking TC1 sets it true
// and TC2 false.
void QuickOrderPanel::SelectCode(int index) {
  if (index < 0 || static_cast<size_t>(index) >= codes_.size()) return;
  selected_ = index;
  MarkDefaultCode(codes_[static_cast<size_t>(index)]);
  for (auto& code : codes_)
    if (code.exchange == codes_[static_cast<size_t>(index)].exchange && code.seat == codes_[static_cast<size_t>(index)].seat)
      code.isDefault = &code == &codes_[static_cast<size_t>(index)];
}

void QuickOrderPanel::SetHedge(bool on) {
  hedge_ = on;
  // Only ticking asks; answering no unticks it again, and unticking never asks.
  if (on && !GetPrompts().AskYesNo(GBK("选用保值方式下单。"), GBK("提示确认"))) hedge_ = false;
}

std::vector<QuickOrderPanel::Control> QuickOrderPanel::FieldOrder() const {
  if (shell::AppSettings().JGFirst == 1) return {kContract, kBuySell, kOpenClose, kPrice, kLots, kSend};
  return {kContract, kBuySell, kOpenClose, kLots, kPrice, kSend};
}

// The order wraps: forward from kSend reaches kContract, and backward from kContract reaches
// kSend. kCodes and kNone are not in the order, so the focus stays put.
void QuickOrderPanel::Move(Control at, bool forward) {
  auto order = FieldOrder();
  auto it = std::find(order.begin(), order.end(), at);
  if (it == order.end()) return;
  if (forward) {
    focus_ = it + 1 == order.end() ? order.front() : *(it + 1);
  } else {
    focus_ = it == order.begin() ? order.back() : *(it - 1);
  }
}

void QuickOrderPanel::Enter(Control at) {
  std::string message;
  switch (at) {
    case kContract: {
      ContractInfo info;
      // On either refusal the focus stays on the contract and nothing is registered.
      if (!FindInfo(info)) return Refuse(GBK("输入的合约不存在"), kContract);
      if (TradeCodesOf(info.f[ContractInfo::kExchange]).empty())
        return Refuse(GBK("与合约对应的交易编码不存在"), kContract);
      SetContract(info);
      RegisterQuote();
      focus_ = kBuySell;
      return;
    }
    case kBuySell:
    case kPrice:
      // A failure is shown, but the focus still moves on.
      if (!LoadCodesAndAvailability(message)) GetPrompts().Message(message, SystemCaption());
      return Move(at, true);
    case kSend:
      return Send();
    default:
      return Move(at, true);
  }
}

bool QuickOrderPanel::CtrlEnter() {
  // Returns true whenever the setting is on, even when SendOrder ignores the press.
  if (shell::AppSettings().WTXDUseCtrl != 1) return false;
  SendOrder(true);
  return true;
}

bool QuickOrderPanel::LoadCodes(const ContractInfo& info, std::string& message) {
  const std::string& exchange = info.f[ContractInfo::kExchange];
  // Keeps the list while the selected code belongs to the contract's exchange, so a chosen code
  // survives a switch between contracts of one exchange. A different exchange reloads the list and
  // takes DefaultCodeIndex.
  if (!codes_.empty() && selected_ >= 0 && codes_[static_cast<size_t>(selected_)].exchange == exchange) return true;
  codes_ = TradeCodesOf(exchange);
  selected_ = DefaultCodeIndex(codes_);
  if (codes_.empty()) {
    message = GBK("与合约对应的交易编码不存在");
    return false;
  }
  return true;
}

int QuickOrderPanel::LoadCodesAndAvailability(std::string& message) {
  // A blank contract is not an error, so Enter on an empty panel prompts nothing.
  if (TrimmedText(contract_).empty()) return 1;
  ContractInfo info;
  if (!FindInfo(info)) {
    message = GBK("合约不存在");
    return 0;
  }
  if (!LoadCodes(info, message)) return 0;
  if (TrimmedText(price_).empty()) {
    // Tick runs first so the price comes from the current quote: the ask for a buy, the bid for a
    // sell.
    Tick();  // the quote area as the table has it now
    price_ = ValueAfterLabel(quoteArea_.text[buySell_ == "0" ? QuoteArea::kAsk : QuoteArea::kBid]);
  }
  if (TrimmedText(lots_).empty()) lots_ = DefaultLots(info.contract());
  QueryAvailability();
  return 1;
}

void QuickOrderPanel::QueryAvailability() {
  ContractInfo info;
  // Skips until a code is selected. It also skips when the exchange, trade code or contract is
  // empty or the price parses to zero.
  if (!FindInfo(info) || selected_ < 0) return;
  const TradeCodeInfo& code = codes_[static_cast<size_t>(selected_)];
  std::array<std::string, 7> values = {info.f[ContractInfo::kExchange], code.seat, code.tradeCode, info.contract(),
                                       buySell_, hedge_ ? "1" : "0", TrimmedText(price_)};
  if (values[0].empty() || values[2].empty() || values[3].empty() || Price::Parse(values[6]).IsZero()) return;
  if (values == lastQuery_ && !available_[0].empty()) return;
  std::string message;
  if (!QueryQuantities(window_, kReplyMessage, kTagQuantities, message, values[0], values[1], values[2], values[3],
                       values[4], values[5], values[6])) {
    shell::RaiseAlert(message, 3);
    return;
  }
  // lastQuery_ changes only after a successful hand-over, so a query that failed to go out is
  // retried next time.
  lastQuery_ = values;
  ++availabilityQueries_;
}

void QuickOrderPanel::Refuse(const std::string& text, Control focus) {
  GetPrompts().Message(text, ErrorCaption(), PromptIcon::Error);
  focus_ = focus;
}

void QuickOrderPanel::FocusChanged(Control to) { focus_ = to; }

OrderRequest QuickOrderPanel::CurrentOrder() const {
  OrderRequest o;
  ContractInfo info;
  bool known = FindInfo(info);
  // Uses the table's spelling when the contract is known. The selected code's exchange then
  // overrides the contract's exchange.
  o.contract = known ? info.contract() : TrimmedText(contract_);
  o.exchange = known ? info.f[ContractInfo::kExchange] : std::string();
  if (selected_ >= 0 && static_cast<size_t>(selected_) < codes_.size()) {
    const TradeCodeInfo& code = codes_[static_cast<size_t>(selected_)];
    o.exchange = code.exchange;
    o.seat = code.seat;
    o.tradeCode = code.tradeCode;
  }
  o.buySell = buySell_;
  o.openClose = openClose_;
  o.hedge = hedge_ ? "1" : "0";
  // Price and lots are trimmed text here; SendOrder replaces them with the values ReadLots and
  // ReadPrice return.
  o.price = TrimmedText(price_);
  o.quantity = TrimmedText(lots_);
  return o;
}

void QuickOrderPanel::SendOrder(bool ctrl) {
  // One order per press: none while a send waits for its reply (a held
  // Ctrl+Enter, Enter on the disabled button).
  if (!sendEnabled_) return;
  if (TrimmedText(contract_).empty()) return Refuse(GBK("合约为空"), kContract);
  // Codes are loaded lazily at send. With more than one code the send stops and the drop-down
  // opens for a choice; with exactly one it goes on.
  if (codes_.empty()) {
    ContractInfo info;
    if (!FindInfo(info)) return Refuse(GBK("输入的合约不存在"), kContract);
    std::string message;
    if (!LoadCodes(info, message)) return Refuse(message, kContract);
    if (codes_.size() > 1) {
      focus_ = kCodes;
      if (hooks_.dropDownCodes) hooks_.dropDownCodes();
      return;
    }
  }
  // Lots and price read exactly as the order ticket reads them.
  std::string lots, price, refusal;
  if (!ReadLots(lots_, lots, refusal)) return Refuse(refusal, kLots);
  // Ctrl+Enter skips only this empty check; ReadPrice still reads the price text.
  if (!ctrl && TrimmedText(price_).empty()) return Refuse(GBK("委托价格为空"), kPrice);
  OrderRequest order = CurrentOrder();
  if (!ReadPrice(price_, ContractTick(order.contract), price, refusal)) return Refuse(refusal, kPrice);
  order.quantity = lots;
  order.price = price;
  // Confirmation is asked only for a plain send, and only when WTHint is 0.
  if (!ctrl && shell::AppSettings().WTHint == 0) {
    OrderEntryValues v{order.exchange, order.seat, order.tradeCode, order.contract, order.hedge,
                       order.buySell,  order.openClose, order.price, order.quantity};
    if (!GetPrompts().AskYesNo(OrderConfirmText(v), GBK("委托下单确认"))) return;
  }
  // Disabled before the busy wait, so a second press during the wait returns at the guard above.
  if (sendEnabled_) sendEnabled_ = false;
  std::string message;
  bool free = true;
  if (hooks_.busyWait) {
    // Only a wait returning 1 counts as free; without a busyWait hook, a busy link fails at once.
    free = WaitWhileLinkBusy(message, *hooks_.busyWait) == 1;
  } else if (IsLinkBusy(message)) {
    free = false;
  }
  if (!free || !PlaceOrder(window_, kReplyMessage, kTagOrder, message, order)) {
    GetPrompts().Message(message, SystemCaption());
    // Any failure before the hand-over re-enables the button, since no reply will come to do it.
    sendEnabled_ = true;
    return;
  }
  // Recorded so that a late reply can tell whether the trader has moved the focus since.
  focusAtRequest_ = focus_;
}

// Unlike SendOrder there is no send gate, no drop-down and no lots or price reading; the order
// goes as typed.
void QuickOrderPanel::Park() {
  if (TrimmedText(contract_).empty()) return Refuse(GBK("合约为空"), kContract);
  if (codes_.empty()) return Refuse(GBK("没有对应的交易编码"), kContract);
  // As typed: a parked order is checked by the broker when it is stored.
  OrderRequest order = CurrentOrder();
  OrderEntryValues v{order.exchange, order.seat,      order.tradeCode, order.contract, order.hedge,
                     order.buySell,  order.openClose, order.price,     order.quantity};
  if (!GetPrompts().AskYesNo(ParkConfirmText(v), GBK("预埋下单确认"))) return;
  std::string message;
  int sent = hooks_.parkOrder ? hooks_.parkOrder(order, message)
                              : ParkOrder(window_, kReplyMessage, kTagParked, message, order);
  if (!sent) {
    GetPrompts().Message(message, SystemCaption());
    return;
  }
  focusAtRequest_ = focus_;
}

void QuickOrderPanel::ClearAfterOrder() {
  // Without ClearAllAfterOrder only lots and price are emptied, so the contract, code and
  // direction stay for the next order.
  if (shell::AppSettings().ClearAllAfterOrder == 1) {
    Clear();
  } else {
    lots_.clear();
    price_.clear();
  }
}

void QuickOrderPanel::OnReply(RequestSlot& slot) {
  bool ok = slot.status == kSlotOk;
  uint16_t tag = slot.callerTag;
  if (!ok) {
    // A failed order shows a box when OrderErrorBox is non-zero; every other failure raises a
    // level-3 alert.
    if (tag == kTagOrder && shell::AppSettings().OrderErrorBox != 0) {
      GetPrompts().Message(slot.message, shell::AppSettings().programTitle);
    } else {
      shell::RaiseAlert(slot.message, 3);
    }
  }
  switch (tag) {
    case kTagOrder:
      if (ok) {
        if (hooks_.mergeOrder) hooks_.mergeOrder(PlaceOrderResult());
        if (hooks_.showFirstTab) hooks_.showFirstTab();
        ClearAfterOrder();
        shell::RaiseAlert(FillText(GBK("委托成功！委托号：%s"), {PlaceOrderResult().f[OrderInfo::kOrderNo]}), 0);
      }
      // Re-enabled on success or failure alike, since this reply ends the wait that SendOrder
      // started.
      sendEnabled_ = true;
      MoveToContractAfterReply();
      break;
    case kTagParked:
      if (ok) {
        std::string number = hooks_.parkedOrderAdded ? hooks_.parkedOrderAdded(slot)
                                                     : ParkedOrderResult().f[ParkedOrderInfo::kParkedOrderNo];
        ClearAfterOrder();
        shell::RaiseAlert(FillText(GBK("预埋成功！预埋单号：%s"), {number}), 0);
        // A failed parking leaves the focus where it is.
        MoveToContractAfterReply();
      }
      break;
    case kTagQuantities:
      if (ok) {
        const auto& q = QuantityInfo();
        available_[0] = q[0];
        available_[1] = q[1];
        // The third value joins closable and closable-today lots with a slash.
        available_[2] = q[2] + "/" + q[3];
      }
      break;
    default:
      break;
  }
}

void QuickOrderPanel::MoveToContractAfterReply() {
  // Where the trader has put the focus since the request, it stays: a late
  // reply must not send the next keys into another box.
  if (focus_ == focusAtRequest_) focus_ = kContract;
}

std::bitset<QuoteArea::kStatics> QuickOrderPanel::Tick() {
  // The area shows the quote of the panel's contract or only its labels,
  // never another contract's quote (an empty price box is filled from it).
  QuoteArea next = QuoteArea::PanelReset();
  ContractInfo info;
  if (FindInfo(info)) {
    if (const QuoteInfo* quote = quotes_.Find(info.f[ContractInfo::kExchange], info.contract()))
      next = QuoteArea::From(*quote, ContractTick(info.contract()));
  }
  return quoteArea_.Apply(next);
}

}  // namespace vk
