#include "client/orders/quick_order_panel.h"

#include <thread>

#include "client/orders/orders_test_support.h"
#include "client/requests/parked_orders.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using testing_support::QuotePushRecord;

class QuickOrderPanelTest : public testing_support::OrdersTest {
 protected:
  void SetUp() override {
    OrdersTest::SetUp();
    shell::ShortcutKeyStore() = shell::DefaultShortcutKeys();
    shell::ShortcutKeyStore()[3].shortcut = "au";
    shell::ShortcutKeyStore()[5].shortcut = "m2705";
  }
  // Handles the completions of the panel's asynchronous requests until the
  // link is free again.
  void Pump() {
    std::string busy;
    window_.PumpUntil([&] { return !IsLinkBusy(busy); }, 5s);
    window_.ProcessPending();
  }
  std::vector<FakeCall> Sent(int functionNo) {
    std::vector<FakeCall> out;
    for (const auto& c : fake_.Calls())
      if (c.functionNo == functionNo) out.push_back(c);
    return out;
  }

  QuoteTable quotes_;
  QuickOrderPanel* panel_ = nullptr;
  QueueMessageTarget window_{[this](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
    if (panel_) panel_->OnReply(*reinterpret_cast<RequestSlot*>(lp));
    return 0;
  }};
  std::vector<std::string> merged_;
  QuickOrderPanel panelObject_{quotes_, &window_,
                               QuickOrderPanel::Hooks{[this](const OrderInfo& o) { merged_.push_back(o.f[OrderInfo::kOrderNo]); },
                                                      nullptr, nullptr, nullptr, nullptr, nullptr}};
  QuickOrderPanel& panel() { return panel_ = &panelObject_, panelObject_; }
  void OpenGoldOnTheBoard();
};

const std::string kOk = "A|||Y|";
const std::string kQuantityRow = "A|||Y|x|50000.00|2|1|";

// Gold on the board with its quote; the panel opened for a buy of it with
// neither price nor lots (its codes, price and availability loaded).
void QuickOrderPanelTest::OpenGoldOnTheBoard() {
  SetBoard({"au2706"});
  fake_.Script({{0, kOk}});
  quotes_.RegisterBoard();
  quotes_.OnQuotePush(QuotePushRecord("SHFE", "au2706", "480.5", "480.5", "480.54"));
  fake_.Script({{0, "A|||Y|7|"}, {0, "A|||Y|1|"}, {0, kQuantityRow}});
  panel().OpenOrder("au2706", "", "", "0");
  Pump();
}

TEST_F(QuickOrderPanelTest, EnterOrderFollowsThePriceFirstSetting) {
  using C = QuickOrderPanel::Control;
  for (int jg : {0, 1}) {
    shell::AppSettings().JGFirst = jg;
    panel().Enter(C::kOpenClose);
    EXPECT_EQ(panel().focus(), jg ? C::kPrice : C::kLots) << jg;
    panel().Move(C::kLots, true);
    EXPECT_EQ(panel().focus(), jg ? C::kSend : C::kPrice) << jg;
    panel().Move(C::kContract, false);
    EXPECT_EQ(panel().focus(), C::kSend);
  }
}

TEST_F(QuickOrderPanelTest, ContractTypingShortcutsAndChecks) {
  // A digit becomes its product code; not yet a contract, so nothing more.
  panel().TypeContract("3");
  EXPECT_EQ(panel().contract(), "au");
  EXPECT_TRUE(fake_.Calls().empty());
  // A digit standing for a whole contract: set, order quote registered, on to "买卖".
  fake_.Script({{0, kOk}});
  panel().TypeContract("5");
  EXPECT_EQ(panel().contract(), "m2705");
  EXPECT_EQ(panel().contractNote(), GBK("豆粕"));
  EXPECT_EQ(panel().focus(), QuickOrderPanel::kBuySell);
  EXPECT_EQ(quotes_.orderQuote(), (QuoteKey{"DCE", "m2705"}));
  // Leaving an unknown contract with Enter.
  panel().SelectContract("zz1");
  EXPECT_EQ(prompts_.Texts().back(), GBK("输入的合约不存在"));
  EXPECT_EQ(prompts_.shown.back().caption, GBK("错误"));
  EXPECT_EQ(panel().focus(), QuickOrderPanel::kContract);
  TradeCodeTable().pop_back();  // no DCE code any more
  panel().SelectContract("m2705");
  EXPECT_EQ(prompts_.Texts().back(), GBK("与合约对应的交易编码不存在"));
}

