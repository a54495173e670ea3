// The rules of the order ticket, the close-position ticket and the
// cancel/price-change ticket, driven over the scripted middleware.
#include <thread>

#include "client/orders/cancel_ticket.h"
#include "client/orders/close_ticket.h"
#include "client/orders/order_engine.h"
#include "client/orders/order_ticket.h"
#include "client/orders/ticket_sending.h"
#include "client/orders/orders_test_support.h"
#include "client/requests/parked_orders.h"
#include "client/requests/session.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using C = TicketCore::Control;

// A 5007 reply of a quote whose last is its bid.
std::string QuoteReplyText(const std::string& exchange, const std::string& contract, const std::string& bid,
                           const std::string& ask, const std::string& upper, const std::string& lower) {
  // Field 8 is the contract plus "name", which the load test reads back. Passing "0" for both
  // limits gives a quote without limits, as the copper case uses.
  return testing_support::QuoteRecordText({{5, exchange}, {7, contract}, {8, contract + "name"}, {13, bid},
                                           {14, "10"}, {16, "-2"}, {17, bid}, {18, ask}, {19, "3"}, {20, "4"},
                                           {21, upper}, {22, lower}});
}

// A 15001 push with limits.
std::string QuotePush(const std::string& exchange, const std::string& contract, const std::string& bid,
                      const std::string& ask, const std::string& upper, const std::string& lower) {
  // Carries fewer fields than the reply; the final true selects the push form of the record.
  return testing_support::QuoteRecordText({{5, exchange}, {7, contract}, {8, contract + "name"}, {13, bid},
                                           {17, bid}, {18, ask}, {21, upper}, {22, lower}},
                                          true);
}

// kOk answers the registration. The other three answer the quantities query in this order, and the
// available text asserted by the load test is built from them.
const std::string kOk = "A|||Y|";
const std::string kOpenable = "A|||Y|7|";
const std::string kClosableHead = "A|||Y|1|";
const std::string kClosableRow = "A|||Y|x|50000.00|2|1|";

class TicketsTest : public testing_support::OrdersTest {
 protected:
  void SetUp() override {
    OrdersTest::SetUp();
    // Rows 0, 1 and 2 are the list order au2706, cu2702, m2705. Gold and copper share seat S1 and
    // meal has S2, which the results' seats reflect.
    ContractTable()[0].f[ContractInfo::kContractName] = GBK("黄金2706");
    ContractTable()[0].f[ContractInfo::kSeat] = "S1";
    ContractTable()[1].f[ContractInfo::kSeat] = "S1";
    ContractTable()[2].f[ContractInfo::kSeat] = "S2";
    Session().features = FeatureSet{{kPageOrders, kPageParked}, true, true, false};
    // Gold has stop settings (limit method, 2 ticks), soybean meal an entry
    // without them.
    shell::CustomContractInfo gold;
    // Gold's spreads give the stop examples used throughout: a buy at 480.00 fills stop-loss
    // 480.00 - 0.5 = 479.50 and take-profit 480.00 + 1.2 = 481.20. Meal has no stop settings, so
    // its stops start off.
    gold.contract = "au2706";
    gold.defaultLots = "3";
    gold.closeMethod = "1";
    gold.reverseTicks = "2";
    gold.stopLossSpread = "0.5";
    gold.takeProfitSpread = "1.2";
    shell::CustomContractInfo meal;
    meal.contract = "m2705";
    meal.defaultLots = "5";
    shell::CustomContractList() = {gold, meal};
    // Defaults first, then two entries are overridden: typing "3" gives the product "au" and
    // typing "5" gives the whole contract m2705.
    shell::ShortcutKeyStore() = shell::DefaultShortcutKeys();
    shell::ShortcutKeyStore()[3].shortcut = "au";
    shell::ShortcutKeyStore()[5].shortcut = "m2705";
  }

  // Handles the ticket's replies and own posts until the link is idle and
  // nothing is queued.
  void Pump() {
    // A handled reply can post further work, such as the registration after the quote, so up to 20
    // rounds run. It stops once a round processes nothing and the link is idle.
    std::string busy;
    for (int i = 0; i < 20; ++i) {
      window_.PumpUntil([&] { return !IsLinkBusy(busy); }, 5s);
      if (window_.ProcessPending() == 0 && !IsLinkBusy(busy)) return;
    }
  }
  // Filters the middleware's recorded calls by function number, in call order.
  std::vector<FakeCall> Sent(int functionNo) {
    std::vector<FakeCall> out;
    for (const auto& c : fake_.Calls())
      if (c.functionNo == functionNo) out.push_back(c);
    return out;
  }
  // The answers of a contract's load: quote, registration, quantities.
  void ScriptLoad(const std::string& quoteReply) {
    // Five answers, consumed in call order. Tests where quantities are only asked on click script
    // fewer.
    fake_.Script({{0, quoteReply}, {0, kOk}, {0, kOpenable}, {0, kClosableHead}, {0, kClosableRow}});
  }
  // An order ticket opened on `contract` and loaded with a quote (bid/ask,
  // limits 470..490 for gold, 3000..3400 for the others).
  OrderTicket& OpenOrder(const std::string& contract, const std::string& buySell = "0", const std::string& price = "") {
    // Both spellings count as gold so the typed-case test also gets gold's limits.
    bool gold = contract == "au2706" || contract == "AU2706";
    std::string exchange = contract == "m2705" ? "DCE" : "SHFE";
    // Copper's quote has no limits.
    ScriptLoad(gold                    ? QuoteReplyText(exchange, contract, "480.50", "480.54", "490.00", "470.00")
               : contract == "cu2702" ? QuoteReplyText(exchange, contract, "3200", "3201", "0", "0")
                                       : QuoteReplyText(exchange, contract, "3200", "3201", "3400", "3000"));
    // A blank price lets the ticket take the side's quote price; a given price is kept.
    order_.Open(OrderTicketOpening{contract, buySell, "0", price, 10, 20});
    Pump();
    // For gold, the same quote also arrives as a push, so quotes_ holds it as pushed data. The
    // refresh test relies on this: only the changed ask shows up after a later push.
    if (gold) quotes_.OnQuotePush(QuotePush("SHFE", "au2706", "480.50", "480.54", "490.00", "470.00"));
    return order_;
  }

  QuoteTable quotes_;
  // Set by each fixture's SetUp to the ticket under test; window_ forwards only to it.
  TicketCore* ticket_ = nullptr;
  QueueMessageTarget window_{[this](unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
    if (ticket_) ticket_->OnMessage(m, w, l);
    return 0;
  }};
  // Records each message posted to the main window. They appear only after main_.ProcessPending.
  std::vector<unsigned> mainMessages_;
  QueueMessageTarget main_{[this](unsigned m, uintptr_t, intptr_t) -> intptr_t {
    mainMessages_.push_back(m);
    return 0;
  }};
  // Declared after window_ and main_ so both exist when the tickets are built. All three tickets
  // share quotes_ and both targets.
  OrderTicket order_{quotes_, &window_, &main_};
  CloseTicket close_{quotes_, &window_, &main_};
  CancelTicket cancel_{quotes_, &window_, &main_};
};

class OrderTicketTest : public TicketsTest {
 protected:
  void SetUp() override {
    TicketsTest::SetUp();
    ticket_ = &order_;
  }
};

