// The broker's stop-loss/take-profit orders: the four requests over the
// wire, the trigger on the market (both sides, both close methods), exactly
// once, with nobody logged in and across a restart; a protection kept while
// its lots may come back and over later fills, given up only with the
// customer told; a firing another writer got to first; and the control
// pipe's price command that steers the market.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "protocol/record.h"
#include "simbroker/database.h"
#include "simbroker/notices.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"

namespace vk::sim {
namespace {

using test::TestClient;
using wire::FrameType;
using L = StopOrderLayout;

constexpr const char* kDate = "20261214";
constexpr const char* kCu = "cu2702";  // SHFE, tick 10: today's lots close with "2"
constexpr const char* kM = "m2705";    // DCE, tick 1: plain closes

class StopOrdersTest : public ::testing::Test, protected test::BrokerFixture {
 protected:
  void SetUp() override {
    password_ = test::RandomPassword();
    Seed("[account 10001]\npassword = " + password_ + "\n[account 10002]\npassword = " + test::RandomPassword() + "\n");
    Start();
  }
  void Start() {
    std::string error;
    ASSERT_TRUE(StartBroker(kDate, error)) << error;
  }

  // A quote pinned at `last`, one tick either side, 50 lots each.
  void Move(const std::string& code, PriceM last) {
    ASSERT_TRUE(test::PinQuote(*broker_, code, last)) << code << " " << last;
  }
  // Sends an order of 10001 (`price` 0: at the market, a buy at the ask, a
  // sell at the bid) and returns it as stored.
  Order Send(const std::string& code, const std::string& buySell, const std::string& openClose, int lots,
             PriceM price = 0, const std::string& customer = "10001") {
    Order order;
    broker_->WithTrading([&](TradingCore& t) {
      int idx = t.FindContract(code);
      const Quote& q = t.QuoteOf(idx);
      TradingCore::OrderRequest r{t.ExchangeOf(idx).code, code, buySell, openClose, "0", std::to_string(lots),
                                  t.Price(idx, price ? price : buySell == "0" ? q.ask : q.bid), "", ""};
      for (const auto& c : t.TradeCodes(customer))
        if (c.exchange == r.exchange && c.isDefault) r.tradeCode = c.code;
      std::string text;
      ASSERT_TRUE(t.PlaceOrder(customer, r, order, text)) << GbkToUtf8(text);
      order = *t.FindOrder(order.orderNo);
    });
    return order;
  }
  // Opens `lots` at the market and returns the filled order.
  Order Open(const std::string& customer, const std::string& code, const std::string& buySell, int lots) {
    Order order = Send(code, buySell, "0", lots, 0, customer);
    EXPECT_EQ(order.status, 'c');
    return order;
  }
  void Cancel(const Order& o) {
    broker_->WithTrading([&](TradingCore& t) {
      Order after;
      std::string text;
      ASSERT_TRUE(t.CancelOrder(o.customerNo, std::to_string(o.orderNo), o.seat, after, text)) << GbkToUtf8(text);
    });
  }
  StopOrder Place(const std::string& customer, int64_t orderNo, StopTerms terms) {
    StopOrder s;
    std::string text;
    broker_->WithTrading([&](TradingCore& t) {
      ASSERT_TRUE(t.stops().Place(customer, std::to_string(orderNo), terms, s, text)) << GbkToUtf8(text);
    });
    return s;
  }
  StopOrder Stop(int64_t stopNo) {
    StopOrder s;
    broker_->WithTrading([&](TradingCore& t) { s = t.stops().Find(stopNo).value(); });
    return s;
  }
  std::vector<Order> Orders(const std::string& customer = "10001") {
    std::vector<Order> out;
    broker_->WithTrading([&](TradingCore& t) { out = t.OrdersOf(customer, kDate); });
    return out;
  }
  int HeldLots(const std::string& customer = "10001") {
    int lots = 0;
    broker_->WithTrading([&](TradingCore& t) {
      for (const auto& p : t.Positions(customer)) lots += p.lots();
    });
    return lots;
  }
  std::string P(const std::string& code, PriceM p) {
    std::string text;
    broker_->WithTrading([&](TradingCore& t) { text = t.Price(t.FindContract(code), p); });
    return text;
  }

