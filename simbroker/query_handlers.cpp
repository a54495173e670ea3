// Queries of the account: orders (5009), trades (5003), history trades
// (5403), positions (5004), funds (5002), deposits and withdrawals (5006)
// and the tradable quantities (5304, 5468).
#include "platform/gbk.h"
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

// Request: 9 start date, 10 end date, 11 page key (empty: first page), 12
// page size, 13 flag. Rows of earlier days in trade order; each row's field
// 27 is the key of the page after it, empty on the last row of all.
void HistoryTrades(RequestContext& ctx) {
  std::string start = ctx.TrimmedField(9), end = ctx.TrimmedField(10), key = ctx.TrimmedField(11),
              size = ctx.TrimmedField(12);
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

// Request: 9 start date, 10 end date, 11 and 12 empty, 13 direction ("":
// all, "1" deposits, "0" withdrawals), 14 further text.
void CashFlows(RequestContext& ctx) {
  std::string start = ctx.TrimmedField(9), end = ctx.TrimmedField(10), direction = ctx.TrimmedField(13);
  if (!DateRange(ctx, start, end)) return;
  if (!direction.empty() && direction != "0" && direction != "1")
    return ctx.Refuse(kCodeBadQuery, GBK("出入金方向无效"));
  TradingCore& t = ctx.trading();
  std::vector<std::string> rows;
  for (const CashFlow& c : t.CashFlows(ctx.customerNo(), start, end, direction)) rows.push_back(t.CashFlowRow(c));
  ctx.ReplyRows(std::move(rows));
}

// Request: 9 contract, 10 exchange, 11 price, 12 buy/sell, 13 hedge.
// Reply: 5 lots the available funds can open at the price (the last price
// when none is given).
void Openable(RequestContext& ctx) {
  int idx = ContractOf(ctx, 9, 10);
  if (idx < 0) return;
  if (!Flags(ctx, ctx.TrimmedField(12), ctx.TrimmedField(13))) return;
  TradingCore& t = ctx.trading();
  std::string priceText = ctx.TrimmedField(11);
  PriceM price = t.QuoteOf(idx).last;
  if (!priceText.empty()) {
    auto parsed = ParsePrice(priceText);
    if (!parsed || *parsed < 0) return ctx.Refuse(kCodeBadQuery, GBK("价格无效"));
    if (*parsed > 0) price = *parsed;
  }
  ctx.ReplyOk({std::to_string(t.OpenableLots(ctx.customerNo(), idx, price))});
}

// Request: 9 contract, 10 exchange, 11 buy/sell, 12 hedge, 13 seat, 14
// trading code. One row: 4 contract, 5 exchange, 6 available funds, 7
// closable lots, 8 closable-today lots (of the position that side closes).
void ClosableQuery(RequestContext& ctx) {
  int idx = ContractOf(ctx, 9, 10);
  if (idx < 0) return;
  std::string buySell = ctx.TrimmedField(11), hedge = ctx.TrimmedField(12), code = ctx.TrimmedField(14);
  if (!Flags(ctx, buySell, hedge)) return;
  TradingCore& t = ctx.trading();
  if (!code.empty()) {
    bool known = false;
    for (const auto& c : t.TradeCodes(ctx.customerNo()))
      known = known || (c.code == code && c.exchange == t.ExchangeOf(idx).code);
    if (!known) return ctx.Refuse(kCodeBadQuery, Format(GBK("交易编码不存在：%s"), code));
  }
  vk::sim::Closable c = t.ClosableLots(ctx.customerNo(), idx, buySell, hedge);
  ctx.ReplyRows({"A|||" + t.contracts()[static_cast<size_t>(idx)].code + "|" + t.ExchangeOf(idx).code + "|" +
                 FormatCents(t.Funds(ctx.customerNo()).available) + "|" + std::to_string(c.closable) + "|" +
                 std::to_string(c.closableToday) + "|"});
}

}  // namespace

void RegisterQueryHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(5009)) reg.Register(5009, Orders);
  if (!reg.Has(5003)) reg.Register(5003, Trades);
  if (!reg.Has(5403)) reg.Register(5403, HistoryTrades);
  if (!reg.Has(5004)) reg.Register(5004, Positions);
  if (!reg.Has(5002)) reg.Register(5002, Funds);
  if (!reg.Has(5006)) reg.Register(5006, CashFlows);
  if (!reg.Has(5304)) reg.Register(5304, Openable);
  if (!reg.Has(5468)) reg.Register(5468, ClosableQuery);
}

}  // namespace vk::sim
