// The broker's trading core: it takes the trading requests (orders,
// cancels, queries, quote registrations) and the market's steps and the
// end of the day, and puts its parts together:
//   trading_store.h        the schema, rows and counters (SQLite)
//   listing.h              the day's contracts and their quotes
//   order_checks.h         the checks of a new order (no storage)
//   matching.h             when the market fills an order, what a fill changes
//   funds.h                margin, fees, funds, openable and closable lots
//   settlement.h           the settlement of an account's day
//   statements.h           the daily and monthly statements
//   quote_registrations.h  the sessions' quote registrations and pushes
//   trading_layouts.h      the reply and push layouts
//
// Every request's writes that must agree are one transaction, and nobody is
// told of a change (reply or push) before it is stored. Every call runs on
// the broker's event-loop thread (handlers, the ticker,
// SimBroker::WithTrading); the core itself takes no lock.
//
// Money is held in fen and prices in thousandths (reference_data.h), so
// balances, margins and profits add up exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simbroker/bank.h"
#include "simbroker/cond_orders.h"
#include "simbroker/database.h"
#include "simbroker/funds.h"
#include "simbroker/listing.h"
#include "simbroker/market.h"
#include "simbroker/order_checks.h"
#include "simbroker/quote_registrations.h"
#include "simbroker/reference_data.h"
#include "simbroker/seed.h"
#include "simbroker/stop_orders.h"
#include "simbroker/texts.h"
#include "simbroker/trading_layouts.h"
#include "simbroker/trading_store.h"

namespace vk::sim {

class PushHub;

// Refusal codes of the trading functions (reply field 5).
constexpr int kCodeOrderRefused = 2001;    // 5011 refused by a check
constexpr int kCodeCancelRefused = 2002;   // 5012 refused
constexpr int kCodeBadQuery = 2003;        // a query's fields are out of range
constexpr int kCodeNoStatement = 2004;     // nothing to confirm
constexpr int kCodeQuoteRefused = 2005;    // 5450 / 5007 refused
constexpr int kCodeStopOrderRefused = 2010;  // 5473 / 5475 / 5476 refused

struct TradingOptions {
  uint64_t marketSeed = 20240709;
  std::string tradingDate;  // "" : the stored date, else today (moved to a weekday)
};

class TradingCore {
 public:
  using OrderRequest = vk::sim::OrderRequest;

  TradingCore(Database& db, PushHub& push) : db_(db), store_(db), push_(push), quotes_(listing_, push) {}

  // Schema, stored state, today's contracts and market; the days that
  // passed since the stored day are settled.
  bool Open(const TradingOptions& options, std::string& error);
  // Per-account trading data of the seed: settings replaced every time;
  // funds, trading codes and the simulated history only for an account the
  // core has not seen before.
  bool ImportSeed(const std::vector<SeedAccount>& accounts, std::string& error);

  const std::string& tradingDate() const { return tradingDate_; }
  TradingStore& store() { return store_; }
  Database& database() { return db_; }

  // ---- reference data and market ----
  const Listing& listing() const { return listing_; }
  const std::vector<ContractRef>& contracts() const { return listing_.contracts(); }
  // Index of a listed contract (exact code first, then regardless of case);
  // -1 when not listed.
  int FindContract(std::string_view code) const { return listing_.Find(code); }
  const ProductInfo& ProductOf(int contract) const { return listing_.ProductOf(contract); }
  const ExchangeInfo& ExchangeOf(int contract) const { return listing_.ExchangeOf(contract); }
  const Quote& QuoteOf(int contract) const { return listing_.QuoteOf(contract); }
  std::string Price(int contract, PriceM p) const { return listing_.Price(contract, p); }
  std::vector<TradeCodeRef> TradeCodes(const std::string& customerNo) { return store_.TradeCodes(customerNo); }

  // One step of the market: quotes move, resting orders that the market
  // crosses are filled, registered quotes are pushed, stop orders the last
  // prices touch fire. Throws when a fill
  // could not be stored (the order stays as it was).
  void Tick();
  // Sets a contract's quote by hand (it stays until the next day), fills
  // what it crosses and fires the stop orders it touches. False for an unknown contract, an impossible quote or
  // a fill that could not be stored.
  bool SetQuote(const std::string& contract, PriceM last, PriceM bid, PriceM ask, int bidVol, int askVol);
  // End of the trading day: unfilled orders are cancelled by the exchange,
  // every account is settled, the next weekday begins. All of it is stored
  // as one, at settlement prices fixed the first time the day is settled:
  // false (and nothing changed) when it could not be stored.
  bool RollDay();
  // Orders to an exchange are rejected there with `text` ("" clears).
  void SetExchangeRejection(const std::string& exchange, const std::string& gbkText);

