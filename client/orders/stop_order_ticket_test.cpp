// The stop-order ticket as a plain class over the request worker and a
// scripted middleware: its texts and buttons in each mode, the steppers,
// "立刻满足" on both sides, and what the trading view sends for each result.
#include "client/orders/stop_order_ticket.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "client/link/trace_log.h"
#include "client/orders/order_engine.h"
#include "client/orders/orders_test_support.h"
#include "client/requests/session.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// A 5007 reply of a gold quote at `last` (offset 0) or its 15001 push
// (offset kQuotePushOffset).
std::string Quote(const std::string& contract, const std::string& last, int offset = 0) {
  // A non-zero offset only switches the record from the 5007 reply form to the 15001 push form.
  // The quote carries the prices 490.00 and 470.00, and the test below finds the take-profit
  // stepper stopping at 490.00.
  return testing_support::QuoteRecordText({{5, "SHFE"}, {7, contract}, {13, last}, {17, last}, {18, last},
                                           {21, "490.00"}, {22, "470.00"}},
                                          offset != 0);
}

// Each test opens the ticket through the scripted middleware. Windows are QueueMessageTargets,
// pumped by the test itself.
class StopOrderTicketTest : public testing_support::OrdersTest {
 protected:
  void SetUp() override {
    OrdersTest::SetUp();
    SetLoginValues({"mac", "cid", "svelkora", "800", "pw"});
    shell::AppSettings().SDCKKKP = 1;  // no quantity query: the quote is all the ticket asks for
    // The request worker logs from its own thread.
    SetLogSink([this](std::string_view l) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(l);
    });
  }
  void TearDown() override {
    SetLogSink(nullptr);
    OrdersTest::TearDown();
  }
  // Opens the ticket on gold (tick 0.02), its quote's last price `last`.
  void Open(StopTicketOpening v, const std::string& last = "480.50") {
    // Two scripted answers are queued for the requests the ticket sends on opening, the quote
    // reply first.
    fake_.Script({{0, Quote("au2706", last)}, {0, "A|||Y|"}});
    ticket_.Open(v);
    std::string busy;
    // Up to 20 rounds: wait for the link to go idle, then stop once a round processes no posted
    // message and the link is still idle. A processed message can start another request, which is
    // why the loop repeats.
    for (int i = 0; i < 20; ++i) {
      window_.PumpUntil([&] { return !IsLinkBusy(busy); }, 5s);
      if (window_.ProcessPending() == 0 && !IsLinkBusy(busy)) break;
    }
    // The order quote is registered: its pushes keep the local quote table.
    quotes_.OnQuotePush(Quote("au2706", last, kQuotePushOffset));
  }
  // The opening order O9 was opened at 480, with stop-loss 478 and take-profit 483.4. A buySell of
  // "1" shows as a sell and "0" as a buy.
  static StopTicketOpening Held(const std::string& buySell, bool filled) {
    StopTicketOpening v;
    v.stopNo = "S7";
    v.openOrderNo = "O9";
    v.contract = "au2706";
    v.tradeCode = "TC1";
    v.buySell = buySell;
    v.openClose = "0";
    v.hedge = "0";
    v.openLots = "2";
    v.openPrice = "480";
    v.stopLoss = "478";
    v.takeProfit = "483.4";
    v.closeMethod = "1";
    v.reverseTicks = "2";
    v.filled = filled;
    return v;
  }

  // Every message posted to the window is handed to the ticket, which is how request replies reach
  // it.
  QueueMessageTarget window_{[this](unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
    ticket_.OnMessage(m, w, l);
    return 0;
  }};
  StopOrderTicket ticket_{quotes_, &window_, nullptr};
  QuoteTable quotes_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

