// The related-orders page driven as a plain class: the links of an opening
// order from the three lists (a table of chains), the refresh over the
// request worker and a scripted middleware (5474, the posted hand-over,
// 5478), and the three action buttons.
#include "client/conditional/related_orders_page.h"

#include <gtest/gtest.h>

#include <thread>

#include "client/conditional/cond_orders.h"
#include "client/orders/orders_test_support.h"
#include "client/requests/session.h"
#include "protocol/functions.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using P = RelatedOrdersPage;
using S = StopOrderInfo;
using C = CondOrderInfo;

// Every order gets the same contract and the average fill price 69850, which the stop-ticket test
// expects to see when the opening order counts as filled.
OrderInfo Order(const std::string& no, const std::string& letter, const std::string& name) {
  OrderInfo o;
  o.f[OrderInfo::kOrderNo] = no;
  o.f[OrderInfo::kStatus] = letter;
  o.f[OrderInfo::kStatusName] = name;
  o.f[OrderInfo::kContract] = "cu2702";
  o.f[OrderInfo::kAvgFillPrice] = "69850";
  return o;
}

// The open price 69800 differs from the orders' average fill price, so a ticket shows which of the
// two it got; links defaults to none.
StopOrderInfo Stop(const std::string& no, const std::string& openNo, const std::string& state,
                   const std::string& links = "") {
  StopOrderInfo s;
  s.f[S::kStopNo] = no;
  s.f[S::kOpenOrderNo] = openNo;
  s.f[S::kState] = state;
  s.f[S::kCondOrderNo] = links;
  s.f[S::kContract] = "cu2702";
  s.f[S::kOpenPrice] = "69800";
  return s;
}

// Holds only what the page reads of a conditional order: its number, state and placed order
// number, on the shared contract.
CondOrderInfo Cond(const std::string& no, const std::string& state, const std::string& orderNo) {
  C c;
  c.f[C::kCondOrderNo] = no;
  c.f[C::kCondState] = state;
  c.f[C::kOrderNo] = orderNo;
  c.f[C::kContract] = "cu2702";
  return c;
}

// A 5474 row: the number at 4, record field k at k + 7.
std::string StopRow(const StopOrderInfo& s) {
  std::string r = "A|||" + s.f[0] + "||||";
  // Each remaining field is followed by a pipe, so the row ends with one.
  for (size_t k = 1; k < S::kFields; ++k) r += s.f[k] + "|";
  return r;
}

// A 5478 row: record field k at k + 4.
std::string CondRow(const CondOrderInfo& c) {
  std::string r = "A|||";
  // Unlike StopRow, field 0 follows the prefix directly, with no extra empty fields after it.
  for (size_t k = 0; k < C::kFields; ++k) r += c.f[k] + "|";
  return r;
}

class RelatedOrdersPageTest : public testing_support::OrdersTest {
 protected:
  void SetUp() override {
    OrdersTest::SetUp();
    SetLoginValues({"mac", "cid", "svelkora", "800", "pw"});
    // Each test starts with all three lists empty; the conditional-order store is cleared under
    // its own mutex, as SetConds writes it.
    OrderList().clear();
    StopOrderList().clear();
    {
      std::lock_guard lock(CondOrderListMutex());
      CondOrderList().clear();
    }
    // Each callback records what it got, so tests check alerts with their kind, focus moves and
    // tickets in the order they came.
    page_.alert = [this](const std::string& text, int kind) { alerts_.push_back({text, kind}); };
    page_.focus = [this](P::Focus f) { focus_.push_back(f); };
    page_.openCancelTicket = [this](const OrderInfo& o) { cancelTickets_.push_back(o.f[OrderInfo::kOrderNo]); };
    // Recorded as number@open price, so a test sees which price the ticket's copy carries, with
    // the filled flag beside it.
    page_.openStopTicket = [this](const StopOrderInfo& s, bool filled) {
      stopTickets_.push_back({s.stopNo() + "@" + s.f[S::kOpenPrice], filled});
    };
    // The refills go into steps_ together with the completions and posts, so one vector shows
    // their order.
    page_.refillStopOrders = [this] { steps_.push_back("stop page"); };
    page_.refillCondOrders = [this] { steps_.push_back("cond page"); };
  }

  void SetConds(std::vector<CondOrderInfo> conds) {
    std::lock_guard lock(CondOrderListMutex());
    CondOrderList() = std::move(conds);
  }

