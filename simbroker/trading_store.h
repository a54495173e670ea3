// The trading store: the schema of the broker's trading data, its rows
// (orders, trades, positions, funds, deposits and withdrawals,
// settlements, the accounts' trading settings) and its counters, in SQLite
// through prepared statements only.
//
// Every write says whether it was stored; callers group writes that must
// agree in one Transaction and tell nobody of them before it is committed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simbroker/database.h"
#include "simbroker/reference_data.h"
#include "simbroker/seed.h"

namespace vk::sim {

struct Order {
  int64_t orderNo = 0;
  std::string customerNo, tradingDate, contract;
  std::string buySell, openClose, hedge;  // "0"/"1", "0"/"1"/"2", "0"/"1"
  int lots = 0;
  PriceM price = 0;
  int filled = 0;
  int64_t fillAmount = 0;  // sum of price x lots of the fills
  char status = 'n';
  std::string tradeCode, seat, orderTime, declareTime, cancelTime, systemNo, note, stamp;
  Cents frozenMargin = 0, frozenFee = 0;  // still held for the unfilled lots
  // The client's order reference ("" for none): unique to the customer and
  // the trading day.
  std::string clientRef;
  int remaining() const { return lots - filled; }
};

struct Trade {
  int64_t tradeNo = 0, orderNo = 0;
  std::string customerNo, tradingDate, contract, buySell, openClose, hedge;
  int lots = 0;
  PriceM price = 0;
  std::string tradeCode, seat, systemNo, tradeTime;
  Cents fee = 0, closePnl = 0;
};

struct Position {
  std::string customerNo, contract;
  int direction = 0;  // 0 long, 1 short
  std::string hedge = "0";
  std::string tradeCode, seat;
  int ydLots = 0, todayLots = 0;
  int64_t ydCost = 0, todayCost = 0, openCost = 0;  // sums of price x lots
  int lots() const { return ydLots + todayLots; }
};

// The stored money of an account for the day.
struct FundsRow {
  Cents preBalance = 0, deposit = 0, withdraw = 0, closePnl = 0, fees = 0;
};

struct CashFlow {
  int64_t serial = 0;
  std::string date;
  Cents amount = 0;  // > 0 deposit, < 0 withdrawal
  std::string summaryUtf8, moveType = "1", fundType = "1", bankUtf8;
};

// One settled day of an account.
struct SettlementRow {
  std::string date;
  Cents pre = 0, deposit = 0, withdraw = 0, closePnl = 0, positionPnl = 0, fees = 0, balance = 0, margin = 0;
};

// One position line of a settled day.
struct SettledPosition {
  std::string contract;
  int direction = 0;
  std::string hedge;
  int lots = 0, todayLots = 0;
  int64_t openCost = 0;
  PriceM settle = 0;
  Cents pnl = 0, margin = 0;
};

// Lots of active closing orders against one position side.
struct PendingCloses {
  int close = 0, closeToday = 0;
};

class TradingStore {
 public:
  explicit TradingStore(Database& db) : db_(db) {}
  Database& db() { return db_; }

  bool CreateSchema(std::string& error);

  // ---- broker state and counters ----
  std::string State(const std::string& key, const std::string& fallback);
  bool SetState(const std::string& key, const std::string& value);
  // The next value of a counter (`first` for a new one); nullopt when it
  // could not be stored. Inside a transaction it is taken back with it.
  std::optional<int64_t> NextCounter(const char* key, int64_t first);
  // Order stamp: a 12-digit counter that grows with each change.
  std::optional<std::string> NextStamp();
  // The exchange's system number of an order: 8 digits.
  std::optional<std::string> NextSystemNo();

