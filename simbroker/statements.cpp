/*
 * Builds the daily and monthly settlement statements as lists of preformatted GBK text lines, each
 * passed through WireValue before it is kept. Both read the same store: settlement rows for the
 * cash summary, then cash flows, trades and settled positions for the detail sections. Contracts
 * the listing cannot find still print, with a multiplier of 1 and prices at three decimals. When
 * the day or month has no settlement row, both return an empty list so the caller can tell "no
 * statement" from "a statement with no activity".
 */
#include "simbroker/statements.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "platform/gbk.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

// printf into a line; formats are fixed texts of this file, values come in
// as %s / numbers. Fields are padded by bytes, which is the display width of
// GBK text in a fixed-width font.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed 1 KB buffer; vsnprintf cuts a longer line at 1023 bytes, so a very long
// customer name or summary shortens the line rather than overflowing.
std::string Line(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// Both rules are 92 bytes wide, which matches the widest header and row formats below.
const char* kRule = "--------------------------------------------------------------------------------------------";
const char* kDoubleRule =
    "============================================================================================";

// Risk ratio is margin over equity, as a percentage with two decimals. For example, margin
// 30,000.00 on equity 120,000.00 gives "25.00%". With no positive equity, any margin shows as the
// fixed "999.99%" and no margin as "0.00%", so there is never a division by zero or a negative
// ratio.
std::string Percent(Cents margin, Cents equity) {
  if (equity <= 0) return margin > 0 ? "999.99%" : "0.00%";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", static_cast<double>(margin) * 100.0 / static_cast<double>(equity));
  return buf;
}

}  // namespace

