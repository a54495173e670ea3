// The broker's conditional orders: the five requests over the wire with
// their refusals, each trigger kind at its boundary, paused orders that
// never fire, firing exactly once (also with nobody logged in and across a
// restart), a placement refused when it fires, a firing another writer got
// to first, and stop orders of an account in conditional mode turned into a
// one-cancels-other pair whose legs close, when they fire, what is left at
// that day's prices.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "protocol/record.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "protocol/functions.h"

namespace vk::sim {
namespace {

using test::TestClient;
using wire::FrameType;
using L = CondOrderLayout;

constexpr const char* kDate = "20261214";
constexpr const char* kM = "m2705";    // DCE, tick 1: plain closes
constexpr const char* kCu = "cu2702";  // SHFE, tick 10: today's lots close with "2"

class CondOrdersTest : public ::testing::Test, protected test::BrokerFixture {
 protected:
  void SetUp() override {
    password_ = test::RandomPassword();
    Seed("[account 10001]\npassword = " + password_ + "\n[account 10002]\npassword = " + test::RandomPassword() +
         "\n[account 10003]\npassword = " + test::RandomPassword() + "\nstop_mode = 2\n");
    Start();
    level_ = Level(kM);
  }
  void Start() {
    std::string error;
    ASSERT_TRUE(StartBroker(kDate, error)) << error;
  }

  // Pins m2705's quote; `bid`/`ask` 0: a tick either side of the last price.
  void Move(PriceM last, PriceM bid = 0, PriceM ask = 0, const char* code = kM) {
    ASSERT_TRUE(test::PinQuote(*broker_, code, last, bid, ask)) << last;
  }
  // Whole yuan on m2705 (tick 1) as the wire writes them.
  static std::string Y(PriceM p) { return std::to_string(p / 1000); }
  std::string Code(const std::string& customer, const std::string& exchange) {
    std::string code;
    broker_->WithTrading([&](TradingCore& t) {
      for (const auto& c : t.TradeCodes(customer))
        if (c.exchange == exchange && c.isDefault) code = c.code;
    });
    return code;
  }
  // A 5477 body: contract, exchange, seat, code, buy/sell, open/close, hedge,
  // lots, price, reference, triggerBelow, triggerAbove and the five fixed fields.
  std::string Body(const std::string& buySell, const std::string& openClose, const std::string& price,
                   const std::string& ref, const std::string& below, const std::string& above,
                   const std::string& customer = "10001", const std::string& contract = kM,
                   const std::string& lots = "1") {
    return contract + "|DCE|0118|" + Code(customer, "DCE") + "|" + buySell + "|" + openClose + "|0|" + lots + "|" +
           price + "|" + ref + "|" + below + "|" + above + "|0|-1|-1|0||";
  }
  CondTerms Terms(const std::string& body) {
    // The same fields as the handler reads, split off a request.
    std::string record = "R|x|1|" + std::to_string(kFnPlaceCondOrder) + "||svelkora|10001||" + body;
    CondTerms t;
    using F = CondOrderRequest;
    t.order = {GetField(record, F::kExchange), GetField(record, F::kContract), GetField(record, F::kBuySell),
               GetField(record, F::kOpenClose), GetField(record, F::kHedge), GetField(record, F::kQuantity),
               GetField(record, F::kPrice), GetField(record, F::kTradeCode), GetField(record, F::kSeat)};
    t.refKind = GetField(record, F::kTriggerPriceType);
    t.triggerBelow = GetField(record, F::kTriggerBelow);
    t.triggerAbove = GetField(record, F::kTriggerAbove);
    return t;
  }
  CondOrder File(const std::string& customer, const std::string& body) {
    CondOrder c;
    broker_->WithTrading([&](TradingCore& t) {
      std::string text;
      ASSERT_TRUE(t.conds().Place(customer, Terms(body), c, text)) << GbkToUtf8(text);
    });
    return c;
  }
  CondOrder Cond(int64_t condNo) {
    CondOrder c;
    broker_->WithTrading([&](TradingCore& t) { c = t.conds().Find(condNo).value(); });
    return c;
  }
  size_t OrderCount(const std::string& customer = "10001") {
    size_t n = 0;
    broker_->WithTrading([&](TradingCore& t) { n = t.OrdersOf(customer, kDate).size(); });
    return n;
  }
  // An order on m2705 (`price` 0: a buy at the ask, a sell at the bid), as stored.
  Order Send(const std::string& customer, const std::string& buySell, const std::string& openClose, int lots,
             PriceM price = 0) {
    Order order;
    broker_->WithTrading([&](TradingCore& t) {
      int idx = t.FindContract(kM);
      const Quote& q = t.QuoteOf(idx);
      TradingCore::OrderRequest r{"DCE", kM, buySell, openClose, "0", std::to_string(lots),
                                  t.Price(idx, price ? price : buySell == "0" ? q.ask : q.bid), Code(customer, "DCE"), ""};
      std::string text;
      ASSERT_TRUE(t.PlaceOrder(customer, r, order, text)) << GbkToUtf8(text);
      order = *t.FindOrder(order.orderNo);
    });
    return order;
  }
  Order Open(const std::string& customer, const std::string& buySell, int lots) {
    Order order = Send(customer, buySell, "0", lots);
    EXPECT_EQ(order.status, 'c');
    return order;
  }
  // A stop order of 10003 (conditional mode) for `opening`, its legs made.
  std::vector<CondOrder> Legs(const Order& opening, PriceM stopLoss, PriceM takeProfit, const char* method, int ticks) {
    StopOrder stop;
    broker_->WithTrading([&](TradingCore& tc) {
      std::string text;
      StopTerms terms{stopLoss ? Y(stopLoss) : "", takeProfit ? Y(takeProfit) : "", method, std::to_string(ticks)};
      ASSERT_TRUE(tc.stops().Place("10003", std::to_string(opening.orderNo), terms, stop, text)) << GbkToUtf8(text);
    });
    broker_->WithTrading([](TradingCore& tc) { tc.WatchTriggers(); });  // filled: the legs are made
    std::vector<CondOrder> legs;
    broker_->WithTrading([&](TradingCore& tc) { legs = tc.conds().OfStop(stop.stopNo); });
    return legs;
  }
  int HeldLots(const std::string& customer) {
    int lots = 0;
    broker_->WithTrading([&](TradingCore& t) {
      for (const auto& p : t.Positions(customer)) lots += p.lots();
    });
    return lots;
  }

