// Conditional orders: place (5477), query (5478), modify (5479), delete
// (5480) and pause/activate (5481). The broker holds them and fires them on
// its market (CondOrderBook).
#include "protocol/layouts.h"
#include "simbroker/handlers.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

using F = CondOrderRequest;

CondTerms TermsOf(RequestContext& ctx) {
  CondTerms t;
  t.order = OrderRequestOf<CondOrderRequest>(ctx);
  t.refKind = ctx.TrimmedField(F::kTriggerPriceType);
  t.triggerBelow = ctx.TrimmedField(F::kTriggerBelow);
  t.triggerAbove = ctx.TrimmedField(F::kTriggerAbove);
  for (int n = F::kFixed1; n <= F::kSpare; ++n) t.extra.push_back(ctx.TrimmedField(n));
  return t;
}

// Request: CondOrderRequest's 17 fields. Reply: the new conditional order
// (record field k at reply field k + 5). One whose trigger the market
// already meets fires at once.
void Place(RequestContext& ctx) {
  CondOrderBook& book = ctx.trading().conds();
  CondOrder c;
  std::string text;
  if (!book.Place(ctx.customerNo(), TermsOf(ctx), c, text)) {
    ctx.Refuse(kCodeCondOrderRefused, text);
    return;
  }
  ctx.Reply(book.Reply(c));
  ctx.trading().WatchTriggers();
}

// Request: two selection fields (not used). Rows: every conditional order
// of the customer, deleted and fired ones included.
void Query(RequestContext& ctx) {
  CondOrderBook& book = ctx.trading().conds();
  std::vector<std::string> rows;
  for (const CondOrder& c : book.Of(ctx.customerNo())) rows.push_back(book.Row(c));
  ctx.ReplyRows(std::move(rows));
}

// Request: as 5477, then the conditional order's number. Reply: as 5477.
void Modify(RequestContext& ctx) {
  CondOrderBook& book = ctx.trading().conds();
  CondOrder c;
  std::string text;
  if (!book.Modify(ctx.customerNo(), ctx.TrimmedField(F::kModifyCondOrderNo), TermsOf(ctx), c, text)) {
    ctx.Refuse(kCodeCondOrderRefused, text);
    return;
  }
  ctx.Reply(book.Reply(c));
  ctx.trading().WatchTriggers();
}

// Request: the number. Reply field 5: the number.
void Delete(RequestContext& ctx) {
  CondOrder c;
  std::string text;
  if (!ctx.trading().conds().Delete(ctx.customerNo(), ctx.TrimmedField(F::kCondOrderNo), c, text)) {
    ctx.Refuse(kCodeCondOrderRefused, text);
    return;
  }
  ctx.ReplyOk({std::to_string(c.condNo)});
}

// Request: the number and the new state ("0" pause, "1" activate). Reply:
// as 5477. An order activated where the market already meets its trigger
// fires at once.
void ChangeState(RequestContext& ctx) {
  CondOrderBook& book = ctx.trading().conds();
  CondOrder c;
  std::string text;
  if (!book.SetState(ctx.customerNo(), ctx.TrimmedField(F::kCondOrderNo), ctx.TrimmedField(F::kNewState), c, text)) {
    ctx.Refuse(kCodeCondOrderRefused, text);
    return;
  }
  ctx.Reply(book.Reply(c));
  ctx.trading().WatchTriggers();
}

}  // namespace

void RegisterCondOrderHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(kFnPlaceCondOrder)) reg.Register(kFnPlaceCondOrder, Place);
  if (!reg.Has(kFnQueryCondOrders)) reg.Register(kFnQueryCondOrders, Query);
  if (!reg.Has(kFnModifyCondOrder)) reg.Register(kFnModifyCondOrder, Modify);
  if (!reg.Has(kFnDeleteCondOrder)) reg.Register(kFnDeleteCondOrder, Delete);
  if (!reg.Has(kFnChangeCondOrderState)) reg.Register(kFnChangeCondOrderState, ChangeState);
}

}  // namespace vk::sim
