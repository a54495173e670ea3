// The broker's trading core: reference data, the market simulator, the
// matching engine, orders, fills, positions, funds, deposits and
// withdrawals, the day's settlement and statements, notices and bank
// accounts, all kept in SQLite (prepared statements only).
//
// Every call runs on the broker's event-loop thread (handlers, the ticker,
// SimBroker::WithTrading); the core itself takes no lock.
//
// Money is held in fen and prices in thousandths (reference_data.h), so
// balances, margins and profits add up exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "simbroker/database.h"
#include "simbroker/market.h"
#include "simbroker/reference_data.h"
#include "simbroker/seed.h"

namespace vk::sim {

class PushHub;

// Refusal codes of the trading functions (reply field 5).
constexpr int kCodeOrderRefused = 2001;    // 5011 refused by a check
constexpr int kCodeCancelRefused = 2002;   // 5012 refused
constexpr int kCodeBadQuery = 2003;        // a query's fields are out of range
constexpr int kCodeNoStatement = 2004;     // nothing to confirm
constexpr int kCodeQuoteRefused = 2005;    // 5450 / 5007 refused

struct TradingOptions {
  uint64_t marketSeed = 20240709;
  std::string tradingDate;  // "" : the stored date, else today (moved to a weekday)
};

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

struct FundsView {
  Cents preBalance = 0, deposit = 0, withdraw = 0, closePnl = 0, fees = 0;
  Cents floatPnl = 0, longMargin = 0, shortMargin = 0, frozenMargin = 0, frozenFee = 0;
  Cents staticEquity = 0, equity = 0, available = 0, withdrawable = 0;
  double risk = 0;  // margin / equity
  std::string riskLevel = "0";
  Cents margin() const { return longMargin + shortMargin; }
};

struct CashFlow {
  int64_t serial = 0;
  std::string date;
  Cents amount = 0;  // > 0 deposit, < 0 withdrawal
  std::string summaryUtf8, moveType = "1", fundType = "1", bankUtf8;
};

// Closable lots of one side of a contract.
struct Closable {
  int closable = 0, closableToday = 0;
};

class TradingCore {
 public:
  TradingCore(Database& db, PushHub& push) : db_(db), push_(push) {}

  // Schema, stored state, today's contracts and market.
  bool Open(const TradingOptions& options, std::string& error);
  // Per-account trading data of the seed: settings replaced every time;
  // funds, trading codes and the simulated history only for an account the
  // core has not seen before.
  bool ImportSeed(const std::vector<SeedAccount>& accounts, std::string& error);

  const std::string& tradingDate() const { return tradingDate_; }

  // ---- reference data and market ----
  const std::vector<ContractRef>& contracts() const { return contracts_; }
  // Index of a listed contract (exact code first, then regardless of case);
  // -1 when not listed.
  int FindContract(std::string_view code) const;
  const ProductInfo& ProductOf(int contract) const;
  const ExchangeInfo& ExchangeOf(int contract) const;
  const Quote& QuoteOf(int contract) const { return market_.quote(static_cast<size_t>(contract)); }
  std::string Price(int contract, PriceM p) const;  // with the product's decimals
  std::vector<TradeCodeRef> TradeCodes(const std::string& customerNo);

  // One step of the market: quotes move, resting orders that the market
  // crosses are filled, registered quotes are pushed.
  void Tick();
  // Sets a contract's quote by hand (it stays until the next day) and fills
  // what it crosses. False for an unknown contract or an impossible quote.
  bool SetQuote(const std::string& contract, PriceM last, PriceM bid, PriceM ask, int bidVol, int askVol);
  // End of the trading day: unfilled orders are cancelled by the exchange,
  // every account is settled, the next weekday begins.
  void RollDay();
  // Orders to an exchange are rejected there with `text` ("" clears).
  void SetExchangeRejection(const std::string& exchange, const std::string& gbkText);

  // ---- orders ----
  struct OrderRequest {
    std::string exchange, contract, buySell, openClose, hedge, quantity, price, tradeCode, seat;
  };
  // Validates and places an order. On success `order` holds the order as
  // accepted (status n) and the reports follow as pushes; otherwise
  // `gbkText` says why.
  bool PlaceOrder(const std::string& customerNo, const OrderRequest& request, Order& order, std::string& gbkText);
  // Cancels an order of the customer; the order after the cancel, or the
  // refusal text.
  bool CancelOrder(const std::string& customerNo, const std::string& orderNo, const std::string& seat, Order& order,
                   std::string& gbkText);
  std::optional<Order> FindOrder(int64_t orderNo);
  std::vector<Order> OrdersOf(const std::string& customerNo, const std::string& date);
  std::vector<Trade> TradesOf(const std::string& customerNo, const std::string& date);
  // Trades of earlier days between the dates (inclusive), after trade
  // number `after`, at most `limit`.
  std::vector<Trade> HistoryTrades(const std::string& customerNo, const std::string& start, const std::string& end,
                                   int64_t after, int limit);
  std::vector<Position> Positions(const std::string& customerNo);
  FundsView Funds(const std::string& customerNo);
  Closable ClosableLots(const std::string& customerNo, int contract, const std::string& buySell,
                        const std::string& hedge);
  // Lots that the available funds can open at `price`.
  int OpenableLots(const std::string& customerNo, int contract, PriceM price);

  // Books an order and fills it at once at `price` on `date` (the history
  // of an account; tests). No push, the market is not touched. False when
  // the close finds too few lots.
  bool FillAt(const std::string& customerNo, const std::string& contract, const std::string& buySell,
              const std::string& openClose, int lots, PriceM price, const std::string& date, const std::string& time);

