// Quotes: one quote on request (5007) and the order-quote registrations
// (5450) whose contracts the session then receives as pushed quotes (15001).
#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "protocol/record_writer.h"
#include "simbroker/handlers.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

// Request (QuoteRequest): exchange, contract. Reply: the quote's values from
// field 5 on (QuoteLayout, TradingCore::QuoteValues).
void QuoteQuery(RequestContext& ctx) {
  std::string exchange = ctx.TrimmedField(QuoteRequest::kExchange), code = ctx.TrimmedField(QuoteRequest::kContract);
  TradingCore& t = ctx.trading();
  int idx = t.FindContract(code);
  if (idx < 0) return ctx.Refuse(kCodeQuoteRefused, Format(GBK("合约不存在：%s"), code));
  if (!exchange.empty() && exchange != t.ExchangeOf(idx).code)
    return ctx.Refuse(kCodeQuoteRefused, GBK("交易所代码与合约不符"));
  ctx.Reply(SuccessReply().AddFields(t.QuoteValues(idx)).Take());
}

// Request (RegisterQuotesRequest): items ("exchange,contract", or for the
// list form a series of "exchange,contract;"), form: -2 register one, -3
// unregister one, -1 register the list (replacing what the session had;
// empty clears), "1".
void Register(RequestContext& ctx) {
  std::string text;
  using F = RegisterQuotesRequest;
  if (!ctx.trading().RegisterQuotes(ctx.session().id, ctx.customerNo(), ctx.TrimmedField(F::kForm),
                                    ctx.Field(F::kItems), text))
    return ctx.Refuse(kCodeQuoteRefused, text);
  ctx.ReplyOk({GBK("注册成功")});
}

}  // namespace

void RegisterQuoteHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(kFnQueryQuote)) reg.Register(kFnQueryQuote, QuoteQuery);
  if (!reg.Has(kFnRegisterOrderQuotes)) reg.Register(kFnRegisterOrderQuotes, Register);
}

}  // namespace vk::sim