TEST_F(QuickOrderPanelTest, OpeningAtABoardPriceLoadsCodesAndQueriesOnce) {
  // A buy without a price takes the ask; the lots the board contract's default.
  OpenGoldOnTheBoard();
  EXPECT_EQ(panel().price(), "480.54");
  EXPECT_EQ(panel().lots(), "2");
  EXPECT_EQ(panel().focus(), QuickOrderPanel::kPrice);
  ASSERT_EQ(panel().codes().size(), 2u);
  EXPECT_EQ(panel().selectedCode(), 1);  // the code with the default mark
  EXPECT_EQ(TradeCodeEntryText(panel().codes()[1]), "S1  |TC2     |SHFE|");
  EXPECT_EQ(Sent(5450).size(), 1u) << "a board contract needs no registration";
  auto q = Sent(5304);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(GetField(q[0].request, 9), "au2706");
  EXPECT_EQ(GetField(q[0].request, 11), "480.54");
  EXPECT_EQ(panel().available()[0], "50000.00");
  EXPECT_EQ(panel().available()[1], "7");

  // The same values again with the funds filled: not sent.
  panel().QueryAvailability();
  EXPECT_EQ(Sent(5304).size(), 1u);
  // A new price is a new query; a zero price none.
  fake_.Script({{0, "A|||Y|7|"}, {0, "A|||Y|1|"}, {0, kQuantityRow}});
  panel().SetPrice("480.56");
  panel().QueryAvailability();
  Pump();
  EXPECT_EQ(Sent(5304).size(), 2u);
  panel().SetPrice("0.00");
  panel().QueryAvailability();
  EXPECT_EQ(Sent(5304).size(), 2u);

  // A sell from the bid.
  fake_.Script({{0, "A|||Y|7|"}, {0, "A|||Y|1|"}, {0, kQuantityRow}});
  shell::AppSettings().JGFirst = 0;
  panel().OpenOrder("au2706", "480.50", "5", "1");
  Pump();
  EXPECT_EQ(panel().buySell(), "1");
  EXPECT_EQ(panel().lots(), "5");
  EXPECT_EQ(panel().focus(), QuickOrderPanel::kLots);
}

