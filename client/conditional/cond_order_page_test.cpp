// The conditional-order page driven as a plain class over the request
// worker and a scripted middleware: filling and sorting the list, the page
// chain, replies landing on the right row, the menu, modification, and the
// ticket's checks, steppers and contract box.
#include "client/conditional/cond_order_page.h"

#include <gtest/gtest.h>

#include <thread>

#include "client/orders/orders_test_support.h"
#include "client/orders/quote_table.h"
#include "client/orders/stop_orders.h"
#include "client/requests/session.h"
#include "client/shell/settings.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using C = CondOrderInfo;
using Page = CondOrderPage;

// Builds a record where only number, state and the two triggers vary. The defaults give a contract
// m2705 order of 2 lots at 3150 that the list shows as sell and close, with the "<=3100" trigger
// because above is "0".
CondOrderInfo Cond(const std::string& no, const std::string& state, const std::string& below = "3100",
                   const std::string& above = "0") {
  CondOrderInfo c;
  c.f[C::kCondOrderNo] = no;
  c.f[C::kCondState] = state;
  c.f[C::kExchange] = "DCE";
  c.f[C::kSeat] = "S2";
  c.f[C::kTradeCode] = "TD1";
  c.f[C::kContract] = "m2705";
  c.f[C::kOrderStatus] = "";
  c.f[C::kOpenClose] = "1";
  c.f[C::kHedgeFlag] = "0";
  c.f[C::kBuySell] = "1";
  c.f[C::kPrice] = "3150";
  c.f[C::kQuantity] = "2";
  c.f[C::kTriggerPriceType] = "2";
  c.f[C::kTriggerBelow] = below;
  c.f[C::kTriggerAbove] = above;
  return c;
}

// A 5478 row: record field k at row field k + 4.
std::string Row(const CondOrderInfo& c) {
  // "A|||" fills reply fields 0 to 3, and every value, the last one included, is followed by '|'.
  std::string r = "A|||";
  for (const auto& v : c.f) r += v + "|";
  return r;
}
// A 5477/5479/5481 reply: record field k at reply field k + 5.
std::string Reply(const CondOrderInfo& c) { return "A|||Y|" + Row(c).substr(4); }

std::string QuotePush(const std::string& last, const std::string& bid, const std::string& ask,
                      const std::string& upper, const std::string& lower) {
  // Each pair places a value at a quote-record field number; the same exchange and contract must
  // be registered with the quote table before the push counts.
  return testing_support::QuoteRecordText({{5, "DCE"}, {7, "m2705"}, {13, last}, {17, bid}, {18, ask}, {21, upper},
                                           {22, lower}},
                                          true);
}

class CondOrderPageTest : public testing_support::OrdersTest {
 protected:
  // Shared setup: the login, seats on three contract entries, shortcut keys, empty order stores,
  // and the page's alert and stop-chain hooks redirected into counters.
  void SetUp() override {
    OrdersTest::SetUp();
    // The last value "pw" matters: LastBody cuts each request after "|pw|" to get the body fields.
    SetLoginValues({"mac", "cid", "svelkora", "800", "pw"});
    // Entries 0 and 1 share seat S1 and entry 2 gets S2; the code lists expected for cu2702 and
    // m2705 depend on these seats.
    ContractTable()[0].f[ContractInfo::kSeat] = "S1";
    ContractTable()[1].f[ContractInfo::kSeat] = "S1";
    ContractTable()[2].f[ContractInfo::kSeat] = "S2";
    ContractTable()[2].f[ContractInfo::kContractName] = GBK("豆粕2705");
    shell::ShortcutKeyStore() = shell::DefaultShortcutKeys();
    // Shortcut key 3 becomes "cu", a product without a month, used by the contract-box test.
    shell::ShortcutKeyStore()[3].shortcut = "cu";
    // Both lists are process-wide statics, so they are cleared to keep one test's orders out of
    // the next.
    CondOrderList().clear();
    StopOrderList().clear();
    // Alerts are recorded as text and kind instead of being shown, and postStopChain only counts
    // how often the stop page is asked.
    page_.alert = [this](const std::string& text, int kind) { alerts_.push_back({text, kind}); };
    page_.postStopChain = [this] { ++chained_; };
  }