  std::string password_;
};

// A logged-in wire client of customer 10001.
struct Client {
  TestClient c;
  std::string password;
  std::string Call(int fn, const std::string& body) {
    return c.Call(FrameType::Request, "R|00-16-3E-AA-BB-CC|1|" + std::to_string(fn) + "||svelkora|10001|" +
                                          password + "|" + body);
  }
};

TEST_F(StopOrdersTest, RequestsOverTheWireWithTheirRefusals) {
  const PriceM cu = Level(kCu);
  Move(kCu, cu);
  Order mine = Open("10001", kCu, "0", 2);
  Order theirs = Open("10002", kCu, "0", 1);
  Client cl{{}, password_};
  ASSERT_TRUE(cl.c.Connect(broker_->Port()));
  ASSERT_TRUE(IsReplySuccess(cl.c.Call(FrameType::Login, "R|00-16-3E-AA-BB-CC|1|5001||svelkora|10001|" + password_ +
                                                            "|NMI1;Linux;x;6.1|1|1|")));
  const std::string no = std::to_string(mine.orderNo);
  const std::string sl = P(kCu, cu - 200000), tp = P(kCu, cu + 300000);

  std::string placed = cl.Call(kFnPlaceStopOrder, no + "|" + sl + "|" + tp + "|1|2|");
  ASSERT_TRUE(IsReplySuccess(placed)) << GbkToUtf8(placed);
  // Reply field 5 the number, record field k at k + 8.
  const std::string stopNo = GetField(placed, L::kReplyStopNo);
  EXPECT_EQ(GetField(placed, L::kOpenOrderNo + L::kReplyOffset), no);
  EXPECT_EQ(GetField(placed, L::kStopLoss + L::kReplyOffset), sl);
  EXPECT_EQ(GetField(placed, L::kTakeProfit + L::kReplyOffset), tp);
  EXPECT_EQ(GetField(placed, L::kCloseMethod + L::kReplyOffset), "1");
  EXPECT_EQ(GetField(placed, L::kReverseTicks + L::kReplyOffset), "2");
  EXPECT_EQ(GetField(placed, L::kState + L::kReplyOffset), "0");
  EXPECT_EQ(GetField(placed, L::kExchange + L::kReplyOffset), "SHFE");
  EXPECT_EQ(GetField(placed, L::kSeat + L::kReplyOffset), "0168");
  EXPECT_EQ(GetField(placed, L::kTradeCode + L::kReplyOffset), mine.tradeCode);
  EXPECT_EQ(GetField(placed, L::kContract + L::kReplyOffset), kCu);
  EXPECT_EQ(GetField(placed, L::kBuySell + L::kReplyOffset), "0");
  EXPECT_EQ(GetField(placed, L::kOpenClose + L::kReplyOffset), "0");
  EXPECT_EQ(GetField(placed, L::kOpenLots + L::kReplyOffset), "2");
  EXPECT_EQ(GetField(placed, L::kOpenPrice + L::kReplyOffset), P(kCu, mine.fillAmount / mine.filled));

  struct Refusal {
    int fn;
    std::string body;
    const char* text;
  } refusals[] = {
      {kFnPlaceStopOrder, "99999|" + sl + "||0||", UTF8_TEXT("委托不存在：99999")},
      {kFnPlaceStopOrder, std::to_string(theirs.orderNo) + "|" + sl + "||0||", nullptr},  // another's order reads as unknown
      {kFnPlaceStopOrder, no + "|" + sl + "||0||", UTF8_TEXT("已有止损止盈单")},                    // one waiting stop order per order
      {kFnPlaceStopOrder, "abc|" + sl + "||0||", UTF8_TEXT("委托不存在：abc")},
      {kFnModifyStopOrder, stopNo + "|||0||", UTF8_TEXT("止损价和止盈价至少应填一个")},
      {kFnModifyStopOrder, stopNo + "|" + std::to_string(cu / 1000 + 5) + "||0||", UTF8_TEXT("止损价不是最小变动价位10的整数倍")},
      {kFnModifyStopOrder, stopNo + "|" + tp + "|" + sl + "|0||", UTF8_TEXT("买入开仓的止损价应低于止盈价")},
      {kFnModifyStopOrder, stopNo + "|" + sl + "||7||", UTF8_TEXT("平仓方式无效：7")},
      {kFnModifyStopOrder, stopNo + "|" + sl + "||1|123|", UTF8_TEXT("平仓反向价位数无效：123")},
      {kFnModifyStopOrder, stopNo + "|-10||0||", UTF8_TEXT("止损价无效：-10")},
      {kFnDeleteStopOrder, "424242||", UTF8_TEXT("止损止盈单不存在：424242")},
  };
  for (const auto& r : refusals) {
    std::string reply = cl.Call(r.fn, r.body);
    EXPECT_EQ(GetField(reply, 4), "N") << r.body;
    EXPECT_EQ(GetField(reply, 5), "2010") << r.body;
    std::string want = r.text ? Utf8ToGbk(r.text) : GBK("委托不存在：") + std::to_string(theirs.orderNo);
    EXPECT_NE(GetField(reply, 6).find(want), std::string::npos) << GbkToUtf8(reply);
  }
  // A closing order has no stop order.
  Order close;
  broker_->WithTrading([&](TradingCore& t) {
    std::string text;
    TradingCore::OrderRequest r{"SHFE", kCu, "1", "2", "0", "1", P(kCu, cu + 100000), mine.tradeCode, ""};
    ASSERT_TRUE(t.PlaceOrder("10001", r, close, text)) << GbkToUtf8(text);
  });
  EXPECT_EQ(GetField(cl.Call(kFnPlaceStopOrder, std::to_string(close.orderNo) + "|" + sl + "||0||"), 6),
            GBK("止损止盈单只能用于开仓委托"));

  std::string modified = cl.Call(kFnModifyStopOrder, stopNo + "||" + P(kCu, cu + 400000) + "|0|5|");
  ASSERT_TRUE(IsReplySuccess(modified)) << GbkToUtf8(modified);
  EXPECT_EQ(GetField(modified, L::kReplyStopNo), stopNo);
  EXPECT_EQ(GetField(modified, L::kStopLoss + L::kReplyOffset), "0");
  EXPECT_EQ(GetField(modified, L::kTakeProfit + L::kReplyOffset), P(kCu, cu + 400000));
  EXPECT_EQ(GetField(modified, L::kCloseMethod + L::kReplyOffset), "0");
  EXPECT_EQ(GetField(modified, L::kReverseTicks + L::kReplyOffset), "") << "no ticks at the limit price";

  // 10002 sees none of it and cannot touch it.
  StopOrder other = Place("10002", theirs.orderNo, {P(kCu, cu - 100000), "", "0", ""});
  EXPECT_EQ(GetField(cl.Call(kFnDeleteStopOrder, std::to_string(other.stopNo) + "||"), 6),
            GBK("止损止盈单不存在：") + std::to_string(other.stopNo));

  std::string deleted = cl.Call(kFnDeleteStopOrder, stopNo + "||");
  ASSERT_TRUE(IsReplySuccess(deleted));
  EXPECT_EQ(GetField(deleted, 5), stopNo);
  EXPECT_EQ(GetField(cl.Call(kFnDeleteStopOrder, stopNo + "||"), 6), GBK("止损止盈单") + stopNo + GBK("已删除"));
  EXPECT_EQ(GetField(cl.Call(kFnModifyStopOrder, stopNo + "|" + sl + "||0||"), 6), GBK("止损止盈单") + stopNo + GBK("已删除"));

  // After a deletion a new one may be placed; the query lists both, deleted included.
  std::string second = GetField(cl.Call(kFnPlaceStopOrder, no + "|" + sl + "||0||"), L::kReplyStopNo);
  std::string head = cl.Call(kFnQueryStopOrders, "||");
  ASSERT_EQ(GetField(head, 5), "2");
  std::vector<std::string> rows;
  for (int i = 0; i < 2; ++i) rows.push_back(cl.c.Call(FrameType::Next, "R|x|1|0||svelkora|10001||"));
  // Row field 4 the number, record field k at k + 7.
  EXPECT_EQ(GetField(rows[0], L::kRowStopNo), stopNo);
  EXPECT_EQ(GetField(rows[0], L::kState + L::kRowOffset), "d");
  EXPECT_EQ(GetField(rows[1], L::kRowStopNo), second);
  EXPECT_EQ(GetField(rows[1], L::kOpenOrderNo + L::kRowOffset), no);
  EXPECT_EQ(GetField(rows[1], L::kStopLoss + L::kRowOffset), sl);
  EXPECT_EQ(GetField(rows[1], L::kState + L::kRowOffset), "0");
  EXPECT_EQ(GetField(rows[1], L::kOpenPrice + L::kRowOffset), P(kCu, mine.fillAmount / mine.filled));

  // Triggered: neither changed nor deleted any more, and the order takes no
  // second stop order (its position has had its closing order).
  Move(kCu, cu - 200000);
  EXPECT_EQ(GetField(cl.Call(kFnModifyStopOrder, second + "|" + sl + "||0||"), 6), GBK("止损止盈单") + second + GBK("已触发，不能修改"));
  EXPECT_EQ(GetField(cl.Call(kFnDeleteStopOrder, second + "||"), 6), GBK("止损止盈单") + second + GBK("已触发，不能删除"));
  std::string again = cl.Call(kFnPlaceStopOrder, no + "|" + sl + "||0||");
  EXPECT_EQ(GetField(again, 5), "2010");
  EXPECT_EQ(GetField(again, 6), GBK("委托") + no + GBK("的止损止盈单") + second + GBK("已触发，不能再设止损止盈单"));
}

TEST_F(StopOrdersTest, TheTouchingPriceSendsTheClosingOrderOnceOnEitherSide) {
  struct Case {
    const char* what;
    const char* code;
    const char* buySell;       // of the opening order
    long stopLoss, takeProfit;  // ticks from the level; 0: not set
    const char* method;
    int ticks;
    long moveTo;               // ticks from the level
    const char* closeOc;       // open/close of the closing order
    long closePrice;           // ticks from the level; 9999: the lower limit, -9999: the upper one
  } cases[] = {
      {"long stopped, 2 ticks below", kCu, "0", -20, 30, "1", 2, -25, "2", -27},
      {"long taken at the lower limit", kCu, "0", -20, 30, "0", 0, 30, "2", 9999},
      {"short stopped at the upper limit", kM, "1", 20, -30, "0", 0, 20, "1", -9999},
      {"short taken, 3 ticks above", kM, "1", 20, -30, "1", 3, -31, "1", -28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PriceM level = Level(c.code);
    PriceM tick = 0, lower = 0, upper = 0;
    broker_->WithTrading([&](TradingCore& t) {
      int idx = t.FindContract(c.code);
      tick = t.ProductOf(idx).tick;
      lower = t.QuoteOf(idx).lower;
      upper = t.QuoteOf(idx).upper;
    });
    auto at = [&](long ticks) { return level + tick * ticks; };
    Move(c.code, level);
    Order opening = Open("10001", c.code, c.buySell, 3);
    StopOrder s = Place("10001", opening.orderNo,
                        {c.stopLoss ? P(c.code, at(c.stopLoss)) : "", c.takeProfit ? P(c.code, at(c.takeProfit)) : "",
                         c.method, std::to_string(c.ticks)});
    size_t before = Orders().size();
    Move(c.code, at(c.moveTo / 2));  // halfway: not touched yet
    EXPECT_EQ(Stop(s.stopNo).state, "0");
    EXPECT_EQ(Orders().size(), before);

    Move(c.code, at(c.moveTo));
    std::vector<Order> orders = Orders();
    ASSERT_EQ(orders.size(), before + 1);
    const Order& closing = orders.back();
    EXPECT_EQ(closing.buySell, std::string(c.buySell) == "0" ? "1" : "0");
    EXPECT_EQ(closing.openClose, c.closeOc);
    EXPECT_EQ(closing.lots, 3);
    EXPECT_EQ(closing.tradeCode, opening.tradeCode);
    PriceM want = c.closePrice == 9999 ? lower : c.closePrice == -9999 ? upper : at(c.closePrice);
    EXPECT_EQ(closing.price, want);
    EXPECT_EQ(closing.status, 'c') << "filled against the book";
    StopOrder fired = Stop(s.stopNo);
    EXPECT_EQ(fired.state, "1");
    EXPECT_EQ(fired.closeOrderNo, closing.orderNo);
    EXPECT_EQ(fired.triggerPrice, at(c.moveTo));
    EXPECT_FALSE(fired.triggerTime.empty());
    EXPECT_EQ(HeldLots(), 0);

    // Touched again, further out: nothing more.
    Move(c.code, at(c.moveTo * 2));
    broker_->Tick(2);
    EXPECT_EQ(Orders().size(), before + 1);
  }
}

TEST_F(StopOrdersTest, FiresWithNobodyLoggedInAndKeepsAcrossARestart) {
  const PriceM cu = Level(kCu);
  Move(kCu, cu);
  Order opening = Open("10001", kCu, "0", 2);
  StopOrder s = Place("10001", opening.orderNo, {P(kCu, cu - 100000), "", "0", ""});
  StopOrder later = Place("10001", Open("10001", kM, "1", 1).orderNo, {"", P(kM, Level(kM) - 50000), "1", "1"});

  broker_.reset();
  Start();  // a fresh market: the stop orders wait in the database
  EXPECT_EQ(Stop(s.stopNo).state, "0");
  EXPECT_EQ(broker_->SessionCount("10001"), 0u);
  Move(kCu, cu - 100000);
  StopOrder fired = Stop(s.stopNo);
  EXPECT_EQ(fired.state, "1");
  EXPECT_EQ(HeldLots(), 1) << "the copper position is closed, the meal one still held";
  EXPECT_EQ(Stop(later.stopNo).state, "0");

  broker_.reset();
  Start();
  Move(kCu, cu - 200000);
  broker_->Tick(3);
  EXPECT_EQ(Stop(s.stopNo).closeOrderNo, fired.closeOrderNo);
  size_t closes = 0;
  for (const auto& o : Orders()) closes += o.openClose != "0";
  EXPECT_EQ(closes, 1u) << "fired once across the restart";
}

// A store made before stop orders counted their closed lots gains the
// columns on the next start: its waiting stop order fires once as before.
TEST_F(StopOrdersTest, AnOlderStoreGainsTheClosedLotsColumns) {
  const PriceM m = Level(kM);
  Move(kM, m);
  StopOrder s = Place("10001", Open("10001", kM, "0", 2).orderNo, {P(kM, m - 10000), "", "0", ""});
  broker_.reset();
  {
    Database old;
    std::string error;
    ASSERT_TRUE(old.Open(dir_ + "/broker.db", error)) << error;
    ASSERT_TRUE(old.Exec("ALTER TABLE stop_orders DROP COLUMN closed_lots;"
                         "ALTER TABLE stop_orders DROP COLUMN covering;", error)) << error;
  }
  Start();
  EXPECT_EQ(Stop(s.stopNo).state, "0");
  size_t before = Orders().size();
  Move(kM, m - 10000);
  Move(kM, m - 11000);
  ASSERT_EQ(Orders().size(), before + 1);
  EXPECT_EQ(Orders().back().lots, 2);
  EXPECT_EQ(Stop(s.stopNo).closedLots, 2);
  EXPECT_FALSE(Stop(s.stopNo).covering);
}

TEST_F(StopOrdersTest, AStoreFailureRetriesAndAPositionGoneGivesUp) {
  const PriceM m = Level(kM);
  Move(kM, m);
  Order first = Open("10001", kM, "0", 1);
  StopOrder s = Place("10001", first.orderNo, {P(kM, m - 10000), "", "0", ""});
  // The closing order's first write fails: the stop order waits, nothing is sent.
  broker_->WithTrading([&](TradingCore& t) { t.database().FailWrites(1); });
  size_t before = Orders().size();
  Move(kM, m - 10000);
  EXPECT_EQ(Stop(s.stopNo).state, "0");
  EXPECT_EQ(Orders().size(), before);
  Move(kM, m - 11000);  // the next move fires it
  EXPECT_EQ(Stop(s.stopNo).state, "1");
  EXPECT_EQ(Orders().size(), before + 1);

  // Closed by hand before the touch: the stop order is given up with a
  // note, and the customer is told.
  Client cl{{}, password_};
  ASSERT_TRUE(cl.c.Connect(broker_->Port()));
  ASSERT_TRUE(IsReplySuccess(cl.c.Call(FrameType::Login, "R|00-16-3E-AA-BB-CC|1|5001||svelkora|10001|" + password_ +
                                                            "|NMI1;Linux;x;6.1|1|1|")));
  Move(kM, m);
  Order second = Open("10001", kM, "0", 1);
  StopOrder t2 = Place("10001", second.orderNo, {"", P(kM, m + 10000), "1", "0"});
  broker_->WithTrading([&](TradingCore& t) {
    int idx = t.FindContract(kM);
    Order close;
    std::string text;
    TradingCore::OrderRequest r{"DCE", kM, "1", "1", "0", "1", t.Price(idx, t.QuoteOf(idx).bid), second.tradeCode, ""};
    ASSERT_TRUE(t.PlaceOrder("10001", r, close, text)) << GbkToUtf8(text);
  });
  before = Orders().size();
  Move(kM, m + 10000);
  StopOrder gone = Stop(t2.stopNo);
  EXPECT_EQ(gone.state, "d");
  EXPECT_EQ(gone.note, GBK("触发时已无可平持仓，未发出平仓委托"));
  EXPECT_EQ(Orders().size(), before);
  ASSERT_TRUE(IsReplySuccess(cl.Call(kFnQueryStopOrders, "||")));  // brings the pushes before it
  std::vector<std::string> told;
  for (const auto& p : cl.c.pushes)
    if (GetField(p, 4) == std::to_string(kPushMessage)) told.push_back(GetField(p, 9));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], GBK("止损止盈单") + std::to_string(t2.stopNo) +
                         GBK("触发后未能平仓：触发时已无可平持仓，未发出平仓委托"));
}

TEST_F(StopOrdersTest, LotsHeldByAManualCloseKeepTheProtectionUntilTheyComeBack) {
  const PriceM m = Level(kM), tick = 1000;
  Move(kM, m);
  Order opening = Open("10001", kM, "0", 3);
  StopOrder s = Place("10001", opening.orderNo, {P(kM, m - 20 * tick), P(kM, m + 30 * tick), "0", ""});
  // A manual close of all three lots rests above the market: at the touch
  // nothing is closable, and the stop order keeps waiting.
  Order manual = Send(kM, "1", "1", 3, m + 25 * tick);
  ASSERT_EQ(manual.status, 'a');
  size_t before = Orders().size();
  Move(kM, m - 20 * tick);
  EXPECT_EQ(Stop(s.stopNo).state, "0");
  EXPECT_EQ(Orders().size(), before);

  // Two lots come back (the manual close is replaced by one of a single
  // lot): the next touch closes those two; the third is still covered.
  Move(kM, m);
  Cancel(manual);
  manual = Send(kM, "1", "1", 1, m + 25 * tick);
  before = Orders().size();
  Move(kM, m - 21 * tick);
  std::vector<Order> orders = Orders();
  ASSERT_EQ(orders.size(), before + 1);
  EXPECT_EQ(orders.back().lots, 2);
  StopOrder fired = Stop(s.stopNo);
  EXPECT_EQ(fired.state, "1");
  EXPECT_EQ(fired.closedLots, 2);
  EXPECT_TRUE(fired.covering);
  EXPECT_EQ(HeldLots(), 1);

  // The last lot comes back: closed at the next touch, then nothing is left to cover.
  Move(kM, m);
  Cancel(manual);
  EXPECT_TRUE(Stop(s.stopNo).covering);
  Move(kM, m + 31 * tick);
  orders = Orders();
  ASSERT_EQ(orders.size(), before + 2);
  EXPECT_EQ(orders.back().lots, 1);
  EXPECT_EQ(orders.back().openClose, "1");
  EXPECT_EQ(HeldLots(), 0);
  fired = Stop(s.stopNo);
  EXPECT_EQ(fired.closedLots, 3);
  EXPECT_FALSE(fired.covering);
  EXPECT_EQ(fired.closeOrderNo, orders.back().orderNo);
  Move(kM, m - 30 * tick);
  EXPECT_EQ(Orders().size(), before + 2);
}

TEST_F(StopOrdersTest, LaterFillsOfTheOpeningOrderAreCoveredToo) {
  const PriceM m = Level(kM), tick = 1000;
  Move(kM, m + 5 * tick);
  // A buy of 3 resting at the level; a thin ask fills one lot of it.
  Order opening = Send(kM, "0", "0", 3, m);
  ASSERT_EQ(opening.status, 'a');
  StopOrder s = Place("10001", opening.orderNo, {P(kM, m - 20 * tick), P(kM, m + 30 * tick), "0", ""});
  auto thinAsk = [&] {
    broker_->WithTrading([&](TradingCore& t) { ASSERT_TRUE(t.SetQuote(kM, m, m - tick, m, 50, 1)); });
  };
  thinAsk();
  size_t before = Orders().size();
  // The take-profit is touched with one lot filled: that lot is closed.
  Move(kM, m + 30 * tick);
  std::vector<Order> orders = Orders();
  ASSERT_EQ(orders.size(), before + 1);
  EXPECT_EQ(orders.back().lots, 1);
  EXPECT_EQ(Stop(s.stopNo).state, "1");
  EXPECT_TRUE(Stop(s.stopNo).covering);

  // One more lot fills, then the market falls through the stop-loss and the
  // rest of the buy fills on the way (its fill at the ask is the last price
  // then): the two new lots are closed.
  thinAsk();
  Move(kM, m - 21 * tick);
  orders = Orders();
  ASSERT_EQ(orders.size(), before + 2);
  EXPECT_EQ(orders.back().lots, 2);
  broker_->WithTrading([&](TradingCore& t) { EXPECT_EQ(t.FindOrder(opening.orderNo)->status, 'c'); });
  EXPECT_EQ(HeldLots(), 0);
  StopOrder done = Stop(s.stopNo);
  EXPECT_EQ(done.closedLots, 3);
  EXPECT_FALSE(done.covering);
  // Each firing is a fired leg: the link names the last of each kind.
  std::vector<CondOrder> legs;
  std::string link;
  broker_->WithTrading([&](TradingCore& t) {
    legs = t.conds().OfStop(s.stopNo);
    link = t.stops().Fields(done)[L::kCondOrderNo];
  });
  ASSERT_EQ(legs.size(), 2u);
  EXPECT_EQ(legs[0].stopLeg, "zy");
  EXPECT_EQ(legs[1].stopLeg, "zs");
  EXPECT_EQ(legs[1].orderNo, done.closeOrderNo);
  EXPECT_EQ(link, "zy:" + std::to_string(legs[0].condNo) + " zs:" + std::to_string(legs[1].condNo));
}

TEST_F(StopOrdersTest, AFiringAnotherWriterGotToFirstStoresNothing) {
  const PriceM m = Level(kM);
  Move(kM, m);
  Order opening = Open("10001", kM, "0", 1);
  StopOrder s = Place("10001", opening.orderNo, {P(kM, m - 10000), "", "0", ""});
  // Another writer on the same database marks the stop order fired after
  // this broker read it waiting (while its closing order is being stored).
  broker_->WithTrading([&](TradingCore& t) {
    std::string error;
    const std::string sql = "CREATE TEMP TRIGGER other_writer AFTER INSERT ON orders BEGIN"
                            " UPDATE stop_orders SET state = '1' WHERE stop_no = " + std::to_string(s.stopNo) + "; END;";
    ASSERT_TRUE(t.database().Exec(sql.c_str(), error)) << error;
  });
  size_t before = Orders().size();
  Move(kM, m - 10000);
  EXPECT_EQ(Orders().size(), before) << "no second closing order";
  broker_->WithTrading([&](TradingCore& t) {
    std::string error;
    ASSERT_TRUE(t.database().Exec("DROP TRIGGER other_writer;", error)) << error;
  });
  EXPECT_EQ(Stop(s.stopNo).state, "0");
  // Alone on the database again, the next move fires it once.
  Move(kM, m - 11000);
  EXPECT_EQ(Orders().size(), before + 1);
  EXPECT_EQ(Stop(s.stopNo).closeOrderNo, Orders().back().orderNo);
}

TEST_F(StopOrdersTest, ThePriceCommandSteersTheMarket) {
  const PriceM cu = Level(kCu);
  EXPECT_EQ(RunControlCommand(*broker_, "price cu2702 " + P(kCu, cu + 50000)), "cu2702 last " + P(kCu, cu + 50000));
  Quote q;
  broker_->WithTrading([&](TradingCore& t) { q = t.QuoteOf(t.FindContract(kCu)); });
  EXPECT_EQ(q.last, cu + 50000);
  EXPECT_EQ(q.bid, cu + 40000);
  EXPECT_EQ(q.ask, cu + 60000);
  // Bid, ask and their volumes: a resting buy is filled in part.
  Order resting;
  broker_->WithTrading([&](TradingCore& t) {
    std::string text;
    TradingCore::OrderRequest r{"SHFE", kCu, "0", "0", "0", "3", P(kCu, cu), "", ""};
    for (const auto& c : t.TradeCodes("10001"))
      if (c.exchange == "SHFE" && c.isDefault) r.tradeCode = c.code;
    ASSERT_TRUE(t.PlaceOrder("10001", r, resting, text)) << GbkToUtf8(text);
  });
  EXPECT_EQ(RunControlCommand(*broker_, "price cu2702 " + P(kCu, cu) + " " + P(kCu, cu - 10000) + " " + P(kCu, cu) +
                                            " 5 1"),
            "cu2702 last " + P(kCu, cu));
  broker_->WithTrading([&](TradingCore& t) { resting = *t.FindOrder(resting.orderNo); });
  EXPECT_EQ(resting.filled, 1);
  EXPECT_EQ(resting.status, 'p');

  for (const char* bad : {"price", "price cu2702", "price cu2702 abc", "price cu2702 1 2", "price cu2702 70000 1 x"})
    EXPECT_EQ(RunControlCommand(*broker_, bad).rfind("usage: price", 0), 0u) << bad;
  EXPECT_EQ(RunControlCommand(*broker_, "price zz9999 100"), "unknown contract zz9999");
  EXPECT_EQ(RunControlCommand(*broker_, "price cu2702 " + std::to_string(cu / 1000 + 5)).rfind("refused", 0), 0u);
}

}  // namespace
}  // namespace vk::sim
