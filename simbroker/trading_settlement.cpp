// The end of the trading day (exchange cancels, settlement of every
// account), the simulated history of a new account, and the settlement
// statements built from what was settled.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <map>

#include "platform/gbk.h"
#include "simbroker/server.h"
#include "simbroker/trading.h"

namespace vk::sim {
namespace {

// printf into a line; formats are fixed texts of this file, values come in
// as %s / numbers. Fields are padded by bytes, which is the display width of
// GBK text in a fixed-width font.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 1024-byte stack buffer, so vsnprintf cuts off anything longer than 1023 bytes.
// The format attribute lets the compiler check each call's arguments against its format.
std::string Line(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// Separators between statement sections. The single rule frames each detail table and the double
// rule frames the funds summary.
const char* kRule = "--------------------------------------------------------------------------------------------";
const char* kDoubleRule =
    "============================================================================================";

// Gives the risk ratio, margin over equity, to two decimals: margin 702000 and equity 1224000 give
// "57.35%". With no positive equity there is nothing to divide by, so it shows 999.99% while any
// margin is held and 0.00% otherwise.
std::string Percent(Cents margin, Cents equity) {
  if (equity <= 0) return margin > 0 ? "999.99%" : "0.00%";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", static_cast<double>(margin) * 100.0 / static_cast<double>(equity));
  return buf;
}

// Turns seconds since midnight into HH:MM:SS, so 32520 gives 09:02:00. Hours are not wrapped at
// 24.
std::string Time(int seconds) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buf;
}

// Mixes each byte in by xor, then multiply. It serves only to derive a per-customer seed, so the
// same customer number always replays the same simulated history.
uint64_t Hash(const std::string& s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

// Marks one account's positions to the given settlement prices for date, writes the day's position
// and settlement rows, and rolls the funds row forward so the next day starts from the new
// balance. Prices are PriceM thousandths and money is Cents hundredths, so a product of price,
// lots and multiplier is divided by 10 to reach cents.
void TradingCore::SettleAccount(const std::string& customerNo, const std::string& date,
                                const std::function<PriceM(const std::string& contract)>& settlePrice) {
  // All writes below share this transaction, which is committed only at the end.
  Transaction tx(db_);
  Cents positionPnl = 0, margin = 0;
  {
    // Clearing the date's position rows first lets a settlement be rerun for the same date without
    // keeping rows for positions that are gone.
    Statement del(db_.handle(), "DELETE FROM settlement_positions WHERE customer_no = ?1 AND trading_date = ?2");
    del.Bind(1, customerNo).Bind(2, date).Run();
  }
  for (Position p : Positions(customerNo)) {
    int idx = FindContract(p.contract);
    // cost is the PriceM total over all lots held: 2 lots opened at 3500.000 give 7000000.
    int64_t cost = p.ydCost + p.todayCost;
    int lots = p.lots();
    PriceM settle = settlePrice(p.contract);
    // Without a usable settlement price or a listed contract, the average cost per lot is used,
    // which makes the position's P&L zero. This divides by lots, so the position must hold lots.
    if (settle <= 0 || idx < 0) settle = cost / lots;
    double multiplier = idx >= 0 ? ProductOf(idx).multiplier : 1.0;
    double rate = idx >= 0 ? ProductOf(idx).marginRate : 0.0;
    int64_t value = settle * lots;
    // Longs (direction 0) gain when value exceeds cost and shorts gain the other way. Take 2 lots
    // with cost 7000000 and settle 3510000: value is 7020000, and with multiplier 10 the P&L is
    // 20000 × 10 / 10 = 20000 cents.
    Cents pnl = std::llround(static_cast<double>(p.direction == 0 ? value - cost : cost - value) * multiplier / 10.0);
    // Margin is charged on the marked value. With rate 0.1 the example above gives 7020000 × 10 ×
    // 0.1 / 10 = 702000 cents.
    Cents m = std::llround(static_cast<double>(value) * multiplier * rate / 10.0);
    positionPnl += pnl;
    margin += m;
    Statement ins(db_.handle(),
                  "INSERT INTO settlement_positions (customer_no, trading_date, contract, direction, hedge, lots, "
                  "today_lots, open_cost, settle, position_pnl, margin) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                  "?10, ?11)");
    ins.Bind(1, customerNo).Bind(2, date).Bind(3, p.contract).Bind(4, static_cast<int64_t>(p.direction));
    ins.Bind(5, p.hedge).Bind(6, static_cast<int64_t>(lots)).Bind(7, static_cast<int64_t>(p.todayLots));
    ins.Bind(8, p.openCost).Bind(9, settle).Bind(10, pnl).Bind(11, m);
    ins.Run();
    // Marked to the settlement: tomorrow these are yesterday's lots at the
    // settlement price.
    p.ydLots = lots;
    p.todayLots = 0;
    // openCost is left untouched, so statements can still show the average open price after the
    // costs are reset to the settlement.
    p.ydCost = value;
    p.todayCost = 0;
    SavePosition(p);
  }
  Cents pre = 0, deposit = 0, withdraw = 0, closePnl = 0, fees = 0;
  {
    Statement st(db_.handle(), "SELECT pre_balance, deposit, withdraw, close_pnl, fees FROM funds WHERE customer_no = ?1");
    st.Bind(1, customerNo);
    // An account without a funds row settles from zeros, and the UPDATE below then changes
    // nothing.
    if (st.Step() == SQLITE_ROW) {
      pre = st.Int(0);
      deposit = st.Int(1);
      withdraw = st.Int(2);
      closePnl = st.Int(3);
      fees = st.Int(4);
    }
  }
  // Example: pre 1000000 + deposit 200000 − withdraw 0 + closePnl 5000 + positionPnl 20000 − fees
  // 1000 = 1224000 cents.
  Cents balance = pre + deposit - withdraw + closePnl + positionPnl - fees;
  // Replaces by customer and date, so rerunning a date overwrites the earlier settlement row.
  Statement ins(db_.handle(),
                "INSERT OR REPLACE INTO settlements (customer_no, trading_date, pre_balance, deposit, withdraw, "
                "close_pnl, position_pnl, fees, balance, margin) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  ins.Bind(1, customerNo).Bind(2, date).Bind(3, pre).Bind(4, deposit).Bind(5, withdraw).Bind(6, closePnl);
  ins.Bind(7, positionPnl).Bind(8, fees).Bind(9, balance).Bind(10, margin);
  ins.Run();
  // Must come after the settlement row is written. It zeroes the deposit, withdrawal, close P&L
  // and fee counters that row was built from, and makes the new balance tomorrow's pre_balance.
  Statement upd(db_.handle(),
                "UPDATE funds SET pre_balance = ?2, deposit = 0, withdraw = 0, close_pnl = 0, fees = 0 "
                "WHERE customer_no = ?1");
  upd.Bind(1, customerNo).Bind(2, balance).Run();
  tx.Commit();
}

// Ends the current trading date. It cancels every order still in status n, a or p, settles every
// account with a funds row at the last traded prices, moves to the next weekday, lists that day's
// market with the old last prices carried over, and re-points quote registrations at the new
// listing.
void TradingCore::RollDay() {
  const std::string date = tradingDate_;
  // What is still open when the market closes is cancelled by the exchange.
  std::vector<Order> open;
  {
    // Order numbers are collected first, and each order is reloaded through FindOrder before it is
    // changed.
    Statement st(db_.handle(),
                 "SELECT order_no FROM orders WHERE status IN ('n','a','p') ORDER BY order_no");
    while (st.Step() == SQLITE_ROW) {
      if (auto o = FindOrder(st.Int(0))) open.push_back(*o);
    }
  }
  // Each cancel commits on its own, and it is reported only after that commit, so the report
  // follows the stored change.
  for (Order& o : open) {
    Transaction tx(db_);
    o.status = 'q';
    o.cancelTime = "15:00:00";
    // A cancelled order keeps no frozen margin or fee.
    o.frozenMargin = o.frozenFee = 0;
    o.stamp = NextStamp();
    SaveOrder(o);
    tx.Commit();
    ReportOrder(o, 15002);
  }
  std::vector<std::string> customers;
  {
    Statement st(db_.handle(), "SELECT customer_no FROM funds ORDER BY customer_no");
    while (st.Step() == SQLITE_ROW) customers.push_back(st.Text(0));
  }
  // Unknown contracts get -1 here, and SettleAccount treats any non-positive price as "use average
  // cost", so such positions book no P&L.
  auto lastPrice = [this](const std::string& code) -> PriceM {
    int idx = FindContract(code);
    return idx >= 0 ? QuoteOf(idx).last : -1;
  };
  // Settlement runs against the old date and the old listing, before tradingDate_ and contracts_
  // change below.
  for (const auto& c : customers) SettleAccount(c, date, lastPrice);

  // Last prices keyed by contract code, captured before the listing changes, for ListAndOpenMarket
  // to carry into the new day.
  std::map<std::string, PriceM> carried;
  for (size_t i = 0; i < contracts_.size(); ++i) carried[contracts_[i].code] = market_.quote(i).last;
  // Registrations name contracts by index; keep them by code across the new listing.
  std::map<uint64_t, std::vector<std::string>> registered;
  // Taken before ListAndOpenMarket, because RegisteredQuotes reads the indexes that the new
  // listing replaces.
  for (const auto& [session, reg] : registrations_) registered[session] = RegisteredQuotes(session);
  // The new date is stored before listing, so the persisted state names the day the market now
  // opens.
  tradingDate_ = NextWeekday(date);
  SetState("trading_date", tradingDate_);
  ListAndOpenMarket(tradingDate_, carried);
  // Codes not listed on the new day drop out of the registration, and the rest get their new
  // indexes.
  for (auto& [session, codes] : registered) {
    Registration& reg = registrations_[session];
    reg.contracts.clear();
    for (const auto& code : codes) {
      int idx = FindContract(code);
      if (idx >= 0) reg.contracts.insert(idx);
    }
  }
}

// Fills a customer's account with days of made-up trading before the current date: an opening
// deposit, a mid-period withdrawal, a few fills per day and a settlement each evening. A random
// stream seeded from the market seed and the customer number drives it, so repeated runs for the
// same customer and seed give the same history. Settlement prices are invented per day and passed
// straight to SettleAccount.
void TradingCore::SimulateHistory(const std::string& customerNo, int days) {
  std::vector<std::string> dates;
  std::string d = tradingDate_;
  // Each date is PreviousWeekday of the one after it, and each is inserted at the front, so index
  // 0 holds the oldest date.
  for (int i = 0; i < days; ++i) {
    d = PreviousWeekday(d);
    dates.insert(dates.begin(), d);
  }
  Rng rng(options_.marketSeed ^ Hash(customerNo));
  // One contract of each of a few busy products: the second month listed.
  std::vector<int> picks;
  // For each product code the loop keeps the first and second matching contracts in listing order.
  // The second is preferred, the first is used when only one is listed, and products with none are
  // skipped.
  for (const char* product : {"cu", "rb", "m", "SR", "IF", "au"}) {
    int first = -1, second = -1;
    for (size_t i = 0; i < contracts_.size(); ++i) {
      if (Products()[static_cast<size_t>(contracts_[i].product)].code != product) continue;
      if (first < 0) {
        first = static_cast<int>(i);
      } else if (second < 0) {
        second = static_cast<int>(i);
      }
    }
    if (second >= 0 || first >= 0) picks.push_back(second >= 0 ? second : first);
  }
  // Nothing is simulated, not even the cash bookings, when none of these products is listed.
  if (picks.empty()) return;
  // Settlement prices walked back from today's previous settlement.
  std::vector<std::vector<PriceM>> settle(picks.size(), std::vector<PriceM>(static_cast<size_t>(days)));
  for (size_t j = 0; j < picks.size(); ++j) {
    PriceM tick = ProductOf(picks[j]).tick;
    PriceM p = QuoteOf(picks[j]).preSettle;
    // Walks backwards: the last day gets today's preSettle, and each earlier day is moved from the
    // day after it.
    for (int k = days - 1; k >= 0; --k) {
      settle[j][static_cast<size_t>(k)] = p;
      int64_t step = rng.Between(-150, 150);  // hundredths of a percent
      // A positive step lowers the earlier price. The result is rounded down to a whole tick and
      // kept at one tick or more: p 3500000, tick 10000 and step 100 give 3465000, which rounds to
      // 3460000.
      p = std::max(tick, (p * (10000 - step) / 10000) / tick * tick);
    }
  }
  // IF always trades one lot, and other products trade one plus rng.Below(3). Every call draws
  // from rng, so the order of calls shapes the rest of the stream.
  auto lots = [&](size_t j) { return ProductOf(picks[j]).code == "IF" ? 1 : static_cast<int>(1 + rng.Below(3)); };
  for (int k = 0; k < days; ++k) {
    const std::string& date = dates[static_cast<size_t>(k)];
    // Each day's clock starts at 09:02:00 plus rng.Below(300) seconds and moves on with every
    // action.
    int clock = 9 * 3600 + 2 * 60 + static_cast<int>(rng.Below(300));
    // The first day's deposit funds the account before any fill. The withdrawal at the midpoint is
    // booked only when more than two days are simulated.
    if (k == 0) BookCash(customerNo, 20000000, date, UTF8_TEXT("银期转帐入金"), UTF8_TEXT("工商银行"), "6");
    if (days > 2 && k == days / 2)
      BookCash(customerNo, -5000000, date, UTF8_TEXT("银期转帐出金"), UTF8_TEXT("工商银行"), "6");
    // Each day takes two actions plus rng.Below(2).
    int actions = 2 + static_cast<int>(rng.Below(2));
    for (int a = 0; a < actions; ++a) {
      size_t j = static_cast<size_t>(rng.Below(picks.size()));
      int idx = picks[j];
      PriceM tick = ProductOf(idx).tick;
      PriceM price = std::max(tick, settle[j][static_cast<size_t>(k)] + rng.Between(-3, 3) * tick);
      std::string code = contracts_[static_cast<size_t>(idx)].code;
      std::optional<Position> held;
      // held is a position with yesterday lots in the drawn contract. If both directions qualify,
      // the later one in Positions order wins.
      for (const auto& p : Positions(customerNo))
        if (p.contract == code && p.ydLots > 0) held = p;
      clock += 60 + static_cast<int>(rng.Below(1800));
      // A careful trader: above 40% of the equity in margin, close before
      // opening more.
      FundsView funds = Funds(customerNo);
      // Integer form of margin / equity > 0.4: margin 500 and equity 1000 give 5000 > 4000.
      bool heavy = funds.margin() * 10 > funds.equity * 4;
      // When heavy and the drawn contract has no yesterday lots, the first picked contract that
      // has yesterday lots is closed instead. Its index, code, tick and price replace the drawn
      // ones.
      if (heavy && !held) {
        for (const auto& p : Positions(customerNo)) {
          int other = FindContract(p.contract);
          for (size_t pj = 0; pj < picks.size() && !held; ++pj) {
            if (picks[pj] == other && p.ydLots > 0) {
              held = p;
              j = pj;
              idx = other;
              code = p.contract;
              tick = ProductOf(idx).tick;
              price = std::max(tick, settle[j][static_cast<size_t>(k)] + rng.Between(-3, 3) * tick);
            }
          }
        }
      }
      // A close takes the side opposite the position (a long, direction 0, is sold with "1") and
      // open_close "1". When heavy it closes every yesterday lot, otherwise no more than lots(j).
      if (held && (heavy || rng.Below(2) == 0)) {
        int n = heavy ? held->ydLots : std::min(held->ydLots, lots(j));
        FillAt(customerNo, code, held->direction == 0 ? "1" : "0", "1", n, price, date, Time(clock));
        continue;
      }
      std::string side = rng.Below(2) ? "0" : "1";
      // Two orders at the same price: the history page shows them merged.
      FillAt(customerNo, code, side, "0", lots(j), price, date, Time(clock));
      FillAt(customerNo, code, side, "0", 1, price, date, Time(clock + 7));
      if (rng.Below(3) == 0) {
        // A day trade: part of it closed again the same day.
        PriceM exit = std::max(tick, price + rng.Between(-4, 6) * tick);
        // Uses close-today flag "2" where the exchange has a close-today rule, and plain close "1"
        // otherwise.
        std::string close = ExchangeOf(idx).closeTodayRule ? "2" : "1";
        bool hadYd = held.has_value();
        // The one-lot closing fill is skipped when a yesterday position is held and the exchange
        // uses plain closes.
        if (!hadYd || close == "2") {
          FillAt(customerNo, code, side == "0" ? "1" : "0", close, 1, exit, date, Time(clock + 600));
        }
      }
    }
    // Each evening settles picked contracts at that day's walked price. Any other contract gets
    // -1, which SettleAccount turns into its average cost.
    SettleAccount(customerNo, date, [&](const std::string& contract) -> PriceM {
      for (size_t j = 0; j < picks.size(); ++j)
        if (contracts_[static_cast<size_t>(picks[j])].code == contract) return settle[j][static_cast<size_t>(k)];
      return -1;
    });
  }
}

// COALESCE makes the query return '' for an account never settled, so an empty result means no
// settlement. Dates compare as text.
std::string TradingCore::LastSettledDate(const std::string& customerNo) {
  Statement st(db_.handle(), "SELECT COALESCE(MAX(trading_date), '') FROM settlements WHERE customer_no = ?1");
  st.Bind(1, customerNo);
  return st.Step() == SQLITE_ROW ? st.Text(0) : std::string();
}

// Records that the customer confirmed the latest settlement, stamped with local time as YYYYMMDD
// HH:MM:SS. On failure, text gets a GBK message and false is returned. On success, text is left as
// it was.
bool TradingCore::ConfirmStatement(const std::string& customerNo, std::string& text) {
  std::string date = LastSettledDate(customerNo);
  if (date.empty()) {
    text = GBK("没有需要确认的结算单");
    return false;
  }
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d %H:%M:%S", &tm);
  // Replaces by customer and date, so confirming again overwrites the stamp for that date.
  Statement st(db_.handle(),
               "INSERT OR REPLACE INTO statement_confirmations (customer_no, trading_date, confirmed_at) "
               "VALUES (?1, ?2, ?3)");
  st.Bind(1, customerNo).Bind(2, date).Bind(3, stamp);
  if (!st.Run()) {
    text = GBK("结算单确认保存失败");
    return false;
  }
  return true;
}

// Only the latest settled date counts, so each new settlement leaves the account unconfirmed until
// it confirms again.
bool TradingCore::StatementConfirmed(const std::string& customerNo) {
  std::string date = LastSettledDate(customerNo);
  if (date.empty()) return false;
  Statement st(db_.handle(), "SELECT 1 FROM statement_confirmations WHERE customer_no = ?1 AND trading_date = ?2");
  st.Bind(1, customerNo).Bind(2, date);
  return st.Step() == SQLITE_ROW;
}

// kind "1" gives the daily statement and "2" the monthly one, both for the latest settled date.
// Any other kind, or an account with no settlement, gives no lines.
std::vector<std::string> TradingCore::StatementLines(const std::string& customerNo, const std::string& kind) {
  std::string date = LastSettledDate(customerNo);
  if (date.empty()) return {};
  if (kind == "1") return DailyStatement(customerNo, date);
  if (kind == "2") return MonthlyStatement(customerNo, date);
  return {};
}

namespace {

// One settlements row; every amount is in Cents.
struct SettlementRow {
  std::string date;
  Cents pre = 0, deposit = 0, withdraw = 0, closePnl = 0, positionPnl = 0, fees = 0, balance = 0, margin = 0;
};

}  // namespace

// Returns rows with from <= trading_date <= to, oldest first. Dates compare as text.
static std::vector<SettlementRow> LoadSettlements(Database& db, const std::string& customerNo, const std::string& from,
                                                  const std::string& to) {
  Statement st(db.handle(),
               "SELECT trading_date, pre_balance, deposit, withdraw, close_pnl, position_pnl, fees, balance, margin "
               "FROM settlements WHERE customer_no = ?1 AND trading_date >= ?2 AND trading_date <= ?3 "
               "ORDER BY trading_date");
  st.Bind(1, customerNo).Bind(2, from).Bind(3, to);
  std::vector<SettlementRow> out;
  while (st.Step() == SQLITE_ROW) {
    SettlementRow r;
    r.date = st.Text(0);
    r.pre = st.Int(1);
    r.deposit = st.Int(2);
    r.withdraw = st.Int(3);
    r.closePnl = st.Int(4);
    r.positionPnl = st.Int(5);
    r.fees = st.Int(6);
    r.balance = st.Int(7);
    r.margin = st.Int(8);
    out.push_back(r);
  }
  return out;
}

// Converted to GBK because statement fields are padded by bytes.
static std::string CustomerName(Database& db, const std::string& customerNo) {
  Statement st(db.handle(), "SELECT customer_name FROM accounts WHERE customer_no = ?1");
  st.Bind(1, customerNo);
  return st.Step() == SQLITE_ROW ? Utf8ToGbk(st.Text(0)) : std::string();
}

// Builds the one-day statement from stored rows only: the date's settlements row for funds, its
// cash flows and trades, and the settlement_positions rows written at settlement. Each line passes
// through WireValue. A date with no settlements row gives no lines.
std::vector<std::string> TradingCore::DailyStatement(const std::string& customerNo, const std::string& date) {
  auto rows = LoadSettlements(db_, customerNo, date, date);
  if (rows.empty()) return {};
  const SettlementRow& s = rows[0];
  std::vector<std::string> out;
  auto add = [&](std::string line) { out.push_back(WireValue(line)); };
  add(Line("%s", GBKC("                                  期货交易结算单（逐日盯市）")));
  add("");
  add(Line(GBKC("客户号：%-20s客户名称：%s"), customerNo.c_str(), CustomerName(db_, customerNo).c_str()));
  add(Line(GBKC("交易日期：%-18s（金额单位：元  币种：人民币）"), date.c_str()));
  add("");
  add(Line("%s", GBKC("                                          资金状况")));
  add(kDoubleRule);
  // Available funds are equity minus margin. A negative value is shown below as the margin call:
  // balance 1000 and margin 1200 give a call of 200.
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
  // An empty direction selects deposits and withdrawals alike. Positive amounts fill the deposit
  // column and negative ones the withdrawal column.
  auto flows = CashFlows(customerNo, date, date, "");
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
  int tradedLots = 0;
  Cents turnover = 0, fees = 0, closePnl = 0;
  for (const Trade& t : TradesOf(customerNo, date)) {
    int idx = FindContract(t.contract);
    double mult = idx >= 0 ? ProductOf(idx).multiplier : 1.0;
    // Turnover in cents is price × lots × multiplier / 10: 3500000 × 2 × 10 / 10 = 7000000 cents.
    Cents amount = std::llround(static_cast<double>(t.price) * t.lots * mult / 10.0);
    // Known contracts use their own price format, and unknown ones fall back to three decimals.
    std::string price = idx >= 0 ? Price(idx, t.price) : FormatPrice(t.price, 3);
    // open_close "0" is shown as open, "1" as close, and any other value as close-today.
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
  add(Line(GBKC("合计%42s%6d%16s%12s%12s"), "", tradedLots, FormatCents(turnover).c_str(), FormatCents(fees).c_str(),
           FormatCents(closePnl).c_str()));

  add("");
  add(Line("%s", GBKC("                                          持仓明细")));
  add(kRule);
  add(Line("%s", GBKC("合约      买卖 投保  持仓  今仓      开仓均价        结算价    持仓盯市盈亏        保证金")));
  Statement st(db_.handle(),
               "SELECT contract, direction, hedge, lots, today_lots, open_cost, settle, position_pnl, margin "
               "FROM settlement_positions WHERE customer_no = ?1 AND trading_date = ?2 ORDER BY contract, direction");
  st.Bind(1, customerNo).Bind(2, date);
  int heldLots = 0;
  Cents pnlSum = 0, marginSum = 0;
  while (st.Step() == SQLITE_ROW) {
    std::string contract = st.Text(0);
    int idx = FindContract(contract);
    int lots = static_cast<int>(st.Int(3));
    auto price = [&](PriceM p) { return idx >= 0 ? Price(idx, p) : FormatPrice(p, 3); };
    char avg[48];
    // open_cost / lots / 1000 gives the average open price in units, so 7000000 over 2 lots shows
    // 3500.00. A row with zero lots shows 0.00.
    std::snprintf(avg, sizeof avg, "%.2f", lots ? static_cast<double>(st.Int(5)) / lots / 1000.0 : 0.0);
    add(Line("%-10s%-5s%-5s%5d%6d%14s%14s%16s%14s", contract.c_str(), st.Int(1) == 0 ? GBKC("买") : GBKC("卖"),
             st.Text(2) == "0" ? GBKC("投机") : GBKC("保值"), lots, static_cast<int>(st.Int(4)), avg,
             price(st.Int(6)).c_str(), FormatCents(st.Int(7)).c_str(), FormatCents(st.Int(8)).c_str()));
    heldLots += lots;
    pnlSum += st.Int(7);
    marginSum += st.Int(8);
  }
  add(kRule);
  add(Line(GBKC("合计%16s%5d%34s%16s%14s"), "", heldLots, "", FormatCents(pnlSum).c_str(),
           FormatCents(marginSum).c_str()));
  add("");
  add(Line("%s", GBKC("本结算单由期货公司根据交易所结算结果生成。如有异议，请于下一交易日开市前提出。")));
  return out;
}

// Summarises every settlement in date's calendar month. The opening balance comes from the first
// day and the closing figures from the last; flows and trades come from the days between, and
// positions as settled on the last day.
std::vector<std::string> TradingCore::MonthlyStatement(const std::string& customerNo, const std::string& date) {
  std::string month = date.substr(0, 6);
  // Dates are YYYYMMDD text, so under string comparison 01 to 31 covers any month.
  auto rows = LoadSettlements(db_, customerNo, month + "01", month + "31");
  if (rows.empty()) return {};
  // pre, balance and margin are not summed; they come from the first and last rows instead.
  SettlementRow sum;
  for (const auto& r : rows) {
    sum.deposit += r.deposit;
    sum.withdraw += r.withdraw;
    sum.closePnl += r.closePnl;
    sum.positionPnl += r.positionPnl;
    sum.fees += r.fees;
  }
  const SettlementRow& first = rows.front();
  const SettlementRow& last = rows.back();
  std::vector<std::string> out;
  auto add = [&](std::string line) { out.push_back(WireValue(line)); };
  add(Line("%s", GBKC("                                  期货交易结算单（月报）")));
  add("");
  add(Line(GBKC("客户号：%-20s客户名称：%s"), customerNo.c_str(), CustomerName(db_, customerNo).c_str()));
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
  Statement st(db_.handle(),
               "SELECT contract, buy_sell, open_close, lots, price, fee, close_pnl FROM trades WHERE customer_no = ?1 "
               "AND trading_date >= ?2 AND trading_date <= ?3 ORDER BY contract, buy_sell, open_close");
  // Trades are read from the first to the last settled day of the month, not over the whole
  // calendar month.
  st.Bind(1, customerNo).Bind(2, first.date).Bind(3, last.date);
  while (st.Step() == SQLITE_ROW) {
    std::string contract = st.Text(0);
    int idx = FindContract(contract);
    double mult = idx >= 0 ? ProductOf(idx).multiplier : 1.0;
    // Close and close-today fall into one "1" group. The tab-joined key sorts the map by contract,
    // side and open/close, and that order sets the output order.
    std::string key = contract + "\t" + st.Text(1) + "\t" + (st.Text(2) == "0" ? "0" : "1");
    Sum& s = byKey[key];
    int lots = static_cast<int>(st.Int(3));
    s.lots += lots;
    s.amount += std::llround(static_cast<double>(st.Int(4)) * lots * mult / 10.0);
    s.fee += st.Int(5);
    s.pnl += st.Int(6);
  }
  Sum total;
  // Splits the key back apart at its two tabs.
  for (const auto& [key, s] : byKey) {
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
  if (byKey.empty()) add(Line("%s", GBKC("（无）")));
  add(kRule);
  add(Line(GBKC("合计%18s%8d%18s%16s%16s"), "", total.lots, FormatCents(total.amount).c_str(),
           FormatCents(total.fee).c_str(), FormatCents(total.pnl).c_str()));

  add("");
  add(Line("%s", GBKC("                                         出入金明细")));
  add(kRule);
  add(Line("%s", GBKC("日期        流水号          入金              出金          摘要")));
  auto flows = CashFlows(customerNo, first.date, last.date, "");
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
  Statement pos(db_.handle(),
                "SELECT contract, direction, hedge, lots, settle, position_pnl, margin FROM settlement_positions "
                "WHERE customer_no = ?1 AND trading_date = ?2 ORDER BY contract, direction");
  // Shows positions as settled on the month's last settled day.
  pos.Bind(1, customerNo).Bind(2, last.date);
  bool any = false;
  while (pos.Step() == SQLITE_ROW) {
    any = true;
    std::string contract = pos.Text(0);
    int idx = FindContract(contract);
    std::string settle = idx >= 0 ? Price(idx, pos.Int(4)) : FormatPrice(pos.Int(4), 3);
    add(Line("%-10s%-5s%-5s%5d%14s%16s%14s", contract.c_str(), pos.Int(1) == 0 ? GBKC("买") : GBKC("卖"),
             pos.Text(2) == "0" ? GBKC("投机") : GBKC("保值"), static_cast<int>(pos.Int(3)), settle.c_str(),
             FormatCents(pos.Int(5)).c_str(), FormatCents(pos.Int(6)).c_str()));
  }
  if (!any) add(Line("%s", GBKC("（无）")));
  add(kRule);
  add("");
  add(Line("%s", GBKC("本月报由期货公司根据各交易日结算结果汇总生成，仅供核对。")));
  return out;
}

}  // namespace vk::sim
