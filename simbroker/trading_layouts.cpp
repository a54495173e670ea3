// The record layouts the client parses: reply rows, single replies and the
// pushed reports. Every value goes through WireValue, so no value carries
// the separator.
#include <cmath>
#include <cstdio>

#include "platform/gbk.h"
#include "protocol/flags.h"
#include "protocol/functions.h"
#include "simbroker/accounts.h"
#include "simbroker/trading_layouts.h"

namespace vk::sim {
namespace {

// "A|||" followed by the values (the first one is field 4).
std::string Row(const std::vector<std::string>& values) {
  // Fields are counted from one, so "A" is field 1, the two empty slots are fields 2 and 3, and
  // the first value lands in field 4. Each value is followed by '|', so the record always ends
  // with a separator.
  std::string r = "A|||";
  for (const auto& v : values) {
    r += WireValue(v);
    r += '|';
  }
  return r;
}

// Same per-value rule as Row. It is used for records whose head (a "Y" reply or a push header) is
// built before the values are added.
void Append(std::string& record, const std::string& value) {
  record += WireValue(value);
  record += '|';
}

// The note field: the client's order reference first, then the broker's
// own note (a refusal reason) behind a blank.
std::string NoteOf(const Order& o) {
  // With no client reference the broker's note stands alone, and it may be empty. With both
  // present the result is "ref note". With only a reference, the reference alone is used.
  if (o.clientRef.empty()) return o.note;
  return o.note.empty() ? o.clientRef : o.clientRef + " " + o.note;
}

}  // namespace

// Only the customer number goes through WireValue, while the numeric code is written as it is. The
// header has eight fields, so values appended after it begin at field 9. Quote pushes pass an
// empty customer number.
std::string PushHeader(int code, const std::string& customerNo) {
  return "A|||" + std::to_string(code) + "||svelkora|" + WireValue(customerNo) + "||";
}

// Fields 0..30 of the client's order record.
std::vector<std::string> OrderFields(const Listing& l, const Order& o) {
  // A contract that Describe does not know leaves the exchange, names and delivery period blank,
  // and prices are shown with 3 decimals.
  std::optional<ContractRef> ref = l.Describe(o.contract);
  const ExchangeInfo* ex = ref ? &Exchanges()[static_cast<size_t>(ref->exchange)] : nullptr;
  int decimals = ref ? PriceDecimals(Products()[static_cast<size_t>(ref->product)]) : 3;
  std::string avg = "0";
  // fillAmount sums the fill prices per lot in thousandths. Two lots filled at 65000 (65000000
  // each) give 130000000 / 2 / 1000 = 65000, printed with at least two decimals as "65000.00".
  // With no fills the field stays "0".
  if (o.filled > 0) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals > 2 ? decimals : 2,
                  static_cast<double>(o.fillAmount) / o.filled / 1000.0);
    avg = buf;
  }
  // The vector index equals the field number. OrderRow, PlaceReply, OrderReport and TradeReport
  // all pick fields by index, so the order here must not change.
  return {
      ex ? ex->code : "",                             // 0 exchange code
      ex ? ex->nameGbk : "",                          // 1 exchange name
      std::to_string(o.orderNo),                      // 2 order number
      o.contract,                                     // 3 contract
      ref ? ref->nameGbk : "",                        // 4 contract name
      std::string(1, o.status),                       // 5 status flag
      OrderStatusName(o.status),                           // 6 status name
      o.buySell,                                      // 7
      BuySellText(o.buySell),                         // 8
      o.openClose,                                    // 9
      OpenCloseText(o.openClose),                     // 10
      o.hedge,                                        // 11
      HedgeText(o.hedge),                             // 12
      std::to_string(o.lots),                         // 13 order lots
      FormatPrice(o.price, decimals),                 // 14 order price
      std::to_string(o.filled),                       // 15 filled lots
      avg,                                            // 16 average fill price
      std::to_string(o.remaining()),                  // 17 unfilled lots
      o.systemNo,                                     // 18 system number
      o.tradeCode,                                    // 19 trading code
      o.customerNo,                                   // 20 customer number
      o.orderTime,                                    // 21 order time
      o.declareTime,                                  // 22 declaration time
      o.tradingDate,                                  // 23 trading date
      GBK("网上交易"),                                // 24 channel
      o.cancelTime,                                   // 25 cancel time
      FormatCents(o.frozenMargin + o.frozenFee),      // 26 funds still frozen
      o.seat,                                         // 27 seat number
      ref ? ref->deliveryPeriod : "",                 // 28 delivery period
      o.stamp,                                        // 29 update stamp
      NoteOf(o),                                      // 30 note
  };
}

