// The stop-order page driven as a plain class over the request worker and a
// scripted middleware: the query with its filter and the page chain, the
// replies of changing and deleting, the double-click and the menu.
#include "client/orders/stop_order_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/orders/orders_test_support.h"
#include "client/requests/session.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using S = StopOrderInfo;

// Only the numbers and the state vary: every stop order is a sell ("1") of cu2702 closed at limit
// ("1"), speculative, 3 lots opened at 69800, with stop loss 70100 and take profit 69000. The
// other fields stay empty, so their columns show "".
StopOrderInfo Stop(const std::string& no, const std::string& orderNo, const std::string& state) {
  StopOrderInfo s;
  s.f[S::kStopNo] = no;
  s.f[S::kOpenOrderNo] = orderNo;
  s.f[S::kState] = state;
  s.f[S::kContract] = "cu2702";
  s.f[S::kBuySell] = "1";
  s.f[S::kCloseMethod] = "1";
  s.f[S::kReverseTicks] = "2";
  s.f[S::kHedge] = "0";
  s.f[S::kStopLoss] = "70100";
  s.f[S::kTakeProfit] = "69000";
  s.f[S::kOpenPrice] = "69800";
  s.f[S::kOpenLots] = "3";
  return s;
}

// A 5474 row: 4 the number, record field k at k + 7.
std::string Row(const StopOrderInfo& s) {
  std::string r = "A|||" + s.f[0] + "||||";
  for (size_t k = 1; k < S::kFields; ++k) r += s.f[k] + "|";
  return r;
}

// A 5473/5475 reply: 5 the number, record field k at k + 8.
std::string Reply(const StopOrderInfo& s) {
  // The "Y" after the header marks a successful reply, as it does in query headers such as
  // "A|||Y|3|".
  std::string r = "A|||Y|" + s.f[0] + "||||";
  for (size_t k = 1; k < S::kFields; ++k) r += s.f[k] + "|";
  return r;
}

class StopOrderPageTest : public testing_support::OrdersTest {
 protected:
  // Both lists are shared by the whole process and are emptied for each test. The alert and chain
  // handlers are replaced by recorders.
  void SetUp() override {
    OrdersTest::SetUp();
    SetLoginValues({"mac", "cid", "svelkora", "800", "pw"});
    StopOrderList().clear();
    OrderList().clear();
    page_.alert = [this](const std::string& text, int kind) { alerts_.push_back({text, kind}); };
    page_.chainToCondOrders = [this] { ++chained_; };
  }

  // Runs what `start` sends and hands the page its completion.
  void RunToCompletion(const std::function<void()>& start) {
    std::vector<RequestSlot> seen;
    QueueMessageTarget window([&](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
      // The lparam points at the RequestSlot; it is copied into `seen`, and the page is handed
      // that copy.
      seen.push_back(*reinterpret_cast<RequestSlot*>(lp));
      page_.OnCompletion(seen.back());
      return 0;
    });
    window_ = &window;
    start();
    window.PumpUntil([&] { return !seen.empty(); }, 5s);
    std::string busy;
    // At most 50 waits of 10ms.
    for (int i = 0; i < 50 && IsLinkBusy(busy); ++i) std::this_thread::sleep_for(10ms);
    // The window is local to this call, so it is unset before it goes away.
    window_ = nullptr;
  }
  std::vector<std::string> Numbers() const {
    std::vector<std::string> out;
    for (size_t r = 0; r < rows_.size(); ++r) out.push_back(rows_.cell(r, 0));
    return out;
  }

  views::ListRows rows_{StopOrderPage::Columns()};
  MessageTarget* window_ = nullptr;
  // The page is built once with &forward_, and forward_ relays to whichever window_ is current;
  // window_ must therefore be set while a reply is on its way.
  struct Forward : MessageTarget {
    StopOrderPageTest* t;
    explicit Forward(StopOrderPageTest* test) : t(test) {}
    intptr_t Send(unsigned m, uintptr_t w, intptr_t l) override { return t->window_->Send(m, w, l); }
    void Post(unsigned m, uintptr_t w, intptr_t l) override { t->window_->Post(m, w, l); }
  } forward_{this};
  // Declared after rows_ and forward_, so both exist before the page is built from them.
  StopOrderPage page_{rows_, &forward_, true};
  std::vector<std::pair<std::string, int>> alerts_;
  int chained_ = 0;
};

