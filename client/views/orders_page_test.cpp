// The orders page and MergeOrderUpdate, driven as plain classes: the merge
// rules, one-row updates under each filter, cancel one and cancel all with
// their questions, the related-orders menu, sorting and completions.
#include "client/views/orders_page.h"

#include <gtest/gtest.h>

#include <cstring>

#include "client/link/request_worker.h"
#include "client/requests/requests.h"
#include "client/shell/alerts.h"
#include "client/shell/settings.h"
#include "client/shell/shell_test_support.h"
#include "client/views/order_feed.h"
#include "client/views/page_columns.h"
#include "client/views/page_hooks.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk::views {
namespace {

using F = OrderInfo::Field;

// Counts only the observer calls that end a change (reset, append, cell change, insert, remove)
// and leaves the "about to" and reorder hooks empty, so a test can tell a one-row update from a
// rebuild of the whole list.
struct Events : ListRowsObserver {
  int resets = 0, appends = 0, changes = 0, inserts = 0, removes = 0;
  void RowsAboutToReset() override {}
  void RowsReset() override { ++resets; }
  void RowsAboutToAppend(size_t, size_t) override {}
  void RowsAppended() override { ++appends; }
  void CellsChanged(size_t, int, int) override { ++changes; }
  void RowsAboutToReorder() override {}
  void RowsReordered() override {}
  void RowAboutToInsert(size_t) override {}
  void RowInserted() override { ++inserts; }
  void RowAboutToRemove(size_t) override {}
  void RowRemoved() override { ++removes; }
};

// A full record with 10 lots, 10 remaining, seat S1 and stamp "000000000001", and names made from
// the status and the codes "0". Filled lots stay empty, so a test can see whether a merge wrote
// them.
OrderInfo Order(const std::string& no, const std::string& status, const std::string& lots = "10",
                const std::string& remaining = "10", const std::string& stamp = "000000000001") {
  OrderInfo o;
  o.f[F::kOrderNo] = no;
  o.f[F::kExchange] = "SHFE";
  o.f[F::kContract] = "cu2702";
  o.f[F::kStatus] = status;
  o.f[F::kStatusName] = OrderStatusName(status);
  o.f[F::kBuySellName] = BuySellText("0");
  o.f[F::kOpenCloseName] = OpenCloseText("0");
  o.f[F::kHedgeName] = HedgeText("0");
  o.f[F::kLots] = lots;
  o.f[F::kRemainingLots] = remaining;
  o.f[F::kPrice] = "3120";
  o.f[F::kTradeCode] = "TC1";
  o.f[F::kSeat] = "S1";
  o.f[F::kUpdateStamp] = stamp;
  return o;
}

// A sparse record like a feed update: only number, seat, status, its name, remaining lots and
// stamp are set. Every other field is empty, and a merge must leave those stored values alone.
OrderInfo Update(const std::string& no, const std::string& status, const std::string& remaining,
                 const std::string& stamp) {
  OrderInfo u;
  u.f[F::kOrderNo] = no;
  u.f[F::kSeat] = "S1";
  u.f[F::kStatus] = status;
  u.f[F::kStatusName] = OrderStatusName(status);
  u.f[F::kRemainingLots] = remaining;
  u.f[F::kUpdateStamp] = stamp;
  return u;
}

// Each test starts with recorded prompts, an alert center that writes to notify.txt under the data
// root with a fixed 9:30:00 clock and link state 1, default page hooks and an empty OrderList.
class OrdersPageTest : public shell::testing::DataRootTest {
 protected:
  void SetUp() override {
    DataRootTest::SetUp();
    SetPrompts(&prompts_);
    shell::AlertCenter::Services s;
    s.notificationPath = [this] { return Host("notify.txt").string(); };
    s.clock = [](int& h, int& m, int& sec) { h = 9, m = 30, sec = 0; };
    s.linkState = [] { return 1; };
    center_ = std::make_unique<shell::AlertCenter>(settings_, s);
    shell::SetAlertCenter(center_.get());
    // PageHooks is global, so it is reset here and again in TearDown; otherwise a hook lambda that
    // captured one test's locals would outlive that test.
    PageHooks() = TradingPageHooks{};
    OrderList().clear();
    rows_.SetObserver(&events_);
  }
  void TearDown() override {
    PageHooks() = TradingPageHooks{};
    // The global alert center is unset before center_ is destroyed with the fixture, so no pointer
    // to it is left behind.
    shell::SetAlertCenter(nullptr);
    SetPrompts(nullptr);
    DataRootTest::TearDown();
  }
  std::string Notifications() const { return Read("notify.txt"); }
  // The page drawn from these orders, as a finished query draws it.
  void Loaded(std::vector<OrderInfo> orders) {
    OrderList() = std::move(orders);
    // A zero-initialised slot has status 0, a success, so the query tag makes the page draw
    // OrderList as a finished query would.
    RequestSlot slot{};
    slot.callerTag = OrdersPage::kQueryTag;
    page_.OnCompletion(slot);
    // The counters are zeroed after the load, so a test counts only the row events that follow it.
    events_ = Events{};
  }
  // Cells of one column from top to bottom, in the rows' present order, which is the sorted order
  // after a header click.
  std::vector<std::string> Column(int column) const {
    std::vector<std::string> out;
    for (size_t r = 0; r < rows_.size(); ++r) out.push_back(rows_.cell(r, column));
    return out;
  }