  // Runs what `start` sends and hands the page every completion until the
  // link is idle again.
  void Run(const std::function<void()>& start) {
    int seen = 0;
    // The completion arrives with the RequestSlot address as the last parameter, and seen counts
    // the deliveries.
    QueueMessageTarget window([&](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
      ++seen;
      page_.OnCompletion(*reinterpret_cast<RequestSlot*>(lp));
      return 0;
    });
    // forward_ only passes messages on while window_ is set, which ties completions to the time
    // inside Run.
    window_ = &window;
    int before = fake_.SendCount();
    start();
    // Pumping happens only when something was sent or a batch is held, so a start that refused to
    // send does not wait out the 5 s limit.
    if (fake_.SendCount() > before || IsBatchHeld()) window.PumpUntil([&] { return seen > 0; }, 5s);
    // Waits at most about one second (100 × 10 ms) for the batch to be released before draining
    // what is left.
    for (int i = 0; i < 100 && IsBatchHeld(); ++i) std::this_thread::sleep_for(10ms);
    window.ProcessPending();
    window_ = nullptr;
  }
  // Loads the store through a list query and lets the stop page answer.
  void Load(const std::vector<CondOrderInfo>& orders) {
    // The first answer is the count row "A|||Y|n|", followed by one row per order in the given
    // order.
    std::vector<FakeAnswer> answers = {{0, "A|||Y|" + std::to_string(orders.size()) + "|"}};
    for (const auto& c : orders) answers.push_back({0, Row(c)});
    fake_.Script(answers);
    Run([&] { page_.Query(); });
    // page_ has the stop right, so Query leaves the rows empty; this refresh request fills them
    // from the store.
    page_.OnRefreshRequest();
  }
  std::vector<std::string> Numbers() const {
    std::vector<std::string> out;
    for (size_t r = 0; r < rows_.size(); ++r) out.push_back(rows_.cell(r, 0));
    return out;
  }
  int RowOf(const std::string& no) const {
    for (size_t r = 0; r < rows_.size(); ++r)
      if (rows_.cell(r, 0) == no) return static_cast<int>(r);
    return -1;
  }
  std::string LastBody(int fn) {
    // The calls are scanned from the back so the latest request of that function wins; "none"
    // means it was never sent.
    auto calls = fake_.Calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->functionNo == fn) return it->request.substr(it->request.find("|pw|") + 4);
    return "none";
  }
  int Sent(int fn) {
    int n = 0;
    // Counts over the fake's whole history, so callers compare before and after values.
    for (const auto& c : fake_.Calls()) n += c.functionNo == fn;
    return n;
  }
  void HoldQuote(const std::string& last, const std::string& bid, const std::string& ask, const std::string& upper,
                 const std::string& lower) {
    // The scripted plain answer serves the request that registering the order quote sends; the
    // assertion requires the push to be accepted.
    fake_.Script({{0, "A|||Y|"}});
    quotes_.RegisterOrderQuote("DCE", "m2705");
    ASSERT_TRUE(quotes_.OnQuotePush(QuotePush(last, bid, ask, upper, lower)));
  }

  // The list the page writes into, with the page's own 20 columns.
  views::ListRows rows_{Page::Columns()};
  QuoteTable quotes_;
  MessageTarget* window_ = nullptr;
  // The page keeps one fixed target from construction, while a real window exists only inside Run
  // or a manual pump, so Forward bridges the two.
  struct Forward : MessageTarget {
    CondOrderPageTest* t;
    explicit Forward(CondOrderPageTest* test) : t(test) {}
    // Outside Run nothing answers: a completion is dropped (and the
    // expectations on it fail).
    intptr_t Send(unsigned m, uintptr_t w, intptr_t l) override { return t->window_ ? t->window_->Send(m, w, l) : 0; }
    void Post(unsigned m, uintptr_t w, intptr_t l) override {
      if (t->window_) t->window_->Post(m, w, l);
    }
  } forward_{this};
  // Declared after rows_, quotes_ and forward_, so members built in declaration order exist before
  // the page takes them; true gives the page the stop-order right.
  Page page_{rows_, &forward_, &quotes_, true};
  std::vector<std::pair<std::string, int>> alerts_;
  int chained_ = 0;
};

