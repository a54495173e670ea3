/*
 * Implements the order ticket's state and checks on top of TicketCore. Open sets up the window,
 * the stop-feature state, the radios and the handed-in texts, then posts a message whose handler
 * OnOpened moves the focus. Moving the focus off the contract combo is what loads a contract: its
 * name, trading-code rows, stop edits, default lots and quote request. The radios and the stop box
 * keep stopsOff_ and the stop edits in step through EvaluateStops and ApplyStopRule. The buttons
 * run Check or Park, which fill result_ only when every check passes.
 */
#include "client/orders/order_ticket.h"

#include <algorithm>

#include "client/link/message_record.h"
#include "client/requests/session.h"
#include "client/shell/settings.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {
namespace {

const std::string& SystemCaption() { return GBK("系统信息"); }

}  // namespace

OrderTicket::OrderTicket(QuoteTable& quotes, MessageTarget* window, MessageTarget* mainWindow)
    : TicketCore(quotes, window, mainWindow) {}

bool OrderTicket::KnownContract(const std::string& text, ContractInfo& info) const {
  // An empty or blank text is rejected without a table lookup.
  std::string code = TrimmedText(text);
  return !code.empty() && FindContract(code, info);
}

void OrderTicket::Open(const OrderTicketOpening& v) {
  // 1. window
  OpenWindow(v.x, v.y);
  // 2. without the stop-order feature the stop edits stay off for good
  const FeatureSet& features = Session().features;
  stopFeature_ = features.stopOrderFeature;
  // stopsOffEnabled_ false makes SetStopsOff ignore the box, so stops stay off for the ticket's
  // whole life.
  if (!stopFeature_) {
    stopsOff_ = true;
    stopsOffEnabled_ = false;
    ApplyStopsOffState();
  }
  // 4. hedge, direction, open/close
  hedge_ = false;
  buySell_ = v.buySell == "0" ? "0" : "1";
  openClose_ = v.openClose == "0" ? "0" : v.openClose == "1" ? "1" : "2";
  // 5. a clean area, the contract list, the handed-in texts
  ClearContractArea();
  if (stopFeature_) {
    autoFillLocked_ = false;
  }
  contractList_ = ContractCodes();
  contractText_ = v.contract;
  price_ = v.price;
  // 6. parking only for accounts that have parked orders
  const auto& pages = features.pageList;
  parkEnabled_ = std::find(pages.begin(), pages.end(), kPageParked) != pages.end();
  // 7. the timer runs while the ticket is open; the first focus follows
  focus_ = kContract;
  window_->Post(kOpenedMessage, 0, 0);
}

void OrderTicket::OnOpened() {
  ContractInfo info;
  // A known contract handed in is loaded at once and the cursor lands on lots; otherwise the combo
  // keeps the focus.
  FocusChanged(KnownContract(contractText_, info) ? kLots : kContract);
}

void OrderTicket::ClearContractArea() {
  quoteArea_ = QuoteArea::Empty();
  stopLoss_.clear();
  takeProfit_.clear();
  codes_.clear();
  selected_ = -1;
  loaded_ = ContractInfo{};
}

void OrderTicket::FocusChanged(Control to) {
  Control from = focus_;
  focus_ = to;
  // Only leaving the combo loads; moves between other controls change nothing else.
  if (from == kContract && to != kContract) LoadContract();
}

void OrderTicket::LoadContract() {
  ContractInfo info;
  if (!KnownContract(contractText_, info)) return;
  // 1. the code as the table writes it, the name
  loaded_ = info;
  contractText_ = info.contract();
  quoteArea_.text[QuoteArea::kName] = info.f[ContractInfo::kContractName];
  // 2. one row per trading code of the contract's exchange
  codes_.clear();
  for (const auto& code : TradeCodesOf(info.f[ContractInfo::kExchange]))
    codes_.push_back({code.tradeCode, info.f[ContractInfo::kSeat], code.exchange, code.isDefault});
  // The first row is selected regardless of the default mark.
  selected_ = codes_.empty() ? -1 : 0;
  // 3. stops for the contract
  EvaluateStops();
  // 4. its default lots
  if (const shell::CustomContractInfo* entry = CustomEntryOf(info.contract())) lots_ = entry->defaultLots;
  // 5. its quote
  RequestQuote();
}

