// The conditional-order record and its five requests over the request
// worker and a scripted middleware: what each request sends, how rows and
// replies are taken over, and every failure text.
#include "client/conditional/cond_orders.h"

#include <gtest/gtest.h>

#include <algorithm>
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
using C = CondOrderInfo;

// Reply({"Y", "2"}) yields "A|||Y|2|". The query test puts it ahead of its two rows, and
// Reply({"Y", "0"}) ahead of none.
std::string Reply(std::initializer_list<std::string> values) {
  std::string r = "A|||";
  for (const auto& v : values) r += v + "|";
  return r;
}

// A record whose 34 order fields start at `first`; field k holds "v<k>"
// unless given in `set` (by order field).
std::string OrderRecord(int first, std::initializer_list<std::pair<int, std::string>> set, bool head = true) {
  // Each unset field reads "v<k>", so a check such as f[33] == "v33" shows that a field went
  // through normalisation unchanged.
  std::vector<std::string> f(C::kFields);
  for (size_t k = 0; k < C::kFields; ++k) f[k] = "v" + std::to_string(k);
  for (const auto& [k, v] : set) f[static_cast<size_t>(k)] = v;
  // Query rows pass head = false and carry no "Y|" after "A|||". Place, modify and state-change
  // replies keep it.
  std::string r = head ? "A|||Y|" : "A|||";
  // Adds one empty field for each position from 5 up to first - 1. With first 4 or 5, as used
  // here, nothing is added and the order fields follow the header directly.
  for (int n = 5; n < first; ++n) r += "|";
  for (const auto& v : f) r += v + "|";
  return r;
}

// The contract table gets two ticks so normalisation has a precision to apply. au2706's "0.02"
// gives two decimals ("480.5" becomes "480.50"). m2705's "1" turns "3200.0" into "3200" but leaves
// "3120.8" as it is.
class CondOrdersTest : public testing_support::RequestFlowTest {
 protected:
  void SetUp() override {
    RequestFlowTest::SetUp();
    ContractTable().clear();
    for (auto [code, tick] : {std::pair{"au2706", "0.02"}, {"m2705", "1"}}) {
      ContractInfo c;
      c.f[ContractInfo::kContract] = code;
      c.f[ContractInfo::kPriceTick] = tick;
      ContractTable().push_back(c);
    }
    // The store is process-wide, so each test starts it empty.
    CondOrderList().clear();
  }
};