  RecordingPrompts prompts_;
  shell::Settings settings_;
  std::unique_ptr<shell::AlertCenter> center_;
  // rows_ is declared before page_, so it exists when page_ takes its reference. page_ has the
  // stop-order feature on, popup ticket mode off and no window.
  ListRows rows_{OrdersColumns()};
  Events events_;
  OrdersPage page_{rows_, nullptr, true, false};
};

// ---- MergeOrderUpdate ------------------------------------------------------------------------

TEST_F(OrdersPageTest, MergeRules) {
  struct Case {
    const char* name;
    OrderInfo update;
    MergeResult result;
    std::string status, filled;  // of order 1 afterwards
  };
  // Each case starts from order 1 with status "a", 10 lots and no filled lots. With a newer stamp
  // and 3 remaining, filled becomes 10 - 3 = 7. With an empty stamp and 0 remaining, filled
  // becomes 10. An update from seat S2 counts as another order.
  const std::vector<Case> table = {
      {"same stamp: ignored", Update("1", "p", "3", "000000000001"), MergeResult::kIgnored, "a", ""},
      {"older stamp: ignored", Update("1", "p", "3", "000000000000"), MergeResult::kIgnored, "a", ""},
      {"newer stamp, partly filled: lots minus remaining", Update("1", "p", "3", "000000000002"),
       MergeResult::kChanged, "p", "7"},
      {"empty stamp: always merged", Update("1", "c", "0", ""), MergeResult::kChanged, "c", "10"},
      {"cancelled: filled lots as sent", [] {
         OrderInfo u = Update("1", "b", "3", "000000000003");
         u.f[F::kFilledLots] = "7";
         return u;
       }(), MergeResult::kChanged, "b", "7"},
      {"another seat is another order, dropped with status c", [] {
         OrderInfo u = Update("1", "c", "0", "000000000003");
         u.f[F::kSeat] = "S2";
         return u;
       }(), MergeResult::kIgnored, "a", ""},
      {"unknown order with status c: dropped", Update("9", "c", "0", "000000000003"), MergeResult::kIgnored, "a", ""},
      {"unknown order with status a: appended", Update("9", "a", "10", "000000000003"), MergeResult::kAppended, "a",
       ""},
  };
  for (const Case& c : table) {
    // The case name labels any failure. OrderList is reset on each pass, so the cases do not
    // affect one another.
    SCOPED_TRACE(c.name);
    OrderList() = {Order("1", "a")};
    EXPECT_EQ(MergeOrderUpdate(c.update), c.result);
    const OrderInfo& r = OrderList()[0];
    EXPECT_EQ(r.f[F::kStatus], c.status);
    EXPECT_EQ(r.f[F::kFilledLots], c.filled);
    EXPECT_EQ(r.f[F::kUpdateStamp], "000000000001") << "the stored stamp stays";
    EXPECT_EQ(r.f[F::kContract], "cu2702") << "empty update fields change nothing";
    // Only an appended update grows the list, to two records.
    EXPECT_EQ(OrderList().size(), c.result == MergeResult::kAppended ? 2u : 1u);
  }
  // An unknown order first seen through a fill is listed whatever its status.
  OrderList() = {};
  // With UnknownOrder::kAppend, an unknown order with status "c" is still added, although the
  // table's calls drop it.
  EXPECT_EQ(MergeOrderUpdate(Update("9", "c", "0", "1"), UnknownOrder::kAppend), MergeResult::kAppended);
}

TEST_F(OrdersPageTest, OrderIndexSurvivesARefilledList) {
  OrderList() = {Order("1", "a"), Order("2", "a")};
  // Order 2 is merged at index 1 here. After the refill below, index 1 holds order 1.
  EXPECT_EQ(MergeOrderUpdate(Update("2", "p", "5", "")), MergeResult::kChanged);
  // A query refills the list in another order: the index is checked, not trusted.
  OrderList() = {Order("2", "a"), Order("1", "a")};
  // 99 is a sentinel, so the check below proves that the merge wrote the index it used.
  size_t at = 99;
  EXPECT_EQ(MergeOrderUpdate(Update("1", "p", "4", ""), UnknownOrder::kByStatus, &at), MergeResult::kChanged);
  EXPECT_EQ(at, 1u);
  // Worked: order 1 has 10 lots and 4 remaining, so filled is 6. Order 2, now at index 0, keeps
  // status "a".
  EXPECT_EQ(OrderList()[1].f[F::kFilledLots], "6");
  EXPECT_EQ(OrderList()[0].f[F::kStatus], "a");
}

// ---- one row per update ------------------------------------------------------------------------

TEST_F(OrdersPageTest, UpdatesTouchOneRowUnderEachFilter) {
  // Order 3 is fully filled (status "c", 0 remaining), so the filters below treat it as not
  // cancellable.
  Loaded({Order("1", "a"), Order("2", "a"), Order("3", "c", "10", "0")});
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2", "3"}));

  // Worked: 4 of 10 remaining gives 6 in column 8 (成交手数) of row 1, with one cell change and no
  // reset.
  MergeOrderUpdate(Update("2", "p", "4", "000000000002"));
  EXPECT_EQ(rows_.cell(1, 8), "6") << "filled lots";
  EXPECT_EQ(events_.changes, 1);
  EXPECT_EQ(events_.resets, 0) << "a merge never rebuilds the list";

  // 可撤: an order that can no longer be cancelled loses its row.
  page_.SetFilter(OrdersPage::kCancellable);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2"}));
  events_ = Events{};
  // Status "d" takes order 1 out of the 可撤 filter, so exactly one RowRemoved follows.
  MergeOrderUpdate(Update("1", "d", "10", "000000000002"));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"2"}));
  EXPECT_EQ(events_.removes, 1);
  EXPECT_EQ(events_.resets, 0);

  // 不可撤: the fully filled order comes in at its place in the list.
  page_.SetFilter(OrdersPage::kNotCancellable);
  // Under 不可撤 the list shows order 1 (now "d") and order 3.
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "3"}));
  events_ = Events{};
  // Order 2 becomes fully filled and is inserted between 1 and 3, at its OrderList position, not
  // at the bottom.
  MergeOrderUpdate(Update("2", "c", "0", "000000000003"));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(events_.inserts, 1);

  // A new order shows at the bottom whatever the filter, scrolled to.
  size_t scrolled = 0;
  page_.scrollTo = [&](size_t r) { scrolled = r; };
  // Order 4 is unknown with status "a". It is appended and shown at the bottom, although "a" fails
  // the 不可撤 filter, and scrollTo gets its index 3.
  MergeOrderUpdate(Update("4", "a", "10", "000000000001"));
  EXPECT_EQ(Column(0).back(), "4");
  EXPECT_EQ(scrolled, 3u);
  EXPECT_EQ(events_.resets, 0);
}

