// Stop-loss/take-profit orders: place (5473), query (5474), modify (5475)
// and delete (5476). The broker holds them and fires them on its market
// (StopOrderBook).
#include "protocol/layouts.h"
#include "simbroker/handlers.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

StopTerms TermsOf(RequestContext& ctx) {
  using F = StopOrderRequest;
  return {ctx.TrimmedField(F::kStopLoss), ctx.TrimmedField(F::kTakeProfit), ctx.TrimmedField(F::kCloseMethod),
          ctx.TrimmedField(F::kReverseTicks)};
}

// Request: opening order number, stop-loss, take-profit, close method,
// reverse ticks. Reply: the stop order (StopOrderLayout reply fields). A
// stop order whose price the market has already reached fires at once.
void Place(RequestContext& ctx) {
  StopOrderBook& book = ctx.trading().stops();
  StopOrder s;
  std::string text;
  if (!book.Place(ctx.customerNo(), ctx.TrimmedField(StopOrderRequest::kNumber), TermsOf(ctx), s, text)) {
    ctx.Refuse(kCodeStopOrderRefused, text);
    return;
  }
  ctx.Reply(book.Reply(s));
  ctx.trading().WatchTriggers();
}

// Request: two filter fields (not used). Rows: every stop order of the
// customer, deleted and triggered ones included.
void Query(RequestContext& ctx) {
  StopOrderBook& book = ctx.trading().stops();
  std::vector<std::string> rows;
  for (const StopOrder& s : book.Of(ctx.customerNo())) rows.push_back(book.Row(s));
  ctx.ReplyRows(std::move(rows));
}

// Request: stop-order number, then as 5473. Reply: as 5473.
void Modify(RequestContext& ctx) {
  StopOrderBook& book = ctx.trading().stops();
  StopOrder s;
  std::string text;
  if (!book.Modify(ctx.customerNo(), ctx.TrimmedField(StopOrderRequest::kNumber), TermsOf(ctx), s, text)) {
    ctx.Refuse(kCodeStopOrderRefused, text);
    return;
  }
  ctx.Reply(book.Reply(s));
  ctx.trading().WatchTriggers();
}

// Request: stop-order number, an empty field. Reply field 5: the number.
void Delete(RequestContext& ctx) {
  StopOrder s;
  std::string text;
  if (!ctx.trading().stops().Delete(ctx.customerNo(), ctx.TrimmedField(StopOrderRequest::kNumber), s, text)) {
    ctx.Refuse(kCodeStopOrderRefused, text);
    return;
  }
  ctx.ReplyOk({std::to_string(s.stopNo)});
}

}  // namespace

void RegisterStopOrderHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(kFnPlaceStopOrder)) reg.Register(kFnPlaceStopOrder, Place);
  if (!reg.Has(kFnQueryStopOrders)) reg.Register(kFnQueryStopOrders, Query);
  if (!reg.Has(kFnModifyStopOrder)) reg.Register(kFnModifyStopOrder, Modify);
  if (!reg.Has(kFnDeleteStopOrder)) reg.Register(kFnDeleteStopOrder, Delete);
}

}  // namespace vk::sim