void OrderTicket::EvaluateStops() {
  // Only "开仓" ("0") can carry stops; without the stop feature stopsOff_ is left as Open set it.
  if (openClose_ != "0") {
    stopsOff_ = true;
  } else if (!StopSettingsOf(loaded_.contract())) {
    stopsOff_ = true;
  } else if (stopFeature_) {
    stopsOff_ = false;
  }
  ApplyStopRule();
}

void OrderTicket::ApplyStopRule() {
  // Stops switched on for a contract without stop settings need the user's consent; a refusal
  // turns them off and returns before the edits are cleared.
  if (!stopsOff_ && !StopSettingsOf(loaded_.contract()) && !AskStopsWithoutSettings()) {
    stopsOff_ = true;
    return;
  }
  stopLoss_.clear();
  takeProfit_.clear();
  ApplyStopsOffState();
  // The edits are refilled from the spreads only while stops are on.
  if (!stopsOff_) FillStopsFromSpreads(loaded_.contract(), buySell_, false);
}

void OrderTicket::TypeContract(const std::string& text) {
  std::string typed = shell::ExpandShortcutKey(text);
  contractText_ = typed;
  ContractInfo info;
  if (KnownContract(typed, info)) {
    // The combo's text is replaced by the table's spelling of the code before the focus moves, and
    // that move loads it.
    contractText_ = info.contract();
    FocusChanged(kLots);
  }
}

void OrderTicket::SelectContract(const std::string& code) {
  // The box reports the chosen code as typed text before it reports the
  // choice, and that text has already loaded the contract: cleared and
  // loaded again it would send a second quote request while the first is
  // out.
  ContractInfo info;
  if (!loaded_.contract().empty() && KnownContract(code, info) && info.contract() == loaded_.contract()) {
    contractText_ = loaded_.contract();
    focus_ = kLots;
    return;
  }
  // A different contract empties the old area first so no old codes or stops remain.
  ClearContractArea();
  contractText_ = code;
  // Setting the focus to the combo directly and then moving it makes FocusChanged load the chosen
  // code.
  focus_ = kContract;  // the choice is made in the box; leaving it loads the contract
  FocusChanged(kLots);
}

void OrderTicket::SetBuySell(const std::string& flag) {
  buySell_ = flag == "0" ? "0" : "1";
  FillStopsFromSpreads(loaded_.contract(), buySell_, false);
}

void OrderTicket::SetOpenClose(const std::string& flag) {
  openClose_ = flag == "0" ? "0" : flag == "1" ? "1" : "2";
  if (openClose_ == "0") {
    EvaluateStops();
  } else {
    stopsOff_ = true;
    ApplyStopRule();
  }
}

void OrderTicket::SetHedge(bool on) {
  hedge_ = on;
  // Answering No reverts the tick, so hedge_ ends true only after a Yes.
  if (on && !GetPrompts().AskYesNo(GBK("选用保值方式下单。"), GBK("提示确认"))) hedge_ = false;
}

void OrderTicket::SetStopsOff(bool on) {
  if (!stopsOffEnabled_) return;
  stopsOff_ = on;
  ApplyStopRule();
}

void OrderTicket::SetPrice(const std::string& text) {
  price_ = text;
  if (!autoFillLocked_) FillStopsFromSpreads(loaded_.contract(), buySell_, true);
}

void OrderTicket::SelectCode(int index) {
  // Indexes outside the rows are ignored and the selection stays as it was.
  if (index >= 0 && static_cast<size_t>(index) < codes_.size()) selected_ = index;
}

