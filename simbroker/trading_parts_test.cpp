// Parts of the trading core on their own: the order checks against
// hand-made inputs (no database), and the store's transactions.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/gbk.h"
#include "simbroker/database.h"
#include "simbroker/funds.h"
#include "simbroker/order_checks.h"

namespace vk::sim {
namespace {

// A listed contract with a hand-made quote: the inputs of a check.
struct Listed {
  // The contract as listed plus a quote in which only the price limits are set.
  ContractRef contract;
  Quote quote;
};

// Searches the contracts listed for a fixed date. If the code is missing, it records a non-fatal
// failure and returns an empty Listed so the rest of the fixture still builds.
Listed Find(const std::string& code, PriceM lower, PriceM upper) {
  for (const auto& c : ListContracts("20261214")) {
    if (c.code == code) {
      Listed l{c, {}};
      l.quote.lower = lower;
      l.quote.upper = upper;
      return l;
    }
  }
  ADD_FAILURE() << "not listed: " << code;
  return {};
}

class OrderChecksTest : public ::testing::Test {
 protected:
  // cu: SHFE (close-today rule), tick 10, 5 t a lot, at most 500 lots.
  // m: DCE (a close takes any lots), tick 1.
  Listed cu_ = Find("cu2702", 60000000, 70000000);
  Listed m_ = Find("m2705", 2800000, 3200000);
  // One trade code per exchange, matching the seats the seat cases use: 0168 for SHFE and 0118 for
  // DCE.
  std::vector<TradeCodeRef> codes_ = {{"SHFE", "0168", "81010001", true}, {"DCE", "0118", "01010001", true}};