  // The ten texts in their order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (int t = 0; t < P::kTextCount; ++t) out.push_back(page_.text(static_cast<P::Text>(t)));
    return out;
  }
  std::string Buttons() const {
    std::string out;
    // One character per button in enum order: cancel opening, cancel closing, change stop; "011"
    // means only the first is off.
    for (int b = 0; b < P::kButtonCount; ++b) out += page_.enabled(static_cast<P::Button>(b)) ? '1' : '0';
    return out;
  }

  // A refresh whose requests the worker runs: completions and the page's
  // own post go to the page until `done` holds.
  void Pump(const std::function<bool()>& done) {
    // After done holds, waits up to a second for the link to be free, then handles anything still
    // queued, so late messages reach the page before the checks.
    window_.PumpUntil(done, 5s);
    std::string busy;
    for (int i = 0; i < 100 && IsLinkBusy(busy); ++i) std::this_thread::sleep_for(10ms);
    window_.ProcessPending();
  }

  // A nonzero lParam carries a completed slot and goes to OnCompletion; zero is the page's own
  // post, whose wParam goes to OnPosted. Both are logged as "done <tag>" or "posted <wParam>".
  QueueMessageTarget window_{[this](unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
    if (m != kWmRequestDone) return 0;
    if (l) {
      const auto& slot = *reinterpret_cast<const RequestSlot*>(l);
      steps_.push_back("done " + std::to_string(slot.callerTag));
      page_.OnCompletion(slot);
    } else {
      steps_.push_back("posted " + std::to_string(w));
      page_.OnPosted(w);
    }
    return 0;
  }};
  RelatedOrdersPage page_{&window_};
  std::vector<std::pair<std::string, int>> alerts_;
  std::vector<P::Focus> focus_;
  std::vector<std::string> cancelTickets_;
  std::vector<std::pair<std::string, bool>> stopTickets_;
  std::vector<std::string> steps_;
};

TEST(StopOrderLinksTest, FirstRunIsTakeProfitSecondIsStopLoss) {
  struct Case {
    std::string text, takeProfit, stopLoss;
    int runs;
  } cases[] = {
      {"zy:21,zs:22", "21", "22", 2},
      {"zy:7 zs:1234 zz:9", "7", "1234", 2},
      {"21", "21", "", 1},
      {"", "", "", 0},
      {GBK("止盈12止损13"), "12", "13", 2},
      // A leg the stop order does not have reads 0: no number, still a run.
      {"zy:0 zs:22", "", "22", 2},
      {"zy:21 zs:00", "21", "", 2},
      {"zy:0 zs:0", "", "", 2},
      {"zy:10 zs:20", "10", "20", 2},
  };
  // "zy:7 zs:1234 zz:9" stops after two runs, so 9 is never read; in the GBK case the non-ASCII
  // characters are skipped without giving digits.
  for (const auto& c : cases) {
    StopOrderLinks links = LinksOfStopOrder(c.text);
    EXPECT_EQ(links.takeProfit, c.takeProfit) << c.text;
    EXPECT_EQ(links.stopLoss, c.stopLoss) << c.text;
    EXPECT_EQ(links.runs, c.runs) << c.text;
  }
}