// Covers one settled day. The caller passes the day, and only the first settlement row for it is
// used.
std::vector<std::string> DailyStatement(TradingStore& store, const Listing& listing, const std::string& customerNo,
                                        const std::string& date) {
  auto rows = store.Settlements(customerNo, date, date);
  if (rows.empty()) return {};
  const SettlementRow& s = rows[0];
  std::vector<std::string> out;
  // Every line, including the blank spacers, goes through WireValue so the reply can carry it as a
  // field.
  auto add = [&](std::string line) { out.push_back(WireValue(line)); };
  add(Line("%s", GBKC("                                  期货交易结算单（逐日盯市）")));
  add("");
  add(Line(GBKC("客户号：%-20s客户名称：%s"), customerNo.c_str(), Utf8ToGbk(store.CustomerName(customerNo)).c_str()));
  add(Line(GBKC("交易日期：%-18s（金额单位：元  币种：人民币）"), date.c_str()));
  add("");
  add(Line("%s", GBKC("                                          资金状况")));
  add(kDoubleRule);
  // Available funds are equity minus margin in use. A negative value is the shortfall shown as the
  // additional margin call below. For example, balance 10,000.00 with margin 12,000.00 gives
  // available -2,000.00 and a call of 2,000.00.
  Cents available = s.balance - s.margin;
  add(Line(GBKC("上日结存：%18s          客户权益：%18s"), FormatCents(s.pre).c_str(), FormatCents(s.balance).c_str()));
  add(Line(GBKC("当日出入金：%16s          保证金占用：%16s"), FormatCents(s.deposit - s.withdraw).c_str(),
           FormatCents(s.margin).c_str()));
  add(Line(GBKC("平仓盈亏：%18s          可用资金：%18s"), FormatCents(s.closePnl).c_str(),
           FormatCents(available).c_str()));
  add(Line(GBKC("持仓盯市盈亏：%14s          风险度：%20s"), FormatCents(s.positionPnl).c_str(),
           Percent(s.margin, s.balance).c_str()));
  add(Line(GBKC("手续费：%20s          追加保证金：%16s"), FormatCents(s.fees).c_str(),
           FormatCents(available < 0 ? -available : 0).c_str()));
  add(Line(GBKC("当日结存：%18s"), FormatCents(s.balance).c_str()));
  add(kDoubleRule);

  add("");
  add(Line("%s", GBKC("                                         出入金明细")));
  add(kRule);
  add(Line("%s", GBKC("日期        流水号          入金              出金          摘要")));
  // Each flow is printed with its sign split: a positive amount goes in the deposit column and a
  // negative one, negated, in the withdrawal column.
  auto flows = store.CashFlows(customerNo, date, date, "");
  for (const auto& c : flows) {
    add(Line("%-12s%-10lld%16s%18s          %s", c.date.c_str(), static_cast<long long>(c.serial),
             FormatCents(c.amount > 0 ? c.amount : 0).c_str(), FormatCents(c.amount < 0 ? -c.amount : 0).c_str(),
             Utf8ToGbk(c.summaryUtf8).c_str()));
  }
  if (flows.empty()) add(Line("%s", GBKC("（无）")));
  add(kRule);

  add("");
  add(Line("%s", GBKC("                                          成交明细")));
  add(kRule);
  add(Line("%s", GBKC("成交日期  合约      买卖 投保 开平      成交价  手数          成交额      手续费    平仓盈亏")));
  // The totals are summed from the trades as printed, not taken from the settlement row, so the
  // footer always matches the rows above it.
  int tradedLots = 0;
  Cents turnover = 0, fees = 0, closePnl = 0;
  for (const Trade& t : store.TradesOf(customerNo, date)) {
    int idx = listing.Find(t.contract);
    double mult = idx >= 0 ? listing.ProductOf(idx).multiplier : 1.0;
    // Prices are held in thousandths and Cents in hundredths, so dividing by 10 turns price × lots
    // × multiplier into cents. For example, price 3500.000 (3,500,000), 2 lots, multiplier 10:
    // 3,500,000 × 2 × 10 / 10 = 7,000,000 cents, which is 70,000.00.
    Cents amount = std::llround(static_cast<double>(t.price) * t.lots * mult / 10.0);
    std::string price = idx >= 0 ? listing.Price(idx, t.price) : FormatPrice(t.price, 3);
    // An openClose of "0" prints as open and "1" as close; any other value prints as close-today.
    add(Line("%-10s%-10s%-5s%-5s%-6s%10s%6d%16s%12s%12s", t.tradingDate.c_str(), t.contract.c_str(),
             t.buySell == "0" ? GBKC("买") : GBKC("卖"), t.hedge == "0" ? GBKC("投机") : GBKC("保值"),
             t.openClose == "0" ? GBKC("开仓") : t.openClose == "1" ? GBKC("平仓") : GBKC("平今"), price.c_str(), t.lots,
             FormatCents(amount).c_str(), FormatCents(t.fee).c_str(), FormatCents(t.closePnl).c_str()));
    tradedLots += t.lots;
    turnover += amount;
    fees += t.fee;
    closePnl += t.closePnl;
  }
  add(kRule);
  // The empty %42s pads past the date, contract, side, hedge, open/close and price columns, so the
  // lot and money totals line up under their columns.
  add(Line(GBKC("合计%42s%6d%16s%12s%12s"), "", tradedLots, FormatCents(turnover).c_str(), FormatCents(fees).c_str(),
           FormatCents(closePnl).c_str()));

  add("");
  add(Line("%s", GBKC("                                          持仓明细")));
  add(kRule);
  add(Line("%s", GBKC("合约      买卖 投保  持仓  今仓      开仓均价        结算价    持仓盯市盈亏        保证金")));
  int heldLots = 0;
  Cents pnlSum = 0, marginSum = 0;
  for (const SettledPosition& p : store.SettledPositions(customerNo, date)) {
    int idx = listing.Find(p.contract);
    auto price = [&](PriceM v) { return idx >= 0 ? listing.Price(idx, v) : FormatPrice(v, 3); };
    char avg[48];
    // The average open price is the open cost divided by lots, then by 1000 to leave thousandths.
    // A position with zero lots prints 0.00 instead of dividing by zero.
    std::snprintf(avg, sizeof avg, "%.2f", p.lots ? static_cast<double>(p.openCost) / p.lots / 1000.0 : 0.0);
    add(Line("%-10s%-5s%-5s%5d%6d%14s%14s%16s%14s", p.contract.c_str(), p.direction == 0 ? GBKC("买") : GBKC("卖"),
             p.hedge == "0" ? GBKC("投机") : GBKC("保值"), p.lots, p.todayLots, avg, price(p.settle).c_str(),
             FormatCents(p.pnl).c_str(), FormatCents(p.margin).c_str()));
    heldLots += p.lots;
    pnlSum += p.pnl;
    marginSum += p.margin;
  }
  add(kRule);
  add(Line(GBKC("合计%16s%5d%34s%16s%14s"), "", heldLots, "", FormatCents(pnlSum).c_str(),
           FormatCents(marginSum).c_str()));
  add("");
  add(Line("%s", GBKC("本结算单由期货公司根据交易所结算结果生成。如有异议，请于下一交易日开市前提出。")));
  return out;
}

