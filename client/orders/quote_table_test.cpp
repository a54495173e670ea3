/*
 * Tests the quote table's registrations and pushes against the scripted link double (fake_) and
 * the prompt double (prompts_) of OrdersTest. They also test the one-off quote query and the
 * QuoteSide wiring. Each test scripts one reply per request it expects, in order. Registrations()
 * returns the requests made as (contract list, kind) pairs. The kinds seen are -1 for the board
 * list, and -2 and -3 for a single contract being registered and unregistered. A list entry ends
 * with ';' and a single contract has none.
 */
#include "client/orders/quote_table.h"

#include "client/orders/quote_side.h"

#include "client/orders/orders_test_support.h"

namespace vk {
namespace {

using Reg = std::pair<std::string, std::string>;
using testing_support::QuotePushRecord;

class QuoteTableTest : public testing_support::OrdersTest {
 protected:
  QuoteTable table_;
};

// The table starts with the rebuild flag set. With no custom contract ever listed, RegisterBoard
// sends nothing and leaves the flag set.
TEST_F(QuoteTableTest, NothingToRegisterWhenNoCustomContractWasEverListed) {
  table_.RegisterBoard();
  EXPECT_TRUE(fake_.Calls().empty());
  EXPECT_TRUE(table_.rebuildPending());
}

TEST_F(QuoteTableTest, BoardRegistrationListsTheOrderQuoteFirstAndEachContractOnce) {
  SetBoard({"cu2702", "m2705", "zz999"});
  // Two replies: the first answers the order-quote registration, the second the board list.
  fake_.Script({{0, "A|||Y|"}, {0, "A|||Y|"}});
  ASSERT_TRUE(table_.RegisterOrderQuote("SHFE", "au2706"));
  std::vector<std::string> rows;
  table_.onBoardRebuilt = [&](const std::vector<std::string>& r) { rows = r; };
  table_.RegisterBoard();
  // The order quote leads the list. zz999 has no known exchange and is listed as ",zz999;".
  EXPECT_EQ(Registrations(), (std::vector<Reg>{{"SHFE,au2706", "-2"}, {"SHFE,au2706;SHFE,cu2702;DCE,m2705;,zz999;", "-1"}}));
  EXPECT_EQ(rows, (std::vector<std::string>{"cu2702", "m2705", "zz999"}));
  EXPECT_FALSE(table_.rebuildPending());
  // A board contract that is also the order quote is listed once.
  SetBoard({"au2706"});
  table_.MarkRebuild();
  fake_.Script({{0, "A|||Y|"}});
  table_.RefreshBoard();
  // au2706 is both on the board and the order quote, so it appears once, not twice.
  EXPECT_EQ(Registrations().back(), (Reg{"SHFE,au2706;", "-1"}));
}

TEST_F(QuoteTableTest, OrderQuoteRegistrationRules) {
  // This makes cu2702 a board contract, which matters for the order-quote rules below.
  SetBoard({"cu2702"});
  fake_.Script({{0, "A|||Y|"}});
  table_.RegisterBoard();
  // A board contract needs no request of its own.
  EXPECT_FALSE(table_.RegisterOrderQuote("SHFE", "cu2702"));
  EXPECT_EQ(table_.orderQuote(), (QuoteKey{"SHFE", "cu2702"}));
  EXPECT_EQ(Registrations().size(), 1u);
  // Leaving a board contract unregisters nothing; the same pair twice is one request.
  fake_.Script({{0, "A|||Y|"}, {0, "A|||Y|"}, {0, "A|||Y|"}});
  EXPECT_TRUE(table_.RegisterOrderQuote("SHFE", "au2706"));
  EXPECT_FALSE(table_.RegisterOrderQuote("SHFE", "au2706"));
  // Non-board to non-board: unregister, then register.
  EXPECT_TRUE(table_.RegisterOrderQuote("DCE", "m2705"));
  auto regs = Registrations();
  ASSERT_EQ(regs.size(), 4u);
  EXPECT_EQ(regs[1], (Reg{"SHFE,au2706", "-2"}));
  EXPECT_EQ(regs[2], (Reg{"SHFE,au2706", "-3"}));
  EXPECT_EQ(regs[3], (Reg{"DCE,m2705", "-2"}));

  // A failed unregister leaves the order quote as it was.
  fake_.Script({{0, "A|||N|1|" + GBK("注销失败") + "|"}});
  EXPECT_FALSE(table_.RegisterOrderQuote("SHFE", "au2706"));
  EXPECT_EQ(table_.orderQuote(), (QuoteKey{"DCE", "m2705"}));
  ASSERT_EQ(prompts_.shown.size(), 1u);
  // The prompt text is the operation's prefix followed by the broker's message after "A|||N|1|".
  EXPECT_EQ(prompts_.shown[0].text, GBK("注销委托行情时，出错：注销失败"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));
  // A failed register leaves no order quote.
  fake_.Script({{0, "A|||Y|"}, {0, "A|||N|1|" + GBK("合约不存在") + "|"}});
  EXPECT_FALSE(table_.RegisterOrderQuote("SHFE", "au2706"));
  EXPECT_TRUE(table_.orderQuote().empty());
  EXPECT_EQ(prompts_.shown.back().text, GBK("注册委托行情时，出错：合约不存在"));
}

TEST_F(QuoteTableTest, PushesReachTheTableAndTheBoardByWhatWasRegistered) {
  SetBoard({"cu2702"});
  // One reply for the board list and one for the au2706 order quote.
  fake_.Script({{0, "A|||Y|"}, {0, "A|||Y|"}});
  table_.RegisterBoard();
  ASSERT_TRUE(table_.RegisterOrderQuote("SHFE", "au2706"));
  std::vector<std::string> boardQuotes;
  table_.onBoardQuote = [&](const QuoteInfo& q) { boardQuotes.push_back(q.contract() + "@" + q.f[QuoteInfo::kLastPrice]); };

  EXPECT_TRUE(table_.OnQuotePush(QuotePushRecord("SHFE", "au2706", "480.52", "480.50", "480.54")));
  EXPECT_TRUE(table_.OnQuotePush(QuotePushRecord("SHFE", "cu2702", "68010", "68000", "68020")));
  // m2705 is neither on the board nor the order quote, so the push is neither stored nor reported.
  EXPECT_FALSE(table_.OnQuotePush(QuotePushRecord("DCE", "m2705", "3100", "3099", "3101")));  // dropped
  EXPECT_TRUE(table_.OnQuotePush(QuotePushRecord("SHFE", "cu2702", "68020", "68010", "68030")));
  // The order quote is kept but not shown on the board.
  EXPECT_EQ(boardQuotes, (std::vector<std::string>{"cu2702@68010", "cu2702@68020"}));
  // Only au2706 and cu2702 have entries. The second cu2702 tick replaced the first in place.
  ASSERT_EQ(table_.quotes().size(), 2u);
  const QuoteInfo* gold = table_.Find("SHFE", "au2706");
  ASSERT_NE(gold, nullptr);
  EXPECT_EQ(gold->f[QuoteInfo::kBidPrice], "480.50");
  // Only three prices are passed to the helper, yet the kept entry has every field of the record,
  // including ask volume and open interest.
  EXPECT_EQ(gold->f[QuoteInfo::kAskVolume], "4");
  EXPECT_EQ(gold->f[QuoteInfo::kOpenInterest], "500");
  EXPECT_EQ(table_.Find("DCE", "m2705"), nullptr);

  // The link came back: everything is emptied and the board registered again
  // at once, without the old order quote.
  fake_.Script({{0, "A|||Y|"}});
  table_.OnLinkReconnected();
  EXPECT_TRUE(table_.quotes().empty());
  EXPECT_TRUE(table_.orderQuote().empty());
  // Only the board contract is registered again. au2706 is no longer wanted, so its next push is
  // dropped.
  EXPECT_EQ(Registrations().back(), (Reg{"SHFE,cu2702;", "-1"}));
  EXPECT_FALSE(table_.OnQuotePush(QuotePushRecord("SHFE", "au2706", "480.52", "480.50", "480.54")));
}

TEST_F(QuoteTableTest, AFailedBoardRegistrationIsRetriedOnTheNextRefresh) {
  SetBoard({"cu2702"});
  // The first reply fails the board registration and the second answers the retry.
  fake_.Script({{0, "A|||N|1|" + GBK("系统繁忙") + "|"}, {0, "A|||Y|"}});
  table_.RefreshBoard();
  EXPECT_TRUE(table_.rebuildPending());
  EXPECT_EQ(prompts_.Texts(), (std::vector<std::string>{GBK("注册委托行情(多条)时，出错：系统繁忙")}));
  table_.RefreshBoard();
  EXPECT_FALSE(table_.rebuildPending());
  table_.RefreshBoard();  // nothing due
  // The failed and the successful request are both counted. The third refresh found no rebuild due
  // and sent nothing.
  EXPECT_EQ(Registrations().size(), 2u);
  // Deleting the last board contract still registers (an empty list clears).
  shell::CustomContractList().clear();
  fake_.Script({{0, "A|||Y|"}});
  table_.RegisterBoard();
  // An empty custom list still sends a list request with empty text, because a contract was listed
  // before.
  EXPECT_EQ(Registrations().back(), (Reg{"", "-1"}));
}

TEST_F(QuoteTableTest, QuoteQueryBothForms) {
  // The reply's fields are in broker order. The expected q.f shows them rearranged into the 13
  // quote fields, e.g. 480.52 becomes the last price and 3300 the open interest.
  std::string reply = "A|||Y|SHFE|" + GBK("上期所") + "|au2706|" + GBK("黄金2706") +
                      "|480|481|479|478|480.52|1200|0|2.52|480.50|480.54|7|8|520.00|440.00|478|x|480|10:00:00|3300|";
  fake_.Script({{0, reply}, {0, "A|||N|1|" + GBK("合约不存在：zz") + "|"}});
  QuoteInfo q;
  std::string message;
  ASSERT_EQ(QueryQuoteNow("SHFE", "au2706", q, message), 1) << message;
  EXPECT_EQ(q.f, (std::array<std::string, 13>{"SHFE", "au2706", GBK("黄金2706"), "480.52", "1200", "480.54", "8",
                                              "480.50", "7", "520.00", "440.00", "2.52", "3300"}));
  // Request fields 9 and 10 carry the exchange and contract queried.
  EXPECT_EQ(GetField(fake_.Calls()[0].request, 9), "SHFE");
  EXPECT_EQ(GetField(fake_.Calls()[0].request, 10), "au2706");
  // A failure returns 0 and prefixes the broker's text with the query's own label.
  EXPECT_EQ(QueryQuoteNow("SHFE", "zz", q, message), 0);
  EXPECT_EQ(message, GBK("查询行情时，出错：合约不存在：zz"));

  // Asynchronous: the slot carries the quote.
  fake_.Script({{0, reply}});
  const QuoteInfo* got = nullptr;
  // The window receives the message number and caller tag passed to QueryQuote. The result travels
  // in the RequestSlot passed as the last parameter.
  QueueMessageTarget window([&](unsigned msg, uintptr_t, intptr_t lp) -> intptr_t {
    auto* slot = reinterpret_cast<RequestSlot*>(lp);
    EXPECT_EQ(msg, 1027u);
    EXPECT_EQ(slot->callerTag, 7);
    got = static_cast<const QuoteInfo*>(slot->result);
    return 0;
  });
  ASSERT_EQ(QueryQuote(&window, 1027, 7, message, "SHFE", "au2706"), 1);
  window.PumpUntil([&] { return got != nullptr; }, std::chrono::seconds(5));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->f[QuoteInfo::kUpperLimit], "520.00");

