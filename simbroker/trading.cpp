#include "simbroker/trading.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "client/link/message_record.h"
#include "platform/gbk.h"
#include "simbroker/accounts.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

constexpr const char* kOrderColumns =
    "order_no, customer_no, trading_date, contract, buy_sell, open_close, hedge, lots, price, filled, fill_amount, "
    "status, trade_code, seat, order_time, declare_time, cancel_time, system_no, note, stamp, frozen_margin, "
    "frozen_fee";

constexpr const char* kTradeColumns =
    "trade_no, order_no, customer_no, trading_date, contract, buy_sell, open_close, hedge, lots, price, trade_code, "
    "seat, system_no, trade_time, fee, close_pnl";

constexpr const char* kPositionColumns =
    "customer_no, contract, direction, hedge, trade_code, seat, yd_lots, today_lots, yd_cost, today_cost, open_cost";

constexpr size_t kMaxRegistrations = 100;

Order ReadOrder(const Statement& st) {
  Order o;
  o.orderNo = st.Int(0);
  o.customerNo = st.Text(1);
  o.tradingDate = st.Text(2);
  o.contract = st.Text(3);
  o.buySell = st.Text(4);
  o.openClose = st.Text(5);
  o.hedge = st.Text(6);
  o.lots = static_cast<int>(st.Int(7));
  o.price = st.Int(8);
  o.filled = static_cast<int>(st.Int(9));
  o.fillAmount = st.Int(10);
  std::string status = st.Text(11);
  o.status = status.empty() ? 'n' : status[0];
  o.tradeCode = st.Text(12);
  o.seat = st.Text(13);
  o.orderTime = st.Text(14);
  o.declareTime = st.Text(15);
  o.cancelTime = st.Text(16);
  o.systemNo = st.Text(17);
  o.note = st.Text(18);
  o.stamp = st.Text(19);
  o.frozenMargin = st.Int(20);
  o.frozenFee = st.Int(21);
  return o;
}

Trade ReadTrade(const Statement& st) {
  Trade t;
  t.tradeNo = st.Int(0);
  t.orderNo = st.Int(1);
  t.customerNo = st.Text(2);
  t.tradingDate = st.Text(3);
  t.contract = st.Text(4);
  t.buySell = st.Text(5);
  t.openClose = st.Text(6);
  t.hedge = st.Text(7);
  t.lots = static_cast<int>(st.Int(8));
  t.price = st.Int(9);
  t.tradeCode = st.Text(10);
  t.seat = st.Text(11);
  t.systemNo = st.Text(12);
  t.tradeTime = st.Text(13);
  t.fee = st.Int(14);
  t.closePnl = st.Int(15);
  return t;
}

Position ReadPosition(const Statement& st) {
  Position p;
  p.customerNo = st.Text(0);
  p.contract = st.Text(1);
  p.direction = static_cast<int>(st.Int(2));
  p.hedge = st.Text(3);
  p.tradeCode = st.Text(4);
  p.seat = st.Text(5);
  p.ydLots = static_cast<int>(st.Int(6));
  p.todayLots = static_cast<int>(st.Int(7));
  p.ydCost = st.Int(8);
  p.todayCost = st.Int(9);
  p.openCost = st.Int(10);
  return p;
}

