// Placing (5011) and cancelling (5012) orders.
#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "simbroker/handlers.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

// Request: header, then exchange, contract, buy/sell, open/close, hedge,
// quantity, price, trading code, seat (PlaceOrderRequest).
// Reply: the order as accepted (TradingCore::PlaceReply); the exchange's
// answer and the fills follow as pushed reports.
void Place(RequestContext& ctx) {
  TradingCore::OrderRequest r = OrderRequestOf<PlaceOrderRequest>(ctx);
  Order order;
  std::string text;
  if (!ctx.trading().PlaceOrder(ctx.customerNo(), r, order, text)) {
    ctx.Refuse(kCodeOrderRefused, text);
    return;
  }
  ctx.Reply(ctx.trading().PlaceReply(order));
}

// Request and reply: CancelOrderRequest. A cancel report follows the reply.
void Cancel(RequestContext& ctx) {
  Order order;
  std::string text;
  if (!ctx.trading().CancelOrder(ctx.customerNo(), ctx.TrimmedField(CancelOrderRequest::kOrderNo),
                                 ctx.TrimmedField(CancelOrderRequest::kSeat), order, text)) {
    ctx.Refuse(kCodeCancelRefused, text);
    return;
  }
  using O = OrderLayout;
  std::vector<std::string> f = ctx.trading().OrderFields(order);
  ctx.ReplyOk({GBK("撤单成功"), f[O::kOrderNo], f[O::kSeat], f[O::kStatus], f[O::kStatusName], f[O::kLots],
               f[O::kRemainingLots], f[O::kFilledLots], f[O::kAvgFillPrice], f[O::kCancelTime]});
}

}  // namespace

void RegisterOrderHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(kFnPlaceOrder)) reg.Register(kFnPlaceOrder, Place);
  if (!reg.Has(kFnCancelOrder)) reg.Register(kFnCancelOrder, Cancel);
}

}  // namespace vk::sim