  std::string password_;
  PriceM level_ = 0;
};

// A logged-in wire client of customer 10001.
struct Client {
  TestClient c;
  std::string password;
  bool Login(uint16_t port) {
    return c.Connect(port) && IsReplySuccess(c.Call(FrameType::Login, "R|00-16-3E-AA-BB-CC|1|" + std::to_string(kFnLogin) + "||svelkora|10001|" +
                                                                           password + "|NMI1;Linux;x;6.1|1|1|"));
  }
  std::string Call(int fn, const std::string& body) {
    return c.Call(FrameType::Request, "R|00-16-3E-AA-BB-CC|1|" + std::to_string(fn) + "||svelkora|10001|" +
                                          password + "|" + body);
  }
  // The rows of a multi-row query.
  std::vector<std::string> Rows(int fn) {
    std::string head = Call(fn, "||");
    std::vector<std::string> rows;
    if (!IsReplySuccess(head)) return rows;
    for (long i = 0; i < GetFieldNumber(head, 5); ++i)
      rows.push_back(c.Call(FrameType::Next, "R|x|1|0||svelkora|10001||"));
    return rows;
  }
};

std::string ReplyField(const std::string& reply, int recordField) { return GetField(reply, recordField + L::kReplyFirst); }
std::string RowField(const std::string& row, int recordField) { return GetField(row, recordField + L::kRowFirst); }

TEST(CondTriggerTest, TheBelowTriggerIsInUseBelow99999OrWhenNoAboveTriggerIsGiven) {
  struct Case {
    PriceM below, above;
    bool usesBelow;
  } cases[] = {
      {3200000, 0, true},
      {99998000, 0, true},
      {kNoBelowTrigger, 3200000, false},
      {kNoBelowTrigger + 1, 3200000, false},  // "99999 or more" means the other comparison
      {150000000, 0, true},                   // a contract priced above 99999 with only a below trigger
      {kNoBelowTrigger, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(UsesBelowTrigger(c.below, c.above), c.usesBelow) << c.below << " " << c.above;
}

TEST_F(CondOrdersTest, EachTriggerKindFiresAtItsBoundaryAndOnlyOnce) {
  const PriceM T = level_, t = 1000;  // trigger and tick of m2705
  struct Case {
    const char* what;
    const char* ref;
    bool below;                 // "<= T", else ">= T"
    PriceM last, bid, ask;      // offsets from T (ticks) of the quote moved to
    bool fires;
  } cases[] = {
      {"last one tick above a <= trigger", "0", true, 1, -5, 5, false},
      {"last at a <= trigger", "0", true, 0, -5, 5, true},
      {"last one tick below a >= trigger", "0", false, -1, -5, 5, false},
      {"last at a >= trigger", "0", false, 0, -5, 5, true},
      // The other prices are on the wrong side for the reference named: only it counts.
      {"bid above a <= trigger, last and ask below", "1", true, -3, 1, 2, false},
      {"bid at a <= trigger", "1", true, 3, 0, 4, true},
      {"ask below a >= trigger, last and bid above", "2", false, 3, -2, -1, false},
      {"ask at a >= trigger", "2", false, -3, -4, 0, true},
      {"bid above a >= trigger", "1", false, -3, 1, 2, true},
      {"ask below a <= trigger", "2", true, 3, -2, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Start on the side where nothing is met, then move.
    PriceM away = c.below ? 20 : -20;
    Move(T + away * t);
    size_t before = OrderCount();
    // A buy opening one lot at the level plus 30 ticks: it fills when placed.
    CondOrder filed = File("10001", Body("0", "0", Y(T + 30 * t), c.ref, c.below ? Y(T) : "99999",
                                         c.below ? "0" : Y(T)));
    EXPECT_EQ(filed.orderNo, 0);
    Move(T + c.last * t, T + c.bid * t, T + c.ask * t);
    CondOrder after = Cond(filed.condNo);
    EXPECT_EQ(after.orderNo > 0, c.fires);
    EXPECT_EQ(OrderCount(), before + (c.fires ? 1 : 0));
    // Once only: the same quote again, and back and forth.
    Move(T + c.last * t, T + c.bid * t, T + c.ask * t);
    Move(T + away * t);
    Move(T + c.last * t, T + c.bid * t, T + c.ask * t);
    EXPECT_EQ(OrderCount(), before + (c.fires ? 1 : 0));
    if (!c.fires) {  // leave nothing active for the next case
      broker_->WithTrading([&](TradingCore& tc) {
        CondOrder out;
        std::string text;
        ASSERT_TRUE(tc.conds().Delete("10001", std::to_string(filed.condNo), out, text));
      });
    }
  }
}

TEST_F(CondOrdersTest, RequestsOverTheWireWithTheirRefusals) {
  Move(level_);
  Client cl{{}, password_};
  ASSERT_TRUE(cl.Login(broker_->Port()));
  EXPECT_EQ(GetField(cl.Call(kFnQueryCondOrders, "||"), 5), "0") << "an empty list is a head with 0 rows";

  const std::string below = Y(level_ - 50000), price = Y(level_ - 49000);
  std::string placed = cl.Call(kFnPlaceCondOrder, Body("0", "0", price, "2", below, "0"));
  ASSERT_TRUE(IsReplySuccess(placed)) << GbkToUtf8(placed);
  const std::string no = ReplyField(placed, L::kCondOrderNo);
  EXPECT_EQ(ReplyField(placed, L::kOrderNo), "");
  EXPECT_EQ(ReplyField(placed, L::kExchange), "DCE");
  EXPECT_EQ(ReplyField(placed, L::kSeat), "0118");
  EXPECT_EQ(ReplyField(placed, L::kContract), kM);
  EXPECT_EQ(ReplyField(placed, L::kBuySell), "0");
  EXPECT_EQ(ReplyField(placed, L::kOpenClose), "0");
  EXPECT_EQ(ReplyField(placed, L::kHedgeFlag), "0");
  EXPECT_EQ(ReplyField(placed, L::kPrice), price);
  EXPECT_EQ(ReplyField(placed, L::kQuantity), "1");
  EXPECT_EQ(ReplyField(placed, L::kTradeCode), Code("10001", "DCE"));
  EXPECT_EQ(ReplyField(placed, L::kCondState), "1");
  EXPECT_EQ(ReplyField(placed, L::kTriggerPriceType), "2");
  EXPECT_EQ(ReplyField(placed, L::kTriggerBelow), below);
  EXPECT_EQ(ReplyField(placed, L::kTriggerAbove), "0");
  EXPECT_EQ(ReplyField(placed, 27), "-1") << "the request's fixed fields are kept as sent";
  EXPECT_EQ(GetField(placed, L::kReplyFirst + 33 + 1), "") << "34 fields, nothing after";

  // A >= order with the 99999 marker reads back the same way.
  std::string above = cl.Call(kFnPlaceCondOrder, Body("1", "0", Y(level_ + 40000), "0", "99999", Y(level_ + 40000)));
  ASSERT_TRUE(IsReplySuccess(above)) << GbkToUtf8(above);
  EXPECT_EQ(ReplyField(above, L::kTriggerBelow), "99999");
  EXPECT_EQ(ReplyField(above, L::kTriggerAbove), Y(level_ + 40000));

  // Another customer's order.
  CondOrder theirs = File("10002", Body("0", "0", price, "0", below, "0", "10002"));
  const std::string foreign = std::to_string(theirs.condNo);

  struct Refusal {
    int fn;
    std::string body;
    std::string text;  // UTF-8, contained in the refusal
  } refusals[] = {
      {kFnPlaceCondOrder, Body("0", "0", price, "0", below, "0", "10001", "zz9999"), UTF8_TEXT("合约不存在：zz9999")},
      {kFnPlaceCondOrder, Body("2", "0", price, "0", below, "0"), UTF8_TEXT("买卖标志无效")},
      {kFnPlaceCondOrder, Body("0", "3", price, "0", below, "0"), UTF8_TEXT("开平标志无效")},
      {kFnPlaceCondOrder, Body("0", "0", price, "0", below, "0", "10001", kM, "0"), UTF8_TEXT("委托数量无效")},
      {kFnPlaceCondOrder, Body("0", "0", price + ".5", "0", below, "0"), UTF8_TEXT("委托价格不是最小变动价位1的整数倍")},
      {kFnPlaceCondOrder, Body("0", "0", Y(level_ * 2), "0", below, "0"), UTF8_TEXT("委托价格超出涨跌停板范围")},
      {kFnPlaceCondOrder, Body("0", "0", price, "3", below, "0"), UTF8_TEXT("价格触发方式无效：3")},
      {kFnPlaceCondOrder, Body("0", "0", price, "0", "abc", "0"), UTF8_TEXT("触发价格无效：abc")},
      {kFnPlaceCondOrder, Body("0", "0", price, "0", "99999", "0"), UTF8_TEXT("触发价格必须大于0")},
      {kFnPlaceCondOrder, "m2705|DCE|0118|99999999|0|0|0|1|" + price + "|0|" + below + "|0|0|-1|-1|0||",
       UTF8_TEXT("交易编码不存在：99999999")},
      {kFnModifyCondOrder, Body("0", "0", price, "0", below, "0") + foreign + "|", UTF8_TEXT("条件单不存在：") + foreign},
      {kFnDeleteCondOrder, foreign + "|", UTF8_TEXT("条件单不存在：") + foreign},
      {kFnChangeCondOrderState, foreign + "|0|", UTF8_TEXT("条件单不存在：") + foreign},
      {kFnDeleteCondOrder, "abc|", UTF8_TEXT("条件单不存在：abc")},
      {kFnChangeCondOrderState, no + "|2|", UTF8_TEXT("条件单状态无效：2")},
  };
  for (const auto& r : refusals) {
    std::string reply = cl.Call(r.fn, r.body);
    EXPECT_EQ(GetField(reply, 4), "N") << r.body;
    EXPECT_EQ(GetField(reply, 5), "2011") << r.body;
    EXPECT_NE(GetField(reply, 6).find(Utf8ToGbk(r.text)), std::string::npos) << r.text << " / " << GbkToUtf8(reply);
  }
  EXPECT_EQ(Cond(theirs.condNo).state, "1") << "the foreign order is untouched";

  std::string paused = cl.Call(kFnChangeCondOrderState, no + "|0|");
  ASSERT_TRUE(IsReplySuccess(paused)) << GbkToUtf8(paused);
  EXPECT_EQ(ReplyField(paused, L::kCondState), "0");
  EXPECT_EQ(ReplyField(paused, L::kCondOrderNo), no);

  // Modify: new terms, the paused state stays.
  const std::string below2 = Y(level_ - 60000);
  std::string modified = cl.Call(kFnModifyCondOrder, Body("0", "0", price, "1", below2, "0", "10001", kM, "3") + no + "|");
  ASSERT_TRUE(IsReplySuccess(modified)) << GbkToUtf8(modified);
  EXPECT_EQ(ReplyField(modified, L::kCondOrderNo), no);
  EXPECT_EQ(ReplyField(modified, L::kTriggerBelow), below2);
  EXPECT_EQ(ReplyField(modified, L::kTriggerPriceType), "1");
  EXPECT_EQ(ReplyField(modified, L::kQuantity), "3");
  EXPECT_EQ(ReplyField(modified, L::kCondState), "0");

  std::string deleted = cl.Call(kFnDeleteCondOrder, no + "|");
  ASSERT_TRUE(IsReplySuccess(deleted)) << GbkToUtf8(deleted);
  EXPECT_EQ(GetField(deleted, L::kDeleteReplyCondNo), no);
  for (auto [fn, body, verb] : {std::tuple{kFnDeleteCondOrder, no + "|", UTF8_TEXT("删除")},
                                std::tuple{kFnChangeCondOrderState, no + "|1|", UTF8_TEXT("激活")},
                                std::tuple{kFnModifyCondOrder, Body("0", "0", price, "0", below, "0") + no + "|", UTF8_TEXT("修改")}})
    EXPECT_EQ(GetField(cl.Call(fn, body), 6), Utf8ToGbk(UTF8_TEXT("条件单") + no + UTF8_TEXT("已删除，不能") + verb));

  // The list: the customer's orders only, the deleted one with its time.
  std::vector<std::string> rows = cl.Rows(kFnQueryCondOrders);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(RowField(rows[0], L::kCondOrderNo), no);
  EXPECT_EQ(RowField(rows[0], L::kCondState), "d");
  EXPECT_NE(RowField(rows[0], L::kDeleteTime), "");
  EXPECT_EQ(RowField(rows[1], L::kCondOrderNo), ReplyField(above, L::kCondOrderNo));
  EXPECT_EQ(RowField(rows[1], L::kTriggerAbove), Y(level_ + 40000));

  // Fired: no change any more.
  const std::string aboveNo = ReplyField(above, L::kCondOrderNo);
  Move(level_ + 40000);
  ASSERT_GT(Cond(std::stoll(aboveNo)).orderNo, 0);
  EXPECT_EQ(GetField(cl.Call(kFnDeleteCondOrder, aboveNo + "|"), 6), GBK("条件单") + aboveNo + GBK("已触发，不能删除"));
  EXPECT_EQ(GetField(cl.Call(kFnChangeCondOrderState, aboveNo + "|0|"), 6), GBK("条件单") + aboveNo + GBK("已触发，不能暂停"));
}

TEST_F(CondOrdersTest, PausedNeverFiresActivatedFiresOnceOfflineAndAcrossARestart) {
  Move(level_);
  Client cl{{}, password_};
  ASSERT_TRUE(cl.Login(broker_->Port()));
  const std::string trigger = Y(level_ - 20000);
  std::string placed = cl.Call(kFnPlaceCondOrder, Body("0", "0", Y(level_ - 19000), "0", trigger, "0"));
  ASSERT_TRUE(IsReplySuccess(placed)) << GbkToUtf8(placed);
  const std::string no = ReplyField(placed, L::kCondOrderNo);
  ASSERT_TRUE(IsReplySuccess(cl.Call(kFnChangeCondOrderState, no + "|0|")));

  // Paused: the market goes through the trigger and nothing happens, also across a restart.
  const size_t before = OrderCount();
  Move(level_ - 20000);
  Move(level_ - 25000);
  broker_.reset();
  Start();
  Move(level_ - 30000);
  EXPECT_EQ(OrderCount(), before);
  EXPECT_EQ(Cond(std::stoll(no)).orderNo, 0);

  // Activated while the market is away; it fires when it comes back, with nobody logged in.
  Move(level_);
  ASSERT_TRUE(cl.Login(broker_->Port()));
  std::string activated = cl.Call(kFnChangeCondOrderState, no + "|1|");
  ASSERT_TRUE(IsReplySuccess(activated)) << GbkToUtf8(activated);
  EXPECT_EQ(ReplyField(activated, L::kCondState), "1");
  cl.c.Disconnect();
  Move(level_ - 20000);
  CondOrder fired = Cond(std::stoll(no));
  ASSERT_GT(fired.orderNo, 0);
  EXPECT_EQ(OrderCount(), before + 1);

  // Never again: not on the next moves, not after a restart.
  Move(level_);
  Move(level_ - 21000);
  broker_.reset();
  Start();
  Move(level_ - 22000);
  EXPECT_EQ(OrderCount(), before + 1);

  // The list carries the placed order's number and its status as it is now.
  Client again{{}, password_};
  ASSERT_TRUE(again.Login(broker_->Port()));
  std::vector<std::string> rows = again.Rows(kFnQueryCondOrders);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(RowField(rows[0], L::kOrderNo), std::to_string(fired.orderNo));
  char status = 0;
  broker_->WithTrading([&](TradingCore& t) { status = t.FindOrder(fired.orderNo)->status; });
  EXPECT_EQ(RowField(rows[0], L::kOrderStatus), std::string(1, status));
  EXPECT_EQ(RowField(rows[0], L::kCondState), "1");
}

TEST_F(CondOrdersTest, TheFiringOrderIsPushedToTheCustomersSessions) {
  Move(level_);
  Client cl{{}, password_};
  ASSERT_TRUE(cl.Login(broker_->Port()));
  // A buy at 10 ticks over the level fills at the ask when it fires.
  CondOrder c = File("10001", Body("0", "0", Y(level_ + 10000), "0", "99999", Y(level_ + 2000)));
  Move(level_ + 2000);
  const std::string orderNo = std::to_string(Cond(c.condNo).orderNo);
  // A later request brings the pushes that came before its reply.
  ASSERT_TRUE(IsReplySuccess(cl.Call(kFnQueryCondOrders, "||")));
  bool report = false, trade = false;
  for (const auto& p : cl.c.pushes) {
    if (GetField(p, 4) == std::to_string(kPushOrderReport) && GetField(p, 9) == orderNo) report = true;
    if (GetField(p, 4) == std::to_string(kPushTradeReport)) trade = true;
  }
  EXPECT_TRUE(report);
  EXPECT_TRUE(trade);
}

TEST_F(CondOrdersTest, APlacementRefusedWhenItFiresIsRecordedAndNotTriedAgain) {
  Move(level_);
  // A close with nothing held passes filing (positions are the placement's business).
  CondOrder c = File("10001", Body("1", "1", Y(level_ - 5000), "0", Y(level_ - 3000), "0"));
  const size_t before = OrderCount();
  Move(level_ - 3000);
  CondOrder refused = Cond(c.condNo);
  EXPECT_EQ(refused.state, "e");
  EXPECT_EQ(refused.orderNo, 0);
  EXPECT_NE(GbkToUtf8(refused.errorText).find(UTF8_TEXT("可平仓数量不足")), std::string::npos) << GbkToUtf8(refused.errorText);
  // Now there is a position: still nothing, the order has had its turn.
  Open("10001", "0", 1);
  const size_t opened = OrderCount();
  Move(level_ - 4000);
  EXPECT_EQ(OrderCount(), opened);
  EXPECT_EQ(opened, before + 1);
  broker_->WithTrading([&](TradingCore& t) {
    CondOrder out;
    std::string text;
    EXPECT_FALSE(t.conds().SetState("10001", std::to_string(c.condNo), "1", out, text));
    EXPECT_EQ(text, GBK("条件单") + std::to_string(c.condNo) + GBK("已触发，不能激活"));
  });
}

TEST_F(CondOrdersTest, AStopOrderInConditionalModeBecomesAPairThatCancelsTheOther) {
  struct Case {
    const char* what;
    const char* buySell;  // of the opening order
    long stopLoss, takeProfit;  // ticks from the level
    const char* method;
    int ticks;
    long moveTo;          // ticks from the level
    const char* firing;   // "zy" or "zs"
    long closePrice;      // ticks from the level; 9999 the lower limit, -9999 the upper one
  } cases[] = {
      {"long taken, 2 ticks below the take-profit", "0", -20, 30, "1", 2, 31, "zy", 28},
      {"long stopped at the lower limit", "0", -20, 30, "0", 0, -20, "zs", 9999},
      {"short stopped, 3 ticks above the stop-loss", "1", 20, -30, "1", 3, 25, "zs", 23},
      {"short taken at the upper limit", "1", 20, -30, "0", 0, -30, "zy", -9999},
  };
  const PriceM t = 1000;
  PriceM lower = 0, upper = 0;
  broker_->WithTrading([&](TradingCore& tc) {
    lower = tc.QuoteOf(tc.FindContract(kM)).lower;
    upper = tc.QuoteOf(tc.FindContract(kM)).upper;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Move(level_);
    Order opening = Open("10003", c.buySell, 2);
    StopOrder stop;
    broker_->WithTrading([&](TradingCore& tc) {
      std::string text;
      StopTerms terms{std::to_string((level_ + c.stopLoss * t) / 1000), std::to_string((level_ + c.takeProfit * t) / 1000),
                      c.method, std::to_string(c.ticks)};
      ASSERT_TRUE(tc.stops().Place("10003", std::to_string(opening.orderNo), terms, stop, text)) << GbkToUtf8(text);
    });
    Move(level_);  // the opening order is filled: the stop order turns into its pair
    std::vector<CondOrder> pair;
    std::vector<std::string> fields;
    broker_->WithTrading([&](TradingCore& tc) {
      pair = tc.conds().OfStop(stop.stopNo);
      StopOrder now = *tc.stops().Find(stop.stopNo);
      EXPECT_EQ(now.state, StopOrderLayout::kCondOrder);
      fields = tc.stops().Fields(now);
    });
    ASSERT_EQ(pair.size(), 2u);
    const CondOrder& zy = pair[0].stopLeg == "zy" ? pair[0] : pair[1];
    const CondOrder& zs = pair[0].stopLeg == "zy" ? pair[1] : pair[0];
    EXPECT_EQ(fields[StopOrderLayout::kCondOrderNo],
              "zy:" + std::to_string(zy.condNo) + " zs:" + std::to_string(zs.condNo));
    for (const CondOrder* leg : {&zy, &zs}) {
      EXPECT_EQ(leg->buySell, std::string(c.buySell) == "0" ? "1" : "0");
      EXPECT_EQ(leg->openClose, "1");
      EXPECT_EQ(leg->lots, 2);
      EXPECT_EQ(leg->refKind, "0");
      EXPECT_EQ(leg->state, "1");
    }
    // Long: profit as it rises (>=), loss as it falls (<=); short the other way round.
    bool isLong = std::string(c.buySell) == "0";
    EXPECT_EQ(UsesBelowTrigger(zy.triggerBelow, zy.triggerAbove), !isLong);
    EXPECT_EQ(UsesBelowTrigger(zs.triggerBelow, zs.triggerAbove), isLong);

    Move(level_ + c.moveTo * t);
    CondOrder fired = Cond((std::string(c.firing) == "zy" ? zy : zs).condNo);
    CondOrder other = Cond((std::string(c.firing) == "zy" ? zs : zy).condNo);
    ASSERT_GT(fired.orderNo, 0);
    EXPECT_EQ(other.state, "d");
    EXPECT_EQ(other.orderNo, 0);
    EXPECT_NE(other.deleteTime, "");
    PriceM want = c.closePrice == 9999 ? lower : c.closePrice == -9999 ? upper : level_ + c.closePrice * t;
    broker_->WithTrading([&](TradingCore& tc) {
      Order close = *tc.FindOrder(fired.orderNo);
      EXPECT_EQ(close.price, want);
      EXPECT_EQ(close.openClose, "1");
      EXPECT_EQ(close.lots, 2);
    });
    // The deleted leg never fires, even where its trigger is met.
    Move(level_ + (c.moveTo > 0 ? -40 : 40) * t);
    EXPECT_EQ(Cond(other.condNo).orderNo, 0);
  }
}

TEST_F(CondOrdersTest, ChangingAStopOrderInConditionalModeChangesItsLiveLegs) {
  const PriceM t = 1000;
  Move(level_);
  Order opening = Open("10003", "0", 1);
  StopOrder stop;
  auto modify = [&](const std::string& stopLoss, const std::string& takeProfit, std::string* refusal = nullptr) {
    broker_->WithTrading([&](TradingCore& tc) {
      StopOrder out;
      std::string text;
      bool ok = tc.stops().Modify("10003", std::to_string(stop.stopNo), {stopLoss, takeProfit, "1", "0"}, out, text);
      if (refusal) {
        EXPECT_FALSE(ok);
        *refusal = text;
      } else {
        EXPECT_TRUE(ok) << GbkToUtf8(text);
      }
    });
  };
  auto link = [&] {
    std::string text;
    broker_->WithTrading([&](TradingCore& tc) {
      text = tc.stops().Fields(*tc.stops().Find(stop.stopNo))[StopOrderLayout::kCondOrderNo];
    });
    return text;
  };
  auto legs = [&] {
    std::vector<CondOrder> out;
    broker_->WithTrading([&](TradingCore& tc) { out = tc.conds().OfStop(stop.stopNo); });
    return out;
  };
  broker_->WithTrading([&](TradingCore& tc) {
    std::string text;
    ASSERT_TRUE(tc.stops().Place("10003", std::to_string(opening.orderNo), {Y(level_ - 20 * t), Y(level_ + 30 * t), "1", "0"},
                                 stop, text));
  });
  Move(level_);
  std::vector<CondOrder> pair = legs();
  ASSERT_EQ(pair.size(), 2u);
  const int64_t zy = pair[0].condNo, zs = pair[1].condNo;
  ASSERT_EQ(pair[0].stopLeg, "zy");

  // Take-profit moved, stop-loss cleared: the one leg follows, the other is deleted.
  modify("", Y(level_ + 40 * t));
  EXPECT_EQ(Cond(zy).triggerAbove, level_ + 40 * t);
  EXPECT_EQ(Cond(zy).price, level_ + 40 * t);
  EXPECT_EQ(Cond(zy).state, "1");
  EXPECT_EQ(Cond(zs).state, "d");
  EXPECT_EQ(link(), "zy:" + std::to_string(zy) + " zs:" + std::to_string(zs));

  // A stop-loss set again makes a new leg, and the link names it.
  modify(Y(level_ - 25 * t), Y(level_ + 40 * t));
  ASSERT_EQ(legs().size(), 3u);
  const int64_t zs2 = legs().back().condNo;
  EXPECT_EQ(Cond(zs2).triggerBelow, level_ - 25 * t);
  EXPECT_EQ(link(), "zy:" + std::to_string(zy) + " zs:" + std::to_string(zs2));

  // The old take-profit no longer fires; the new one does, and the stop-loss goes.
  Move(level_ + 30 * t);
  EXPECT_EQ(Cond(zy).orderNo, 0);
  Move(level_ + 40 * t);
  EXPECT_GT(Cond(zy).orderNo, 0);
  EXPECT_EQ(Cond(zs2).state, "d");
  std::string refusal;
  modify(Y(level_ - 25 * t), Y(level_ + 50 * t), &refusal);
  EXPECT_EQ(refusal, GBK("止损止盈单") + std::to_string(stop.stopNo) + GBK("的条件单已触发，不能修改"));
}

TEST_F(CondOrdersTest, AFiringTheStoreCannotTakeLeavesEverythingAsItWasAndFiresOnTheNextMove) {
  const PriceM t = 1000;
  Move(level_);
  Order opening = Open("10003", "0", 1);
  StopOrder stop;
  broker_->WithTrading([&](TradingCore& tc) {
    std::string text;
    ASSERT_TRUE(tc.stops().Place("10003", std::to_string(opening.orderNo), {Y(level_ - 20 * t), Y(level_ + 30 * t), "0", ""},
                                 stop, text));
  });
  Move(level_);
  std::vector<CondOrder> pair;
  broker_->WithTrading([&](TradingCore& tc) { pair = tc.conds().OfStop(stop.stopNo); });
  ASSERT_EQ(pair.size(), 2u);
  const CondOrder zy = pair[0], zs = pair[1];
  ASSERT_EQ(zy.stopLeg, "zy");
  // Each write of the firing fails in turn (the order, the exchange's
  // answer, the fired mark, the other leg's deletion): nothing of it stays.
  const size_t before = OrderCount("10003");
  int failed = 0;
  for (int nth = 1; nth < 20; ++nth) {
    broker_->WithTrading([&](TradingCore& tc) { tc.database().FailWrites(nth); });
    Move(level_ + 30 * t);
    broker_->WithTrading([&](TradingCore& tc) { tc.database().FailWrites(0); });
    if (Cond(zy.condNo).orderNo > 0) break;
    ++failed;
    EXPECT_EQ(OrderCount("10003"), before) << nth;
    EXPECT_EQ(Cond(zs.condNo).state, "1") << nth;
    EXPECT_EQ(Cond(zy.condNo).state, "1") << nth;
    Move(level_);
  }
  EXPECT_GE(failed, 3);
  EXPECT_EQ(OrderCount("10003"), before + 1);
  EXPECT_EQ(Cond(zs.condNo).state, "d");
  Move(level_ + 31 * t);
  EXPECT_EQ(OrderCount("10003"), before + 1);
}

TEST_F(CondOrdersTest, LegsFiringOnALaterDayArePricedFromThatDaysLimits) {
  const PriceM t = 1000;
  struct Case {
    const char* what;
    const char* buySell;  // of the opening order
    const char* leg;      // the one leg set, which fires
    long trigger;         // ticks from the level
    const char* method;
    int ticks;
    long settle;          // ticks from the level: where the first day settles
  } cases[] = {
      {"long stopped at the lower limit after a rise", "0", "zs", -20, "0", 0, 150},
      {"long taken at the lower limit after a rise", "0", "zy", 170, "0", 0, 150},
      {"short stopped 99 ticks above, inside the upper limit after a fall", "1", "zs", 20, "1", 99, -150},
      {"short taken at the upper limit after a fall", "1", "zy", -170, "0", 0, -150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PriceM level = Level(kM), trigger = level + c.trigger * t;
    const bool isLong = std::string(c.buySell) == "0";
    Move(level);
    Order opening = Open("10003", c.buySell, 2);
    bool stopLeg = std::string(c.leg) == "zs";
    std::vector<CondOrder> legs = Legs(opening, stopLeg ? trigger : 0, stopLeg ? 0 : trigger, c.method, c.ticks);
    ASSERT_EQ(legs.size(), 1u);
    const CondOrder leg = legs[0];
    ASSERT_EQ(leg.stopLeg, c.leg);

    // The day settles away from the level: the next day's limits have moved
    // so far that the price the leg showed when made is outside them.
    Move(level + c.settle * t);
    ASSERT_EQ(Cond(leg.condNo).orderNo, 0);
    broker_->WithTrading([](TradingCore& tc) { ASSERT_TRUE(tc.RollDay()); });
    Quote today;
    broker_->WithTrading([&](TradingCore& tc) { today = tc.QuoteOf(tc.FindContract(kM)); });
    ASSERT_EQ(today.preSettle, level + c.settle * t);
    ASSERT_TRUE(leg.price < today.lower || leg.price > today.upper) << leg.price;

    Move(trigger);
    CondOrder fired = Cond(leg.condNo);
    ASSERT_GT(fired.orderNo, 0) << GbkToUtf8(fired.errorText);
    PriceM want = std::string(c.method) == "0" ? (isLong ? today.lower : today.upper)
                  : isLong                     ? std::max(today.lower, trigger - c.ticks * t)
                                               : std::min(today.upper, trigger + c.ticks * t);
    broker_->WithTrading([&](TradingCore& tc) {
      Order close = *tc.FindOrder(fired.orderNo);
      EXPECT_EQ(close.price, want);
      EXPECT_EQ(close.openClose, "1");
      EXPECT_EQ(close.buySell, isLong ? "1" : "0");
      EXPECT_EQ(close.lots, 2);
      EXPECT_EQ(close.status, 'c');
    });
    EXPECT_EQ(fired.price, want) << "the leg shows what it sent";
    EXPECT_EQ(HeldLots("10003"), 0);
  }
}

TEST_F(CondOrdersTest, ALegClosesWhatIsLeftAfterAPartialManualClose) {
  const PriceM t = 1000;
  Move(level_);
  Order opening = Open("10003", "0", 3);
  std::vector<CondOrder> legs = Legs(opening, level_ - 20 * t, level_ + 30 * t, "0", 0);
  ASSERT_EQ(legs.size(), 2u);
  const CondOrder zy = legs[0], zs = legs[1];
  ASSERT_EQ(zs.stopLeg, "zs");
  EXPECT_EQ(zs.lots, 3);

  // One lot closed by hand; the other two held by a manual close resting
  // above the market: at the touch the leg waits for them.
  ASSERT_EQ(Send("10003", "1", "1", 1).status, 'c');
  Order manual = Send("10003", "1", "1", 2, level_ + 25 * t);
  ASSERT_EQ(manual.status, 'a');
  const size_t before = OrderCount("10003");
  Move(level_ - 20 * t);
  EXPECT_EQ(Cond(zs.condNo).orderNo, 0);
  EXPECT_EQ(Cond(zs.condNo).state, "1");
  EXPECT_EQ(OrderCount("10003"), before);

  // The manual close cancelled: the next touch closes the two lots left.
  Move(level_);
  broker_->WithTrading([&](TradingCore& tc) {
    Order after;
    std::string text;
    ASSERT_TRUE(tc.CancelOrder("10003", std::to_string(manual.orderNo), manual.seat, after, text)) << GbkToUtf8(text);
  });
  Move(level_ - 21 * t);
  CondOrder fired = Cond(zs.condNo);
  ASSERT_GT(fired.orderNo, 0) << GbkToUtf8(fired.errorText);
  EXPECT_EQ(fired.lots, 2);
  broker_->WithTrading([&](TradingCore& tc) { EXPECT_EQ(tc.FindOrder(fired.orderNo)->lots, 2); });
  EXPECT_EQ(Cond(zy.condNo).state, "d");
  EXPECT_EQ(HeldLots("10003"), 0);

  // A position closed whole by hand: the leg that touches has nothing left
  // to close and is refused with the reason.
  Move(level_);
  Order second = Open("10003", "1", 1);
  legs = Legs(second, level_ + 20 * t, 0, "0", 0);
  ASSERT_EQ(legs.size(), 1u);
  ASSERT_EQ(Send("10003", "0", "1", 1).status, 'c');
  Move(level_ + 20 * t);
  CondOrder refused = Cond(legs[0].condNo);
  EXPECT_EQ(refused.state, "e");
  EXPECT_EQ(refused.orderNo, 0);
  EXPECT_EQ(refused.errorText, GBK("触发时已无可平持仓，未发出平仓委托"));
}

TEST_F(CondOrdersTest, AFiringAnotherWriterGotToFirstStoresNothing) {
  Move(level_);
  CondOrder c = File("10001", Body("0", "0", Y(level_ + 10000), "0", "99999", Y(level_ + 2000)));
  // Another writer on the same database fires the order after this broker
  // read it active (while its order is being stored).
  broker_->WithTrading([&](TradingCore& t) {
    std::string error;
    const std::string sql = "CREATE TEMP TRIGGER other_writer AFTER INSERT ON orders BEGIN"
                            " UPDATE cond_orders SET order_no = 424242 WHERE cond_no = " + std::to_string(c.condNo) +
                            "; END;";
    ASSERT_TRUE(t.database().Exec(sql.c_str(), error)) << error;
  });
  const size_t before = OrderCount();
  Move(level_ + 2000);
  EXPECT_EQ(OrderCount(), before) << "no second order";
  broker_->WithTrading([&](TradingCore& t) {
    std::string error;
    ASSERT_TRUE(t.database().Exec("DROP TRIGGER other_writer;", error)) << error;
  });
  EXPECT_EQ(Cond(c.condNo).orderNo, 0);
  Move(level_ + 3000);
  EXPECT_EQ(OrderCount(), before + 1);
  EXPECT_GT(Cond(c.condNo).orderNo, 0);
}

TEST_F(CondOrdersTest, TheDirectModeSendsItsClosingOrderAndKeepsTheFiringAsAFiredLeg) {
  // 10001 has no stop_mode: its stop order sends its closing order itself.
  Move(level_);
  Order opening = Open("10001", "0", 1);
  StopOrder stop;
  broker_->WithTrading([&](TradingCore& tc) {
    std::string text;
    ASSERT_TRUE(tc.stops().Place("10001", std::to_string(opening.orderNo), {Y(level_ - 10000), "", "0", ""}, stop,
                                 text));
  });
  Move(level_ - 10000);
  broker_->WithTrading([&](TradingCore& tc) {
    StopOrder fired = *tc.stops().Find(stop.stopNo);
    EXPECT_EQ(fired.state, StopOrderLayout::kOrderSent);
    // The stop-loss leg that touched, already fired: the link names it and
    // it names the closing order; no take-profit leg ("0").
    std::vector<CondOrder> legs = tc.conds().OfStop(stop.stopNo);
    ASSERT_EQ(legs.size(), 1u);
    EXPECT_EQ(legs[0].stopLeg, "zs");
    EXPECT_EQ(legs[0].orderNo, fired.closeOrderNo);
    EXPECT_EQ(legs[0].lots, 1);
    EXPECT_EQ(legs[0].firedAt, level_ - 10000);
    EXPECT_EQ(tc.stops().Fields(fired)[StopOrderLayout::kCondOrderNo], "zy:0 zs:" + std::to_string(legs[0].condNo));
  });
}

}  // namespace
}  // namespace vk::sim