// Covers the calendar month of the given date, summed from every settlement row the store returns
// for it.
std::vector<std::string> MonthlyStatement(TradingStore& store, const Listing& listing, const std::string& customerNo,
                                          const std::string& date) {
  // Takes the first six characters, so the date is expected as YYYYMMDD. The range 01..31 is
  // passed as text and works for every month, whatever its length.
  std::string month = date.substr(0, 6);
  auto rows = store.Settlements(customerNo, month + "01", month + "31");
  if (rows.empty()) return {};
  // Only the flow fields are summed. Opening balance, closing balance and margin come from the
  // first and last rows instead, because adding balances across days would count them many times.
  SettlementRow sum;
  for (const auto& r : rows) {
    sum.deposit += r.deposit;
    sum.withdraw += r.withdraw;
    sum.closePnl += r.closePnl;
    sum.positionPnl += r.positionPnl;
    sum.fees += r.fees;
  }
  // The store's row order decides the period: the first row gives the opening balance and the last
  // row gives the closing balance, margin and date.
  const SettlementRow& first = rows.front();
  const SettlementRow& last = rows.back();
  std::vector<std::string> out;
  auto add = [&](std::string line) { out.push_back(WireValue(line)); };
  add(Line("%s", GBKC("                                  期货交易结算单（月报）")));
  add("");
  add(Line(GBKC("客户号：%-20s客户名称：%s"), customerNo.c_str(), Utf8ToGbk(store.CustomerName(customerNo)).c_str()));
  add(Line(GBKC("结算月份：%s（%s至%s）  （金额单位：元  币种：人民币）"), month.c_str(), first.date.c_str(),
           last.date.c_str()));
  add("");
  add(Line("%s", GBKC("                                          资金状况")));
  add(kDoubleRule);
  add(Line(GBKC("期初结存：%18s          期末结存：%18s"), FormatCents(first.pre).c_str(),
           FormatCents(last.balance).c_str()));
  add(Line(GBKC("入金合计：%18s          出金合计：%18s"), FormatCents(sum.deposit).c_str(),
           FormatCents(sum.withdraw).c_str()));
  add(Line(GBKC("平仓盈亏合计：%14s          持仓盯市盈亏合计：%10s"), FormatCents(sum.closePnl).c_str(),
           FormatCents(sum.positionPnl).c_str()));
  add(Line(GBKC("手续费合计：%16s          期末保证金占用：%12s"), FormatCents(sum.fees).c_str(),
           FormatCents(last.margin).c_str()));
  add(Line(GBKC("期末可用资金：%14s          期末风险度：%16s"), FormatCents(last.balance - last.margin).c_str(),
           Percent(last.margin, last.balance).c_str()));
  add(kDoubleRule);

  add("");
  add(Line("%s", GBKC("                                          成交汇总")));
  add(kRule);
  add(Line("%s", GBKC("合约      买卖  开平      手数            成交额          手续费        平仓盈亏")));
  struct Sum {
    int lots = 0;
    Cents amount = 0, fee = 0, pnl = 0;
  };
  std::map<std::string, Sum> byKey;
  // Trades are summed per contract, side and open or close. Close and close-today share the "1"
  // key, so both land in one row. The std::map sorts rows by contract, then side.
  for (const Trade& t : store.TradesBetween(customerNo, first.date, last.date)) {
    int idx = listing.Find(t.contract);
    double mult = idx >= 0 ? listing.ProductOf(idx).multiplier : 1.0;
    std::string key = t.contract + "\t" + t.buySell + "\t" + (t.openClose == "0" ? "0" : "1");
    Sum& s = byKey[key];
    s.lots += t.lots;
    s.amount += std::llround(static_cast<double>(t.price) * t.lots * mult / 10.0);
    s.fee += t.fee;
    s.pnl += t.closePnl;
  }
  Sum total;
  for (const auto& [key, s] : byKey) {
    // Splits the key back at its two tabs. This relies on contract codes never containing a tab.
    size_t a = key.find('\t'), b = key.find('\t', a + 1);
    std::string contract = key.substr(0, a), bs = key.substr(a + 1, b - a - 1), oc = key.substr(b + 1);
    add(Line("%-10s%-6s%-6s%8d%18s%16s%16s", contract.c_str(), bs == "0" ? GBKC("买") : GBKC("卖"),
             oc == "0" ? GBKC("开仓") : GBKC("平仓"), s.lots, FormatCents(s.amount).c_str(), FormatCents(s.fee).c_str(),
             FormatCents(s.pnl).c_str()));
    total.lots += s.lots;
    total.amount += s.amount;
    total.fee += s.fee;
    total.pnl += s.pnl;
  }
  // Prints the "none" line when no trade fell in the period. The total row still follows, with
  // zeros.
  if (byKey.empty()) add(Line("%s", GBKC("（无）")));
  add(kRule);
  add(Line(GBKC("合计%18s%8d%18s%16s%16s"), "", total.lots, FormatCents(total.amount).c_str(),
           FormatCents(total.fee).c_str(), FormatCents(total.pnl).c_str()));

  add("");
  add(Line("%s", GBKC("                                         出入金明细")));
  add(kRule);
  add(Line("%s", GBKC("日期        流水号          入金              出金          摘要")));
  // Cash flows span the first to the last settled day, not the whole calendar month.
  auto flows = store.CashFlows(customerNo, first.date, last.date, "");
  for (const auto& c : flows) {
    add(Line("%-12s%-10lld%16s%18s          %s", c.date.c_str(), static_cast<long long>(c.serial),
             FormatCents(c.amount > 0 ? c.amount : 0).c_str(), FormatCents(c.amount < 0 ? -c.amount : 0).c_str(),
             Utf8ToGbk(c.summaryUtf8).c_str()));
  }
  if (flows.empty()) add(Line("%s", GBKC("（无）")));
  add(kRule);

  add("");
  add(Line(GBKC("                                   期末持仓（%s）"), last.date.c_str()));
  add(kRule);
  add(Line("%s", GBKC("合约      买卖 投保  持仓        结算价    持仓盯市盈亏        保证金")));
  bool any = false;
  // Closing positions are those settled on the last settled day. The any flag prints "none" when
  // there are none.
  for (const SettledPosition& p : store.SettledPositions(customerNo, last.date)) {
    any = true;
    int idx = listing.Find(p.contract);
    std::string settle = idx >= 0 ? listing.Price(idx, p.settle) : FormatPrice(p.settle, 3);
    add(Line("%-10s%-5s%-5s%5d%14s%16s%14s", p.contract.c_str(), p.direction == 0 ? GBKC("买") : GBKC("卖"),
             p.hedge == "0" ? GBKC("投机") : GBKC("保值"), p.lots, settle.c_str(), FormatCents(p.pnl).c_str(),
             FormatCents(p.margin).c_str()));
  }
  if (!any) add(Line("%s", GBKC("（无）")));
  add(kRule);
  add("");
  add(Line("%s", GBKC("本月报由期货公司根据各交易日结算结果汇总生成，仅供核对。")));
  return out;
}

}  // namespace vk::sim