TEST_F(OrderTicketTest, OpeningWithoutAContractWaitsInTheCombo) {
  // Without a contract there is nothing to query, so the load test's call list stays empty.
  order_.Open(OrderTicketOpening{"", "1", "0", "", 10, 20});
  Pump();
  EXPECT_EQ(order_.focus(), C::kContract);
  EXPECT_TRUE(fake_.Calls().empty()) << "no quote or code query before a known contract";
  EXPECT_EQ(order_.buySell(), "1");
  EXPECT_EQ(order_.contractList(), (std::vector<std::string>{"au2706", "cu2702", "m2705"}));
  EXPECT_TRUE(order_.parkEnabled());
  // Typing a shortcut digit gives its product; a whole contract loads.
  order_.TypeContract("3");
  EXPECT_EQ(order_.contractText(), "au");
  EXPECT_EQ(order_.focus(), C::kContract);
  ScriptLoad(QuoteReplyText("DCE", "m2705", "3200", "3201", "3400", "3000"));
  order_.TypeContract("5");
  Pump();
  EXPECT_EQ(order_.contractText(), "m2705");
  EXPECT_EQ(order_.loadedContract(), "m2705");
  // The lots come from meal's custom entry, not from the quote.
  EXPECT_EQ(order_.lots(), "5");
}

TEST_F(OrderTicketTest, ChoosingTheContractTheBoxAlreadyLoadedKeepsIt) {
  // The box reports a chosen entry as typed text first (which loads the
  // contract), then as the choice: the contract stays loaded, one quote
  // request, and the order can go.
  order_.Open(OrderTicketOpening{"", "0", "0", "", 10, 20});
  Pump();
  ScriptLoad(QuoteReplyText("DCE", "m2705", "3200", "3201", "3400", "3000"));
  order_.TypeContract("m2705");
  // The box reports the same contract as typed text and then as the choice. The second report must
  // not reload, so one quote request and one code remain.
  order_.SelectContract("m2705");
  Pump();
  EXPECT_EQ(order_.loadedContract(), "m2705");
  ASSERT_EQ(order_.codes().size(), 1u);
  EXPECT_EQ(order_.focus(), C::kPrice) << "the quantities came, the lots are filled";
  EXPECT_EQ(Sent(kFnQueryQuote).size(), 1u);
  EXPECT_EQ(order_.price(), "3201");
  prompts_.answers = {kAnswerYes};
  EXPECT_TRUE(order_.Send()) << GbkToUtf8(prompts_.Texts().empty() ? "" : prompts_.Texts().back());
  // Another entry chosen from the list: the area cleared and that one loaded.
  OpenOrder("m2705");
  ScriptLoad(QuoteReplyText("SHFE", "cu2702", "3200", "3201", "0", "0"));
  order_.SelectContract("cu2702");
  Pump();
  EXPECT_EQ(order_.loadedContract(), "cu2702");
  EXPECT_EQ(order_.codes().size(), 2u);
}

TEST_F(OrderTicketTest, LoadingAContractQueriesQuoteRegistersAndAsksForQuantities) {
  // The table's lowercase spelling replaces the typed text. The quote reply was built with
  // "AU2706", which is why its name keeps the capitals.
  OpenOrder("AU2706");  // the table's spelling wins
  EXPECT_EQ(order_.contractText(), "au2706");
  EXPECT_EQ(order_.quoteArea().text[QuoteArea::kName], "AU2706name") << "the quote reply's name";
  ASSERT_EQ(order_.codes().size(), 2u);
  EXPECT_EQ(order_.codes()[1].tradeCode, "TC2");
  EXPECT_EQ(order_.codes()[0].seat, "S1");
  EXPECT_EQ(order_.selectedCode(), 0);
  EXPECT_EQ(order_.lots(), "3") << "the custom entry's default lots";
  // A buy without a price takes the ask; the stops follow from the spreads.
  EXPECT_EQ(order_.price(), "480.54");
  EXPECT_FALSE(order_.stopsOff());
  EXPECT_EQ(order_.stopLoss(), "480.04");
  EXPECT_EQ(order_.takeProfit(), "481.74");
  EXPECT_EQ(order_.quoteArea().text[QuoteArea::kUpper], GBK("涨停:") + "490.00");
  // Quote, then the order-quote registration, then the quantities.
  auto calls = fake_.Calls();
  // The three requests of a load go out in this fixed order.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].functionNo, kFnQueryQuote);
  EXPECT_EQ(GetField(calls[0].request, 10), "au2706");
  EXPECT_EQ(calls[1].functionNo, kFnRegisterOrderQuotes);
  EXPECT_EQ(calls[2].functionNo, kFnQueryOpenableLots);
  EXPECT_EQ(quotes_.orderQuote(), (QuoteKey{"SHFE", "au2706"}));
  EXPECT_EQ(order_.availableText(), GBK("可用:50000.00  可开:7  可平:2/1"));
  EXPECT_EQ(order_.focus(), C::kPrice) << "lots are filled";
  // The show request is posted, not sent, so it is counted only after main_.ProcessPending.
  EXPECT_EQ(mainMessages_.size(), 0u) << "posted, not yet handled";
  main_.ProcessPending();
  EXPECT_EQ(mainMessages_, (std::vector<unsigned>{TicketCore::kShowMainWindow}));
}

TEST_F(OrderTicketTest, LateQuantitiesLeaveTheFocusWhereTheTraderPutIt) {
  // SDCKKKP = 1 stops the load from asking for quantities. Copper has no custom entry, so lots
  // stay empty and keep the focus.
  shell::AppSettings().SDCKKKP = 1;
  OpenOrder("cu2702");
  ASSERT_EQ(order_.focus(), C::kLots);
  ASSERT_TRUE(order_.lots().empty());
  // Asked from the lots; the trader is typing the price when they come.
  fake_.Script({{0, kOpenable}, {0, kClosableHead}, {0, kClosableRow}});
  order_.ClickAvailable();
  // The trader moves to the price before the quantities reply arrives.
  order_.FocusChanged(C::kPrice);
  Pump();
  EXPECT_FALSE(order_.availableText().empty());
  EXPECT_EQ(order_.focus(), C::kPrice) << "not sent back to the empty lots";
  // Asked and answered with the focus left alone: on to the empty lots.
  fake_.Script({{0, kOpenable}, {0, kClosableHead}, {0, kClosableRow}});
  order_.ClickAvailable();
  Pump();
  EXPECT_EQ(order_.focus(), C::kLots);
}

TEST_F(OrderTicketTest, QuantitiesOnlyOnClickWithSDCKKKP) {
  shell::AppSettings().SDCKKKP = 1;
  fake_.Script({{0, QuoteReplyText("SHFE", "cu2702", "3200", "3201", "3400", "3000")}, {0, kOk}});
  // A sell is opened, so the price comes from the bid.
  order_.Open(OrderTicketOpening{"cu2702", "1", "0", "", 0, 0});
  Pump();
  EXPECT_TRUE(Sent(kFnQueryOpenableLots).empty());
  EXPECT_EQ(order_.price(), "3200") << "a sell takes the bid";
  fake_.Script({{0, kOpenable}, {0, kClosableHead}, {0, kClosableRow}});
  order_.ClickAvailable();
  Pump();
  ASSERT_EQ(Sent(kFnQueryOpenableLots).size(), 1u);
  EXPECT_FALSE(order_.availableText().empty());
}