TEST_F(StopOrderTicketTest, TextsAndButtonsOfEachMode) {
  struct Case {
    const char* what;
    bool isNew, filled;
    const char* caption;
    const char* priceLabel;
    const char* send;
    bool deleteOn, sendOn, satisfyOn;
  } cases[] = {
      {"held, filled", false, true, UTF8_TEXT("修改止损止盈单"), UTF8_TEXT("成交价[元]"), UTF8_TEXT("修改发出"), true, false, true},
      {"held, not filled", false, false, UTF8_TEXT("修改止损止盈单"), UTF8_TEXT("委托价[元]"), UTF8_TEXT("修改发出"), true, false, false},
      {"new", true, true, UTF8_TEXT("增加止损止盈单"), UTF8_TEXT("成交价[元]"), UTF8_TEXT("发出"), false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StopTicketOpening v = Held("1", c.filled);
    if (c.isNew) v.stopNo.clear();
    v.isNew = c.isNew;
    Open(v);
    EXPECT_EQ(ticket_.caption(), Utf8ToGbk(c.caption));
    EXPECT_EQ(ticket_.priceLabel(), Utf8ToGbk(c.priceLabel));
    EXPECT_EQ(ticket_.sendText(), Utf8ToGbk(c.send));
    EXPECT_EQ(ticket_.deleteEnabled(), c.deleteOn);
    EXPECT_EQ(ticket_.sendEnabled(), c.sendOn);
    EXPECT_EQ(ticket_.satisfyEnabled(), c.satisfyOn);
    EXPECT_EQ(ticket_.stopNoText(), GBK("止损止盈单：") + v.stopNo);
    EXPECT_EQ(ticket_.openOrderText(), GBK("开仓委托单：O9"));
    EXPECT_EQ(ticket_.operationText(), GBK("卖出/开仓/投机"));
    // Prices handed in as "480", "478" and "483.4" come back written to the tick's two decimals.
    EXPECT_EQ(ticket_.openPriceText(), "480.00");
    EXPECT_EQ(ticket_.stopLoss(), "478.00");
    EXPECT_EQ(ticket_.takeProfit(), "483.40");
    EXPECT_EQ(ticket_.focus(), TicketCore::kTakeProfit);
  }
  // A held stop order can be sent once a price differs from the one handed in.
  Open(Held("0", true));
  // 483.40 + 0.02 = 483.42 now differs from the handed-in 483.40, so send is enabled. Stepping
  // back to 483.40 disables it again.
  ticket_.Step(TicketCore::kTakeProfit, true);
  EXPECT_EQ(ticket_.takeProfit(), "483.42");
  EXPECT_TRUE(ticket_.sendEnabled());
  ticket_.Step(TicketCore::kTakeProfit, false);
  EXPECT_FALSE(ticket_.sendEnabled());
  // 1000 steps up would reach 503.40; the stepper holds at 490.00.
  for (int i = 0; i < 1000; ++i) ticket_.Step(TicketCore::kTakeProfit, true);
  EXPECT_EQ(ticket_.takeProfit(), "490.00") << "kept inside the limits";
}

TEST_F(StopOrderTicketTest, SatisfyNowMovesOnePriceOntoTheLast) {
  struct Case {
    const char* buySell;
    const char* last;
    const char* stopLoss;
    const char* takeProfit;
    const char* logged;
  } cases[] = {
      // A buy filled at 480: the last above moves the take-profit, below the stop-loss.
      {"0", "481.00", "478.00", "481.00", UTF8_TEXT("将止盈价调整成最新价")},
      {"0", "479.00", "479.00", "483.40", UTF8_TEXT("将止损价调整成最新价")},
      // A sell the other way round.
      {"1", "481.00", "481.00", "483.40", UTF8_TEXT("将止损价调整成最新价")},
      {"1", "479.00", "478.00", "479.00", UTF8_TEXT("将止盈价调整成最新价")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.buySell) + " " + c.last);
    {
      std::lock_guard lock(logMutex_);
      log_.clear();
    }
    Open(Held(c.buySell, true), c.last);
    ticket_.SatisfyNow();
    EXPECT_EQ(ticket_.stopLoss(), c.stopLoss);
    EXPECT_EQ(ticket_.takeProfit(), c.takeProfit);
    bool logged = false;
    // The lock stays held while scanning because the worker may still be appending.
    std::lock_guard lock(logMutex_);
    for (const auto& l : log_) logged = logged || l.find(Utf8ToGbk(c.logged)) != std::string::npos;
    EXPECT_TRUE(logged);
  }
}