TEST_F(StopOrderPageTest, QueryHidesDeletedOrdersUnlessAskedAndPassesTheChainOn) {
  // The header counts 3 rows; state "d" marks stop order 2 as deleted.
  fake_.Script({{0, "A|||Y|3|"}, {0, Row(Stop("1", "O1", "0"))}, {0, Row(Stop("2", "O2", "d"))},
                {0, Row(Stop("3", "O3", "1"))}});
  // A chained query on a page that is not yet loaded.
  RunToCompletion([&] { page_.OnChainMessage(); });
  EXPECT_EQ(StopOrderList().size(), 3u) << "held, shown or not";
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(page_.loaded());
  EXPECT_EQ(chained_, 1);
  // The row texts, column by column.
  EXPECT_EQ(rows_.row(1).cells,
            (std::vector<std::string>{"3", "O3", GBK("成委托单"), "", "cu2702", GBK("卖出"), "69800", "3", "70100",
                                      "69000", GBK("限价"), "2", "", "", "", "", GBK("投机")}));
  // Loaded: the next chain message goes straight on.
  int sends = fake_.SendCount();
  // Loaded: the chain passes at once and no request is sent.
  page_.OnChainMessage();
  EXPECT_EQ(chained_, 2);
  EXPECT_EQ(fake_.SendCount(), sends);

  // With the box ticked, the deleted stop order 2 is shown on the next query.
  page_.SetShowDeleted(true);
  fake_.Script({{0, "A|||Y|2|"}, {0, Row(Stop("1", "O1", "0"))}, {0, Row(Stop("2", "O2", "d"))}});
  RunToCompletion([&] { page_.Query(); });
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(chained_, 3) << "a successful query passes the chain on";
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(StopOrderPageTest, AnEmptyAnswerAlertsOnlyWhenTheUserAsked) {
  // "Y|0": an answer with no rows, which the page treats as a failed query.
  fake_.Script({{0, "A|||Y|0|"}});
  RunToCompletion([&] { page_.OnChainMessage(); });
  EXPECT_TRUE(alerts_.empty());
  EXPECT_EQ(chained_, 1) << "an error of the chain query still passes the chain on";
  // A failed query leaves the page unloaded, so the next chain message queries again.
  EXPECT_FALSE(page_.loaded());

  fake_.Script({{0, "A|||Y|0|"}});
  RunToCompletion([&] { page_.Query(); });
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], std::make_pair(GBK("查询止损止盈单时，没有数据！"), 3));
  // A user's query that fails does not pass the chain on.
  EXPECT_EQ(chained_, 1);
}

TEST_F(StopOrderPageTest, ChangeAndDeleteRepliesRewriteTheList) {
  // Stop order 2 is deleted, so the rows show 1 and 3.
  StopOrderList() = {Stop("1", "O1", "0"), Stop("2", "O2", "d"), Stop("3", "O3", "0")};
  fake_.Script({{0, "A|||Y|3|"}, {0, Row(StopOrderList()[0])}, {0, Row(StopOrderList()[1])}, {0, Row(StopOrderList()[2])}});
  RunToCompletion([&] { page_.Query(); });
  ASSERT_EQ(Numbers(), (std::vector<std::string>{"1", "3"}));

  StopOrderInfo changed = Stop("3", "O3", "0");
  changed.f[S::kStopLoss] = "70500";
  // The reply to the modify request, with the changed stop loss.
  fake_.Script({{0, Reply(changed)}});
  RunToCompletion([&] {
    std::string m;
    ASSERT_EQ(ModifyStopOrder(window_, kWmRequestDone, StopOrderPage::kModifyTag, m, "3", "70500", "69000", "1", "2"), 1);
  });
  EXPECT_EQ(StopOrderList()[2].f[S::kStopLoss], "70500");
  // Stop order 3 sits at list index 2 but at row 1, and column 8 holds the stop loss.
  EXPECT_EQ(rows_.cell(1, 8), "70500");
  EXPECT_EQ(alerts_.back(), std::make_pair(GBK("止损止盈单：3，修改成功"), 0));

  fake_.Script({{0, "A|||Y|1|"}});
  // Row 0 is stop order 1; field 9 of the sent request carries its number.
  RunToCompletion([&] { page_.DeleteRow(0); });
  EXPECT_EQ(GetField(fake_.Calls().back().request, 9), "1");
  ASSERT_EQ(StopOrderList().size(), 2u);
  // The deletion redraws with deleted stop orders included, so 2 appears.
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"2", "3"})) << "after a deletion the deleted ones show too";
  EXPECT_EQ(alerts_.back(), std::make_pair(GBK("止损止盈单：1，删除成功！"), 7));

  // "N" with code 2010 and a text: a refused deletion. The alert adds a prefix, and the list is
  // left unchanged.
  fake_.Script({{0, "A|||N|2010|" + GBK("止损止盈单3已触发，不能删除") + "|"}});
  RunToCompletion([&] { page_.DeleteRow(1); });
  EXPECT_EQ(alerts_.back(), std::make_pair(GBK("删除止损止盈单，出错：止损止盈单3已触发，不能删除"), 3));
  EXPECT_EQ(StopOrderList().size(), 2u);
}

