/*
 * Runs the literal checker on a made-up source in which only the literals on its seventh and ninth
 * lines are bare, and then on the whole source tree, which must come out clean.
 */
#include "platform/literal_check.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"

namespace vk {
namespace {

TEST(LiteralCheck, FindsBareNonAsciiLiteralsOnly) {
  const char* src = UTF8_TEXT(
      "// 注释里的中文没问题\n"
      "auto a = GBK(\"系统信息\");\n"
      "auto b = GBKC( \"错误\" );\n"
      "auto c = UTF8_TEXT(\"结算单.txt\");\n"
      "auto d = \"ascii only\";\n"
      "/* 块注释 \"引号\" */\n"
      "auto e = \"通讯忙\";\n"
      "char f = '\\'';\n"
      "auto g = Foo(\"查询\");\n");
  auto problems = FindBareLiterals(src);
  ASSERT_EQ(problems.size(), 2u);
  // rfind(prefix, 0) gives 0 only when the report starts with the prefix, so each report must
  // begin with its line number.
  EXPECT_EQ(problems[0].rfind("line 7:", 0), 0u) << problems[0];
  EXPECT_EQ(problems[1].rfind("line 9:", 0), 0u) << problems[1];
}

TEST(LiteralCheck, CoreCodeHasNoBareChineseLiterals) {
  auto problems = FindBareLiteralsInTree(VK_SOURCE_DIR);
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << "wrap these in GBK(...) or UTF8_TEXT(...):\n" << all;
}

}  // namespace
}  // namespace vk