TEST_F(CondOrderPageTest, ListFiltersSortsAndWaitsForTheStopPage) {
  EXPECT_EQ(rows_.columnCount(), 20);
  // Four states: 12 active, 123 paused with the ">=" trigger, 9 deleted, and 40 with an unknown
  // state code.
  std::vector<CondOrderInfo> orders = {Cond("12", "1"), Cond("123", "0", "99999", "3200"), Cond("9", "d"),
                                       Cond("40", "x")};
  orders[0].f[C::kOrderStatus] = "c";
  orders[0].f[C::kOrderNo] = "O5";
  // A count row of 4, then one row per order.
  fake_.Script({{0, "A|||Y|4|"}, {0, Row(orders[0])}, {0, Row(orders[1])}, {0, Row(orders[2])}, {0, Row(orders[3])}});
  Run([&] { page_.Query(); });
  EXPECT_TRUE(page_.loaded());
  EXPECT_EQ(chained_, 1) << "with the stop-order right the stop page is asked first";
  EXPECT_EQ(rows_.size(), 0u) << "the list waits for the stop page's refresh request";
  int sends = fake_.SendCount();
  page_.OnRefreshRequest();
  EXPECT_EQ(fake_.SendCount(), sends) << "loaded: filled from the store";
  // 9 is missing because deleted orders are hidden by default; 40 stays and shows the error state
  // name.
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"12", "123", "40"}));
  // Column 14 is the error text that later replies fill; columns 15 and 16 are the reference name
  // and the trigger text.
  EXPECT_EQ(rows_.row(0).cells,
            (std::vector<std::string>{"12", GBK("激活"), "O5", GBK("全部成交"), "m2705", GBK("卖"), GBK("平仓"),
                                      GBK("投机"), "3150", "2", "TD1", "S2", "DCE", "", "", GBK("卖出价"), "<=3100",
                                      "1", "1", "0"}));
  EXPECT_EQ(rows_.cell(1, 1), GBK("暂停"));
  EXPECT_EQ(rows_.cell(1, 16), ">=3200") << "99999 below means the >= trigger";
  EXPECT_EQ(rows_.cell(2, 1), GBK("错误"));

  // Sorting: only the number column, ascending first.
  page_.HeaderClicked(0);
  // The numbers sort as numbers: 12 < 40 < 123, where text order would give 12, 123, 40.
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"12", "40", "123"}));
  page_.HeaderClicked(0);
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"123", "40", "12"}));
  // Other headers do not re-sort.
  page_.HeaderClicked(4);
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"123", "40", "12"}));

  // The two boxes. A stop order's link text "zs:123" also hides 12.
  page_.SetShowDeleted(true);
  // Changing a box refills the list in store order and drops the earlier sort.
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"12", "123", "9", "40"}));
  StopOrderInfo stop;
  stop.f[StopOrderInfo::kCondOrderNo] = "zy:40 zs:123";
  StopOrderList() = {stop};
  page_.SetHideStopConds(true);
  // "zy:40" hides 40 and "zs:123" hides both 123 and 12, since "zs:12" occurs inside it; with
  // deleted shown, only 9 is left.
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"9"}));
  StopOrderList()[0].f[StopOrderInfo::kCondOrderNo] = "zy:4 zs:1234";
  page_.SetHideStopConds(true);
  // 40 comes back because "zy:40" does not occur in "zy:4 zs:1234".
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"9", "40"})) << "zs:1234 holds zs:12 and zs:123";
  page_.SetHideStopConds(false);
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"12", "123", "9", "40"}));
  // While a stop-order query refills the stop list, it is not read.
  RequestSlot* held = AcquireRequestBatch(GBK("查询止损止盈单"), 1);
  ASSERT_NE(held, nullptr);
  page_.SetHideStopConds(true);
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"12", "123", "9", "40"}));
  ReleaseRequestBatch();
  page_.OnRefreshRequest();
  // Once the batch is released, the next refresh request applies the filter.
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"9", "40"})) << "the refresh after it hides them";
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(CondOrderPageTest, WithoutTheStopRightTheQueryFillsAtOnce) {
  // Without the stop right, Query fills the rows on its own completion and never calls
  // postStopChain, so the test pumps by hand.
  Page plain(rows_, &forward_, &quotes_, false);
  plain.postStopChain = [this] { ++chained_; };
  fake_.Script({{0, "A|||Y|1|"}, {0, Row(Cond("3", "1"))}});
  int seen = 0;
  QueueMessageTarget window([&](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
    ++seen;
    plain.OnCompletion(*reinterpret_cast<RequestSlot*>(lp));
    return 0;
  });
  window_ = &window;
  plain.Query();
  window.PumpUntil([&] { return seen > 0; }, 5s);
  window_ = nullptr;
  EXPECT_EQ(chained_, 0);
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"3"}));
}

