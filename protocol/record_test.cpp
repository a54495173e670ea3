#include <gtest/gtest.h>

#include <string>

#include "platform/gbk.h"
#include "protocol/flags.h"
#include "protocol/functions.h"
#include "protocol/record.h"
#include "protocol/record_writer.h"

namespace vk {
namespace {

// The reader must serve exactly what the field rule says, for every field
// of every record, including the cases where the rule reads empty.
TEST(RecordReader, AgreesWithTheFieldRule) {
  std::string many;
  for (int i = 1; i <= 150; ++i) many += std::to_string(i) + "|";  // past the inline separator store
  many += "tail";
  const std::string records[] = {
      "A|||Y|5|", "a|b|c|d", "", "no separators", "|x|", "||||", " A | Y |\t",
      many, std::string("a|b\0c|d|", 8),
  };
  for (const auto& r : records) {
    RecordReader reader(r);
    for (int n = -2; n <= 155; ++n) {
      ASSERT_EQ(reader.Field(n), FieldView(r, '|', n)) << r << " field " << n;
      ASSERT_EQ(reader.Trimmed(n), TrimBlanks(FieldView(r, '|', n)));
    }
  }
  RecordReader m(many);
  EXPECT_EQ(m.FieldCount(), 150);
  EXPECT_EQ(m.Field(150), "150");
  EXPECT_EQ(m.Field(151), "") << "text after the last separator is not a field";
  EXPECT_EQ(m.Number(99), 99);
  EXPECT_EQ(RecordReader("1,2,,3,", ',').Field(4), "3");
  for (const char* ok : {"A|||Y|", "A|||y|", "A||| Y |"}) EXPECT_TRUE(RecordReader(ok).IsSuccess()) << ok;
  for (const char* bad : {"A|||N|", "A|||Y", "A|||YY|"}) EXPECT_FALSE(RecordReader(bad).IsSuccess()) << bad;
}

TEST(RecordWriter, ValuesNeverBreakTheRecord) {
  // "丨"-like characters: 0x7C as the trail byte of a two-byte character.
  const std::string trailBar = "\x81\x7C";
  RecordWriter w;
  w.Add("a|b").Add(trailBar + "x").Add(std::string("n\0l", 3)).Add(42).AddEmpty(2).Add(GBK("中文"));
  EXPECT_EQ(w.text(), "a?b|?x|n?l|42|||" + GBK("中文") + "|");
  EXPECT_FALSE(w.overflowed());
  RecordReader r(w.text());
  EXPECT_EQ(r.FieldCount(), 7);
  EXPECT_EQ(r.Field(7), GBK("中文"));
}

TEST(RecordWriter, RefusesWhatDoesNotFit) {
  RecordWriter w(std::string("A|||Y|"), 16);  // 15 bytes of text at most
  w.Add("1234567");                             // 6 + 8 = 14 bytes: fits
  EXPECT_FALSE(w.overflowed());
  w.Add("");                                    // 15: fits exactly
  EXPECT_EQ(w.text(), "A|||Y|1234567||");
  w.Add("x");
  EXPECT_TRUE(w.overflowed());
  EXPECT_EQ(w.text(), "A|||Y|1234567||") << "nothing half-written";
  w.Add("");
  EXPECT_EQ(w.text().size(), 15u) << "an overflowed record takes nothing more";

  RecordWriter full;
  full.Add(std::string(kRecordCapacity - 2, 'x'));
  EXPECT_FALSE(full.overflowed());
  EXPECT_EQ(full.text().size(), kRecordCapacity - 1);
  full.Add("");
  EXPECT_TRUE(full.overflowed());
}

// Outside bytes quoted in a text come out as valid GBK without a separator,
// whatever they were.
TEST(RecordWriter, QuotesOutsideInputAsValidGbk) {
  struct Case { std::string raw, want; } cases[] = {
      {"cu2409", "cu2409"},
      {GBK("铜"), GBK("铜")},
      {"cu\xff\xfe\x80\x81", "cu????"},          // no GBK character, trailing lead byte
      {"\x81", "?"},                              // a lead byte alone
      {"\xb5\x7c", "??"},                         // a character holding the separator
      {"a|b", "a?b"},
      {std::string("a\0b", 3), "a?b"},
      {"\xff" + GBK("铜"), "?" + GBK("铜")},      // a bad byte does not take the next character with it
      {"\x81\x30", "?0"},                          // lead byte with a trail byte GBK never uses
  };
  for (const auto& c : cases) {
    std::string q = QuoteAsGbk(c.raw);
    EXPECT_EQ(q, c.want);
    EXPECT_EQ(Utf8ToGbk(GbkToUtf8(q)), q) << "decodes and encodes back unchanged";
  }

  // A refusal quoting such input keeps its closing separator for a reader
  // that decodes the reply before splitting it.
  std::string reply = RefusalReply(2001, GBK("合约不存在：") + "cu\xff\xfe\x80\x81");
  std::string utf8 = GbkToUtf8(reply);
  EXPECT_EQ(utf8.find("\xEF\xBF\xBD"), std::string::npos) << "valid GBK throughout";
  EXPECT_EQ(GetField(utf8, 6), UTF8_TEXT("合约不存在：cu????"));
  EXPECT_EQ(GetField(reply, 5), "2001");
}

TEST(Protocol, StatusNamesAndRoutes) {
  EXPECT_EQ(OrderStatusName(kStatusAccepted), GBK("已经报入"));
  EXPECT_EQ(OrderStatusName("q"), GBK("交易所撤单"));
  for (const char* unknown : {"x", "", "aa"}) EXPECT_EQ(OrderStatusName(unknown), GBK("未知状态")) << unknown;
  for (const char* yes : {"n", "p", "a"}) EXPECT_TRUE(IsCancellable(yes)) << yes;
  for (const char* no : {"c", "d", "e", "s", "f", "b", "q"}) EXPECT_FALSE(IsCancellable(no)) << no;

  EXPECT_EQ(RouteOf(kFnServerVersion), FunctionRoute::Local);
  EXPECT_EQ(RouteOf(kFnLogin), FunctionRoute::Login);
  EXPECT_EQ(RouteOf(kFnLogout), FunctionRoute::Logout);
  EXPECT_EQ(RouteOf(kFnPlaceOrder), FunctionRoute::Single);
  EXPECT_EQ(RouteOf(kFnQueryOrders), FunctionRoute::MultiRow);
  EXPECT_EQ(RouteOf(kFnContinuation), FunctionRoute::Undefined);
  EXPECT_EQ(RouteOf(kPushTradeReport), FunctionRoute::Undefined) << "a push is no request";
}

}  // namespace
}  // namespace vk
