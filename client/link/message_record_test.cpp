/*
 * Checks the record functions against the rules their header states: finding fields by counting
 * separators, the reply success flag, in-place edits that must fit a capacity, the request header
 * with its 16-bit sequence counter, and trace masking. HeaderTest resets the login values and sets
 * the counter to 0 before each test, so expected sequence numbers start at 1. TraceTest sends
 * every log line into lines_ and turns tracing off again in TearDown, so each case sees exactly
 * the lines its own call wrote.
 */
#include "client/link/message_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/link/trace_log.h"
#include "platform/gbk.h"

namespace vk {
namespace {

TEST(RecordGrammar, FieldsAreClosedBySeparators) {
  // In "A|||Y|5|" the five separators sit at indexes 1, 2, 3, 5 and 7. Field 2 lies between the
  // adjacent first and second separators, so it is empty. Field 5 is "5", between indexes 5 and 7.
  // Field 6 would need a sixth separator, so it comes back empty.
  struct Case { const char* text; int n; const char* want; } cases[] = {
      {"A|||Y|5|", 1, "A"},   {"A|||Y|5|", 4, "Y"},  {"A|||Y|5|", 5, "5"},
      {"A|||Y|5|", 6, ""},    {"A|||Y|5|", 0, ""},   {"A|||Y|5|", -3, ""},
      {"A|||Y|5|", 2, ""},    {"a|b|c|d", 4, ""},    // no closing separator: no field 4
      {"a|b|c|d", 3, "c"},    {"", 1, ""},           {"no separators", 1, ""},
      {"|x|", 1, ""},         {"|x|", 2, "x"},       {"a|b|c|d|", 99, ""},
  };
  for (const auto& c : cases) {
    // Both the std::string form and the C form must agree on every case.
    EXPECT_EQ(GetField(c.text, c.n), c.want) << c.text << " field " << c.n;
    char out[64];
    EXPECT_STREQ(GetField(c.text, out, sizeof out, '|', c.n), c.want);
  }
  // "a|b|c|" has separators at 1, 3 and 5, so the third is at index 5.
  EXPECT_EQ(FindSeparator("a|b|c|", '|', 3), 5);
  EXPECT_EQ(FindSeparator("a|b|c|", '|', 4), -1);
  EXPECT_EQ(GetField("1,2,,3,", 3, ','), "");  // other separators work the same way
  EXPECT_EQ(GetField("1,2,,3,", 4, ','), "3");
  // A 4-byte area holds three characters plus the NUL, so "abcdefgh" is cut to "abc".
  char small[4];
  EXPECT_STREQ(GetField("A|abcdefgh|", small, sizeof small, '|', 2), "abc") << "cut to the out area";
}

TEST(RecordGrammar, ReplySuccessFlag) {
  // The flag is trimmed of spaces and tabs before a case-insensitive compare.
  for (const char* ok : {"A|||Y|", "A|||y|", "A||| Y |", "A|||\tY|"}) EXPECT_TRUE(IsReplySuccess(ok)) << ok;
  // "A|||Y" has no closing separator, so it has no field 4. "A||||" has an empty field 4.
  for (const char* bad : {"A|||N|", "A|||YES|", "A|||Y", "A|||", "A||||"}) EXPECT_FALSE(IsReplySuccess(bad)) << bad;
  // " 12ab " is trimmed first, then only its leading digits count.
  EXPECT_EQ(GetFieldNumber("A|||Y| 12ab |", 5), 12);
  EXPECT_EQ(GetTrimmedField("A|||Y|\t x  |", 5), "x");
}

TEST(RecordEditing, InsertReplaceTrim) {
  // The edits run on one buffer, so each expectation builds on the one before it.
  char t[32] = "a|b|c|";
  EXPECT_TRUE(InsertAtField(t, sizeof t, "XY", '|', 2));
  EXPECT_STREQ(t, "a|XYb|c|");
  EXPECT_TRUE(InsertAtField(t, sizeof t, "<", '|', 1));
  EXPECT_STREQ(t, "<a|XYb|c|");
  EXPECT_FALSE(InsertAtField(t, sizeof t, "", '|', 2));
  EXPECT_FALSE(InsertAtField(t, sizeof t, "q", '|', 0));
  // The text has only three separators, and field 6 needs the fifth.
  EXPECT_FALSE(InsertAtField(t, sizeof t, "q", '|', 6));  // 5th separator missing
  EXPECT_STREQ(t, "<a|XYb|c|");
  // Field 4 starts just after the third separator, which is the end of the text, so "q" is
  // appended.
  EXPECT_TRUE(InsertAtField(t, sizeof t, "q", '|', 4));   // field 4 starts at the end
  EXPECT_STREQ(t, "<a|XYb|c|q");

  // "a|b|" plus "1234" is 8 characters, 9 bytes with the NUL, which is more than the 8-byte area.
  char full[8] = "a|b|";
  EXPECT_FALSE(InsertAtField(full, sizeof full, "1234", '|', 2)) << "would overrun the area";
  EXPECT_STREQ(full, "a|b|");

  char r[32] = "x|abc|abc|";
  EXPECT_EQ(ReplaceFirst(r, sizeof r, "abc", "Z"), 1);
  EXPECT_STREQ(r, "x|Z|abc|");
  EXPECT_EQ(ReplaceFirst(r, sizeof r, "Z", "longer"), 1);
  EXPECT_STREQ(r, "x|longer|abc|");
  EXPECT_EQ(ReplaceFirst(r, sizeof r, "nope", "x"), 0);
  // "ab" would become "a12345678", 10 bytes with the NUL, in an 8-byte area, so the text stays as
  // it was.
  char tight[8] = "ab";
  EXPECT_EQ(ReplaceFirst(tight, sizeof tight, "b", "12345678"), 0);
  EXPECT_STREQ(tight, "ab");

  char b[16] = " \t x y\t  ";
  EXPECT_STREQ(TrimBlanks(b), "x y");
  char e[4] = "  ";
  EXPECT_STREQ(TrimBlanks(e), "");
}

class HeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values in LoginValues order: MAC, client id text, system code, customer number, password.
    SetLoginValues({"00:11:22:33:44:55", "cid", "svelkora", "80001234", "secret"});
    SetRequestSequence(0);
  }
};