TEST_F(CondOrderPageTest, OnlyTheUsersQueryReportsItsFailure) {
  fake_.Script({{0, "A|||Y|0|"}});
  // A refresh request on an unloaded page queries, but an empty answer raises no alert.
  Run([&] { page_.OnRefreshRequest(); });
  EXPECT_EQ(Sent(kFnQueryCondOrders), 1) << "not loaded: the refresh request queries";
  EXPECT_TRUE(alerts_.empty());
  EXPECT_FALSE(page_.autoQuery());
  EXPECT_FALSE(page_.loaded());

  fake_.Script({{0, "A|||Y|0|"}});
  // An explicit Query reports the empty answer with alert kind 3 and the page stays unloaded.
  Run([&] { page_.Query(); });
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], std::make_pair(GBK("查询条件单时，没有数据！"), 3));
  EXPECT_FALSE(page_.loaded());

  RequestSlot* held = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(held, nullptr);
  // With another batch held, Query shows a busy prompt naming that batch's operation and sends
  // nothing.
  page_.Query();
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("查询条件单时，通讯忙：正在查询持仓"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));
  page_.OnRefreshRequest();
  EXPECT_FALSE(page_.autoQuery()) << "a busy link leaves the next refresh request to try again";
  ReleaseRequestBatch();
}

TEST_F(CondOrderPageTest, RepliesLandOnTheRowThatShowsTheOrder) {
  shell::AppSettings().SDCKKKP = 1;
  // Store order is 5, 7, 6, 8 while the rows show 8, 6, 5. Each reply must therefore find its row
  // by order number, not by store index.
  Load({Cond("5", "1"), Cond("7", "d"), Cond("6", "1"), Cond("8", "0")});
  page_.HeaderClicked(0);
  page_.HeaderClicked(0);  // descending: 8 6 5, 7 hidden
  ASSERT_EQ(Numbers(), (std::vector<std::string>{"8", "6", "5"}));

  struct Case {
    int row;
    std::function<void(int)> act;
    const char* state;
    int purpose;
  } cases[] = {
      {1, [&](int r) { page_.MenuPause(r); }, "0", kCondPause},
      {0, [&](int r) { page_.MenuActivate(r); }, "1", kCondActivate},
  };
  for (const auto& c : cases) {
    std::string no = rows_.cell(static_cast<size_t>(c.row), 0);
    CondOrderInfo changed = Cond(no, c.state);
    changed.f[C::kErrorText] = "changed " + no;
    fake_.Script({{0, Reply(changed)}});
    prompts_.answers = {kAnswerYes};
    Run([&] { c.act(c.row); });
    // The body is the number followed by the new state.
    EXPECT_EQ(LastBody(kFnChangeCondOrderState), no + "|" + c.state + "|");
    EXPECT_EQ(rows_.cell(static_cast<size_t>(c.row), 1), CondStateName(c.state)) << no;
    EXPECT_EQ(rows_.cell(static_cast<size_t>(c.row), 14), "changed " + no);
    // The store entry becomes the whole reply record, including its error text.
    EXPECT_EQ(CondOrderList()[static_cast<size_t>(IndexOfCondOrder(no))], changed);
  }
  EXPECT_EQ(rows_.cell(2, 14), "") << "row of 5 untouched";

  // A modification through the ticket: double-click, new price, submit.
  page_.DoubleClick(RowOf("5"));
  page_.SetPrice("3160");
  CondOrderInfo modified = Cond("5", "1");
  modified.f[C::kPrice] = "3160";
  fake_.Script({{0, Reply(modified)}});
  Run([&] { page_.Submit(); });
  EXPECT_EQ(GetField(LastBody(kFnModifyCondOrder), 18), "5");
  EXPECT_EQ(rows_.cell(static_cast<size_t>(RowOf("5")), 8), "3160");
  EXPECT_FALSE(page_.modifyMode()) << "a submission ends modify mode";

  // Deleting: the row goes while deleted orders are hidden, stays otherwise.
  fake_.Script({{0, "A|||Y|6|"}});
  prompts_.answers = {kAnswerYes};
  Run([&] { page_.MenuDelete(RowOf("6")); });
  EXPECT_EQ(prompts_.shown.back().text, GBK("删除条件单：6？"));
  EXPECT_EQ(prompts_.shown.back().caption, GBK("删除条件单确认"));
  EXPECT_EQ(LastBody(kFnDeleteCondOrder), "6|");
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"8", "5"}));
  // Index 2 in load order is 6: it is marked deleted in the store but not removed from it.
  EXPECT_EQ(CondOrderList()[2].condState(), "d") << "the entry stays in the store";

  page_.SetShowDeleted(true);
  fake_.Script({{0, "A|||Y|8|"}});
  prompts_.answers = {kAnswerYes};
  Run([&] { page_.MenuDelete(RowOf("8")); });
  ASSERT_GE(RowOf("8"), 0);
  EXPECT_EQ(rows_.cell(static_cast<size_t>(RowOf("8")), 1), GBK("删除"));

  // A new order joins at the bottom.
  fake_.Script({{0, Reply(Cond("11", "1"))}});
  page_.SelectContract("m2705");
  page_.FocusChanged(Page::kPrice);
  page_.SetQuantity("1");
  page_.SetPrice("3150");
  page_.SetTrigger("3100");
  Run([&] { page_.Submit(); });
  EXPECT_EQ(Numbers().back(), "11");
  EXPECT_EQ(CondOrderList().back().condOrderNo(), "11");

  // A refusal alerts and leaves the list alone.
  fake_.Script({{0, "A|||N|9|" + GBK("条件单已触发") + "|"}});
  prompts_.answers = {kAnswerYes};
  Run([&] { page_.MenuPause(RowOf("11")); });
  EXPECT_EQ(alerts_.back(), std::make_pair(GBK("修改条件单状态时，出错：条件单已触发"), 3));
  EXPECT_EQ(rows_.cell(static_cast<size_t>(RowOf("11")), 1), GBK("激活"));
}