TEST_F(QuickOrderPanelTest, SendChecksConfirmsAndSends) {
  struct Case { const char* contract; const char* lots; const char* price; const char* text; QuickOrderPanel::Control focus; };
  const Case refusals[] = {
      {"", "1", "480", UTF8_TEXT("合约为空"), QuickOrderPanel::kContract},
      {"zz1", "1", "480", UTF8_TEXT("输入的合约不存在"), QuickOrderPanel::kContract},
      {"au2706", "0", "480", UTF8_TEXT("数量为零或空"), QuickOrderPanel::kLots},
      {"au2706", "", "480", UTF8_TEXT("数量为零或空"), QuickOrderPanel::kLots},
      {"au2706", "1", "", UTF8_TEXT("委托价格为空"), QuickOrderPanel::kPrice},
      {"au2706", "1", "-0.02", UTF8_TEXT("价格小于零"), QuickOrderPanel::kPrice},
      // Read whole, as the order ticket reads them: never 1 lot for "1,000",
      // 2 for "2.5" or 480.00 for "480,52".
      {"au2706", "1,000", "480", UTF8_TEXT("数量必须是正整数"), QuickOrderPanel::kLots},
      {"au2706", "2.5", "480", UTF8_TEXT("数量必须是正整数"), QuickOrderPanel::kLots},
      {"au2706", "1", "480,52", UTF8_TEXT("价格无效：480,52"), QuickOrderPanel::kPrice},
      {"au2706", "1", "480.51", UTF8_TEXT("价格不是最小变动价位0.02的整数倍"), QuickOrderPanel::kPrice},
  };
  for (const auto& c : refusals) {
    panel().OpenClose(c.contract, "0", "0", "0", c.lots, c.price, {"TC1", "S1", "SHFE", false});
    if (std::string(c.contract) == "zz1") panel().OpenContract("zz1");
    prompts_.shown.clear();
    panel().Send();
    ASSERT_EQ(prompts_.shown.size(), 1u) << c.text;
    EXPECT_EQ(prompts_.shown[0].text, Utf8ToGbk(c.text));
    EXPECT_EQ(prompts_.shown[0].caption, GBK("错误"));
    EXPECT_EQ(prompts_.shown[0].icon, PromptIcon::Error);
    EXPECT_EQ(panel().focus(), c.focus) << c.text;
  }
  EXPECT_TRUE(Sent(5011).empty());

  // Several codes and none chosen: the list drops down and nothing goes out.
  bool dropped = false;
  QuickOrderPanel choosy(quotes_, &window_, {nullptr, nullptr, nullptr, nullptr, [&] { dropped = true; }, nullptr});
  choosy.OpenClose("au2706", "0", "0", "0", "1", "480", {});
  choosy.Clear();
  choosy.SetPrice("480");
  choosy.SetLots("1");
  choosy.TypeContract("x");  // an unknown text: nothing loaded
  choosy.OpenContract("au2706");
  EXPECT_EQ(choosy.codes().size(), 2u);

  // The confirmation, No: nothing sent; Yes: sent with the price at the tick's precision.
  panel().OpenClose("au2706", "1", "1", "2", "3", "480.5", {"TC1", "S1", "SHFE", false});
  prompts_.shown.clear();
  panel().Send();
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].caption, GBK("委托下单确认"));
  EXPECT_EQ(prompts_.shown[0].text,
            GBK("　交易所：SHFE\n　席位号：S1\n交易编码：TC1\n　　合约：au2706\n　　操作：保值、卖、平今\n　　价格：480.50\n　　数量：3"));
  EXPECT_TRUE(Sent(5011).empty());
  EXPECT_TRUE(panel().sendEnabled());

  prompts_.answers = {kAnswerYes};
  fake_.Script({{0, "A|||Y|0000123|"}});
  panel().Send();
  EXPECT_FALSE(panel().sendEnabled());
  Pump();
  auto sent = Sent(5011);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].request.find("|au2706|"), std::string::npos);
  EXPECT_NE(sent[0].request.find("|480.50|"), std::string::npos);
  // The reply: merged, panel cleared, the button enabled, focus on the contract.
  EXPECT_TRUE(panel().sendEnabled());
  EXPECT_EQ(merged_.size(), 1u);
  EXPECT_EQ(panel().contract(), "");
  EXPECT_EQ(panel().focus(), QuickOrderPanel::kContract);

  // Ctrl+Enter only with the setting; then no price check and no question.
  panel().OpenClose("au2706", "0", "0", "0", "1", "", {"TC1", "S1", "SHFE", false});
  EXPECT_FALSE(panel().CtrlEnter());
  shell::AppSettings().WTXDUseCtrl = 1;
  shell::AppSettings().ClearAllAfterOrder = 0;
  prompts_.shown.clear();
  fake_.Script({{0, "A|||N|9|" + GBK("资金不足") + "|"}});
  EXPECT_TRUE(panel().CtrlEnter());
  EXPECT_TRUE(panel().CtrlEnter()) << "the key is the panel's";
  panel().Enter(QuickOrderPanel::kSend);
  Pump();
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_EQ(Sent(5011).size(), 2u) << "one order while the first waits for its reply";
  EXPECT_TRUE(panel().sendEnabled()) << "enabled again after a refusal too";
  EXPECT_EQ(panel().contract(), "au2706") << "a refusal clears nothing";
}

TEST_F(QuickOrderPanelTest, AReplyLeavesTheFocusWhereTheTraderPutIt) {
  shell::AppSettings().WTHint = 1;
  shell::AppSettings().ClearAllAfterOrder = 0;
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved);
    panel().OpenClose("au2706", "0", "0", "0", "1", "480", {"TC1", "S1", "SHFE", false});
    panel().FocusChanged(QuickOrderPanel::kSend);
    fake_.Script({{0, "A|||Y|0000123|"}});
    panel().Send();
    // The trader clicks into the price box for the next order.
    if (moved) panel().FocusChanged(QuickOrderPanel::kPrice);
    Pump();
    EXPECT_TRUE(panel().sendEnabled());
    EXPECT_EQ(panel().focus(), moved ? QuickOrderPanel::kPrice : QuickOrderPanel::kContract);
  }
  // An availability reply moves nothing.
  fake_.Script({{0, kOk}});
  panel().OpenContract("au2706");
  panel().SetPrice("480");
  panel().FocusChanged(QuickOrderPanel::kLots);
  fake_.Script({{0, "A|||Y|7|"}, {0, "A|||Y|1|"}, {0, kQuantityRow}});
  panel().QueryAvailability();
  Pump();
  EXPECT_EQ(panel().available()[1], "7");
  EXPECT_EQ(panel().focus(), QuickOrderPanel::kLots);
}

