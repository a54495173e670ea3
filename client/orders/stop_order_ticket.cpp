/*
 * Drives the stop-order ticket on top of TicketCore. StopTicketValues turns a held stop order,
 * together with whether its opening order has fills, into opening values. Open fills the ticket
 * from those values with the contract's tick precision and asks for the contract's quote. Delete
 * and Send record a TicketResult, and SendStopTicketResult then turns that result into a delete,
 * place or modify request. An empty stop number marks a new stop order throughout: it sets the
 * caption, the send text and which request is sent.
 */
#include "client/orders/stop_order_ticket.h"

#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/link/trace_log.h"
#include "client/orders/order_engine.h"
#include "client/orders/stop_order_page.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {
namespace {

// A price as the ticket shows it: with the contract's tick precision; an
// empty text stays empty.
std::string Shown(const std::string& text, Price tick) { return TrimmedText(text).empty() ? std::string() : FormatPrice(text, tick); }

}  // namespace

// The fields are copied as they are; Open formats the prices.
StopTicketOpening StopTicketValues(const StopOrderInfo& s, bool filled) {
  using S = StopOrderInfo;
  StopTicketOpening v;
  v.stopNo = s.f[S::kStopNo];
  v.openOrderNo = s.f[S::kOpenOrderNo];
  v.contract = s.f[S::kContract];
  v.tradeCode = s.f[S::kTradeCode];
  v.buySell = s.f[S::kBuySell];
  v.openClose = s.f[S::kOpenClose];
  v.hedge = s.f[S::kHedge];
  v.openLots = s.f[S::kOpenLots];
  v.openPrice = s.f[S::kOpenPrice];
  v.stopLoss = s.f[S::kStopLoss];
  v.takeProfit = s.f[S::kTakeProfit];
  v.closeMethod = s.f[S::kCloseMethod];
  v.reverseTicks = s.f[S::kReverseTicks];
  v.isNew = v.stopNo.empty();
  v.filled = filled;
  return v;
}

StopOrderTicket::StopOrderTicket(QuoteTable& quotes, MessageTarget* window, MessageTarget* mainWindow)
    : TicketCore(quotes, window, mainWindow) {}

// The contract is trimmed before it is looked up. An unknown contract leaves the exchange and seat
// empty, and no quote is requested for it.
void StopOrderTicket::Open(const StopTicketOpening& v) {
  OpenWindow(v.x, v.y);
  values_ = v;
  values_.contract = TrimmedText(v.contract);
  operation_ = TicketOperationText(v.buySell, v.openClose, v.hedge);
  ContractInfo info;
  known_ = FindContract(values_.contract, info) != 0;
  exchange_ = known_ ? info.f[ContractInfo::kExchange] : std::string();
  seat_ = known_ ? info.f[ContractInfo::kSeat] : std::string();
  quoteArea_ = QuoteArea::Empty();
  if (known_) quoteArea_.text[QuoteArea::kName] = info.f[ContractInfo::kContractName];
  availableText_.clear();
  Price tick = PriceTick();
  lots_ = TrimmedText(v.openLots);
  openPrice_ = Shown(v.openPrice, tick);
  price_ = openPrice_;  // the price of the availability query
  shownStopLoss_ = Shown(v.stopLoss, tick);
  shownTakeProfit_ = Shown(v.takeProfit, tick);
  // The edits start equal to the shown texts, so an existing stop order cannot be sent until one
  // of its prices is changed.
  stopLoss_ = shownStopLoss_;
  takeProfit_ = shownTakeProfit_;
  // The stops-off box starts unticked and disabled.
  stopsOff_ = false;
  stopsOffEnabled_ = false;
  stopEditsEnabled_ = true;
  autoFillLocked_ = true;  // the spreads never rewrite a stop order's prices
  autoFillLockEnabled_ = false;
  if (known_) RequestQuote();
  focus_ = kTakeProfit;
  window_->Post(kOpenedMessage, 0, 0);
}

const std::string& StopOrderTicket::caption() const {
  return values_.isNew ? GBK("增加止损止盈单") : GBK("修改止损止盈单");
}

std::string StopOrderTicket::stopNoText() const { return FillText(GBK("止损止盈单：%s"), {values_.stopNo}); }

std::string StopOrderTicket::openOrderText() const { return FillText(GBK("开仓委托单：%s"), {values_.openOrderNo}); }

const std::string& StopOrderTicket::priceLabel() const { return values_.filled ? GBK("成交价[元]") : GBK("委托价[元]"); }

const std::string& StopOrderTicket::sendText() const { return values_.isNew ? GBK("发出") : GBK("修改发出"); }