void OrderTicket::QuoteArrived() {
  if (TrimmedText(price_).empty())
    price_ = ValueAfterLabel(quoteArea_.text[buySell_ == "0" ? QuoteArea::kAsk : QuoteArea::kBid]);
  if (stopEditsEnabled_) FillStopsFromSpreads(loaded_.contract(), buySell_, true);
}

bool OrderTicket::QuantityValues(std::string& buySell, std::string& hedge, std::string& tradeCode,
                                 std::string& seat) const {
  // Without contract text or a selected code there is nothing to quote a quantity for.
  if (TrimmedText(contractText_).empty() || selected_ < 0) return false;
  buySell = buySell_;
  hedge = hedge_ ? "1" : "0";
  tradeCode = codes_[static_cast<size_t>(selected_)].tradeCode;
  seat = codes_[static_cast<size_t>(selected_)].seat;
  return true;
}

OrderEntryValues OrderTicket::EntryValues(const std::string& price, const std::string& lots) const {
  OrderEntryValues v;
  // With no selected row the exchange, seat and trading code stay empty.
  if (selected_ >= 0) {
    const TradeCodeInfo& code = codes_[static_cast<size_t>(selected_)];
    v.exchange = code.exchange;
    v.seat = code.seat;
    v.tradeCode = code.tradeCode;
  }
  v.contract = TrimmedText(contractText_);
  v.hedge = hedge_ ? "1" : "0";
  v.buySell = buySell_;
  v.openClose = openClose_;
  v.price = price;
  v.lots = lots;
  return v;
}

bool OrderTicket::CtrlEnter(bool& accepted) {
  accepted = false;
  // Returning false leaves the key to the caller; with the setting on, the order is checked with
  // no confirmation and no market price.
  if (shell::AppSettings().WTXDUseCtrl != 1) return false;
  accepted = Check(false, false);
  return true;
}