TEST_F(OrderTicketTest, StopEditRuleAndFillFromSpreads) {
  // Buy at 480.00: 479.50 and 481.20. As a sell the spreads flip: 480.00 + 0.5 = 480.50 and 480.00
  // - 1.2 = 478.80.
  OpenOrder("au2706", "0", "480.00");
  EXPECT_EQ(order_.stopLoss(), "479.50");
  EXPECT_EQ(order_.takeProfit(), "481.20");
  // The other direction.
  order_.SetBuySell("1");
  EXPECT_EQ(order_.stopLoss(), "480.50");
  EXPECT_EQ(order_.takeProfit(), "478.80");
  // A price change with the lock released fills, clamped into the limits.
  order_.SetPrice("489.90");
  EXPECT_EQ(order_.stopLoss(), "490.00");
  EXPECT_EQ(order_.takeProfit(), "488.70");
  // The lock pressed: the edits are left alone.
  order_.ToggleAutoFillLock();
  order_.SetPrice("485.00");
  EXPECT_EQ(order_.stopLoss(), "490.00");
  // A close switches stops off: edits emptied and disabled, lock pressed.
  order_.SetOpenClose("1");
  EXPECT_TRUE(order_.stopsOff());
  EXPECT_FALSE(order_.stopEditsEnabled());
  EXPECT_TRUE(order_.autoFillLocked());
  EXPECT_FALSE(order_.autoFillLockEnabled());
  EXPECT_EQ(order_.stopLoss(), "");
  // Back to an open: the contract's settings switch them on again.
  order_.SetOpenClose("0");
  EXPECT_FALSE(order_.stopsOff());
  EXPECT_TRUE(order_.stopEditsEnabled());
  EXPECT_EQ(order_.takeProfit(), "483.80");
  // Gold has stop settings, so switching stops back on asks nothing.
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(OrderTicketTest, StopsOnAContractWithoutSettingsAsk) {
  OpenOrder("m2705");
  EXPECT_TRUE(order_.stopsOff()) << "no stop settings";
  // No: the box is ticked again and nothing changes.
  order_.SetStopsOff(false);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].caption, GBK("提醒"));
  EXPECT_EQ(prompts_.shown[0].buttons, PromptButtons::YesNo);
  EXPECT_TRUE(order_.stopsOff());
  EXPECT_FALSE(order_.stopEditsEnabled());
  // Yes: the edits are free to fill by hand, nothing filled.
  prompts_.answers = {kAnswerYes};
  order_.SetStopsOff(false);
  EXPECT_FALSE(order_.stopsOff());
  EXPECT_TRUE(order_.stopEditsEnabled());
  EXPECT_FALSE(order_.autoFillLocked());
  EXPECT_EQ(order_.stopLoss(), "");
}

TEST_F(OrderTicketTest, WithoutTheStopFeatureStopsStayOff) {
  // Dropping the parked page also disables parking on the ticket.
  Session().features.stopOrderFeature = false;
  Session().features.pageList = {kPageOrders};
  OpenOrder("au2706");
  EXPECT_TRUE(order_.stopsOff());
  EXPECT_FALSE(order_.stopsOffEnabled());
  EXPECT_FALSE(order_.stopEditsEnabled());
  EXPECT_TRUE(order_.autoFillLocked());
  EXPECT_EQ(order_.stopLoss(), "");
  EXPECT_FALSE(order_.parkEnabled());
  order_.SetStopsOff(false);
  EXPECT_TRUE(order_.stopsOff());
}

TEST_F(OrderTicketTest, SteppersUseTheTickAndTheLimits) {
  // Each case steps one edit once. Gold steps by 0.02 within 470..490, e.g. 480.5 down gives
  // 480.48. An empty take-profit steps to 0.02, which is clamped up to 470.00. Empty lots step up
  // to 1; meal's price steps by 1.
  struct Case { const char* contract; C edit; bool up; const char* before; const char* after; };
  const Case cases[] = {
      {"au2706", C::kPrice, true, "480.50", "480.52"},  // fractional tick
      {"au2706", C::kPrice, false, "480.5", "480.48"},
      {"au2706", C::kPrice, true, "489.99", "490.00"},  // clamped to the upper limit
      {"au2706", C::kPrice, false, "0", "0"},           // never below 0: unchanged
      {"au2706", C::kStopLoss, false, "470.00", "470.00"},  // the lower limit holds
      {"au2706", C::kTakeProfit, true, "", "470.00"},   // 0.02 clamped up into the range
      {"au2706", C::kLots, false, "0", "0"},
      {"au2706", C::kLots, true, "", "1"},
      {"m2705", C::kPrice, true, "3200", "3201"},
  };
  for (const auto& c : cases) {
    OpenOrder(c.contract);
    order_.ToggleAutoFillLock();  // keep the stop edits as set
    if (c.edit == C::kPrice) order_.SetPrice(c.before);
    if (c.edit == C::kStopLoss) order_.SetStopLoss(c.before);
    if (c.edit == C::kTakeProfit) order_.SetTakeProfit(c.before);
    if (c.edit == C::kLots) order_.SetLots(c.before);
    // The focus is moved away first so the check proves Step puts it on the stepped edit.
    order_.FocusChanged(C::kContract);
    order_.Step(c.edit, c.up);
    const std::string& got = c.edit == C::kPrice      ? order_.price()
                             : c.edit == C::kStopLoss ? order_.stopLoss()
                             : c.edit == C::kLots     ? order_.lots()
                                                      : order_.takeProfit();
    EXPECT_EQ(got, c.after) << c.contract << " " << c.edit << " " << c.before;
    EXPECT_EQ(order_.focus(), c.edit);
  }
}

TEST_F(OrderTicketTest, RefreshRewritesOnlyChangedStatics) {
  OpenOrder("au2706");
  // The first Tick writes every text. The second then reports nothing, so a later Tick shows only
  // what a push changed.
  order_.Tick();
  EXPECT_TRUE(order_.Tick().none()) << "nothing changed";
  // Only the ask changes, from 480.54 to 480.60, so exactly one text is rewritten.
  quotes_.OnQuotePush(QuotePush("SHFE", "au2706", "480.50", "480.60", "490.00", "470.00"));
  auto changed = order_.Tick();
  EXPECT_EQ(changed.count(), 1u);
  EXPECT_TRUE(changed.test(QuoteArea::kAsk));
  EXPECT_EQ(order_.quoteArea().text[QuoteArea::kAsk], GBK("卖价:") + "480.60");
}

