/*
 * Bank-to-futures transfers, balance queries, scheduled withdrawals (reservations) and funds
 * passwords for the simulated broker, all kept in SQLite through the core's database and trading
 * store. CreateSchema makes and upgrades the tables, and Import fills bank rules and funds
 * passwords from seed accounts. A caller first reads the stored hash with FundsPasswordHash or
 * TransferPasswordHash, checks the password itself, and passes only the verdict into Transfer,
 * Reserve, Cancel or ChangeFundsPassword. Transfers move money at once, between the futures cash
 * book and the bank_rules balance. Reservations are only filed, and PayReservations later pays or
 * fails each filed row for a trading date.
 */
#include "simbroker/bank.h"

#include "platform/clock.h"
#include "platform/gbk.h"
#include "simbroker/accounts.h"
#include "simbroker/texts.h"
#include "simbroker/trading.h"

namespace vk::sim {
namespace {

// bank_rules holds each registered account's balance, bank password and limits; a daily_limit of
// -1 means no limit and an empty open_time means no hours. Reservations store their state as an
// integer, and 0 is what every filed row is inserted with. bank_accounts, withdrawal_accounts and
// accounts are read here but are not created here.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS bank_rules (customer_no TEXT NOT NULL, bank_code TEXT NOT NULL,"
    " bank_account TEXT NOT NULL, balance INTEGER NOT NULL, password_hash TEXT NOT NULL,"
    " daily_limit INTEGER NOT NULL, open_time TEXT NOT NULL, close_time TEXT NOT NULL,"
    " PRIMARY KEY (customer_no, bank_code, bank_account));"
    "CREATE TABLE IF NOT EXISTS bank_transfers (serial INTEGER PRIMARY KEY, customer_no TEXT NOT NULL,"
    " trading_date TEXT NOT NULL, oper_time TEXT NOT NULL, kind TEXT NOT NULL, bank_code TEXT NOT NULL,"
    " bank_name TEXT NOT NULL, bank_account TEXT NOT NULL, amount INTEGER NOT NULL, status TEXT NOT NULL,"
    " result TEXT NOT NULL, client_ref TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS bank_transfers_by_day ON bank_transfers (customer_no, trading_date);"
    "CREATE TABLE IF NOT EXISTS reservations (serial INTEGER PRIMARY KEY, customer_no TEXT NOT NULL,"
    " bank_code TEXT NOT NULL, bank_name TEXT NOT NULL, bank_account TEXT NOT NULL, amount INTEGER NOT NULL,"
    " state INTEGER NOT NULL, result TEXT NOT NULL, oper_date TEXT NOT NULL, oper_time TEXT NOT NULL,"
    " trading_date TEXT NOT NULL, client_ref TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS reservations_by_customer ON reservations (customer_no, state);"
    "CREATE TABLE IF NOT EXISTS funds_passwords (customer_no TEXT PRIMARY KEY, password_hash TEXT NOT NULL);";

// One registered bank account with its rules.
struct BankAccount {
  // Values from the rules row. When no rules row exists, passwordHash and openTime are empty, so
  // no password can match and there is no time window.
  std::string nameUtf8, passwordHash, openTime, closeTime;
  // A dailyLimit of -1 means unlimited: Transfer checks limits only when it is 0 or more.
  Cents balance = 0, dailyLimit = -1;
};

// The account must be listed in bank_accounts, or the result is nullopt. The rules come by LEFT
// JOIN, so a listed account without a rules row still returns, with balance 0, no hash, no limit
// and no hours.
std::optional<BankAccount> FindBank(Database& db, const std::string& customerNo, const std::string& code,
                                    const std::string& account) {
  Statement st(db,
               "SELECT b.bank_name, COALESCE(r.balance, 0), COALESCE(r.password_hash, ''), COALESCE(r.daily_limit, -1),"
               " COALESCE(r.open_time, ''), COALESCE(r.close_time, '') FROM bank_accounts b LEFT JOIN bank_rules r"
               " ON r.customer_no = b.customer_no AND r.bank_code = b.bank_code AND r.bank_account = b.bank_account"
               " WHERE b.customer_no = ?1 AND b.bank_code = ?2 AND b.bank_account = ?3");
  st.Bind(1, customerNo).Bind(2, code).Bind(3, account);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  // The values follow the struct's field order, not the column order: text columns 0, 2, 4 and 5
  // fill the strings, and integer columns 1 and 3 fill balance and limit.
  return BankAccount{st.Text(0), st.Text(2), st.Text(4), st.Text(5), st.Int(1), st.Int(3)};
}

// ReadTransfer reads by position, so this list and its indices must change together.
constexpr const char* kTransferColumns =
    "serial, customer_no, trading_date, oper_time, kind, bank_code, bank_name, bank_account, amount, status, result,"
    " client_ref";

// Column N of kTransferColumns goes to the field set at Int(N) or Text(N).
TransferRow ReadTransfer(const Statement& s) {
  TransferRow t;
  t.serial = s.Int(0);
  t.customerNo = s.Text(1);
  t.tradingDate = s.Text(2);
  t.operTime = s.Text(3);
  t.kindCode = s.Text(4);
  t.bankCode = s.Text(5);
  t.bankNameUtf8 = s.Text(6);
  t.bankAccount = s.Text(7);
  t.amount = s.Int(8);
  t.statusUtf8 = s.Text(9);
  t.resultUtf8 = s.Text(10);
  t.reference = s.Text(11);
  return t;
}

// Kept in step with the positions ReadReservation reads.
constexpr const char* kReservationColumns =
    "serial, customer_no, bank_code, bank_name, bank_account, amount, state, result, oper_date, oper_time, "
    "trading_date, client_ref";

ReservationRow ReadReservation(const Statement& s) {
  ReservationRow r;
  r.serial = s.Int(0);
  r.customerNo = s.Text(1);
  r.bankCode = s.Text(2);
  r.bankNameUtf8 = s.Text(3);
  r.bankAccount = s.Text(4);
  r.amount = s.Int(5);
  // The stored integer state becomes the enum value as it stands.
  r.state = static_cast<ReservationState>(s.Int(6));
  r.resultUtf8 = s.Text(7);
  r.operDate = s.Text(8);
  r.operTime = s.Text(9);
  r.tradingDate = s.Text(10);
  r.reference = s.Text(11);
  return r;
}

// Steps until no row comes back, so an empty result and a step error both give the rows read so
// far.
template <typename Row, typename Read>
std::vector<Row> ReadRows(Statement& st, Read read) {
  std::vector<Row> out;
  while (st.Step() == SQLITE_ROW) out.push_back(read(st));
  return out;
}

// Money reaching a customer's bank account. A withdrawal account the bank
// rules do not list yet gets its balance row now (no password: nothing can
// be transferred through it, but its balance is kept).
bool CreditBank(Database& db, const std::string& customerNo, const std::string& bankCode,
                const std::string& bankAccount, Cents amount) {
  // A new key takes the amount as its balance, and an existing key adds it. A negative amount
  // therefore debits: Transfer passes -amount for money coming in from the bank.
  Statement st(db,
               "INSERT INTO bank_rules (customer_no, bank_code, bank_account, balance, password_hash, daily_limit,"
               " open_time, close_time) VALUES (?1, ?2, ?3, ?4, '', -1, '', '')"
               " ON CONFLICT (customer_no, bank_code, bank_account) DO UPDATE SET balance = balance + excluded.balance");
  st.Bind(1, customerNo).Bind(2, bankCode).Bind(3, bankAccount).Bind(4, amount);
  // Success needs the single row to be inserted or updated.
  return st.Run() && db.Changes() == 1;
}

// Fills the reply code and text and returns false, so a handler can write return Refuse(...).
bool Refuse(int& code, std::string& text, int c, const std::string& t) {
  code = c;
  text = t;
  return false;
}

}  // namespace

// kFiled, kPaid and kCancelled have their own text. Every other state, kFailed included, falls to
// the default "not withdrawn" text.
std::string ReservationStateText(ReservationState s) {
  switch (s) {
    case ReservationState::kFiled: return UTF8_TEXT("已申请");
    case ReservationState::kPaid: return UTF8_TEXT("已出金");
    case ReservationState::kCancelled: return UTF8_TEXT("已撤销");
    default: return UTF8_TEXT("未出金");
  }
}

bool BankService::CreateSchema(std::string& error) {
  Database& db = core_.database();
  if (!db.Exec(kSchema, error)) return false;
  // A store made before money requests carried the client's reference
  // gains the column; one transfer or reservation per reference, customer
  // and day, whatever the handlers check.
  for (const char* table : {"bank_transfers", "reservations"}) {
    bool hasRef = false;
    {
      Statement st(db, "SELECT name FROM pragma_table_info(?1)");
      st.Bind(1, std::string(table));
      while (st.Step() == SQLITE_ROW)
        if (st.Text(0) == "client_ref") hasRef = true;
    }
    std::string t(table);
    std::string alter = "ALTER TABLE " + t + " ADD COLUMN client_ref TEXT NOT NULL DEFAULT '';";
    // This is a partial unique index. Rows with an empty reference are outside it, so requests
    // sent without a reference never collide with each other.
    std::string index = "CREATE UNIQUE INDEX IF NOT EXISTS " + t + "_by_reference ON " + t +
                        " (customer_no, trading_date, client_ref) WHERE client_ref <> '';";
    // A store created from kSchema already has the column and skips the ALTER. The index statement
    // runs every time, and IF NOT EXISTS makes a repeat harmless.
    if (!hasRef && !db.Exec(alter.c_str(), error)) return false;
    if (!db.Exec(index.c_str(), error)) return false;
  }
  return true;
}

// Re-importing replaces password, limit and hours. The update list leaves balance out, so a
// balance that has moved survives, and the seed balance applies only to a new row (0 when unset,
// limit -1 when unset).
bool BankService::Import(const SeedAccount& a) {
  Database& db = core_.database();
  const std::string& no = a.account.customerNo;
  bool ok = true;
  for (const BankSeed& b : a.banks) {
    Statement st(db,
                 "INSERT INTO bank_rules (customer_no, bank_code, bank_account, balance, password_hash, daily_limit,"
                 " open_time, close_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
                 " ON CONFLICT (customer_no, bank_code, bank_account) DO UPDATE SET"
                 " password_hash = excluded.password_hash, daily_limit = excluded.daily_limit,"
                 " open_time = excluded.open_time, close_time = excluded.close_time");
    st.Bind(1, no).Bind(2, b.bankCode).Bind(3, b.account).Bind(4, b.balanceCents.value_or(0));
    st.Bind(5, b.passwordHash).Bind(6, b.dailyLimitCents.value_or(-1)).Bind(7, b.openTime).Bind(8, b.closeTime);
    // After the first failure, && skips Run for every later statement, but the loop still builds
    // them. The result stays false.
    ok = ok && st.Run();
  }
  // A seeded funds hash overwrites any stored one. Without one, INSERT OR IGNORE copies the
  // trading password hash only when no funds row exists yet and the accounts table already holds
  // the customer.
  if (!a.fundsPasswordHash.empty()) {
    Statement st(db, "INSERT OR REPLACE INTO funds_passwords (customer_no, password_hash) VALUES (?1, ?2)");
    ok = ok && st.Bind(1, no).Bind(2, a.fundsPasswordHash).Run();
  } else {
    // Until the customer sets one, the funds password is the trading
    // password the account was opened with.
    Statement st(db,
                 "INSERT OR IGNORE INTO funds_passwords (customer_no, password_hash)"
                 " SELECT customer_no, password_hash FROM accounts WHERE customer_no = ?1");
    ok = ok && st.Bind(1, no).Run();
  }
  return ok;
}

// Empty string when the customer has no funds password row.
std::string BankService::FundsPasswordHash(const std::string& customerNo) {
  Statement st(core_.database(), "SELECT password_hash FROM funds_passwords WHERE customer_no = ?1");
  st.Bind(1, customerNo);
  return st.Step() == SQLITE_ROW ? st.Text(0) : std::string();
}

// `checked` is the hash the caller verified the old password against. The update requires the
// stored hash to still equal it, so a change made between the check and this write leaves 0 rows
// changed, and the call fails.
bool BankService::ChangeFundsPassword(const std::string& customerNo, const std::string& checked, bool oldRight,
                                      const std::string& newHash, std::string& text) {
  if (!oldRight) {
    text = GBK("原资金密码错误");
    return false;
  }
  Statement st(core_.database(),
               "UPDATE funds_passwords SET password_hash = ?1 WHERE customer_no = ?2 AND password_hash = ?3");
  st.Bind(1, newHash).Bind(2, customerNo).Bind(3, checked);
  if (!st.Run() || core_.database().Changes() != 1) {
    text = GBK("资金密码保存失败");
    return false;
  }
  return true;
}

// Money going out is authorized by the funds password. Money coming in and balance queries use the
// bank password from bank_rules, which is empty for an unlisted account or one without rules.
std::string BankService::TransferPasswordHash(const std::string& customerNo, const TransferAsk& ask) {
  if (ask.kindCode == kTransferOut) return FundsPasswordHash(customerNo);
  auto bank = FindBank(core_.database(), customerNo, ask.bankCode, ask.bankAccount);
  return bank ? bank->passwordHash : std::string();
}

// 0 both for an unknown account and for a listed one without rules.
Cents BankService::BankBalance(const std::string& customerNo, const std::string& bankCode,
                               const std::string& bankAccount) {
  auto bank = FindBank(core_.database(), customerNo, bankCode, bankAccount);
  return bank ? bank->balance : 0;
}

// Checks run in this order: kind, registered account, password, replay by reference, amount, bank
// hours, balance or withdrawable funds, daily limit. Only then does one transaction store the row
// and move the money.
bool BankService::Transfer(const std::string& customerNo, const TransferAsk& ask, bool passwordRight, TransferRow& row,
                           int& code, std::string& text) {
  Database& db = core_.database();
  const std::string& kind = ask.kindCode;
  bool in = kind == kTransferIn, out = kind == kTransferOut, query = kind == kBankBalanceQuery;
  if (!in && !out && !query) return Refuse(code, text, kCodeBadQuery, GBK("转帐类别无效，应为01、02或05"));
  auto bank = FindBank(db, customerNo, ask.bankCode, ask.bankAccount);
  if (!bank) return Refuse(code, text, kCodeMoneyRefused, Format(GBK("银行帐号未登记：%s"), ask.bankAccount));
  // Money into the futures account and the bank's balance need the bank
  // password; money out of it needs the funds password.
  if (!passwordRight) return Refuse(code, text, kCodeMoneyRefused, out ? GBK("资金密码错误") : GBK("银行密码错误"));
  // A known reference on this trading date returns the stored row as success, whatever kind or
  // amount the retry carries, so a resent request never moves money twice.
  if (!ask.reference.empty()) {
    std::string sql = std::string("SELECT ") + kTransferColumns +
                      " FROM bank_transfers WHERE customer_no = ?1 AND trading_date = ?2 AND client_ref = ?3";
    Statement st(db, sql.c_str());
    st.Bind(1, customerNo).Bind(2, core_.tradingDate()).Bind(3, ask.reference);
    if (st.Step() == SQLITE_ROW) {
      row = ReadTransfer(st);
      return true;
    }
  }
  // For a balance query the stored and returned amount is the bank balance.
  Cents amount = bank->balance;
  const std::string now = NowTime();
  if (!query) {
    auto parsed = ParseYuan(ask.amount);
    if (!parsed || *parsed <= 0)
      return Refuse(code, text, kCodeMoneyRefused, Format(GBK("转帐金额无效：%s"), ask.amount));
    amount = *parsed;
    // Compares the first five characters of the current time with the stored hours, as text. The
    // window includes the open time and excludes the close time: with hours 09:00 to 15:00, a time
    // starting 15:00 is refused.
    if (!bank->openTime.empty() && (now.substr(0, 5) < bank->openTime || now.substr(0, 5) >= bank->closeTime))
      return Refuse(code, text, kCodeMoneyRefused,
                    Format(GBK("银行转帐时间为%s至%s，现在不能转帐"), bank->openTime, bank->closeTime));
    // Money coming in must be covered by the bank account's balance.
    if (in && bank->balance < amount)
      return Refuse(code, text, kCodeMoneyRefused, Format(GBK("银行余额不足：余额%s元"), FormatCents(bank->balance)));
    if (out) {
      // Money going out must be covered by the futures account's withdrawable funds.
      Cents withdrawable = core_.Funds(customerNo).withdrawable;
      if (withdrawable < amount)
        return Refuse(code, text, kCodeMoneyRefused, Format(GBK("可取资金不足：可取%s元"), FormatCents(withdrawable)));
    }
    // Sums this bank account's transfers of the same kind on the current trading date. Balance
    // queries have their own kind and never count. With a limit of 5000000 cents and 4000000 done,
    // 1000000 passes exactly and 1500000 is refused.
    if (bank->dailyLimit >= 0) {
      Statement st(db,
                   "SELECT COALESCE(SUM(amount), 0) FROM bank_transfers WHERE customer_no = ?1 AND bank_code = ?2"
                   " AND bank_account = ?3 AND trading_date = ?4 AND kind = ?5");
      st.Bind(1, customerNo).Bind(2, ask.bankCode).Bind(3, ask.bankAccount).Bind(4, core_.tradingDate()).Bind(5, kind);
      Cents done = st.Step() == SQLITE_ROW ? st.Int(0) : 0;
      if (done + amount > bank->dailyLimit)
        return Refuse(code, text, kCodeMoneyRefused,
                      Format(GBK("超过银行单日转帐限额%s元（今日已转%s元）"), FormatCents(bank->dailyLimit),
                             FormatCents(done)));
    }
  }

  // The row is built before the transaction opens, and only its serial is filled inside.
  row = {};
  row.customerNo = customerNo;
  row.tradingDate = core_.tradingDate();
  row.operTime = now;
  row.kindCode = kind;
  row.bankCode = ask.bankCode;
  row.bankNameUtf8 = bank->nameUtf8;
  row.bankAccount = ask.bankAccount;
  row.amount = amount;
  row.statusUtf8 = UTF8_TEXT("已处理");
  row.resultUtf8 = query ? UTF8_TEXT("查询成功") : UTF8_TEXT("转帐成功");
  row.reference = ask.reference;

  // The transfer, the cash flow and the bank's balance are stored as one.
  Transaction tx(db);
  TradingStore& store = core_.store();
  auto serial = store.NextCounter("transfer_serial", 1);
  // Each later step is chained with &&, so after one failure no further statement runs and Commit
  // is never attempted.
  bool ok = tx.ok() && serial.has_value();
  if (ok) row.serial = *serial;
  Statement ins(db,
                "INSERT INTO bank_transfers (serial, customer_no, trading_date, oper_time, kind, bank_code, bank_name,"
                " bank_account, amount, status, result, client_ref)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  ins.Bind(1, row.serial).Bind(2, customerNo).Bind(3, row.tradingDate).Bind(4, row.operTime).Bind(5, kind);
  ins.Bind(6, row.bankCode).Bind(7, row.bankNameUtf8).Bind(8, row.bankAccount).Bind(9, amount);
  ins.Bind(10, row.statusUtf8).Bind(11, row.resultUtf8).Bind(12, row.reference);
  ok = ok && ins.Run();
  // Balance queries store only their row and move no money.
  if (!query) {
    CashFlow c;
    c.date = core_.tradingDate();
    // Money coming in raises futures cash and lowers the bank balance by the same amount, and
    // money going out does the reverse. For 100000 cents coming in: cash +100000, bank -100000.
    c.amount = in ? amount : -amount;
    c.summaryUtf8 = in ? UTF8_TEXT("银期转帐入金") : UTF8_TEXT("银期转帐出金");
    // Transfers and paid reservations book the same move type.
    c.moveType = "6";
    c.bankUtf8 = bank->nameUtf8;
    ok = ok && store.BookCash(customerNo, c);
    ok = ok && CreditBank(db, customerNo, ask.bankCode, ask.bankAccount, in ? -amount : amount);
  }
  if (!ok || !tx.Commit()) return Refuse(code, text, kCodeMoneyRefused, GBK("转帐保存失败"));
  return true;
}

// Every transfer and query row of one trading date, in serial order.
std::vector<TransferRow> BankService::TransfersOf(const std::string& customerNo, const std::string& tradingDate) {
  std::string sql = std::string("SELECT ") + kTransferColumns +
                    " FROM bank_transfers WHERE customer_no = ?1 AND trading_date = ?2 ORDER BY serial";
  Statement st(core_.database(), sql.c_str());
  st.Bind(1, customerNo).Bind(2, tradingDate);
  return ReadRows<TransferRow>(st, ReadTransfer);
}

// Sums filed rows (state 0) over every trading date; 0 when there are none.
Cents BankService::Held(const std::string& customerNo) {
  Statement st(core_.database(), "SELECT COALESCE(SUM(amount), 0) FROM reservations WHERE customer_no = ?1 AND state = 0");
  st.Bind(1, customerNo);
  return st.Step() == SQLITE_ROW ? st.Int(0) : 0;
}

// Filing moves no money: it only stores a state-0 row, which Held then counts until
// PayReservations or Cancel changes its state.
bool BankService::Reserve(const std::string& customerNo, bool fundsPasswordRight, const std::string& amountText,
                          const std::string& bankAccount, const std::string& bankCode, const std::string& reference,
                          ReservationRow& row, int& code, std::string& text) {
  Database& db = core_.database();
  if (!fundsPasswordRight) return Refuse(code, text, kCodeMoneyRefused, GBK("资金密码错误"));
  if (!reference.empty()) {
    std::string sql = std::string("SELECT ") + kReservationColumns +
                      " FROM reservations WHERE customer_no = ?1 AND trading_date = ?2 AND client_ref = ?3";
    Statement st(db, sql.c_str());
    st.Bind(1, customerNo).Bind(2, core_.tradingDate()).Bind(3, reference);
    if (st.Step() == SQLITE_ROW) {
      row = ReadReservation(st);
      return true;
    }
  }
  // Reservations may only target accounts in withdrawal_accounts, a separate list from the
  // bank_accounts used by transfers.
  Statement bank(db,
                 "SELECT bank_name FROM withdrawal_accounts WHERE customer_no = ?1 AND bank_code = ?2"
                 " AND bank_account = ?3");
  bank.Bind(1, customerNo).Bind(2, bankCode).Bind(3, bankAccount);
  if (bank.Step() != SQLITE_ROW)
    return Refuse(code, text, kCodeMoneyRefused, Format(GBK("该银行帐号不能预约出金：%s"), bankAccount));
  auto amount = ParseYuan(amountText);
  if (!amount || *amount <= 0) return Refuse(code, text, kCodeMoneyRefused, Format(GBK("出金金额无效：%s"), amountText));
  Cents withdrawable = core_.Funds(customerNo).withdrawable;
  if (withdrawable < *amount)
    return Refuse(code, text, kCodeMoneyRefused, Format(GBK("可取资金不足：可取%s元"), FormatCents(withdrawable)));

  row = {};
  row.customerNo = customerNo;
  row.bankCode = bankCode;
  // The bank name is read from the statement still positioned on its found row.
  row.bankNameUtf8 = bank.Text(0);
  row.bankAccount = bankAccount;
  row.amount = *amount;
  // operDate is today's calendar date, which Reservations' history search filters on. tradingDate
  // is the core's trading date, which payment and the same-day listing use.
  row.operDate = FormatLocalNow("%Y%m%d");
  row.operTime = NowTime();
  row.tradingDate = core_.tradingDate();
  row.reference = reference;
  Transaction tx(db);
  auto serial = core_.store().NextCounter("reservation_serial", 1);
  bool ok = tx.ok() && serial.has_value();
  if (ok) row.serial = *serial;
  Statement ins(db,
                "INSERT INTO reservations (serial, customer_no, bank_code, bank_name, bank_account, amount, state,"
                " result, oper_date, oper_time, trading_date, client_ref)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, '', ?7, ?8, ?9, ?10)");
  ins.Bind(1, row.serial).Bind(2, customerNo).Bind(3, bankCode).Bind(4, row.bankNameUtf8).Bind(5, bankAccount);
  ins.Bind(6, row.amount).Bind(7, row.operDate).Bind(8, row.operTime).Bind(9, row.tradingDate).Bind(10, reference);
  ok = ok && ins.Run();
  if (!ok || !tx.Commit()) return Refuse(code, text, kCodeMoneyRefused, GBK("预约出金保存失败"));
  return true;
}

bool BankService::Cancel(const std::string& customerNo, bool fundsPasswordRight, const std::string& serial,
                         int& code, std::string& text) {
  Database& db = core_.database();
  if (!fundsPasswordRight) return Refuse(code, text, kCodeMoneyRefused, GBK("资金密码错误"));
  // Only 1 to 18 digits pass, so stoll can neither throw nor overflow. Any other text is reported
  // as no such reservation.
  bool digits = !serial.empty() && serial.size() <= 18 && serial.find_first_not_of("0123456789") == std::string::npos;
  std::optional<ReservationState> state;
  if (digits) {
    // Matching on customer_no means a customer finds only their own reservations.
    Statement st(db, "SELECT state FROM reservations WHERE serial = ?1 AND customer_no = ?2");
    st.Bind(1, static_cast<int64_t>(std::stoll(serial))).Bind(2, customerNo);
    if (st.Step() == SQLITE_ROW) state = static_cast<ReservationState>(st.Int(0));
  }
  if (!state) return Refuse(code, text, kCodeMoneyRefused, Format(GBK("没有该笔预约出金：%s"), serial));
  // Only a still-filed reservation can be cancelled. Otherwise the reply names its current state.
  if (*state != ReservationState::kFiled)
    return Refuse(code, text, kCodeMoneyRefused,
                  Format(GBK("该笔预约出金%s，不能撤销"), Utf8ToGbk(ReservationStateText(*state))));
  Transaction tx(db);
  // The state = 0 condition makes this a compare-and-set. If the row was paid or failed after the
  // read above, 0 rows change and the cancel fails.
  Statement upd(db, "UPDATE reservations SET state = 2, result = ?1 WHERE serial = ?2 AND state = 0");
  upd.Bind(1, UTF8_TEXT("客户撤销")).Bind(2, static_cast<int64_t>(std::stoll(serial)));
  if (!tx.ok() || !upd.Run() || db.Changes() != 1 || !tx.Commit())
    return Refuse(code, text, kCodeMoneyRefused, GBK("撤销保存失败"));
  return true;
}

// Kind "2" searches history by operation date, both ends inclusive, narrowed to one serial unless
// `serial` is empty. It compares the serial as text, so "7" matches and "007" does not. Any other
// kind lists this trading date's rows plus rows still filed from earlier days.
std::vector<ReservationRow> BankService::Reservations(const std::string& customerNo, const std::string& kind,
                                                      const std::string& start, const std::string& end,
                                                      const std::string& serial) {
  std::string sql = std::string("SELECT ") + kReservationColumns + " FROM reservations WHERE customer_no = ?1 AND ";
  if (kind == "2") {
    sql += "oper_date >= ?2 AND oper_date <= ?3 AND (?4 = '' OR CAST(serial AS TEXT) = ?4) ORDER BY serial";
    Statement st(core_.database(), sql.c_str());
    st.Bind(1, customerNo).Bind(2, start).Bind(3, end).Bind(4, serial);
    return ReadRows<ReservationRow>(st, ReadReservation);
  }
  sql += "(trading_date = ?2 OR state = 0) ORDER BY serial";
  Statement st(core_.database(), sql.c_str());
  st.Bind(1, customerNo).Bind(2, core_.tradingDate());
  return ReadRows<ReservationRow>(st, ReadReservation);
}

bool BankService::PayReservations(const std::string& date) {
  Database& db = core_.database();
  std::vector<ReservationRow> filed;
  {
    // Takes every reservation still filed up to `date`, in serial order, so a customer's earlier
    // reservation is checked and booked before a later one.
    std::string sql = std::string("SELECT ") + kReservationColumns +
                      " FROM reservations WHERE state = 0 AND trading_date <= ?1 ORDER BY serial";
    Statement st(db, sql.c_str());
    st.Bind(1, date);
    filed = ReadRows<ReservationRow>(st, ReadReservation);
  }
  bool ok = true;
  for (const ReservationRow& r : filed) {
    // What the account could withdraw before this reservation was held.
    Cents free = core_.FundsBeforeHolds(r.customerNo).withdrawable;
    bool pay = free >= r.amount;
    // Marked first, and only while still filed: a reservation is paid once.
    Statement upd(db, "UPDATE reservations SET state = ?1, result = ?2 WHERE serial = ?3 AND state = 0");
    // A shortfall marks the row failed, so it is neither held nor tried again.
    upd.Bind(1, static_cast<int64_t>(pay ? ReservationState::kPaid : ReservationState::kFailed));
    upd.Bind(2, pay ? UTF8_TEXT("出金成功") : UTF8_TEXT("可取资金不足，未出金")).Bind(3, r.serial);
    ok = ok && upd.Run();
    // Booking follows only a row this loop actually moved from filed to paid. Once ok is false,
    // every later reservation is neither marked nor paid, and the function returns false.
    if (!ok || db.Changes() != 1 || !pay) continue;
    // The money leaves the futures account and reaches the bank account,
    // as a transfer out does.
    CashFlow c;
    c.date = date;
    c.amount = -r.amount;
    c.summaryUtf8 = UTF8_TEXT("预约出金");
    c.moveType = "6";
    c.bankUtf8 = r.bankNameUtf8;
    // Books the same cash move and bank credit as a transfer out, dated with the payment date.
    ok = ok && core_.store().BookCash(r.customerNo, c);
    ok = ok && CreditBank(db, r.customerNo, r.bankCode, r.bankAccount, r.amount);
  }
  return ok;
}

}  // namespace vk::sim
