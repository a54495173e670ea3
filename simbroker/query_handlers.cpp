// Queries of the account: orders (5009), trades (5003), history trades
// (5403), positions (5004), funds (5002), deposits and withdrawals (5006)
// and the tradable quantities (5304, 5468).
#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "protocol/record_writer.h"
#include "simbroker/handlers.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

bool Digits(const std::string& s, size_t maxLen) {
  return !s.empty() && s.size() <= maxLen && s.find_first_not_of("0123456789") == std::string::npos;
}

// Checks a date range; refuses the request and returns false when it is
// not two dates in order.
bool DateRange(RequestContext& ctx, const std::string& start, const std::string& end) {
  if (!ValidDate(start) || !ValidDate(end)) {
    ctx.Refuse(kCodeBadQuery, GBK("查询日期无效，应为YYYYMMDD"));
    return false;
  }
  if (start > end) {
    ctx.Refuse(kCodeBadQuery, GBK("起始日期大于结束日期"));
    return false;
  }
  return true;
}

// The contract of fields `contractField` and `exchangeField`; refuses and
// returns -1 when it is unknown or the exchange does not match.
int ContractOf(RequestContext& ctx, int contractField, int exchangeField) {
  std::string code = ctx.TrimmedField(contractField), exchange = ctx.TrimmedField(exchangeField);
  int idx = ctx.trading().FindContract(code);
  if (idx < 0) {
    ctx.Refuse(kCodeBadQuery, code.empty() ? GBK("合约代码为空") : Format(GBK("合约不存在：%s"), code));
    return -1;
  }
  if (!exchange.empty() && exchange != ctx.trading().ExchangeOf(idx).code) {
    ctx.Refuse(kCodeBadQuery, GBK("交易所代码与合约不符"));
    return -1;
  }
  return idx;
}

bool Flags(RequestContext& ctx, const std::string& buySell, const std::string& hedge) {
  if ((buySell != "0" && buySell != "1") || (hedge != "0" && hedge != "1")) {
    ctx.Refuse(kCodeBadQuery, GBK("买卖或投机保值标志无效"));
    return false;
  }
  return true;
}

// Today's orders (the dates of the request are the client's trading date).
void Orders(RequestContext& ctx) {
  TradingCore& t = ctx.trading();
  std::vector<std::string> rows;
  for (const Order& o : t.OrdersOf(ctx.customerNo(), t.tradingDate())) rows.push_back(t.OrderRow(o));
  ctx.ReplyRows(std::move(rows));
}

void Trades(RequestContext& ctx) {
  TradingCore& t = ctx.trading();
  std::vector<std::string> rows;
  for (const Trade& tr : t.TradesOf(ctx.customerNo(), t.tradingDate())) rows.push_back(t.TradeRow(tr));
  ctx.ReplyRows(std::move(rows));
}

// Request (HistoryTradeRequest): start date, end date, page key (empty:
// first page), page size, flag. Rows of earlier days in trade order; each row's field
// 27 is the key of the page after it, empty on the last row of all.
void HistoryTrades(RequestContext& ctx) {
  using F = HistoryTradeRequest;
  std::string start = ctx.TrimmedField(F::kStartDate), end = ctx.TrimmedField(F::kEndDate),
              key = ctx.TrimmedField(F::kPageKey), size = ctx.TrimmedField(F::kPageSize);
  if (!DateRange(ctx, start, end)) return;
  int64_t after = 0;
  if (!key.empty()) {
    if (!Digits(key, 15)) return ctx.Refuse(kCodeBadQuery, GBK("分页键无效"));
    after = std::stoll(key);
  }
  int pageSize = 50;
  if (!size.empty()) {
    if (!Digits(size, 4) || std::stoi(size) < 1 || std::stoi(size) > 1000)
      return ctx.Refuse(kCodeBadQuery, GBK("每页行数无效，应为1至1000"));
    pageSize = std::stoi(size);
  }
  TradingCore& t = ctx.trading();
  std::vector<Trade> trades = t.HistoryTrades(ctx.customerNo(), start, end, after, pageSize + 1);
  bool more = static_cast<int>(trades.size()) > pageSize;
  if (more) trades.pop_back();
  std::vector<std::string> rows;
  for (size_t i = 0; i < trades.size(); ++i) {
    bool last = i + 1 == trades.size();
    rows.push_back(t.HistoryRow(trades[i], last && !more ? std::string() : std::to_string(trades[i].tradeNo)));
  }
  ctx.ReplyRows(std::move(rows));
}

void Positions(RequestContext& ctx) {
  TradingCore& t = ctx.trading();
  std::vector<std::string> rows;
  for (const Position& p : t.Positions(ctx.customerNo())) rows.push_back(t.PositionRow(p));
  ctx.ReplyRows(std::move(rows));
}