  // ---- deposits and withdrawals ----
  bool BookCash(const std::string& customerNo, Cents amount, const std::string& date, const std::string& summaryUtf8,
                const std::string& bankUtf8, const std::string& moveType = "1");
  std::vector<CashFlow> CashFlows(const std::string& customerNo, const std::string& start, const std::string& end,
                                  const std::string& direction);

  // ---- start-up services ----
  std::string NoticeText(const std::string& customerNo);  // GBK
  std::vector<std::vector<std::string>> BankAccounts(const std::string& customerNo);        // GBK values
  std::vector<std::vector<std::string>> WithdrawalAccounts(const std::string& customerNo);  // GBK values
  // Daily ("1") or monthly ("2") statement lines (GBK) of the last settled
  // day; empty when the account has never been settled.
  std::vector<std::string> StatementLines(const std::string& customerNo, const std::string& kind);
  std::string LastSettledDate(const std::string& customerNo);
  bool ConfirmStatement(const std::string& customerNo, std::string& gbkText);
  bool StatementConfirmed(const std::string& customerNo);

  // ---- quote registrations (per session) ----
  // mode "-1" replaces the list, "-2" adds one, "-3" removes one.
  bool RegisterQuotes(uint64_t sessionId, const std::string& customerNo, const std::string& mode,
                      const std::string& items, std::string& gbkText);
  std::vector<std::string> RegisteredQuotes(uint64_t sessionId) const;
  void ForgetSession(uint64_t sessionId);

  // ---- record layouts (reply and push texts, GBK) ----
  std::vector<std::string> OrderFields(const Order& o) const;  // OrderInfo fields 0..30
  std::string OrderRow(const Order& o) const;                    // 5009 row
  std::string PlaceReply(const Order& o) const;                  // 5011 reply
  std::string OrderReport(const Order& o, bool cancelReport, const std::string& cancelResult) const;  // 15002/15004
  std::string TradeRow(const Trade& t) const;                    // 5003 row
  std::string TradeReport(const Trade& t, const Order& o) const; // 15005
  std::string HistoryRow(const Trade& t, const std::string& nextKey) const;  // 5403 row
  std::string PositionRow(const Position& p) const;              // 5004 row
  std::string FundsReply(const std::string& customerNo, const FundsView& f) const;  // 5002 reply
  std::string CashFlowRow(const CashFlow& c) const;              // 5006 row
  std::string QuoteValues(int contract) const;                   // 23 values, reply fields 5..27 of 5007
  std::string QuotePush(int contract) const;                     // 15001
  std::string ContractRow(int contract) const;                   // 5008 row
  static std::string PushHeader(int code, const std::string& customerNo);

 private:
  struct Registration {
    std::string customerNo;
    std::set<int> contracts;
  };

  bool CreateSchema(std::string& error);
  std::string State(const std::string& key, const std::string& fallback);
  void SetState(const std::string& key, const std::string& value);
  int64_t NextCounter(const char* key, int64_t first);
  std::string NextStamp();
  void ListAndOpenMarket(const std::string& date, const std::map<std::string, PriceM>& carried);

  // Money of one lot at a price.
  Cents MarginFor(int contract, PriceM price, int lots) const;
  Cents FeeFor(int contract, PriceM price, int lots) const;

  std::optional<Position> LoadPosition(const std::string& customerNo, const std::string& contract, int direction,
                                       const std::string& hedge);
  void SavePosition(const Position& p);
  void SaveOrder(const Order& o);
  bool InsertOrder(Order& o);
  void AddToFunds(const std::string& customerNo, Cents closePnl, Cents fees);
  // Lots of active closing orders against one position side: [0] plain
  // close, [1] close-today.
  std::pair<int, int> PendingCloses(const std::string& customerNo, const std::string& contract, int direction,
                                    const std::string& hedge);

  // Fills `lots` of an order at `price`; returns the trade (or nullopt when
  // the position cannot take the close).
  std::optional<Trade> ApplyFill(Order& o, int lots, PriceM price, const std::string& date, const std::string& time);
  void MatchOrder(Order& o);
  void MatchContract(int contract);
  void MatchAll();
  void ReportOrder(const Order& o, int code, const std::string& cancelResult = {});
  void PushQuotes(const std::vector<size_t>& changed);
  void PushQuoteToSession(uint64_t sessionId, int contract);

  void SettleAccount(const std::string& customerNo, const std::string& date,
                     const std::function<PriceM(const std::string& contract)>& settlePrice);
  void SimulateHistory(const std::string& customerNo, int days);
  std::vector<std::string> DailyStatement(const std::string& customerNo, const std::string& date);
  std::vector<std::string> MonthlyStatement(const std::string& customerNo, const std::string& date);

  Database& db_;
  PushHub& push_;
  TradingOptions options_;
  std::string tradingDate_;
  std::vector<ContractRef> contracts_;
  std::map<std::string, int> byCode_;
  MarketSimulator market_;
  std::map<std::string, std::string> rejections_;  // exchange -> text
  std::map<uint64_t, Registration> registrations_;
};

// "HH:MM:SS" of the wall clock.
std::string NowTime();
// A GBK text with its first "%s" (and second) replaced by values; the values
// are data, never formats.
std::string Format(const std::string& gbkFormat, const std::string& a);
std::string Format(const std::string& gbkFormat, const std::string& a, const std::string& b);

}  // namespace vk::sim
