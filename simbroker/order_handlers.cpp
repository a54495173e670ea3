// Placing (5011) and cancelling (5012) orders.
#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "simbroker/handlers.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

constexpr size_t kMaxClientRef = 40;

// Request: header, then exchange, contract, buy/sell, open/close, hedge,
// quantity, price, trading code, seat, and (from clients that send one) the
// client's order reference (PlaceOrderRequest).
// Reply: the order as accepted (TradingCore::PlaceReply); the exchange's
// answer and the fills follow as pushed reports.
// A reference this customer's order of the day already carried is a
// resend (its first reply was lost): nothing is placed, and the answer is
// "Y" with that first order as it stands now, so the resend settles.
void Place(RequestContext& ctx) {
  TradingCore::OrderRequest r = OrderRequestOf<PlaceOrderRequest>(ctx);
  // A reference is a short ASCII text; a longer one is cut (the note field
  // of the order rows must stay short).
  r.clientRef = ctx.TrimmedField(PlaceOrderRequest::kReference);
  r.clientRef.resize(GbkSafePrefix(r.clientRef, kMaxClientRef));
  if (auto first = ctx.trading().OrderByReference(ctx.customerNo(), r.clientRef)) {
    ctx.Reply(ctx.trading().PlaceReply(*first));
    return;
  }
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
