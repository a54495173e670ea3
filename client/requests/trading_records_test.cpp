/*
 * Checks the arrival rules of the reply-row parsers: which reply field lands at which record
 * index, trimming, open/close normalization, price precision taken from the contract table's tick,
 * locale-independent rounding of amounts, and the contract and trade-code lookups. Rows are built
 * by hand as '|'-separated texts whose first fields are a header. The tests that depend on price
 * precision clear or replace the process-wide ContractTable() themselves.
 */
#include "client/requests/trading_records.h"

#include <gtest/gtest.h>

#include <clocale>

#include "client/requests/requests.h"

#include "platform/gbk.h"

namespace vk {
namespace {

// A 5009 row with the given price, status name and open/close code.
std::string OrderRow(const std::string& price, const std::string& statusName, const std::string& oc) {
  // Fields 1-3 are A and two empties. Each later field is padded with a space on both sides, so
  // the expectations below also prove that the parser trims. Field 6 is the order number, 7 the
  // contract, 31 the seat, 33 the note and 34 the update stamp.
  std::string row = "A|||";  // fields 1-3
  for (int f = 4; f <= 34; ++f) {
    std::string v = "v" + std::to_string(f);
    // Field 9 is fixed to a; field 10 carries the status name, 13 the open/close code and 18 the
    // price.
    if (f == 9) v = "a";
    if (f == 10) v = statusName;
    if (f == 13) v = oc;
    if (f == 18) v = price;
    row += " " + v + " |";
  }
  return row;
}

TEST(TradingRecords, OrderRowArrivalRules) {
  // In order, the cases check four rules. An empty price reads as 0. The name OrderStatusName
  // returns for an unrecognised code arrives as an empty name. An open/close code other than 0 or
  // 1 becomes 2. A price whose contract is not in the table keeps its own digits with trailing
  // zeros dropped (-12.90 -> -12.9).
  struct Case { std::string price, statusName, oc, wantPrice, wantStatusName, wantOc; } cases[] = {
      {"3120.5", GBK("已经报入"), "0", "3120.5", GBK("已经报入"), "0"},
      {"", GBK("未知状态"), "1", "0", "", "1"},
      {"-12.90", "x", "3", "-12.9", "x", "2"},
      {"3120", "x", "0", "3120", "x", "0"},
  };
  for (const auto& c : cases) {
    OrderInfo o = OrderFromRow(OrderRow(c.price, c.statusName, c.oc));
    EXPECT_EQ(o.f[OrderInfo::kPrice], c.wantPrice);
    EXPECT_EQ(o.f[OrderInfo::kStatusName], c.wantStatusName);
    EXPECT_EQ(o.f[OrderInfo::kOpenClose], c.wantOc);
    EXPECT_EQ(o.f[OrderInfo::kOrderNo], "v6") << "trimmed";
    EXPECT_EQ(o.f[OrderInfo::kSeat], "v31");
    EXPECT_EQ(o.f[OrderInfo::kUpdateStamp], "v34");
    EXPECT_EQ(o.f[OrderInfo::kNote], "v33");
    // The caller's note is not taken from the row and starts empty.
    EXPECT_EQ(o.f[OrderInfo::kCallerNote], "");
  }
  // A contract of the table: its tick's precision; trades alike.
  ContractTable().clear();
  // OrderRow's field 7 is v7, so a table entry v7 with tick 0.02 gives its prices two decimals:
  // 480.5 -> 480.50.
  ContractInfo gold;
  gold.f[ContractInfo::kContract] = "v7";
  gold.f[ContractInfo::kPriceTick] = "0.02";
  ContractTable().push_back(gold);
  EXPECT_EQ(OrderFromRow(OrderRow("480.5", "x", "0")).f[OrderInfo::kPrice], "480.50");
  std::string tradeRow = "A|||";
  // A 5003 row without padding: field 7 is the contract and field 16 the price.
  for (int f = 4; f <= 24; ++f) tradeRow += (f == 7 ? std::string("v7") : f == 16 ? std::string("480.52") : "x") + "|";
  EXPECT_EQ(TradeFromRow(tradeRow).f[TradeInfo::kPrice], "480.52");
  // Rows that alternate between contracts, in any case, and a table
  // loaded again between two rows: each price with its own contract's tick.
  ContractInfo copper = gold;
  copper.f[ContractInfo::kContract] = "CU2702";
  copper.f[ContractInfo::kPriceTick] = "10";
  for (int i = 0; i < 5; ++i) ContractTable().push_back(copper);  // later entries: still a tick of 10
  // Copper is now both first and after gold, every copy with tick 10, so 68010.0 is written with
  // no decimals.
  ContractTable().insert(ContractTable().begin(), copper);
  auto rowOf = [](const std::string& contract, const std::string& price) {
    std::string row = OrderRow(price, "x", "0");
    // Swaps the padded contract field v7 for the given code.
    return row.replace(row.find(" v7 "), 4, " " + contract + " ");
  };
  // Lower, original and mixed case all find copper. Alternating with gold proves that each row
  // looks up its own contract's tick rather than keeping the previous row's precision.
  EXPECT_EQ(OrderFromRow(rowOf("cu2702", "68010.0")).f[OrderInfo::kPrice], "68010");
  EXPECT_EQ(OrderFromRow(rowOf("v7", "480.5")).f[OrderInfo::kPrice], "480.50");
  EXPECT_EQ(OrderFromRow(rowOf("Cu2702", "68020")).f[OrderInfo::kPrice], "68020");
  ContractTable() = {gold};
  // Once the table holds gold alone, copper is unknown and the price keeps its own digits.
  EXPECT_EQ(OrderFromRow(rowOf("cu2702", "68010.0")).f[OrderInfo::kPrice], "68010") << "no contract: as written";
  gold.f[ContractInfo::kPriceTick] = "0.5";
  ContractTable() = {copper, gold};
  // Tick 0.5 has one decimal, so 480 becomes 480.0.
  EXPECT_EQ(OrderFromRow(rowOf("v7", "480")).f[OrderInfo::kPrice], "480.0");
  ContractTable().clear();
  EXPECT_EQ(OpenCloseText("2"), GBK("平今"));
  EXPECT_EQ(BuySellText("0"), GBK("买"));
  EXPECT_EQ(BuySellText("x"), GBK("卖"));
  EXPECT_EQ(HedgeText("1"), GBK("保值"));
  EXPECT_EQ(OrderStatusName("q"), GBK("交易所撤单"));
  EXPECT_EQ(OrderStatusName("z"), GBK("未知状态"));
  // The empty status code counts as cancellable.
  for (const char* f : {"n", "p", "a", ""}) EXPECT_TRUE(IsCancellable(f)) << f;
  for (const char* f : {"c", "d", "e", "b"}) EXPECT_FALSE(IsCancellable(f)) << f;
}

TEST(TradingRecords, ShortRowsReadAsEmptyFields) {
  // Only field 4 is present: missing fields read as empty, and an empty price still becomes 0.
  OrderInfo o = OrderFromRow("A|||Y|");
  EXPECT_EQ(o.f[OrderInfo::kOrderNo], "");
  EXPECT_EQ(o.f[OrderInfo::kPrice], "0");
  PositionInfo p = PositionFromRow("garbage without separators");
  EXPECT_EQ(p.f[PositionInfo::kContract], "");
}

TEST(TradingRecords, FundsRounding) {
  // Fields 1-4 are a header; fields 5-29 hold the funds, all 0 unless set below.
  std::string reply = "A|||Y|";
  for (int f = 5; f <= 29; ++f) {
    std::string v = "0";
    if (f == 6) v = "12.346";
    if (f == 15) v = "0.123456";
    if (f == 16) v = " 1";
    if (f == 13) v = "-3.004";
    if (f == 29) v = " CNY ";
    reply += v + "|";
  }
  FundInfo fund = FundFromReply(reply);
  // 12.346 x 100 = 1234.6, plus 0.5 = 1235.1, rounded down to 1235, written as 12.35. The dynamic
  // risk uses four decimals, the risk level is stored untouched, and field 29 arrives trimmed in
  // f[0].
  EXPECT_EQ(fund.f[1], "12.35");
  EXPECT_EQ(fund.f[FundInfo::kDynamicRisk], "0.1235");
  EXPECT_EQ(fund.f[FundInfo::kRiskLevel], " 1") << "stored as received";
  // -3.004 x 100 = -300.4, plus 0.5 = -299.9, rounded down to -300, written as -3.00. A plain 0 is
  // still written with two decimals.
  EXPECT_EQ(fund.f[8], "-3.00");
  EXPECT_EQ(fund.f[0], "CNY");
  EXPECT_EQ(fund.f[23], "0.00");
}

// The screens run with the user's locale (Qt sets it from the environment);
// amounts must read and write the same under a comma-decimal one.
TEST(TradingRecords, AmountsUnderACommaDecimalLocale) {
  // Under this locale the decimal separator is a comma, so reading or writing amounts through the
  // locale would turn 1234.567 or 1234,57 wrong.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale missing: run scripts/install-deps";
  // Adding 0.5 and rounding down sends halves upward even below zero: -3.005 -> -300.5 + 0.5 =
  // -300 -> -3.00, while -3.006 -> -301 -> -3.01. 1.005 gives 1.01 with no binary error. Empty or
  // non-numeric texts give zero. 99999999.995 carries into a ninth integer digit.
  struct Case { const char* in; int decimals; const char* want; } cases[] = {
      {"1234.567", 2, "1234.57"}, {"0.123456", 4, "0.1235"}, {" 7.5 ", 2, "7.50"},  {"12", 2, "12.00"},
      {"-3.005", 2, "-3.00"},     {"-3.006", 2, "-3.01"},    {"1.005", 2, "1.01"}, {"", 2, "0.00"},
      {"abc", 4, "0.0000"},       {"99999999.995", 2, "100000000.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundedAmount(c.in, c.decimals), c.want) << c.in;

  // Fee sums of grouped history trades.
  HistoryTradeInfo a, b;
  a.f[17] = "10.25";
  b.f[17] = "0.10";
  a.f[18] = "1.5";
  b.f[18] = "2.005";
  std::vector<HistoryTradeInfo> groups{a};
  // b joins a's group and the fees are summed: 10.25 + 0.10 = 10.35, and 1.5 + 2.005 = 3.505,
  // rounded to 3.51.
  MergeHistoryGroup(groups, b);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].f[17], "10.35");
  EXPECT_EQ(groups[0].f[18], "3.51");
  // Restores the C locale for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

TEST(TradingRecords, ContractTableLookups) {
  // Row fields 14 and 15 are carried into f[2] and f[3]; field 16 is the tick, 17 the seat and 19
  // the close rule.
  ContractTable().clear();
  // row fields 4..19: exchange, name, contract, name, lot, 9, 10, period, 12, 13, carried14, carried15, tick, seat, 18, rule
  ContractTable().push_back(ContractFromRow("A|||SHFE|" + GBK("上期所") + "|CU2701|" + GBK("铜2701") +
                                            "|5|x|x|2701|x|x|c14|c15|10|S01|x|1|"));
  ContractInfo c;
  // Codes match regardless of case but only as a whole; the prefix CU27 below finds nothing.
  ASSERT_EQ(FindContract("cu2701", c), 1);
  EXPECT_EQ(c.contract(), "CU2701");
  EXPECT_EQ(c.f[ContractInfo::kExchange], "SHFE");
  EXPECT_EQ(c.f[ContractInfo::kLotSize], "5");
  EXPECT_EQ(c.f[ContractInfo::kDeliveryPeriod], "2701");
  EXPECT_EQ(c.f[2], "c14");
  EXPECT_EQ(c.f[3], "c15");
  EXPECT_EQ(c.f[ContractInfo::kSeat], "S01");
  EXPECT_EQ(c.f[ContractInfo::kPriceTick], "10");
  EXPECT_EQ(c.closeRule, 1);
  EXPECT_EQ(FindContract("CU27", c), 0);
  // Index 1 is past the single entry.
  EXPECT_EQ(GetContractAt(0, c), 1);
  EXPECT_EQ(GetContractAt(1, c), 0);

  // Field 5 is the exchange, 6 the trade code, 7 the default flag (trimmed: " 1 " is default, 2 is
  // not) and 8 the seat.
  TradeCodeInfo t = TradeCodeFromRow("A|||Y|SHFE|0001| 1 |S01|");
  EXPECT_TRUE(t.isDefault);
  EXPECT_EQ(t.exchange, "SHFE");
  EXPECT_EQ(t.tradeCode, "0001");
  EXPECT_EQ(t.seat, "S01");
  EXPECT_FALSE(TradeCodeFromRow("A|||Y|SHFE|0001|2|S01|").isDefault);
}

}  // namespace
}  // namespace vk