// A new stop order can always be sent. An existing one can be sent only once an edit differs from
// its opening text, for example 70100 changed to 70500.
bool StopOrderTicket::sendEnabled() const {
  return values_.isNew || stopLoss_ != shownStopLoss_ || takeProfit_ != shownTakeProfit_;
}

bool StopOrderTicket::QuantityValues(std::string& buySell, std::string& hedge, std::string& tradeCode,
                                     std::string& seat) const {
  buySell = values_.buySell;
  hedge = values_.hedge;
  tradeCode = values_.tradeCode;
  seat = seat_;
  return true;
}

// Nothing happens while satisfying is disabled or no quote is held. For a sell, a last price above
// the opening price moves the stop loss, and otherwise the take profit. Example: a sell at 69800
// with last 70000 sets the stop loss to 70000, while a buy at 69800 with last 70000 sets the take
// profit to 70000. Equal prices always move the take profit. The log line records the edit's
// previous text.
void StopOrderTicket::SatisfyNow() {
  if (!satisfyEnabled()) return;
  const QuoteInfo* q = quotes_.Find(exchange_, values_.contract);
  if (!q) return;
  const std::string& lastText = q->f[QuoteInfo::kLastPrice];
  Price last = Price::Parse(lastText), fill = Price::Parse(openPrice_);
  bool sell = values_.buySell != "0";
  bool moveStopLoss = sell ? fill < last : last < fill;
  std::string& edit = moveStopLoss ? stopLoss_ : takeProfit_;
  std::string before = edit;
  edit = Write(last);
  WriteLogLine(moveStopLoss ? GBKC("修改止损止盈单，立刻满足：将止损价调整成最新价。开仓委托号：%s, 止损止盈单号：%s, "
                                   "开仓成交价：%s, 最新价：%s, 止损价：%s。")
                            : GBKC("修改止损止盈单，立刻满足：将止盈价调整成最新价。开仓委托号：%s, 止损止盈单号：%s, "
                                   "开仓成交价：%s, 最新价：%s, 止盈价：%s。"),
               values_.openOrderNo.c_str(), values_.stopNo.c_str(), openPrice_.c_str(), lastText.c_str(), before.c_str());
  focus_ = moveStopLoss ? kStopLoss : kTakeProfit;
}

// The result is reset first, so no field of an earlier result remains. The stop prices are
// trimmed, and kind "1" means delete while "2" means send.
void StopOrderTicket::SetResult(const std::string& kind) {
  result_ = TicketResult{};
  result_.kind = kind;
  result_.orderNo = values_.openOrderNo;
  result_.contract = values_.contract;
  result_.tradeCode = values_.tradeCode;
  result_.buySell = values_.buySell;
  result_.openClose = values_.openClose;
  result_.hedge = values_.hedge;
  result_.stopLoss = TrimmedText(stopLoss_);
  result_.takeProfit = TrimmedText(takeProfit_);
  result_.closeMethod = values_.closeMethod;
  result_.reverseTicks = values_.reverseTicks;
  result_.exchange = exchange_;
  result_.seat = seat_;
}

void StopOrderTicket::Delete() {
  if (deleteEnabled()) SetResult("1");
}

void StopOrderTicket::Send() { SetResult("2"); }

// Delete and modify go to the stop-order page with that page's tags; a new stop order goes to the
// trading view with kTagPlaceStopOrder. Any other kind, such as a result never set, returns false
// with no request and no prompt. A send that cannot start shows its reason in the "系统信息" box.
bool SendStopTicketResult(const StopOrderTicket& ticket, MessageTarget* tradingView, MessageTarget* stopOrderPage) {
  const TicketResult& r = ticket.result();
  const std::string& stopNo = ticket.values().stopNo;
  std::string message;
  int sent = 1;
  if (r.kind == "1") {
    sent = DeleteStopOrder(stopOrderPage, kWmRequestDone, StopOrderPage::kDeleteTag, message, stopNo);
  } else if (r.kind == "2" && stopNo.empty()) {
    sent = PlaceStopOrder(tradingView, kWmRequestDone, kTagPlaceStopOrder, message, r.orderNo, r.stopLoss, r.takeProfit,
                          r.closeMethod, r.reverseTicks);
  } else if (r.kind == "2") {
    sent = ModifyStopOrder(stopOrderPage, kWmRequestDone, StopOrderPage::kModifyTag, message, stopNo, r.stopLoss,
                           r.takeProfit, r.closeMethod, r.reverseTicks);
  } else {
    return false;
  }
  if (!sent) GetPrompts().Message(message, GBK("系统信息"));
  return sent != 0;
}

}  // namespace vk
