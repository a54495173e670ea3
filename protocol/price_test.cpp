/*
 * Tests Price through table-driven cases. They cover reading the leading number, ParseExact
 * refusing trailing text, saturation at the int64 ends, writing with a tick's precision, and exact
 * stepping, comparing and clamping. Each loop streams its input into the failure message so the
 * failing row can be identified.
 */
#include "protocol/price.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"

namespace vk {
namespace {

TEST(Price, ReadsTheLeadingDecimalNumber) {
  struct Case { const char* text; int64_t units; };
  // Reading stops at the first byte that cannot continue the number: "12.3.4" stops at the second
  // point, "1,5" at the comma and "1e3" at the e. "- 5" reads 0 because a blank may not follow the
  // sign.
  const Case cases[] = {
      {"", 0},            {"abc", 0},           {"-", 0},              {".", 0},
      {"3612", 3612000000}, {"480.52", 480520000}, {"0.005", 5000},     {"-12.5", -12500000},
      {"+7", 7000000},    {"  42", 42000000},   {"\t3.", 3000000},     {".5", 500000},
      {"-.25", -250000},  {"12.3.4", 12300000}, {UTF8_TEXT("100元"), 100000000},  {"1,5", 1000000},
      {"0.1234567", 123456}, {"007.50", 7500000}, {"- 5", 0},          {"1e3", 1000000},
  };
  for (const auto& c : cases) EXPECT_EQ(Price::Parse(c.text).units(), c.units) << '"' << c.text << '"';
  // The whole part is what a leading-integer reading of the same text gives.
  EXPECT_EQ(Price::Parse("480.52").WholePart(), 480);
  // -0.9 truncates toward zero, so its whole part is 0, not -1.
  EXPECT_EQ(Price::Parse("-0.9").WholePart(), 0);
}

TEST(Price, ParseExactRefusesTrailingText) {
  Price p = Price::FromWhole(9);
  EXPECT_FALSE(Price::ParseExact("12abc", p));
  EXPECT_FALSE(Price::ParseExact("", p));
  EXPECT_FALSE(Price::ParseExact(".", p));
  // All three refused texts must leave p at 9.
  EXPECT_EQ(p, Price::FromWhole(9));  // untouched on refusal
  ASSERT_TRUE(Price::ParseExact(" 12.50 ", p));
  EXPECT_EQ(p, Price::Parse("12.5"));
}

TEST(Price, SaturatesInsteadOfOverflowing) {
  // More digits than int64 millionths can hold saturate to the largest value instead of wrapping.
  Price huge = Price::Parse("99999999999999999999999");
  EXPECT_GT(huge, Price::FromWhole(1'000'000'000'000));
  EXPECT_EQ(huge + Price::FromWhole(1), huge);
  // The negative text saturates to -kMax, which equals -huge because the limits are symmetric.
  EXPECT_EQ(Price::Parse("-99999999999999999999999"), -huge);
  EXPECT_EQ(huge * 3, huge);
  EXPECT_EQ((-huge) - Price::FromWhole(1), -huge);
}

TEST(Price, WritesWithTheTickPrecision) {
  struct Case { const char* value; const char* tick; const char* text; };
  // A tick of 0.2 has one decimal, so 4000 writes as 4000.0. A value of 100 with tick 0.005 writes
  // three zeros. "abc" reads as 0.
  const Case cases[] = {
      // A whole-number tick writes whole prices exactly as before.
      {"3612", "1", "3612"},      {"0", "1", "0"},          {"-15", "5", "-15"},  {"abc", "1", "0"},
      {"480.5", "0.02", "480.50"}, {"480.52", "0.02", "480.52"}, {"4000", "0.2", "4000.0"},
      {"100.005", "0.005", "100.005"}, {"100", "0.005", "100.000"}, {"-0.1", "0.1", "-0.1"},
      // Finer than the tick: the extra digits stay.
      {"100.25", "1", "100.25"},  {"75.125", "0.1", "75.125"},
      // An empty or zero tick: the value's own digits.
      {"12.50", "", "12.5"},      {"12", "0", "12"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatPrice(c.value, Price::Parse(c.tick)), c.text) << c.value << " / " << c.tick;
  EXPECT_EQ(Price::Parse("0.000001").ToText(), "0.000001");
  // Asking for 2 decimals still writes all six digits the value needs.
  EXPECT_EQ(Price::Parse("-0.000001").ToText(2), "-0.000001");
}

TEST(Price, StepsCompareAndClampExactly) {
  Price tick = Price::Parse("0.1");
  Price p = Price::Parse("0.2");
  EXPECT_EQ(p.StepUp(tick), Price::Parse("0.3"));  // 0.2 + 0.1 == 0.3, unlike doubles
  EXPECT_EQ(p.StepDown(tick).StepDown(tick), Price());
  EXPECT_EQ(Price::FromWhole(5).StepUp(Price()), Price::FromWhole(6));  // no tick: steps by 1
  // Stepping below zero is allowed: 0.01 minus 0.02 writes as -0.01.
  EXPECT_EQ(Price::Parse("0.01").StepDown(Price::Parse("0.02")).ToText(), "-0.01");
  EXPECT_LT(Price::Parse("480.5"), Price::Parse("480.52"));
  EXPECT_EQ(Price::Parse("480.50"), Price::Parse("480.5"));
  EXPECT_EQ(Price::Parse("-3").Abs(), Price::FromWhole(3));
  EXPECT_EQ(Price::Parse("0.005") * 3, Price::Parse("0.015"));

  Price lower = Price::Parse("90.5"), upper = Price::Parse("110.5");
  struct Case { const char* in; const char* out; };
  // 110.5 equals the upper limit, so it comes back unchanged.
  for (const Case& c : {Case{"120", "110.5"}, Case{"80", "90.5"}, Case{"100", "100"}, Case{"110.5", "110.5"}})
    EXPECT_EQ(Price::Parse(c.in).ClampToLimits(lower, upper), Price::Parse(c.out)) << c.in;
  // A missing limit is not applied.
  EXPECT_EQ(Price::FromWhole(500).ClampToLimits(lower, Price()), Price::FromWhole(500));
  EXPECT_EQ(Price::FromWhole(1).ClampToLimits(Price(), upper), Price::FromWhole(1));
}

}  // namespace
}  // namespace vk
