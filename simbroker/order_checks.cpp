/*
 * Implements the three order checks as a chain of small helpers. Each helper returns the first
 * refusal text or nothing, and writes its parsed value through an out-parameter. CheckParkedOrder
 * runs the name checks, then the quantity and tick checks only for fields that are present, then
 * the trading-code check. CheckHeldOrder always requires quantity and price and adds the limit
 * band from the quote. CheckOrder runs CheckHeldOrder first, then either the funds check or the
 * closable-lots check, chosen by the open/close flag.
 */
#include "simbroker/order_checks.h"

#include <algorithm>

#include "platform/gbk.h"
#include "simbroker/funds.h"
#include "simbroker/texts.h"

namespace vk::sim {
namespace {

// True only for 1 to maxLen ASCII digits. With maxLen 6 the largest text accepted is "999999", so
// the std::stoi calls after it neither throw nor overflow.
bool IsDigits(std::string_view s, size_t maxLen) {
  return !s.empty() && s.size() <= maxLen && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A negative closable count, where pending closes exceed the holding, is shown as 0 rather than
// as, say, -2.
std::string Lots(int n) { return std::to_string(std::max(0, n)); }

// Contract, exchange and the three flags.
std::optional<std::string> CheckNames(const OrderCheckInput& in) {
  // The contract is tested before the exchange comparison, so in.exchange is dereferenced only
  // once in.contract is set. An empty requested exchange takes the contract's own. Each flag must
  // be exactly one of its one-character codes.
  const OrderRequest& r = *in.request;
  if (r.contract.empty()) return GBK("合约代码为空");
  if (!in.contract) return GBK("合约不存在：") + r.contract;
  if (!r.exchange.empty() && r.exchange != in.exchange->code) return GBK("交易所代码与合约不符");
  if (r.buySell != "0" && r.buySell != "1") return GBK("买卖标志无效");
  if (r.openClose != "0" && r.openClose != "1" && r.openClose != "2") return GBK("开平标志无效");
  if (r.hedge != "0" && r.hedge != "1") return GBK("投机保值标志无效");
  return std::nullopt;
}

// Quantity within the order limit; `lots` receives it.
std::optional<std::string> CheckLots(const OrderCheckInput& in, int& lots) {
  const OrderRequest& r = *in.request;
  // Leading zeros pass the digit check, so "0005" is 5 lots, while "0" and "000" fail the <= 0
  // test.
  if (!IsDigits(r.quantity, 6) || std::stoi(r.quantity) <= 0) return GBK("委托数量无效");
  lots = std::stoi(r.quantity);
  if (lots > in.product->maxOrderLots)
    return Format(GBK("委托数量超过单笔最大下单量%s手"), std::to_string(in.product->maxOrderLots));
  return std::nullopt;
}

// A price above 0 on the tick; `price` receives it.
std::optional<std::string> CheckTick(const OrderCheckInput& in, PriceM& price) {
  auto parsed = ParsePrice(in.request->price);
  if (!parsed || *parsed <= 0) return GBK("委托价格无效");
  // The remainder test works in the parsed price's units. Example: with tick 2, a parsed price of
  // 3001 leaves remainder 1 and is refused, and the text shows the tick with the product's
  // decimals.
  if (*parsed % in.product->tick != 0)
    return Format(GBK("委托价格不是最小变动价位%s的整数倍"), FormatPrice(in.product->tick, PriceDecimals(*in.product)));
  price = *parsed;
  return std::nullopt;
}

// The trading code on the contract's exchange and its seat; `code` receives it.
std::optional<std::string> CheckCode(const OrderCheckInput& in, const TradeCodeRef*& code) {
  const OrderRequest& r = *in.request;
  if (r.tradeCode.empty()) return GBK("交易编码为空");
  code = nullptr;
  // The loop does not stop at a match, so when several entries share exchange and code, the last
  // one is returned.
  for (const auto& tc : in.codes)
    if (tc.exchange == in.exchange->code && tc.code == r.tradeCode) code = &tc;
  if (!code) return Format(GBK("交易编码不存在：%s"), r.tradeCode);
  // An empty seat accepts whatever seat the matched code has.
  if (!r.seat.empty() && r.seat != code->seat) return GBK("席位号与交易编码不符");
  return std::nullopt;
}

}  // namespace

// Parsed lots and price are discarded here, because a parked order keeps the request texts.
// CheckCode always runs, so code is non-null when it is copied out below.
std::optional<std::string> CheckParkedOrder(const OrderCheckInput& in, TradeCodeRef* codeOut) {
  if (auto refusal = CheckNames(in)) return refusal;
  int lots = 0;
  if (!in.request->quantity.empty())
    if (auto refusal = CheckLots(in, lots)) return refusal;
  PriceM price = 0;
  if (!in.request->price.empty())
    if (auto refusal = CheckTick(in, price)) return refusal;
  const TradeCodeRef* code = nullptr;
  if (auto refusal = CheckCode(in, code)) return refusal;
  if (codeOut) *codeOut = *code;
  return std::nullopt;
}

std::optional<std::string> CheckHeldOrder(const OrderCheckInput& in, OrderTerms* terms) {
  if (auto refusal = CheckNames(in)) return refusal;
  const Quote& q = *in.quote;
  int decimals = PriceDecimals(*in.product);
  int lots = 0;
  if (auto refusal = CheckLots(in, lots)) return refusal;
  PriceM price = 0;
  if (auto refusal = CheckTick(in, price)) return refusal;
  // Both limits are inclusive: a price equal to q.lower or q.upper passes.
  if (price > q.upper || price < q.lower)
    return Format(GBK("委托价格超出涨跌停板范围%s～%s"), FormatPrice(q.lower, decimals), FormatPrice(q.upper, decimals));
  const TradeCodeRef* code = nullptr;
  if (auto refusal = CheckCode(in, code)) return refusal;
  // Margin and fee stay 0 here; only CheckOrder fills them in.
  if (terms) *terms = OrderTerms{lots, price, *code, 0, 0};
  return std::nullopt;
}

std::optional<std::string> CheckOrder(const OrderCheckInput& in, OrderTerms* terms) {
  const OrderRequest& r = *in.request;
  OrderTerms held;
  if (auto refusal = CheckHeldOrder(in, &held)) return refusal;
  const ProductInfo& p = *in.product;
  const ExchangeInfo& ex = *in.exchange;
  const int lots = held.lots;
  const PriceM price = held.price;

  Cents margin = 0, fee = 0;
  // An open needs margin plus fee within the available funds. Example: margin 1200.00 plus fee
  // 3.00 against 1202.50 available is refused.
  if (r.openClose == "0") {
    margin = MarginFor(p, price, lots);
    fee = FeeFor(p, price, lots);
    if (margin + fee > in.available)
      return Format(GBK("可用资金不足：需要%s元，可用%s元"), FormatCents(margin + fee), FormatCents(in.available));
  } else if (ex.closeTodayRule) {
    if (r.openClose == "1" && lots > in.ydLots - in.pending.close)
      return Format(GBK("可平昨仓不足：可平%s手"), Lots(in.ydLots - in.pending.close));
    if (r.openClose == "2" && lots > in.todayLots - in.pending.closeToday)
      return Format(GBK("可平今仓不足：可平今%s手"), Lots(in.todayLots - in.pending.closeToday));
  } else {
    // Without that rule both sides pool. Example: ydLots 2 + todayLots 4 − 1 pending close − 0
    // pending close-today = 5 closable lots for any close flag.
    int all = in.ydLots + in.todayLots - in.pending.close - in.pending.closeToday;
    if (lots > all) return Format(GBK("可平仓数量不足：可平%s手"), Lots(all));
  }
  if (terms) *terms = OrderTerms{lots, price, held.code, margin, fee};
  return std::nullopt;
}

}  // namespace vk::sim