TEST_F(HeaderTest, HeaderFieldsAndSequence) {
  EXPECT_EQ(BuildRequestHeader("5004"), "R|00:11:22:33:44:55|1|5004||svelkora|80001234|secret|");
  std::string pw = "newpass";
  EXPECT_EQ(BuildRequestHeader("5013", &pw), "R|00:11:22:33:44:55|2|5013||svelkora|80001234|newpass|");
  // A continuation record repeats the number of the request it continues.
  EXPECT_EQ(GetField(BuildRequestHeader("0"), 3), "2");
  // Function "0" did not move the counter, so the next numbered request gets 3.
  EXPECT_EQ(GetField(BuildRequestHeader("5009"), 3), "3");
  // The counter is 16 bits: 65534 advances to 65535, then wraps to 0.
  SetRequestSequence(65534);
  EXPECT_EQ(GetField(BuildRequestHeader("5009"), 3), "65535");
  EXPECT_EQ(GetField(BuildRequestHeader("5009"), 3), "0") << "wraps after 65535";
  EXPECT_EQ(GetField(BuildRequestHeader("5009"), 3), "1");

  // Even with a one-digit sequence the header is 53 characters, more than the 39 a 40-byte area
  // can hold.
  char area[40];
  EXPECT_FALSE(BuildRequestHeader(area, sizeof area, "5004")) << "header longer than the area";
  EXPECT_STREQ(area, "");
}

TEST_F(HeaderTest, ValueHoldingSeparatorGivesNoHeader) {
  // A '|' in any value would move the secret out of field 8, where the trace
  // mask looks for it. "\x81\x7c" is a GBK character whose second byte is '|'.
  const LoginValues good{"00:11:22:33:44:55", "cid", "svelkora", "80001234", "secret"};
  // An empty override means the header uses the login password.
  struct Case { const char* what; LoginValues values; std::string override; } cases[] = {
      {"customer", {good.clientMac, "cid", "svelkora", "8000|1234", "secret"}, ""},
      {"system code", {good.clientMac, "cid", "sv|kora", "80001234", "secret"}, ""},
      {"password", {good.clientMac, "cid", "svelkora", "80001234", "sec|ret"}, ""},
      {"GBK password", {good.clientMac, "cid", "svelkora", "80001234", "ab\x81\x7c"}, ""},
      {"MAC", {"00|11", "cid", "svelkora", "80001234", "secret"}, ""},
      {"own secret", good, "old|pw"},
  };
  for (const auto& c : cases) {
    SetLoginValues(c.values);
    // Setting 7 before both forms and checking it after shows that neither refused call advanced
    // the counter.
    SetRequestSequence(7);
    std::string secret = c.override;
    EXPECT_EQ(BuildRequestHeader("5013", c.override.empty() ? nullptr : &secret), "") << c.what;
    // The area starts as "old", so the test proves a refusal empties it rather than leaving it
    // untouched.
    char area[kRecordCapacity] = "old";
    EXPECT_FALSE(BuildRequestHeader(area, sizeof area, "5004", c.override.empty() ? nullptr : &secret)) << c.what;
    EXPECT_STREQ(area, "") << c.what;
    EXPECT_EQ(GetRequestSequence(), 7) << c.what << ": a refused header takes no number";
  }
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Captures every log line so cases can compare exact output.
    SetLogSink([this](std::string_view line) { lines_.emplace_back(line); });
    SetTraceEnabled(true);
  }
  void TearDown() override {
    SetTraceEnabled(false);
    SetLogSink(nullptr);
  }
  std::vector<std::string> lines_;
};

