/*
 * Conditional orders live in the SQLite table cond_orders, one column per CondOrder member, with
 * the five trailing request fields joined into one text. Place, Modify, Delete and SetState check
 * the request through CheckTerms or Changeable and store through Commit in a transaction of its
 * own; the three that change an existing order pass the copy they read, so Save writes only while
 * the stored state and order number still match it. Watch scans active, unfired orders after a
 * market move, reads each again and compares its reference price; Fire places the order through
 * TradingCore::PlaceOrder, whose callback marks it fired and deletes the other leg of a stop pair
 * in the same transaction, or records a refusal as state "e". Fields, Row and Reply lay out the
 * client's record.
 */
#include "simbroker/cond_orders.h"

#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "simbroker/accounts.h"
#include "simbroker/texts.h"
#include "simbroker/trading.h"

namespace vk::sim {
namespace {

using L = CondOrderLayout;

// The number of trailing fields kept per order; Insert, CheckTerms and SplitExtra all pad or cut
// the list to this size, so a stored text always splits back into exactly five values.
constexpr size_t kExtraFields = 5;
// Fields writes extra[i] at record field kExtraFirst + i: extra[0] at 26 up to extra[4] at 30.
constexpr int kExtraFirst = 26;  // record fields 26..30: the request's trailing fields

// FromRow reads the columns by position in this order and Insert binds ?1..?25 in it, so a column
// moved here must move in both.
constexpr const char* kColumns =
    "cond_no, customer_no, exchange, seat, trade_code, contract, buy_sell, open_close, hedge, lots, price, ref_kind,"
    " trigger_below, trigger_above, state, created_date, created_time, order_no, fired_time, fired_at, delete_time,"
    " error_text, extra, stop_no, stop_leg";

// Empty text is refused. With maxLen 15, as Changeable passes it, the value is at most
// 999999999999999, so std::stoll cannot overflow.
bool IsDigits(std::string_view s, size_t maxLen) {
  return !s.empty() && s.size() <= maxLen && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The trailing fields travel as one text joined by '|' (no value holds one:
// they come off the wire split at it).
std::string JoinExtra(const std::vector<std::string>& extra) {
  std::string out;
  // For example {"a", "", "b"} becomes "a||b", and an empty list becomes "".
  for (size_t i = 0; i < extra.size(); ++i) out += (i ? "|" : "") + extra[i];
  return out;
}
// "a||b" yields {"a", "", "b"} and is then padded with empty values to five; "" yields one empty
// value, also padded; a text with more than four bars is cut to its first five values.
std::vector<std::string> SplitExtra(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t bar = text.find('|', start);
    out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  out.resize(kExtraFields);
  return out;
}

// Reads a row selected with kColumns, by column position; lots is narrowed from the stored 64-bit
// integer to int.
CondOrder FromRow(const Statement& st) {
  CondOrder c;
  c.condNo = st.Int(0);
  c.customerNo = st.Text(1);
  c.exchange = st.Text(2);
  c.seat = st.Text(3);
  c.tradeCode = st.Text(4);
  c.contract = st.Text(5);
  c.buySell = st.Text(6);
  c.openClose = st.Text(7);
  c.hedge = st.Text(8);
  c.lots = static_cast<int>(st.Int(9));
  c.price = st.Int(10);
  c.refKind = st.Text(11);
  c.triggerBelow = st.Int(12);
  c.triggerAbove = st.Int(13);
  c.state = st.Text(14);
  c.createdDate = st.Text(15);
  c.createdTime = st.Text(16);
  c.orderNo = st.Int(17);
  c.firedTime = st.Text(18);
  c.firedAt = st.Int(19);
  c.deleteTime = st.Text(20);
  c.errorText = st.Text(21);
  c.extra = SplitExtra(st.Text(22));
  c.stopNo = st.Int(23);
  c.stopLeg = st.Text(24);
  return c;
}

// A trigger price of a request: an exact decimal, not negative; `fallback`
// when empty.
bool ReadTrigger(const std::string& text, PriceM fallback, PriceM& out, std::string& refusal) {
  // An empty trigger takes the caller's default: kNoBelowTrigger for the below trigger, 0 for the
  // above one.
  if (text.empty()) {
    out = fallback;
    return true;
  }
  // Zero passes here; CheckTerms refuses a zero trigger afterwards, on whichever side is in use.
  auto p = ParsePrice(text);
  if (!p || *p < 0) {
    refusal = Format(GBK("触发价格无效：%s"), text);
    return false;
  }
  out = *p;
  return true;
}

}  // namespace

bool UsesBelowTrigger(PriceM triggerBelow, PriceM triggerAbove) {
  // Hands the layout's rule this file's sentinel, so the "compare with triggerAbove" value is
  // defined in one place.
  return CondOrderLayout::UsesBelowTrigger(triggerBelow, triggerAbove, kNoBelowTrigger);
}

CondOrderBook::CondOrderBook(TradingCore& core) : core_(core) {}

bool CondOrderBook::CreateSchema(std::string& error) {
  // The customer index serves Of, the (state, order_no) index serves Watch's scan for active
  // unfired orders, and the stop_no index serves OfStop.
  return core_.database().Exec(
      "CREATE TABLE IF NOT EXISTS cond_orders (cond_no INTEGER PRIMARY KEY, customer_no TEXT NOT NULL,"
      " exchange TEXT NOT NULL, seat TEXT NOT NULL, trade_code TEXT NOT NULL, contract TEXT NOT NULL,"
      " buy_sell TEXT NOT NULL, open_close TEXT NOT NULL, hedge TEXT NOT NULL, lots INTEGER NOT NULL,"
      " price INTEGER NOT NULL, ref_kind TEXT NOT NULL, trigger_below INTEGER NOT NULL,"
      " trigger_above INTEGER NOT NULL, state TEXT NOT NULL, created_date TEXT NOT NULL,"
      " created_time TEXT NOT NULL, order_no INTEGER NOT NULL, fired_time TEXT NOT NULL,"
      " fired_at INTEGER NOT NULL, delete_time TEXT NOT NULL, error_text TEXT NOT NULL, extra TEXT NOT NULL,"
      " stop_no INTEGER NOT NULL, stop_leg TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS cond_orders_customer ON cond_orders (customer_no);"
      "CREATE INDEX IF NOT EXISTS cond_orders_state ON cond_orders (state, order_no);"
      "CREATE INDEX IF NOT EXISTS cond_orders_stop ON cond_orders (stop_no);",
      error);
}

// ---- storage ------------------------------------------------------------------

bool CondOrderBook::Insert(CondOrder& c) {
  // The number comes from the store's "cond_no" counter and is written into `c`, so the caller
  // sees it; when no number is given, nothing is inserted.
  auto no = core_.store().NextCounter("cond_no", 1);
  if (!no) return false;
  c.condNo = *no;
  // Pads or cuts the trailing fields so the joined text always splits back into five values.
  if (c.extra.size() != kExtraFields) c.extra.resize(kExtraFields);
  std::string sql = std::string("INSERT INTO cond_orders (") + kColumns +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19,"
                    " ?20, ?21, ?22, ?23, ?24, ?25)";
  Statement st(core_.database(), sql.c_str());
  st.Bind(1, c.condNo).Bind(2, c.customerNo).Bind(3, c.exchange).Bind(4, c.seat).Bind(5, c.tradeCode);
  st.Bind(6, c.contract).Bind(7, c.buySell).Bind(8, c.openClose).Bind(9, c.hedge);
  st.Bind(10, static_cast<int64_t>(c.lots)).Bind(11, c.price).Bind(12, c.refKind).Bind(13, c.triggerBelow);
  st.Bind(14, c.triggerAbove).Bind(15, c.state).Bind(16, c.createdDate).Bind(17, c.createdTime);
  st.Bind(18, c.orderNo).Bind(19, c.firedTime).Bind(20, c.firedAt).Bind(21, c.deleteTime).Bind(22, c.errorText);
  st.Bind(23, JoinExtra(c.extra)).Bind(24, c.stopNo).Bind(25, c.stopLeg);
  return st.Run();
}

// Customer, creation date and time and the stop-order link are not in the SET list: an update
// never changes them.
bool CondOrderBook::Save(const CondOrder& c, const CondOrder& read) {
  // Only from the state it was read in: a writer that got there first (a
  // firing, a change by another request) wins, and this one stores nothing.
  Statement st(core_.database(),
               "UPDATE cond_orders SET exchange = ?2, seat = ?3, trade_code = ?4, contract = ?5, buy_sell = ?6,"
               " open_close = ?7, hedge = ?8, lots = ?9, price = ?10, ref_kind = ?11, trigger_below = ?12,"
               " trigger_above = ?13, state = ?14, order_no = ?15, fired_time = ?16, fired_at = ?17,"
               " delete_time = ?18, error_text = ?19, extra = ?20"
               " WHERE cond_no = ?1 AND state = ?21 AND order_no = ?22");
  st.Bind(1, c.condNo).Bind(2, c.exchange).Bind(3, c.seat).Bind(4, c.tradeCode).Bind(5, c.contract);
  st.Bind(6, c.buySell).Bind(7, c.openClose).Bind(8, c.hedge).Bind(9, static_cast<int64_t>(c.lots));
  st.Bind(10, c.price).Bind(11, c.refKind).Bind(12, c.triggerBelow).Bind(13, c.triggerAbove).Bind(14, c.state);
  st.Bind(15, c.orderNo).Bind(16, c.firedTime).Bind(17, c.firedAt).Bind(18, c.deleteTime).Bind(19, c.errorText);
  st.Bind(20, JoinExtra(c.extra)).Bind(21, read.state).Bind(22, read.orderNo);
  // Zero rows changed means the stored state or order number moved since `read` was taken; that
  // counts as a failure, which Commit and Fire both treat as nothing stored.
  return st.Run() && core_.database().Changes() == 1;
}

// `where` must name its one parameter as ?1, and the argument is always bound as text, so Find and
// OfStop pass their numbers through std::to_string.
std::vector<CondOrder> CondOrderBook::Select(const char* where, const std::string& arg) {
  std::string sql = std::string("SELECT ") + kColumns + " FROM cond_orders WHERE " + where + " ORDER BY cond_no";
  Statement st(core_.database(), sql.c_str());
  st.Bind(1, arg);
  std::vector<CondOrder> out;
  while (st.Step() == SQLITE_ROW) out.push_back(FromRow(st));
  return out;
}

std::vector<CondOrder> CondOrderBook::Of(const std::string& customerNo) { return Select("customer_no = ?1", customerNo); }

std::optional<CondOrder> CondOrderBook::Find(int64_t condNo) {
  auto found = Select("cond_no = ?1", std::to_string(condNo));
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::vector<CondOrder> CondOrderBook::OfStop(int64_t stopNo) {
  // An order not made from a stop order has stopNo 0; returning nothing here keeps all such orders
  // from being read as one pair.
  if (stopNo <= 0) return {};
  return Select("stop_no = ?1", std::to_string(stopNo));
}

std::string CondOrderBook::LinkText(int64_t stopNo) {
  std::vector<CondOrder> legs = OfStop(stopNo);
  if (legs.empty()) return "";
  int64_t takeProfit = 0, stopLoss = 0;
  // Every leg not marked "zy" counts as the stop-loss. For legs 12 ("zy") and 13 ("zs") the text
  // is "zy:12 zs:13"; with only leg 13 it is "zy:0 zs:13".
  for (const CondOrder& c : legs) (c.stopLeg == "zy" ? takeProfit : stopLoss) = c.condNo;
  return "zy:" + std::to_string(takeProfit) + " zs:" + std::to_string(stopLoss);
}

// ---- requests -------------------------------------------------------------------

bool CondOrderBook::CheckTerms(const std::string& customerNo, const CondTerms& terms, CondOrder& c,
                               std::string& text) {
  const OrderRequest& r = terms.order;
  OrderCheckInput in = core_.ContractCheckInput(customerNo, r);
  OrderTerms checked;
  // The same contract, seat and quantity checks as a held order; on success `checked` carries the
  // seat, trading code, lots and price stored below.
  if (auto refusal = CheckHeldOrder(in, &checked)) {
    text = *refusal;
    return false;
  }
  if (terms.refKind != L::kRefLast && terms.refKind != L::kRefBid && terms.refKind != L::kRefAsk) {
    text = Format(GBK("价格触发方式无效：%s"), terms.refKind);
    return false;
  }
  PriceM below = 0, above = 0;
  // The below trigger defaults to the sentinel and the above trigger to 0, so a request that
  // leaves both empty is refused by the zero check.
  if (!ReadTrigger(terms.triggerBelow, kNoBelowTrigger, below, text)) return false;
  if (!ReadTrigger(terms.triggerAbove, 0, above, text)) return false;
  // An "at or above 0" trigger would fire at once on any quote: a trigger
  // price is always wanted.
  if ((UsesBelowTrigger(below, above) ? below : above) <= 0) {
    text = GBK("触发价格必须大于0");
    return false;
  }
  // Only terms are filled here: state, creation date and time, number and fired fields are left as
  // they were, so a modification keeps the order's active or paused state.
  c.customerNo = customerNo;
  c.exchange = in.exchange->code;
  c.seat = checked.code.seat;
  c.tradeCode = checked.code.code;
  c.contract = in.contract->code;
  c.buySell = r.buySell;
  c.openClose = r.openClose;
  c.hedge = r.hedge;
  c.lots = checked.lots;
  c.price = checked.price;
  c.refKind = terms.refKind;
  c.triggerBelow = below;
  c.triggerAbove = above;
  c.extra = terms.extra;
  // The client may send fewer or more trailing fields; the stored list is always five long.
  c.extra.resize(kExtraFields);
  return true;
}

bool CondOrderBook::Place(const std::string& customerNo, const CondTerms& terms, CondOrder& out, std::string& text) {
  CondOrder c;
  if (!CheckTerms(customerNo, terms, c, text)) return false;
  // A new order is always active; pausing needs a later 5481.
  c.state = L::kActive;
  c.createdDate = core_.tradingDate();
  c.createdTime = NowTime();
  return Commit(c, nullptr, out, text);
}

bool CondOrderBook::Commit(CondOrder& c, const CondOrder* read, CondOrder& out, std::string& text) {
  Transaction tx(core_.database());
  // Any of the three steps failing gives the customer the same text; `out` is only set on success.
  if (!tx.ok() || !(read ? Save(c, *read) : Insert(c)) || !tx.Commit()) {
    text = GBK("条件单保存失败");
    return false;
  }
  out = c;
  return true;
}

bool CondOrderBook::Changeable(const std::string& customerNo, const std::string& condNo, const std::string& action,
                               CondOrder& c, std::string& text) {
  std::optional<CondOrder> found;
  // A number that is not all digits, or longer than 15, is never looked up and reads as unknown.
  if (IsDigits(condNo, 15)) found = Find(std::stoll(condNo));
  // Another customer's order reads as unknown: its existence is not told.
  if (!found || found->customerNo != customerNo) {
    text = Format(GBK("条件单不存在：%s"), condNo);
    return false;
  }
  // Deletion is checked before firing, so a deleted order is reported as deleted even when it had
  // also fired.
  if (found->state == L::kDeleted) {
    text = Format(GBK("条件单%s已删除，不能") + action, condNo);
    return false;
  }
  if (found->fired()) {
    text = Format(GBK("条件单%s已触发，不能") + action, condNo);
    return false;
  }
  c = *found;
  return true;
}

bool CondOrderBook::Modify(const std::string& customerNo, const std::string& condNo, const CondTerms& terms,
                           CondOrder& out, std::string& text) {
  CondOrder c;
  if (!Changeable(customerNo, condNo, GBK("修改"), c, text)) return false;
  // The copy is taken before CheckTerms overwrites the terms, so Save's condition matches the row
  // as it was read.
  const CondOrder read = c;
  if (!CheckTerms(customerNo, terms, c, text)) return false;
  return Commit(c, &read, out, text);
}

bool CondOrderBook::Delete(const std::string& customerNo, const std::string& condNo, CondOrder& out,
                           std::string& text) {
  CondOrder c;
  if (!Changeable(customerNo, condNo, GBK("删除"), c, text)) return false;
  const CondOrder read = c;
  // Only the state and the deletion time change; the terms stay as they were.
  c.state = L::kDeleted;
  c.deleteTime = NowTime();
  return Commit(c, &read, out, text);
}

bool CondOrderBook::SetState(const std::string& customerNo, const std::string& condNo, const std::string& state,
                             CondOrder& out, std::string& text) {
  if (state != L::kActive && state != L::kPaused) {
    // Checked first: an unknown state says nothing about the order.
    text = Format(GBK("条件单状态无效：%s"), state);
    return false;
  }
  CondOrder c;
  // The action text only shapes the refusal message; Changeable applies the same checks for both
  // states.
  if (!Changeable(customerNo, condNo, state == L::kPaused ? GBK("暂停") : GBK("激活"), c, text)) return false;
  const CondOrder read = c;
  c.state = state;
  return Commit(c, &read, out, text);
}

// ---- the trigger ------------------------------------------------------------------

int CondOrderBook::Watch() {
  int fired = 0;
  // A paused, deleted, fired or refused order is never selected: each of them has a state other
  // than active or a nonzero order number.
  for (const CondOrder& listed : Select("state = ?1 AND order_no = 0", L::kActive)) {
    // Read again: an earlier firing of this pass may have deleted it (the
    // other leg of a stop order's pair).
    std::optional<CondOrder> c = Find(listed.condNo);
    if (!c || c->state != L::kActive || c->fired()) continue;
    int idx = core_.FindContract(c->contract);
    // Idx indexes the day's contracts; Fire looks it up again and relies on this check.
    if (idx < 0) continue;  // not listed today
    const Quote& q = core_.QuoteOf(idx);
    // Any reference kind other than bid or ask compares against the last price.
    PriceM reference = c->refKind == L::kRefBid ? q.bid : c->refKind == L::kRefAsk ? q.ask : q.last;
    if (reference <= 0) continue;  // no such price now
    // For example, a below trigger of 3500 is met by a reference price of 3500 or 3499, and an
    // above trigger of 3600 by 3600 or more.
    bool met = UsesBelowTrigger(c->triggerBelow, c->triggerAbove) ? reference <= c->triggerBelow
                                                                   : reference >= c->triggerAbove;
    // A Fire that returns false leaves the order active and uncounted, so the next move tries it
    // again.
    if (met && Fire(*c, reference)) ++fired;
  }
  return fired;
}

bool CondOrderBook::Fire(CondOrder& c, PriceM reference) {
  int idx = core_.FindContract(c.contract);
  TradingCore::OrderRequest r;
  r.exchange = c.exchange;
  r.contract = c.contract;
  r.buySell = c.buySell;
  // A stop order's leg closes today's lots with close-today; once the day
  // has passed they are yesterday's.
  r.openClose = c.stopNo > 0 && c.openClose == "2" && c.createdDate != core_.tradingDate() ? "1" : c.openClose;
  r.hedge = c.hedge;
  r.quantity = std::to_string(c.lots);
  r.price = core_.Price(idx, c.price);
  r.tradeCode = c.tradeCode;
  r.seat = c.seat;
  // `c` stays as it was read and is the condition for every Save below; all changes go to the
  // copy.
  CondOrder fired = c;
  fired.firedTime = NowTime();
  fired.firedAt = reference;
  // A stop order's leg closes what can still be closed of its position, at
  // the close method's price from today's limits (the day it was made may
  // lie behind a settlement that moved them).
  std::optional<StopOrder> stop = c.stopNo > 0 ? core_.stops().Find(c.stopNo) : std::nullopt;
  std::optional<Order> opening = stop ? core_.FindOrder(stop->openOrderNo) : std::nullopt;
  bool nothingLeft = false;
  if (opening) {
    PriceM trigger = UsesBelowTrigger(c.triggerBelow, c.triggerAbove) ? c.triggerBelow : c.triggerAbove;
    // Closing decides the lots and price from the stop order's position at fire time; `trigger` is
    // the side of this leg that is in use.
    StopClose close = core_.stops().Closing(*stop, *opening, idx, trigger, c.lots);
    if (close.lots == 0 && close.mayComeBack) return false;  // held by resting closing orders: stays active
    // With nothing left to close, no order is placed and the leg takes the refused path with the
    // text below.
    nothingLeft = close.lots == 0;
    if (!nothingLeft) {
      r = close.request;
      fired.openClose = r.openClose;
      fired.price = close.price;
      fired.lots = close.lots;
    }
  }
  // The other live legs of the same stop order; for an order not made from a stop order, OfStop
  // returns nothing and none are deleted.
  std::vector<CondOrder> others;
  for (CondOrder& o : OfStop(c.stopNo))
    if (o.condNo != c.condNo && o.state != L::kDeleted && !o.fired()) others.push_back(o);
  Order order;
  // This text is recorded only when nothing is left to close, because PlaceOrder is then not
  // called at all.
  std::string text = GBK("触发时已无可平持仓，未发出平仓委托");
  // The fired mark (and the deletion of the other leg) is stored in the
  // order's own transaction: all of it, or none.
  bool placed = !nothingLeft && core_.PlaceOrder(c.customerNo, r, order, text, [&](const Order& o) {
    fired.orderNo = o.orderNo;
    // If another writer already changed this order, the save fails and the whole placement goes
    // with it.
    if (!Save(fired, c)) return false;
    for (CondOrder& other : others) {
      CondOrder gone = other;
      gone.state = L::kDeleted;
      gone.deleteTime = fired.firedTime;
      // The deleted leg's error text names the leg that fired, so a customer querying it sees why
      // it went.
      gone.errorText = Format(GBK("关联条件单%s已触发"), std::to_string(c.condNo));
      if (!Save(gone, other)) return false;
    }
    return true;
  });
  if (placed) {
    c = fired;
    return true;
  }
  // Not stored (or another writer fired it first): the next move looks again.
  if (text == GBK("委托保存失败")) return false;
  // Marked refused: state "e" makes fired() true, so Watch never selects or retries it, and
  // orderNo 0 says no order stands behind it.
  fired.orderNo = 0;
  fired.state = "e";
  fired.errorText = text;
  Transaction tx(core_.database());
  // The refusal is stored in a transaction of its own; if that fails, or another writer changed
  // the order first, it stays active and is tried again.
  if (!tx.ok() || !Save(fired, c) || !tx.Commit()) return false;
  c = fired;
  // A stop order's protection that could not close is told to the customer.
  if (stop)
    core_.stops().TellGivenUp(c.customerNo,
                              Format(GBK("止损止盈单%s的条件单%s"), std::to_string(c.stopNo), std::to_string(c.condNo)),
                              text);
  return true;
}

// ---- layouts ------------------------------------------------------------------------

std::vector<std::string> CondOrderBook::Fields(const CondOrder& c) {
  std::optional<ContractRef> ref = core_.listing().Describe(c.contract);
  // Prices are formatted with the product's decimals, or three when the contract is not described
  // today.
  int decimals = ref ? PriceDecimals(Products()[static_cast<size_t>(ref->product)]) : 3;
  auto price = [&](PriceM p) { return FormatPrice(p, decimals); };
  std::vector<std::string> f(L::kFields);
  f[L::kCondOrderNo] = std::to_string(c.condNo);
  f[L::kExchange] = c.exchange;
  f[L::kSeat] = c.seat;
  f[L::kContract] = c.contract;
  // The order number and status are filled only after firing; before that both fields stay empty.
  if (c.orderNo > 0) {
    f[L::kOrderNo] = std::to_string(c.orderNo);
    // The placed order's status as it is now.
    std::optional<Order> placed = core_.FindOrder(c.orderNo);
    // The status is the placed order's one-character status, read now, and empty when that order
    // is not found.
    f[L::kOrderStatus] = placed ? std::string(1, placed->status) : "";
  }
  f[L::kOpenClose] = c.openClose;
  f[L::kHedgeFlag] = c.hedge;
  f[L::kBuySell] = c.buySell;
  f[L::kPrice] = price(c.price);
  f[L::kQuantity] = std::to_string(c.lots);
  // Record fields 11, 12, 13, 16, 17, 20 and 21 are filled by their numbers.
  f[11] = c.createdDate;
  f[12] = c.createdTime;
  f[13] = c.stopNo > 0 ? std::to_string(c.stopNo) : "";
  f[L::kDeleteTime] = c.deleteTime;
  f[L::kTradeCode] = c.tradeCode;
  f[16] = c.customerNo;
  f[17] = c.stopLeg;
  f[L::kCondState] = c.state;
  f[L::kErrorText] = c.errorText;
  f[20] = c.firedTime;
  f[21] = c.firedAt > 0 ? price(c.firedAt) : "";
  f[L::kTriggerPriceType] = c.refKind;
  // The sentinel goes back out as "99999", as the client writes it, and an unused above trigger as
  // "0", not as formatted prices.
  f[L::kTriggerBelow] = c.triggerBelow == kNoBelowTrigger ? "99999" : price(c.triggerBelow);
  f[L::kTriggerAbove] = c.triggerAbove == 0 ? "0" : price(c.triggerAbove);
  // The bound on c.extra guards a CondOrder built elsewhere with fewer than five trailing fields.
  for (size_t i = 0; i < kExtraFields && i < c.extra.size(); ++i) f[kExtraFirst + i] = c.extra[i];
  return f;
}

std::string CondOrderBook::Row(const CondOrder& c) {
  std::string r = "A|||";  // record field k at row field k + 4
  // Each value passes through WireValue and is followed by '|', the last one included.
  for (const std::string& v : Fields(c)) r += WireValue(v) + "|";
  return r;
}

std::string CondOrderBook::Reply(const CondOrder& c) {
  std::string r = "A|||Y|";  // record field k at reply field k + 5
  for (const std::string& v : Fields(c)) r += WireValue(v) + "|";
  return r;
}

}  // namespace vk::sim