  // Holding a request batch makes the link busy. QueryQuote then refuses, and the message names
  // what holds the link.
  RequestSlot* held = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(QueryQuote(&window, 1027, 7, message, "SHFE", "au2706"), 0);
  EXPECT_EQ(message, GBK("查询行情时，通讯忙：正在查询持仓"));
  // The batch is released so later requests are not refused.
  ReleaseRequestBatch();
}

TEST_F(QuoteTableTest, OrdersOpenInTheTicketOrThePanelAndTheBoardFollowsItsContracts) {
  // The constructor flag picks where an order opens: true gives the ticket, false the quick-order
  // panel.
  for (bool popup : {true, false}) {
    QuoteSide side(popup);
    std::vector<std::string> opened;
    side.openTicket = [&](const OrderOpening& o) { opened.push_back("ticket " + o.contract); };
    side.openInPanel = [&](const OrderOpening& o) { opened.push_back("panel " + o.contract); };
    side.OpenOrder({"au2706", "480.52", "", "1"});
    EXPECT_EQ(opened, std::vector<std::string>{(popup ? "ticket " : "panel ") + std::string("au2706")});
  }
  shell::Settings settings;
  EXPECT_TRUE(QuoteSide::WantsOrderHotKey(true, settings));
  EXPECT_FALSE(QuoteSide::WantsOrderHotKey(false, settings));
  // The hot key needs both the first argument true and a non-zero OrderHotKey setting.
  settings.OrderHotKey = 0;
  EXPECT_FALSE(QuoteSide::WantsOrderHotKey(true, settings));

  QuoteSide side(false);
  SetBoard({"cu2702", "au2706"});
  fake_.Script({{0, "A|||Y|"}, {0, "A|||Y|"}});
  side.RefreshUpperArea();
  side.OnPushedRecord(QuotePushRecord("SHFE", "au2706", "480.52", "480.50", "480.54"));
  // au2706 is the second custom contract, so its push lands in row 1.
  EXPECT_EQ(side.board().rows()[1][QuotesBoard::kLastColumn], "480.52");
  // Deleting a board contract rebuilds the rows and registers at once.
  shell::CustomContractList().pop_back();
  // Deleting a contract rebuilds the rows and registers the remaining list in the same call,
  // without waiting for a refresh.
  side.ContractDeleted();
  EXPECT_EQ(side.board().rows().size(), 1u);
  EXPECT_EQ(Registrations().back(), (Reg{"SHFE,cu2702;", "-1"}));
}

}  // namespace
}  // namespace vk
