#include "platform/gbk.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(Gbk, RoundTripsChineseAndAscii) {
  // "通讯错误！" in GBK bytes
  const std::string gbk = "\xCD\xA8\xD1\xB6\xB4\xED\xCE\xF3\xA3\xA1";
  EXPECT_EQ(Utf8ToGbk(UTF8_TEXT("通讯错误！")), gbk);
  EXPECT_EQ(GbkToUtf8(gbk), UTF8_TEXT("通讯错误！"));
  EXPECT_EQ(Utf8ToGbk("abc|123"), "abc|123");
  EXPECT_EQ(GbkToUtf8(""), "");
}

TEST(Gbk, LiteralHelperCachesOneConversionPerSite) {
  const std::string* first = nullptr;
  for (int i = 0; i < 3; ++i) {
    const std::string& s = GBK("系统信息");
    if (!first) first = &s;
    EXPECT_EQ(first, &s);  // same cached object every time
  }
  EXPECT_EQ(*first, "\xCF\xB5\xCD\xB3\xD0\xC5\xCF\xA2");
  EXPECT_STREQ(GBKC("错误"), "\xB4\xED\xCE\xF3");
}

TEST(Gbk, BadInputNeverFailsTheConversion) {
  // A character outside GBK and a cut UTF-8 sequence become '?'.
  EXPECT_EQ(Utf8ToGbk(UTF8_TEXT("a😀b")), "a?b");
  EXPECT_EQ(Utf8ToGbk(std::string("a\xE4\xB8", 3)), "a?");
  // A lone GBK lead byte at the end becomes U+FFFD.
  EXPECT_EQ(GbkToUtf8(std::string("x\xCD", 2)), UTF8_TEXT("x\xEF\xBF\xBD"));
}

TEST(Gbk, SafePrefixNeverSplitsACharacter) {
  const std::string s = GBK("中文ab");  // 2+2+1+1 bytes
  struct Case { size_t max, want; } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {60, 6}};
  for (auto c : cases) EXPECT_EQ(GbkSafePrefix(s, c.max), c.want) << c.max;
}

}  // namespace
}  // namespace vk