bool IsDigits(std::string_view s, size_t maxLen) {
  return !s.empty() && s.size() <= maxLen && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// label text with "%s" replaced by a value (values are data, never formats).
std::string Format(const std::string& gbkFormat, const std::string& a) {
  size_t pos = gbkFormat.find("%s");
  if (pos == std::string::npos) return gbkFormat;
  return gbkFormat.substr(0, pos) + a + gbkFormat.substr(pos + 2);
}

std::string Format(const std::string& gbkFormat, const std::string& a, const std::string& b) {
  size_t pos = gbkFormat.find("%s");
  if (pos == std::string::npos) return gbkFormat;
  return gbkFormat.substr(0, pos) + a + Format(gbkFormat.substr(pos + 2), b);
}

std::string NowTime() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// ---- set-up ------------------------------------------------------------------

bool TradingCore::CreateSchema(std::string& error) {
  return db_.Exec(
      "CREATE TABLE IF NOT EXISTS broker_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS account_settings (customer_no TEXT PRIMARY KEY, notice TEXT NOT NULL DEFAULT '');"
      "CREATE TABLE IF NOT EXISTS trade_codes (customer_no TEXT NOT NULL, position INTEGER NOT NULL,"
      " exchange TEXT NOT NULL, seat TEXT NOT NULL, trade_code TEXT NOT NULL, is_default INTEGER NOT NULL,"
      " PRIMARY KEY (customer_no, position));"
      "CREATE TABLE IF NOT EXISTS bank_accounts (customer_no TEXT NOT NULL, position INTEGER NOT NULL,"
      " bank_code TEXT NOT NULL, bank_name TEXT NOT NULL, bank_account TEXT NOT NULL, currency TEXT NOT NULL,"
      " status TEXT NOT NULL, PRIMARY KEY (customer_no, position));"
      "CREATE TABLE IF NOT EXISTS withdrawal_accounts (customer_no TEXT NOT NULL, position INTEGER NOT NULL,"
      " bank_code TEXT NOT NULL, bank_name TEXT NOT NULL, bank_account TEXT NOT NULL, opening_bank TEXT NOT NULL,"
      " PRIMARY KEY (customer_no, position));"
      "CREATE TABLE IF NOT EXISTS funds (customer_no TEXT PRIMARY KEY, pre_balance INTEGER NOT NULL,"
      " deposit INTEGER NOT NULL DEFAULT 0, withdraw INTEGER NOT NULL DEFAULT 0,"
      " close_pnl INTEGER NOT NULL DEFAULT 0, fees INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS positions (customer_no TEXT NOT NULL, contract TEXT NOT NULL,"
      " direction INTEGER NOT NULL, hedge TEXT NOT NULL, trade_code TEXT NOT NULL, seat TEXT NOT NULL,"
      " yd_lots INTEGER NOT NULL, today_lots INTEGER NOT NULL, yd_cost INTEGER NOT NULL,"
      " today_cost INTEGER NOT NULL, open_cost INTEGER NOT NULL,"
      " PRIMARY KEY (customer_no, contract, direction, hedge));"
      "CREATE TABLE IF NOT EXISTS orders (order_no INTEGER PRIMARY KEY, customer_no TEXT NOT NULL,"
      " trading_date TEXT NOT NULL, contract TEXT NOT NULL, buy_sell TEXT NOT NULL, open_close TEXT NOT NULL,"
      " hedge TEXT NOT NULL, lots INTEGER NOT NULL, price INTEGER NOT NULL, filled INTEGER NOT NULL,"
      " fill_amount INTEGER NOT NULL, status TEXT NOT NULL, trade_code TEXT NOT NULL, seat TEXT NOT NULL,"
      " order_time TEXT NOT NULL, declare_time TEXT NOT NULL, cancel_time TEXT NOT NULL, system_no TEXT NOT NULL,"
      " note TEXT NOT NULL, stamp TEXT NOT NULL, frozen_margin INTEGER NOT NULL, frozen_fee INTEGER NOT NULL);"
      "CREATE INDEX IF NOT EXISTS orders_by_customer ON orders (customer_no, trading_date);"
      "CREATE INDEX IF NOT EXISTS orders_by_status ON orders (status);"
      "CREATE TABLE IF NOT EXISTS trades (trade_no INTEGER PRIMARY KEY, order_no INTEGER NOT NULL,"
      " customer_no TEXT NOT NULL, trading_date TEXT NOT NULL, contract TEXT NOT NULL, buy_sell TEXT NOT NULL,"
      " open_close TEXT NOT NULL, hedge TEXT NOT NULL, lots INTEGER NOT NULL, price INTEGER NOT NULL,"
      " trade_code TEXT NOT NULL, seat TEXT NOT NULL, system_no TEXT NOT NULL, trade_time TEXT NOT NULL,"
      " fee INTEGER NOT NULL, close_pnl INTEGER NOT NULL);"
      "CREATE INDEX IF NOT EXISTS trades_by_customer ON trades (customer_no, trading_date);"
      "CREATE TABLE IF NOT EXISTS cash_flows (serial INTEGER PRIMARY KEY, customer_no TEXT NOT NULL,"
      " flow_date TEXT NOT NULL, amount INTEGER NOT NULL, summary TEXT NOT NULL, move_type TEXT NOT NULL,"
      " fund_type TEXT NOT NULL, bank TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS settlements (customer_no TEXT NOT NULL, trading_date TEXT NOT NULL,"
      " pre_balance INTEGER NOT NULL, deposit INTEGER NOT NULL, withdraw INTEGER NOT NULL,"
      " close_pnl INTEGER NOT NULL, position_pnl INTEGER NOT NULL, fees INTEGER NOT NULL,"
      " balance INTEGER NOT NULL, margin INTEGER NOT NULL, PRIMARY KEY (customer_no, trading_date));"
      "CREATE TABLE IF NOT EXISTS settlement_positions (customer_no TEXT NOT NULL, trading_date TEXT NOT NULL,"
      " contract TEXT NOT NULL, direction INTEGER NOT NULL, hedge TEXT NOT NULL, lots INTEGER NOT NULL,"
      " today_lots INTEGER NOT NULL, open_cost INTEGER NOT NULL, settle INTEGER NOT NULL,"
      " position_pnl INTEGER NOT NULL, margin INTEGER NOT NULL,"
      " PRIMARY KEY (customer_no, trading_date, contract, direction, hedge));"
      "CREATE TABLE IF NOT EXISTS statement_confirmations (customer_no TEXT NOT NULL,"
      " trading_date TEXT NOT NULL, confirmed_at TEXT NOT NULL, PRIMARY KEY (customer_no, trading_date));",
      error);
}

std::string TradingCore::State(const std::string& key, const std::string& fallback) {
  Statement st(db_.handle(), "SELECT value FROM broker_state WHERE key = ?1");
  st.Bind(1, key);
  return st.Step() == SQLITE_ROW ? st.Text(0) : fallback;
}

void TradingCore::SetState(const std::string& key, const std::string& value) {
  Statement st(db_.handle(), "INSERT OR REPLACE INTO broker_state (key, value) VALUES (?1, ?2)");
  st.Bind(1, key).Bind(2, value);
  st.Run();
}

int64_t TradingCore::NextCounter(const char* key, int64_t first) {
  std::string v = State(key, "");
  int64_t next = v.empty() ? first : std::stoll(v) + 1;
  SetState(key, std::to_string(next));
  return next;
}

std::string TradingCore::NextStamp() {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%012lld", static_cast<long long>(NextCounter("stamp", 1)));
  return buf;
}

bool TradingCore::Open(const TradingOptions& options, std::string& error) {
  options_ = options;
  if (!CreateSchema(error)) return false;
  std::string today = NextWeekday(PreviousWeekday(TodayDate()));  // a weekend gives the Monday after
  std::string stored = State("trading_date", "");
  std::string want = options.tradingDate.empty() ? today : options.tradingDate;
  if (!ValidDate(want)) {
    error = "trading date must be YYYYMMDD: " + want;
    return false;
  }
  if (stored.empty() || stored >= want) {
    // A new database, or a date set back by hand: start at the wanted date.
    tradingDate_ = stored.empty() || !options.tradingDate.empty() ? want : stored;
    ListAndOpenMarket(tradingDate_, {});
    SetState("trading_date", tradingDate_);
    return true;
  }
  // The stored day is over: settle each day that passed (at most 60).
  tradingDate_ = stored;
  ListAndOpenMarket(tradingDate_, {});
  for (int i = 0; i < 60 && tradingDate_ < want; ++i) RollDay();
  return true;
}

void TradingCore::ListAndOpenMarket(const std::string& date, const std::map<std::string, PriceM>& carried) {
  contracts_ = ListContracts(date);
  byCode_.clear();
  for (size_t i = 0; i < contracts_.size(); ++i) byCode_[contracts_[i].code] = static_cast<int>(i);
  // Contracts still held or ordered stay listed (their quotes keep moving).
  Statement st(db_.handle(),
               "SELECT contract FROM positions UNION SELECT contract FROM orders WHERE status IN ('n','a','p')");
  while (st.Step() == SQLITE_ROW) {
    std::string code = st.Text(0);
    if (byCode_.count(code)) continue;
    if (auto ref = ContractFromCode(code)) {
      byCode_[code] = static_cast<int>(contracts_.size());
      contracts_.push_back(*ref);
    }
  }
  market_.Reset(contracts_, options_.marketSeed, date);
  for (const auto& [code, price] : carried) {
    auto it = byCode_.find(code);
    if (it != byCode_.end() && price > 0) market_.CarryOver(static_cast<size_t>(it->second), price);
  }
}

bool TradingCore::ImportSeed(const std::vector<SeedAccount>& accounts, std::string& error) {
  for (const auto& a : accounts) {
    const std::string& no = a.account.customerNo;
    {
      Transaction tx(db_);
      Statement notice(db_.handle(), "INSERT OR REPLACE INTO account_settings (customer_no, notice) VALUES (?1, ?2)");
      notice.Bind(1, no).Bind(2, a.notice);
      bool ok = notice.Run();
      Statement delBanks(db_.handle(), "DELETE FROM bank_accounts WHERE customer_no = ?1");
      ok = ok && delBanks.Bind(1, no).Run();
      int pos = 0;
      for (const auto& b : a.banks) {
        Statement ins(db_.handle(),
                      "INSERT INTO bank_accounts (customer_no, position, bank_code, bank_name, bank_account, "
                      "currency, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        ins.Bind(1, no).Bind(2, static_cast<int64_t>(pos++)).Bind(3, b.bankCode).Bind(4, b.bankName);
        ins.Bind(5, b.account).Bind(6, b.currency).Bind(7, b.status);
        ok = ok && ins.Run();
      }
      Statement delW(db_.handle(), "DELETE FROM withdrawal_accounts WHERE customer_no = ?1");
      ok = ok && delW.Bind(1, no).Run();
      pos = 0;
      for (const auto& w : a.withdrawalBanks) {
        Statement ins(db_.handle(),
                      "INSERT INTO withdrawal_accounts (customer_no, position, bank_code, bank_name, bank_account, "
                      "opening_bank) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        ins.Bind(1, no).Bind(2, static_cast<int64_t>(pos++)).Bind(3, w.bankCode).Bind(4, w.bankName);
        ins.Bind(5, w.account).Bind(6, w.openingBank);
        ok = ok && ins.Run();
      }
      Statement known(db_.handle(), "SELECT 1 FROM funds WHERE customer_no = ?1");
      known.Bind(1, no);
      bool isNew = known.Step() != SQLITE_ROW;
      std::vector<TradeCodeRef> codes;
      for (const auto& c : a.tradeCodes) codes.push_back({c.exchange, c.seat, c.code, c.isDefault});
      if (codes.empty() && isNew) codes = DefaultTradeCodes(no);
      if (!codes.empty()) {
        Statement del(db_.handle(), "DELETE FROM trade_codes WHERE customer_no = ?1");
        ok = ok && del.Bind(1, no).Run();
        pos = 0;
        for (const auto& c : codes) {
          Statement ins(db_.handle(),
                        "INSERT INTO trade_codes (customer_no, position, exchange, seat, trade_code, is_default) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
          ins.Bind(1, no).Bind(2, static_cast<int64_t>(pos++)).Bind(3, c.exchange).Bind(4, c.seat).Bind(5, c.code);
          ins.Bind(6, static_cast<int64_t>(c.isDefault ? 1 : 0));
          ok = ok && ins.Run();
        }
      }
      if (isNew) {
        Statement ins(db_.handle(), "INSERT INTO funds (customer_no, pre_balance) VALUES (?1, ?2)");
        ins.Bind(1, no).Bind(2, a.balanceCents.value_or(100000000));
        ok = ok && ins.Run();
      }
      if (!ok || !tx.Commit()) {
        error = "account " + no + ": " + db_.LastError();
        return false;
      }
      if (isNew && a.historyDays > 0) SimulateHistory(no, a.historyDays);
    }
  }
  return true;
}

// ---- reference data ----------------------------------------------------------

int TradingCore::FindContract(std::string_view code) const {
  auto it = byCode_.find(std::string(code));
  if (it != byCode_.end()) return it->second;
  if (code.empty() || code.size() > 16) return -1;
  std::string key(code);
  for (size_t i = 0; i < contracts_.size(); ++i) {
    if (contracts_[i].code.size() == key.size() && strcasecmp(contracts_[i].code.c_str(), key.c_str()) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

const ProductInfo& TradingCore::ProductOf(int contract) const {
  return Products()[static_cast<size_t>(contracts_[static_cast<size_t>(contract)].product)];
}

const ExchangeInfo& TradingCore::ExchangeOf(int contract) const {
  return Exchanges()[static_cast<size_t>(contracts_[static_cast<size_t>(contract)].exchange)];
}

std::string TradingCore::Price(int contract, PriceM p) const { return FormatPrice(p, PriceDecimals(ProductOf(contract))); }

std::vector<TradeCodeRef> TradingCore::TradeCodes(const std::string& customerNo) {
  std::vector<TradeCodeRef> out;
  Statement st(db_.handle(),
               "SELECT exchange, seat, trade_code, is_default FROM trade_codes WHERE customer_no = ?1 "
               "ORDER BY position");
  st.Bind(1, customerNo);
  while (st.Step() == SQLITE_ROW) out.push_back({st.Text(0), st.Text(1), st.Text(2), st.Int(3) != 0});
  return out;
}

Cents TradingCore::MarginFor(int contract, PriceM price, int lots) const {
  const ProductInfo& p = ProductOf(contract);
  return std::llround(static_cast<double>(price) * p.multiplier * lots * p.marginRate / 10.0);
}

Cents TradingCore::FeeFor(int contract, PriceM price, int lots) const {
  const ProductInfo& p = ProductOf(contract);
  if (p.feePerLot > 0) return ToCents(p.feePerLot * lots);
  return std::llround(static_cast<double>(price) * p.multiplier * lots * p.feeRate / 10.0);
}

void TradingCore::SetExchangeRejection(const std::string& exchange, const std::string& gbkText) {
  if (gbkText.empty()) {
    rejections_.erase(exchange);
  } else {
    rejections_[exchange] = gbkText;
  }
}

// ---- storage of orders, positions, funds ------------------------------------

std::optional<Order> TradingCore::FindOrder(int64_t orderNo) {
  std::string sql = std::string("SELECT ") + kOrderColumns + " FROM orders WHERE order_no = ?1";
  Statement st(db_.handle(), sql.c_str());
  st.Bind(1, orderNo);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return ReadOrder(st);
}

bool TradingCore::InsertOrder(Order& o) {
  o.orderNo = NextCounter("order_no", 10001);
  std::string sql = std::string("INSERT INTO orders (") + kOrderColumns +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, "
                    "?20, ?21, ?22)";
  Statement st(db_.handle(), sql.c_str());
  st.Bind(1, o.orderNo).Bind(2, o.customerNo).Bind(3, o.tradingDate).Bind(4, o.contract).Bind(5, o.buySell);
  st.Bind(6, o.openClose).Bind(7, o.hedge).Bind(8, static_cast<int64_t>(o.lots)).Bind(9, o.price);
  st.Bind(10, static_cast<int64_t>(o.filled)).Bind(11, o.fillAmount).Bind(12, std::string(1, o.status));
  st.Bind(13, o.tradeCode).Bind(14, o.seat).Bind(15, o.orderTime).Bind(16, o.declareTime).Bind(17, o.cancelTime);
  st.Bind(18, o.systemNo).Bind(19, o.note).Bind(20, o.stamp).Bind(21, o.frozenMargin).Bind(22, o.frozenFee);
  return st.Run();
}

void TradingCore::SaveOrder(const Order& o) {
  Statement st(db_.handle(),
               "UPDATE orders SET filled = ?2, fill_amount = ?3, status = ?4, declare_time = ?5, cancel_time = ?6, "
               "system_no = ?7, note = ?8, stamp = ?9, frozen_margin = ?10, frozen_fee = ?11 WHERE order_no = ?1");
  st.Bind(1, o.orderNo).Bind(2, static_cast<int64_t>(o.filled)).Bind(3, o.fillAmount);
  st.Bind(4, std::string(1, o.status)).Bind(5, o.declareTime).Bind(6, o.cancelTime).Bind(7, o.systemNo);
  st.Bind(8, o.note).Bind(9, o.stamp).Bind(10, o.frozenMargin).Bind(11, o.frozenFee);
  st.Run();
}

std::optional<Position> TradingCore::LoadPosition(const std::string& customerNo, const std::string& contract,
                                                  int direction, const std::string& hedge) {
  std::string sql = std::string("SELECT ") + kPositionColumns +
                    " FROM positions WHERE customer_no = ?1 AND contract = ?2 AND direction = ?3 AND hedge = ?4";
  Statement st(db_.handle(), sql.c_str());
  st.Bind(1, customerNo).Bind(2, contract).Bind(3, static_cast<int64_t>(direction)).Bind(4, hedge);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return ReadPosition(st);
}

void TradingCore::SavePosition(const Position& p) {
  if (p.lots() == 0) {
    Statement st(db_.handle(),
                 "DELETE FROM positions WHERE customer_no = ?1 AND contract = ?2 AND direction = ?3 AND hedge = ?4");
    st.Bind(1, p.customerNo).Bind(2, p.contract).Bind(3, static_cast<int64_t>(p.direction)).Bind(4, p.hedge);
    st.Run();
    return;
  }
  std::string sql = std::string("INSERT OR REPLACE INTO positions (") + kPositionColumns +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
  Statement st(db_.handle(), sql.c_str());
  st.Bind(1, p.customerNo).Bind(2, p.contract).Bind(3, static_cast<int64_t>(p.direction)).Bind(4, p.hedge);
  st.Bind(5, p.tradeCode).Bind(6, p.seat).Bind(7, static_cast<int64_t>(p.ydLots));
  st.Bind(8, static_cast<int64_t>(p.todayLots)).Bind(9, p.ydCost).Bind(10, p.todayCost).Bind(11, p.openCost);
  st.Run();
}

void TradingCore::AddToFunds(const std::string& customerNo, Cents closePnl, Cents fees) {
  Statement st(db_.handle(), "UPDATE funds SET close_pnl = close_pnl + ?2, fees = fees + ?3 WHERE customer_no = ?1");
  st.Bind(1, customerNo).Bind(2, closePnl).Bind(3, fees);
  st.Run();
}

std::pair<int, int> TradingCore::PendingCloses(const std::string& customerNo, const std::string& contract,
                                               int direction, const std::string& hedge) {
  Statement st(db_.handle(),
               "SELECT open_close, SUM(lots - filled) FROM orders WHERE customer_no = ?1 AND contract = ?2 AND "
               "buy_sell = ?3 AND hedge = ?4 AND open_close <> '0' AND status IN ('n','a','p') GROUP BY open_close");
  st.Bind(1, customerNo).Bind(2, contract).Bind(3, direction == 0 ? "1" : "0").Bind(4, hedge);
  std::pair<int, int> out{0, 0};
  while (st.Step() == SQLITE_ROW) {
    (st.Text(0) == "2" ? out.second : out.first) += static_cast<int>(st.Int(1));
  }
  return out;
}

std::vector<Order> TradingCore::OrdersOf(const std::string& customerNo, const std::string& date) {
  std::string sql = std::string("SELECT ") + kOrderColumns +
                    " FROM orders WHERE customer_no = ?1 AND trading_date = ?2 ORDER BY order_no";
  Statement st(db_.handle(), sql.c_str());
  st.Bind(1, customerNo).Bind(2, date);
  std::vector<Order> out;
  while (st.Step() == SQLITE_ROW) out.push_back(ReadOrder(st));
  return out;
}

std::vector<Trade> TradingCore::TradesOf(const std::string& customerNo, const std::string& date) {
  std::string sql = std::string("SELECT ") + kTradeColumns +
                    " FROM trades WHERE customer_no = ?1 AND trading_date = ?2 ORDER BY trade_no";
  Statement st(db_.handle(), sql.c_str());
  st.Bind(1, customerNo).Bind(2, date);
  std::vector<Trade> out;
  while (st.Step() == SQLITE_ROW) out.push_back(ReadTrade(st));
  return out;
}

std::vector<Trade> TradingCore::HistoryTrades(const std::string& customerNo, const std::string& start,
                                              const std::string& end, int64_t after, int limit) {
  std::string sql = std::string("SELECT ") + kTradeColumns +
                    " FROM trades WHERE customer_no = ?1 AND trading_date >= ?2 AND trading_date <= ?3 AND "
                    "trading_date < ?4 AND trade_no > ?5 ORDER BY trade_no LIMIT ?6";
  Statement st(db_.handle(), sql.c_str());
  st.Bind(1, customerNo).Bind(2, start).Bind(3, end).Bind(4, tradingDate_).Bind(5, after);
  st.Bind(6, static_cast<int64_t>(limit));
  std::vector<Trade> out;
  while (st.Step() == SQLITE_ROW) out.push_back(ReadTrade(st));
  return out;
}

std::vector<Position> TradingCore::Positions(const std::string& customerNo) {
  std::string sql = std::string("SELECT ") + kPositionColumns +
                    " FROM positions WHERE customer_no = ?1 ORDER BY contract, direction, hedge";
  Statement st(db_.handle(), sql.c_str());
  st.Bind(1, customerNo);
  std::vector<Position> out;
  while (st.Step() == SQLITE_ROW) out.push_back(ReadPosition(st));
  return out;
}

FundsView TradingCore::Funds(const std::string& customerNo) {
  FundsView f;
  {
    Statement st(db_.handle(),
                 "SELECT pre_balance, deposit, withdraw, close_pnl, fees FROM funds WHERE customer_no = ?1");
    st.Bind(1, customerNo);
    if (st.Step() == SQLITE_ROW) {
      f.preBalance = st.Int(0);
      f.deposit = st.Int(1);
      f.withdraw = st.Int(2);
      f.closePnl = st.Int(3);
      f.fees = st.Int(4);
    }
  }
  for (const Position& p : Positions(customerNo)) {
    int idx = FindContract(p.contract);
    if (idx < 0) continue;
    const ProductInfo& prod = ProductOf(idx);
    int64_t cost = p.ydCost + p.todayCost;
    Cents margin = std::llround(static_cast<double>(cost) * prod.multiplier * prod.marginRate / 10.0);
    (p.direction == 0 ? f.longMargin : f.shortMargin) += margin;
    int64_t value = QuoteOf(idx).last * p.lots();
    double diff = static_cast<double>(p.direction == 0 ? value - cost : cost - value);
    f.floatPnl += std::llround(diff * prod.multiplier / 10.0);
  }
  {
    Statement st(db_.handle(),
                 "SELECT COALESCE(SUM(frozen_margin), 0), COALESCE(SUM(frozen_fee), 0) FROM orders "
                 "WHERE customer_no = ?1 AND status IN ('n','a','p')");
    st.Bind(1, customerNo);
    if (st.Step() == SQLITE_ROW) {
      f.frozenMargin = st.Int(0);
      f.frozenFee = st.Int(1);
    }
  }
  f.staticEquity = f.preBalance + f.deposit - f.withdraw;
  f.equity = f.staticEquity + f.closePnl + f.floatPnl - f.fees;
  // Floating profit is not spent; a floating loss is.
  f.available = f.staticEquity + f.closePnl - f.fees + std::min<Cents>(f.floatPnl, 0) - f.margin() - f.frozenMargin -
                f.frozenFee;
  f.withdrawable = std::max<Cents>(0, f.available);
  if (f.equity > 0) {
    f.risk = static_cast<double>(f.margin()) / static_cast<double>(f.equity);
  } else {
    f.risk = f.margin() > 0 ? 9.9999 : 0.0;
  }
  f.riskLevel = f.equity < 0 ? "3" : f.risk > 1.0 ? "2" : f.risk > 0.9 ? "1" : "0";
  return f;
}

Closable TradingCore::ClosableLots(const std::string& customerNo, int contract, const std::string& buySell,
                                   const std::string& hedge) {
  Closable c;
  const std::string& code = contracts_[static_cast<size_t>(contract)].code;
  int direction = buySell == "1" ? 0 : 1;  // a sell closes a long position
  auto pos = LoadPosition(customerNo, code, direction, hedge);
  if (!pos) return c;
  auto pending = PendingCloses(customerNo, code, direction, hedge);
  if (ExchangeOf(contract).closeTodayRule) {
    c.closable = pos->ydLots - pending.first;
    c.closableToday = pos->todayLots - pending.second;
  } else {
    c.closable = pos->lots() - pending.first - pending.second;
    c.closableToday = std::min(pos->todayLots, c.closable);
  }
  c.closable = std::max(0, c.closable);
  c.closableToday = std::max(0, c.closableToday);
  return c;
}

int TradingCore::OpenableLots(const std::string& customerNo, int contract, PriceM price) {
  Cents perLot = MarginFor(contract, price, 1) + FeeFor(contract, price, 1);
  Cents available = Funds(customerNo).available;
  if (perLot <= 0 || available <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(available / perLot, 999999));
}

// ---- orders ------------------------------------------------------------------

bool TradingCore::PlaceOrder(const std::string& customerNo, const OrderRequest& r, Order& order,
                             std::string& text) {
  if (r.contract.empty()) {
    text = GBK("合约代码为空");
    return false;
  }
  int idx = FindContract(r.contract);
  if (idx < 0) {
    text = GBK("合约不存在：") + r.contract;
    return false;
  }
  const ContractRef& c = contracts_[static_cast<size_t>(idx)];
  const ProductInfo& p = ProductOf(idx);
  const ExchangeInfo& ex = ExchangeOf(idx);
  const Quote& q = QuoteOf(idx);
  if (!r.exchange.empty() && r.exchange != ex.code) {
    text = GBK("交易所代码与合约不符");
    return false;
  }
  if (r.buySell != "0" && r.buySell != "1") {
    text = GBK("买卖标志无效");
    return false;
  }
  if (r.openClose != "0" && r.openClose != "1" && r.openClose != "2") {
    text = GBK("开平标志无效");
    return false;
  }
  if (r.hedge != "0" && r.hedge != "1") {
    text = GBK("投机保值标志无效");
    return false;
  }
  if (!IsDigits(r.quantity, 6) || std::stoi(r.quantity) <= 0) {
    text = GBK("委托数量无效");
    return false;
  }
  int lots = std::stoi(r.quantity);
  if (lots > p.maxOrderLots) {
    text = Format(GBK("委托数量超过单笔最大下单量%s手"), std::to_string(p.maxOrderLots));
    return false;
  }
  auto price = ParsePrice(r.price);
  if (!price || *price <= 0) {
    text = GBK("委托价格无效");
    return false;
  }
  if (*price % p.tick != 0) {
    text = Format(GBK("委托价格不是最小变动价位%s的整数倍"), Price(idx, p.tick));
    return false;
  }
  if (*price > q.upper || *price < q.lower) {
    text = Format(GBK("委托价格超出涨跌停板范围%s～%s"), Price(idx, q.lower), Price(idx, q.upper));
    return false;
  }
  if (r.tradeCode.empty()) {
    text = GBK("交易编码为空");
    return false;
  }
  std::optional<TradeCodeRef> code;
  for (const auto& tc : TradeCodes(customerNo))
    if (tc.exchange == ex.code && tc.code == r.tradeCode) code = tc;
  if (!code) {
    text = Format(GBK("交易编码不存在：%s"), r.tradeCode);
    return false;
  }
  if (!r.seat.empty() && r.seat != code->seat) {
    text = GBK("席位号与交易编码不符");
    return false;
  }
  Order o;
  o.customerNo = customerNo;
  o.tradingDate = tradingDate_;
  o.contract = c.code;
  o.buySell = r.buySell;
  o.openClose = r.openClose;
  o.hedge = r.hedge;
  o.lots = lots;
  o.price = *price;
  o.tradeCode = code->code;
  o.seat = code->seat;
  o.orderTime = NowTime();
  if (r.openClose == "0") {
    Cents need = MarginFor(idx, *price, lots) + FeeFor(idx, *price, lots);
    Cents available = Funds(customerNo).available;
    if (need > available) {
      text = Format(GBK("可用资金不足：需要%s元，可用%s元"), FormatCents(need), FormatCents(available));
      return false;
    }
    o.frozenMargin = MarginFor(idx, *price, lots);
    o.frozenFee = FeeFor(idx, *price, lots);
  } else {
    int direction = r.buySell == "1" ? 0 : 1;
    auto pos = LoadPosition(customerNo, c.code, direction, r.hedge);
    auto pending = PendingCloses(customerNo, c.code, direction, r.hedge);
    int yd = pos ? pos->ydLots : 0, today = pos ? pos->todayLots : 0;
    if (ex.closeTodayRule && r.openClose == "1" && lots > yd - pending.first) {
      text = Format(GBK("可平昨仓不足：可平%s手"), std::to_string(std::max(0, yd - pending.first)));
      return false;
    }
    if (ex.closeTodayRule && r.openClose == "2" && lots > today - pending.second) {
      text = Format(GBK("可平今仓不足：可平今%s手"), std::to_string(std::max(0, today - pending.second)));
      return false;
    }
    int all = yd + today - pending.first - pending.second;
    if (!ex.closeTodayRule && lots > all) {
      text = Format(GBK("可平仓数量不足：可平%s手"), std::to_string(std::max(0, all)));
      return false;
    }
  }
  {
    Transaction tx(db_);
    o.status = 'n';
    o.stamp = NextStamp();
    if (!InsertOrder(o) || !tx.Commit()) {
      text = GBK("委托保存失败");
      return false;
    }
  }
  order = o;

  // The exchange's answer follows the reply as a report.
  Transaction tx(db_);
  auto rejection = rejections_.find(ex.code);
  if (rejection != rejections_.end()) {
    o.status = 'e';
    o.note = rejection->second;
    o.frozenMargin = o.frozenFee = 0;
  } else {
    o.status = 'a';
    o.declareTime = NowTime();
    char sys[24];
    std::snprintf(sys, sizeof sys, "%08lld", static_cast<long long>(NextCounter("system_no", 1)));
    o.systemNo = sys;
  }
  o.stamp = NextStamp();
  SaveOrder(o);
  tx.Commit();
  ReportOrder(o, 15002);
  if (o.status == 'a') MatchOrder(o);
  return true;
}

bool TradingCore::CancelOrder(const std::string& customerNo, const std::string& orderNo, const std::string& seat,
                              Order& order, std::string& text) {
  if (!IsDigits(orderNo, 15)) {
    text = GBK("委托号无效");
    return false;
  }
  auto found = FindOrder(std::stoll(orderNo));
  if (!found || found->customerNo != customerNo) {
    text = Format(GBK("委托不存在：%s"), orderNo);
    return false;
  }
  Order o = *found;
  if (!seat.empty() && seat != o.seat) {
    text = GBK("席位号与委托不符");
    return false;
  }
  switch (o.status) {
    case 'n': case 'a': case 'p': break;
    case 'c': text = GBK("委托已全部成交，不能撤单"); return false;
    case 'e': text = GBK("错误委托不能撤单"); return false;
    default: text = GBK("委托已撤销，不能重复撤单"); return false;
  }
  Transaction tx(db_);
  o.status = o.filled > 0 ? 'b' : 'd';
  o.cancelTime = NowTime();
  o.frozenMargin = o.frozenFee = 0;
  o.stamp = NextStamp();
  SaveOrder(o);
  if (!tx.Commit()) {
    text = GBK("撤单保存失败");
    return false;
  }
  order = o;
  ReportOrder(o, 15004, "0");
  return true;
}

std::optional<Trade> TradingCore::ApplyFill(Order& o, int lots, PriceM price, const std::string& date,
                                            const std::string& time) {
  int idx = FindContract(o.contract);
  if (idx < 0 || lots <= 0 || lots > o.remaining()) return std::nullopt;
  const ProductInfo& prod = ProductOf(idx);
  Transaction tx(db_);
  Trade t;
  Cents pnl = 0;
  if (o.openClose == "0") {
    int direction = o.buySell == "0" ? 0 : 1;
    Position pos = LoadPosition(o.customerNo, o.contract, direction, o.hedge).value_or(Position{});
    pos.customerNo = o.customerNo;
    pos.contract = o.contract;
    pos.direction = direction;
    pos.hedge = o.hedge;
    pos.tradeCode = o.tradeCode;
    pos.seat = o.seat;
    pos.todayLots += lots;
    pos.todayCost += price * lots;
    pos.openCost += price * lots;
    SavePosition(pos);
  } else {
    int direction = o.buySell == "1" ? 0 : 1;
    auto found = LoadPosition(o.customerNo, o.contract, direction, o.hedge);
    if (!found) return std::nullopt;
    Position pos = *found;
    int fromYd = 0, fromToday = 0;
    if (ExchangeOf(idx).closeTodayRule) {
      (o.openClose == "2" ? fromToday : fromYd) = lots;
    } else {
      fromYd = std::min(lots, pos.ydLots);
      fromToday = lots - fromYd;
    }
    if (fromYd > pos.ydLots || fromToday > pos.todayLots) return std::nullopt;
    int64_t costOut = 0;
    if (fromYd > 0) {
      int64_t part = pos.ydCost * fromYd / pos.ydLots;
      costOut += part;
      pos.ydCost -= part;
      pos.ydLots -= fromYd;
    }
    if (fromToday > 0) {
      int64_t part = pos.todayCost * fromToday / pos.todayLots;
      costOut += part;
      pos.todayCost -= part;
      pos.todayLots -= fromToday;
    }
    int before = pos.lots() + lots;
    pos.openCost -= pos.openCost * lots / before;
    int64_t value = price * lots;
    pnl = std::llround(static_cast<double>(direction == 0 ? value - costOut : costOut - value) * prod.multiplier / 10.0);
    SavePosition(pos);
  }
  Cents fee = FeeFor(idx, price, lots);
  int remainingBefore = o.remaining();
  Cents releaseMargin = o.frozenMargin * lots / remainingBefore;
  Cents releaseFee = o.frozenFee * lots / remainingBefore;
  o.frozenMargin -= releaseMargin;
  o.frozenFee -= releaseFee;
  o.filled += lots;
  o.fillAmount += price * lots;
  o.status = o.filled == o.lots ? 'c' : 'p';
  o.stamp = NextStamp();
  SaveOrder(o);
  AddToFunds(o.customerNo, pnl, fee);

  t.tradeNo = NextCounter("trade_no", 1);
  t.orderNo = o.orderNo;
  t.customerNo = o.customerNo;
  t.tradingDate = date;
  t.contract = o.contract;
  t.buySell = o.buySell;
  t.openClose = o.openClose;
  t.hedge = o.hedge;
  t.lots = lots;
  t.price = price;
  t.tradeCode = o.tradeCode;
  t.seat = o.seat;
  t.systemNo = o.systemNo;
  t.tradeTime = time;
  t.fee = fee;
  t.closePnl = pnl;
  std::string sql = std::string("INSERT INTO trades (") + kTradeColumns +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
  Statement st(db_.handle(), sql.c_str());
  st.Bind(1, t.tradeNo).Bind(2, t.orderNo).Bind(3, t.customerNo).Bind(4, t.tradingDate).Bind(5, t.contract);
  st.Bind(6, t.buySell).Bind(7, t.openClose).Bind(8, t.hedge).Bind(9, static_cast<int64_t>(t.lots)).Bind(10, t.price);
  st.Bind(11, t.tradeCode).Bind(12, t.seat).Bind(13, t.systemNo).Bind(14, t.tradeTime).Bind(15, t.fee);
  st.Bind(16, t.closePnl);
  if (!st.Run() || !tx.Commit()) return std::nullopt;
  return t;
}

void TradingCore::MatchOrder(Order& o) {
  if (o.status != 'a' && o.status != 'p') return;
  int idx = FindContract(o.contract);
  if (idx < 0) return;
  const Quote& q = QuoteOf(idx);
  bool buy = o.buySell == "0";
  int volume = buy ? q.askVol : q.bidVol;
  PriceM price = buy ? q.ask : q.bid;
  if (volume <= 0 || (buy ? price > o.price : price < o.price)) return;
  int lots = std::min(volume, o.remaining());
  auto trade = ApplyFill(o, lots, price, tradingDate_, NowTime());
  if (!trade) return;
  market_.RecordFill(static_cast<size_t>(idx), buy, price, lots);
  push_.Push(o.customerNo, {TradeReport(*trade, o)});
}

void TradingCore::MatchContract(int contract) {
  std::string sql = std::string("SELECT ") + kOrderColumns +
                    " FROM orders WHERE status IN ('a','p') AND contract = ?1 ORDER BY order_no";
  std::vector<Order> active;
  {
    Statement st(db_.handle(), sql.c_str());
    st.Bind(1, contracts_[static_cast<size_t>(contract)].code);
    while (st.Step() == SQLITE_ROW) active.push_back(ReadOrder(st));
  }
  for (auto& o : active) MatchOrder(o);
}

void TradingCore::MatchAll() {
  std::string sql = std::string("SELECT ") + kOrderColumns + " FROM orders WHERE status IN ('a','p') ORDER BY order_no";
  std::vector<Order> active;
  {
    Statement st(db_.handle(), sql.c_str());
    while (st.Step() == SQLITE_ROW) active.push_back(ReadOrder(st));
  }
  for (auto& o : active) MatchOrder(o);
}

void TradingCore::ReportOrder(const Order& o, int code, const std::string& cancelResult) {
  push_.Push(o.customerNo, {OrderReport(o, code == 15004, cancelResult)});
}

bool TradingCore::FillAt(const std::string& customerNo, const std::string& contract, const std::string& buySell,
                         const std::string& openClose, int lots, PriceM price, const std::string& date,
                         const std::string& time) {
  int idx = FindContract(contract);
  if (idx < 0 || lots <= 0) return false;
  const ExchangeInfo& ex = ExchangeOf(idx);
  std::optional<TradeCodeRef> code;
  for (const auto& tc : TradeCodes(customerNo))
    if (tc.exchange == ex.code && (!code || (tc.isDefault && !code->isDefault))) code = tc;
  if (!code) return false;
  Order o;
  o.customerNo = customerNo;
  o.tradingDate = date;
  o.contract = contracts_[static_cast<size_t>(idx)].code;
  o.buySell = buySell;
  o.openClose = openClose;
  o.hedge = "0";
  o.lots = lots;
  o.price = price;
  o.tradeCode = code->code;
  o.seat = code->seat;
  o.orderTime = o.declareTime = time;
  o.status = 'a';
  {
    Transaction tx(db_);
    char sys[24];
    std::snprintf(sys, sizeof sys, "%08lld", static_cast<long long>(NextCounter("system_no", 1)));
    o.systemNo = sys;
    o.stamp = NextStamp();
    if (!InsertOrder(o) || !tx.Commit()) return false;
  }
  if (ApplyFill(o, lots, price, date, time)) return true;
  o.status = 'e';
  o.note = GBK("可平仓数量不足");
  SaveOrder(o);
  return false;
}

// ---- market ------------------------------------------------------------------

void TradingCore::Tick() {
  std::vector<size_t> changed = market_.Step(NowTime());
  MatchAll();
  PushQuotes(changed);
}

bool TradingCore::SetQuote(const std::string& contract, PriceM last, PriceM bid, PriceM ask, int bidVol, int askVol) {
  int idx = FindContract(contract);
  if (idx < 0) return false;
  if (!market_.SetQuote(static_cast<size_t>(idx), last, bid, ask, bidVol, askVol, NowTime())) return false;
  MatchContract(idx);
  PushQuotes({static_cast<size_t>(idx)});
  return true;
}

void TradingCore::PushQuotes(const std::vector<size_t>& changed) {
  if (registrations_.empty() || changed.empty()) return;
  std::vector<bool> moved(contracts_.size(), false);
  for (size_t i : changed) moved[i] = true;
  for (const auto& [session, reg] : registrations_) {
    std::vector<std::string> texts;
    for (int c : reg.contracts) {
      if (!moved[static_cast<size_t>(c)]) continue;
      texts.push_back(QuotePush(c));
      if (texts.size() == 30) {  // frames stay well below the client's frame limit
        push_.PushToSession(session, texts);
        texts.clear();
      }
    }
    if (!texts.empty()) push_.PushToSession(session, texts);
  }
}

void TradingCore::PushQuoteToSession(uint64_t sessionId, int contract) {
  push_.PushToSession(sessionId, {QuotePush(contract)});
}

bool TradingCore::RegisterQuotes(uint64_t sessionId, const std::string& customerNo, const std::string& mode,
                                 const std::string& items, std::string& text) {
  if (mode != "-1" && mode != "-2" && mode != "-3") {
    text = GBK("注册方式无效");
    return false;
  }
  std::vector<int> listed;
  size_t start = 0;
  while (start <= items.size()) {
    size_t end = items.find(';', start);
    std::string item = items.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? items.size() + 1 : end + 1;
    std::string trimmed(TrimBlanks(item));
    if (trimmed.empty()) continue;
    size_t comma = trimmed.find(',');
    if (comma == std::string::npos) {
      text = Format(GBK("合约格式错误：%s"), trimmed);
      return false;
    }
    std::string exchange(TrimBlanks(trimmed.substr(0, comma))), code(TrimBlanks(trimmed.substr(comma + 1)));
    int idx = FindContract(code);
    if (idx < 0) {
      text = Format(GBK("合约不存在：%s"), code);
      return false;
    }
    if (!exchange.empty() && exchange != ExchangeOf(idx).code) {
      text = Format(GBK("交易所代码与合约不符：%s"), code);
      return false;
    }
    listed.push_back(idx);
  }
  if (mode != "-1" && listed.size() != 1) {
    text = GBK("合约格式错误：应为一个合约");
    return false;
  }
  Registration& reg = registrations_[sessionId];
  reg.customerNo = customerNo;
  std::vector<int> added;
  if (mode == "-3") {
    reg.contracts.erase(listed[0]);
  } else {
    std::set<int> next = mode == "-1" ? std::set<int>() : reg.contracts;
    for (int c : listed) {
      if (next.insert(c).second) added.push_back(c);
    }
    if (next.size() > kMaxRegistrations) {
      text = Format(GBK("注册合约数量超过%s个"), std::to_string(kMaxRegistrations));
      return false;
    }
    if (mode == "-1") added.assign(next.begin(), next.end());
    reg.contracts = std::move(next);
  }
  if (reg.contracts.empty()) registrations_.erase(sessionId);
  for (int c : added) PushQuoteToSession(sessionId, c);
  return true;
}

std::vector<std::string> TradingCore::RegisteredQuotes(uint64_t sessionId) const {
  std::vector<std::string> out;
  auto it = registrations_.find(sessionId);
  if (it == registrations_.end()) return out;
  for (int c : it->second.contracts) out.push_back(contracts_[static_cast<size_t>(c)].code);
  return out;
}

void TradingCore::ForgetSession(uint64_t sessionId) { registrations_.erase(sessionId); }

// ---- deposits and withdrawals --------------------------------------------------

bool TradingCore::BookCash(const std::string& customerNo, Cents amount, const std::string& date,
                           const std::string& summaryUtf8, const std::string& bankUtf8, const std::string& moveType) {
  if (amount == 0) return false;
  Transaction tx(db_);
  Statement ins(db_.handle(),
                "INSERT INTO cash_flows (serial, customer_no, flow_date, amount, summary, move_type, fund_type, bank) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, '1', ?7)");
  ins.Bind(1, NextCounter("cash_serial", 1)).Bind(2, customerNo).Bind(3, date).Bind(4, amount);
  ins.Bind(5, summaryUtf8).Bind(6, moveType).Bind(7, bankUtf8);
  Statement upd(db_.handle(),
                amount > 0 ? "UPDATE funds SET deposit = deposit + ?2 WHERE customer_no = ?1"
                           : "UPDATE funds SET withdraw = withdraw + ?2 WHERE customer_no = ?1");
  upd.Bind(1, customerNo).Bind(2, amount > 0 ? amount : -amount);
  return ins.Run() && upd.Run() && sqlite3_changes(db_.handle()) == 1 && tx.Commit();
}

std::vector<CashFlow> TradingCore::CashFlows(const std::string& customerNo, const std::string& start,
                                             const std::string& end, const std::string& direction) {
  Statement st(db_.handle(),
               "SELECT serial, flow_date, amount, summary, move_type, fund_type, bank FROM cash_flows "
               "WHERE customer_no = ?1 AND flow_date >= ?2 AND flow_date <= ?3 AND "
               "(?4 = '' OR (?4 = '1' AND amount > 0) OR (?4 = '0' AND amount < 0)) ORDER BY serial");
  st.Bind(1, customerNo).Bind(2, start).Bind(3, end).Bind(4, direction);
  std::vector<CashFlow> out;
  while (st.Step() == SQLITE_ROW) {
    CashFlow c;
    c.serial = st.Int(0);
    c.date = st.Text(1);
    c.amount = st.Int(2);
    c.summaryUtf8 = st.Text(3);
    c.moveType = st.Text(4);
    c.fundType = st.Text(5);
    c.bankUtf8 = st.Text(6);
    out.push_back(std::move(c));
  }
  return out;
}

// ---- start-up services -----------------------------------------------------------

std::string TradingCore::NoticeText(const std::string& customerNo) {
  Statement st(db_.handle(), "SELECT notice FROM account_settings WHERE customer_no = ?1");
  st.Bind(1, customerNo);
  return st.Step() == SQLITE_ROW ? Utf8ToGbk(st.Text(0)) : std::string();
}

std::vector<std::vector<std::string>> TradingCore::BankAccounts(const std::string& customerNo) {
  Statement st(db_.handle(),
               "SELECT bank_code, bank_name, bank_account, currency, status FROM bank_accounts "
               "WHERE customer_no = ?1 ORDER BY position");
  st.Bind(1, customerNo);
  std::vector<std::vector<std::string>> out;
  while (st.Step() == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < 5; ++i) row.push_back(Utf8ToGbk(st.Text(i)));
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::vector<std::string>> TradingCore::WithdrawalAccounts(const std::string& customerNo) {
  Statement st(db_.handle(),
               "SELECT bank_code, bank_name, bank_account, opening_bank FROM withdrawal_accounts "
               "WHERE customer_no = ?1 ORDER BY position");
  st.Bind(1, customerNo);
  std::vector<std::vector<std::string>> out;
  while (st.Step() == SQLITE_ROW) {
    std::vector<std::string> row{customerNo};
    for (int i = 0; i < 4; ++i) row.push_back(Utf8ToGbk(st.Text(i)));
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace vk::sim