TEST_F(CondOrderPageTest, TheMenuAsksAndSendsOnlyWhatChangesSomething) {
  // Covers each menu case that asks but does not send: a state it already has, a No answer, or a
  // deleted order. The last case is the only one that sends.
  Load({Cond("1", "0"), Cond("2", "1"), Cond("3", "d")});
  page_.SetShowDeleted(true);
  struct Case {
    const char* name;
    std::function<void(int)> act;
    int row;
    int answer;
    const char* text;
    const char* caption;
    bool sends;
  } cases[] = {
      {"pause a paused order", [&](int r) { page_.MenuPause(r); }, 0, kAnswerYes, UTF8_TEXT("暂停条件单：1？"),
       UTF8_TEXT("暂停条件单确认"), false},
      {"activate an active order", [&](int r) { page_.MenuActivate(r); }, 1, kAnswerYes, UTF8_TEXT("激活条件单：2？"),
       UTF8_TEXT("激活条件单确认"), false},
      {"pause answered No", [&](int r) { page_.MenuPause(r); }, 1, kAnswerNo, UTF8_TEXT("暂停条件单：2？"),
       UTF8_TEXT("暂停条件单确认"), false},
      {"delete answered No", [&](int r) { page_.MenuDelete(r); }, 0, kAnswerNo, UTF8_TEXT("删除条件单：1？"),
       UTF8_TEXT("删除条件单确认"), false},
      {"delete a deleted order", [&](int r) { page_.MenuDelete(r); }, 2, kAnswerYes,
       UTF8_TEXT("已被删除的条件单不能操作！"), UTF8_TEXT("错误"), false},
      {"pause a deleted order", [&](int r) { page_.MenuPause(r); }, 2, kAnswerYes,
       UTF8_TEXT("已被删除的条件单不能操作！"), UTF8_TEXT("系统信息"), false},
      {"activate a paused order", [&](int r) { page_.MenuActivate(r); }, 0, kAnswerYes, UTF8_TEXT("激活条件单：1？"),
       UTF8_TEXT("激活条件单确认"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.shown.clear();
    prompts_.answers = {c.answer};
    int sends = fake_.SendCount();
    // A reply is scripted every time, so only a real send consumes it and the send count tells the
    // cases apart.
    fake_.Script({{0, Reply(Cond("1", "1"))}});
    Run([&] { c.act(c.row); });
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].text, Utf8ToGbk(c.text));
    EXPECT_EQ(prompts_.shown[0].caption, Utf8ToGbk(c.caption));
    EXPECT_EQ(fake_.SendCount() - sends, c.sends ? 1 : 0);
  }
  // A busy link: the builder's text in a box.
  RequestSlot* held = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(held, nullptr);
  prompts_.shown.clear();
  prompts_.answers = {kAnswerYes};
  // The busy text comes from DeleteCondOrder's own busy branch.
  page_.MenuDelete(1);
  EXPECT_EQ(prompts_.shown.back().text, GBK("删除条件单，通讯忙：正在查询持仓"));
  EXPECT_EQ(prompts_.shown.back().caption, GBK("系统信息"));
  ReleaseRequestBatch();
}