  // ---- orders ----
  // Checks and places an order. On success `order` holds the order as
  // accepted (status n) and the exchange's answer (stored with it) and the
  // fills follow as pushes; otherwise `gbkText` says why and nothing is
  // stored or pushed. `alongWith` (optional) stores what belongs to the new
  // order in the order's own transaction (it gets the numbered order); its
  // false makes the placement fail as not stored ("委托保存失败").
  bool PlaceOrder(const std::string& customerNo, const OrderRequest& request, Order& order, std::string& gbkText,
                  const std::function<bool(const Order&)>& alongWith = {});
  // The contract the request names (its product, exchange and quote) and
  // the account's trading codes: what any order is checked against before
  // funds and positions (all nullptr and no codes when it is not listed).
  OrderCheckInput ContractCheckInput(const std::string& customerNo, const OrderRequest& r);
  // Cancels an order of the customer; the order after the cancel, or the
  // refusal text.
  bool CancelOrder(const std::string& customerNo, const std::string& orderNo, const std::string& seat, Order& order,
                   std::string& gbkText);
  std::optional<Order> FindOrder(int64_t orderNo) { return store_.FindOrder(orderNo); }
  // Today's order of the customer that carried this client reference.
  std::optional<Order> OrderByReference(const std::string& customerNo, const std::string& clientRef) {
    return store_.FindOrderByReference(customerNo, tradingDate_, clientRef);
  }
  std::vector<Order> OrdersOf(const std::string& customerNo, const std::string& date) {
    return store_.OrdersOf(customerNo, date);
  }
  std::vector<Trade> TradesOf(const std::string& customerNo, const std::string& date) {
    return store_.TradesOf(customerNo, date);
  }
  // Trades of earlier days between the dates (inclusive), after trade
  // number `after`, at most `limit`.
  std::vector<Trade> HistoryTrades(const std::string& customerNo, const std::string& start, const std::string& end,
                                   int64_t after, int limit) {
    return store_.HistoryTrades(customerNo, start, end, tradingDate_, after, limit);
  }
  std::vector<Position> Positions(const std::string& customerNo) { return store_.Positions(customerNo); }
  // The funds; their withdrawable part is less what filed reservations
  // hold until the day's settlement pays them out.
  FundsView Funds(const std::string& customerNo);
  FundsView FundsBeforeHolds(const std::string& customerNo);
  Closable ClosableLots(const std::string& customerNo, int contract, const std::string& buySell,
                        const std::string& hedge);
  // Lots that the available funds can open at `price`.
  int OpenableLots(const std::string& customerNo, int contract, PriceM price);

  // Books an order and fills it at once at `price` on `date` (the history
  // of an account; tests). No push, the market is not touched. False when
  // the close finds too few lots (the order is then stored as an error) or
  // nothing could be stored.
  bool FillAt(const std::string& customerNo, const std::string& contract, const std::string& buySell,
              const std::string& openClose, int lots, PriceM price, const std::string& date, const std::string& time);

  // ---- stop-loss/take-profit orders (5473..5476) ----
  StopOrderBook& stops() { return stops_; }
  // ---- conditional orders (5477..5481) ----
  CondOrderBook& conds() { return conds_; }
  // The orders the broker holds for its customers, against the market as it
  // is now: stop orders first (in conditional mode they become conditional
  // orders), then conditional orders. Runs after every market step, every
  // quote set by hand and every request that may have made one due.
  void WatchTriggers();
  // A broker message (15007) to the customer's sessions: what the broker
  // did on its own account that the customer must know (a protection it
  // had to give up). Call once the change is stored.
  void TellCustomer(const std::string& customerNo, const std::string& gbkText);

  // ---- deposits and withdrawals ----
  bool BookCash(const std::string& customerNo, Cents amount, const std::string& date, const std::string& summaryUtf8,
                const std::string& bankUtf8, const std::string& moveType = "1");
  std::vector<CashFlow> CashFlows(const std::string& customerNo, const std::string& start, const std::string& end,
                                  const std::string& direction) {
    return store_.CashFlows(customerNo, start, end, direction);
  }

  // ---- the bank side: transfers, reservations, the funds password ----
  BankService& bank() { return bank_; }

  // ---- start-up services ----
  std::string NoticeText(const std::string& customerNo);                                    // GBK
  std::vector<std::vector<std::string>> BankAccounts(const std::string& customerNo);        // GBK values
  std::vector<std::vector<std::string>> WithdrawalAccounts(const std::string& customerNo);  // GBK values
  // Daily ("1") or monthly ("2") statement lines (GBK) of the last settled
  // day; empty when the account has never been settled.
  std::vector<std::string> StatementLines(const std::string& customerNo, const std::string& kind);
  std::string LastSettledDate(const std::string& customerNo) { return store_.LastSettledDate(customerNo); }
  bool ConfirmStatement(const std::string& customerNo, std::string& gbkText);
  bool StatementConfirmed(const std::string& customerNo);