// 5009 row: fields 4..32 are order fields 0..28, 33 the note, 34 the stamp.
std::string OrderRow(const Listing& l, const Order& o) {
  std::vector<std::string> f = OrderFields(l, o);
  // Copies indices 0..28 into fields 4..32. Then the note (index 30) goes before the stamp (index
  // 29), the reverse of their order in OrderFields.
  std::vector<std::string> values(f.begin(), f.begin() + 29);
  values.push_back(f[30]);
  values.push_back(f[29]);
  return Row(values);
}

// 5011 reply: 5 order number, 6 exchange, 7 exchange name, 8..33 fields 3..28.
std::string PlaceReply(const Listing& l, const Order& o) {
  std::vector<std::string> f = OrderFields(l, o);
  // "Y" sits in field 4, so the order number lands in field 5. Fields 29 and 30, the stamp and
  // note, are not part of this reply.
  std::string r = "A|||Y|";
  Append(r, f[2]);
  Append(r, f[0]);
  Append(r, f[1]);
  // 26 values, indices 3..28, fill fields 8..33.
  for (int k = 3; k <= 28; ++k) Append(r, f[static_cast<size_t>(k)]);
  return r;
}

// 15002 / 15004: 9 order number, 10 exchange, 11 exchange name, 12..37
// fields 3..28, 38 unused, 39 stamp, 40 note, 41 cancel result (15004).
std::string OrderReport(const Listing& l, const Order& o, bool cancelReport, const std::string& cancelResult) {
  std::vector<std::string> f = OrderFields(l, o);
  std::string r = PushHeader(cancelReport ? kPushCancelReport : kPushOrderReport, o.customerNo);
  Append(r, f[2]);
  Append(r, f[0]);
  Append(r, f[1]);
  for (int k = 3; k <= 28; ++k) Append(r, f[static_cast<size_t>(k)]);
  // Empty placeholder for field 38, which keeps the stamp at 39 and the note at 40.
  Append(r, "");
  Append(r, f[29]);
  Append(r, f[30]);
  // Only the 15004 cancel report carries field 41; a 15002 ends at field 40.
  if (cancelReport) Append(r, cancelResult);
  return r;
}

namespace {

// Texts of a trade taken from the listing. All but the price stay empty when the contract is not
// described.
struct TradeTexts {
  std::string exchange, exchangeName, contractName, deliveryPeriod, price, turnover;
};

}  // namespace

static TradeTexts TextsOf(const Listing& l, const Trade& t) {
  TradeTexts x;
  std::optional<ContractRef> ref = l.Describe(t.contract);
  // For an unknown contract only the price is filled, with 3 decimals. Turnover stays an empty
  // string rather than "0.00".
  if (!ref) {
    x.price = FormatPrice(t.price, 3);
    return x;
  }
  const ProductInfo& p = Products()[static_cast<size_t>(ref->product)];
  const ExchangeInfo& e = Exchanges()[static_cast<size_t>(ref->exchange)];
  x.exchange = e.code;
  x.exchangeName = e.nameGbk;
  x.contractName = ref->nameGbk;
  x.deliveryPeriod = ref->deliveryPeriod;
  x.price = FormatPrice(t.price, PriceDecimals(p));
  // Price in thousandths times lots times multiplier, divided by 10, gives cents. For example,
  // 65000000 × 1 lot × 5 / 10 = 32500000 cents, which is 325000.00.
  x.turnover = FormatCents(std::llround(static_cast<double>(t.price) * t.lots * p.multiplier / 10.0));
  return x;
}