TEST_F(QuickOrderPanelTest, APriceComesOnlyFromTheContractsOwnQuote) {
  OpenGoldOnTheBoard();
  ASSERT_EQ(panel().price(), "480.54");
  // The contracts page or a shortcut: the contract alone, nothing of gold's.
  fake_.Script({{0, kOk}});
  panel().OpenContract("m2705");
  EXPECT_EQ(panel().price(), "");
  EXPECT_EQ(panel().focus(), QuickOrderPanel::kBuySell);
  std::string message;
  ASSERT_EQ(panel().LoadCodesAndAvailability(message), 1);
  EXPECT_EQ(panel().price(), "") << "no quote of m2705 yet";
  EXPECT_EQ(panel().quoteArea().text[QuoteArea::kAsk], GBK("卖价："));
  // A quote without an ask leaves the price empty, never "0".
  quotes_.OnQuotePush(QuotePushRecord("DCE", "m2705", "3200", "3199", ""));
  ASSERT_EQ(panel().LoadCodesAndAvailability(message), 1);
  EXPECT_EQ(panel().price(), "");
  EXPECT_EQ(panel().quoteArea().text[QuoteArea::kBid], GBK("买价:") + "3199");
  fake_.Script({{0, "A|||Y|7|"}, {0, "A|||Y|1|"}, {0, kQuantityRow}});
  quotes_.OnQuotePush(QuotePushRecord("DCE", "m2705", "3200", "3199", "3201"));
  ASSERT_EQ(panel().LoadCodesAndAvailability(message), 1);
  Pump();
  EXPECT_EQ(panel().price(), "3201");
}

TEST_F(QuickOrderPanelTest, HedgeAsksAndTheQuoteAreaFollowsTheTable) {
  panel().SetHedge(true);
  EXPECT_FALSE(panel().hedge());
  EXPECT_EQ(prompts_.shown.back().text, GBK("选用保值方式下单。"));
  EXPECT_EQ(prompts_.shown.back().caption, GBK("提示确认"));
  prompts_.answers = {kAnswerYes};
  panel().SetHedge(true);
  EXPECT_TRUE(panel().hedge());

  fake_.Script({{0, kOk}});
  panel().OpenContract("au2706");
  EXPECT_EQ(panel().focus(), QuickOrderPanel::kBuySell);
  EXPECT_TRUE(panel().Tick().none());  // no quote yet
  quotes_.OnQuotePush(QuotePushRecord("SHFE", "au2706", "480.5", "480.5", "480.54"));
  EXPECT_EQ(panel().Tick().count(), 9u);
  EXPECT_EQ(panel().quoteArea().text[QuoteArea::kLast], "480.50");
  EXPECT_TRUE(panel().Tick().none());
  panel().ContractFocused();
  EXPECT_EQ(panel().quoteArea().text[QuoteArea::kBid], GBK("买价："));
  EXPECT_EQ(panel().quoteArea().text[QuoteArea::kLast], "");
}

TEST_F(QuickOrderPanelTest, ParkingSendsTheParkRequest) {
  fake_.Script({{0, kOk}});
  panel().OpenContract("m2705");
  panel().SetLots("3");
  panel().SetPrice("3200");
  prompts_.answers = {kAnswerYes};
  fake_.Script({{0, "A|||Y|88|DCE|S2|TD1|m2705|0|x|0|x|0|x|3|3200|2705||0|"}});
  panel().Park();
  Pump();
  EXPECT_EQ(prompts_.shown.back().caption, GBK("预埋下单确认"));
  auto parked = Sent(kFnPlaceParkedOrder);
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(GetField(parked[0].request, ParkOrderRequest::kContract), "m2705");
  EXPECT_EQ(GetField(parked[0].request, ParkOrderRequest::kQuantity), "3");
  EXPECT_EQ(GetField(parked[0].request, ParkOrderRequest::kPrice), "3200");
  EXPECT_EQ(ParkedOrderResult().f[ParkedOrderInfo::kParkedOrderNo], "88");
  EXPECT_EQ(panel().lots(), "") << "cleared after a parked order";
}

}  // namespace
}  // namespace vk
