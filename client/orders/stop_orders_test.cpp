/*
 * Tests the stop-loss/take-profit requests against a scripted fake middleware: the list query,
 * placing, modifying and deleting a stop order, the failure texts of each request, and the state
 * names. Each test scripts the replies with fake_.Script and starts the request through RunAsync.
 * It then checks the entries RunAsync returns (status, caller tag, result pointer, message), the
 * body sent under the request's function code, and the shared result objects StopOrderList,
 * StopOrderReply and DeletedStopOrderNo. SetUp leaves au2706 with a 0.02 tick as the only known
 * contract, which fixes the two-decimal prices the tests expect.
 */
#include "client/orders/stop_orders.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "client/orders/orders_test_support.h"
#include "client/requests/session.h"
#include "client/requests/trading_records.h"
#include "platform/gbk.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// "A|||v1|v2|...|"
std::string Reply(std::initializer_list<std::string> values) {
  // A reply is the "A" header with three empty fields, then each value followed by its own bar, so
  // {"Y", "2"} gives "A|||Y|2|".
  std::string r = "A|||";
  for (const auto& v : values) r += v + "|";
  return r;
}

// Fields `first`.. of a record filled with recognisable values: field n
// holds "v<n>" unless given in `set`.
std::string Record(int last, std::initializer_list<std::pair<int, std::string>> set) {
  // Index 0 stays unused so that f[n] is field n.
  std::vector<std::string> f(static_cast<size_t>(last) + 1);
  for (int n = 1; n <= last; ++n) f[static_cast<size_t>(n)] = "v" + std::to_string(n);
  // Fields 1 and 4 are overwritten after the v<n> fill but before `set`, so `set` can still
  // replace them; Record(5, {{5, "S9"}}) gives "A|v2|v3|Y|S9|".
  f[1] = "A";
  f[4] = "Y";
  for (const auto& [n, v] : set) f[static_cast<size_t>(n)] = v;
  std::string r;
  // Every field ends with a bar, the last one too, and no header is added, unlike Reply.
  for (int n = 1; n <= last; ++n) r += f[static_cast<size_t>(n)] + "|";
  return r;
}

class StopOrdersTest : public testing_support::RequestFlowTest {
 protected:
  void SetUp() override {
    RequestFlowTest::SetUp();
    // Clearing the table first makes au2706 the only contract, so XX01 below is unknown.
    ContractTable().clear();
    ContractInfo gold;
    gold.f[ContractInfo::kContract] = "au2706";
    gold.f[ContractInfo::kPriceTick] = "0.02";
    ContractTable().push_back(gold);
    // Tests start from an empty list; the query test then pre-fills it on purpose.
    StopOrderList().clear();
  }
};