TEST_F(StopOrderPageTest, DoubleClickOpensTheTicketWithTheFillPriceWhenFilled) {
  StopOrderList() = {Stop("1", "O1", "0"), Stop("2", "O2", "0"), Stop("3", "O3", "0")};
  page_.SetShowDeleted(true);
  fake_.Script({{0, "A|||Y|3|"}, {0, Row(StopOrderList()[0])}, {0, Row(StopOrderList()[1])}, {0, Row(StopOrderList()[2])}});
  RunToCompletion([&] { page_.Query(); });
  // Both opening orders have the average fill 69850; only O1's status "p" counts as filled.
  for (auto [no, status] : {std::pair{"O1", "p"}, {"O2", "a"}}) {
    OrderInfo o;
    o.f[OrderInfo::kOrderNo] = no;
    o.f[OrderInfo::kStatus] = status;
    o.f[OrderInfo::kAvgFillPrice] = "69850";
    OrderList().push_back(o);
  }
  struct Case {
    int row;
    bool filled;
    const char* price;
  } cases[] = {{0, true, "69850"}, {1, false, "69800"}, {2, false, "69800"}};  // O3 is not in the orders list
  for (const auto& c : cases) {
    std::optional<std::pair<StopOrderInfo, bool>> opened;
    page_.openTicket = [&](const StopOrderInfo& s, bool filled) { opened = {s, filled}; };
    page_.DoubleClick(c.row);
    ASSERT_TRUE(opened) << c.row;
    EXPECT_EQ(opened->second, c.filled) << c.row;
    EXPECT_EQ(opened->first.f[S::kOpenPrice], c.price) << c.row;
  }
  // DoubleClick works on a copy, so the held list keeps 69800.
  EXPECT_EQ(StopOrderList()[0].f[S::kOpenPrice], "69800") << "the held stop order is left as it was";
}

// The related-orders page refreshes the stop-order list (5474 to its own
// window) while tab 7 shows rows drawn before: the list is emptied and
// refilled on the worker thread, in another order. A double-click in the
// middle of it opens the stop order the row shows when it has been read
// again, nothing while it has not — never the one now at the row's index.
TEST_F(StopOrderPageTest, ADoubleClickWhileAnotherPageRefillsTheListOpensTheRowsOwnStopOrder) {
  StopOrderList() = {Stop("1", "O1", "0"), Stop("2", "O2", "0"), Stop("3", "O3", "0")};
  fake_.Script({{0, "A|||Y|3|"}, {0, Row(StopOrderList()[0])}, {0, Row(StopOrderList()[1])}, {0, Row(StopOrderList()[2])}});
  RunToCompletion([&] { page_.Query(); });
  ASSERT_EQ(Numbers(), (std::vector<std::string>{"1", "2", "3"}));

  // The hold callback of the second reply row sets stage 1 and then waits, for up to 5s, for stage
  // 2.
  std::atomic<int> stage{0};  // 1: the worker waits before the second row; 2: go on
  auto hold = [&] {
    stage = 1;
    for (int i = 0; i < 500 && stage != 2; ++i) std::this_thread::sleep_for(10ms);
  };
  // The refill brings 3 first and then 1; 2 is no longer among them.
  fake_.Script({{0, "A|||Y|2|"}, {0, Row(Stop("3", "O3", "0"))}, {0, Row(Stop("1", "O1", "0")), false, hold}});
  QueueMessageTarget related([](unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; });
  std::string message;
  // Tag 4 and a separate target, so the page's OnCompletion never sees this query.
  ASSERT_EQ(QueryStopOrders(&related, kWmRequestDone, 4, message), 1);
  // Waits until the worker has read stop order 3 and is held before stop order 1.
  for (int i = 0; i < 500 && stage != 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(stage, 1);
  std::vector<std::string> opened;
  page_.openTicket = [&](const StopOrderInfo& s, bool) { opened.push_back(s.stopNo()); };
  page_.DoubleClick(0);  // "1": not read again yet
  page_.DoubleClick(2);  // "3": read again, now first in the list
  stage = 2;
  // Lets the worker finish and waits until the link is free.
  related.PumpUntil([] { std::string busy; return !IsLinkBusy(busy); }, 5s);
  page_.DoubleClick(0);  // "1" is back
  page_.DoubleClick(1);  // "2" is gone
  EXPECT_EQ(opened, (std::vector<std::string>{"3", "1"}));
}

TEST_F(StopOrderPageTest, TheMenuOnABusyLink) {
  StopOrderList() = {Stop("1", "O1", "0")};
  fake_.Script({{0, "A|||Y|1|"}, {0, Row(StopOrderList()[0])}});
  RunToCompletion([&] { page_.Query(); });
  std::string related;
  page_.showRelatedOrders = [&](const std::string& no) { related = no; };
  page_.RelatedOrders(0);
  EXPECT_EQ(related, "O1");

  related.clear();
  // Holding a request batch labelled "查询持仓" keeps the link busy until it is released.
  RequestSlot* held = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(held, nullptr);
  page_.RelatedOrders(0);
  EXPECT_TRUE(related.empty());
  EXPECT_EQ(alerts_.back(), std::make_pair(GBK("通讯忙：正在查询持仓"), 3));
  // Delete and Query report a busy link in the "系统信息" box, not as an alert.
  page_.DeleteRow(0);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("删除止损止盈单，通讯忙：正在查询持仓"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));
  page_.Query();
  EXPECT_EQ(prompts_.shown.back().text, GBK("查询止损止盈单时，通讯忙：正在查询持仓"));
  // Frees the link for the tests that follow.
  ReleaseRequestBatch();
}

}  // namespace
}  // namespace vk