// 5003 row: fields 4..24 are trade fields 0..20.
std::string TradeRow(const Listing& l, const Trade& t) {
  TradeTexts x = TextsOf(l, t);
  return Row({x.exchange, x.exchangeName, std::to_string(t.orderNo), t.contract, x.contractName, t.buySell,
              BuySellText(t.buySell), t.openClose, OpenCloseText(t.openClose), t.hedge, HedgeText(t.hedge),
              std::to_string(t.lots), x.price, x.turnover, t.tradeCode, t.systemNo, std::to_string(t.tradeNo),
              x.deliveryPeriod, t.tradeTime, t.seat, FormatCents(t.fee)});
}

// 15005: 9 exchange, 10 name, 11 order number, 12/13 the order's new status,
// 14 contract, 15..21 trade fields 4..10, 22 lots, 23 the order's unfilled
// lots, 24 price, 25 the order's average price, 26..33 trade fields 13..20,
// 34 the order's lots, 35 the order's stamp.
std::string TradeReport(const Listing& l, const Trade& t, const Order& o) {
  TradeTexts x = TextsOf(l, t);
  // Status (fields 5 and 6) and average fill price (field 16) come from the order, so the report
  // shows the order as it stands after this fill.
  std::vector<std::string> f = OrderFields(l, o);
  std::string r = PushHeader(kPushTradeReport, t.customerNo);
  // 27 values appended after the push header fill fields 9..35.
  for (const std::string& v :
       {x.exchange, x.exchangeName, std::to_string(t.orderNo), f[5], f[6], t.contract, x.contractName, t.buySell,
        BuySellText(t.buySell), t.openClose, OpenCloseText(t.openClose), t.hedge, HedgeText(t.hedge),
        std::to_string(t.lots), std::to_string(o.remaining()), x.price, f[16], x.turnover, t.tradeCode, t.systemNo,
        std::to_string(t.tradeNo), x.deliveryPeriod, t.tradeTime, t.seat, FormatCents(t.fee),
        std::to_string(o.lots), o.stamp}) {
    Append(r, v);
  }
  return r;
}

// 5403 row: fields 4..27 are history fields 0..23.
std::string HistoryRow(const Listing& l, const Trade& t, const std::string& nextKey) {
  TradeTexts x = TextsOf(l, t);
  // 24 values. Field 22 is fixed at "0.00", and nextKey is always the last field, 27.
  return Row({x.exchange, x.exchangeName, std::to_string(t.orderNo), t.contract, x.contractName, t.buySell,
              BuySellText(t.buySell), t.openClose, OpenCloseText(t.openClose), t.hedge, HedgeText(t.hedge),
              std::to_string(t.lots), x.price, t.tradeCode, t.systemNo, std::to_string(t.tradeNo), t.tradingDate,
              FormatCents(t.fee), "0.00", x.deliveryPeriod, t.tradeTime, t.seat, FormatCents(t.closePnl), nextKey});
}

