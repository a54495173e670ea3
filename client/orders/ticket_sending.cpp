/*
 * Turns a closed ticket's result into requests through the order engine: parking, placing an order
 * with or without a pending stop entry, closing with an optional reverse opening, and cancelling
 * with an optional price change. Every request names the engine's window as reply target, with
 * message WM_USER+3 and a tag for its kind. A failed send is shown and traced together with an
 * error line. A successful send is traced, and where a follow-up is needed an entry goes to the
 * engine, keyed by a local id or by the old order number.
 */
#include "client/orders/ticket_sending.h"

#include "client/link/trace_log.h"
#include "client/orders/order_engine.h"
#include "client/orders/stop_orders.h"
#include "client/requests/parked_orders.h"
#include "client/shell/alerts.h"
#include "platform/clock.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {
namespace {

// This is the same value as TicketCore::kReplyMessage.
constexpr unsigned kReplyMessage = kWmUser + 3;

void Trace(const std::string& text) { WriteLogLine("%s", text.c_str()); }

std::string Now() { return FormatLocalNow("%H:%M:%S"); }

// "<prefix>：contract/买/开仓/投机/price/quantity"
std::string OrderLine(const std::string& format, const TicketResult& r) {
  // The six values fill the format's six %s in this order.
  return FillText(format, {r.contract, BuySellText(r.buySell), OpenCloseText(r.openClose), HedgeText(r.hedge), r.price,
                           r.quantity});
}

OrderRequest RequestOf(const TicketResult& r, const std::string& note) {
  OrderRequest o;
  o.exchange = r.exchange;
  o.seat = r.seat;
  o.tradeCode = r.tradeCode;
  o.contract = r.contract;
  o.buySell = r.buySell;
  o.openClose = r.openClose;
  o.hedge = r.hedge;
  o.price = r.price;
  o.quantity = r.quantity;
  // The note carries the local id that links the order to its pending entry; parked orders send it
  // empty.
  o.note = note;
  return o;
}

// Not handed over: the message in a box, then traced, then the error line.
void ReportNotSent(const std::string& message, const std::string& errorLine) {
  GetPrompts().Message(message, GBK("系统信息"));
  Trace(message);
  Trace(errorLine);
}

void Park(OrderEngine& engine, const TicketResult& r) {
  std::string message;
  if (ParkOrder(engine.window(), kReplyMessage, kTagParkOrder, message, RequestOf(r, ""))) {
    Trace(OrderLine(GBK("预埋下单：%s/%s/%s/%s/%s/%s"), r));
  } else {
    ReportNotSent(message, OrderLine(GBK("委托下单出错：%s/%s/%s/%s/%s/%s"), r));
  }
}

}  // namespace

void SendOrderTicketResult(OrderEngine& engine, const TicketResult& r) {
  // Kind "2" parks; any kind other than "1" or "2" sends nothing.
  if (r.kind == "2") return Park(engine, r);
  if (r.kind != "1") return;
  uint16_t tag = kTagPlaceOrder;
  std::string note;
  // Close method "0" with a stop-loss of "470" sends with stops; method "D", or both prices empty
  // or 0, sends a plain order.
  bool withStops = (r.closeMethod == "0" || r.closeMethod == "1") &&
                   (Price::Parse(r.stopLoss).IsPositive() || Price::Parse(r.takeProfit).IsPositive());
  if (withStops) {
    // The fresh local id goes into both the pending stop entry and the order's note, linking the
    // two.
    note = engine.NextLocalId();
    engine.AddPendingStop(PendingStopEntry{note, "", r.closeMethod, r.reverseTicks, r.stopLoss, r.takeProfit});
    Trace(FillText(GBK("止损止盈单：%s/%s/%s/%s/委托价格%s/委托数量%s/止损价%s/止盈价%s/平仓价%s/%s"),
                   {r.contract, BuySellText(r.buySell), OpenCloseText(r.openClose), HedgeText(r.hedge), r.price,
                    r.quantity, r.stopLoss, r.takeProfit, r.reverseTicks, r.closeMethod}));
    tag = kTagPlaceOrderWithStops;
  }
  std::string message;
  if (PlaceOrder(engine.window(), kReplyMessage, tag, message, RequestOf(r, note))) {
    Trace(OrderLine(GBK("委托下单：%s/%s/%s/%s/%s/%s"), r));
  } else {
    ReportNotSent(message, OrderLine(GBK("委托下单出错：%s/%s/%s/%s/%s/%s"), r));
  }
}

