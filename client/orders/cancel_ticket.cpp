/*
 * Turns one working order into an editable cancel/replace ticket and the ticket's edits into a
 * TicketResult. CancelValuesForOrder reads the order row. Open copies those values into the
 * editable fields and keeps them unchanged in values_, then takes the close method and stop
 * editing from the contract's stop settings and the session's stop-order feature. changed()
 * compares the fields with values_, and that choice decides both the main button's text and which
 * result kind Submit produces.
 */
#include "client/orders/cancel_ticket.h"

#include "client/link/message_record.h"
#include "client/requests/session.h"
#include "client/shell/settings.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {

CancelTicketOpening CancelValuesForOrder(const OrderInfo& order, const std::string& stopLoss,
                                         const std::string& takeProfit) {
  using O = OrderLayout;
  CancelTicketOpening v;
  v.orderNo = order.f[O::kOrderNo];
  v.contract = order.f[O::kContract];
  v.tradeCode = order.f[O::kTradeCode];
  v.buySell = order.f[O::kBuySell];
  v.openClose = order.f[O::kOpenClose];
  v.hedge = order.f[O::kHedge];
  // Only whole parts are subtracted: lots "5" with "2" filled gives "3".
  int64_t remaining = Price::Parse(order.f[O::kLots]).WholePart() - Price::Parse(order.f[O::kFilledLots]).WholePart();
  v.lots = std::to_string(remaining);
  Price tick = ContractTick(v.contract);
  v.price = FormatPrice(order.f[O::kPrice], tick);
  // An empty stop text stays empty, which marks an order without a stop order; other stop texts
  // are rewritten at the contract's tick, like the price.
  v.stopLoss = stopLoss.empty() ? stopLoss : FormatPrice(stopLoss, tick);
  v.takeProfit = takeProfit.empty() ? takeProfit : FormatPrice(takeProfit, tick);
  return v;
}

CancelTicket::CancelTicket(QuoteTable& quotes, MessageTarget* window, MessageTarget* mainWindow)
    : RecordTicket(quotes, window, mainWindow) {}

void CancelTicket::Open(const CancelTicketOpening& v) {
  OpenWindow(v.x, v.y);
  values_ = v;
  operation_ = TicketOperationText(v.buySell, v.openClose, v.hedge);
  lots_ = v.lots;
  price_ = v.price;
  stopLoss_ = v.stopLoss;
  takeProfit_ = v.takeProfit;
  LoadContract(v.contract, v.buySell, v.hedge, v.tradeCode);
  const shell::CustomContractInfo* settings = StopSettingsOf(TrimmedText(v.contract));
  // The close method stays "D" with no reverse ticks unless the contract has stop settings;
  // SetStopsOff and Submit both test for "D".
  closeMethod_ = "D";
  reverseTicks_.clear();
  if (settings) {
    closeMethod_ = settings->closeMethod;
    reverseTicks_ = settings->reverseTicks;
  }
  // With the stop-order feature, stops start off for any order whose open/close is not "0", and
  // stop prices are editable only when stop settings exist; without the feature, stop prices are
  // cleared and the switch is locked on.
  if (Session().features.stopOrderFeature) {
    stopsOff_ = v.openClose != "0";
    stopsOffEnabled_ = true;
    autoFillLocked_ = false;
    autoFillLockEnabled_ = true;
    stopEditsEnabled_ = settings != nullptr;
  } else {
    stopsOff_ = true;
    stopsOffEnabled_ = false;
    stopLoss_.clear();
    takeProfit_.clear();
    ApplyStopsOffState();
  }
  if (known_) RequestQuote();
  focus_ = kPrice;
  window_->Post(kOpenedMessage, 0, 0);
}

std::string CancelTicket::orderNoText() const { return FillText(GBK("委托号：%s"), {values_.orderNo}); }

// Raw texts are compared, so lots "3 " against "3" counts as a change even though SetResult sends
// the lots trimmed.
bool CancelTicket::changed() const {
  return lots_ != values_.lots || price_ != values_.price || stopLoss_ != values_.stopLoss ||
         takeProfit_ != values_.takeProfit;
}

const std::string& CancelTicket::mainButtonText() const { return changed() ? GBK("修改发出") : GBK("撤销委托"); }

void CancelTicket::SetPrice(const std::string& text) {
  price_ = text;
  if (!autoFillLocked_) FillStopsFromSpreads(TrimmedText(values_.contract), values_.buySell, true);
}

void CancelTicket::SetStopsOff(bool on) {
  if (!stopsOffEnabled_) return;
  // Turning stops on for a contract without stop settings needs the user's yes; a no returns
  // before any field changes.
  if (!on && closeMethod_ == "D" && !AskStopsWithoutSettings()) return;  // the box stays ticked
  stopsOff_ = on;
  stopLoss_.clear();
  takeProfit_.clear();
  ApplyStopsOffState();
}

void CancelTicket::SetResult(const std::string& kind) {
  result_ = TicketResult{};
  result_.kind = kind;
  result_.orderNo = values_.orderNo;
  result_.contract = TrimmedText(values_.contract);
  result_.tradeCode = values_.tradeCode;
  result_.buySell = values_.buySell;
  result_.openClose = values_.openClose;
  result_.hedge = values_.hedge;
  result_.quantity = TrimmedText(lots_);
  result_.price = TrimmedText(price_);
  result_.stopLoss = TrimmedText(stopLoss_);
  result_.takeProfit = TrimmedText(takeProfit_);
  result_.closeMethod = closeMethod_;
  result_.reverseTicks = reverseTicks_;
  result_.exchange = exchange_;
  result_.seat = seat_;
}

bool CancelTicket::Submit() {
  if (LinkBusy()) return false;
  if (!changed()) {
    SetResult("1");
    return true;
  }
  Price sl = Price::Parse(stopLoss_), tp = Price::Parse(takeProfit_);
  if (StopsOutsideLimits(sl, tp) &&
      !GetPrompts().AskYesNo(GBK("止损价或止盈价超出涨跌停价范围\n继续委托？"), GBK("警告")))
    return false;
  SetResult("2");
  // Example: stop loss "" and take profit "0" both parse as not positive, so no stop order follows
  // and the method becomes "D" whatever the settings held.
  if (!sl.IsPositive() && !tp.IsPositive()) {
    result_.closeMethod = "D";
  } else if (result_.closeMethod == "D") {
    result_.closeMethod = "0";  // no stop settings: the stop order goes at market
    result_.reverseTicks.clear();
  }
  return true;
}

bool CancelTicket::SubmitAtMarket() {
  if (LinkBusy()) return false;
  Price lower, upper;
  if (!MarketLimits(lower, upper)) return false;
  Price sl = Price::Parse(stopLoss_), tp = Price::Parse(takeProfit_);
  // At market any non-zero stop price is dropped, so the user must agree before going on.
  if (!(sl.IsZero() && tp.IsZero()) &&
      !GetPrompts().AskYesNo(GBK("市价发出，忽略止损止盈单！\n(成交单生成后可以修改或增加)\n继续撤单？"), GBK("警告")))
    return false;
  SetResult("2");
  // A buy ("0") is priced at the upper limit, a sell at the lower one.
  result_.price = Write(values_.buySell == "0" ? upper : lower);
  result_.closeMethod = "D";
  return true;
}

bool CancelTicket::CtrlEnter(bool& accepted) {
  accepted = false;
  if (shell::AppSettings().WTXDUseCtrl != 1) return false;
  accepted = Submit();
  return true;
}

}  // namespace vk
