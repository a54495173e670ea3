// The account pages end to end: the real request worker and Netmid against
// an in-process simulated broker over loopback. An account with today's
// fills on two contracts: the trades, positions and funds queries fill the
// pages with what the broker holds, merged views included, and a position
// row opens the close ticket with the broker's lots.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "client/link/fake_middleware.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "client/requests/requests.h"
#include "client/views/funds_page.h"
#include "client/views/page_columns.h"
#include "client/views/page_hooks.h"
#include "client/views/positions_page.h"
#include "client/views/trades_page.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "simbroker/reference_data.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"

namespace vk::views {
namespace {

using namespace std::chrono_literals;
// Both the broker and the client get this trading date, so the broker's trades of kDate are the
// client's fills of today.
constexpr const char* kDate = "20261214";
constexpr const char* kCustomer = "80007";

// The broker, link and login are set up once for the suite and shared by all its tests, so each
// test must leave the link idle and the page hooks cleared.
class AccountPagesE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Points the client's data root at a temporary directory and its log at log_ before anything
    // else runs.
    root_ = new vk::testing::TempDir("velkora_pages_e2e");
    SetDataRoot(root_->string());
    SetLogBackend(&log_);
    // A random password per run, written into the broker's account text and then used for the
    // login.
    password_ = sim::test::RandomPassword();
    sim::BrokerOptions o;
    o.tradingDate = kDate;
    o.marketSeed = 7;
    // Today: copper bought three times at two prices, soybean meal sold
    // twice, one copper lot closed again (today's lot: 平今).
    link_ = new vk::testing::BrokerLink(std::string("[account ") + kCustomer + "]\npassword = " + password_ +
                                            "\ntrading_date = " + kDate +
                                            "\nfill = cu2702, 0, 0, 2, 09:01:00\n"
                                            "fill = cu2702, 0, 0, 1, 09:02:00\n"
                                            "fill = cu2702, 0, 0, 3, 09:03:00, 1\n"
                                            "fill = m2705, 1, 0, 4, 09:04:00\n"
                                            "fill = m2705, 1, 0, 1, 09:05:00\n"
                                            "fill = cu2702, 1, 2, 1, 09:06:00\n",
                                        o);
    // Each step must succeed before the next: link start, login, trading date, contract query;
    // failure messages are converted from GBK to UTF-8 for the test output.
    std::string error;
    ASSERT_TRUE(link_->Start(kCustomer, password_, error)) << error;
    LoginInfo info;
    std::string message;
    ASSERT_EQ(RequestLogin(GetLoginValues().clientIdText, info, message), 1) << GbkToUtf8(message);
    SetTradingDate(kDate);
    ASSERT_EQ(QueryContracts(message), 1) << GbkToUtf8(message);
  }
  static void TearDownTestSuite() {
    // Torn down in reverse order: the link first, then the log backend, then the data root.
    delete link_;
    link_ = nullptr;
    SetLogBackend(nullptr);
    delete root_;
    root_ = nullptr;
  }