TEST_F(OrdersPageTest, RedrawKeepsTheRowsOfAnEmptyListButAQueryClearsThem) {
  Loaded({Order("1", "a")});
  OrderList().clear();
  // SetFilter redraws through Redraw, which leaves the one row in place because OrderList is
  // empty. The query completion below draws even from the empty list and removes it.
  page_.SetFilter(OrdersPage::kAll);
  EXPECT_EQ(rows_.size(), 1u);
  RequestSlot slot{};
  slot.callerTag = OrdersPage::kQueryTag;
  page_.OnCompletion(slot);
  EXPECT_EQ(rows_.size(), 0u);
}

// ---- completions -----------------------------------------------------------------------------

TEST_F(OrdersPageTest, CompletionsByTag) {
  int stopLoads = 0;
  // The first successful query also loads the stop orders once through this hook.
  PageHooks().loadStopOrdersOnce = [&] { ++stopLoads; };
  std::vector<bool> enabled;
  page_.setQueryEnabled = [&](bool on) { enabled.push_back(on); };
  EXPECT_FALSE(page_.loaded());

  // The refill has already merged what was pushed while it ran: the
  // completion draws the list as it is.
  OrderList() = {Order("1", "p", "10", "4", "000000000002"), Order("2", "a")};
  RequestSlot slot{};
  slot.callerTag = OrdersPage::kQueryTag;
  page_.OnCompletion(slot);
  EXPECT_TRUE(page_.loaded());
  EXPECT_EQ(stopLoads, 1);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(OrderList()[0].f[F::kStatus], "p");
  EXPECT_EQ(enabled, (std::vector<bool>{true}));

  // A single cancel accepted: information alert and the merge.
  page_.SetFilter(OrdersPage::kCancellable);
  // The cancel reply puts order 2 in status "d". The merge drops it from the 可撤 rows, and the
  // information alert names order 2.
  CancelResult() = {"2", "S1", "d", OrderStatusName("d"), "10", "10", "0", "0", "10:20:00"};
  slot.callerTag = OrdersPage::kCancelTag;
  page_.OnCompletion(slot);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1"})) << "the cancelled order leaves the cancellable filter";
  EXPECT_NE(Notifications().find(GBK("委托单：2，撤单请求已发出！")), std::string::npos);

  // Failures: the box for a single cancel with OrderErrorBox, else an alert;
  // "查询" back only for the page's own query.
  shell::AppSettings().OrderErrorBox = 1;
  shell::AppSettings().programTitle = "Velkora60";
  // The slot keeps kCancelTag for this call, then takes kQueryTag. A refused query shows no box
  // but turns "查询" back on, which is the second true.
  slot.status = kSlotRefused;
  std::strcpy(slot.message, GBKC("撤单时，出错：委托已全部成交，不能撤单"));
  page_.OnCompletion(slot);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].caption, "Velkora60");
  slot.callerTag = OrdersPage::kQueryTag;
  page_.OnCompletion(slot);
  EXPECT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(enabled, (std::vector<bool>{true, true}));
  // Settings are reset so later tests see the defaults.
  shell::AppSettings() = shell::Settings{};
}