  // The input holds pointers to the request and the listed contract, so both must outlive it.
  // Changes made to the request after this call are seen through in.request.
  OrderCheckInput Input(const Listed& l, const OrderRequest& r) {
    OrderCheckInput in;
    in.request = &r;
    in.contract = &l.contract;
    in.product = &Products()[static_cast<size_t>(l.contract.product)];
    in.exchange = &Exchanges()[static_cast<size_t>(l.contract.exchange)];
    in.quote = &l.quote;
    in.codes = codes_;
    // Large enough that only the funds cases reach the funds refusal.
    in.available = 100000000;
    return in;
  }
};

TEST_F(OrderChecksTest, RefusalsInTheirOrderAndTheBoundariesThatPass) {
  const ProductInfo& cu = Products()[static_cast<size_t>(cu_.contract.product)];
  // Margin plus fee of one cu lot at 65000, the cost of the base open order. The two funds cases
  // sit exactly on it and one cent below it.
  const Cents oneLot = MarginFor(cu, 65000000, 1) + FeeFor(cu, 65000000, 1);
  struct Case {
    const char* name;
    // Selects the DCE base request and contract, where a close takes from all lots.
    bool meal;  // m2705 instead of cu2702
    std::function<void(OrderRequest&, OrderCheckInput&)> change;
    std::string refusal;  // "" : passes
  } cases[] = {
      {"plain open", false, [](auto&, auto&) {}, ""},
      {"no contract", false, [](auto& r, auto&) { r.contract = ""; }, GBK("合约代码为空")},
      {"not listed", false, [](auto& r, auto& in) { r.contract = "cu9901"; in.contract = nullptr; },
       GBK("合约不存在：cu9901")},
      {"exchange of another", false, [](auto& r, auto&) { r.exchange = "DCE"; }, GBK("交易所代码与合约不符")},
      {"no exchange", false, [](auto& r, auto&) { r.exchange = ""; }, ""},
      // Several faults: the first check in order speaks.
      {"buy/sell before quantity", false, [](auto& r, auto&) { r.buySell = "2"; r.quantity = "x"; },
       GBK("买卖标志无效")},
      {"open/close", false, [](auto& r, auto&) { r.openClose = "3"; }, GBK("开平标志无效")},
      {"hedge", false, [](auto& r, auto&) { r.hedge = ""; }, GBK("投机保值标志无效")},
      {"seven digits", false, [](auto& r, auto&) { r.quantity = "1000000"; }, GBK("委托数量无效")},
      {"largest order", false, [](auto& r, auto&) { r.quantity = "500"; r.openClose = "1"; },
       GBK("可平昨仓不足：可平0手")},
      {"above largest", false, [](auto& r, auto&) { r.quantity = "501"; }, GBK("委托数量超过单笔最大下单量500手")},
      {"off the tick", false, [](auto& r, auto&) { r.price = "65005"; }, GBK("委托价格不是最小变动价位10的整数倍")},
      {"trailing zeros", false, [](auto& r, auto&) { r.price = "65000.000"; }, ""},
      {"upper limit", false, [](auto& r, auto&) { r.price = "70000"; }, ""},
      {"above the limit", false, [](auto& r, auto&) { r.price = "70010"; },
       GBK("委托价格超出涨跌停板范围60000～70000")},
      {"code of another exchange", false, [](auto& r, auto&) { r.tradeCode = "01010001"; },
       GBK("交易编码不存在：01010001")},
      {"seat of the code", false, [](auto& r, auto&) { r.seat = "0168"; }, ""},
      {"seat of another", false, [](auto& r, auto&) { r.seat = "0118"; }, GBK("席位号与交易编码不符")},
      {"funds exactly enough", false, [&](auto&, auto& in) { in.available = oneLot; }, ""},
      {"funds a fen short", false, [&](auto&, auto& in) { in.available = oneLot - 1; },
       GBK("可用资金不足：需要") + FormatCents(oneLot) + GBK("元，可用") + FormatCents(oneLot - 1) + GBK("元")},
      // SHFE: yesterday's and today's lots apart, less what closes hold.
      {"close yesterday's", false,
       [](auto& r, auto& in) { r.openClose = "1"; r.quantity = "2"; in.ydLots = 3; in.pending.close = 1; }, ""},
      {"close too many of yesterday's", false,
       [](auto& r, auto& in) { r.openClose = "1"; r.quantity = "3"; in.ydLots = 3; in.todayLots = 5;
                               // 3 of yesterday's lots less 1 held by a pending close leaves 2. On
                               // SHFE the 5 lots of today do not count toward a plain close, so 3
                               // is refused.
                               in.pending.close = 1; },
       GBK("可平昨仓不足：可平2手")},
      {"close-today held by closes", false,
       [](auto& r, auto& in) { r.openClose = "2"; in.todayLots = 2; in.pending.closeToday = 3; },
       GBK("可平今仓不足：可平今0手")},
      // DCE: any close takes from all lots.
      {"close all lots", true, [](auto& r, auto& in) { r.openClose = "1"; r.quantity = "3"; in.ydLots = 1;
                                                         // On DCE, 1 of yesterday's plus 2 of today's give 3
                                                         // closable lots, so a close of 3 passes.
                                                         in.todayLots = 2; }, ""},
      {"close more than all", true,
       [](auto& r, auto& in) { r.openClose = "2"; r.quantity = "3"; in.ydLots = 1; in.todayLots = 2;
                               // 1 + 2 lots less 1 held by a pending close-today leaves 2, and the
                               // message reports 2 against the 3 asked.
                               in.pending.closeToday = 1; },
       GBK("可平仓数量不足：可平2手")},
  };
  for (const auto& c : cases) {
    OrderRequest r = c.meal ? OrderRequest{"DCE", "m2705", "1", "0", "0", "1", "3000", "01010001", ""}
                            : OrderRequest{"SHFE", "cu2702", "0", "0", "0", "1", "65000", "81010001", ""};
    // Built after the request and before the change, so a case may alter either the request or the
    // input directly.
    OrderCheckInput in = Input(c.meal ? m_ : cu_, r);
    c.change(r, in);
    OrderTerms terms;
    auto refusal = CheckOrder(in, &terms);
    // A pass is an empty optional, compared as "" against the case's expected refusal.
    EXPECT_EQ(refusal.value_or(""), c.refusal) << c.name;
  }
}

TEST_F(OrderChecksTest, AnOrderThatPassesCarriesItsValues) {
  // An empty exchange passes, as in the "no exchange" case. Three lots at 64990, which is on the
  // 10 tick and inside the limits.
  OrderRequest r{"", "cu2702", "0", "0", "1", "3", "64990", "81010001", ""};
  OrderTerms terms;
  ASSERT_FALSE(CheckOrder(Input(cu_, r), &terms).has_value());
  const ProductInfo& cu = Products()[static_cast<size_t>(cu_.contract.product)];
  EXPECT_EQ(terms.lots, 3);
  // "64990" is held in thousandths of a price unit.
  EXPECT_EQ(terms.price, 64990000);
  EXPECT_EQ(terms.code.seat, "0168");
  EXPECT_EQ(terms.margin, MarginFor(cu, 64990000, 3));
  EXPECT_EQ(terms.fee, FeeFor(cu, 64990000, 3));
  // A close freezes nothing.
  r.openClose = "2";
  OrderCheckInput in = Input(cu_, r);
  in.todayLots = 3;
  ASSERT_FALSE(CheckOrder(in, &terms).has_value());
  EXPECT_EQ(terms.margin + terms.fee, 0);
}

// ---- transactions ---------------------------------------------------------------

class TransactionTest : public ::testing::Test {
 protected:
  // Each test gets a fresh in-memory database with one table.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(db_.Open(":memory:", error)) << error;
    ASSERT_TRUE(db_.Exec("CREATE TABLE t (x INTEGER)", error)) << error;
  }
  // Returns the statement's result, so a write failed by the fault hook reports false here.
  bool Insert(int x) {
    Statement st(db_, "INSERT INTO t (x) VALUES (?1)");
    return st.Bind(1, static_cast<int64_t>(x)).Run();
  }
  // Concatenates each value with ';' in ascending order; an empty table gives "".
  std::string Rows() {
    Statement st(db_, "SELECT x FROM t ORDER BY x");
    std::string out;
    while (st.Step() == SQLITE_ROW) out += std::to_string(st.Int(0)) + ";";
    return out;
  }
  Database db_;
};

TEST_F(TransactionTest, AFailedCommitRollsBackAndTheNextTransactionBegins) {
  {
    Transaction tx(db_);
    ASSERT_TRUE(Insert(1));
    // Counting starts at this call, and the only write left in the block is the COMMIT, so it
    // fails.
    db_.FailWrites(1);  // the COMMIT
    EXPECT_FALSE(tx.Commit());
  }
  db_.FailWrites(0);
  EXPECT_EQ(Rows(), "") << "nothing of the failed transaction stays";
  Transaction tx(db_);
  // After a failed commit, a new outermost transaction must be able to begin.
  ASSERT_TRUE(tx.ok()) << "no transaction was left open";
  ASSERT_TRUE(Insert(2));
  EXPECT_TRUE(tx.Commit());
  EXPECT_EQ(Rows(), "2;");
}

// A nested transaction left uncommitted takes back only its own work. A committed inner
// transaction is stored only when the outermost one commits.
TEST_F(TransactionTest, InnerTransactionsAreWholeAndOnlyTheOutermostStores) {
  {
    Transaction outer(db_);
    ASSERT_TRUE(Insert(1));
    {
      Transaction dropped(db_);
      ASSERT_TRUE(dropped.ok());
      ASSERT_TRUE(Insert(2));
    }  // not committed: taken back alone
    {
      Transaction kept(db_);
      ASSERT_TRUE(Insert(3));
      EXPECT_TRUE(kept.Commit());
    }
    EXPECT_TRUE(outer.Commit());
  }
  EXPECT_EQ(Rows(), "1;3;");
  {
    // The outer transaction is destroyed without a commit, so row 4 is discarded even though the
    // inner one committed.
    Transaction outer(db_);
    Transaction inner(db_);
    ASSERT_TRUE(Insert(4));
    EXPECT_TRUE(inner.Commit());
  }  // the outer one fails: the inner work goes with it
  EXPECT_EQ(Rows(), "1;3;");
}

TEST_F(TransactionTest, TheFaultHookFailsTheNthWriteOrEveryWriteFromIt) {
  // Only the second write from here fails, and the third succeeds again.
  db_.FailWrites(2);
  EXPECT_TRUE(Insert(1));
  EXPECT_FALSE(Insert(2));
  EXPECT_TRUE(Insert(3));
  EXPECT_EQ(Rows(), "1;3;") << "reads are not writes";
  // From the second write on, every write fails until FailWrites(0) turns the hook off.
  db_.FailWrites(2, -1);  // a crash after the next write
  EXPECT_TRUE(Insert(4));
  EXPECT_FALSE(Insert(5));
  EXPECT_FALSE(Insert(6));
  db_.FailWrites(0);
  EXPECT_TRUE(Insert(7));
  EXPECT_EQ(Rows(), "1;3;4;7;");
}

}  // namespace
}  // namespace vk::sim