TEST_F(CondOrderPageTest, DoubleClickLoadsTheOrderForModification) {
  shell::AppSettings().SDCKKKP = 1;
  // The sentinel below and 3200 above make this a ">=" trigger; the other fields test how each
  // code maps back onto the ticket.
  CondOrderInfo above = Cond("4", "1", "99999", "3200");
  above.f[C::kHedgeFlag] = "1";
  above.f[C::kBuySell] = "0";
  above.f[C::kOpenClose] = "2";
  above.f[C::kTriggerPriceType] = "1";
  Load({Cond("3", "d"), above});
  page_.SetShowDeleted(true);
  page_.SetQuantity("9");
  // Row 0 is the deleted order 3, so modification is refused and the quantity typed before stays.
  page_.DoubleClick(0);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("已被删除的条件单不能修改！"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));
  EXPECT_EQ(page_.quantity(), "9") << "the ticket is left as it was";
  EXPECT_FALSE(page_.modifyMode());

  page_.DoubleClick(1);
  EXPECT_TRUE(page_.modifyMode());
  EXPECT_EQ(page_.numberLabel(), "4");
  EXPECT_TRUE(page_.hedge());
  EXPECT_EQ(page_.side(), Page::kBuy);
  EXPECT_EQ(page_.openClose(), Page::kCloseToday);
  EXPECT_EQ(page_.reference(), Page::kBid);
  EXPECT_EQ(page_.contractText(), "m2705");
  EXPECT_EQ(page_.nameLabel(), GBK("豆粕2705"));
  EXPECT_EQ(page_.quantity(), "2");
  EXPECT_EQ(page_.price(), "3150");
  // Each code entry shows seat, trade code and exchange in padded columns.
  EXPECT_EQ(page_.codeEntries(), (std::vector<std::string>{"S2  |TD1     |DCE|"}));
  EXPECT_EQ(page_.comparisonText(), GBK("大于等于"));
  EXPECT_EQ(page_.trigger(), "3200");
  EXPECT_EQ(page_.focus(), Page::kPrice);
  // SDCKKKP is set, so loading the contract does not query quantities.
  EXPECT_EQ(Sent(kFnQueryOpenableLots), 0) << "SDCKKKP set: no quantity query";

  // Locked: the side and the contract do not change; "清空" ends the mode.
  page_.SetSide(Page::kSell);
  page_.TypeContract("cu2702");
  EXPECT_EQ(page_.side(), Page::kBuy);
  EXPECT_EQ(page_.contractText(), "m2705");
  // Clearing resets the contract, reference, hedge and focus but keeps the side.
  page_.ClearClicked();
  EXPECT_FALSE(page_.modifyMode());
  EXPECT_EQ(page_.contractText(), "");
  EXPECT_EQ(page_.reference(), Page::kLast);
  EXPECT_FALSE(page_.hedge());
  EXPECT_EQ(page_.focus(), Page::kContract);
  EXPECT_EQ(page_.side(), Page::kBuy) << "the side keeps its value";
}

TEST_F(CondOrderPageTest, SideSetsTheComparisonAndSubmitChecksInOrder) {
  // Buy gives the ">=" comparison and sell the "<=" comparison.
  EXPECT_EQ(page_.comparisonText(), GBK("大于等于"));
  page_.SetSide(Page::kSell);
  EXPECT_EQ(page_.comparisonText(), GBK("小于等于"));
  page_.SetSide(Page::kBuy);
  EXPECT_EQ(page_.comparisonText(), GBK("大于等于"));

  struct Case {
    const char* contract;
    const char* quantity;
    const char* price;
    const char* refusal;
  } cases[] = {
      {"", "1", "3150", UTF8_TEXT("合约号为空")},
      {"xx01", "1", "3150", UTF8_TEXT("交易编码为空")},
      {"m2705", "", "3150", UTF8_TEXT("委托数量为空")},
      {"m2705", "1", " ", UTF8_TEXT("委托价格为空")},
  };
  shell::AppSettings().SDCKKKP = 1;
  for (const auto& c : cases) {
    page_.ClearClicked();
    page_.TypeContract(c.contract);
    page_.FocusChanged(Page::kOther);
    page_.SetQuantity(c.quantity);
    page_.SetPrice(c.price);
    prompts_.shown.clear();
    page_.Submit();
    ASSERT_EQ(prompts_.shown.size(), 1u) << c.refusal;
    EXPECT_EQ(prompts_.shown[0].text, Utf8ToGbk(c.refusal));
    EXPECT_EQ(prompts_.shown[0].caption, GBK("错误"));
  }
  // No refused submission reaches the link.
  EXPECT_EQ(fake_.SendCount(), 0);
}