// ---- cancel one, cancel all ----------------------------------------------------------------------

TEST_F(OrdersPageTest, DoubleClickCancelsAfterTheQuestions) {
  // The statuses are "n" (unknown), "c" (fully filled) and "a".
  Loaded({Order("1", "n"), Order("2", "c", "10", "0"), Order("3", "a")});
  // A fully filled order: nothing at all.
  page_.DoubleClick(1);
  EXPECT_TRUE(prompts_.shown.empty());

  // Status n: the warning first; No stops there.
  page_.DoubleClick(0);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].caption, GBK("警告"));
  EXPECT_EQ(prompts_.shown[0].text.rfind(GBK("1号委托单状态不明"), 0), 0u);
  EXPECT_EQ(prompts_.shown[0].buttons, PromptButtons::YesNo);

  // Yes: then the confirmation; No sends nothing.
  prompts_.shown.clear();
  // Answers are used in order: Yes to the warning, then No to the confirmation, so both prompts
  // show and nothing is sent.
  prompts_.answers = {kAnswerYes, kAnswerNo};
  page_.DoubleClick(0);
  ASSERT_EQ(prompts_.shown.size(), 2u);
  EXPECT_EQ(prompts_.shown[1].caption, GBK("撤销委托确认"));
  // The confirmation lists seat, trade code, number, contract, price and lots, then the hedge,
  // buy/sell and open/close names of the record.
  EXPECT_EQ(prompts_.shown[1].text,
            GBK("　席位号：S1\n交易编码：TC1\n　委托号：1\n　合约号：cu2702\n委托价格：3120\n委托手数：10\n投机、买、开仓\n撤销该笔委托？"));

  // The link busy: an alert, no question.
  prompts_.shown.clear();
  // Holding a request batch makes the link busy. It is released right after the double-click so
  // later tests are not blocked, and the alert names the busy request.
  ASSERT_NE(AcquireRequestBatch(GBK("查询资金"), 1), nullptr);
  page_.DoubleClick(2);
  ReleaseRequestBatch();
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_NE(Notifications().find(GBK("通讯忙：正在查询资金")), std::string::npos);
}