// Each chain as the 1035 hand-over shows it: the ten texts and the three
// buttons (撤销开仓, 撤销平仓, 修改止损止盈).
TEST_F(RelatedOrdersPageTest, ShowsTheChainOfAnOpeningOrder) {
  const std::string waiting = GBK("等待触发"), toCond = GBK("成条件单"), toOrder = GBK("成委托单"),
                    deleted = GBK("删除"), paused = GBK("暂停"), active = GBK("激活");
  const std::string filled = GBK("全部成交"), queued = GBK("已经报入");
  struct Case {
    const char* name;
    std::vector<StopOrderInfo> stops;
    std::vector<CondOrderInfo> conds;
    std::vector<std::string> texts;
    std::string buttons;
  } cases[] = {
      {"no stop order", {}, {}, {"O1", filled, "", "", "", "", "", "", "", ""}, "000"},
      {"waiting",
       {Stop("S1", "O1", "0", "zy:21,zs:22")},
       {Cond("21", "1", ""), Cond("22", "1", "")},
       {"O1", filled, "", "", "S1", waiting, "", "", "", ""},
       "001"},
      {"stop-loss conditional order paused, take-profit active: the closing order is the stop-loss one's",
       {Stop("S1", "O1", "2", "zy:21,zs:22")},
       {Cond("21", "1", "C2"), Cond("22", "0", "C1")},
       {"O1", filled, "C1", queued, "S1", toCond, "22", paused, "21", active},
       "011"},
      {"a blank stop-loss order number gives the take-profit one's",
       {Stop("S1", "O1", "2", "zy:21,zs:22")},
       {Cond("21", "1", "C2"), Cond("22", "d", " ")},
       {"O1", filled, "C2", filled, "S1", toCond, "22", deleted, "21", active},
       "001"},
      {"a leg refused when it fired reads as on the conditional-order page",
       {Stop("S1", "O1", "2", "zy:21,zs:22")},
       {Cond("21", "d", ""), Cond("22", "e", "")},
       {"O1", filled, "", "", "S1", toCond, "22", GBK("错误"), "21", deleted},
       "001"},
      {"direct mode: the stop-loss leg that fired leads to a resting closing order; no take-profit leg",
       {Stop("S1", "O1", "1", "zy:0 zs:22")},
       {Cond("22", "1", "C1")},
       {"O1", filled, "C1", queued, "S1", toOrder, "22", active, "", ""},
       "010"},
      {"direct mode: the take-profit leg that fired; no stop-loss leg",
       {Stop("S1", "O1", "1", "zy:21 zs:0")},
       {Cond("21", "1", "C2")},
       {"O1", filled, "C2", filled, "S1", toOrder, "", "", "21", active},
       "000"},
      {"one run: no numbers shown, the run is the take-profit order",
       {Stop("S1", "O1", "1", "zy:21")},
       {Cond("21", "1", "C2")},
       {"O1", filled, "C2", filled, "S1", toOrder, "", "", "", active},
       "000"},
      {"deleted", {Stop("S1", "O1", "d", "zy:21,zs:22")}, {Cond("22", "1", "C1")},
       {"O1", filled, "", "", "S1", deleted, "", "", "", ""}, "000"},
      {"deleted, capital", {Stop("S1", "O1", "D")}, {}, {"O1", filled, "", "", "S1", deleted, "", "", "", ""}, "000"},
      {"unknown state", {Stop("S1", "O1", "7")}, {}, {"O1", filled, "", "", "S1", GBK("未知"), "", "", "", ""}, "000"},
      {"the stop order of another order is not this one's",
       {Stop("S9", "O9", "0"), Stop("S1", "O1", "0")},
       {},
       {"O1", filled, "", "", "S1", waiting, "", "", "", ""},
       "001"},
      {"closing order not in the orders list",
       {Stop("S1", "O1", "2", "zy:21,zs:22")},
       {Cond("22", "1", "C7")},
       {"O1", filled, "", "", "S1", toCond, "22", active, "21", ""},
       "001"},
  };
  for (const auto& c : cases) {
    // Reset each case: O1 has letter c, so cancel opening is always off; C1 has letter a and is
    // cancellable; C2 has letter c and is not. E.g. in the stop-loss-paused case, leg 22 placed
    // C1, so the closing row shows C1 and the buttons read 011.
    OrderList() = {Order("O1", "c", filled), Order("C1", "a", queued), Order("C2", "c", filled)};
    StopOrderList() = c.stops;
    SetConds(c.conds);
    // Cleared so each case expects exactly one focus move, to the refresh button.
    focus_.clear();
    page_.OnShowLinksMessage("O1");
    EXPECT_EQ(Texts(), c.texts) << c.name;
    EXPECT_EQ(Buttons(), c.buttons) << c.name;
    EXPECT_EQ(focus_, std::vector<P::Focus>{P::Focus::kRefresh}) << c.name;
  }
  // O1 is in the list in every case, so no lookup raises an alert.
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(RelatedOrdersPageTest, OpeningOrderCancellableOnlyWithALetterOfNpa) {
  // Letters n, p and a enable the button; the empty letter is off because of the explicit check,
  // not because of the find.
  for (auto [letter, on] : std::vector<std::pair<std::string, bool>>{
           {"n", true}, {"p", true}, {"a", true}, {"", false}, {"c", false}, {"d", false}, {"s", false}}) {
    OrderList() = {Order("O1", letter, "x")};
    page_.OnShowLinksMessage("O1");
    EXPECT_EQ(page_.enabled(P::kCancelOpening), on) << "letter '" << letter << "'";
  }
}

TEST_F(RelatedOrdersPageTest, UnknownOrderAlertsAndShowsNothingElse) {
  OrderList() = {Order("O1", "a", "x")};
  // S1 belongs to O2, yet none of it shows: ShowLinks returns before looking up the stop order.
  StopOrderList() = {Stop("S1", "O2", "0")};
  page_.OnShowLinksMessage("O1");  // something shown before
  // The second message clears the page first, so nothing of O1 is left beside the new number.
  page_.OnShowLinksMessage("O2");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"O2", "", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(Buttons(), "000");
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].first, GBK("开仓委托单号：O2，不存在！"));
  // Kind 0 is the information alert the page raises for a missing opening order.
  EXPECT_EQ(alerts_[0].second, 0);

  alerts_.clear();
  page_.ShowLinks("");  // an empty number: nothing at all
  EXPECT_TRUE(alerts_.empty());
  // Untouched, because ShowLinks returns before writing the number.
  EXPECT_EQ(page_.text(P::kOpeningNo), "O2");

  page_.ClearAll();
  EXPECT_EQ(Texts(), std::vector<std::string>(10));
  EXPECT_EQ(focus_.back(), P::Focus::kOpeningEdit);
}