void Funds(RequestContext& ctx) {
  TradingCore& t = ctx.trading();
  ctx.Reply(t.FundsReply(ctx.customerNo(), t.Funds(ctx.customerNo())));
}

// Request (CashFlowRequest): start date, end date, two empty fields,
// direction ("": all, "1" deposits, "0" withdrawals), further text.
void CashFlows(RequestContext& ctx) {
  std::string start = ctx.TrimmedField(CashFlowRequest::kStartDate), end = ctx.TrimmedField(CashFlowRequest::kEndDate),
              direction = ctx.TrimmedField(CashFlowRequest::kDirection);
  if (!DateRange(ctx, start, end)) return;
  if (!direction.empty() && direction != "0" && direction != "1")
    return ctx.Refuse(kCodeBadQuery, GBK("出入金方向无效"));
  TradingCore& t = ctx.trading();
  std::vector<std::string> rows;
  for (const CashFlow& c : t.CashFlows(ctx.customerNo(), start, end, direction)) rows.push_back(t.CashFlowRow(c));
  ctx.ReplyRows(std::move(rows));
}

// Request (OpenableRequest): contract, exchange, price, buy/sell, hedge.
// Reply: 5 lots the available funds can open at the price (the last price
// when none is given).
void Openable(RequestContext& ctx) {
  using F = OpenableRequest;
  int idx = ContractOf(ctx, F::kContract, F::kExchange);
  if (idx < 0) return;
  if (!Flags(ctx, ctx.TrimmedField(F::kBuySell), ctx.TrimmedField(F::kHedge))) return;
  TradingCore& t = ctx.trading();
  std::string priceText = ctx.TrimmedField(F::kPrice);
  PriceM price = t.QuoteOf(idx).last;
  if (!priceText.empty()) {
    auto parsed = ParsePrice(priceText);
    if (!parsed || *parsed < 0) return ctx.Refuse(kCodeBadQuery, GBK("价格无效"));
    if (*parsed > 0) price = *parsed;
  }
  ctx.ReplyOk({std::to_string(t.OpenableLots(ctx.customerNo(), idx, price))});
}

// Request (ClosableRequest): contract, exchange, buy/sell, hedge, seat,
// trading code. One row: contract, exchange, available funds, closable
// lots, closable-today lots (of the position that side closes).
void ClosableQuery(RequestContext& ctx) {
  using F = ClosableRequest;
  int idx = ContractOf(ctx, F::kContract, F::kExchange);
  if (idx < 0) return;
  std::string buySell = ctx.TrimmedField(F::kBuySell), hedge = ctx.TrimmedField(F::kHedge),
              code = ctx.TrimmedField(F::kTradeCode);
  if (!Flags(ctx, buySell, hedge)) return;
  TradingCore& t = ctx.trading();
  if (!code.empty()) {
    bool known = false;
    for (const auto& c : t.TradeCodes(ctx.customerNo()))
      known = known || (c.code == code && c.exchange == t.ExchangeOf(idx).code);
    if (!known) return ctx.Refuse(kCodeBadQuery, Format(GBK("交易编码不存在：%s"), code));
  }
  vk::sim::Closable c = t.ClosableLots(ctx.customerNo(), idx, buySell, hedge);
  ctx.ReplyRows({RowRecord()
                     .Add(t.contracts()[static_cast<size_t>(idx)].code)
                     .Add(t.ExchangeOf(idx).code)
                     .Add(FormatCents(t.Funds(ctx.customerNo()).available))
                     .Add(c.closable)
                     .Add(c.closableToday)
                     .Take()});
}

}  // namespace

void RegisterQueryHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(kFnQueryOrders)) reg.Register(kFnQueryOrders, Orders);
  if (!reg.Has(kFnQueryTrades)) reg.Register(kFnQueryTrades, Trades);
  if (!reg.Has(kFnQueryHistoryTrades)) reg.Register(kFnQueryHistoryTrades, HistoryTrades);
  if (!reg.Has(kFnQueryPositions)) reg.Register(kFnQueryPositions, Positions);
  if (!reg.Has(kFnQueryFunds)) reg.Register(kFnQueryFunds, Funds);
  if (!reg.Has(kFnQueryCashFlows)) reg.Register(kFnQueryCashFlows, CashFlows);
  if (!reg.Has(kFnQueryOpenableLots)) reg.Register(kFnQueryOpenableLots, Openable);
  if (!reg.Has(kFnQueryClosableLots)) reg.Register(kFnQueryClosableLots, ClosableQuery);
}

}  // namespace vk::sim