// Check steps: each refusal leaves the ticket open with its text, caption
// and focus.
TEST_F(OrderTicketTest, CheckRefusals) {
  struct Case {
    const char* name;
    const char* contract;
    std::function<void(OrderTicket&)> setup;
    bool market;
    const char* text;  // UTF-8
    const char* caption;
    C focus;
  };
  // A focus of kOther means the focus is not checked. The direction cases run on copper at 100: a
  // buy needs stop-loss below and take-profit above, a sell the reverse. The take-profit cases set
  // a passing stop-loss first so their own check is reached. The market case relies on copper's
  // quote having no limits.
  const Case cases[] = {
      {"empty contract", "au2706", [](OrderTicket& t) { t.TypeContract(" "); }, false, UTF8_TEXT("合约为空"), UTF8_TEXT("错误"), C::kContract},
      {"zero lots", "au2706", [](OrderTicket& t) { t.SetLots("0"); }, false, UTF8_TEXT("数量为零或空"), UTF8_TEXT("错误"), C::kLots},
      {"negative price", "au2706", [](OrderTicket& t) { t.SetPrice("-1"); }, false, UTF8_TEXT("价格小于零"), UTF8_TEXT("错误"), C::kPrice},
      // Lots and price are read whole, never as the number they start with.
      {"thousands separator", "au2706", [](OrderTicket& t) { t.SetLots("1,000"); }, false, UTF8_TEXT("数量必须是正整数"), UTF8_TEXT("错误"), C::kLots},
      {"fractional lots", "au2706", [](OrderTicket& t) { t.SetLots("2.5"); }, false, UTF8_TEXT("数量必须是正整数"), UTF8_TEXT("错误"), C::kLots},
      {"decimal comma", "au2706", [](OrderTicket& t) { t.SetPrice("480,52"); }, false, UTF8_TEXT("价格无效：480,52"), UTF8_TEXT("错误"), C::kPrice},
      {"off the tick", "au2706", [](OrderTicket& t) { t.SetPrice("480.51"); }, false, UTF8_TEXT("价格不是最小变动价位0.02的整数倍"), UTF8_TEXT("错误"), C::kPrice},
      {"buy stop-loss above", "cu2702", [](OrderTicket& t) { t.SetPrice("100"); t.SetStopLoss("101"); },
       false, UTF8_TEXT("买入时止损价应小于委托价！"), UTF8_TEXT("系统信息"), C::kOther},
      {"buy take-profit below", "cu2702", [](OrderTicket& t) { t.SetPrice("100"); t.SetStopLoss("99"); t.SetTakeProfit("98"); },
       false, UTF8_TEXT("买入时止盈价应大于委托价！"), UTF8_TEXT("系统信息"), C::kOther},
      {"sell take-profit above", "cu2702", [](OrderTicket& t) { t.SetBuySell("1"); t.SetPrice("100"); t.SetStopLoss("101"); t.SetTakeProfit("102"); },
       false, UTF8_TEXT("卖出时止盈价应小于委托价！"), UTF8_TEXT("系统信息"), C::kOther},
      {"sell stop-loss below", "cu2702", [](OrderTicket& t) { t.SetBuySell("1"); t.SetPrice("100"); t.SetStopLoss("99"); },
       false, UTF8_TEXT("卖出时止损价应大于委托价！"), UTF8_TEXT("系统信息"), C::kOther},
      {"market without limits", "cu2702", [](OrderTicket&) {}, true,
       UTF8_TEXT("合约：cu2702，没有行情，不能做市价委托！"), UTF8_TEXT("系统信息"), C::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenOrder(c.contract);
    // Moves the focus off every edit so a refusal that moves it is visible.
    order_.FocusChanged(C::kOther);
    c.setup(order_);
    prompts_.shown.clear();
    bool accepted = c.market ? order_.SendAtMarket() : order_.Send();
    EXPECT_FALSE(accepted);
    // A refused ticket's result kind stays "0".
    EXPECT_EQ(order_.result().kind, "0");
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].text, Utf8ToGbk(c.text));
    EXPECT_EQ(prompts_.shown[0].caption, Utf8ToGbk(c.caption));
    if (c.focus != C::kOther) {
      EXPECT_EQ(order_.focus(), c.focus);
    }
  }
}

TEST_F(OrderTicketTest, NoCodesAndUnknownContract) {
  // Only an SHFE code remains, so meal on DCE has no trade code and the refusal puts the focus on
  // the contract.
  TradeCodeTable() = {{"TC1", "S1", "SHFE", false}};  // nothing for DCE
  OpenOrder("m2705");
  EXPECT_FALSE(order_.Send());
  EXPECT_EQ(prompts_.Texts().back(), GBK("没有对应的交易编码"));
  EXPECT_EQ(order_.focus(), C::kContract);
}

TEST_F(OrderTicketTest, AcceptedOrdersAndTheirResult) {
  // Buy at 100 with stop-loss 100 and take-profit 100: equal prices pass.
  OpenOrder("cu2702", "0", "100");
  order_.SetLots("5");
  order_.SetStopLoss("100");
  order_.SetTakeProfit("100");
  prompts_.answers = {kAnswerYes};
  ASSERT_TRUE(order_.Send());
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].caption, GBK("委托下单确认"));
  EXPECT_EQ(prompts_.shown[0].text,
            GBK("　交易所：SHFE\n　席位号：S1\n交易编码：TC1\n　　合约：cu2702\n　　操作：投机、买、开仓\n　　价格：100\n"
                "　　数量：5\n　止损价：100\n　止盈价：100\n平仓方式：市价\n反向价差："));
  const TicketResult& r = order_.result();
  EXPECT_EQ(r.kind, "1");
  EXPECT_EQ(r.closeMethod, "0") << "stops on a contract without settings go at market";
  EXPECT_EQ(r.exchange, "SHFE");
  EXPECT_EQ(r.seat, "S1");
  EXPECT_EQ(r.tradeCode, "TC1");
  EXPECT_EQ(r.quantity, "5");

  // Blanks and leading zeros around good numbers: the numbers themselves.
  OpenOrder("au2706", "0", " 480.5 ");
  order_.SetLots(" 007");
  order_.SetStopsOff(true);
  prompts_.answers = {kAnswerYes};
  ASSERT_TRUE(order_.Send());
  EXPECT_EQ(order_.result().quantity, "7");
  EXPECT_EQ(order_.result().price, "480.50");

  // A buy with stop-loss 0 and take-profit below the price: the direction
  // checks need a stop-loss.
  OpenOrder("cu2702", "0", "100");
  order_.SetLots("1");
  order_.SetTakeProfit("90");
  // WTHint stays set for the rest of this test, which is why the gold sends below need no queued
  // answer.
  shell::AppSettings().WTHint = 1;
  prompts_.shown.clear();
  ASSERT_TRUE(order_.Send());
  EXPECT_TRUE(prompts_.shown.empty()) << "WTHint switches the confirmation off";
  EXPECT_EQ(order_.result().takeProfit, "90");
  EXPECT_EQ(order_.result().closeMethod, "0");

  // Gold's own settings: limit method with its ticks; no stops: "D".
  OpenOrder("au2706", "0", "480.00");
  ASSERT_TRUE(order_.Send());
  EXPECT_EQ(order_.result().closeMethod, "1");
  EXPECT_EQ(order_.result().reverseTicks, "2");
  OpenOrder("au2706", "0", "480.00");
  order_.SetStopsOff(true);
  ASSERT_TRUE(order_.Send());
  // With stops off on gold, the method is "D" and no stop-loss is carried.
  EXPECT_EQ(order_.result().closeMethod, "D");
  EXPECT_EQ(order_.result().stopLoss, "");
}

TEST_F(OrderTicketTest, StopsOutsideTheLimitsAsk) {
  OpenOrder("au2706", "0", "480.00");
  // 469.00 is below the lower limit 470.00. The warning gets no answer, so the send is refused;
  // with two yeses, the warning and then the confirmation are accepted.
  order_.SetStopLoss("469.00");
  EXPECT_FALSE(order_.Send());
  EXPECT_EQ(prompts_.shown.back().text, GBK("止损价或止盈价超出涨跌停价范围\n继续委托？"));
  EXPECT_EQ(prompts_.shown.back().caption, GBK("警告"));
  prompts_.answers = {kAnswerYes, kAnswerYes};
  EXPECT_TRUE(order_.Send());
}

TEST_F(OrderTicketTest, MarketOrdersGoAtTheLimit) {
  // A market buy at the upper limit; the stops entered are dropped after
  // the warning.
  OpenOrder("au2706", "0", "480.00");
  // The first prompt is the warning that stops are dropped; refusing it refuses the send.
  // Accepted, the buy goes at the upper limit 490.00 with stops cleared and method "D".
  prompts_.answers = {kAnswerNo};
  EXPECT_FALSE(order_.SendAtMarket());
  EXPECT_EQ(prompts_.shown.back().text, GBK("市价发出，忽略止损止盈单！\n(成交单生成后可以修改或增加)\n继续委托？"));
  prompts_.answers = {kAnswerYes, kAnswerYes};
  ASSERT_TRUE(order_.SendAtMarket());
  EXPECT_EQ(order_.result().price, "490.00");
  EXPECT_EQ(order_.result().stopLoss, "");
  EXPECT_EQ(order_.result().takeProfit, "");
  EXPECT_EQ(order_.result().closeMethod, "D");
  // A sell at the lower limit; SJWTHint skips the warning.
  shell::AppSettings().SJWTHint = 1;
  OpenOrder("au2706", "1", "480.00");
  prompts_.shown.clear();
  prompts_.answers = {kAnswerYes};
  ASSERT_TRUE(order_.SendAtMarket());
  EXPECT_EQ(prompts_.shown.size(), 1u) << "only the confirmation";
  EXPECT_EQ(order_.result().price, "470.00");
}