TEST_F(TraceTest, MasksSecretFields) {
  // Masking goes by position, not value: in the 5013 case the "pw" in field 7 stays readable.
  struct Case { std::string in, want; } cases[] = {
      {"R|mac|1|5004||sv|800|pw|20261213|||", "R|mac|1|5004||sv|800|********|20261213|||"},
      {"R|mac|1|5004||sv|800||x|", "R|mac|1|5004||sv|800|********|x|"},  // empty field 8 too
      {"R|mac|1|5013||sv|pw|pw|newpw|", "R|mac|1|5013||sv|pw|********|********|"},  // value also elsewhere
      {"R|mac|1|5014||sv|800|a|b|c|", "R|mac|1|5014||sv|800|********|********|c|"},
      {"R|mac|1|5301||sv|800|a|bankpw|", "R|mac|1|5301||sv|800|********|********|"},
      {"R|mac|1|5011||sv|800|a|b|", "R|mac|1|5011||sv|800|********|b|"},  // field 9 only for 5013/5014/5301
      {"R|1|2|3|4|5|", "R|1|2|3|4|5|"},  // fewer than seven separators: unchanged
      {"A|||Y|pw|pw|", "A|||Y|pw|pw|"},  // replies are not masked
  };
  for (const auto& c : cases) {
    lines_.clear();
    TraceRecord(c.in);
    ASSERT_EQ(lines_.size(), 1u) << c.in;
    EXPECT_EQ(lines_[0], c.want) << c.in;
  }
}

TEST_F(TraceTest, OffMeansNothingAndLongTextsAreCut) {
  SetTraceEnabled(false);
  TraceRecord("R|mac|1|5004||sv|800|pw|");
  EXPECT_TRUE(lines_.empty());
  SetTraceEnabled(true);
  // The record is 3025 bytes. After the cut the head of the record is kept, so field 8 is still
  // masked.
  std::string big = "R|mac|1|5004||sv|800|pw|" + std::string(3000, 'x') + "|";
  TraceRecord(big);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_LE(lines_[0].size(), 1023u);
  EXPECT_EQ(GetField(lines_[0], 8), "********");
}

TEST_F(TraceTest, Code999BecomesLinkErrorText) {
  SetTraceEnabled(false);  // the 999 reply is logged whatever the trace setting says
  struct Case { std::string in, want; bool changed; } cases[] = {
      {"A|||N|999||", "A|||N|999|" + GBK("通讯错误！") + "|", true},
      {"A|||N|999|backend text|x|", "A|||N|999|" + GBK("通讯错误！") + "|x|", true},
      {"A|||N|998|text|", "A|||N|998|text|", false},
      {"A|||Y|999|data|", "A|||Y|999|data|", false},
      // success is "Y" in either case, blanks around allowed: never a link error
      {"A|||y|999|data|", "A|||y|999|data|", false},
      {"A||| y |999|data|", "A||| y |999|data|", false},
      {"A|||n|999|text|", "A|||n|999|" + GBK("通讯错误！") + "|", true},
  };
  for (const auto& c : cases) {
    lines_.clear();
    char reply[kRecordCapacity];
    std::strcpy(reply, c.in.c_str());
    EXPECT_EQ(CheckLinkErrorReply(reply, sizeof reply), c.changed) << c.in;
    EXPECT_EQ(std::string(reply), c.want);
    // One log line is written only when the reply was rewritten.
    EXPECT_EQ(lines_.size(), c.changed ? 1u : 0u);
    if (c.changed) {
      EXPECT_EQ(lines_[0], c.in) << "logged as received";
    }
  }
}

}  // namespace
}  // namespace vk
