/*
 * Tests the date rules with fixed trading dates, the deposit type names for each back-office
 * version, and the page against a scripted FakeMiddleware. Requests run on the suite's request
 * worker thread. Their completions queue on a QueueMessageTarget, which the fixture pumps and
 * routes to the page by function number. The page tests cover paging, the merged view, refused
 * ranges, failed queries, date-edit boxes, direction filters and sort keys.
 */
#include "client/views/history_page.h"

#include <gtest/gtest.h>

#include <chrono>

#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/requests/session.h"
#include "client/shell/alerts.h"
#include "client/shell/settings.h"
#include "client/shell/shell_test_support.h"
#include "platform/gbk.h"
#include "platform/message_target.h"
#include "platform/prompts.h"

namespace vk::views {
namespace {

using namespace std::chrono_literals;

// With trading date 20040405: "3" and "13" are days of April; "", "abc" and "-5" read as 0 or less
// and become the trading date itself. "19000229" fails because 1900 is not a leap year, and every
// refused text stays as typed.
TEST(HistoryDates, NormaliseCompletesFromTheTradingDate) {
  struct Case {
    const char* typed;
    bool valid;
    const char* result;
  } cases[] = {
      {"3", true, "20040403"},         {"13", true, "20040413"},       {"0101", true, "20040101"},
      {"40105", true, "20040105"},     {"980105", true, "20980105"},   {"1050607", true, "21050607"},
      {"", true, "20040405"},          {"abc", true, "20040405"},      {"-5", true, "20040405"},
      {"20040229", true, "20040229"},  {"20000229", true, "20000229"}, {"19000229", false, "19000229"},
      {"20040230", false, "20040230"}, {"0431", false, "0431"},        {"1301", false, "1301"},
      {"20041300", false, "20041300"}, {"99999999999999999999", false, "99999999999999999999"},
  };
  for (const Case& c : cases) {
    std::string text = c.typed;
    EXPECT_EQ(NormaliseDate(text, "20040405"), c.valid) << c.typed;
    EXPECT_EQ(text, c.result) << c.typed;
  }
}

TEST(HistoryDates, SubtractDaysStepsOverMonthsYearsAndLeapDays) {
  EXPECT_EQ(SubtractDays(20040316, 30), 20040215);
  // 2003's February has 28 days, so the same 30 days end one day earlier than in 2004.
  EXPECT_EQ(SubtractDays(20030316, 30), 20030214);
  EXPECT_EQ(SubtractDays(20040101, 1), 20031231);
  EXPECT_EQ(SubtractDays(19000301, 1), 19000228);
  EXPECT_EQ(SubtractDays(20000301, 1), 20000229);
  EXPECT_EQ(SubtractDays(20040501, 1), 20040430);
}

// The first four cases mark the 30-day bound from both sides: 20040316 minus 30 is 20040215, so a
// start of 20040216 passes and a start of 20040215 does not.
TEST(HistoryDates, RangeRulesInOrder) {
  const std::string t = "20040405";
  struct Case {
    const char *start, *end;
    std::string message;  // empty: accepted
  } cases[] = {
      {"20040101", "20040130", ""},
      {"20040101", "20040131", GBK("历史查询日期范围超过30天!")},
      {"20040216", "20040316", ""},
      {"20040215", "20040316", GBK("历史查询日期范围超过30天!")},
      {"20040230", "20040316", GBK("非法起始日期！")},
      {"20040301", "20040332", GBK("非法结束日期！")},
      {"20040406", "20040407", GBK("起始日期大于当天系统日期！")},
      {"20040320", "20040310", GBK("起始日期大于结束日期！")},
  };
  for (const Case& c : cases) {
    std::string message;
    // On success the message must stay empty, since it is written only on refusal.
    EXPECT_EQ(CheckHistoryRange(c.start, c.end, t, 30, message), c.message.empty() ? 1 : 0) << c.start << " " << c.end;
    EXPECT_EQ(message, c.message) << c.start << " " << c.end;
  }
}

// Field 8 holds the fund code and field 7 the movement code. An empty version takes the
// pre-sixth-generation path, so fund code "1" is shown raw.
TEST(HistoryLists, DepositTypeNamesFollowTheBackOfficeVersion) {
  CashFlowInfo c;
  struct Case {
    const char *version, *fund, *move, *fundName, *moveName;
  } cases[] = {
      {"6.1", "1", "6", UTF8_TEXT("现金"), UTF8_TEXT("银期转帐")}, {"6.1", "2", "3", UTF8_TEXT("支票"), UTF8_TEXT("资金内转")},
      {"6.1", "9", "9", "", ""},             {"6.1", "1", "", UTF8_TEXT("现金"), ""},
      {"5.2", "X", "1", "X", UTF8_TEXT("入金")},         {"5.2", "", "2", "", UTF8_TEXT("出金")},
      {"", "1", "", "1", ""},
  };
  for (const Case& k : cases) {
    c.f[8] = k.fund;
    c.f[7] = k.move;
    EXPECT_EQ(FundTypeName(c, k.version), Utf8ToGbk(k.fundName)) << k.version << k.fund;
    EXPECT_EQ(MovementTypeName(c, k.version), Utf8ToGbk(k.moveName)) << k.version << k.move;
  }
  EXPECT_EQ(HistoryTradeColumns().size(), 17u);
  EXPECT_EQ(CashFlowColumns().size(), 9u);
}

// The page against a scripted middleware: requests go out on the worker and
// their completions come back through a queue the test pumps.
class HistoryPageTest : public shell::testing::DataRootTest {
 protected:
  // One worker thread serves the whole suite.
  static void SetUpTestSuite() { StartRequestWorkerThread(); }
  static void TearDownTestSuite() { StopRequestWorker(); }
  void SetUp() override {
    DataRootTest::SetUp();
    SetPrompts(&prompts_);
    shell::AlertCenter::Services s;
    s.notificationPath = [this] { return Host("notify.txt").string(); };
    s.clock = [](int& h, int& m, int& sec) { h = 9, m = 30, sec = 0; };
    s.linkState = [] { return 1; };
    center_ = std::make_unique<shell::AlertCenter>(settings_, s);
    shell::SetAlertCenter(center_.get());
    // The trading date and the 30-day range drive the range cases below, and "6.1" selects the
    // sixth-generation type names.
    Session().tradingDate = "20261214";
    Session().historyRange = 30;
    Session().backOfficeVersion = "6.1";
  }
  void TearDown() override {
    shell::SetAlertCenter(nullptr);
    SetPrompts(nullptr);
    DataRootTest::TearDown();
  }

