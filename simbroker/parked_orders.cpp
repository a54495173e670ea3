// Parking an order (5464), the parked-order store, deleting (5466) and
// sending (5467) a parked order.
#include "simbroker/parked_orders.h"

#include <optional>

#include "platform/gbk.h"
#include "protocol/flags.h"
#include "protocol/layouts.h"
#include "simbroker/accounts.h"
#include "simbroker/database.h"
#include "simbroker/handlers.h"
#include "simbroker/server.h"
#include "simbroker/trading.h"

namespace vk::sim {
namespace {

// Every path that reads or writes parked orders calls this first, so the table is created on first
// use. AUTOINCREMENT keeps the numbers of deleted rows from being reused.
bool EnsureTable(Database& db) {
  std::string error;
  return db.Exec(
      "CREATE TABLE IF NOT EXISTS parked_orders (parked_no INTEGER PRIMARY KEY AUTOINCREMENT,"
      " customer_no TEXT NOT NULL, exchange TEXT NOT NULL, seat TEXT NOT NULL, trade_code TEXT NOT NULL,"
      " contract TEXT NOT NULL, buy_sell TEXT NOT NULL, open_close TEXT NOT NULL, hedge TEXT NOT NULL,"
      " quantity TEXT NOT NULL, price TEXT NOT NULL, delivery_period TEXT NOT NULL,"
      " sent INTEGER NOT NULL DEFAULT 0, parked_at TEXT NOT NULL)",
      error);
}

// The column order must match the indexes RowOf reads, from parked_no at 0 to sent at 11.
constexpr const char* kColumns =
    "parked_no, exchange, seat, trade_code, contract, buy_sell, open_close, hedge, quantity, price,"
    " delivery_period, sent";

// Fills the layout from a kColumns row and adds the display text for each of the three flags. Any
// nonzero sent value becomes "1".
std::vector<std::string> RowOf(const Statement& s) {
  using P = ParkedOrderLayout;
  std::vector<std::string> f(P::kFields);
  f[P::kParkedOrderNo] = std::to_string(s.Int(0));
  f[P::kExchange] = s.Text(1);
  f[P::kSeat] = s.Text(2);
  f[P::kTradeCode] = s.Text(3);
  f[P::kContract] = s.Text(4);
  f[P::kBuySell] = s.Text(5);
  f[P::kBuySellText] = BuySellText(f[P::kBuySell]);
  f[P::kOpenClose] = s.Text(6);
  f[P::kOpenCloseText] = OpenCloseText(f[P::kOpenClose]);
  f[P::kHedgeFlag] = s.Text(7);
  f[P::kHedgeText] = HedgeText(f[P::kHedgeFlag]);
  f[P::kQuantity] = s.Text(8);
  f[P::kPrice] = s.Text(9);
  f[P::kDeliveryPeriod] = s.Text(10);
  f[P::kSentFlag] = s.Int(11) ? "1" : "0";
  return f;
}

// Request: ParkOrderRequest. Reply: the stored parked order.
void Park(RequestContext& ctx) {
  OrderRequest r = OrderRequestOf<ParkOrderRequest>(ctx);
  std::vector<std::string> row;
  std::string text;
  // ParkOrder both checks and stores; a refusal reaches the client under the park refusal code
  // with its GBK text.
  if (!ParkOrder(ctx.trading(), ctx.customerNo(), r, row, text)) {
    ctx.Refuse(kCodeParkRefused, text);
    return;
  }
  ctx.ReplyOk(row);
}

// Request: two empty fields. Rows: the customer's parked orders, record
// field k at row field k + 4.
void Query(RequestContext& ctx) {
  std::vector<std::string> rows;
  for (const auto& f : ParkedOrdersOf(ctx.trading().database(), ctx.customerNo())) {
    // Each row opens with "A" and three empty fields, so record field 0 lands at row field 4. Each
    // value passes through WireValue before it is joined with '|'.
    std::string row = "A|||";
    for (const auto& v : f) row += WireValue(v) + "|";
    rows.push_back(std::move(row));
  }
  ctx.ReplyRows(std::move(rows));
}

// Request: DeleteParkedOrderRequest. Reply: "Y" and the number deleted.
void Delete(RequestContext& ctx) {
  std::string number = ctx.TrimmedField(DeleteParkedOrderRequest::kParkedOrderNo);
  std::string text;
  if (!DeleteParkedOrder(ctx.trading(), ctx.customerNo(), number, text)) {
    ctx.Refuse(kCodeParkRefused, text);
    return;
  }
  // The reply echoes the trimmed number the customer sent.
  ctx.ReplyOk({number});
}

// Request: SendParkedOrderRequest. Reply: the new order as 5011 answers it;
// its reports follow as pushes like any placed order's.
void Send(RequestContext& ctx) {
  using R = SendParkedOrderRequest;
  Order order;
  std::string text;
  // A non-empty price or quantity in this request replaces the stored text for this send.
  if (!SendParkedOrder(ctx.trading(), ctx.customerNo(), ctx.TrimmedField(R::kParkedOrderNo),
                       ctx.TrimmedField(R::kPrice), ctx.TrimmedField(R::kQuantity), order, text)) {
    ctx.Refuse(kCodeParkRefused, text);
    return;
  }
  ctx.Reply(ctx.trading().PlaceReply(order));
}

// The parked order `number` of `customerNo`: its stored request values and
// sent flag. Nothing for a malformed, unknown or foreign number.
struct StoredParked {
  OrderRequest request;
  bool sent = false;
};

std::optional<StoredParked> FindParked(Database& db, const std::string& customerNo, const std::string& number) {
  // Accepting only 1 to 15 digits keeps std::stoll from throwing or overflowing here and in every
  // later use of number. The customer_no condition makes another customer's number look unknown.
  if (number.empty() || number.size() > 15 || number.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  if (!EnsureTable(db)) return std::nullopt;
  Statement s(db,
              "SELECT exchange, seat, trade_code, contract, buy_sell, open_close, hedge, quantity, price, sent"
              " FROM parked_orders WHERE parked_no = ? AND customer_no = ?");
  s.Bind(1, static_cast<int64_t>(std::stoll(number))).Bind(2, customerNo);
  if (!s.ok() || s.Step() != SQLITE_ROW) return std::nullopt;
  StoredParked p;
  p.request.exchange = s.Text(0);
  p.request.seat = s.Text(1);
  p.request.tradeCode = s.Text(2);
  p.request.contract = s.Text(3);
  p.request.buySell = s.Text(4);
  p.request.openClose = s.Text(5);
  p.request.hedge = s.Text(6);
  p.request.quantity = s.Text(7);
  p.request.price = s.Text(8);
  // Any nonzero sent value counts as sent.
  p.sent = s.Int(9) != 0;
  return p;
}

}  // namespace

bool DeleteParkedOrder(TradingCore& trading, const std::string& customerNo, const std::string& number,
                       std::string& gbkText) {
  Database& db = trading.database();
  // The lookup comes first, so an unknown or foreign number gets the not-found text rather than
  // the delete failure.
  if (!FindParked(db, customerNo, number)) {
    gbkText = Format(GBK("预埋单不存在：%s"), number);
    return false;
  }
  Statement del(db, "DELETE FROM parked_orders WHERE parked_no = ? AND customer_no = ?");
  del.Bind(1, static_cast<int64_t>(std::stoll(number))).Bind(2, customerNo);
  // Exactly one row must change. If the row disappears between the lookup and the delete, zero
  // rows change and the delete is reported as failed.
  if (!del.ok() || !del.Run() || sqlite3_changes(db.handle()) != 1) {
    gbkText = GBK("预埋单删除失败");
    return false;
  }
  return true;
}

bool SendParkedOrder(TradingCore& trading, const std::string& customerNo, const std::string& number,
                     const std::string& price, const std::string& quantity, Order& order, std::string& gbkText) {
  Database& db = trading.database();
  auto parked = FindParked(db, customerNo, number);
  if (!parked) {
    gbkText = Format(GBK("预埋单不存在：%s"), number);
    return false;
  }
  // A sent order is refused before any order check runs; the sent = 0 condition in markSent guards
  // the same rule at write time.
  if (parked->sent) {
    gbkText = Format(GBK("预埋单已发送，不能重复发送：%s"), number);
    return false;
  }
  OrderRequest r = parked->request;
  if (!price.empty()) r.price = price;
  if (!quantity.empty()) r.quantity = quantity;
  // Marked sent in the order's own transaction: the order and the mark are
  // stored together or not at all.
  auto markSent = [&](const Order&) {
    // The stored price and quantity are overwritten with the values actually sent. If sent is
    // already 1 the update changes no row, so the lambda returns false and, per the comment above,
    // neither the order nor the mark is stored.
    Statement mark(db, "UPDATE parked_orders SET sent = 1, price = ?, quantity = ? WHERE parked_no = ? AND sent = 0");
    mark.Bind(1, r.price).Bind(2, r.quantity).Bind(3, static_cast<int64_t>(std::stoll(number)));
    return mark.ok() && mark.Run() && sqlite3_changes(db.handle()) == 1;
  };
  // The limits, funds and positions that parking skipped are left to this placement.
  return trading.PlaceOrder(customerNo, r, order, gbkText, markSent);
}

bool ParkOrder(TradingCore& trading, const std::string& customerNo, const OrderRequest& r,
               std::vector<std::string>& row, std::string& gbkText) {
  // The trading core resolves the contract, its exchange and the account's codes. in.contract and
  // in.exchange are used below only after CheckParkedOrder has passed, and that requires a listed
  // contract.
  OrderCheckInput in = trading.ContractCheckInput(customerNo, r);
  TradeCodeRef code;
  if (auto refusal = CheckParkedOrder(in, &code)) {
    gbkText = *refusal;
    return false;
  }
  Database& db = trading.database();
  if (!EnsureTable(db)) {
    gbkText = GBK("预埋单保存失败");
    return false;
  }
  // The price is kept as the customer wrote it once it passed the tick
  // check; the contract as the listing writes it.
  Statement insert(db,
                   "INSERT INTO parked_orders (customer_no, exchange, seat, trade_code, contract, buy_sell,"
                   " open_close, hedge, quantity, price, delivery_period, parked_at)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // The exchange and contract codes come from the listing rather than the request, so a request
  // with an empty exchange is stored under the contract's exchange. Seat and trading code come
  // from the matched code.
  insert.Bind(1, customerNo)
      .Bind(2, in.exchange->code)
      .Bind(3, code.seat)
      .Bind(4, code.code)
      .Bind(5, in.contract->code)
      .Bind(6, r.buySell)
      .Bind(7, r.openClose)
      .Bind(8, r.hedge)
      .Bind(9, r.quantity)
      .Bind(10, r.price)
      .Bind(11, in.contract->deliveryPeriod)
      .Bind(12, trading.tradingDate());
  if (!insert.ok() || !insert.Run()) {
    gbkText = GBK("预埋单保存失败");
    return false;
  }
  // The new row is read back, so the reply shows exactly what was stored, including its new number
  // and sent flag 0.
  int64_t number = sqlite3_last_insert_rowid(db.handle());
  Statement select(db, (std::string("SELECT ") + kColumns + " FROM parked_orders WHERE parked_no = ?").c_str());
  select.Bind(1, number);
  if (!select.ok() || select.Step() != SQLITE_ROW) {
    gbkText = GBK("预埋单保存失败");
    return false;
  }
  row = RowOf(select);
  return true;
}

std::vector<std::vector<std::string>> ParkedOrdersOf(Database& db, const std::string& customerNo) {
  std::vector<std::vector<std::string>> out;
  if (!EnsureTable(db)) return out;
  // Rows are returned in ascending number order; a table or statement failure yields an empty
  // list.
  Statement s(db, (std::string("SELECT ") + kColumns + " FROM parked_orders WHERE customer_no = ? ORDER BY parked_no")
                      .c_str());
  s.Bind(1, customerNo);
  while (s.ok() && s.Step() == SQLITE_ROW) out.push_back(RowOf(s));
  return out;
}

void RegisterParkedOrderHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  // Each function is registered only if it has no handler yet, so a handler registered earlier is
  // kept.
  if (!reg.Has(kFnPlaceParkedOrder)) reg.Register(kFnPlaceParkedOrder, Park);
  if (!reg.Has(kFnQueryParkedOrders)) reg.Register(kFnQueryParkedOrders, Query);
  if (!reg.Has(kFnDeleteParkedOrder)) reg.Register(kFnDeleteParkedOrder, Delete);
  if (!reg.Has(kFnSendParkedOrder)) reg.Register(kFnSendParkedOrder, Send);
}

}  // namespace vk::sim