TEST_F(OrderTicketTest, CtrlEnterSendsWithoutConfirmationWhenAllowed) {
  OpenOrder("m2705", "0", "3200");
  bool accepted = false;
  // With WTXDUseCtrl unset, Ctrl+Enter is not handled. Once set, it sends with no confirmation
  // shown.
  EXPECT_FALSE(order_.CtrlEnter(accepted));
  shell::AppSettings().WTXDUseCtrl = 1;
  EXPECT_TRUE(order_.CtrlEnter(accepted));
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_EQ(order_.result().kind, "1");
}

TEST_F(OrderTicketTest, ParkingAsksAlwaysAndChecksLittle) {
  // WTHint does not apply to parking: the park confirmation still shows. Its first call is refused
  // because no answer is queued.
  shell::AppSettings().WTHint = 1;
  OpenOrder("m2705", "0", "");
  order_.SetPrice("");
  order_.SetLots("");
  EXPECT_FALSE(order_.Park());
  EXPECT_EQ(prompts_.shown.back().caption, GBK("预埋下单确认"));
  EXPECT_EQ(prompts_.shown.back().text,
            GBK("　交易所：DCE\n　席位号：S2\n交易编码：TD1\n　　合约：m2705\n　　操作：投机、买、开仓\n　　价格：\n"
                "　　数量："));
  prompts_.answers = {kAnswerYes};
  ASSERT_TRUE(order_.Park());
  EXPECT_EQ(order_.result().kind, "2");
  EXPECT_EQ(order_.result().quantity, "");
  // A parked result carries empty lots and no close method, since parking checks neither lots,
  // price nor stops.
  EXPECT_EQ(order_.result().closeMethod, "");
}

TEST_F(OrderTicketTest, HedgeAsksAndWindowSettingsAreKept) {
  order_.Open(OrderTicketOpening{"", "0", "0", "", 10, 20});
  // No answer is queued, so hedging is refused and stays off.
  order_.SetHedge(true);
  EXPECT_EQ(prompts_.shown.back().text, GBK("选用保值方式下单。"));
  EXPECT_FALSE(order_.hedge());
  prompts_.answers = {kAnswerYes};
  order_.SetHedge(true);
  EXPECT_TRUE(order_.hedge());

  order_.SetTopmost(true);
  EXPECT_EQ(shell::AppSettings().TopWindow, 1);
  order_.SetTransparent(true);
  // Releasing the slider at 25 stores the scale and gives opacity 204. TicketOpacity gives 255 at
  // 0 and 153 at 50.
  order_.SliderReleased(25);
  EXPECT_EQ(shell::AppSettings().TransparentWindow, 1);
  EXPECT_EQ(shell::AppSettings().TransparentScale, 25);
  EXPECT_EQ(order_.opacity(), 204);
  EXPECT_EQ(TicketOpacity(0), 255);
  EXPECT_EQ(TicketOpacity(50), 153);
  // Close stores the given window position in the settings.
  order_.Close(300, 200);
  EXPECT_EQ(shell::AppSettings().PopupWindowPx, 300);
  EXPECT_EQ(shell::AppSettings().PopupWindowPy, 200);
  main_.ProcessPending();
  // Three posts in order, the last one following Close.
  EXPECT_EQ(mainMessages_, (std::vector<unsigned>{TicketCore::kShowMainWindow, TicketCore::kHideMainWindow,
                                                  TicketCore::kShowMainWindow}));
  // A transparent ticket hides the main window when it opens.
  mainMessages_.clear();
  // The transparency and topmost settings stored above now apply at open: the main window is
  // hidden and the ticket is topmost.
  OrderTicket second(quotes_, &window_, &main_);
  second.Open(OrderTicketOpening{});
  main_.ProcessPending();
  window_.ProcessPending();
  EXPECT_EQ(mainMessages_, (std::vector<unsigned>{TicketCore::kHideMainWindow}));
  EXPECT_TRUE(second.topmost());
}

// ---- close-position ticket ---------------------------------------------------

class CloseTicketTest : public TicketsTest {
 protected:
  void SetUp() override {
    TicketsTest::SetUp();
    ticket_ = &close_;
  }
  void OpenClose(const std::string& buySell, const std::string& lots = "4") {
    ScriptLoad(QuoteReplyText("DCE", "m2705", "3200", "3201", "3400", "3000"));
    // Every close here sells or buys meal's 4 lots on trade code TD1, so the quote reply is
    // meal's.
    close_.Open(CloseTicketOpening{"m2705", "TD1", "0", buySell, "1", lots, 0, 0});
    Pump();
  }
};

TEST_F(CloseTicketTest, ValuesFromAPosition) {
  PositionInfo p;
  using P = PositionLayout;
  p.f[P::kContract] = "m2705";
  p.f[P::kTradeCode] = "TD1";
  p.f[P::kHedge] = "0";
  p.f[P::kSeat] = "S2";
  p.f[P::kLongLots] = "5";
  p.f[P::kTodayLong] = "2";
  p.f[P::kShortLots] = "0";
  p.f[P::kBuySell] = "0";
  struct Case { bool closeToday; long closeRule; const char* flag; const char* lots; };
  // Not today: flag "1" and all 5 long lots. Today, with close rule 0: flag "2" and today's 2
  // lots. Close rule 1 on meal's row sets today's close back to "1" with 5 lots.
  for (const Case& c : {Case{false, 0, "1", "5"}, Case{true, 0, "2", "2"}, Case{true, 1, "1", "5"}}) {
    ContractTable()[2].closeRule = c.closeRule;
    CloseTicketOpening v;
    std::string seat;
    ASSERT_TRUE(CloseValuesForPosition(p, c.closeToday, v, seat));
    EXPECT_EQ(v.buySell, "1") << "a long closes with a sell";
    EXPECT_EQ(v.openClose, c.flag);
    EXPECT_EQ(v.lots, c.lots);
    EXPECT_EQ(seat, "S2");
  }
  // A short position is closed by a buy of its 7 short lots.
  p.f[P::kBuySell] = "1";
  p.f[P::kShortLots] = "7";
  CloseTicketOpening v;
  std::string seat;
  ASSERT_TRUE(CloseValuesForPosition(p, false, v, seat));
  EXPECT_EQ(v.buySell, "0");
  EXPECT_EQ(v.lots, "7");
  p.f[P::kContract] = "zz999";
  // A contract missing from the table yields false, and no ticket should open.
  EXPECT_FALSE(CloseValuesForPosition(p, false, v, seat)) << "unknown contract: nothing opens";
}

TEST_F(CloseTicketTest, OpeningFillsThePriceFromTheQuote) {
  OpenClose("1");
  EXPECT_EQ(close_.operationText(), GBK("卖出/平仓/投机"));
  EXPECT_EQ(close_.lots(), "4");
  EXPECT_EQ(close_.price(), "3200") << "a sell takes the bid";
  EXPECT_FALSE(close_.reverse());
  EXPECT_EQ(close_.availableText(), GBK("可用:50000.00  可开:7  可平:2/1"));
  // The close ticket asks for quantities once on open.
  auto q = Sent(kFnQueryOpenableLots);
  ASSERT_EQ(q.size(), 1u);
  OpenClose("0");
  EXPECT_EQ(close_.price(), "3201") << "a buy takes the ask";
}