TEST_F(RelatedOrdersPageTest, RefreshReloadsStopOrdersThenConditionalOrdersThenShows) {
  // What the lists held before: stale, the refresh replaces both.
  OrderList() = {Order("O1", "c", "filled"), Order("C1", "p", "part")};
  StopOrderList() = {Stop("S0", "O1", "0")};
  SetConds({Cond("99", "1", "")});
  page_.OnShowLinksMessage("O1");
  steps_.clear();
  focus_.clear();

  // The scripted replies to the stop-order query come first, then those to the conditional-order
  // query; the stale S0 and 99 are replaced.
  fake_.Script({{0, "A|||Y|1|"}, {0, StopRow(Stop("S1", "O1", "2", "zy:21,zs:22"))},
                {0, "A|||Y|2|"}, {0, CondRow(Cond("21", "1", ""))}, {0, CondRow(Cond("22", "1", "C1"))}});
  // Refresh trims the spaces before the number is looked up.
  page_.SetOpeningNo(" O1 ");
  page_.Refresh();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"O1", "", "", "", "", "", "", "", "", ""})) << "cleared at once";
  // Waits for the five steps: two completions, two refills and the post between them.
  Pump([&] { return steps_.size() >= 5; });
  EXPECT_EQ(steps_, (std::vector<std::string>{"done 1", "stop page", "posted 3", "done 2", "cond page"}))
      << "the conditional orders are asked for only after the stop orders have come";
  auto calls = fake_.Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].functionNo, kFnQueryStopOrders);
  EXPECT_EQ(calls[2].functionNo, kFnQueryCondOrders);
  // The closing order C1 comes from the stop-loss leg 22. The buttons read 011 because O1 has
  // letter c, C1 has letter p, and the stop order's state allows a change.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"O1", "filled", "C1", "part", "S1", GBK("成条件单"), "22", GBK("激活"),
                                               "21", GBK("激活")}));
  EXPECT_EQ(Buttons(), "011");
  EXPECT_EQ(focus_, std::vector<P::Focus>{P::Focus::kRefresh});
  EXPECT_TRUE(alerts_.empty());

  // A posted WM_USER+3 with another parameter is dropped.
  int sends = fake_.SendCount();
  // Only kStartCondQuery starts the conditional-order query; 4 sends nothing.
  page_.OnPosted(4);
  EXPECT_EQ(fake_.SendCount(), sends);
}

