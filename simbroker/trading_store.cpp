/*
 * Keeps the simulated broker's data in SQLite: schema, named counters, account settings, orders,
 * trades, positions, funds and cash flows, settlements, statement confirmations and fixed
 * settlement prices. Each method prepares a Statement on db_ and binds parameters by number, then
 * either runs it or steps through its rows; ReadAll and the Read helpers turn rows into structs.
 * Order, trade, cash serial and system numbers and stamps come from counters kept as text in
 * broker_state, so they persist with the database. CreateSchema must run first, since every other
 * method assumes its tables and the client_ref column.
 */
#include "simbroker/trading_store.h"

#include <cstdio>

namespace vk::sim {
namespace {

// Shared by INSERT and SELECT. ReadOrder reads the columns by position in this order, so a change
// here must be matched there and in the numbered binds of InsertOrder.
constexpr const char* kOrderColumns =
    "order_no, customer_no, trading_date, contract, buy_sell, open_close, hedge, lots, price, filled, fill_amount, "
    "status, trade_code, seat, order_time, declare_time, cancel_time, system_no, note, stamp, frozen_margin, "
    "frozen_fee, client_ref";

// Shared by InsertTrade and the trade selects. ReadTrade reads by position, so the order here must
// match it and the numbered binds.
constexpr const char* kTradeColumns =
    "trade_no, order_no, customer_no, trading_date, contract, buy_sell, open_close, hedge, lots, price, trade_code, "
    "seat, system_no, trade_time, fee, close_pnl";

// Shared by SavePosition and the position selects. ReadPosition reads by position in this order.
constexpr const char* kPositionColumns =
    "customer_no, contract, direction, hedge, trade_code, seat, yd_lots, today_lots, yd_cost, today_cost, open_cost";

// Every statement uses IF NOT EXISTS, so running it on an existing store leaves tables and data in
// place. Money and price columns hold whole integers, Cents and PriceM.
constexpr const char* kSchema =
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
    " note TEXT NOT NULL, stamp TEXT NOT NULL, frozen_margin INTEGER NOT NULL, frozen_fee INTEGER NOT NULL,"
    " client_ref TEXT NOT NULL DEFAULT '');"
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
    "CREATE TABLE IF NOT EXISTS settle_prices (trading_date TEXT NOT NULL, contract TEXT NOT NULL,"
    " price INTEGER NOT NULL, PRIMARY KEY (trading_date, contract));"
    "CREATE TABLE IF NOT EXISTS statement_confirmations (customer_no TEXT NOT NULL,"
    " trading_date TEXT NOT NULL, confirmed_at TEXT NOT NULL, PRIMARY KEY (customer_no, trading_date));";

// An empty status text is read as 'n'. Writers store status as a one-character string.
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
  o.clientRef = st.Text(22);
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

// Steps the statement to its end and converts each row with read. A step that returns anything but
// a row simply ends the list.
template <typename Row, typename Read>
std::vector<Row> ReadAll(Statement& st, Read read) {
  std::vector<Row> out;
  while (st.Step() == SQLITE_ROW) out.push_back(read(st));
  return out;
}

// rest must start with a space, because it is joined straight after the column list.
std::string Select(const char* columns, const char* rest) { return std::string("SELECT ") + columns + rest; }

}  // namespace

// Creates all the tables, then brings older stores up to date. It returns false, with error set,
// at the first step that fails.
bool TradingStore::CreateSchema(std::string& error) {
  if (!db_.Exec(kSchema, error)) return false;
  // A store made before orders kept the client's reference gains the column.
  bool hasRef = false;
  {
    Statement st(db_, "SELECT name FROM pragma_table_info('orders')");
    while (st.Step() == SQLITE_ROW)
      if (st.Text(0) == "client_ref") hasRef = true;
  }
  if (!hasRef && !db_.Exec("ALTER TABLE orders ADD COLUMN client_ref TEXT NOT NULL DEFAULT '';", error)) return false;
  // One order per reference, customer and day, whatever the handlers check.
  return db_.Exec(
      "CREATE UNIQUE INDEX IF NOT EXISTS orders_by_reference ON orders (customer_no, trading_date, client_ref)"
      " WHERE client_ref <> '';",
      error);
}

// ---- broker state and counters ------------------------------------------------

std::string TradingStore::State(const std::string& key, const std::string& fallback) {
  // Returns fallback when the key has never been set.
  Statement st(db_, "SELECT value FROM broker_state WHERE key = ?1");
  st.Bind(1, key);
  return st.Step() == SQLITE_ROW ? st.Text(0) : fallback;
}

// Replaces by key, so a setting keeps only its latest value.
bool TradingStore::SetState(const std::string& key, const std::string& value) {
  Statement st(db_, "INSERT OR REPLACE INTO broker_state (key, value) VALUES (?1, ?2)");
  st.Bind(1, key).Bind(2, value);
  return st.Run();
}

// Counters are stored as decimal text: with no value yet the result is first, otherwise the stored
// value plus one, so "10005" gives 10006. The new value is written before it is returned, and a
// failed write returns nullopt. std::stoll throws on text that is not a number.
std::optional<int64_t> TradingStore::NextCounter(const char* key, int64_t first) {
  std::string v = State(key, "");
  int64_t next = v.empty() ? first : std::stoll(v) + 1;
  if (!SetState(key, std::to_string(next))) return std::nullopt;
  return next;
}

// Zero-padded to 12 digits so stamps sort as text in numeric order: 42 becomes 000000000042.
std::optional<std::string> TradingStore::NextStamp() {
  auto n = NextCounter("stamp", 1);
  if (!n) return std::nullopt;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%012lld", static_cast<long long>(*n));
  return std::string(buf);
}

// Zero-padded to eight digits, so 7 becomes 00000007. Larger numbers simply grow wider.
std::optional<std::string> TradingStore::NextSystemNo() {
  auto n = NextCounter("system_no", 1);
  if (!n) return std::nullopt;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%08lld", static_cast<long long>(*n));
  return std::string(buf);
}

// ---- accounts' trading settings -----------------------------------------------

bool TradingStore::ImportAccount(const SeedAccount& a, bool& isNew) {
  // Replaces the notice and both bank lists wholesale. Trade codes are replaced only when some are
  // given or the account is new, and funds are created only on first import, so re-importing keeps
  // balances. ok is chained with &&, so after the first failure the later Run calls are skipped.
  const std::string& no = a.account.customerNo;
  Statement notice(db_, "INSERT OR REPLACE INTO account_settings (customer_no, notice) VALUES (?1, ?2)");
  notice.Bind(1, no).Bind(2, a.notice);
  bool ok = notice.Run();
  Statement delBanks(db_, "DELETE FROM bank_accounts WHERE customer_no = ?1");
  ok = ok && delBanks.Bind(1, no).Run();
  int pos = 0;
  for (const auto& b : a.banks) {
    Statement ins(db_,
                  "INSERT INTO bank_accounts (customer_no, position, bank_code, bank_name, bank_account, "
                  "currency, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    // position keeps the seed's order, and the readers use it in ORDER BY.
    ins.Bind(1, no).Bind(2, static_cast<int64_t>(pos++)).Bind(3, b.bankCode).Bind(4, b.bankName);
    ins.Bind(5, b.account).Bind(6, b.currency).Bind(7, b.status);
    ok = ok && ins.Run();
  }
  Statement delW(db_, "DELETE FROM withdrawal_accounts WHERE customer_no = ?1");
  ok = ok && delW.Bind(1, no).Run();
  pos = 0;
  for (const auto& w : a.withdrawalBanks) {
    Statement ins(db_,
                  "INSERT INTO withdrawal_accounts (customer_no, position, bank_code, bank_name, bank_account, "
                  "opening_bank) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    ins.Bind(1, no).Bind(2, static_cast<int64_t>(pos++)).Bind(3, w.bankCode).Bind(4, w.bankName);
    ins.Bind(5, w.account).Bind(6, w.openingBank);
    ok = ok && ins.Run();
  }
  // An account counts as new when it has no funds row yet. This is read before the funds insert
  // below.
  isNew = !LoadFunds(no).has_value();
  std::vector<TradeCodeRef> codes;
  for (const auto& c : a.tradeCodes) codes.push_back({c.exchange, c.seat, c.code, c.isDefault});
  // A new account given no codes gets DefaultTradeCodes, while an existing one keeps its stored
  // codes.
  if (codes.empty() && isNew) codes = DefaultTradeCodes(no);
  if (!codes.empty()) {
    Statement del(db_, "DELETE FROM trade_codes WHERE customer_no = ?1");
    ok = ok && del.Bind(1, no).Run();
    pos = 0;
    for (const auto& c : codes) {
      Statement ins(db_,
                    "INSERT INTO trade_codes (customer_no, position, exchange, seat, trade_code, is_default) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      ins.Bind(1, no).Bind(2, static_cast<int64_t>(pos++)).Bind(3, c.exchange).Bind(4, c.seat).Bind(5, c.code);
      ins.Bind(6, static_cast<int64_t>(c.isDefault ? 1 : 0));
      ok = ok && ins.Run();
    }
  }
  if (isNew) {
    Statement ins(db_, "INSERT INTO funds (customer_no, pre_balance) VALUES (?1, ?2)");
    // Without a balance in the seed, the opening pre_balance is 100000000 cents.
    ins.Bind(1, no).Bind(2, a.balanceCents.value_or(100000000));
    ok = ok && ins.Run();
  }
  return ok;
}

// The customers are the accounts that have a funds row.
std::vector<std::string> TradingStore::Customers() {
  Statement st(db_, "SELECT customer_no FROM funds ORDER BY customer_no");
  return ReadAll<std::string>(st, [](const Statement& s) { return s.Text(0); });
}

// Returns the text as stored in accounts, with no GBK conversion, or empty for an unknown
// customer.
std::string TradingStore::CustomerName(const std::string& customerNo) {
  Statement st(db_, "SELECT customer_name FROM accounts WHERE customer_no = ?1");
  st.Bind(1, customerNo);
  return st.Step() == SQLITE_ROW ? st.Text(0) : std::string();
}

std::vector<TradeCodeRef> TradingStore::TradeCodes(const std::string& customerNo) {
  Statement st(db_,
               "SELECT exchange, seat, trade_code, is_default FROM trade_codes WHERE customer_no = ?1 "
               "ORDER BY position");
  st.Bind(1, customerNo);
  return ReadAll<TradeCodeRef>(
      st, [](const Statement& s) { return TradeCodeRef{s.Text(0), s.Text(1), s.Text(2), s.Int(3) != 0}; });
}

// Empty when the account has no settings row.
std::string TradingStore::Notice(const std::string& customerNo) {
  Statement st(db_, "SELECT notice FROM account_settings WHERE customer_no = ?1");
  st.Bind(1, customerNo);
  return st.Step() == SQLITE_ROW ? st.Text(0) : std::string();
}

// Each row holds bank code, name, account, currency and status, in the seed's order.
std::vector<std::vector<std::string>> TradingStore::BankAccounts(const std::string& customerNo) {
  Statement st(db_,
               "SELECT bank_code, bank_name, bank_account, currency, status FROM bank_accounts "
               "WHERE customer_no = ?1 ORDER BY position");
  st.Bind(1, customerNo);
  return ReadAll<std::vector<std::string>>(st, [](const Statement& s) {
    return std::vector<std::string>{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4)};
  });
}

// Each row holds bank code, name, account and opening bank, in the seed's order.
std::vector<std::vector<std::string>> TradingStore::WithdrawalAccounts(const std::string& customerNo) {
  Statement st(db_,
               "SELECT bank_code, bank_name, bank_account, opening_bank FROM withdrawal_accounts "
               "WHERE customer_no = ?1 ORDER BY position");
  st.Bind(1, customerNo);
  return ReadAll<std::vector<std::string>>(st, [](const Statement& s) {
    return std::vector<std::string>{s.Text(0), s.Text(1), s.Text(2), s.Text(3)};
  });
}

// ---- orders ----------------------------------------------------------------------

bool TradingStore::InsertOrder(Order& o) {
  // The stamp is taken first, so a failed stamp does not use up an order number. Both values are
  // written into o before the insert, and o keeps them even if the insert fails.
  auto stamp = NextStamp();
  // Order numbers start at 10001.
  auto no = stamp ? NextCounter("order_no", 10001) : std::nullopt;
  if (!no) return false;
  o.stamp = *stamp;
  o.orderNo = *no;
  std::string sql = std::string("INSERT INTO orders (") + kOrderColumns +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, "
                    "?20, ?21, ?22, ?23)";
  Statement st(db_, sql.c_str());
  st.Bind(1, o.orderNo).Bind(2, o.customerNo).Bind(3, o.tradingDate).Bind(4, o.contract).Bind(5, o.buySell);
  st.Bind(6, o.openClose).Bind(7, o.hedge).Bind(8, static_cast<int64_t>(o.lots)).Bind(9, o.price);
  st.Bind(10, static_cast<int64_t>(o.filled)).Bind(11, o.fillAmount).Bind(12, std::string(1, o.status));
  st.Bind(13, o.tradeCode).Bind(14, o.seat).Bind(15, o.orderTime).Bind(16, o.declareTime).Bind(17, o.cancelTime);
  st.Bind(18, o.systemNo).Bind(19, o.note).Bind(20, o.stamp).Bind(21, o.frozenMargin).Bind(22, o.frozenFee);
  st.Bind(23, o.clientRef);
  return st.Run();
}

bool TradingStore::SaveOrder(Order& o) {
  // Only the columns that change after entry are updated, and each save takes a fresh stamp.
  // Through the Changes check, an order number with no row counts as a failure.
  auto stamp = NextStamp();
  if (!stamp) return false;
  o.stamp = *stamp;
  Statement st(db_,
               "UPDATE orders SET filled = ?2, fill_amount = ?3, status = ?4, declare_time = ?5, cancel_time = ?6, "
               "system_no = ?7, note = ?8, stamp = ?9, frozen_margin = ?10, frozen_fee = ?11 WHERE order_no = ?1");
  st.Bind(1, o.orderNo).Bind(2, static_cast<int64_t>(o.filled)).Bind(3, o.fillAmount);
  st.Bind(4, std::string(1, o.status)).Bind(5, o.declareTime).Bind(6, o.cancelTime).Bind(7, o.systemNo);
  st.Bind(8, o.note).Bind(9, o.stamp).Bind(10, o.frozenMargin).Bind(11, o.frozenFee);
  return st.Run() && db_.Changes() == 1;
}

std::optional<Order> TradingStore::FindOrder(int64_t orderNo) {
  Statement st(db_, Select(kOrderColumns, " FROM orders WHERE order_no = ?1").c_str());
  st.Bind(1, orderNo);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return ReadOrder(st);
}

std::optional<Order> TradingStore::FindOrderByReference(const std::string& customerNo, const std::string& date,
                                                        const std::string& clientRef) {
  // Returns nullopt at once for an empty reference, in line with the unique index, which ignores
  // empty references.
  if (clientRef.empty()) return std::nullopt;
  Statement st(db_, Select(kOrderColumns, " FROM orders WHERE customer_no = ?1 AND trading_date = ?2 AND client_ref = ?3")
                        .c_str());
  st.Bind(1, customerNo).Bind(2, date).Bind(3, clientRef);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return ReadOrder(st);
}

std::vector<Order> TradingStore::OrdersOf(const std::string& customerNo, const std::string& date) {
  Statement st(db_,
               Select(kOrderColumns, " FROM orders WHERE customer_no = ?1 AND trading_date = ?2 ORDER BY order_no")
                   .c_str());
  st.Bind(1, customerNo).Bind(2, date);
  return ReadAll<Order>(st, ReadOrder);
}

std::vector<Order> TradingStore::MatchableOrders(const std::string& contract) {
  // Only 'a' and 'p' orders are matched, not 'n'. An empty contract selects every contract.
  Statement st(db_, Select(kOrderColumns,
                           " FROM orders WHERE status IN ('a','p') AND (?1 = '' OR contract = ?1) ORDER BY order_no")
                        .c_str());
  st.Bind(1, contract);
  return ReadAll<Order>(st, ReadOrder);
}

std::vector<Order> TradingStore::OpenOrders() {
  // Orders in status n, a or p, oldest order number first.
  Statement st(db_, Select(kOrderColumns, " FROM orders WHERE status IN ('n','a','p') ORDER BY order_no").c_str());
  return ReadAll<Order>(st, ReadOrder);
}

std::vector<std::string> TradingStore::ContractsInUse() {
  // UNION removes duplicates, so each contract appears once whether it is held, ordered or both.
  Statement st(db_, "SELECT contract FROM positions UNION SELECT contract FROM orders WHERE status IN ('n','a','p')");
  return ReadAll<std::string>(st, [](const Statement& s) { return s.Text(0); });
}

PendingCloses TradingStore::Pending(const std::string& customerNo, const std::string& contract, int direction,
                                    const std::string& hedge) {
  // Counts lots still waiting to close a position, as lots - filled over open orders. A long
  // (direction 0) is closed by sells ("1") and a short by buys. Close-today orders ("2") go to
  // closeToday and every other non-open flag goes to close.
  Statement st(db_,
               "SELECT open_close, SUM(lots - filled) FROM orders WHERE customer_no = ?1 AND contract = ?2 AND "
               "buy_sell = ?3 AND hedge = ?4 AND open_close <> '0' AND status IN ('n','a','p') GROUP BY open_close");
  st.Bind(1, customerNo).Bind(2, contract).Bind(3, direction == 0 ? "1" : "0").Bind(4, hedge);
  PendingCloses out;
  while (st.Step() == SQLITE_ROW) (st.Text(0) == "2" ? out.closeToday : out.close) += static_cast<int>(st.Int(1));
  return out;
}

std::pair<Cents, Cents> TradingStore::Frozen(const std::string& customerNo) {
  // COALESCE gives 0 and 0 when the customer has no open orders.
  Statement st(db_,
               "SELECT COALESCE(SUM(frozen_margin), 0), COALESCE(SUM(frozen_fee), 0) FROM orders "
               "WHERE customer_no = ?1 AND status IN ('n','a','p')");
  st.Bind(1, customerNo);
  if (st.Step() != SQLITE_ROW) return {0, 0};
  return {st.Int(0), st.Int(1)};
}

// ---- trades ----------------------------------------------------------------------

bool TradingStore::InsertTrade(Trade& t) {
  // Trade numbers start at 1 and are written into t before the insert.
  auto no = NextCounter("trade_no", 1);
  if (!no) return false;
  t.tradeNo = *no;
  std::string sql = std::string("INSERT INTO trades (") + kTradeColumns +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
  Statement st(db_, sql.c_str());
  st.Bind(1, t.tradeNo).Bind(2, t.orderNo).Bind(3, t.customerNo).Bind(4, t.tradingDate).Bind(5, t.contract);
  st.Bind(6, t.buySell).Bind(7, t.openClose).Bind(8, t.hedge).Bind(9, static_cast<int64_t>(t.lots)).Bind(10, t.price);
  st.Bind(11, t.tradeCode).Bind(12, t.seat).Bind(13, t.systemNo).Bind(14, t.tradeTime).Bind(15, t.fee);
  st.Bind(16, t.closePnl);
  return st.Run();
}

std::vector<Trade> TradingStore::TradesOf(const std::string& customerNo, const std::string& date) {
  Statement st(db_,
               Select(kTradeColumns, " FROM trades WHERE customer_no = ?1 AND trading_date = ?2 ORDER BY trade_no")
                   .c_str());
  st.Bind(1, customerNo).Bind(2, date);
  return ReadAll<Trade>(st, ReadTrade);
}

std::vector<Trade> TradingStore::HistoryTrades(const std::string& customerNo, const std::string& start,
                                               const std::string& end, const std::string& today, int64_t after,
                                               int limit) {
  // Pages through history before today. start and end bound the dates, today leaves out the
  // current day, and after resumes past the last trade number already seen, returning at most
  // limit rows in trade-number order.
  Statement st(db_, Select(kTradeColumns,
                           " FROM trades WHERE customer_no = ?1 AND trading_date >= ?2 AND trading_date <= ?3 AND "
                           "trading_date < ?4 AND trade_no > ?5 ORDER BY trade_no LIMIT ?6")
                        .c_str());
  st.Bind(1, customerNo).Bind(2, start).Bind(3, end).Bind(4, today).Bind(5, after);
  st.Bind(6, static_cast<int64_t>(limit));
  return ReadAll<Trade>(st, ReadTrade);
}

std::vector<Trade> TradingStore::TradesBetween(const std::string& customerNo, const std::string& from,
                                               const std::string& to) {
  // Ordered by contract, side and open/close, so the rows of one group sit together.
  Statement st(db_, Select(kTradeColumns,
                           " FROM trades WHERE customer_no = ?1 AND trading_date >= ?2 AND trading_date <= ?3 "
                           "ORDER BY contract, buy_sell, open_close")
                        .c_str());
  st.Bind(1, customerNo).Bind(2, from).Bind(3, to);
  return ReadAll<Trade>(st, ReadTrade);
}

// ---- positions -------------------------------------------------------------------

std::optional<Position> TradingStore::LoadPosition(const std::string& customerNo, const std::string& contract,
                                                   int direction, const std::string& hedge) {
  // Returns nullopt when the customer has no position under that key.
  Statement st(db_, Select(kPositionColumns,
                           " FROM positions WHERE customer_no = ?1 AND contract = ?2 AND direction = ?3 AND hedge = ?4")
                        .c_str());
  st.Bind(1, customerNo).Bind(2, contract).Bind(3, static_cast<int64_t>(direction)).Bind(4, hedge);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return ReadPosition(st);
}

bool TradingStore::SavePosition(const Position& p) {
  // A position with no lots is removed rather than stored, so positions emptied by a close
  // disappear from Positions. Otherwise the row is replaced whole by its key.
  if (p.lots() == 0) {
    Statement st(db_,
                 "DELETE FROM positions WHERE customer_no = ?1 AND contract = ?2 AND direction = ?3 AND hedge = ?4");
    st.Bind(1, p.customerNo).Bind(2, p.contract).Bind(3, static_cast<int64_t>(p.direction)).Bind(4, p.hedge);
    return st.Run();
  }
  std::string sql = std::string("INSERT OR REPLACE INTO positions (") + kPositionColumns +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
  Statement st(db_, sql.c_str());
  st.Bind(1, p.customerNo).Bind(2, p.contract).Bind(3, static_cast<int64_t>(p.direction)).Bind(4, p.hedge);
  st.Bind(5, p.tradeCode).Bind(6, p.seat).Bind(7, static_cast<int64_t>(p.ydLots));
  st.Bind(8, static_cast<int64_t>(p.todayLots)).Bind(9, p.ydCost).Bind(10, p.todayCost).Bind(11, p.openCost);
  return st.Run();
}

std::vector<Position> TradingStore::Positions(const std::string& customerNo) {
  Statement st(db_,
               Select(kPositionColumns, " FROM positions WHERE customer_no = ?1 ORDER BY contract, direction, hedge")
                   .c_str());
  st.Bind(1, customerNo);
  return ReadAll<Position>(st, ReadPosition);
}

// ---- funds, deposits and withdrawals -------------------------------------------

std::optional<FundsRow> TradingStore::LoadFunds(const std::string& customerNo) {
  // nullopt means the account was never imported, and ImportAccount relies on this to decide
  // isNew.
  Statement st(db_, "SELECT pre_balance, deposit, withdraw, close_pnl, fees FROM funds WHERE customer_no = ?1");
  st.Bind(1, customerNo);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return FundsRow{st.Int(0), st.Int(1), st.Int(2), st.Int(3), st.Int(4)};
}

bool TradingStore::AddToFunds(const std::string& customerNo, Cents closePnl, Cents fees) {
  // Adds to the day's running totals. Returns false when the account has no funds row.
  Statement st(db_, "UPDATE funds SET close_pnl = close_pnl + ?2, fees = fees + ?3 WHERE customer_no = ?1");
  st.Bind(1, customerNo).Bind(2, closePnl).Bind(3, fees);
  return st.Run() && db_.Changes() == 1;
}

bool TradingStore::StartFunds(const std::string& customerNo, Cents balance) {
  // Sets a fresh opening balance and zeroes the day's counters, the same reset that settlement
  // applies.
  Statement st(db_,
               "UPDATE funds SET pre_balance = ?2, deposit = 0, withdraw = 0, close_pnl = 0, fees = 0 "
               "WHERE customer_no = ?1");
  st.Bind(1, customerNo).Bind(2, balance);
  return st.Run() && db_.Changes() == 1;
}

bool TradingStore::BookCash(const std::string& customerNo, CashFlow& c) {
  // The serial comes from its own counter before the cash row is inserted. If that insert fails,
  // the funds totals are left alone.
  auto serial = NextCounter("cash_serial", 1);
  if (!serial) return false;
  c.serial = *serial;
  Statement ins(db_,
                "INSERT INTO cash_flows (serial, customer_no, flow_date, amount, summary, move_type, fund_type, bank) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  ins.Bind(1, c.serial).Bind(2, customerNo).Bind(3, c.date).Bind(4, c.amount);
  ins.Bind(5, c.summaryUtf8).Bind(6, c.moveType).Bind(7, c.fundType).Bind(8, c.bankUtf8);
  if (!ins.Run()) return false;
  // Positive amounts add to deposit, and any other amount adds its absolute value to withdraw:
  // -5000000 adds 5000000 to withdraw.
  Statement upd(db_, c.amount > 0 ? "UPDATE funds SET deposit = deposit + ?2 WHERE customer_no = ?1"
                                   : "UPDATE funds SET withdraw = withdraw + ?2 WHERE customer_no = ?1");
  upd.Bind(1, customerNo).Bind(2, c.amount > 0 ? c.amount : -c.amount);
  return upd.Run() && db_.Changes() == 1;
}

std::vector<CashFlow> TradingStore::CashFlows(const std::string& customerNo, const std::string& start,
                                              const std::string& end, const std::string& direction) {
  // Direction '' keeps every flow, '1' only deposits (amount > 0) and '0' only withdrawals (amount
  // < 0). A zero amount matches only ''.
  Statement st(db_,
               "SELECT serial, flow_date, amount, summary, move_type, fund_type, bank FROM cash_flows "
               "WHERE customer_no = ?1 AND flow_date >= ?2 AND flow_date <= ?3 AND "
               "(?4 = '' OR (?4 = '1' AND amount > 0) OR (?4 = '0' AND amount < 0)) ORDER BY serial");
  st.Bind(1, customerNo).Bind(2, start).Bind(3, end).Bind(4, direction);
  return ReadAll<CashFlow>(st, [](const Statement& s) {
    CashFlow c;
    c.serial = s.Int(0);
    c.date = s.Text(1);
    c.amount = s.Int(2);
    c.summaryUtf8 = s.Text(3);
    c.moveType = s.Text(4);
    c.fundType = s.Text(5);
    c.bankUtf8 = s.Text(6);
    return c;
  });
}

// ---- settlements -----------------------------------------------------------------

bool TradingStore::SaveSettlement(const std::string& customerNo, const SettlementRow& s,
                                  const std::vector<SettledPosition>& positions) {
  // Replaces the date's settlement wholly: old position rows are deleted, the given ones inserted,
  // and the settlements row replaced by key. The final insert is skipped once an earlier step has
  // failed.
  Statement del(db_, "DELETE FROM settlement_positions WHERE customer_no = ?1 AND trading_date = ?2");
  bool ok = del.Bind(1, customerNo).Bind(2, s.date).Run();
  for (const SettledPosition& p : positions) {
    Statement ins(db_,
                  "INSERT INTO settlement_positions (customer_no, trading_date, contract, direction, hedge, lots, "
                  "today_lots, open_cost, settle, position_pnl, margin) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                  "?10, ?11)");
    ins.Bind(1, customerNo).Bind(2, s.date).Bind(3, p.contract).Bind(4, static_cast<int64_t>(p.direction));
    ins.Bind(5, p.hedge).Bind(6, static_cast<int64_t>(p.lots)).Bind(7, static_cast<int64_t>(p.todayLots));
    ins.Bind(8, p.openCost).Bind(9, p.settle).Bind(10, p.pnl).Bind(11, p.margin);
    ok = ok && ins.Run();
  }
  Statement ins(db_,
                "INSERT OR REPLACE INTO settlements (customer_no, trading_date, pre_balance, deposit, withdraw, "
                "close_pnl, position_pnl, fees, balance, margin) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  ins.Bind(1, customerNo).Bind(2, s.date).Bind(3, s.pre).Bind(4, s.deposit).Bind(5, s.withdraw).Bind(6, s.closePnl);
  ins.Bind(7, s.positionPnl).Bind(8, s.fees).Bind(9, s.balance).Bind(10, s.margin);
  return ok && ins.Run();
}

bool TradingStore::IsSettled(const std::string& customerNo, const std::string& date) {
  // True when a settlements row exists for the customer and date.
  Statement st(db_, "SELECT 1 FROM settlements WHERE customer_no = ?1 AND trading_date = ?2");
  st.Bind(1, customerNo).Bind(2, date);
  return st.Step() == SQLITE_ROW;
}

std::vector<SettlementRow> TradingStore::Settlements(const std::string& customerNo, const std::string& from,
                                                     const std::string& to) {
  Statement st(db_,
               "SELECT trading_date, pre_balance, deposit, withdraw, close_pnl, position_pnl, fees, balance, margin "
               "FROM settlements WHERE customer_no = ?1 AND trading_date >= ?2 AND trading_date <= ?3 "
               "ORDER BY trading_date");
  st.Bind(1, customerNo).Bind(2, from).Bind(3, to);
  // Built positionally, so the column order of the select must follow SettlementRow's member
  // order.
  return ReadAll<SettlementRow>(st, [](const Statement& s) {
    return SettlementRow{s.Text(0), s.Int(1), s.Int(2), s.Int(3), s.Int(4), s.Int(5), s.Int(6), s.Int(7), s.Int(8)};
  });
}

std::vector<SettledPosition> TradingStore::SettledPositions(const std::string& customerNo, const std::string& date) {
  Statement st(db_,
               "SELECT contract, direction, hedge, lots, today_lots, open_cost, settle, position_pnl, margin "
               "FROM settlement_positions WHERE customer_no = ?1 AND trading_date = ?2 ORDER BY contract, direction");
  st.Bind(1, customerNo).Bind(2, date);
  // Built positionally, so the selected columns must follow SettledPosition's member order.
  return ReadAll<SettledPosition>(st, [](const Statement& s) {
    return SettledPosition{s.Text(0),        static_cast<int>(s.Int(1)), s.Text(2), static_cast<int>(s.Int(3)),
                           static_cast<int>(s.Int(4)), s.Int(5), s.Int(6), s.Int(7), s.Int(8)};
  });
}

std::string TradingStore::LastSettledDate(const std::string& customerNo) {
  // Returns '' when the account has never been settled, and callers treat an empty string as no
  // settlement.
  Statement st(db_, "SELECT COALESCE(MAX(trading_date), '') FROM settlements WHERE customer_no = ?1");
  st.Bind(1, customerNo);
  return st.Step() == SQLITE_ROW ? st.Text(0) : std::string();
}

bool TradingStore::Confirm(const std::string& customerNo, const std::string& date, const std::string& at) {
  // Replaces by key, so a later confirmation of the same date overwrites confirmed_at.
  Statement st(db_,
               "INSERT OR REPLACE INTO statement_confirmations (customer_no, trading_date, confirmed_at) "
               "VALUES (?1, ?2, ?3)");
  st.Bind(1, customerNo).Bind(2, date).Bind(3, at);
  return st.Run();
}

bool TradingStore::Confirmed(const std::string& customerNo, const std::string& date) {
  Statement st(db_, "SELECT 1 FROM statement_confirmations WHERE customer_no = ?1 AND trading_date = ?2");
  st.Bind(1, customerNo).Bind(2, date);
  return st.Step() == SQLITE_ROW;
}

bool TradingStore::FixSettlePrices(const std::string& date, const std::map<std::string, PriceM>& prices) {
  bool ok = true;
  for (const auto& [contract, price] : prices) {
    // INSERT OR IGNORE keeps the first price recorded for a date and contract, so later calls
    // cannot change it. ok turns false at the first failure, after which the remaining inserts are
    // skipped.
    Statement st(db_, "INSERT OR IGNORE INTO settle_prices (trading_date, contract, price) VALUES (?1, ?2, ?3)");
    st.Bind(1, date).Bind(2, contract).Bind(3, price);
    ok = ok && st.Run();
  }
  return ok;
}

std::map<std::string, PriceM> TradingStore::SettlePrices(const std::string& date) {
  // Returns an empty map when no prices were fixed for the date.
  Statement st(db_, "SELECT contract, price FROM settle_prices WHERE trading_date = ?1");
  st.Bind(1, date);
  std::map<std::string, PriceM> out;
  while (st.Step() == SQLITE_ROW) out[st.Text(0)] = st.Int(1);
  return out;
}

}  // namespace vk::sim