TEST_F(CondOrderPageTest, PriceChecksAskBeforeSending) {
  shell::AppSettings().SDCKKKP = 1;
  // last 3200, bid 3199, ask 3201, limits 3000..3400
  HoldQuote("3200", "3199", "3201", "3400", "3000");
  struct Case {
    const char* price;
    const char* trigger;
    int side;
    int reference;
    std::vector<const char*> questions;
  } cases[] = {
      {"2999.5", "3300", Page::kBuy, Page::kLast, {UTF8_TEXT("委托价格小于跌停价！继续？")}},
      {"3400.5", "3300", Page::kBuy, Page::kLast, {UTF8_TEXT("委托价格大于涨停价！继续？")}},
      {"3150", "3401", Page::kSell, Page::kLast,
       {UTF8_TEXT("触发价格大于涨停价！继续？"), UTF8_TEXT("触发价格大于最新价！继续？")}},
      {"3150", "3201.5", Page::kSell, Page::kAsk, {UTF8_TEXT("触发价格大于卖出价！继续？")}},
      {"3150", "3199.5", Page::kSell, Page::kBid, {UTF8_TEXT("触发价格大于买入价！继续？")}},
      {"3150", "3199", Page::kSell, Page::kBid, {}},
      {"3150", "2999", Page::kBuy, Page::kLast,
       {UTF8_TEXT("触发价格小于跌停价！继续？"), UTF8_TEXT("触发价格小于最新价！继续？")}},
      {"3150", "3200.5", Page::kBuy, Page::kAsk, {UTF8_TEXT("触发价格小于卖出价！继续？")}},
      {"3150", "3198", Page::kBuy, Page::kBid, {UTF8_TEXT("触发价格小于买入价！继续？")}},
      {"3150", "3201", Page::kBuy, Page::kAsk, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.price) + " " + c.trigger);
    // Every question answered No sends nothing; Yes to all sends.
    for (bool yes : {false, true}) {
      page_.ClearClicked();
      page_.SetSide(c.side);
      // The contract is typed in upper case while the quote was registered as m2705.
      page_.TypeContract("M2705");
      page_.FocusChanged(Page::kOther);
      page_.SetQuantity("1");
      page_.SetPrice(c.price);
      page_.SetReference(c.reference);
      page_.SetTrigger(c.trigger);
      prompts_.shown.clear();
      // One answer per expected question; a No stops at the first.
      prompts_.answers.assign(c.questions.size(), yes ? kAnswerYes : kAnswerNo);
      int sends = Sent(kFnPlaceCondOrder);
      fake_.Script({{0, Reply(Cond("1", "1"))}});
      Run([&] { page_.Submit(); });
      std::vector<std::string> asked;
      for (const auto& s : prompts_.shown) {
        EXPECT_EQ(s.caption, GBK("警告"));
        asked.push_back(s.text);
      }
      std::vector<std::string> expected;
      for (const char* q : c.questions) expected.push_back(Utf8ToGbk(q));
      if (!yes && !expected.empty()) expected.resize(1);  // No stops at the first question
      EXPECT_EQ(asked, expected);
      bool sent = Sent(kFnPlaceCondOrder) > sends;
      EXPECT_EQ(sent, yes || c.questions.empty());
      if (sent) {
        // The price is sent as typed, with "2999.5" keeping its half tick.
        EXPECT_EQ(GetField(LastBody(kFnPlaceCondOrder), 9), c.price) << "the price as typed";
        EXPECT_EQ(page_.contractText(), "") << "a handed-over request clears the ticket";
      }
    }
  }
}