// 5004 row: fields 4..27 are position fields 0..23; one line per side.
std::string PositionRow(const Listing& l, const Position& p) {
  // Find returns a negative index for a contract not in today's listing. The last price then falls
  // back to the average cost per lot, so the profit comes out near zero.
  int idx = l.Find(p.contract);
  std::optional<ContractRef> ref = l.Describe(p.contract);
  const ProductInfo* prod = ref ? &Products()[static_cast<size_t>(ref->product)] : nullptr;
  const ExchangeInfo* ex = ref ? &Exchanges()[static_cast<size_t>(ref->exchange)] : nullptr;
  int decimals = prod ? PriceDecimals(*prod) : 3;
  int64_t cost = p.ydCost + p.todayCost;
  PriceM last = idx >= 0 ? l.QuoteOf(idx).last : (p.lots() ? cost / p.lots() : 0);
  double mult = prod ? prod->multiplier : 1.0;
  int64_t value = last * p.lots();
  // Long positions gain when value exceeds cost, shorts the reverse; the result is scaled by the
  // multiplier and divided by 10 into cents. For example, long 2 lots costing 130000000 with last
  // 65500000 gives (131000000 − 130000000) × 5 / 10 = 500000 cents.
  Cents pnl = std::llround(static_cast<double>(p.direction == 0 ? value - cost : cost - value) * mult / 10.0);
  // Margin is taken on the open cost, not the last price, and is zero when the product is unknown.
  Cents margin = prod ? std::llround(static_cast<double>(cost) * mult * prod->marginRate / 10.0) : 0;
  // Divides a summed cost by the lots and prints it in price units. A position with zero lots
  // prints 0.
  auto average = [&](int64_t sum) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals > 2 ? decimals : 2,
                  p.lots() ? static_cast<double>(sum) / p.lots() / 1000.0 : 0.0);
    return std::string(buf);
  };
  bool isLong = p.direction == 0;
  std::string lots = std::to_string(p.lots()), today = std::to_string(p.todayLots);
  // One row per side. A long row fills the long lots and margin and writes zeros in the short
  // columns, and a short row does the reverse. Today's lots are split the same way, and field 25
  // is "0" for long and "1" for short.
  return Row({ex ? ex->code : "", ex ? ex->nameGbk : "", p.contract, p.hedge, isLong ? lots : "0",
              isLong ? FormatCents(margin) : "0.00", isLong ? "0" : lots, isLong ? "0.00" : FormatCents(margin),
              ref ? ref->nameGbk : "", std::to_string(p.ydLots), FormatPrice(last, decimals), HedgeText(p.hedge),
              FormatCents(pnl), p.tradeCode, FormatCents(margin), std::to_string(p.lots()),
              FormatCents(std::llround(static_cast<double>(cost) * mult / 10.0)), isLong ? today : "0",
              isLong ? "0" : today, average(cost), average(p.openCost), isLong ? "0" : "1",
              ref ? ref->deliveryPeriod : "", p.seat});
}

// 5002 reply: 5 customer number, 6..28 funds fields 1..23, 29 field 0.
std::string FundsReply(const std::string& customerNo, const FundsView& f) {
  char risk[32];
  std::snprintf(risk, sizeof risk, "%.4f", f.risk);
  // The close and float results are combined, then shown as a profit field (positive part, else 0)
  // and a loss field (negative part, kept negative, else 0).
  Cents result = f.closePnl + f.floatPnl;
  std::string r = "A|||Y|";
  // 25 values: the customer number in field 5 through the currency name in field 29. The frozen
  // fee appears twice, in fields 8 and 23, and fields 20, 27 and 28 are fixed at "0.00".
  for (const std::string& v :
       {customerNo, FormatCents(f.preBalance), FormatCents(f.frozenMargin), FormatCents(f.frozenFee),
        FormatCents(f.longMargin), FormatCents(f.shortMargin), FormatCents(result > 0 ? result : 0),
        FormatCents(result < 0 ? result : 0), FormatCents(f.available), FormatCents(f.equity), std::string(risk),
        f.riskLevel, FormatCents(f.fees), FormatCents(f.floatPnl), FormatCents(f.closePnl), std::string("0.00"),
        FormatCents(f.staticEquity), FormatCents(f.deposit - f.withdraw), FormatCents(f.frozenFee),
        FormatCents(f.frozenMargin + f.frozenFee), FormatCents(f.margin()), FormatCents(f.withdrawable),
        std::string("0.00"), std::string("0.00"), GBK("人民币")}) {
    Append(r, v);
  }
  return r;
}