  // Handles the page's completion once the request has run.
  void RunQuery(const std::function<void()>& start) {
    done_ = false;
    start();
    // Pumps the queue window until its handler has run the page's completion, for at most 10 s.
    window_.PumpUntil([&] { return done_; }, 10s);
    std::string busy;
    // Then waits up to 200 × 5 ms = 1 s for the link to go idle, so the next query does not find
    // it busy.
    for (int i = 0; i < 200 && IsLinkBusy(busy); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(done_);
  }

  static vk::testing::TempDir* root_;
  static vk::testing::BrokerLink* link_;
  static FakeLogBackend log_;
  static std::string password_;

  std::function<void(const RequestSlot&)> onDone_;
  bool done_ = false;
  // A completion arrives as a queued message whose lp is the address of the finished RequestSlot;
  // onDone_ runs before done_ is set, so PumpUntil stops only after the page has taken the result.
  QueueMessageTarget window_{[this](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
    onDone_(*reinterpret_cast<const RequestSlot*>(lp));
    done_ = true;
    return 0;
  }};
};
vk::testing::TempDir* AccountPagesE2eTest::root_ = nullptr;
vk::testing::BrokerLink* AccountPagesE2eTest::link_ = nullptr;
FakeLogBackend AccountPagesE2eTest::log_;
std::string AccountPagesE2eTest::password_;

TEST_F(AccountPagesE2eTest, QueriesFillThePagesWithWhatTheBrokerHolds) {
  std::vector<sim::Trade> brokerTrades;
  std::vector<sim::Position> brokerPositions;
  sim::FundsView brokerFunds;
  // The broker's own trades, positions and funds are read once, up front, as the values each page
  // is compared with.
  link_->broker().WithTrading([&](sim::TradingCore& t) {
    brokerTrades = t.TradesOf(kCustomer, kDate);
    brokerPositions = t.Positions(kCustomer);
    brokerFunds = t.Funds(kCustomer);
  });
  ASSERT_EQ(brokerTrades.size(), 6u);

  // Trades: one row per fill, in the broker's order, then merged.
  ListRows trades(TradesColumns());
  TradesPage tradesPage(trades, &window_);
  int loads = 0;
  // Counts how often the trades page asks for the order list; one query must ask exactly once.
  PageHooks().loadOrdersOnce = [&] { ++loads; };
  onDone_ = [&](const RequestSlot& s) { tradesPage.OnCompletion(s); };
  RunQuery([&] { tradesPage.Query(); });
  ASSERT_EQ(trades.size(), brokerTrades.size());
  for (size_t i = 0; i < trades.size(); ++i) {
    EXPECT_EQ(trades.cell(i, 0), std::to_string(brokerTrades[i].orderNo));
    EXPECT_EQ(trades.cell(i, 11), std::to_string(brokerTrades[i].tradeNo));
    EXPECT_EQ(trades.cell(i, 6), std::to_string(brokerTrades[i].lots));
    EXPECT_EQ(trades.cell(i, 1), brokerTrades[i].contract);
  }
  EXPECT_EQ(trades.cell(0, 4), GBK("开仓"));
  EXPECT_EQ(trades.cell(5, 4), GBK("平今"));
  EXPECT_EQ(loads, 1);
  // Merged by price: the rows shrink to four, merged rows show "------" instead of an order
  // number, row 0 holds 3 lots and row 2, the meal, holds 5.
  tradesPage.SetViewMode(TradesPage::kMergePrice);
  // cu buy-open at two prices, m sell-open, cu sell-close.
  ASSERT_EQ(trades.size(), 4u);
  EXPECT_EQ(trades.cell(0, 6), "3");
  EXPECT_EQ(trades.cell(0, 0), "------");
  EXPECT_EQ(trades.cell(2, 6), "5");

  // Positions: the long copper line holds 5 of today's lots, the short meal 5.
  ListRows positions(PositionsColumns());
  PositionsPage positionsPage(positions, &window_);
  onDone_ = [&](const RequestSlot& s) { positionsPage.OnCompletion(s); };
  RunQuery([&] { positionsPage.Query(); });
  ASSERT_EQ(positions.size(), brokerPositions.size());
  std::map<std::string, std::vector<std::string>> rowOf;
  // Rows are keyed by contract, so the checks do not depend on the page's row order.
  for (size_t r = 0; r < positions.size(); ++r) rowOf[positions.cell(r, 1)] = positions.row(r).cells;
  ASSERT_EQ(rowOf.size(), 2u);
  EXPECT_EQ(rowOf["cu2702"][2], "5");
  EXPECT_EQ(rowOf["cu2702"][3], "5");
  EXPECT_EQ(rowOf["cu2702"][4], "");
  EXPECT_EQ(rowOf["m2705"][4], "5");
  EXPECT_EQ(rowOf["m2705"][15], "1");
  positionsPage.SetShowTotal(false);
  std::vector<std::pair<std::string, bool>> tickets;
  PageHooks().openCloseTicket = [&](const PositionInfo& p, bool today) {
    tickets.emplace_back(p.f[PositionInfo::kContract] + "/" + p.f[PositionInfo::kTodayLong], today);
  };
  for (size_t r = 0; r < positions.size(); ++r) {
    if (positions.cell(r, 1) != "cu2702") continue;
    EXPECT_EQ(positions.cell(r, 2), "");  // no lots of yesterday
    // Double-clicks both long columns; only the today-long click opens a ticket, with today's 5
    // lots and today set, as the expected list holds a single entry.
    positionsPage.DoubleClick(static_cast<int>(r), PositionsPage::kLongColumn);
    positionsPage.DoubleClick(static_cast<int>(r), PositionsPage::kTodayLongColumn);
  }
  EXPECT_EQ(tickets, (std::vector<std::pair<std::string, bool>>{{"cu2702/5", true}}));

  // Funds: the broker's amounts.
  FundsPage fundsPage(false, &window_);
  onDone_ = [&](const RequestSlot& s) { fundsPage.OnCompletion(s); };
  RunQuery([&] { fundsPage.Query(); });
  // Fields 0, 2 and 4 must match the broker's available funds, margin and equity, in the broker's
  // own cents formatting.
  ASSERT_EQ(fundsPage.fields().size(), 15u);
  EXPECT_EQ(fundsPage.fields()[0].text, sim::FormatCents(brokerFunds.available));
  EXPECT_EQ(fundsPage.fields()[2].text, sim::FormatCents(brokerFunds.margin()));
  EXPECT_EQ(fundsPage.fields()[4].text, sim::FormatCents(brokerFunds.equity));
  EXPECT_EQ(fundsPage.fields()[14].text, GBK("正常"));
  FundsPage compact(true, &window_);
  onDone_ = [&](const RequestSlot& s) { compact.OnCompletion(s); };
  RunQuery([&] { compact.Query(); });
  // The compact page's field 2 is the sum of the long and short margins.
  EXPECT_EQ(compact.fields()[2].text, sim::FormatCents(brokerFunds.longMargin + brokerFunds.shortMargin));
  // Clears the hooks, whose lambdas capture locals of this test.
  PageHooks() = {};
}

}  // namespace
}  // namespace vk::views
