/*
 * Implements the trading core: opening and rolling the trading day, importing seed accounts,
 * placing and cancelling orders, matching them against the quotes, booking fills, and serving
 * funds, statements and start-up lists. An order goes from PlaceOrder through CheckInputFor and
 * CheckOrder to StoreNewOrder, then is pushed and handed to MatchOrder, which uses StoreFill and
 * pushes the trade. The contracts whose quotes a fill moved collect in filledQuotes_ until
 * PushQuotesOf sends them. Open must run first, since it fixes tradingDate_ and opens listing_,
 * and the other methods read both.
 */
#include "simbroker/trading.h"

#include <algorithm>
#include <stdexcept>

#include "platform/gbk.h"
#include "simbroker/matching.h"
#include "simbroker/notices.h"
#include "simbroker/server.h"
#include "simbroker/statements.h"

namespace vk::sim {
namespace {

// True only for 1 to maxLen ASCII digits: "123" passes, "" and "12a" fail. A cap of 15 keeps the
// value far below the int64 limit, so a later std::stoll cannot overflow.
bool IsDigits(std::string_view s, size_t maxLen) {
  return !s.empty() && s.size() <= maxLen && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// ---- set-up ------------------------------------------------------------------

bool TradingCore::Open(const TradingOptions& options, std::string& error) {
  options_ = options;
  // The schemas are created in order and the chain stops at the first failure, leaving that
  // store's message in `error`.
  if (!store_.CreateSchema(error) || !bank_.CreateSchema(error) || !stops_.CreateSchema(error) ||
      !conds_.CreateSchema(error))
    return false;
  std::string today = NextWeekday(PreviousWeekday(TodayDate()));  // a weekend gives the Monday after
  std::string stored = store_.State("trading_date", "");
  // An explicit date in the options wins over today's date.
  std::string want = options.tradingDate.empty() ? today : options.tradingDate;
  if (!ValidDate(want)) {
    error = "trading date must be YYYYMMDD: " + want;
    return false;
  }
  // Dates are YYYYMMDD strings, so string order is date order. Example: stored "20240710" and
  // wanted "20240712" skip this branch and are rolled forward below. Stored "20240712" and wanted
  // "20240710" enter it: with no date in the options the stored date is kept, and with one it is
  // replaced by that date.
  if (stored.empty() || stored >= want) {
    // A new database, or a date set back by hand: start at the wanted date.
    tradingDate_ = stored.empty() || !options.tradingDate.empty() ? want : stored;
    listing_.Open(tradingDate_, options_.marketSeed, store_.ContractsInUse(), {});
    // The date is persisted so the next Open compares against it.
    if (!store_.SetState("trading_date", tradingDate_)) {
      error = "trading date not stored: " + db_.LastError();
      return false;
    }
    return true;
  }
  // The stored day is over: settle each day that passed (at most 60).
  tradingDate_ = stored;
  listing_.Open(tradingDate_, options_.marketSeed, store_.ContractsInUse(), {});
  // Each successful RollDay moves tradingDate_ to the next weekday. After 60 rolls the loop stops
  // even if tradingDate_ is still before `want`, and Open still returns true.
  for (int i = 0; i < 60 && tradingDate_ < want; ++i) {
    if (!RollDay()) {
      error = "end of day " + tradingDate_ + " not stored: " + db_.LastError();
      return false;
    }
  }
  return true;
}

bool TradingCore::ImportSeed(const std::vector<SeedAccount>& accounts, std::string& error) {
  for (const auto& a : accounts) {
    // An account's settings, funds and history are stored whole or not at all.
    Transaction tx(db_);
    bool isNew = false;
    bool ok = tx.ok() && store_.ImportAccount(a, isNew) && bank_.Import(a) &&
              stops_.SetMode(a.account.customerNo, a.stopMode);
    // Only a newly created account gets simulated history and seeded fills. An account seen before
    // only has its settings replaced.
    if (ok && isNew && a.historyDays > 0) ok = SimulateHistory(a.account.customerNo, a.historyDays);
    // The day's seeded fills, in the file's order.
    for (size_t i = 0; ok && isNew && i < a.fills.size(); ++i) {
      const FillSeed& f = a.fills[i];
      // A fill names a contract by code, and it must be in today's listing, otherwise the import
      // stops here before this account's transaction is committed.
      const int idx = listing_.Find(f.contract);
      if (idx < 0) {
        error = "account " + a.account.customerNo + ": fill of a contract not listed today: " + f.contract;
        return false;
      }
      const PriceM tick = listing_.ProductOf(idx).tick;
      // The price is the previous settlement moved by `ticks` ticks, never below one tick.
      // Example: preSettle 3500000, tick 1000, ticks -2 give 3498000, while ticks -4000 would give
      // 1000.
      const PriceM price = std::max(tick, listing_.QuoteOf(idx).preSettle + f.ticks * tick);
      if (BookFilledOrder(a.account.customerNo, f.contract, f.buySell, f.openClose, f.lots, price, tradingDate_,
                          f.time) != Filled::kYes) {
        error = "account " + a.account.customerNo + ": fill of " + f.contract + " not booked (no trading code or no position to close)";
        return false;
      }
    }
    // Accounts imported before a failing one stay committed, since each account has its own
    // transaction.
    if (!ok || !tx.Commit()) {
      error = "account " + a.account.customerNo + ": " + db_.LastError();
      return false;
    }
  }
  return true;
}

// An empty text removes the exchange's rejection, so orders to it are accepted again.
void TradingCore::SetExchangeRejection(const std::string& exchange, const std::string& gbkText) {
  if (gbkText.empty()) {
    rejections_.erase(exchange);
  } else {
    rejections_[exchange] = gbkText;
  }
}

// ---- funds and quantities --------------------------------------------------------

FundsView TradingCore::Funds(const std::string& customerNo) {
  FundsView f = FundsBeforeHolds(customerNo);
  // Holds lower only the withdrawable part, floored at zero. Example: withdrawable 50000 and holds
  // 80000 give 0.
  f.withdrawable = std::max<Cents>(0, f.withdrawable - bank_.Held(customerNo));
  return f;
}

FundsView TradingCore::FundsBeforeHolds(const std::string& customerNo) {
  std::vector<Position> positions = store_.Positions(customerNo);
  std::vector<HeldAtPrice> held;
  // `held` keeps pointers into `positions`, which is not resized afterwards and outlives
  // ComputeFunds.
  for (const Position& p : positions) {
    int idx = listing_.Find(p.contract);
    // A position whose contract is not listed today gets a null product and a price of 0.
    held.push_back({&p, idx >= 0 ? &listing_.ProductOf(idx) : nullptr, idx >= 0 ? listing_.QuoteOf(idx).last : 0});
  }
  auto [frozenMargin, frozenFee] = store_.Frozen(customerNo);
  // An account with no funds row is computed from a default FundsRow.
  return ComputeFunds(store_.LoadFunds(customerNo).value_or(FundsRow{}), held, frozenMargin, frozenFee);
}

Closable TradingCore::ClosableLots(const std::string& customerNo, int contract, const std::string& buySell,
                                   const std::string& hedge) {
  const std::string& code = listing_.contract(contract).code;
  // buySell "1" looks up the long side (direction 0), and any other value looks up the short side.
  int direction = buySell == "1" ? 0 : 1;  // a sell closes a long position
  auto pos = store_.LoadPosition(customerNo, code, direction, hedge);
  // With no position there is nothing to close, so the result is a default Closable.
  if (!pos) return {};
  return ClosableOf(&*pos, store_.Pending(customerNo, code, direction, hedge), listing_.ExchangeOf(contract).closeTodayRule);
}

int TradingCore::OpenableLots(const std::string& customerNo, int contract, PriceM price) {
  return vk::sim::OpenableLots(listing_.ProductOf(contract), price, Funds(customerNo).available);
}

// ---- orders ------------------------------------------------------------------

OrderCheckInput TradingCore::ContractCheckInput(const std::string& customerNo, const OrderRequest& r) {
  OrderCheckInput in;
  in.request = &r;
  // An empty or unlisted code leaves every pointer null and no trade codes, and CheckOrder must
  // refuse on that.
  int idx = r.contract.empty() ? -1 : listing_.Find(r.contract);
  if (idx < 0) return in;
  in.contract = &listing_.contract(idx);
  in.product = &listing_.ProductOf(idx);
  in.exchange = &listing_.ExchangeOf(idx);
  in.quote = &listing_.QuoteOf(idx);
  // Trade codes are loaded only for a listed contract.
  in.codes = store_.TradeCodes(customerNo);
  return in;
}

OrderCheckInput TradingCore::CheckInputFor(const std::string& customerNo, const OrderRequest& r) {
  OrderCheckInput in = ContractCheckInput(customerNo, r);
  if (!in.contract) return in;
  // An open ("0") is checked against the available funds. A close is checked against the yesterday
  // and today lots of the opposite position and the lots already pending to close it.
  if (r.openClose == "0") {
    in.available = Funds(customerNo).available;
  } else {
    int direction = r.buySell == "1" ? 0 : 1;  // a sell closes a long position
    if (auto pos = store_.LoadPosition(customerNo, in.contract->code, direction, r.hedge)) {
      in.ydLots = pos->ydLots;
      in.todayLots = pos->todayLots;
    }
    in.pending = store_.Pending(customerNo, in.contract->code, direction, r.hedge);
  }
  return in;
}

bool TradingCore::StoreNewOrder(Order& o, Order& answered, const std::function<bool(const Order&)>& alongWith) {
  Transaction tx(db_);
  // The insert and every step up to the commit share one transaction, and each early return leaves
  // it uncommitted.
  if (!tx.ok() || !store_.InsertOrder(o)) return false;
  // `alongWith` gets the order as inserted, and its false abandons the whole placement.
  if (alongWith && !alongWith(o)) return false;
  answered = o;
  int idx = listing_.Find(o.contract);
  // Rejections are keyed by exchange code, as set by SetExchangeRejection.
  auto rejection = rejections_.find(listing_.ExchangeOf(idx).code);
  if (rejection != rejections_.end()) {
    answered.status = 'e';
    answered.note = rejection->second;
    // A rejected order is stored with no frozen margin or fee, so it holds no funds.
    answered.frozenMargin = answered.frozenFee = 0;
  } else {
    // Only an order the exchange accepts draws a system number.
    auto systemNo = store_.NextSystemNo();
    if (!systemNo) return false;
    answered.status = 'a';
    answered.declareTime = NowTime();
    answered.systemNo = *systemNo;
  }
  return store_.SaveOrder(answered) && tx.Commit();
}

bool TradingCore::PlaceOrder(const std::string& customerNo, const OrderRequest& r, Order& order,
                             std::string& text, const std::function<bool(const Order&)>& alongWith) {
  OrderCheckInput in = CheckInputFor(customerNo, r);
  OrderTerms terms;
  if (auto refusal = CheckOrder(in, &terms)) {
    text = *refusal;
    return false;
  }
  Order o;
  o.customerNo = customerNo;
  o.tradingDate = tradingDate_;
  // The listed code is stored rather than the requested one, so later lookups by o.contract find
  // the same contract.
  o.contract = in.contract->code;
  o.buySell = r.buySell;
  o.openClose = r.openClose;
  o.hedge = r.hedge;
  o.lots = terms.lots;
  o.price = terms.price;
  o.tradeCode = terms.code.code;
  o.seat = terms.code.seat;
  o.orderTime = NowTime();
  o.frozenMargin = terms.margin;
  o.frozenFee = terms.fee;
  o.status = 'n';
  o.clientRef = r.clientRef;
  // The order is answered as accepted (n) and the exchange's answer follows
  // as a report; both are stored before either is told.
  Order answered;
  // Nothing has been pushed yet, so a storage failure here leaves the client with only the refusal
  // text.
  if (!StoreNewOrder(o, answered, alongWith)) {
    text = GBK("委托保存失败");
    return false;
  }
  // The caller gets the order as accepted (n), while the push carries the exchange's answer (a or
  // e).
  order = o;
  push_.Push(answered.customerNo, {OrderReport(answered, false, {})});
  // A fill that cannot be stored leaves the order accepted; the market's
  // next step tries again.
  if (answered.status == 'a') MatchOrder(answered);
  // An empty list still sends the quotes that a fill just queued.
  PushQuotesOf({});
  return true;
}

bool TradingCore::CancelOrder(const std::string& customerNo, const std::string& orderNo, const std::string& seat,
                              Order& order, std::string& text) {
  if (!IsDigits(orderNo, 15)) {
    text = GBK("委托号无效");
    return false;
  }
  auto found = store_.FindOrder(std::stoll(orderNo));
  // Another customer's order is answered as not existing, with no push.
  if (!found || found->customerNo != customerNo) {
    text = Format(GBK("委托不存在：%s"), orderNo);
    return false;
  }
  Order o = *found;
  // A refused cancel of one of the customer's orders is also pushed as a
  // cancel report with a non-zero cancel result, carrying the order as it
  // stands: a client waiting for the cancel's report (a price change) hears
  // the refusal there as well as in the reply.
  auto refuse = [&](std::string why) {
    text = std::move(why);
    push_.Push(o.customerNo, {OrderReport(*found, true, std::to_string(kCodeCancelRefused))});
    return false;
  };
  // The seat is compared only when the request carries one.
  if (!seat.empty() && seat != o.seat) return refuse(GBK("席位号与委托不符"));
  switch (o.status) {
    // Only new (n), accepted (a) and p orders can be cancelled.
    case 'n': case 'a': case 'p': break;
    case 'c': return refuse(GBK("委托已全部成交，不能撤单"));
    case 'e': return refuse(GBK("错误委托不能撤单"));
    default: return refuse(GBK("委托已撤销，不能重复撤单"));
  }
  Transaction tx(db_);
  // Status becomes 'b' when some lots were already filled and 'd' when none were. Either way the
  // frozen margin and fee are released.
  o.status = o.filled > 0 ? 'b' : 'd';
  o.cancelTime = NowTime();
  o.frozenMargin = o.frozenFee = 0;
  // A failed save is refused like the other cases, so the client also gets the pushed refusal.
  if (!tx.ok() || !store_.SaveOrder(o) || !tx.Commit()) return refuse(GBK("撤单保存失败"));
  order = o;
  push_.Push(o.customerNo, {OrderReport(o, true, "0")});
  return true;
}

// ---- matching and fills ----------------------------------------------------------

TradingCore::Filled TradingCore::StoreFill(Order& o, int lots, PriceM price, const std::string& date,
                                           const std::string& time, Trade& trade) {
  int idx = listing_.Find(o.contract);
  // An unlisted contract is reported as kNoPosition, never as a storage failure.
  if (idx < 0) return Filled::kNoPosition;
  auto held = store_.LoadPosition(o.customerNo, o.contract, SideOf(o), o.hedge);
  // ApplyFill only computes the new order, position and trade, and its nullopt (such as a close
  // with too few lots) means nothing is written.
  auto fill = ApplyFill(o, held, listing_.ProductOf(idx), listing_.ExchangeOf(idx).closeTodayRule, lots, price, date,
                        time);
  if (!fill) return Filled::kNoPosition;
  Transaction tx(db_);
  bool ok = tx.ok() && store_.SavePosition(fill->position) && store_.SaveOrder(fill->order) &&
            store_.AddToFunds(o.customerNo, fill->trade.closePnl, fill->trade.fee) && store_.InsertTrade(fill->trade);
  if (!ok || !tx.Commit()) return Filled::kNotStored;
  // The caller's order and trade change only after the commit succeeds.
  o = fill->order;
  trade = fill->trade;
  return Filled::kYes;
}

bool TradingCore::MatchOrder(Order& o) {
  int idx = listing_.Find(o.contract);
  if (idx < 0) return true;
  auto crossing = CrossingFill(o, listing_.QuoteOf(idx));
  // An order the quote does not cross stays resting, and that counts as success.
  if (!crossing) return true;
  Trade trade;
  Filled filled = StoreFill(o, crossing->lots, crossing->price, tradingDate_, NowTime(), trade);
  // kNoPosition still returns true, so only a storage failure makes Tick throw or SetQuote return
  // false.
  if (filled != Filled::kYes) return filled != Filled::kNotStored;
  // buySell "0" is the buy side, matching the direction mapping above.
  listing_.market().RecordFill(static_cast<size_t>(idx), o.buySell == "0", crossing->price, crossing->lots);
  push_.Push(o.customerNo, {TradeReport(trade, o)});
  filledQuotes_.push_back(static_cast<size_t>(idx));  // volume and book moved: its quote goes out
  return true;
}

bool TradingCore::MatchOrders(const std::string& contract) {
  bool stored = true;
  // MatchOrder runs before the `&&`, so every order is still tried after one fails to store.
  for (Order& o : store_.MatchableOrders(contract)) stored = MatchOrder(o) && stored;
  return stored;
}

TradingCore::Filled TradingCore::BookFilledOrder(const std::string& customerNo, const std::string& contract,
                                                 const std::string& buySell, const std::string& openClose, int lots,
                                                 PriceM price, const std::string& date, const std::string& time) {
  int idx = listing_.Find(contract);
  // An unlisted contract or a lot count of zero or less is refused before anything is written.
  if (idx < 0 || lots <= 0) return Filled::kNoPosition;
  const ExchangeInfo& ex = listing_.ExchangeOf(idx);
  std::optional<TradeCodeRef> code;
  for (const auto& tc : store_.TradeCodes(customerNo))
    if (tc.exchange == ex.code && (!code || (tc.isDefault && !code->isDefault))) code = tc;
  if (!code) return Filled::kNoPosition;
  Order o;
  o.customerNo = customerNo;
  o.tradingDate = date;
  o.contract = listing_.contract(idx).code;
  o.buySell = buySell;
  o.openClose = openClose;
  o.hedge = "0";
  o.lots = lots;
  o.price = price;
  o.tradeCode = code->code;
  o.seat = code->seat;
  o.orderTime = o.declareTime = time;
  o.status = 'a';
  // The order and its fill (or its refusal) are stored as one.
  Transaction tx(db_);
  std::optional<std::string> systemNo = tx.ok() ? store_.NextSystemNo() : std::nullopt;
  if (!systemNo) return Filled::kNotStored;
  o.systemNo = *systemNo;
  if (!store_.InsertOrder(o)) return Filled::kNotStored;
  Trade trade;
  Filled filled = StoreFill(o, lots, price, date, time, trade);
  // A close with too few lots is stored as an error order in the same transaction, and kNoPosition
  // is still returned.
  if (filled == Filled::kNoPosition) {
    o.status = 'e';
    o.note = GBK("可平仓数量不足");
    if (!store_.SaveOrder(o)) return Filled::kNotStored;
  }
  if (filled == Filled::kNotStored || !tx.Commit()) return Filled::kNotStored;
  return filled;
}

bool TradingCore::FillAt(const std::string& customerNo, const std::string& contract, const std::string& buySell,
                         const std::string& openClose, int lots, PriceM price, const std::string& date,
                         const std::string& time) {
  return BookFilledOrder(customerNo, contract, buySell, openClose, lots, price, date, time) == Filled::kYes;
}

// ---- market ------------------------------------------------------------------

void TradingCore::PushQuotesOf(std::vector<size_t> changed) {
  changed.insert(changed.end(), filledQuotes_.begin(), filledQuotes_.end());
  filledQuotes_.clear();
  // Sorting and removing duplicates sends each contract once. Example: {3, 1} plus queued {1, 5}
  // give {1, 3, 5}.
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  quotes_.PushChanged(changed);
}

void TradingCore::Tick() {
  std::vector<size_t> changed = listing_.market().Step(NowTime());
  // Matching runs before the push so the quotes moved by fills join the step's changes.
  bool stored = MatchOrders("");
  PushQuotesOf(std::move(changed));
  WatchTriggers();
  // The throw comes after quotes are pushed and triggers watched, so those still happen for this
  // step.
  if (!stored) throw std::runtime_error("a fill was not stored: " + db_.LastError());
}

bool TradingCore::SetQuote(const std::string& contract, PriceM last, PriceM bid, PriceM ask, int bidVol, int askVol) {
  int idx = listing_.Find(contract);
  if (idx < 0) return false;
  // A quote the market refuses changes nothing and triggers no matching.
  if (!listing_.market().SetQuote(static_cast<size_t>(idx), last, bid, ask, bidVol, askVol, NowTime())) return false;
  bool stored = MatchOrders(listing_.contract(idx).code);
  PushQuotesOf({static_cast<size_t>(idx)});
  WatchTriggers();
  return stored;
}

void TradingCore::WatchTriggers() {
  // Stop orders are watched before conditional orders, so those they turn into conditional orders
  // are seen in the same pass.
  stops_.Watch();
  conds_.Watch();
}

void TradingCore::TellCustomer(const std::string& customerNo, const std::string& gbkText) {
  // The text is taken in GBK and sent as UTF-8.
  push_.Push(customerNo, {BrokerMessageRecord(GbkToUtf8(gbkText))});
}

// ---- deposits and withdrawals --------------------------------------------------

bool TradingCore::BookCash(const std::string& customerNo, Cents amount, const std::string& date,
                           const std::string& summaryUtf8, const std::string& bankUtf8, const std::string& moveType) {
  // A zero amount is refused and nothing is written.
  if (amount == 0) return false;
  CashFlow c;
  c.date = date;
  c.amount = amount;
  c.summaryUtf8 = summaryUtf8;
  c.moveType = moveType;
  c.bankUtf8 = bankUtf8;
  Transaction tx(db_);
  return tx.ok() && store_.BookCash(customerNo, c) && tx.Commit();
}

// ---- start-up services -----------------------------------------------------------

std::string TradingCore::NoticeText(const std::string& customerNo) { return Utf8ToGbk(store_.Notice(customerNo)); }

std::vector<std::vector<std::string>> TradingCore::BankAccounts(const std::string& customerNo) {
  auto rows = store_.BankAccounts(customerNo);
  for (auto& row : rows)
    for (auto& v : row) v = Utf8ToGbk(v);
  return rows;
}

std::vector<std::vector<std::string>> TradingCore::WithdrawalAccounts(const std::string& customerNo) {
  std::vector<std::vector<std::string>> out;
  for (const auto& stored : store_.WithdrawalAccounts(customerNo)) {
    // Each row starts with the customer number, which is not converted, followed by the stored
    // values converted to GBK.
    std::vector<std::string> row{customerNo};
    for (const auto& v : stored) row.push_back(Utf8ToGbk(v));
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> TradingCore::StatementLines(const std::string& customerNo, const std::string& kind) {
  std::string date = store_.LastSettledDate(customerNo);
  // An account that was never settled has no statement of either kind. Any kind other than "1" or
  // "2" also gives no lines.
  if (date.empty()) return {};
  if (kind == "1") return DailyStatement(store_, listing_, customerNo, date);
  if (kind == "2") return MonthlyStatement(store_, listing_, customerNo, date);
  return {};
}

bool TradingCore::ConfirmStatement(const std::string& customerNo, std::string& text) {
  std::string date = store_.LastSettledDate(customerNo);
  if (date.empty()) {
    text = GBK("没有需要确认的结算单");
    return false;
  }
  // The confirmation is recorded against the last settled date with the current time stamp.
  if (!store_.Confirm(customerNo, date, NowStamp())) {
    text = GBK("结算单确认保存失败");
    return false;
  }
  return true;
}

bool TradingCore::StatementConfirmed(const std::string& customerNo) {
  std::string date = store_.LastSettledDate(customerNo);
  // An account that was never settled counts as not confirmed.
  return !date.empty() && store_.Confirmed(customerNo, date);
}

}  // namespace vk::sim