TEST_F(StopOrdersTest, QueryEmptiesTheListAndReadsEachRow) {
  StopOrderList().resize(3);  // a previous query's orders
  // Row: 4 stop no, 8 opening order, 9/10 stop-loss/take-profit, 11..26
  // fields 4..19, 27 open/close, 28 hedge, 29 lots, 30 opening price.
  std::string row1 = Record(30, {{4, "S1"}, {8, "O7"}, {9, "480.5abc"}, {10, ""}, {19, "1"}, {25, "au2706"},
                                 {26, "1"}, {27, "4"}, {28, "0"}, {29, "2"}, {30, "470"}});
  // The blanks around S2 check that the stop number is trimmed; XX01 has no table entry, so its
  // prices keep their own digits.
  std::string row2 = Record(30, {{4, " S2 "}, {8, "O8"}, {25, "XX01"}, {9, "3000.25"}, {27, "1"}});
  // The head reply answers Y with a count of 2, followed by the two rows.
  fake_.Script({{0, Reply({"Y", "2"})}, {0, row1}, {0, row2}});
  auto seen = RunAsync([](MessageTarget* w, std::string& m) { return QueryStopOrders(w, kWmRequestDone, 1, m); });
  // One report for the whole query, not one per row.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotOk);
  EXPECT_EQ(seen[0].callerTag, 1);
  EXPECT_EQ(seen[0].result, &StopOrderList());
  // The query sends two empty fields.
  EXPECT_EQ(LastBody(kFnQueryStopOrders), "||");
  // The three stale entries are gone; only the two rows read remain.
  ASSERT_EQ(StopOrderList().size(), 2u);
  const StopOrderInfo& a = StopOrderList()[0];
  EXPECT_EQ(a.stopNo(), "S1");
  EXPECT_EQ(a.openOrderNo(), "O7");
  EXPECT_EQ(a.f[StopOrderInfo::kStopLoss], "480.50");  // leading number, the contract's tick precision
  // An empty take-profit field still comes out as 0.00 at the contract's precision.
  EXPECT_EQ(a.f[StopOrderInfo::kTakeProfit], "0.00");
  // f[4] comes from row field 11, the first of fields 11..26 mapped onto 4..19.
  EXPECT_EQ(a.f[4], "v11");
  EXPECT_EQ(a.f[StopOrderInfo::kCloseMethod], "v13");
  EXPECT_EQ(a.f[StopOrderInfo::kState], "1");
  EXPECT_EQ(a.f[StopOrderInfo::kContract], "au2706");
  EXPECT_EQ(a.f[StopOrderInfo::kBuySell], "1");
  EXPECT_EQ(a.f[StopOrderInfo::kOpenClose], "2");  // "4" is kept as "2"
  EXPECT_EQ(a.f[StopOrderInfo::kHedge], "0");
  EXPECT_EQ(a.f[StopOrderInfo::kOpenLots], "2");
  // A whole opening price is written with the tick's two decimals.
  EXPECT_EQ(a.f[StopOrderInfo::kOpenPrice], "470.00");
  const StopOrderInfo& b = StopOrderList()[1];
  EXPECT_EQ(b.stopNo(), "S2");
  EXPECT_EQ(b.f[StopOrderInfo::kStopLoss], "3000.25");  // unknown contract: its own digits
  EXPECT_EQ(b.f[StopOrderInfo::kOpenClose], "1");

  StopOrderInfo found;
  // The lookup is by opening order number; it returns 1 and fills `found` on a match, 0 otherwise.
  EXPECT_EQ(FindStopOrderOfOrder("O8", found), 1);
  EXPECT_EQ(found.stopNo(), "S2");
  EXPECT_EQ(FindStopOrderOfOrder("O9", found), 0);
  // FindStopOrder looks up by stop number instead.
  EXPECT_EQ(FindStopOrder("S2", found), 1);
  EXPECT_EQ(found.openOrderNo(), "O8");
  EXPECT_EQ(FindStopOrder("S3", found), 0);
}