TEST_F(OrdersPageTest, PopupTicketModeOpensTheTicketForTheOrder) {
  // A second page on the same rows with popup ticket mode on. Loaded draws through page_, and
  // popup reads the same rows_.
  OrdersPage popup{rows_, nullptr, true, true};
  Loaded({Order("1", "a")});
  std::vector<std::string> opened;
  PageHooks().openCancelTicket = [&](const OrderInfo& o) { opened.push_back(o.f[F::kOrderNo]); };
  popup.DoubleClick(0);
  EXPECT_EQ(opened, (std::vector<std::string>{"1"}));
  EXPECT_TRUE(prompts_.shown.empty());
  // Gone from the list meanwhile.
  OrderList().clear();
  // The row is still shown, but its record is gone from OrderList, so an error box names the order
  // number instead of opening the ticket.
  popup.DoubleClick(0);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("委托号：1，不存在！"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("错误"));
  EXPECT_EQ(prompts_.shown[0].icon, PromptIcon::Error);
}

TEST_F(OrdersPageTest, CancelAllAsksUnlessNotCancellableIsShown) {
  Loaded({Order("1", "a")});
  page_.SetFilter(OrdersPage::kNotCancellable);
  // Under 不可撤 no listed order can be cancelled, so CancelAll does not even ask.
  page_.CancelAll();
  EXPECT_TRUE(prompts_.shown.empty());
  page_.SetFilter(OrdersPage::kAll);
  page_.CancelAll();  // answered No
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("撤销列表中可撤的全部委托？"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("撤销委托确认"));
}

// ---- menu, sorting, lookups ---------------------------------------------------------------------------

TEST_F(OrdersPageTest, RelatedOrdersMenuOnOpeningOrdersOnly) {
  OrderInfo closing = Order("2", "a");
  // Open/close code "1" marks order 2 as closing, so its row gets no related-orders menu.
  closing.f[F::kOpenCloseName] = OpenCloseText("1");
  Loaded({Order("1", "a"), closing});
  EXPECT_TRUE(page_.WantsPopup(0));
  EXPECT_FALSE(page_.WantsPopup(1));
  // Without the stop-order feature there is no menu, even on an opening order.
  OrdersPage withoutStops{rows_, nullptr, false, false};
  EXPECT_FALSE(withoutStops.WantsPopup(0));

  std::vector<std::string> shown;
  PageHooks().showRelatedOrders = [&](const std::string& no) { shown.push_back(no); };
  page_.PopupCommand(0);
  // -1 means no selected row and reaches no hook.
  page_.PopupCommand(-1);
  EXPECT_EQ(shown, (std::vector<std::string>{"1"}));
}

TEST_F(OrdersPageTest, FirstClickOnLotsPutsTheLargestOnTop) {
  Loaded({Order("1", "a", "3"), Order("2", "a", "12"), Order("3", "a", "7")});
  // Column 6 (委托手数) sorts as a number, largest first: 12, 7, 3, not by text.
  page_.HeaderClicked(6);
  EXPECT_EQ(Column(6), (std::vector<std::string>{"12", "7", "3"}));
  page_.HeaderClicked(0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2", "3"}));
  // Rows keep their records after sorting: a merge still reaches its row.
  page_.HeaderClicked(6);
  // Order 3, with 7 lots, sits in row 1 after the sort. Remaining 2 gives filled 5 in that row, so
  // the merge found the sorted row.
  MergeOrderUpdate(Update("3", "p", "2", "000000000002"));
  EXPECT_EQ(rows_.cell(1, 0), "3");
  EXPECT_EQ(rows_.cell(1, 8), "5");
  // OrderStatusLetter reads OrderList, where order 3 is now "p". An unknown number gives empty
  // text.
  EXPECT_EQ(OrderStatusLetter("3"), "p");
  EXPECT_EQ(OrderStatusLetter("9"), "");
}

}  // namespace
}  // namespace vk::views