TEST_F(CondOrderPageTest, TheContractBoxLoadsCodesLotsAndQuantities) {
  // The custom list gives m2705 a default of 5 lots, and shortcut 5 maps to "M2705" in the other
  // case.
  shell::CustomContractInfo meal;
  meal.contract = "m2705";
  meal.defaultLots = "5";
  shell::CustomContractList() = {meal};
  shell::ShortcutKeyStore()[5].shortcut = "M2705";

  // A shortcut key, a name in the other case: the stored code, on to the
  // quantity; leaving the box loads the contract.
  const std::vector<FakeAnswer> quantities = {{0, "A|||Y|7|"}, {0, "A|||Y|1|"}, {0, "A|||Y|x|50000.00|2|1|"}};
  fake_.Script(quantities);
  Run([&] { page_.TypeContract("5"); });
  EXPECT_EQ(page_.contractText(), "m2705");
  EXPECT_EQ(page_.focus(), Page::kPrice) << "a default quantity: on to the price";
  EXPECT_EQ(page_.nameLabel(), GBK("豆粕2705"));
  EXPECT_EQ(page_.codeEntries(), (std::vector<std::string>{"S2  |TD1     |DCE|"}));
  EXPECT_EQ(page_.selectedCode(), 0);
  EXPECT_EQ(page_.quantity(), "5") << "the custom list's default quantity";
  // The quantity query went out unless SDCKKKP: 5304 and 5468 in one batch.
  EXPECT_EQ(LastBody(kFnQueryClosableLots), "m2705|DCE|0|0|S2|TD1|");
  EXPECT_EQ(page_.availableText(), GBK("可用:50000.00  可开:7  可平:2/1"));

  page_.ClearClicked();
  // Shortcut 3 yields "cu", which names no contract, so it stays as typed and focus remains in the
  // box.
  page_.TypeContract("3");
  EXPECT_EQ(page_.contractText(), "cu") << "a product text that names no contract stays";
  EXPECT_EQ(page_.focus(), Page::kContract);
  fake_.Script(quantities);
  Run([&] { page_.TypeContract("CU2702"); });
  EXPECT_EQ(page_.contractText(), "cu2702");
  // Both cu2702 codes sit on seat S1 from SetUp; without a default quantity, focus goes to the
  // quantity.
  EXPECT_EQ(page_.codeEntries(), (std::vector<std::string>{"S1  |TC1     |SHFE|", "S1  |TC2     |SHFE|"}));
  EXPECT_EQ(page_.quantity(), "") << "no default quantity for copper";
  EXPECT_EQ(page_.focus(), Page::kQuantity);
}

TEST_F(CondOrderPageTest, SteppersUseTheTickAndNeverGoBelowZero) {
  struct Case {
    const char* contract;
    Page::Control edit;
    const char* start;
    bool up;
    const char* result;
  } cases[] = {
      {"au2706", Page::kPrice, "480.5", true, "480.52"},
      {"au2706", Page::kTrigger, "480.5", false, "480.48"},
      {"cu2702", Page::kPrice, "10", false, "0"},
      {"cu2702", Page::kPrice, "5", false, "5"},  // would go negative: not applied
      {"xx01", Page::kTrigger, "3", true, "4"},   // unknown contract: tick 1
      {"m2705", Page::kQuantity, "1", false, "0"},
      {"m2705", Page::kQuantity, "0", false, "0"},
      {"m2705", Page::kQuantity, "", true, "1"},
  };
  shell::AppSettings().SDCKKKP = 1;
  for (const auto& c : cases) {
    page_.ClearClicked();
    page_.TypeContract(c.contract);
    if (c.edit == Page::kPrice) page_.SetPrice(c.start);
    if (c.edit == Page::kTrigger) page_.SetTrigger(c.start);
    if (c.edit == Page::kQuantity) page_.SetQuantity(c.start);
    page_.Step(c.edit, c.up);
    const std::string& got = c.edit == Page::kPrice     ? page_.price()
                             : c.edit == Page::kTrigger ? page_.trigger()
                                                        : page_.quantity();
    EXPECT_EQ(got, c.result) << c.contract << " " << c.start;
  }
}

TEST_F(CondOrderPageTest, HedgeAsksFirst) {
  // Turning hedge on asks each time and a No leaves it off; turning it off asks nothing.
  prompts_.answers = {kAnswerNo, kAnswerYes};
  page_.SetHedge(true);
  EXPECT_FALSE(page_.hedge());
  page_.SetHedge(true);
  EXPECT_TRUE(page_.hedge());
  ASSERT_EQ(prompts_.shown.size(), 2u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("选用保值方式下单。"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("提示确认"));
  page_.SetHedge(false);
  EXPECT_EQ(prompts_.shown.size(), 2u);
}

}  // namespace
}  // namespace vk