void SendCloseTicketResult(OrderEngine& engine, const TicketResult& r) {
  if (r.kind == "2") return Park(engine, r);
  if (r.kind != "1") return;
  // A local id is taken only when reverse lots were asked for.
  std::string note = r.reverseLots.empty() ? std::string() : engine.NextLocalId();
  std::string message;
  if (!PlaceOrder(engine.window(), kReplyMessage, kTagCloseOrder, message, RequestOf(r, note))) {
    ReportNotSent(message, OrderLine(GBK("平仓出错：%s/%s/%s/%s/%s/%s"), r));
    return;
  }
  Trace(OrderLine(GBK("平仓下单：%s/%s/%s/%s/%s/%s"), r));
  if (note.empty()) return;
  // The reverse opening is registered only after the closing order has been sent, with the closing
  // side and openClose "0".
  ReverseOpenEntry e;
  e.state = "0";
  e.time = SecondsSinceMidnight();
  e.localId = note;
  e.exchange = r.exchange;
  e.seat = r.seat;
  e.contract = r.contract;
  e.tradeCode = r.tradeCode;
  e.buySell = r.buySell;
  e.openClose = "0";
  e.hedge = r.hedge;
  e.closingQuantity = r.quantity;
  e.price = r.price;
  e.quantity = r.reverseLots;
  engine.AddReverseOpen(e);
  // The closing order has no number yet: it is named by its local id.
  std::string text = FillText(GBK("委托单：本地编号%s，等待成交回报。生成反向开仓单。时间：%s"), {note, Now()});
  Trace(text);
  shell::RaiseAlert(text, 0);
}

void SendCancelTicketResult(OrderEngine& engine, const TicketResult& r) {
  // Kinds "1" and "2" both cancel; only "2" then registers the price change, keyed by the old
  // order number.
  if (r.kind != "1" && r.kind != "2") return;
  std::string message;
  if (!CancelOrder(engine.window(), kReplyMessage, kTagCancelOrder, message, r.orderNo, r.seat)) {
    ReportNotSent(message, FillText(GBK("撤单出错委托号：%s"), {r.orderNo}));
    return;
  }
  Trace(FillText(GBK("撤单委托号：%s"), {r.orderNo}));
  if (r.kind != "2") return;
  PriceChangeEntry e;
  e.oldOrderNo = r.orderNo;
  e.exchange = r.exchange;
  e.seat = r.seat;
  e.contract = r.contract;
  e.tradeCode = r.tradeCode;
  e.buySell = r.buySell;
  e.openClose = r.openClose;
  e.hedge = r.hedge;
  e.quantity = r.quantity;
  e.price = r.price;
  e.closeMethod = r.closeMethod;
  e.reverseTicks = r.reverseTicks;
  e.stopLoss = r.stopLoss;
  e.takeProfit = r.takeProfit;
  engine.AddPriceChange(e);
  Trace(FillText(GBK("委托单：%s，等待撤单回报。生成改价单。时间：%s"), {r.orderNo, Now()}));
}

void StopPricesOfOrder(const std::string& orderNo, std::string& stopLoss, std::string& takeProfit) {
  // Both outputs are cleared first, so an order without a stop order yields empty prices.
  stopLoss.clear();
  takeProfit.clear();
  StopOrderInfo s;
  if (!FindStopOrderOfOrder(orderNo, s)) return;
  stopLoss = s.f[StopOrderInfo::kStopLoss];
  takeProfit = s.f[StopOrderInfo::kTakeProfit];
}

}  // namespace vk
