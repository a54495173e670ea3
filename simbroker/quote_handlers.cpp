// Quotes: one quote on request (5007) and the order-quote registrations
// (5450) whose contracts the session then receives as pushed quotes (15001).
#include "platform/gbk.h"
#include "simbroker/handlers.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

// Request: 9 exchange, 10 contract. Reply: fields 5..27 of the quote
// (TradingCore::QuoteValues).
void QuoteQuery(RequestContext& ctx) {
  std::string exchange = ctx.TrimmedField(9), code = ctx.TrimmedField(10);
  TradingCore& t = ctx.trading();
  int idx = t.FindContract(code);
  if (idx < 0) return ctx.Refuse(kCodeQuoteRefused, Format(GBK("合约不存在：%s"), code));
  if (!exchange.empty() && exchange != t.ExchangeOf(idx).code)
    return ctx.Refuse(kCodeQuoteRefused, GBK("交易所代码与合约不符"));
  ctx.Reply("A|||Y|" + t.QuoteValues(idx));
}

// Request: 9 items ("exchange,contract", or for the list form a series of
// "exchange,contract;"), 10 form: -2 register one, -3 unregister one, -1
// register the list (replacing what the session had; empty clears), 11 "1".
void Register(RequestContext& ctx) {
  std::string text;
  if (!ctx.trading().RegisterQuotes(ctx.session().id, ctx.customerNo(), ctx.TrimmedField(10), ctx.Field(9), text))
    return ctx.Refuse(kCodeQuoteRefused, text);
  ctx.ReplyOk({GBK("注册成功")});
}

}  // namespace

void RegisterQuoteHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(5007)) reg.Register(5007, QuoteQuery);
  if (!reg.Has(5450)) reg.Register(5450, Register);
}

}  // namespace vk::sim