  // ---- quote registrations (per session) ----
  // mode "-1" replaces the list, "-2" adds one, "-3" removes one.
  bool RegisterQuotes(uint64_t sessionId, const std::string& customerNo, const std::string& mode,
                      const std::string& items, std::string& gbkText) {
    return quotes_.Register(sessionId, customerNo, mode, items, gbkText);
  }
  std::vector<std::string> RegisteredQuotes(uint64_t sessionId) const { return quotes_.Contracts(sessionId); }
  void ForgetSession(uint64_t sessionId) { quotes_.Forget(sessionId); }

  // ---- record layouts (reply and push texts, GBK; see trading_layouts.h) ----
  std::vector<std::string> OrderFields(const Order& o) const { return vk::sim::OrderFields(listing_, o); }
  std::string OrderRow(const Order& o) const { return vk::sim::OrderRow(listing_, o); }
  std::string PlaceReply(const Order& o) const { return vk::sim::PlaceReply(listing_, o); }
  std::string OrderReport(const Order& o, bool cancelReport, const std::string& cancelResult) const {
    return vk::sim::OrderReport(listing_, o, cancelReport, cancelResult);
  }
  std::string TradeRow(const Trade& t) const { return vk::sim::TradeRow(listing_, t); }
  std::string TradeReport(const Trade& t, const Order& o) const { return vk::sim::TradeReport(listing_, t, o); }
  std::string HistoryRow(const Trade& t, const std::string& nextKey) const {
    return vk::sim::HistoryRow(listing_, t, nextKey);
  }
  std::string PositionRow(const Position& p) const { return vk::sim::PositionRow(listing_, p); }
  std::string FundsReply(const std::string& customerNo, const FundsView& f) const {
    return vk::sim::FundsReply(customerNo, f);
  }
  std::string CashFlowRow(const CashFlow& c) const { return vk::sim::CashFlowRow(c); }
  std::string QuoteValues(int contract) const { return vk::sim::QuoteValues(listing_, contract); }
  std::string QuotePush(int contract) const { return vk::sim::QuotePush(listing_, contract); }
  std::string ContractRow(int contract) const { return vk::sim::ContractRow(listing_, contract); }
  static std::string PushHeader(int code, const std::string& customerNo) {
    return vk::sim::PushHeader(code, customerNo);
  }

 private:
  // The market crosses an active order: fills it as far as it can, stores
  // the fill and pushes its report. False when the fill could not be stored.
  bool MatchOrder(Order& o);
  bool MatchOrders(const std::string& contract);  // "" : every contract
  // What a new order is checked against: the contract and codes, and the
  // funds (open) or the position it closes.
  OrderCheckInput CheckInputFor(const std::string& customerNo, const OrderRequest& r);
  // Stores a new order (status n) and the exchange's answer to it (a, or e
  // for a rejecting exchange) as one; `answered` is the order after it.
  bool StoreNewOrder(Order& o, Order& answered, const std::function<bool(const Order&)>& alongWith);
  // Pushes the quotes of `changed` and of the contracts filled since the
  // last push to the sessions that registered them, each once.
  void PushQuotesOf(std::vector<size_t> changed);
  enum class Filled { kYes, kNoPosition, kNotStored };
  // Stores a fill of `lots` at `price` (order, position, funds, trade) as
  // one; on kYes `o` and `trade` are as stored.
  Filled StoreFill(Order& o, int lots, PriceM price, const std::string& date, const std::string& time, Trade& trade);
  Filled BookFilledOrder(const std::string& customerNo, const std::string& contract, const std::string& buySell,
                         const std::string& openClose, int lots, PriceM price, const std::string& date,
                         const std::string& time);
  // A new account's simulated history; false when it could not be stored.
  bool SimulateHistory(const std::string& customerNo, int days);

  Database& db_;
  TradingStore store_;
  PushHub& push_;
  TradingOptions options_;
  std::string tradingDate_;
  Listing listing_;
  QuoteRegistrations quotes_;
  StopOrderBook stops_{*this};
  CondOrderBook conds_{*this};
  std::vector<size_t> filledQuotes_;  // contracts whose quote a fill changed, not pushed yet
  std::map<std::string, std::string> rejections_;  // exchange -> text
  BankService bank_{*this};
};

}  // namespace vk::sim