  // ---- accounts' trading settings ----
  // The notice, bank accounts and trading codes of a seeded account, and
  // for an account not seen before its funds (`isNew` says which).
  bool ImportAccount(const SeedAccount& a, bool& isNew);
  std::vector<std::string> Customers();  // every account with funds
  std::string CustomerName(const std::string& customerNo);  // UTF-8
  std::vector<TradeCodeRef> TradeCodes(const std::string& customerNo);
  std::string Notice(const std::string& customerNo);  // UTF-8
  std::vector<std::vector<std::string>> BankAccounts(const std::string& customerNo);        // UTF-8 values
  std::vector<std::vector<std::string>> WithdrawalAccounts(const std::string& customerNo);  // UTF-8 values

  // ---- orders ----
  // Every change of an order gives it a new stamp.
  bool InsertOrder(Order& o);  // gives the order its number and stamp
  bool SaveOrder(Order& o);    // gives the order a new stamp
  std::optional<Order> FindOrder(int64_t orderNo);
  // The customer's order of the day that carried this client reference.
  std::optional<Order> FindOrderByReference(const std::string& customerNo, const std::string& date,
                                            const std::string& clientRef);
  std::vector<Order> OrdersOf(const std::string& customerNo, const std::string& date);
  // Orders the market can still fill (a, p), of one contract or ("") all.
  std::vector<Order> MatchableOrders(const std::string& contract);
  // Orders not finished yet (n, a, p).
  std::vector<Order> OpenOrders();
  // Contracts held or with open orders.
  std::vector<std::string> ContractsInUse();
  PendingCloses Pending(const std::string& customerNo, const std::string& contract, int direction,
                        const std::string& hedge);
  // Margin and fees frozen by the account's open orders.
  std::pair<Cents, Cents> Frozen(const std::string& customerNo);

  // ---- trades ----
  bool InsertTrade(Trade& t);  // gives the trade its number
  std::vector<Trade> TradesOf(const std::string& customerNo, const std::string& date);
  // Trades between the dates (inclusive), before `today`, after trade
  // number `after`, at most `limit`.
  std::vector<Trade> HistoryTrades(const std::string& customerNo, const std::string& start, const std::string& end,
                                   const std::string& today, int64_t after, int limit);
  std::vector<Trade> TradesBetween(const std::string& customerNo, const std::string& from, const std::string& to);

  // ---- positions ----
  std::optional<Position> LoadPosition(const std::string& customerNo, const std::string& contract, int direction,
                                       const std::string& hedge);
  bool SavePosition(const Position& p);  // a position without lots is removed
  std::vector<Position> Positions(const std::string& customerNo);

  // ---- funds, deposits and withdrawals ----
  std::optional<FundsRow> LoadFunds(const std::string& customerNo);
  bool AddToFunds(const std::string& customerNo, Cents closePnl, Cents fees);
  // The next day begins with `balance`.
  bool StartFunds(const std::string& customerNo, Cents balance);
  // A deposit (> 0) or withdrawal (< 0): the flow and the funds.
  bool BookCash(const std::string& customerNo, CashFlow& c);
  std::vector<CashFlow> CashFlows(const std::string& customerNo, const std::string& start, const std::string& end,
                                  const std::string& direction);

  // ---- settlements ----
  bool SaveSettlement(const std::string& customerNo, const SettlementRow& s,
                      const std::vector<SettledPosition>& positions);
  bool IsSettled(const std::string& customerNo, const std::string& date);
  std::vector<SettlementRow> Settlements(const std::string& customerNo, const std::string& from,
                                         const std::string& to);
  std::vector<SettledPosition> SettledPositions(const std::string& customerNo, const std::string& date);
  std::string LastSettledDate(const std::string& customerNo);
  bool Confirm(const std::string& customerNo, const std::string& date, const std::string& at);
  bool Confirmed(const std::string& customerNo, const std::string& date);
  // The settlement prices of a day, fixed the first time the day is
  // settled: a settlement repeated after a failure uses the same prices.
  bool FixSettlePrices(const std::string& date, const std::map<std::string, PriceM>& prices);
  std::map<std::string, PriceM> SettlePrices(const std::string& date);

 private:
  Database& db_;
};

}  // namespace vk::sim
