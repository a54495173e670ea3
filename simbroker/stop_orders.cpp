/*
 * Keeps stop-loss/take-profit orders attached to a customer's opening order, stored in SQLite, and
 * fires them against the market. Place, Modify and Delete validate a request through CheckTerms
 * and Changeable, then store it through Insert or Save. Save only writes if the row still has the
 * state and closed lots it was read with, so a concurrent firing or change wins. Watch is called
 * repeatedly. It either turns waiting stop orders into conditional-order legs (per-customer mode
 * "2"), or compares the last price with the triggers and fires a closing order through Fire and
 * Closing. After a firing, it keeps "covering" lots that fill or come back later until EndCover
 * ends that.
 */
#include "simbroker/stop_orders.h"

#include <algorithm>

#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "simbroker/accounts.h"
#include "simbroker/texts.h"
#include "simbroker/trading.h"

namespace vk::sim {
namespace {

// This is the default mode, used when a customer has no stop_settings row.
constexpr const char* kDirectMode = "1";  // stop orders send their closing order
constexpr const char* kCondMode = "2";    // stop orders become conditional orders

// The column order here must match both the indices read in FromRow and the ?1..?16 bind positions
// in Insert.
constexpr const char* kColumns =
    "stop_no, customer_no, open_order_no, stop_loss, take_profit, close_method, reverse_ticks, state, created_date, "
    "created_time, trigger_price, trigger_time, close_order_no, note, closed_lots, covering";

// A length cap of 15 digits keeps the later std::stoll/std::stoi calls within range, so they
// cannot throw on long input.
bool IsDigits(std::string_view s, size_t maxLen) {
  return !s.empty() && s.size() <= maxLen && s.find_first_not_of("0123456789") == std::string_view::npos;
}

StopOrder FromRow(const Statement& st) {
  StopOrder s;
  s.stopNo = st.Int(0);
  s.customerNo = st.Text(1);
  s.openOrderNo = st.Int(2);
  s.stopLoss = st.Int(3);
  s.takeProfit = st.Int(4);
  s.closeMethod = st.Text(5);
  s.reverseTicks = static_cast<int>(st.Int(6));
  s.state = st.Text(7);
  s.createdDate = st.Text(8);
  s.createdTime = st.Text(9);
  s.triggerPrice = st.Int(10);
  s.triggerTime = st.Text(11);
  s.closeOrderNo = st.Int(12);
  s.note = st.Text(13);
  s.closedLots = static_cast<int>(st.Int(14));
  s.covering = st.Int(15) != 0;
  return s;
}

// A price of a request: empty is "not set" (0); otherwise an exact decimal
// on the product's tick, not negative.
bool ReadPrice(const std::string& text, PriceM tick, int decimals, const std::string& what, PriceM& out,
               std::string& refusal) {
  if (text.empty()) {
    out = 0;
    return true;
  }
  auto p = ParsePrice(text);
  if (!p || *p < 0) {
    refusal = Format(GBK("%s无效：%s"), what, text);
    return false;
  }
  // The price must be a whole number of ticks. For example, with a tick of 5 (thousandths),
  // 3500.005 passes and 3500.003 is refused with the tick shown in the message.
  if (*p % tick) {
    refusal = Format(GBK("%s不是最小变动价位%s的整数倍"), what, FormatPrice(tick, decimals));
    return false;
  }
  out = *p;
  return true;
}

}  // namespace

StopOrderBook::StopOrderBook(TradingCore& core) : core_(core) {}

// Creates the tables and indexes if they are missing. Every statement uses IF NOT EXISTS, so this
// can run at each start.
bool StopOrderBook::CreateSchema(std::string& error) {
  Database& db = core_.database();
  if (!db.Exec(
      "CREATE TABLE IF NOT EXISTS stop_orders (stop_no INTEGER PRIMARY KEY, customer_no TEXT NOT NULL,"
      " open_order_no INTEGER NOT NULL, stop_loss INTEGER NOT NULL, take_profit INTEGER NOT NULL,"
      " close_method TEXT NOT NULL, reverse_ticks INTEGER NOT NULL, state TEXT NOT NULL, created_date TEXT NOT NULL,"
      " created_time TEXT NOT NULL, trigger_price INTEGER NOT NULL, trigger_time TEXT NOT NULL,"
      " close_order_no INTEGER NOT NULL, note TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS stop_orders_customer ON stop_orders (customer_no);"
      "CREATE INDEX IF NOT EXISTS stop_orders_state ON stop_orders (state);"
      "CREATE TABLE IF NOT EXISTS stop_settings (customer_no TEXT PRIMARY KEY, mode TEXT NOT NULL);",
      error))
    return false;
  // A store made before fired stop orders counted their closed lots gains
  // the columns: what fired there covered its lots once and for all.
  bool counted = false;
  {
    // Looks for the closed_lots column, and adds it together with covering only when it is
    // missing. Running the two ALTERs twice would fail on the duplicate column.
    Statement st(db, "SELECT name FROM pragma_table_info('stop_orders')");
    while (st.Step() == SQLITE_ROW)
      if (st.Text(0) == "closed_lots") counted = true;
  }
  return counted || db.Exec(
                        "ALTER TABLE stop_orders ADD COLUMN closed_lots INTEGER NOT NULL DEFAULT 0;"
                        "ALTER TABLE stop_orders ADD COLUMN covering INTEGER NOT NULL DEFAULT 0;",
                        error);
}

// ---- storage ------------------------------------------------------------------

bool StopOrderBook::Insert(StopOrder& s) {
  // Numbers come from the store's shared counter, so a stop number is never reused, even after
  // deletes. If the counter fails, nothing is inserted.
  auto no = core_.store().NextCounter("stop_no", 1);
  if (!no) return false;
  s.stopNo = *no;
  std::string sql = std::string("INSERT INTO stop_orders (") + kColumns +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
  Statement st(core_.database(), sql.c_str());
  st.Bind(1, s.stopNo).Bind(2, s.customerNo).Bind(3, s.openOrderNo).Bind(4, s.stopLoss).Bind(5, s.takeProfit);
  st.Bind(6, s.closeMethod).Bind(7, static_cast<int64_t>(s.reverseTicks)).Bind(8, s.state).Bind(9, s.createdDate);
  st.Bind(10, s.createdTime).Bind(11, s.triggerPrice).Bind(12, s.triggerTime).Bind(13, s.closeOrderNo);
  st.Bind(14, s.note).Bind(15, static_cast<int64_t>(s.closedLots)).Bind(16, static_cast<int64_t>(s.covering));
  return st.Run();
}

bool StopOrderBook::Save(const StopOrder& s, const StopOrder& read) {
  // Only from the state it was read in: a writer that got there first (a
  // firing, a change by another request) wins, and this one stores nothing.
  Statement st(core_.database(),
               "UPDATE stop_orders SET stop_loss = ?2, take_profit = ?3, close_method = ?4, reverse_ticks = ?5,"
               " state = ?6, trigger_price = ?7, trigger_time = ?8, close_order_no = ?9, note = ?10,"
               " closed_lots = ?11, covering = ?12 WHERE stop_no = ?1 AND state = ?13 AND closed_lots = ?14");
  st.Bind(1, s.stopNo).Bind(2, s.stopLoss).Bind(3, s.takeProfit).Bind(4, s.closeMethod);
  st.Bind(5, static_cast<int64_t>(s.reverseTicks)).Bind(6, s.state).Bind(7, s.triggerPrice).Bind(8, s.triggerTime);
  st.Bind(9, s.closeOrderNo).Bind(10, s.note).Bind(11, static_cast<int64_t>(s.closedLots));
  st.Bind(12, static_cast<int64_t>(s.covering)).Bind(13, read.state).Bind(14, static_cast<int64_t>(read.closedLots));
  // The statement can run without error and still match no row. Only exactly one changed row
  // counts as saved, which is what tells the caller it lost the race.
  return st.Run() && core_.database().Changes() == 1;
}

// The where clause must use ?1 for its single argument. A where clause with its own literals, such
// as the one in Watch, still binds arg to ?1.
std::vector<StopOrder> StopOrderBook::Select(const char* where, const std::string& arg) {
  std::string sql = std::string("SELECT ") + kColumns + " FROM stop_orders WHERE " + where + " ORDER BY stop_no";
  Statement st(core_.database(), sql.c_str());
  st.Bind(1, arg);
  std::vector<StopOrder> out;
  while (st.Step() == SQLITE_ROW) out.push_back(FromRow(st));
  return out;
}

std::vector<StopOrder> StopOrderBook::Of(const std::string& customerNo) { return Select("customer_no = ?1", customerNo); }

// The number is bound as text, and SQLite compares it with the integer key through column
// affinity.
std::optional<StopOrder> StopOrderBook::Find(int64_t stopNo) {
  auto found = Select("stop_no = ?1", std::to_string(stopNo));
  if (found.empty()) return std::nullopt;
  return found.front();
}

// ---- requests -------------------------------------------------------------------

bool StopOrderBook::CheckTerms(const Order& opening, const StopTerms& terms, StopOrder& s, std::string& text) {
  // If the contract is not in the listing, a tick of 1 (any thousandth) and three decimals are
  // assumed, so terms can still be checked.
  std::optional<ContractRef> ref = core_.listing().Describe(opening.contract);
  const ProductInfo* product = ref ? &Products()[static_cast<size_t>(ref->product)] : nullptr;
  PriceM tick = product ? product->tick : 1;
  int decimals = product ? PriceDecimals(*product) : 3;
  PriceM stopLoss = 0, takeProfit = 0;
  if (!ReadPrice(terms.stopLoss, tick, decimals, GBK("止损价"), stopLoss, text)) return false;
  if (!ReadPrice(terms.takeProfit, tick, decimals, GBK("止盈价"), takeProfit, text)) return false;
  // Either price may be left empty, but not both. An empty price is stored as 0, meaning "not
  // set".
  if (stopLoss == 0 && takeProfit == 0) {
    text = GBK("止损价和止盈价至少应填一个");
    return false;
  }
  bool isLong = opening.buySell == "0";
  // For a long opened at 3500, a stop at 3450 with profit at 3600 passes, and a stop at 3600 with
  // profit at 3450 is refused. A short needs the reverse. Equal prices are refused either way.
  if (stopLoss > 0 && takeProfit > 0 && (isLong ? stopLoss >= takeProfit : stopLoss <= takeProfit)) {
    text = isLong ? GBK("买入开仓的止损价应低于止盈价") : GBK("卖出开仓的止损价应高于止盈价");
    return false;
  }
  int ticks = 0;
  // Reverse ticks apply only to the ticks-beyond method. If empty, they mean 0 ticks, which is a
  // close at the trigger price itself, still clamped to the limit.
  if (terms.closeMethod == StopOrderLayout::kCloseTicksBeyond) {
    if (!terms.reverseTicks.empty()) {
      if (!IsDigits(terms.reverseTicks, 2)) {
        text = Format(GBK("平仓反向价位数无效：%s"), terms.reverseTicks);
        return false;
      }
      ticks = std::stoi(terms.reverseTicks);
    }
  } else if (terms.closeMethod != StopOrderLayout::kCloseAtLimit) {
    text = Format(GBK("平仓方式无效：%s"), terms.closeMethod);
    return false;
  }
  s.stopLoss = stopLoss;
  s.takeProfit = takeProfit;
  s.closeMethod = terms.closeMethod;
  s.reverseTicks = ticks;
  return true;
}

bool StopOrderBook::Place(const std::string& customerNo, const std::string& openOrderNo, const StopTerms& terms,
                          StopOrder& out, std::string& text) {
  std::optional<Order> opening;
  // A number that is not all digits, or is too long, is never looked up and reads as an unknown
  // order.
  if (IsDigits(openOrderNo, 15)) opening = core_.FindOrder(std::stoll(openOrderNo));
  // Another customer's order reads as unknown: its existence is not told.
  if (!opening || opening->customerNo != customerNo) {
    text = Format(GBK("委托不存在：%s"), openOrderNo);
    return false;
  }
  if (opening->openClose != "0") {
    text = GBK("止损止盈单只能用于开仓委托");
    return false;
  }
  // An order in status d, e or q that filled nothing cannot be protected. A partly filled one can,
  // since it holds lots.
  bool ended = opening->status == 'd' || opening->status == 'e' || opening->status == 'q';
  if (ended && opening->filled == 0) {
    text = Format(GBK("委托%s已撤销或被拒绝，不能设止损止盈单"), openOrderNo);
    return false;
  }
  // The duplicate check runs before the terms, so a second protection is refused even when its
  // prices are valid.
  if (text = Protected(customerNo, *opening); !text.empty()) return false;
  StopOrder s;
  if (!CheckTerms(*opening, terms, s, text)) return false;
  s.customerNo = customerNo;
  s.openOrderNo = opening->orderNo;
  s.state = StopOrderLayout::kWaiting;
  s.createdDate = core_.tradingDate();
  s.createdTime = NowTime();
  Transaction tx(core_.database());
  if (!tx.ok() || !Insert(s) || !tx.Commit()) {
    text = GBK("止损止盈单保存失败");
    return false;
  }
  out = s;
  return true;
}

// Returns the refusal text, or an empty string when the opening order has no effective protection
// yet.
std::string StopOrderBook::Protected(const std::string& customerNo, const Order& opening) {
  const std::string no = std::to_string(opening.orderNo);
  // One protection per opening order: a second one would send a second
  // closing order for the same lots. A deleted one protects nothing, nor
  // one whose conditional orders were all deleted before any fired.
  for (const StopOrder& other : Select("customer_no = ?1 AND state <> 'd'", customerNo)) {
    if (other.openOrderNo != opening.orderNo) continue;
    const std::string stopNo = std::to_string(other.stopNo);
    if (other.state == StopOrderLayout::kWaiting) return Format(GBK("委托%s已有止损止盈单：%s"), no, stopNo);
    if (other.state == StopOrderLayout::kOrderSent)
      return Format(GBK("委托%s的止损止盈单%s已触发，不能再设止损止盈单"), no, stopNo);
    // A leg counts as fired once it has a closing order number. A leg counts as live while it is
    // neither deleted nor fired. A stop order whose legs are all deleted and unfired blocks
    // nothing.
    bool fired = false, live = false;
    for (const CondOrder& leg : core_.conds().OfStop(other.stopNo)) {
      fired = fired || leg.orderNo > 0;
      live = live || (leg.state != CondOrderLayout::kDeleted && !leg.fired());
    }
    if (fired) return Format(GBK("委托%s的止损止盈单%s已触发，不能再设止损止盈单"), no, stopNo);
    if (live) return Format(GBK("委托%s的止损止盈单%s已转为条件单，不能再设止损止盈单"), no, stopNo);
  }
  return {};
}

// Finds the stop order the customer may change. Deleting is allowed only while it waits. Modifying
// is also allowed once it has become conditional orders.
bool StopOrderBook::Changeable(const std::string& customerNo, const std::string& stopNo, bool deleting, StopOrder& s,
                               std::string& text) {
  std::optional<StopOrder> found;
  if (IsDigits(stopNo, 15)) found = Find(std::stoll(stopNo));
  if (!found || found->customerNo != customerNo) {
    text = Format(GBK("止损止盈单不存在：%s"), stopNo);
    return false;
  }
  if (found->state == StopOrderLayout::kDeleted) {
    text = Format(GBK("止损止盈单%s已删除"), stopNo);
    return false;
  }
  // A stop order turned into conditional orders keeps new prices for them
  // (ModifyCondOrders); it is not deleted as a whole.
  bool changingLegs = !deleting && found->state == StopOrderLayout::kCondOrder;
  if (found->state != StopOrderLayout::kWaiting && !changingLegs) {
    text = Format(deleting ? GBK("止损止盈单%s已触发，不能删除") : GBK("止损止盈单%s已触发，不能修改"), stopNo);
    return false;
  }
  s = *found;
  return true;
}

bool StopOrderBook::Modify(const std::string& customerNo, const std::string& stopNo, const StopTerms& terms,
                           StopOrder& out, std::string& text) {
  StopOrder s;
  if (!Changeable(customerNo, stopNo, false, s, text)) return false;
  // Keeps the row as read, so Save stores only if nobody changed it in between.
  const StopOrder read = s;
  std::optional<Order> opening = core_.FindOrder(s.openOrderNo);
  if (!opening) {
    text = Format(GBK("委托不存在：%s"), std::to_string(s.openOrderNo));
    return false;
  }
  if (!CheckTerms(*opening, terms, s, text)) return false;
  // Conditional-mode stop orders move their new prices onto their legs instead of only the stored
  // terms.
  if (s.state == StopOrderLayout::kCondOrder) return ModifyCondOrders(s, *opening, out, text);
  Transaction tx(core_.database());
  if (!tx.ok() || !Save(s, read) || !tx.Commit()) {
    text = GBK("止损止盈单保存失败");
    return false;
  }
  out = s;
  return true;
}

// Rewrites the take-profit ("zy") and stop-loss ("zs") legs to match the new terms. Any leg that
// has already fired blocks the whole change. A leg is updated if the term stays set, inserted if
// the term is newly set, or deleted if the term is cleared.
bool StopOrderBook::ModifyCondOrders(StopOrder& s, const Order& opening, StopOrder& out, std::string& text) {
  int idx = core_.FindContract(opening.contract);
  if (idx < 0) {
    text = Format(GBK("合约不存在：%s"), opening.contract);
    return false;
  }
  std::vector<CondOrder> legs = core_.conds().OfStop(s.stopNo);
  for (const CondOrder& c : legs) {
    if (c.fired()) {
      text = Format(GBK("止损止盈单%s的条件单已触发，不能修改"), std::to_string(s.stopNo));
      return false;
    }
  }
  Transaction tx(core_.database());
  if (!tx.ok()) {
    text = GBK("止损止盈单保存失败");
    return false;
  }
  for (const char* kind : {"zy", "zs"}) {
    PriceM price = std::string_view(kind) == "zy" ? s.takeProfit : s.stopLoss;
    CondOrder* live = nullptr;
    // If several undeleted legs of one kind exist, the last one found is the one changed.
    for (CondOrder& c : legs)
      if (c.stopLeg == kind && c.state != CondOrderLayout::kDeleted) live = &c;
    bool stored = true;
    if (price > 0 && live) {
      // New trigger and price; lots, state (a paused leg stays paused) and number stay.
      CondOrder fresh = LegOf(s, opening, idx, kind, price);
      CondOrder changed = *live;
      changed.price = fresh.price;
      changed.triggerBelow = fresh.triggerBelow;
      changed.triggerAbove = fresh.triggerAbove;
      // Update is given the leg as read, like Save, so it stores nothing over a concurrent change.
      stored = core_.conds().Update(changed, *live);
    } else if (price > 0) {
      CondOrder fresh = LegOf(s, opening, idx, kind, price);
      stored = core_.conds().Insert(fresh);
    } else if (live) {
      CondOrder gone = *live;
      gone.state = CondOrderLayout::kDeleted;
      gone.deleteTime = NowTime();
      stored = core_.conds().Update(gone, *live);
    }
    if (!stored) {
      text = GBK("止损止盈单保存失败");
      return false;
    }
  }
  // Only its terms change: stored while it is still as read.
  if (!Save(s, s) || !tx.Commit()) {
    text = GBK("止损止盈单保存失败");
    return false;
  }
  out = s;
  return true;
}

bool StopOrderBook::Delete(const std::string& customerNo, const std::string& stopNo, StopOrder& out,
                           std::string& text) {
  StopOrder s;
  if (!Changeable(customerNo, stopNo, true, s, text)) return false;
  const StopOrder read = s;
  s.state = StopOrderLayout::kDeleted;
  Transaction tx(core_.database());
  if (!tx.ok() || !Save(s, read) || !tx.Commit()) {
    text = GBK("止损止盈单保存失败");
    return false;
  }
  out = s;
  return true;
}

// Reads the customer's stop-order mode. With no row, the mode is direct sending.
std::string StopOrderBook::Mode(const std::string& customerNo) {
  Statement st(core_.database(), "SELECT mode FROM stop_settings WHERE customer_no = ?1");
  st.Bind(1, customerNo);
  return st.Step() == SQLITE_ROW ? st.Text(0) : std::string(kDirectMode);
}

// An empty mode or the direct mode removes the row, since having no row already means direct. Any
// other value is stored as given.
bool StopOrderBook::SetMode(const std::string& customerNo, const std::string& mode) {
  if (mode.empty() || mode == kDirectMode) {
    Statement st(core_.database(), "DELETE FROM stop_settings WHERE customer_no = ?1");
    return st.Bind(1, customerNo).Run();
  }
  Statement st(core_.database(), "INSERT OR REPLACE INTO stop_settings (customer_no, mode) VALUES (?1, ?2)");
  return st.Bind(1, customerNo).Bind(2, mode).Run();
}

// ---- the trigger ------------------------------------------------------------------

namespace {

// The opening order may still fill: it rests at the exchange.
bool MayStillFill(const Order& o) { return o.status == 'n' || o.status == 'a' || o.status == 'p'; }

}  // namespace

// Builds the closing order for a firing: the opposite side, the same hedge, trade code and seat,
// priced within today's limits, with the lots cut to what can be closed now.
StopClose StopOrderBook::Closing(const StopOrder& s, const Order& opening, int contract, PriceM from, int wanted) {
  const Quote& q = core_.QuoteOf(contract);
  const ExchangeInfo& ex = core_.ExchangeOf(contract);
  const PriceM tick = core_.ProductOf(contract).tick;
  const bool isLong = opening.buySell == "0";
  StopClose c;
  OrderRequest& r = c.request;
  r.exchange = ex.code;
  r.contract = opening.contract;
  r.buySell = isLong ? "1" : "0";
  // Where today's lots must be closed as such, a position opened today is
  // closed with close-today; once the day has passed with a plain close.
  r.openClose = ex.closeTodayRule && opening.tradingDate == core_.tradingDate() ? "2" : "1";
  r.hedge = opening.hedge;
  r.tradeCode = opening.tradeCode;
  r.seat = opening.seat;
  // Today's limits: a stop order made days ago closes inside the limits of
  // the day it fires.
  if (s.closeMethod == StopOrderLayout::kCloseAtLimit) {
    c.price = isLong ? q.lower : q.upper;
  } else {
    // A long sells at the trigger minus the reverse ticks, but not below the lower limit. A short
    // buys at the trigger plus the ticks, but not above the upper limit. For example, a long with
    // last price 3500, tick 1 and 3 ticks gives 3497, unless the lower limit is higher.
    c.price = isLong ? std::max(q.lower, from - tick * s.reverseTicks) : std::min(q.upper, from + tick * s.reverseTicks);
  }
  r.price = core_.Price(contract, c.price);
  Closable held = core_.ClosableLots(s.customerNo, contract, r.buySell, opening.hedge);
  // The lots are the fewest of what is wanted and what is closable (today's closable lots for
  // close-today), and never negative. Zero means nothing can be closed now.
  c.lots = std::max(0, std::min(wanted, r.openClose == "2" ? held.closableToday : held.closable));
  r.quantity = std::to_string(c.lots);
  PendingCloses pending =
      core_.store().Pending(s.customerNo, core_.contracts()[static_cast<size_t>(contract)].code, isLong ? 0 : 1,
                            opening.hedge);
  // Lots may come back if the opening order can still fill, or if resting closing orders on that
  // side hold lots that would return when cancelled.
  c.mayComeBack = MayStillFill(opening) || pending.close + pending.closeToday > 0;
  return c;
}

void StopOrderBook::TellGivenUp(const std::string& customerNo, const std::string& what, const std::string& why) {
  core_.TellCustomer(customerNo, Format(GBK("%s触发后未能平仓：%s"), what, why));
}

// Ends a stop order that cannot close anything. A waiting one is deleted, and one that has already
// sent a closing order stops covering. The reason is stored as its note, and the customer is told
// only after the save commits.
bool StopOrderBook::GiveUp(StopOrder& s, const std::string& why) {
  const StopOrder read = s;
  StopOrder given = s;
  // A waiting stop order is deleted; one that has already sent a closing
  // order keeps its state and stops covering the rest.
  if (given.state == StopOrderLayout::kWaiting) given.state = StopOrderLayout::kDeleted;
  given.covering = false;
  given.note = why;
  Transaction tx(core_.database());
  if (!tx.ok() || !Save(given, read) || !tx.Commit()) return false;
  s = given;
  TellGivenUp(s.customerNo, GBK("止损止盈单") + std::to_string(s.stopNo), why);
  return true;
}

// Runs one pass over the stop orders that need attention and returns how many fired or were turned
// into conditional orders. Any opening order with no fills is skipped, since there is nothing held
// to protect yet.
int StopOrderBook::Watch() {
  int fired = 0;
  // The pass takes the waiting ones plus those in state '1' that are still covering lots. The
  // latter take only the price path, never the conditional-mode path.
  for (StopOrder& s : Select("state = ?1 OR (state = '1' AND covering = 1)", StopOrderLayout::kWaiting)) {
    std::optional<Order> opening = core_.FindOrder(s.openOrderNo);
    if (!opening || opening->filled == 0) continue;  // nothing held yet
    int idx = core_.FindContract(opening->contract);
    if (idx < 0) continue;
    // In conditional mode, legs are made only once the opening order can no longer fill, so their
    // lots equal its final fills.
    if (s.state == StopOrderLayout::kWaiting && Mode(s.customerNo) == kCondMode) {
      if (!MayStillFill(*opening) && MakeCondOrders(s, *opening, idx)) ++fired;
      continue;
    }
    PriceM last = core_.QuoteOf(idx).last;
    // Without a positive last price there is nothing to compare with, so the stop order is left as
    // it is.
    if (last <= 0) continue;
    bool isLong = opening->buySell == "0";
    // A long at stop 3450 and profit 3600: a last price of 3440 stops it, and 3610 takes profit.
    // If both are set and somehow both hold, the stop-loss wins the leg kind.
    bool stopped = s.stopLoss > 0 && (isLong ? last <= s.stopLoss : last >= s.stopLoss);
    bool taken = s.takeProfit > 0 && (isLong ? last >= s.takeProfit : last <= s.takeProfit);
    if (stopped || taken) {
      if (Fire(s, *opening, idx, last, stopped ? "zs" : "zy")) ++fired;
    } else {
      EndCover(s, *opening, idx);
    }
  }
  return fired;
}

// Stops covering when no more lots can be closed or come back: the opening order has stopped
// resting and either everything it filled is closed, or nothing is left that is closable or
// pending. Returns whether the covering flag was cleared.
bool StopOrderBook::EndCover(StopOrder& s, const Order& opening, int contract) {
  if (!s.covering || MayStillFill(opening)) return false;
  const int uncovered = opening.filled - s.closedLots;
  if (uncovered > 0) {
    // Lots not closed at the touch are still held, or held by resting
    // closing orders: the protection goes on.
    StopClose close = Closing(s, opening, contract, 0, uncovered);
    if (close.lots > 0 || close.mayComeBack) return false;
  }
  const StopOrder read = s;
  StopOrder done = s;
  done.covering = false;
  Transaction tx(core_.database());
  if (!tx.ok() || !Save(done, read) || !tx.Commit()) return false;
  s = done;
  return true;
}

bool StopOrderBook::Fire(StopOrder& s, const Order& opening, int contract, PriceM last, const char* kind) {
  // It asks to close only the filled lots not yet closed by earlier firings. For example, 5 filled
  // with 2 already closed asks for 3.
  StopClose close = Closing(s, opening, contract, last, std::max(0, opening.filled - s.closedLots));
  // With nothing closable, an order that has already sent a close just tries to end its covering.
  // A waiting one gives up only when no lots can come back.
  if (close.lots == 0) {
    if (s.state != StopOrderLayout::kWaiting) {
      EndCover(s, opening, contract);
      return false;
    }
    // Lots held by resting closing orders come back when those are
    // cancelled, and an opening order still resting may fill: keep waiting.
    if (close.mayComeBack) return false;
    s.triggerPrice = last;
    s.triggerTime = NowTime();
    return GiveUp(s, GBK("触发时已无可平持仓，未发出平仓委托"));
  }
  const StopOrder read = s;
  StopOrder fired = s;
  fired.state = StopOrderLayout::kOrderSent;
  fired.triggerPrice = last;
  fired.triggerTime = NowTime();
  fired.closedLots += close.lots;
  // Later fills of the opening order, and lots not closable now, stay covered.
  fired.covering = MayStillFill(opening) || fired.closedLots < opening.filled;
  // The firing is kept as the leg that touched, fired: the link text names
  // it and it leads to the closing order.
  CondOrder leg = LegOf(s, opening, contract, kind, std::string_view(kind) == "zs" ? s.stopLoss : s.takeProfit);
  leg.openClose = close.request.openClose;
  leg.lots = close.lots;
  leg.price = close.price;
  leg.firedTime = fired.triggerTime;
  leg.firedAt = last;
  Order order;
  std::string text;
  // The stop order and its leg are stored in the closing order's own
  // transaction: all of it, or none.
  bool placed = core_.PlaceOrder(s.customerNo, close.request, order, text, [&](const Order& o) {
    fired.closeOrderNo = o.orderNo;
    leg.orderNo = o.orderNo;
    return Save(fired, read) && core_.conds().Insert(leg);
  });
  if (placed) {
    s = fired;
    return true;
  }
  // Not stored (or another writer fired it first): the next move looks again.
  if (text == GBK("委托保存失败")) return false;
  s.triggerPrice = last;
  s.triggerTime = fired.triggerTime;
  return GiveUp(s, text);
}

// Builds a conditional-order leg of the given kind that would close the whole filled quantity at
// the given trigger, linked back to the stop order by stopNo and stopLeg.
CondOrder StopOrderBook::LegOf(const StopOrder& s, const Order& opening, int contract, const char* kind,
                               PriceM trigger) {
  const bool isLong = opening.buySell == "0";
  // The closing order as it would go out now; a leg that fires later is
  // priced again then, from that day's limits.
  StopClose close = Closing(s, opening, contract, trigger, opening.filled);
  CondOrder c;
  c.customerNo = s.customerNo;
  c.exchange = close.request.exchange;
  c.seat = opening.seat;
  c.tradeCode = opening.tradeCode;
  c.contract = opening.contract;
  c.buySell = close.request.buySell;
  c.openClose = close.request.openClose;
  c.hedge = opening.hedge;
  c.lots = opening.filled;
  c.price = close.price;
  c.refKind = CondOrderLayout::kRefLast;
  // A long takes its profit as the price rises and stops its loss as it
  // falls; a short the other way round.
  bool rising = (std::string_view(kind) == "zy") == isLong;
  // A rising leg sets only the upper trigger, with kNoBelowTrigger as its lower one. A falling leg
  // sets only the lower trigger, with 0 as its upper one.
  c.triggerBelow = rising ? kNoBelowTrigger : trigger;
  c.triggerAbove = rising ? trigger : 0;
  c.state = CondOrderLayout::kActive;
  c.createdDate = core_.tradingDate();
  c.createdTime = NowTime();
  c.extra = {"0", "-1", "-1", "0", ""};
  c.stopNo = s.stopNo;
  c.stopLeg = kind;
  return c;
}

// Turns a waiting stop order into one leg per set price, take-profit first, and marks it as
// conditional. It returns false without committing if any insert or the guarded Save fails.
bool StopOrderBook::MakeCondOrders(StopOrder& s, const Order& opening, int contract) {
  auto leg = [&](const char* kind, PriceM trigger) { return LegOf(s, opening, contract, kind, trigger); };
  StopOrder made = s;
  made.state = StopOrderLayout::kCondOrder;
  made.triggerTime = NowTime();
  Transaction tx(core_.database());
  if (!tx.ok()) return false;
  if (s.takeProfit > 0) {
    CondOrder c = leg("zy", s.takeProfit);
    if (!core_.conds().Insert(c)) return false;
  }
  if (s.stopLoss > 0) {
    CondOrder c = leg("zs", s.stopLoss);
    if (!core_.conds().Insert(c)) return false;
  }
  if (!Save(made, s) || !tx.Commit()) return false;
  s = made;
  return true;
}

// ---- layouts ------------------------------------------------------------------------

std::vector<std::string> StopOrderBook::Fields(const StopOrder& s) {
  // Fills the stop-order layout, taking the contract, side and prices from the opening order. If
  // the opening order is missing, default values are used and prices print at three decimals.
  std::optional<Order> opening = core_.FindOrder(s.openOrderNo);
  Order o = opening.value_or(Order{});
  std::optional<ContractRef> ref = core_.listing().Describe(o.contract);
  int decimals = ref ? PriceDecimals(Products()[static_cast<size_t>(ref->product)]) : 3;
  const ExchangeInfo* ex = ref ? &Exchanges()[static_cast<size_t>(ref->exchange)] : nullptr;
  // The opening price shown is the average fill price (fill amount divided by filled lots), or the
  // order price while nothing has filled.
  PriceM openPrice = o.filled > 0 ? (o.fillAmount / o.filled) : o.price;
  auto price = [&](PriceM p) { return FormatPrice(p, decimals); };
  std::vector<std::string> f(StopOrderLayout::kFields);
  using L = StopOrderLayout;
  f[L::kStopNo] = std::to_string(s.stopNo);
  f[L::kOpenOrderNo] = std::to_string(s.openOrderNo);
  f[L::kStopLoss] = price(s.stopLoss);
  f[L::kTakeProfit] = price(s.takeProfit);
  f[4] = s.createdDate;
  f[5] = s.createdTime;
  f[L::kCloseMethod] = s.closeMethod;
  f[L::kReverseTicks] = s.closeMethod == L::kCloseTicksBeyond ? std::to_string(s.reverseTicks) : "";
  f[8] = s.customerNo;
  f[9] = s.triggerPrice > 0 ? price(s.triggerPrice) : "";
  f[L::kTriggerTime] = s.triggerTime;
  f[11] = s.note;
  f[L::kState] = s.state;
  // This field holds the text linking the stop order to its conditional-order legs, as built by
  // the conditional-order book.
  f[L::kCondOrderNo] = core_.conds().LinkText(s.stopNo);
  f[14] = s.closeOrderNo > 0 ? std::to_string(s.closeOrderNo) : "";
  f[L::kExchange] = ex ? ex->code : "";
  f[L::kSeat] = o.seat;
  f[L::kTradeCode] = o.tradeCode;
  f[L::kContract] = o.contract;
  f[L::kBuySell] = o.buySell;
  f[L::kOpenClose] = o.openClose;
  f[L::kHedge] = o.hedge;
  f[L::kOpenLots] = std::to_string(o.lots);
  f[L::kOpenPrice] = price(openPrice);
  return f;
}

// Builds the query row. It differs from Reply only in its fixed prefix and padding, so record
// fields start one position earlier.
std::string StopOrderBook::Row(const StopOrder& s) {
  std::vector<std::string> f = Fields(s);
  // Row field 4 the number, 5..7 unused, record field k at row field k + 7.
  std::string r = "A|||" + WireValue(f[0]) + "||||";
  for (size_t k = 1; k < f.size(); ++k) r += WireValue(f[k]) + "|";
  return r;
}

// Builds the place/modify reply: a fixed prefix with the Y flag, then each record field
// WireValue-encoded and '|'-terminated.
std::string StopOrderBook::Reply(const StopOrder& s) {
  std::vector<std::string> f = Fields(s);
  // Reply field 5 the number, 6..8 unused, record field k at field k + 8.
  std::string r = "A|||Y|" + WireValue(f[0]) + "||||";
  for (size_t k = 1; k < f.size(); ++k) r += WireValue(f[k]) + "|";
  return r;
}

}  // namespace vk::sim