TEST_F(CloseTicketTest, ChecksAndResults) {
  struct Case {
    const char* name;
    std::function<bool(CloseTicket&)> act;
    const char* refusal;  // UTF-8, "" when accepted
    const char* kind;
    const char* price;
    const char* reverseLots;
  };
  // Each case opens a fresh 4-lot sell close at bid 3200; the push supplies meal's limits. A
  // reverse without lots takes the closing 4, and a market sell goes at the lower limit 3000. A
  // parked close refuses a reverse until it is switched off again.
  const Case cases[] = {
      {"close", [](CloseTicket& t) { return t.Send(); }, "", "1", "3200", ""},
      {"no lots", [](CloseTicket& t) { t.SetLots(""); return t.Send(); }, UTF8_TEXT("委托数量为空"), "0", "", ""},
      {"no price", [](CloseTicket& t) { t.SetPrice(""); return t.Send(); }, UTF8_TEXT("委托价格为空"), "0", "", ""},
      {"reverse 0", [](CloseTicket& t) { t.SetReverse(true); t.SetReverseLots("0"); return t.Send(); },
       UTF8_TEXT("反向开仓手数为空"), "0", "", ""},
      {"reverse", [](CloseTicket& t) { t.SetReverse(true); return t.Send(); }, "", "1", "3200", "4"},
      {"market sell at the lower limit", [](CloseTicket& t) { t.SetPrice(""); t.SetReverse(true); t.SetReverseLots("2"); return t.SendAtMarket(); },
       "", "1", "3000", "2"},
      {"park with reverse", [](CloseTicket& t) { t.SetReverse(true); return t.Park(); }, UTF8_TEXT("预埋单不能做反向开仓"), "0", "", ""},
      {"park", [](CloseTicket& t) { t.SetReverse(true); t.SetReverse(false); return t.Park(); }, "", "2", "3200", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenClose("1");
    quotes_.OnQuotePush(QuotePush("DCE", "m2705", "3200", "3201", "3400", "3000"));
    prompts_.shown.clear();
    bool accepted = c.act(close_);
    // A case is accepted exactly when it has no refusal text.
    EXPECT_EQ(accepted, *c.refusal == 0);
    if (*c.refusal) {
      ASSERT_EQ(prompts_.shown.size(), 1u);
      EXPECT_EQ(prompts_.shown[0].text, Utf8ToGbk(c.refusal));
      EXPECT_EQ(prompts_.shown[0].caption, GBK("错误"));
      EXPECT_EQ(prompts_.shown[0].icon, PromptIcon::Error);
    }
    const TicketResult& r = close_.result();
    EXPECT_EQ(r.kind, c.kind);
    if (accepted) {
      EXPECT_EQ(r.price, c.price);
      EXPECT_EQ(r.reverseLots, c.reverseLots);
      EXPECT_EQ(r.buySell, "1");
      EXPECT_EQ(r.openClose, "1");
      EXPECT_EQ(r.exchange, "DCE");
      EXPECT_EQ(r.seat, "S2");
      EXPECT_EQ(r.tradeCode, "TD1");
      EXPECT_EQ(r.quantity, "4");
    }
  }
}

TEST_F(CloseTicketTest, MarketCloseNeedsAQuoteWithLimits) {
  // The quote answer fails. With SDCKKKP set, only the registration follows, so no quantities
  // answers are scripted.
  fake_.Script({{0, "A|||N|1|" + GBK("无行情") + "|"}, {0, kOk}});
  shell::AppSettings().SDCKKKP = 1;
  close_.Open(CloseTicketOpening{"m2705", "TD1", "0", "1", "1", "4", 0, 0});
  Pump();
  EXPECT_EQ(close_.price(), "") << "a failed quote fills nothing";
  EXPECT_FALSE(close_.SendAtMarket());
  EXPECT_EQ(prompts_.Texts().back(), GBK("合约：m2705，没有行情，不能做市价委托！"));
  EXPECT_EQ(prompts_.shown.back().caption, GBK("系统信息"));
}

// ---- cancel/price-change ticket ----------------------------------------------

class CancelTicketTest : public TicketsTest {
 protected:
  void SetUp() override {
    TicketsTest::SetUp();
    ticket_ = &cancel_;
  }
  void OpenCancel(const std::string& contract, const std::string& buySell, const std::string& price,
                  const std::string& sl = "", const std::string& tp = "") {
    std::string exchange = contract == "m2705" ? "DCE" : "SHFE";
    ScriptLoad(contract == "au2706" ? QuoteReplyText(exchange, contract, "480.50", "480.54", "490.00", "470.00")
                                    : QuoteReplyText(exchange, contract, "3200", "3201", "3400", "3000"));
    // Opens order 000123 with 3 lots on TC1 at the given price and stops.
    cancel_.Open(CancelTicketOpening{"000123", contract, "TC1", buySell, "0", "0", "3", price, sl, tp, 0, 0});
    Pump();
    if (contract == "au2706") quotes_.OnQuotePush(QuotePush("SHFE", "au2706", "480.50", "480.54", "490.00", "470.00"));
  }
};

TEST_F(CancelTicketTest, ValuesFromAnOrder) {
  OrderInfo o;
  using O = OrderLayout;
  o.f[O::kOrderNo] = "000123";
  o.f[O::kContract] = "au2706";
  o.f[O::kLots] = "5";
  o.f[O::kFilledLots] = "2";
  o.f[O::kPrice] = "480.5";
  // Remaining lots 5 - 2 = 3. Prices are written to gold's two decimals: 480.5 becomes 480.50 and
  // 479 becomes 479.00.
  CancelTicketOpening v = CancelValuesForOrder(o, "479", "");
  EXPECT_EQ(v.lots, "3");
  EXPECT_EQ(v.price, "480.50");
  EXPECT_EQ(v.stopLoss, "479.00");
  EXPECT_EQ(v.takeProfit, "");
}

TEST_F(CancelTicketTest, UnchangedCancelsOnly) {
  OpenCancel("au2706", "0", "480.00", "479.00", "");
  EXPECT_EQ(cancel_.orderNoText(), GBK("委托号：000123"));
  EXPECT_EQ(cancel_.operationText(), GBK("买入/开仓/投机"));
  EXPECT_EQ(cancel_.mainButtonText(), GBK("撤销委托"));
  EXPECT_FALSE(cancel_.stopsOff()) << "an opening order";
  EXPECT_TRUE(cancel_.stopEditsEnabled());
  // A stop-loss outside the limits is not asked about for a plain cancel.
  cancel_.SetStopLoss("1");
  // A stop-loss changed and then restored counts as unchanged, so this is a plain cancel with no
  // limit warning.
  cancel_.SetStopLoss("479.00");
  ASSERT_TRUE(cancel_.Submit());
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_EQ(cancel_.result().kind, "1");
  EXPECT_EQ(cancel_.result().orderNo, "000123");
  EXPECT_EQ(cancel_.result().seat, "S1");
}

TEST_F(CancelTicketTest, PriceChanges) {
  // Only the take-profit changed: relabelled, replace.
  OpenCancel("au2706", "0", "480.00", "479.00", "");
  // Changing only the take-profit relabels the button and makes a replace carrying gold's method
  // and ticks.
  cancel_.SetTakeProfit("482.00");
  EXPECT_EQ(cancel_.mainButtonText(), GBK("修改发出"));
  ASSERT_TRUE(cancel_.Submit());
  EXPECT_EQ(cancel_.result().kind, "2");
  EXPECT_EQ(cancel_.result().closeMethod, "1");
  EXPECT_EQ(cancel_.result().reverseTicks, "2");
  // A new price with the lock released fills the stops from the spreads.
  OpenCancel("au2706", "0", "480.00");
  // Buy at 481.00: 481.00 - 0.5 = 480.50 and 481.00 + 1.2 = 482.20.
  cancel_.SetPrice("481.00");
  EXPECT_EQ(cancel_.stopLoss(), "480.50");
  EXPECT_EQ(cancel_.takeProfit(), "482.20");
  // A stop-loss on a contract without settings: market method.
  OpenCancel("m2705", "0", "3200");
  prompts_.answers = {kAnswerYes};
  // Meal has no stop settings, so turning stops back on asks. The queued yes allows it, and the
  // hand-typed stop-loss goes with method "0".
  cancel_.SetStopsOff(true);
  cancel_.SetStopsOff(false);
  cancel_.SetStopLoss("3100");
  ASSERT_TRUE(cancel_.Submit());
  EXPECT_EQ(cancel_.result().closeMethod, "0");
  EXPECT_EQ(cancel_.result().stopLoss, "3100");
  // Both stops 0: no stop order.
  OpenCancel("au2706", "0", "480.00", "479.00", "");
  // With the take-profit already empty, clearing the stop-loss leaves no stop order: "D".
  cancel_.SetStopLoss("");
  ASSERT_TRUE(cancel_.Submit());
  EXPECT_EQ(cancel_.result().closeMethod, "D");
}

TEST_F(CancelTicketTest, StopsOffWithoutSettingsNoKeepsEverything) {
  OpenCancel("m2705", "0", "3200", "3100", "");
  cancel_.SetStopsOff(true);
  EXPECT_EQ(cancel_.stopLoss(), "");
  cancel_.SetStopLoss("3150");
  prompts_.answers = {kAnswerNo};
  // Refusing keeps stops off, and the stop-loss typed while they were off stays in its edit.
  cancel_.SetStopsOff(false);
  EXPECT_EQ(prompts_.shown.back().caption, GBK("提醒"));
  EXPECT_TRUE(cancel_.stopsOff());
  EXPECT_EQ(cancel_.stopLoss(), "3150");
}

TEST_F(CancelTicketTest, MarketPriceChange) {
  OpenCancel("au2706", "1", "480.00", "481.00", "");
  // Refusing the market warning refuses the change. Accepted, the sell goes at the lower limit
  // 470.00 and its stops are dropped.
  prompts_.answers = {kAnswerNo};
  EXPECT_FALSE(cancel_.SubmitAtMarket());
  EXPECT_EQ(prompts_.shown.back().text, GBK("市价发出，忽略止损止盈单！\n(成交单生成后可以修改或增加)\n继续撤单？"));
  prompts_.answers = {kAnswerYes};
  ASSERT_TRUE(cancel_.SubmitAtMarket());
  EXPECT_EQ(cancel_.result().kind, "2");
  EXPECT_EQ(cancel_.result().price, "470.00") << "a sell goes at the lower limit";
  EXPECT_EQ(cancel_.result().closeMethod, "D");
  // An unknown contract sends no quote request and cannot go at market.
  fake_.Script({});
  size_t before = fake_.Calls().size();
  cancel_.Open(CancelTicketOpening{"9", "zz1", "TC1", "0", "0", "0", "1", "10", "", "", 0, 0});
  Pump();
  EXPECT_EQ(fake_.Calls().size(), before);
  EXPECT_FALSE(cancel_.SubmitAtMarket());
  EXPECT_EQ(prompts_.Texts().back(), GBK("非法合约：zz1！"));
}

TEST_F(CancelTicketTest, WithoutTheStopFeature) {
  Session().features.stopOrderFeature = false;
  OpenCancel("au2706", "0", "480.00", "479.00", "");
  EXPECT_TRUE(cancel_.stopsOff());
  EXPECT_FALSE(cancel_.stopsOffEnabled());
  EXPECT_FALSE(cancel_.stopEditsEnabled());
  EXPECT_EQ(cancel_.stopLoss(), "");
}

// ---- the trading view's sending step -------------------------------------------

class TicketSendingTest : public TicketsTest {
 protected:
  // Sends and waits for the reply; the tag it came back with.
  int SendAndTag(const std::function<void()>& send) {
    // Clears tags, sends, then waits up to 5 s for a reply and up to 5 s more for the link to go
    // idle. Returns the last tag seen, or -1 when no reply came.
    tags_.clear();
    send();
    std::string busy;
    replies_.PumpUntil([&] { return !tags_.empty(); }, 5s);
    replies_.PumpUntil([&] { return !IsLinkBusy(busy); }, 5s);
    return tags_.empty() ? -1 : tags_.back();
  }
  std::vector<int> tags_;
  QueueMessageTarget replies_{[this](unsigned, uintptr_t, intptr_t l) -> intptr_t {
    // Replies carry their RequestSlot in lparam; each one's caller tag is recorded.
    if (l) tags_.push_back(reinterpret_cast<RequestSlot*>(l)->callerTag);
    return 0;
  }};
  // The engine's replies go to replies_, which is where SendAndTag reads the tags.
  OrderEngine engine_{&replies_};
};

TEST_F(TicketSendingTest, OrderTicketResults) {
  ticket_ = &order_;
  // With stops: a pending stop entry under a new local id, tag 4.
  OpenOrder("au2706", "0", "480.00");
  prompts_.answers = {kAnswerYes};
  ASSERT_TRUE(order_.Send());
  // The place reply is scripted before sending so the fake middleware has it ready for the call.
  fake_.Script({{0, "A|||Y|000321|SHFE|x|au2706|"}});
  EXPECT_EQ(SendAndTag([&] { SendOrderTicketResult(engine_, order_.result()); }), kTagPlaceOrderWithStops);
  auto stops = engine_.PendingStops();
  ASSERT_EQ(stops.size(), 1u);
  // The engine is new for this test, so the first local id is "1". The entry's order number is
  // empty.
  EXPECT_EQ(stops[0].localId, "1");
  EXPECT_EQ(stops[0].orderNo, "");
  EXPECT_EQ(stops[0].closeMethod, "1");
  EXPECT_EQ(stops[0].reverseTicks, "2");
  // The stops come from gold's spreads on a buy at 480.00; the quantity is gold's default 3 lots.
  EXPECT_EQ(stops[0].stopLoss, "479.50");
  EXPECT_EQ(stops[0].takeProfit, "481.20");
  auto placed = Sent(kFnPlaceOrder);
  ASSERT_EQ(placed.size(), 1u);
  using F = PlaceOrderRequest;
  EXPECT_EQ(GetField(placed[0].request, F::kContract), "au2706");
  EXPECT_EQ(GetField(placed[0].request, F::kPrice), "480.00");
  EXPECT_EQ(GetField(placed[0].request, F::kQuantity), "3");
  EXPECT_EQ(GetField(placed[0].request, F::kTradeCode), "TC1");
  EXPECT_EQ(GetField(placed[0].request, F::kSeat), "S1");
  // The local id travels as the order's caller note and returns in the reply, linking the reply to
  // the pending stop entry.
  EXPECT_EQ(PlaceOrderResult().f[OrderInfo::kCallerNote], "1") << "the local id comes back with the reply";

  // Without stops: tag 1, nothing listed.
  OpenOrder("au2706", "1", "480.00");
  order_.SetStopsOff(true);
  prompts_.answers = {kAnswerYes};
  ASSERT_TRUE(order_.Send());
  fake_.Script({{0, "A|||Y|000322|SHFE|x|au2706|"}});
  EXPECT_EQ(SendAndTag([&] { SendOrderTicketResult(engine_, order_.result()); }), kTagPlaceOrder);
  // Still one entry: the stops-off order added none.
  EXPECT_EQ(engine_.PendingStops().size(), 1u);

  // Parked: 5464 with the order's values in their places, tag 2.
  OpenOrder("m2705", "1", "3200");
  prompts_.answers = {kAnswerYes};
  ASSERT_TRUE(order_.Park());
  fake_.Script({{0, "A|||Y|77|DCE|S2|TD1|m2705|1|x|0|x|0|x|5|3200|2705||0|"}});
  EXPECT_EQ(SendAndTag([&] { SendOrderTicketResult(engine_, order_.result()); }), kTagParkOrder);
  auto parked = Sent(kFnPlaceParkedOrder);
  ASSERT_EQ(parked.size(), 1u);
  using K = ParkOrderRequest;
  EXPECT_EQ(GetField(parked[0].request, K::kExchange), "DCE");
  EXPECT_EQ(GetField(parked[0].request, K::kSeat), "S2");
  EXPECT_EQ(GetField(parked[0].request, K::kTradeCode), "TD1");
  EXPECT_EQ(GetField(parked[0].request, K::kBuySell), "1");
  EXPECT_EQ(GetField(parked[0].request, K::kQuantity), "5");
  EXPECT_EQ(GetField(parked[0].request, K::kPrice), "3200");
  // The parked number comes from the scripted reply.
  EXPECT_EQ(ParkedOrderResult().f[ParkedOrderInfo::kParkedOrderNo], "77");

  // Nothing to do.
  size_t before = fake_.Calls().size();
  // An empty result, with no kind, must send nothing.
  SendOrderTicketResult(engine_, TicketResult{});
  EXPECT_EQ(fake_.Calls().size(), before);
}

TEST_F(TicketSendingTest, CloseThenReverseIsHandedToTheEngine) {
  ticket_ = &close_;
  ScriptLoad(QuoteReplyText("DCE", "m2705", "3200", "3201", "3400", "3000"));
  close_.Open(CloseTicketOpening{"m2705", "TD1", "0", "1", "1", "4", 0, 0});
  Pump();
  close_.SetReverse(true);
  close_.SetReverseLots("2");
  ASSERT_TRUE(close_.Send());
  fake_.Script({{0, "A|||Y|000400|DCE|x|m2705|"}});
  // Tag is kCloseOrder. The reverse-open entry opens a short of 2 lots after the 4-lot close, with
  // the same price, seat and code.
  EXPECT_EQ(SendAndTag([&] { SendCloseTicketResult(engine_, close_.result()); }), kTagCloseOrder);
  auto reverse = engine_.ReverseOpens();
  ASSERT_EQ(reverse.size(), 1u);
  EXPECT_EQ(reverse[0].state, "0");
  EXPECT_EQ(reverse[0].localId, "1");
  EXPECT_EQ(PlaceOrderResult().f[OrderInfo::kCallerNote], "1");
  EXPECT_EQ(reverse[0].buySell, "1") << "a sell that closes a long opens a short";
  EXPECT_EQ(reverse[0].openClose, "0");
  EXPECT_EQ(reverse[0].price, "3200");
  EXPECT_EQ(reverse[0].closingQuantity, "4");
  EXPECT_EQ(reverse[0].quantity, "2");
  EXPECT_EQ(reverse[0].exchange, "DCE");
  EXPECT_EQ(reverse[0].seat, "S2");
  EXPECT_EQ(reverse[0].tradeCode, "TD1");
  auto placed = Sent(kFnPlaceOrder);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(GetField(placed[0].request, PlaceOrderRequest::kOpenClose), "1");

  // A plain close carries no local id and lists nothing.
  close_.SetReverse(false);
  ASSERT_TRUE(close_.Send());
  fake_.Script({{0, "A|||Y|000401|DCE|x|m2705|"}});
  EXPECT_EQ(SendAndTag([&] { SendCloseTicketResult(engine_, close_.result()); }), kTagCloseOrder);
  // Without a reverse there is no caller note, and the reverse-open list stays at one entry.
  EXPECT_EQ(PlaceOrderResult().f[OrderInfo::kCallerNote], "");
  EXPECT_EQ(engine_.ReverseOpens().size(), 1u);
}

TEST_F(TicketSendingTest, CancelAndPriceChange) {
  ticket_ = &cancel_;
  fake_.Script({{0, QuoteReplyText("SHFE", "au2706", "480.50", "480.54", "490.00", "470.00")}, {0, kOk}, {0, kOpenable},
                {0, kClosableHead}, {0, kClosableRow}});
  cancel_.Open(CancelTicketOpening{"000123", "au2706", "TC1", "0", "0", "0", "3", "480.00", "", "", 0, 0});
  Pump();
  // Unchanged, so the result cancels only, with tag kCancelOrder.
  ASSERT_TRUE(cancel_.Submit());
  fake_.Script({{0, "A|||Y|ok|000123|S1|f|x|3|3|0|0||"}});
  EXPECT_EQ(SendAndTag([&] { SendCancelTicketResult(engine_, cancel_.result()); }), kTagCancelOrder);
  auto cancels = Sent(kFnCancelOrder);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(GetField(cancels[0].request, CancelOrderRequest::kOrderNo), "000123");
  EXPECT_EQ(GetField(cancels[0].request, CancelOrderRequest::kSeat), "S1");
  EXPECT_TRUE(engine_.PriceChanges().empty()) << "cancel only";

  // A new price makes a price change. The cancel goes out, and the entry keeps the old number, the
  // 3 lots and stops refilled from 481.00: stop-loss 480.50.
  cancel_.SetPrice("481.00");
  ASSERT_TRUE(cancel_.Submit());
  fake_.Script({{0, "A|||Y|ok|000123|S1|f|x|3|3|0|0||"}});
  SendAndTag([&] { SendCancelTicketResult(engine_, cancel_.result()); });
  auto changes = engine_.PriceChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].state, "0");
  EXPECT_EQ(changes[0].oldOrderNo, "000123");
  EXPECT_EQ(changes[0].price, "481.00");
  EXPECT_EQ(changes[0].quantity, "3");
  EXPECT_EQ(changes[0].stopLoss, "480.50");
  EXPECT_EQ(changes[0].closeMethod, "1");
}

TEST_F(TicketSendingTest, NotHandedOverIsShownAndListsNothing) {
  // The link is busy: the box with the busy text, no entry.
  fake_.Script({{0, "", true}});
  std::string message;
  ASSERT_EQ(QueryQuantities(&replies_, kWmUser + 3, 99, message, "DCE", "S2", "TD1", "m2705", "0", "0", "1"), 1);
  TicketResult r;
  r.kind = "2";
  r.orderNo = "000123";
  SendCancelTicketResult(engine_, r);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));
  EXPECT_NE(prompts_.shown[0].text.find(GBK("通讯忙")), std::string::npos);
  EXPECT_TRUE(engine_.PriceChanges().empty());
  // Ends the held call and waits for the link to go idle so later tests start with it free.
  AbortCurrentCall();
  std::string busy;
  replies_.PumpUntil([&] { return !IsLinkBusy(busy); }, 5s);
}

}  // namespace
}  // namespace vk
