/*
 * Builds and runs the close-position ticket. CloseValuesForPosition derives the closing side, the
 * close kind and the lots from a positions row. Open loads them with stop prices switched off and
 * locked. Send, SendAtMarket and Park check the lots, the price and the reverse-opening lots
 * before they pack a TicketResult. An empty price is filled from the first quote that arrives.
 */
#include "client/orders/close_ticket.h"

#include "client/link/message_record.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {

bool CloseValuesForPosition(const PositionInfo& position, bool closeToday, CloseTicketOpening& out,
                            std::string& seat) {
  using P = PositionLayout;
  ContractInfo info;
  if (!FindContract(TrimmedText(position.f[P::kContract]), info)) return false;
  bool isLong = position.f[P::kBuySell] == "0";
  out = CloseTicketOpening{};
  out.contract = info.contract();
  out.tradeCode = position.f[P::kTradeCode];
  out.hedge = position.f[P::kHedge] == "1" ? "1" : "0";
  out.buySell = isLong ? "1" : "0";
  // Example: a long position asked to close today on a rule-0 contract gets "2" and the today-long
  // lots; with any other rule it gets "1" and all the long lots.
  if (!closeToday || info.closeRule != 0) {
    out.openClose = "1";
    out.lots = position.f[isLong ? P::kLongLots : P::kShortLots];
  } else {
    out.openClose = "2";
    out.lots = position.f[isLong ? P::kTodayLong : P::kTodayShort];
  }
  seat = position.f[P::kSeat];
  return true;
}

CloseTicket::CloseTicket(QuoteTable& quotes, MessageTarget* window, MessageTarget* mainWindow)
    : RecordTicket(quotes, window, mainWindow) {}

void CloseTicket::Open(const CloseTicketOpening& v) {
  OpenWindow(v.x, v.y);
  values_ = v;
  operation_ = TicketOperationText(v.buySell, v.openClose == "2" ? "2" : "1", v.hedge);
  lots_ = v.lots;
  // The price starts empty so that QuoteArrived can fill it.
  price_.clear();
  reverse_ = false;
  reverseLots_.clear();
  // The close-position ticket has no stop prices.
  stopsOff_ = true;
  stopsOffEnabled_ = false;
  ApplyStopsOffState();
  LoadContract(v.contract, v.buySell, v.hedge, v.tradeCode);
  if (known_) RequestQuote();
  focus_ = kLots;
  window_->Post(kOpenedMessage, 0, 0);
}

void CloseTicket::QuoteArrived() {
  // Only a price that is empty after trimming is filled, so a typed price stays; a buying close
  // takes the ask, a selling close takes the bid.
  if (TrimmedText(price_).empty())
    price_ = ValueAfterLabel(quoteArea_.text[values_.buySell == "0" ? QuoteArea::kAsk : QuoteArea::kBid]);
}

void CloseTicket::SetReverse(bool on) {
  reverse_ = on;
  reverseLots_ = on ? TrimmedText(lots_) : std::string();
}

bool CloseTicket::ReverseLotsMissing() const {
  std::string lots = TrimmedText(reverseLots_);
  // Missing means reverse is on and the lots are empty or exactly "0"; "00" passes this check.
  return reverse_ && (lots.empty() || lots == "0");
}

void CloseTicket::SetResult(const std::string& kind, const std::string& price) {
  result_ = TicketResult{};
  result_.kind = kind;
  result_.contract = TrimmedText(values_.contract);
  result_.tradeCode = values_.tradeCode;
  result_.hedge = values_.hedge;
  result_.buySell = values_.buySell;
  result_.openClose = values_.openClose;
  result_.quantity = TrimmedText(lots_);
  result_.price = price;
  // Reverse lots go out only with kind "1", so a parked close ("2") carries none.
  result_.reverseLots = kind == "1" && reverse_ ? TrimmedText(reverseLots_) : std::string();
  result_.exchange = exchange_;
  result_.seat = seat_;
}

bool CloseTicket::Send() {
  if (LinkBusy()) return false;
  // Refuse names the field to focus; the comma operator then returns false.
  if (TrimmedText(lots_).empty()) return Refuse(GBK("委托数量为空"), kLots), false;
  if (TrimmedText(price_).empty()) return Refuse(GBK("委托价格为空"), kPrice), false;
  if (ReverseLotsMissing()) return Refuse(GBK("反向开仓手数为空"), kReverseLots), false;
  SetResult("1", TrimmedText(price_));
  return true;
}

bool CloseTicket::SendAtMarket() {
  if (LinkBusy()) return false;
  Price lower, upper;
  // The typed price is not checked here because the result takes the limit price: the upper limit
  // for a buy, the lower for a sell.
  if (!MarketLimits(lower, upper)) return false;
  if (TrimmedText(lots_).empty()) return Refuse(GBK("委托数量为空"), kLots), false;
  if (ReverseLotsMissing()) return Refuse(GBK("反向开仓手数为空"), kReverseLots), false;
  SetResult("1", Write(values_.buySell == "0" ? upper : lower));
  return true;
}

bool CloseTicket::Park() {
  if (LinkBusy()) return false;
  if (TrimmedText(lots_).empty()) return Refuse(GBK("委托数量为空"), kLots), false;
  if (TrimmedText(price_).empty()) return Refuse(GBK("委托价格为空"), kPrice), false;
  if (reverse_) return Refuse(GBK("预埋单不能做反向开仓"), kReverse), false;
  SetResult("2", TrimmedText(price_));
  return true;
}

bool CloseTicket::CtrlEnter(bool& accepted) {
  accepted = false;
  // The key belongs to the ticket only when WTXDUseCtrl is 1; true tells the caller the key was
  // handled, and accepted says whether Send produced a result.
  if (shell::AppSettings().WTXDUseCtrl != 1) return false;
  accepted = Send();
  return true;
}

}  // namespace vk