TEST_F(CondOrdersTest, QueryEmptiesTheStoreAndNormalisesEachRow) {
  // The two stale entries show the query empties the store before appending: it ends with 2
  // orders, not 4.
  CondOrderList().resize(2);  // a previous query's orders
  // row1 exercises each arrival rule. " 12 " is trimmed, open/close "7" becomes "2", and the
  // negative fields 27 and 28 are emptied. triggerBelow 99999 makes it read as a ">=" trigger.
  std::string row1 = OrderRecord(4, {{C::kCondOrderNo, " 12 "}, {C::kContract, "m2705"}, {C::kOpenClose, "7"},
                                     {C::kPrice, "3120.8"}, {C::kTriggerBelow, "99999"}, {C::kTriggerAbove, "3200.0"},
                                     {27, "-1"}, {28, "-0.5"}, {C::kCondState, "1"}},
                                 false);
  std::string row2 = OrderRecord(4, {{C::kCondOrderNo, "13"}, {C::kContract, "au2706"}, {C::kOpenClose, "1"},
                                     {C::kPrice, ""}, {C::kTriggerBelow, "480.5"}, {C::kTriggerAbove, "0"},
                                     {27, "3"}, {28, ""}},
                                 false);
  fake_.Script({{0, Reply({"Y", "2"})}, {0, row1}, {0, row2}});
  auto seen = RunAsync([](MessageTarget* w, std::string& m) { return QueryCondOrders(w, kWmRequestDone, 1, m); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotOk);
  EXPECT_EQ(seen[0].callerTag, 1);
  EXPECT_EQ(seen[0].result, &CondOrderList());
  // The query sends no filters, only two empty fields.
  EXPECT_EQ(LastBody(kFnQueryCondOrders), "||");
  ASSERT_EQ(CondOrderList().size(), 2u);
  const C& a = CondOrderList()[0];
  EXPECT_EQ(a.condOrderNo(), "12");
  EXPECT_EQ(a.f[C::kOrderNo], "v1");
  EXPECT_EQ(a.f[C::kOpenClose], "2");
  EXPECT_EQ(a.f[C::kPrice], "3120.8") << "exact: never cut to the whole number";
  EXPECT_EQ(a.f[C::kTriggerBelow], "99999");
  EXPECT_EQ(a.f[C::kTriggerAbove], "3200");
  EXPECT_FALSE(a.triggersBelow());
  EXPECT_EQ(TriggerText(a), ">=3200");
  EXPECT_EQ(a.f[27], "");
  EXPECT_EQ(a.f[28], "");
  EXPECT_EQ(a.f[33], "v33");
  const C& b = CondOrderList()[1];
  EXPECT_EQ(b.f[C::kOpenClose], "1");
  EXPECT_EQ(b.f[C::kPrice], "0.00") << "empty is 0, at the gold tick's precision";
  EXPECT_EQ(b.f[C::kTriggerBelow], "480.50");
  EXPECT_TRUE(b.triggersBelow());
  EXPECT_EQ(TriggerText(b), "<=480.50");
  EXPECT_EQ(b.f[27], "3");

  // Lookup compares whole numbers, so "1" does not match "12" or "13".
  EXPECT_EQ(IndexOfCondOrder("13"), 1);
  EXPECT_EQ(IndexOfCondOrder("1"), -1);
  C found;
  EXPECT_EQ(FindCondOrder("12", found), 1);
  EXPECT_EQ(found, a);
}

TEST_F(CondOrdersTest, PlaceAndModifySendTheTriggerByItsComparison) {
  // triggerPriceType "2" and quantity "3" sit in the body's fields 10 and 8.
  CondOrderEntry e{"m2705", "DCE", "S2", "TD1", "0", "1", "0", "3", "3150", "2", false, "3200"};
  // With ">=" the price goes to field 12 and field 11 is "99999". With "<=" it goes to field 11
  // and field 12 is "0". Modify appends "77|" after the same 17 fields.
  struct Case {
    bool below;
    int fn;
    const char* body;
  } cases[] = {
      {false, kFnPlaceCondOrder, "m2705|DCE|S2|TD1|0|1|0|3|3150|2|99999|3200|0|-1|-1|0||"},
      {true, kFnPlaceCondOrder, "m2705|DCE|S2|TD1|0|1|0|3|3150|2|3200|0|0|-1|-1|0||"},
      {true, kFnModifyCondOrder, "m2705|DCE|S2|TD1|0|1|0|3|3150|2|3200|0|0|-1|-1|0||77|"},
  };
  std::string reply = OrderRecord(5, {{C::kCondOrderNo, "77"}, {C::kContract, "m2705"}, {C::kPrice, "3150.9"},
                                      {C::kOpenClose, ""}, {C::kCondState, "1"}});
  for (const auto& c : cases) {
    e.triggerBelow = c.below;
    // Reset each round so the checks read this reply and not the previous round's record.
    CondOrderReply() = {};
    fake_.Script({{0, reply}});
    auto seen = RunAsync([&](MessageTarget* w, std::string& m) {
      return c.fn == kFnPlaceCondOrder ? PlaceCondOrder(w, kWmRequestDone, kCondPlace, m, e)
                                       : ModifyCondOrder(w, kWmRequestDone, kCondModify, m, e, "77");
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, kSlotOk);
    EXPECT_EQ(LastBody(c.fn), c.body);
    EXPECT_EQ(seen[0].result, &CondOrderReply());
    EXPECT_EQ(CondOrderReply().condOrderNo(), "77");
    EXPECT_EQ(CondOrderReply().f[C::kPrice], "3150.9");
    // The reply's empty open/close arrives as "2" under the same arrival rule as query rows.
    EXPECT_EQ(CondOrderReply().f[C::kOpenClose], "2");
  }
}

TEST_F(CondOrdersTest, DeleteAndStateChangeSendTheNumber) {
  // " 77 " in the delete reply is trimmed before it lands in DeletedCondOrderNo().
  fake_.Script({{0, Reply({"Y", " 77 "})}});
  auto seen = RunAsync([](MessageTarget* w, std::string& m) { return DeleteCondOrder(w, kWmRequestDone, kCondDelete, m, "77"); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(LastBody(kFnDeleteCondOrder), "77|");
  EXPECT_EQ(seen[0].result, &DeletedCondOrderNo());
  EXPECT_EQ(DeletedCondOrderNo(), "77");

  // The state-change reply is a full record with the "Y|" head. It replaces CondOrderReply(), so
  // its state "0" is what is read back.
  fake_.Script({{0, OrderRecord(5, {{C::kCondOrderNo, "77"}, {C::kCondState, "0"}})}});
  seen = RunAsync([](MessageTarget* w, std::string& m) {
    return ChangeCondOrderState(w, kWmRequestDone, kCondPause, m, "77", "0");
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].callerTag, kCondPause);
  EXPECT_EQ(LastBody(kFnChangeCondOrderState), "77|0|");
  EXPECT_EQ(CondOrderReply().condState(), "0");
}

TEST_F(CondOrdersTest, EachRequestHasItsOwnFailureTexts) {
  CondOrderEntry e{"m2705", "DCE", "S2", "TD1", "0", "0", "0", "1", "3150", "0", true, "3100"};
  // Each case gives the busy text, the error text with an empty reason, and the refusal text. The
  // query's refusal keeps "发生错误：" where the other four say "出错：".
  const FailureTexts cases[] = {
      {[](MessageTarget* w, std::string& m) { return QueryCondOrders(w, kWmRequestDone, 1, m); },
       UTF8_TEXT("查询条件单时，通讯忙：正在查询持仓"), UTF8_TEXT("查询条件单时，发生错误："), UTF8_TEXT("查询条件单时，发生错误：不行")},
      {[&](MessageTarget* w, std::string& m) { return PlaceCondOrder(w, kWmRequestDone, 2, m, e); },
       UTF8_TEXT("条件下单时，通讯忙：正在查询持仓"), UTF8_TEXT("条件下单时，发生错误："), UTF8_TEXT("条件下单时，出错：不行")},
      {[&](MessageTarget* w, std::string& m) { return ModifyCondOrder(w, kWmRequestDone, 3, m, e, "5"); },
       UTF8_TEXT("修改条件单时，通讯忙：正在查询持仓"), UTF8_TEXT("修改条件单时，发生错误："), UTF8_TEXT("修改条件单时，出错：不行")},
      {[](MessageTarget* w, std::string& m) { return DeleteCondOrder(w, kWmRequestDone, 4, m, "5"); },
       UTF8_TEXT("删除条件单，通讯忙：正在查询持仓"), UTF8_TEXT("删除条件单，发生错误："), UTF8_TEXT("删除条件单，出错：不行")},
      {[](MessageTarget* w, std::string& m) { return ChangeCondOrderState(w, kWmRequestDone, 6, m, "5", "0"); },
       UTF8_TEXT("修改条件单状态时，通讯忙：正在查询持仓"), UTF8_TEXT("修改条件单状态时，发生错误："),
       UTF8_TEXT("修改条件单状态时，出错：不行")},
  };
  for (const auto& c : cases) ASSERT_NO_FATAL_FAILURE(CheckFailureTexts(c));
  // An empty answer to the query.
  CondOrderList().resize(1);
  fake_.Script({{0, Reply({"Y", "0"})}});
  auto seen = RunAsync([](MessageTarget* w, std::string& m) { return QueryCondOrders(w, kWmRequestDone, 1, m); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotNoData);
  EXPECT_EQ(std::string(seen[0].message), GBK("查询条件单时，没有数据！"));
  EXPECT_TRUE(CondOrderList().empty());
}

TEST(CondOrderTexts, TriggerReadsTheComparisonAsTheBrokerDoes) {
  // Nickel trades above 99999: its "<=" trigger comes with no ">=" price and must not read as ">=0".
  struct Case { const char* below; const char* above; const char* text; };
  // The four cases are: "3100"/"0" reads <=3100; "99999"/"3200" reads >=3200; "130000" with no
  // ">=" price stays <=130000; "130000"/"125000" takes the ">=" price.
  for (Case c : {Case{"3100", "0", "<=3100"}, Case{"99999", "3200", ">=3200"}, Case{"130000", "0", "<=130000"},
                 Case{"130000", "125000", ">=125000"}}) {
    C o;
    o.f[C::kTriggerBelow] = c.below;
    o.f[C::kTriggerAbove] = c.above;
    EXPECT_EQ(TriggerText(o), c.text) << c.below << " / " << c.above;
  }
}

// The same code runs through both name tables. "d" is only a state ("删除"). "2" is an error state
// but the best-ask reference price. An empty code falls to "错误" and "最新价".
TEST(CondOrderTexts, StatesAndReferencePrices) {
  struct Case {
    const char* code;
    const char* state;
    const char* reference;
  } cases[] = {{"0", UTF8_TEXT("暂停"), UTF8_TEXT("最新价")},
               {"1", UTF8_TEXT("激活"), UTF8_TEXT("买入价")},
               {"2", UTF8_TEXT("错误"), UTF8_TEXT("卖出价")},
               {"d", UTF8_TEXT("删除"), UTF8_TEXT("最新价")},
               {"", UTF8_TEXT("错误"), UTF8_TEXT("最新价")}};
  for (const auto& c : cases) {
    // Both name functions return GBK text, so the UTF-8 expectations are converted before
    // comparing.
    EXPECT_EQ(CondStateName(c.code), Utf8ToGbk(c.state)) << c.code;
    EXPECT_EQ(TriggerPriceTypeName(c.code), Utf8ToGbk(c.reference)) << c.code;
  }
}

}  // namespace
}  // namespace vk