  // The trade rows of one page: trade numbers first, first + 1, ...; each
  // but the last of all carries its own number as the key of the next page.
  static std::vector<FakeAnswer> TradePage(int first, int count, bool more) {
    // A header line with the row count, then one line of 24 fields per trade.
    std::vector<FakeAnswer> a{{0, "A|||Y|" + std::to_string(count) + "|"}};
    for (int i = 0; i < count; ++i) {
      std::vector<std::string> f(24);
      f[2] = std::to_string(first + i);
      f[3] = "cu2702";
      f[5] = f[7] = f[9] = "0";
      f[11] = "1";
      f[12] = "70000";
      // Field 15 carries the trade number as well; the detail list's column 12 shows it.
      f[15] = std::to_string(first + i);
      f[16] = "20261210";
      f[17] = "5.00";
      f[18] = "0.00";
      // Field 23 is the next-page key; only the very last trade of all, when more is false, leaves
      // it empty.
      f[23] = more || i + 1 < count ? std::to_string(first + i) : "";
      std::string row = "A|||";
      for (auto& x : f) row += x + "|";
      a.push_back({0, row});
    }
    return a;
  }
  void Pump() {
    std::string busy;
    // Waits up to five seconds for the link to go idle, then delivers the queued completions.
    window_.PumpUntil([&] { return !IsLinkBusy(busy); }, 5s);
    window_.ProcessPending();
  }
  std::vector<FakeCall> Sent(int fn) {
    std::vector<FakeCall> out;
    for (auto& c : fake_.Calls())
      if (c.functionNo == fn) out.push_back(c);
    return out;
  }

