// Parking an order (5464) and the parked-order store.
#include "simbroker/parked_orders.h"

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

constexpr const char* kColumns =
    "parked_no, exchange, seat, trade_code, contract, buy_sell, open_close, hedge, quantity, price,"
    " delivery_period, sent";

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
    std::string row = "A|||";
    for (const auto& v : f) row += WireValue(v) + "|";
    rows.push_back(std::move(row));
  }
  ctx.ReplyRows(std::move(rows));
}

}  // namespace

bool ParkOrder(TradingCore& trading, const std::string& customerNo, const OrderRequest& r,
               std::vector<std::string>& row, std::string& gbkText) {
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
  Statement s(db, (std::string("SELECT ") + kColumns + " FROM parked_orders WHERE customer_no = ? ORDER BY parked_no")
                      .c_str());
  s.Bind(1, customerNo);
  while (s.ok() && s.Step() == SQLITE_ROW) out.push_back(RowOf(s));
  return out;
}

void RegisterParkedOrderHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(kFnPlaceParkedOrder)) reg.Register(kFnPlaceParkedOrder, Park);
  if (!reg.Has(kFnQueryParkedOrders)) reg.Register(kFnQueryParkedOrders, Query);
}

}  // namespace vk::sim
