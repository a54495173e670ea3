// Placing (5011) and cancelling (5012) orders.
#include "platform/gbk.h"
#include "simbroker/handlers.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

// Request: header, then 9 exchange, 10 contract, 11 buy/sell, 12 open/close,
// 13 hedge, 14 quantity, 15 price, 16 trading code, 17 seat.
// Reply: the order as accepted (TradingCore::PlaceReply); the exchange's
// answer and the fills follow as pushed reports.
void Place(RequestContext& ctx) {
  TradingCore::OrderRequest r;
  r.exchange = ctx.TrimmedField(9);
  r.contract = ctx.TrimmedField(10);
  r.buySell = ctx.TrimmedField(11);
  r.openClose = ctx.TrimmedField(12);
  r.hedge = ctx.TrimmedField(13);
  r.quantity = ctx.TrimmedField(14);
  r.price = ctx.TrimmedField(15);
  r.tradeCode = ctx.TrimmedField(16);
  r.seat = ctx.TrimmedField(17);
  Order order;
  std::string text;
  if (!ctx.trading().PlaceOrder(ctx.customerNo(), r, order, text)) {
    ctx.Refuse(kCodeOrderRefused, text);
    return;
  }
  ctx.Reply(ctx.trading().PlaceReply(order));
}

// Request: header, seven empty fields, 16 order number, two empty fields,
// 19 seat. Reply: 5 text, 6 order number, 7 seat, 8 status flag, 9 status
// name, 10 order lots, 11 unfilled lots, 12 filled lots, 13 average fill
// price, 14 cancel time; a cancel report follows.
void Cancel(RequestContext& ctx) {
  Order order;
  std::string text;
  if (!ctx.trading().CancelOrder(ctx.customerNo(), ctx.TrimmedField(16), ctx.TrimmedField(19), order, text)) {
    ctx.Refuse(kCodeCancelRefused, text);
    return;
  }
  std::vector<std::string> f = ctx.trading().OrderFields(order);
  ctx.ReplyOk({GBK("撤单成功"), f[2], f[27], f[5], f[6], f[13], f[17], f[15], f[16], f[25]});
}

}  // namespace

void RegisterOrderHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(5011)) reg.Register(5011, Place);
  if (!reg.Has(5012)) reg.Register(5012, Cancel);
}

}  // namespace vk::sim