TEST_F(StopOrdersTest, QueryFailuresAreReportedAndLogged) {
  struct Case {
    FakeAnswer head;
    int16_t status;
    const char* text;
  } cases[] = {
      {{0, Reply({"Y", "0"})}, kSlotNoData, UTF8_TEXT("查询止损止盈单时，没有数据！")},
      {{0, Reply({"N", "7", GBK("无权限")})}, kSlotRefused, UTF8_TEXT("查询止损止盈单时，发生错误：无权限")},
  };
  // The list gets one stale entry per case to show that a failed query still empties it.
  for (const auto& c : cases) {
    StopOrderList().resize(1);
    fake_.Script({c.head});
    auto seen = RunAsync([](MessageTarget* w, std::string& m) { return QueryStopOrders(w, kWmRequestDone, 1, m); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, c.status);
    // The request reports GBK, so the expected UTF-8 text is converted before comparing.
    EXPECT_EQ(std::string(seen[0].message), Utf8ToGbk(c.text));
    EXPECT_TRUE(Logged(Utf8ToGbk(c.text)));
    EXPECT_TRUE(StopOrderList().empty());
  }
}

TEST_F(StopOrdersTest, PlaceAndModifyReturnTheStopOrder) {
  // Reply: 5 stop no, 9..27 fields 1..19, 28 open/close, 29 hedge, 30 lots, 31 price.
  std::string reply = Record(31, {{5, "S9"}, {9, "O7"}, {10, "470.00"}, {11, "500.00"}, {20, "0"}, {26, "au2706"},
                                  {27, "0"}, {28, "x"}, {29, "0"}, {30, "3"}, {31, "480.10"}});
  struct Case {
    int fn;
    std::function<int(MessageTarget*, std::string&)> start;
    const char* body;
  } cases[] = {
      {kFnPlaceStopOrder,
       [](MessageTarget* w, std::string& m) { return PlaceStopOrder(w, kWmRequestDone, 5, m, "O7", "470", "500", "1", "2"); },
       "O7|470|500|1|2|"},
      {kFnModifyStopOrder,
       [](MessageTarget* w, std::string& m) { return ModifyStopOrder(w, kWmRequestDone, 2, m, "S9", "", "510", "0", ""); },
       "S9||510|0||"},
  };
  for (const auto& c : cases) {
    // Resetting the reply first ensures the checks see only what this request wrote.
    StopOrderReply() = {};
    fake_.Script({{0, reply}});
    auto seen = RunAsync(c.start);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, kSlotOk);
    // The body joins the five arguments with trailing bars; empty arguments stay empty fields.
    EXPECT_EQ(LastBody(c.fn), c.body);
    EXPECT_EQ(seen[0].result, &StopOrderReply());
    const StopOrderInfo& s = StopOrderReply();
    EXPECT_EQ(s.stopNo(), "S9");
    EXPECT_EQ(s.openOrderNo(), "O7");
    EXPECT_EQ(s.f[StopOrderInfo::kStopLoss], "470.00");
    EXPECT_EQ(s.f[StopOrderInfo::kTakeProfit], "500.00");
    EXPECT_EQ(s.f[4], "v12");
    EXPECT_EQ(s.state(), "0");
    EXPECT_EQ(s.f[StopOrderInfo::kContract], "au2706");
    // The reply's open/close value "x" also reads as "2".
    EXPECT_EQ(s.f[StopOrderInfo::kOpenClose], "2");
    EXPECT_EQ(s.f[StopOrderInfo::kOpenLots], "3");
    EXPECT_EQ(s.f[StopOrderInfo::kOpenPrice], "480.10");
  }

  // The delete reply carries the deleted stop number after Y.
  fake_.Script({{0, Reply({"Y", "S9"})}});
  auto seen = RunAsync([](MessageTarget* w, std::string& m) { return DeleteStopOrder(w, kWmRequestDone, 3, m, "S9"); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotOk);
  EXPECT_EQ(LastBody(kFnDeleteStopOrder), "S9||");
  EXPECT_EQ(seen[0].result, &DeletedStopOrderNo());
  EXPECT_EQ(DeletedStopOrderNo(), "S9");
}

TEST_F(StopOrdersTest, EachRequestHasItsOwnFailureTexts) {
  // Each entry pairs a request starter with its busy, bare-error and error-with-reason texts,
  // checked by CheckFailureTexts.
  const FailureTexts cases[] = {
      {[](MessageTarget* w, std::string& m) { return QueryStopOrders(w, kWmRequestDone, 1, m); },
       UTF8_TEXT("查询止损止盈单时，通讯忙：正在查询持仓"), UTF8_TEXT("查询止损止盈单时，发生错误："), UTF8_TEXT("查询止损止盈单时，发生错误：不行")},
      {[](MessageTarget* w, std::string& m) { return PlaceStopOrder(w, kWmRequestDone, 5, m, "O1", "1", "2", "0", ""); },
       UTF8_TEXT("止损止盈下单时，通讯忙：正在查询持仓"), UTF8_TEXT("止损止盈下单时，发生错误："), UTF8_TEXT("止损止盈下单时，出错：不行")},
      {[](MessageTarget* w, std::string& m) { return ModifyStopOrder(w, kWmRequestDone, 2, m, "S1", "1", "2", "0", ""); },
       UTF8_TEXT("修改止损止盈单时，通讯忙：正在查询持仓"), UTF8_TEXT("修改止损止盈单时，发生错误："), UTF8_TEXT("修改止损止盈单时，出错：不行")},
      {[](MessageTarget* w, std::string& m) { return DeleteStopOrder(w, kWmRequestDone, 3, m, "S1"); },
       UTF8_TEXT("删除止损止盈单，通讯忙：正在查询持仓"), UTF8_TEXT("删除止损止盈单，发生错误："), UTF8_TEXT("删除止损止盈单，出错：不行")},
  };
  for (const auto& c : cases) ASSERT_NO_FATAL_FAILURE(CheckFailureTexts(c));
  // The send count is the total over all four requests' checks.
  EXPECT_EQ(fake_.SendCount(), 8);
}

TEST(StopOrderStates, NamesAndTheDeletedMark) {
  struct Case {
    const char* state;
    const char* name;
    bool deleted;
  } cases[] = {{"0", UTF8_TEXT("等待触发"), false}, {"1", UTF8_TEXT("成委托单"), false}, {"2", UTF8_TEXT("成条件单"), false},
               {"d", UTF8_TEXT("删除"), true},      {"D", UTF8_TEXT("未知"), true},       {"x", UTF8_TEXT("未知"), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(StopOrderStateName(c.state), Utf8ToGbk(c.name)) << c.state;
    EXPECT_EQ(IsDeletedStopOrder(c.state), c.deleted) << c.state;
  }
}

}  // namespace
}  // namespace vk