bool OrderTicket::Check(bool confirm, bool market) {
  // 1-4
  if (LinkBusy()) return false;
  std::string contract = TrimmedText(contractText_);
  if (contract.empty()) return Refuse(GBK("合约为空"), kContract), false;
  if (codes_.empty()) return Refuse(GBK("没有对应的交易编码"), kContract), false;
  std::string lots, refusal;
  if (!ReadLots(lots_, lots, refusal)) return Refuse(refusal, kLots), false;
  // 5
  ContractInfo info;
  if (!FindContract(contract, info)) {
    GetPrompts().Message(FillText(GBK("非法合约：%s！"), {contract}), SystemCaption());
    return false;
  }
  // 6
  std::string slText = TrimmedText(stopLoss_), tpText = TrimmedText(takeProfit_);
  Price sl = Price::Parse(slText), tp = Price::Parse(tpText);
  // 7
  std::string priceText;
  if (market) {
    const QuoteInfo* q = quotes_.Find(info.f[ContractInfo::kExchange], info.contract());
    Price upper = q ? Price::Parse(q->f[QuoteInfo::kUpperLimit]) : Price();
    Price lower = q ? Price::Parse(q->f[QuoteInfo::kLowerLimit]) : Price();
    // A market order needs both limit prices; a missing quote or either limit at zero refuses it.
    if (!q || upper.IsZero() || lower.IsZero()) {
      GetPrompts().Message(FillText(GBK("合约：%s，没有行情，不能做市价委托！"), {contract}), SystemCaption());
      return false;
    }
    // Buying is priced at the upper limit and selling at the lower.
    priceText = Write(buySell_ == "0" ? upper : lower);
    // With the hint setting at 0 the user must agree to drop the stops; otherwise they are dropped
    // silently.
    if ((!sl.IsZero() || !tp.IsZero()) && shell::AppSettings().SJWTHint == 0 &&
        !GetPrompts().AskYesNo(GBK("市价发出，忽略止损止盈单！\n(成交单生成后可以修改或增加)\n继续委托？"), GBK("警告")))
      return false;
    slText.clear();
    tpText.clear();
    sl = tp = Price();
  } else {
    if (!ReadPrice(price_, ContractTick(info.contract()), priceText, refusal)) return Refuse(refusal, kPrice), false;
  }
  Price p = Price::Parse(priceText);
  // 8
  if (StopsOutsideLimits(sl, tp) &&
      !GetPrompts().AskYesNo(GBK("止损价或止盈价超出涨跌停价范围\n继续委托？"), GBK("警告")))
    return false;
  // 9: the direction checks need a stop-loss
  if (sl.IsPositive() && p.IsPositive()) {
    const std::string* refusal = nullptr;
    if (buySell_ == "0") {
      // For a buy at 480, a take-profit of 470 or a stop-loss of 490 is refused.
      if (tp.IsPositive() && tp < p) refusal = &GBK("买入时止盈价应大于委托价！");
      else if (p < sl) refusal = &GBK("买入时止损价应小于委托价！");
    } else {
      // For a sell at 480, a take-profit of 490 or a stop-loss of 470 is refused.
      if (p < tp) refusal = &GBK("卖出时止盈价应小于委托价！");
      else if (sl < p) refusal = &GBK("卖出时止损价应大于委托价！");
    }
    if (refusal) {
      GetPrompts().Message(*refusal, SystemCaption());
      return false;
    }
  }
  // 10
  std::string closeMethod = "D", reverseTicks;
  // With no stop prices the close method stays "D" and the reverse ticks stay empty.
  if (sl.IsPositive() || tp.IsPositive()) {
    if (const shell::CustomContractInfo* entry = CustomEntryOf(info.contract())) {
      closeMethod = entry->closeMethod;
      reverseTicks = entry->reverseTicks;
    }
    // "D" from a custom entry, or no entry at all, becomes "0" with no reverse ticks.
    if (closeMethod == "D") {
      closeMethod = "0";
      reverseTicks.clear();
    }
  }
  // 11
  OrderEntryValues v = EntryValues(priceText, lots);
  // The confirmation is asked only when the caller wants it and the hint setting is 0.
  if (confirm && shell::AppSettings().WTHint == 0 &&
      !GetPrompts().AskYesNo(OrderConfirmTextWithStops(v, slText, tpText, closeMethod, reverseTicks),
                             GBK("委托下单确认")))
    return false;
  // 12
  SetResult("1", contract, v, priceText, lots);
  result_.stopLoss = slText;
  result_.takeProfit = tpText;
  result_.closeMethod = closeMethod;
  result_.reverseTicks = reverseTicks;
  return true;
}

bool OrderTicket::Park() {
  std::string contract = TrimmedText(contractText_);
  if (contract.empty()) return Refuse(GBK("合约为空"), kContract), false;
  if (codes_.empty()) return Refuse(GBK("没有对应的交易编码"), kContract), false;
  // Parking does not read lots or price through ReadLots or ReadPrice; the trimmed texts go into
  // the result as they were typed.
  std::string price = TrimmedText(price_), lots = TrimmedText(lots_);
  OrderEntryValues v = EntryValues(price, lots);
  if (!GetPrompts().AskYesNo(ParkConfirmText(v), GBK("预埋下单确认"))) return false;
  SetResult("2", contract, v, price, lots);
  return true;
}

void OrderTicket::SetResult(const std::string& kind, const std::string& contract, const OrderEntryValues& v,
                            const std::string& price, const std::string& lots) {
  // Starting from an empty result clears any stop fields left from an earlier call; Check sets
  // them again after this returns.
  result_ = TicketResult{};
  result_.kind = kind;
  result_.contract = contract;
  result_.buySell = buySell_;
  result_.openClose = openClose_;
  result_.hedge = v.hedge;
  result_.price = price;
  result_.quantity = lots;
  result_.exchange = v.exchange;
  result_.seat = v.seat;
  result_.tradeCode = v.tradeCode;
}

}  // namespace vk