// 5006 row: fields 4..14.
std::string CashFlowRow(const CashFlow& c) {
  // A negative amount is shown, made positive, in the first money column, and a positive amount in
  // the second; zero shows 0.00 in both. For example, −5000000 gives 50000.00 and 0.00. Summary
  // and bank texts are stored as UTF-8 and converted to GBK here.
  return Row({c.date, std::to_string(c.serial), FormatCents(c.amount < 0 ? -c.amount : 0),
              FormatCents(c.amount > 0 ? c.amount : 0), Utf8ToGbk(c.summaryUtf8), "RMB", GBK("人民币"), c.moveType,
              c.fundType, Utf8ToGbk(c.bankUtf8), ""});
}

// Reply fields 5..27 of 5007 (push fields 9..31 of 15001).
std::string QuoteValues(const Listing& l, int contract) {
  // Values only, with no record head; the caller puts the reply or push header in front. There are
  // 23 values.
  const ContractRef& c = l.contract(contract);
  const ProductInfo& p = l.ProductOf(contract);
  const Quote& q = l.QuoteOf(contract);
  auto price = [&](PriceM v) { return l.Price(contract, v); };
  // The average stays "0" until there is volume. Otherwise it is turnover / volume / multiplier:
  // 3250000 over 10 lots with multiplier 5 prints "65000.00".
  char average[48] = "0";
  if (q.volume > 0)
    std::snprintf(average, sizeof average, "%.2f", q.turnover / static_cast<double>(q.volume) / p.multiplier);
  char turnover[48];
  std::snprintf(turnover, sizeof turnover, "%.0f", q.turnover);
  std::string r;
  // The change in field 16 is last minus the previous settlement. Field 24 is always empty.
  for (const std::string& v :
       {l.ExchangeOf(contract).code, l.ExchangeOf(contract).nameGbk, c.code, c.nameGbk, price(q.open), price(q.high),
        price(q.low), price(q.preSettle), price(q.last), std::to_string(q.volume), std::string(turnover),
        price(q.last - q.preSettle), price(q.bid), price(q.ask), std::to_string(q.bidVol), std::to_string(q.askVol),
        price(q.upper), price(q.lower), price(q.preClose), std::string(), std::string(average), q.updateTime,
        std::to_string(q.openInterest)}) {
    Append(r, v);
  }
  return r;
}

std::string QuotePush(const Listing& l, int contract) {
  // Quote pushes carry no customer. After the eight header fields the 23 values land in push
  // fields 9..31.
  return PushHeader(kPushQuote, "") + QuoteValues(l, contract);
}

// 5008 row: 4 exchange, 5 exchange name, 6 contract, 7 name, 8 lot size,
// 9 price limit %, 10 margin rate, 11 delivery period, 12 last trading day,
// 13 fee, 14 product code, 15 product name, 16 price tick, 17 seat, 18 most
// lots per order, 19 close rule (non-zero: today's lots close as a plain close).
std::string ContractRow(const Listing& l, int contract) {
  const ContractRef& c = l.contract(contract);
  const ProductInfo& p = l.ProductOf(contract);
  const ExchangeInfo& e = l.ExchangeOf(contract);
  char rate[32], fee[48];
  std::snprintf(rate, sizeof rate, "%.3f", p.marginRate);
  // A positive per-lot fee is printed as an amount. Otherwise the rate is printed as a percentage
  // with six decimals, so 0.00005 becomes "0.005000%".
  if (p.feePerLot > 0) {
    std::snprintf(fee, sizeof fee, "%.2f", p.feePerLot);
  } else {
    std::snprintf(fee, sizeof fee, "%.6f%%", p.feeRate * 100);
  }
  // Field 19 writes "0" when the exchange has the close-today rule and "1" when it does not.
  return Row({e.code, e.nameGbk, c.code, c.nameGbk, std::to_string(p.multiplier), std::to_string(p.limitPercent),
              rate, c.deliveryPeriod, c.lastTradeDay, fee, p.code, p.nameGbk, l.Price(contract, p.tick), e.seat,
              std::to_string(p.maxOrderLots), e.closeTodayRule ? "0" : "1"});
}

}  // namespace vk::sim