  FakeMiddleware fake_;
  RecordingPrompts prompts_;
  shell::Settings settings_;
  std::unique_ptr<shell::AlertCenter> center_;
  HistoryPage* page_ = nullptr;
  // Routes by the slot's function number; page_ must be set before any completion arrives.
  QueueMessageTarget window_{[this](unsigned, uintptr_t w, intptr_t lp) -> intptr_t {
    const auto& slot = *reinterpret_cast<RequestSlot*>(lp);
    if (slot.functionNo == kFnQueryHistoryTrades) page_->OnTradesReply(slot);
    else page_->OnCashFlowsReply(slot);
    (void)w;
    return 0;
  }};
};

TEST_F(HistoryPageTest, TradesArePagedFiftyAtATimeUntilAShortPage) {
  HistoryPage page(&window_, &window_);
  page_ = &page;
  page.startDate = "20261201";
  page.endDate = "20261212";
  fake_.Script(TradePage(1, 50, true));
  page.QueryTrades();
  Pump();
  ASSERT_EQ(page.tradeRows().size(), 50u);
  auto first = Sent(kFnQueryHistoryTrades);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(GetField(first[0].request, 9), "20261201");
  EXPECT_EQ(GetField(first[0].request, 11), "");
  EXPECT_EQ(GetField(first[0].request, 12), "50");

  // Row 48 is not the last of 50.
  EXPECT_FALSE(page.OnRowReached(48)) << "only the last row fetches more";
  fake_.Script(TradePage(51, 50, true));
  ASSERT_TRUE(page.OnRowReached(49));
  Pump();
  ASSERT_EQ(page.tradeRows().size(), 100u) << "the next page is appended";
  // The key of the last row of the first page, trade 50.
  EXPECT_EQ(GetField(Sent(kFnQueryHistoryTrades).back().request, 11), "50") << "the last row's key";
  EXPECT_EQ(page.tradeRows().cell(99, 12), "100");

  // Changed dates end the paging of the last query.
  page.endDate = "20261211";
  // The edits no longer match the last query's dates, so no request starts.
  EXPECT_FALSE(page.OnRowReached(99));
  page.endDate = "20261212";

  fake_.Script(TradePage(101, 3, false));
  ASSERT_TRUE(page.OnRowReached(99));
  Pump();
  ASSERT_EQ(page.tradeRows().size(), 103u);
  // The third page's last trade has an empty key.
  EXPECT_FALSE(page.OnRowReached(102)) << "a short page was the last";
  EXPECT_EQ(Sent(kFnQueryHistoryTrades).size(), 3u);

  // The merged view: all 103 trades share contract, side, price and date.
  page.SetView(HistoryView::kMerged);
  ASSERT_EQ(page.tradeRows().size(), 1u);
  // Column 7 holds the summed count of 103 trades, and column 15 holds 103 fees of 5.00.
  EXPECT_EQ(page.tradeRows().cell(0, 7), "103");
  EXPECT_EQ(page.tradeRows().cell(0, 15), "515.00");
  EXPECT_EQ(page.tradeRows().cell(0, 12), "------");
  EXPECT_FALSE(page.OnRowReached(0)) << "no paging in the merged view";
  page.SetView(HistoryView::kDetail);
  // Back in detail, all 103 rows are redrawn from record 0.
  EXPECT_EQ(page.tradeRows().size(), 103u);

  // A new query starts over from an empty list.
  fake_.Script(TradePage(1, 2, false));
  page.QueryTrades();
  Pump();
  // Only the new query's two rows remain.
  EXPECT_EQ(page.tradeRows().size(), 2u);
}

TEST_F(HistoryPageTest, RuleViolationsSendNothingAndFailuresAlert) {
  HistoryPage page(&window_, &window_);
  page_ = &page;
  page.startDate = "20261101";
  // 20261214 minus 30 is 20261114, not before 20261101, so both tabs refuse and nothing is sent.
  page.endDate = "20261214";
  page.QueryTrades();
  page.QueryCashFlows();
  EXPECT_EQ(fake_.SendCount(), 0);
  ASSERT_EQ(prompts_.shown.size(), 2u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("历史查询日期范围超过30天!"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));

  page.startDate = "20261201";
  // A scripted failure answer.
  fake_.Script({{0, "A|||N|2003|" + GBK("日期无效") + "|"}});
  page.QueryTrades();
  Pump();
  EXPECT_EQ(center_->queued(), 1u) << "a failed query is an alert, not a box";
  EXPECT_EQ(prompts_.shown.size(), 2u);
  EXPECT_EQ(page.tradeRows().size(), 0u);
}

TEST_F(HistoryPageTest, DateEditEnterCompletesOrRefuses) {
  // page_ stays unset because no request is sent here.
  HistoryPage page(&window_, &window_);
  page.startDate = "1";
  EXPECT_TRUE(page.DateEditEnter(DateEdit::kStart));
  // "1" completes to day 1 of the trading date's month.
  EXPECT_EQ(page.startDate, "20261201");
  struct Case {
    DateEdit edit;
    const char *start, *end, *message;
  } cases[] = {
      {DateEdit::kStart, "1231", "20261214", UTF8_TEXT("起始日期大于当天系统日期")},
      {DateEdit::kStart, "0230", "20261214", UTF8_TEXT("非法日期")},
      {DateEdit::kEnd, "20261201", "1130", UTF8_TEXT("起始日期大于结束日期")},
      {DateEdit::kEnd, "20261101", "1201", UTF8_TEXT("历史查询日期范围超过30天!")},
  };
  for (const Case& c : cases) {
    prompts_.shown.clear();
    page.startDate = c.start;
    page.endDate = c.end;
    EXPECT_FALSE(page.DateEditEnter(c.edit)) << c.message;
    ASSERT_EQ(prompts_.shown.size(), 1u) << c.message;
    EXPECT_EQ(prompts_.shown[0].text, Utf8ToGbk(c.message));
    EXPECT_EQ(prompts_.shown[0].caption, GBK("错误"));
    EXPECT_EQ(prompts_.shown[0].icon, PromptIcon::Error);
  }
}

TEST_F(HistoryPageTest, DepositsByDirectionWithTheirNamesAndSortKeys) {
  HistoryPage page(&window_, &window_);
  page_ = &page;
  // endDate keeps the trading date from the constructor.
  page.startDate = "20261201";
  auto row = [](const char* serial, const char* out, const char* in, const char* currencyKey, const char* move) {
    return FakeAnswer{0, std::string("A|||20261203|") + serial + "|" + out + "|" + in + "|" + GBK("摘要") + "|" +
                             currencyKey + "|" + GBK("人民币") + "|" + move + "|1|" + GBK("工商银行") + "||"};
  };
  struct Case {
    CashDirection direction;
    const char* sent;
  } cases[] = {{CashDirection::kAll, ""}, {CashDirection::kIn, "1"}, {CashDirection::kOut, "0"}};
  for (const Case& c : cases) {
    page.direction = c.direction;
    // Serial 7 is a deposit with currency key "B" and movement code 6; serial 12 is a withdrawal
    // with key "A" and code 1. Both have fund code 1.
    fake_.Script({{0, "A|||Y|2|"}, row("7", "0.00", "100.00", "B", "6"), row("12", "50.00", "0.00", "A", "1")});
    page.QueryCashFlows();
    Pump();
    // Request field 13 carries the direction filter.
    EXPECT_EQ(GetField(Sent(kFnQueryCashFlows).back().request, 13), c.sent);
    // Each query clears the list, so every pass ends with two rows.
    ASSERT_EQ(page.cashRows().size(), 2u);
  }
  auto& rows = page.cashRows();
  // Under version 6.1, code 6 is 银期转帐 and code 1 is 出入金.
  EXPECT_EQ(rows.cell(0, 6), GBK("银期转帐"));
  EXPECT_EQ(rows.cell(1, 6), GBK("出入金"));
  EXPECT_EQ(rows.cell(0, 5), GBK("现金"));
  EXPECT_EQ(rows.cell(0, 2), GBK("人民币"));
  rows.HeaderClicked(1);  // 流水号 as a number: 12 before 7
  EXPECT_EQ(rows.cell(0, 1), "12");
  rows.HeaderClicked(2);  // 币种 by the hidden field: "A" first after the flip to -1
  EXPECT_EQ(rows.cell(0, 1), "12");
  rows.HeaderClicked(6);  // movement type by its code, larger first: "6" then "1"
  EXPECT_EQ(rows.cell(0, 1), "7");
}

}  // namespace
}  // namespace vk::views