TEST_F(RelatedOrdersPageTest, RefreshFailures) {
  OrderList() = {Order("O1", "a", "queued")};

  // An empty edit sends nothing and focuses it.
  page_.SetOpeningNo("  ");
  // Two spaces trim to nothing, so no request is sent and focus goes to the edit.
  page_.Refresh();
  EXPECT_EQ(fake_.SendCount(), 0);
  EXPECT_EQ(focus_, std::vector<P::Focus>{P::Focus::kOpeningEdit});

  // The stop-order query refused: an order-error alert, the page stays
  // cleared but for the number and the conditional orders are not asked.
  fake_.Script({{0, "A|||N|77|no stop orders today|"}});
  page_.SetOpeningNo("O1");
  page_.Refresh();
  Pump([&] { return !steps_.empty(); });
  // One send only: the refusal ends the refresh before the post. The alert is kind 3, an order
  // error, with the back end's text after a fixed prefix.
  EXPECT_EQ(fake_.SendCount(), 1);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], std::make_pair(GBK("查询止损止盈单时，发生错误：no stop orders today"), 3));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"O1", "", "", "", "", "", "", "", "", ""}));

  // No stop orders at all, and the conditional-order query fails: the links
  // are still shown from what the lists hold.
  alerts_.clear();
  steps_.clear();
  focus_.clear();
  SetConds({Cond("5", "1", "")});
  // A reply with no rows counts as an answer, so the chain goes on; the failed conditional-order
  // query only skips the refill.
  fake_.Script({{0, "A|||Y|0|"}, {0, "A|||N|12|busy back office|"}});
  page_.Refresh();
  Pump([&] { return steps_.size() >= 4; });
  EXPECT_EQ(steps_, (std::vector<std::string>{"done 1", "stop page", "posted 3", "done 2"})) << "no refill";
  // Only the opening row shows, since no stop order links to conditional order 5. The buttons read
  // 100 because O1 has letter a.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"O1", "queued", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(Buttons(), "100");
  EXPECT_EQ(focus_, std::vector<P::Focus>{P::Focus::kRefresh});
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(RelatedOrdersPageTest, BusyLinkAlertsForRefreshAndEveryButton) {
  OrderList() = {Order("O1", "a", "queued")};
  StopOrderList() = {Stop("S1", "O1", "0")};
  page_.OnShowLinksMessage("O1");
  // The link held by a query that hangs until aborted.
  fake_.Script({{-1, "", true}});
  std::string message;
  QueueMessageTarget other([](unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; });
  ASSERT_EQ(QueryStopOrders(&other, kWmRequestDone, 9, message), 1);
  std::string busy;
  // Waits up to half a second for the hanging call to make the link busy before anything is
  // pressed.
  for (int i = 0; i < 100 && !IsLinkBusy(busy); ++i) std::this_thread::sleep_for(5ms);

  page_.Refresh();
  page_.CancelOpening();
  page_.ChangeStopOrder();
  // Refresh's alert comes from its failed send and carries the query's prefix; the buttons raise
  // the bare busy text through AlertIfBusy. All three are kind 3.
  ASSERT_EQ(alerts_.size(), 3u);
  EXPECT_EQ(alerts_[0], std::make_pair(GBK("查询止损止盈单时，通讯忙：正在查询止损止盈单"), 3));
  EXPECT_EQ(alerts_[1], std::make_pair(GBK("通讯忙：正在查询止损止盈单"), 3));
  EXPECT_EQ(alerts_[2], alerts_[1]);
  EXPECT_TRUE(cancelTickets_.empty());
  EXPECT_TRUE(stopTickets_.empty());
  // Frees the link and lets the other target take its completion, so the next test starts with an
  // idle link.
  AbortCurrentCall();
  other.PumpUntil([] { std::string b; return !IsLinkBusy(b); }, 5s);
}

TEST_F(RelatedOrdersPageTest, ButtonsOpenTicketsForCopiesOfWhatTheListsHold) {
  // O1 with letter p counts as filled here, as the stop ticket shows; C1 is the closing order,
  // placed through stop-loss leg 22.
  OrderList() = {Order("O1", "p", "part"), Order("C1", "a", "queued")};
  StopOrderList() = {Stop("S1", "O1", "2", "zy:21,zs:22")};
  SetConds({Cond("22", "1", "C1")});
  page_.OnShowLinksMessage("O1");
  page_.CancelOpening();
  page_.CancelClosing();
  page_.ChangeStopOrder();
  EXPECT_EQ(cancelTickets_, (std::vector<std::string>{"O1", "C1"}));
  // Fills on the opening order: the ticket is marked filled and shows the
  // average fill price.
  ASSERT_EQ(stopTickets_.size(), 1u);
  // 69850 is Order's average fill price, which replaced the stop order's 69800 in the copy.
  EXPECT_EQ(stopTickets_[0], std::make_pair(std::string("S1@69850"), true));
  EXPECT_EQ(StopOrderList()[0].f[S::kOpenPrice], "69800") << "the held stop order is not changed";

  // With letter a the opening order counts as unfilled, so the copy keeps 69800 and filled is
  // false.
  OrderList()[0].f[OrderInfo::kStatus] = "a";
  page_.ChangeStopOrder();
  EXPECT_EQ(stopTickets_.back(), std::make_pair(std::string("S1@69800"), false));

  // Gone from their lists since they were shown: alerts, no ticket.
  OrderList().clear();
  StopOrderList().clear();
  page_.CancelOpening();
  page_.CancelClosing();
  page_.ChangeStopOrder();
  EXPECT_EQ(cancelTickets_.size(), 2u);
  EXPECT_EQ(stopTickets_.size(), 2u);
  EXPECT_EQ(alerts_, (std::vector<std::pair<std::string, int>>{{GBK("开仓委托单号：O1，不存在！"), 0},
                                                              {GBK("平仓委托单号：C1，不存在！"), 0},
                                                              {GBK("止损止盈单号：S1，不存在！"), 0}}));
}

}  // namespace
}  // namespace vk