TEST_F(StopOrderTicketTest, EachResultSendsItsRequest) {
  std::vector<RequestSlot> page, view;
  // Each target copies the RequestSlot that lparam points at, so it outlives the worker's slot.
  QueueMessageTarget pageWindow([&](unsigned, uintptr_t, intptr_t l) -> intptr_t {
    page.push_back(*reinterpret_cast<RequestSlot*>(l));
    return 0;
  });
  QueueMessageTarget viewWindow([&](unsigned, uintptr_t, intptr_t l) -> intptr_t {
    view.push_back(*reinterpret_cast<RequestSlot*>(l));
    return 0;
  });
  struct Case {
    const char* what;
    bool isNew;
    bool remove;
    const char* stopLoss;
    const char* takeProfit;
    int fn;
    uint16_t tag;
    bool toPage;
    const char* body;
  } cases[] = {
      {"delete", false, true, "", "", kFnDeleteStopOrder, 3, true, "S7||"},
      {"modify", false, false, "479", "", kFnModifyStopOrder, 2, true, "S7|479||1|2|"},
      {"new, both prices empty", true, false, "", "", kFnPlaceStopOrder, 5, false, "O9|||1|2|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StopTicketOpening v = Held("0", true);
    if (c.isNew) v.stopNo.clear();
    v.isNew = c.isNew;
    Open(v);
    ticket_.SetStopLoss(c.stopLoss);
    ticket_.SetTakeProfit(c.takeProfit);
    c.remove ? ticket_.Delete() : ticket_.Send();
    // Cleared after Delete/Send and before SendStopTicketResult, so only the request sent for this
    // result is counted.
    page.clear();
    view.clear();
    fake_.Script({{0, "A|||Y|S7|"}});
    EXPECT_TRUE(SendStopTicketResult(ticket_, &viewWindow, &pageWindow));
    QueueMessageTarget& target = c.toPage ? pageWindow : viewWindow;
    target.PumpUntil([&] { return !(c.toPage ? page : view).empty(); }, 5s);
    std::string busy;
    // Waits up to 50 × 10 ms for the link to go idle, so the next case's Open does not find it
    // busy.
    for (int i = 0; i < 50 && IsLinkBusy(busy); ++i) std::this_thread::sleep_for(10ms);
    const auto& got = c.toPage ? page : view;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].callerTag, c.tag);
    auto calls = fake_.Calls();
    const FakeCall& call = calls.back();
    EXPECT_EQ(call.functionNo, c.fn);
    // The body follows the password. For modify, "S7|479||1|2|" is the stop number, stop-loss 479,
    // an empty take-profit, close method 1 and reverse ticks 2. A new order starts with the
    // opening order number O9 instead.
    EXPECT_EQ(call.request.substr(call.request.find("|pw|") + 4), c.body);
  }
  // Cancel resets the result to an empty TicketResult, so SendStopTicketResult sends nothing.
  ticket_.Cancel();
  EXPECT_FALSE(SendStopTicketResult(ticket_, &viewWindow, &pageWindow)) << "cancelling sends nothing";

  // A busy link: the text in a box "系统信息".
  ticket_.Send();  // the new stop order of the last case
  // Holding the batch under "查询持仓" makes the send find the link busy. The prompt then names that
  // operation.
  RequestSlot* held = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(SendStopTicketResult(ticket_, &viewWindow, &pageWindow));
  ASSERT_FALSE(prompts_.shown.empty());
  EXPECT_EQ(prompts_.shown.back().text, GBK("止损止盈下单时，通讯忙：正在查询持仓"));
  EXPECT_EQ(prompts_.shown.back().caption, GBK("系统信息"));
  // The batch is released so that later tests can acquire it.
  ReleaseRequestBatch();
}

}  // namespace
}  // namespace vk
