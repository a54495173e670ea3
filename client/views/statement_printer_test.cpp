/*
 * Tests the statement printer on a fake surface where a byte is one dot wide and a line is as high
 * as its font size, so every expected line, position and page count follows from plain arithmetic.
 * It then tests the settlement page's query, save and printer settings against scripted middleware
 * replies and a temporary folder.
 */
#include "client/views/statement_printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <unistd.h>

#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/views/settlement_page.h"
#include "client/views/statement_requests.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk::views {
namespace {

// A device of one dot per millimetre where every byte is one dot wide (a
// double-byte character two) and a line is as high as its font's size.
class FakeSurface : public PrintSurface {
 public:
  FakeSurface(int width, int height) : width_(width), height_(height) {}
  // DotsPerMm is 1, so the margins in millimetres are also the margins in dots. With the default
  // margins a 44-dot page leaves 44 - 12 - 12 = 20 dots.
  int PageWidth() override { return width_; }
  int PageHeight() override { return height_; }
  double DotsPerMmX() override { return 1.0; }
  double DotsPerMmY() override { return 1.0; }
  void SetFont(const std::string& name, int points) override {
    font = name;
    size = points;
  }
  // LineHeight returns the size last set, so a font tag changes the line step.
  int LineHeight() override { return size; }
  int TextWidth(std::string_view text) override { return static_cast<int>(text.size()); }
  // Each drawn line records the font and size in force, so tests can check the effect of a tag.
  void DrawText(int x, int y, std::string_view text) override { drawn.push_back({x, y, std::string(text), font, size}); }

  struct Drawn {
    int x, y;
    std::string text, font;
    int size;
  };
  std::vector<Drawn> drawn;
  std::string font;
  int size = 0;

 private:
  int width_, height_;
};

PrintSettings Settings(std::string text) {
  PrintSettings s;
  s.text = std::move(text);
  s.fontName = "Song";
  s.fontSize = 10;
  return s;
}

// Lines runs one pass of NextPrintLine at a given width. The cap of 50 lines makes a pass that
// stalls fail the test instead of hanging it.
std::vector<std::string> Lines(const std::string& text, int width) {
  StatementPrinter printer(Settings(text));
  FakeSurface surface(100, 100);
  auto pass = printer.Begin(surface);
  std::vector<std::string> out;
  while (pass.pos < text.size() && out.size() < 50) out.push_back(printer.NextPrintLine(surface, pass, width));
  return out;
}

TEST(NextPrintLine, BreaksAtBlanksOrBeforeTheOverflowingCharacter) {
  using V = std::vector<std::string>;
  const std::string zh = GBK("中文中文中文");
  const std::string zhong = GBK("中"), wen = GBK("文"), zhongwen = GBK("中文");
  struct Case {
    std::string text;
    int width;
    V lines;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXY\n", 10, {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXY"}},
      {"hello world again\n", 10, {"hello ", "world ", "again"}},
      {"0123456789 next\n", 10, {"0123456789 ", "next"}},
      {zh + "\n", 5, {zhongwen, zhongwen, zhongwen}},
      {zh + "\n", 3, {zhong, wen, zhong, wen, zhong, wen}},
      {"AB" + zh + "\n", 5, {"AB" + zhong, wen + zhong, wen + zhong, wen}},
      {"ab\r\ncd\rde\n", 10, {"ab", "cd", "de"}},
      {"a\fb\n\f", 10, {"a", "\f", "b", "\f"}},
      {"\n\n", 10, {"", ""}},
      {"AB" + zh, 0, {"A", "B", zhong, wen, zhong, wen, zhong, wen}},  // narrower than a character: no stall
      {"<Bogus>x\n< open\n", 20, {"<Bogus>x", "< open"}},
      {"<Center><Font Size=12>x\n", 20, {"x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.text, c.width), c.lines) << c.text << " / " << c.width;
}

// 44 x 72 dots: 20 dots between the side margins; at size 10 four lines a
// page (16 + 4 x 10 + 10 would cross the bottom margin at 56).
TEST(StatementPrinter, PageCount) {
  struct Case {
    std::string text;
    int pages;
  } cases[] = {
      {"", 1},
      {"1\n2\n3\n", 1},
      {"1\n2\n3\n4\n", 1},
      {"1\n2\n3\n4\n5\n", 2},
      {"1\n2\n3\n4\n5\n6\n7\n8\n", 2},
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n", 3},
      {"1\n2\n3\n4\n\n\n", 1},  // only empty lines after the last page end
      {"a\fb\n", 2},
      {"a\f", 1},
      {"\f\f\f", 3},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ\n", 1},  // 52 bytes: three printed lines
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ\n", 2},
  };
  // PageCount draws nothing, so drawn must stay empty. "" runs no loop and still counts one page.
  // "a\f" ends one page with nothing after it, so it is 1. Each "\f" in "\f\f\f" ends a page, so
  // it is 3. The 88-byte line breaks into 20, 20, 20, 20 and 8 dots, which is five lines and so
  // two pages.
  for (const Case& c : cases) {
    StatementPrinter printer(Settings(c.text));
    FakeSurface surface(44, 72);
    EXPECT_EQ(printer.PageCount(surface), c.pages) << c.text;
    EXPECT_TRUE(surface.drawn.empty());
  }
}

TEST(StatementPrinter, TagsCarryAcrossPagesAndEachPassStartsAfresh) {
  // Page 1: the centring tag and four lines; page 2: four more, still
  // centred, then a bigger font until its closing tag.
  std::string text = "<Center>l1\nl2\nl3\nl4\nl5\nl6\n</Center>l7\n<Font Size=16>big\n</Font Size>back\n";
  StatementPrinter printer(Settings(text));
  FakeSurface surface(44, 72);
  // Page 1 ends after l4 at y 46. Page 2 holds l5, l6, l7 and "big", and "big" at size 16 ends the
  // page because 46 + 32 > 56. That leaves "back" for page 3.
  ASSERT_EQ(printer.PageCount(surface), 3);

  printer.DrawPage(surface, 2);
  ASSERT_EQ(surface.drawn.size(), 4u);
  EXPECT_EQ(surface.drawn[0].text, "l5");
  // (20 - 2) / 2 centres the two-dot line in 20 dots.
  EXPECT_EQ(surface.drawn[0].x, 12 + (20 - 2) / 2) << "centred by the tag on page 1";
  EXPECT_EQ(surface.drawn[0].y, 16);
  EXPECT_EQ(surface.drawn[2].text, "l7");
  EXPECT_EQ(surface.drawn[2].x, 12);
  EXPECT_EQ(surface.drawn[3].text, "big");
  EXPECT_EQ(surface.drawn[3].size, 16);
  // The lines sit at y 16, 26, 36 and 46, because the size change only affects the step after
  // "big".
  EXPECT_EQ(surface.drawn[3].y, 46);

  surface.drawn.clear();
  printer.DrawPage(surface, 3);
  ASSERT_EQ(surface.drawn.size(), 1u);
  EXPECT_EQ(surface.drawn[0].text, "back");
  EXPECT_EQ(surface.drawn[0].size, 10);
  EXPECT_EQ(surface.drawn[0].font, "Song");

  surface.drawn.clear();
  // Page 1 is drawn after page 3. Begin resets the font and centring, so the size-16 and
  // end-of-centring tags from the earlier pass have no effect here.
  printer.DrawPage(surface, 1);
  ASSERT_EQ(surface.drawn.size(), 4u);
  EXPECT_EQ(surface.drawn[0].text, "l1");
  EXPECT_EQ(surface.drawn[0].x, 21);
  EXPECT_EQ(surface.drawn[0].size, 10) << "every pass starts with the configured font";
  EXPECT_EQ(surface.drawn[3].y, 46);
}

TEST(StatementPrinter, FontNameTagAndItsEnd) {
  StatementPrinter printer(Settings("<Font Name=Hei>a\n</Font Name>b\n"));
  FakeSurface surface(44, 72);
  printer.DrawPage(surface, 1);
  ASSERT_EQ(surface.drawn.size(), 2u);
  EXPECT_EQ(surface.drawn[0].font, "Hei");
  EXPECT_EQ(surface.drawn[1].font, "Song");
}

// ---- the page: query, empty statement, saving, printer settings --------------

class SettlementPageTest : public ::testing::Test {
 protected:
  // One request worker serves the whole suite, and each test scripts the fake middleware's
  // replies.
  static void SetUpTestSuite() { StartRequestWorkerThread(); }
  static void TearDownTestSuite() { StopRequestWorker(); }
  void SetUp() override {
    SetPrompts(&prompts_);
    dir_ = std::filesystem::temp_directory_path() / ("vk_settlement_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    SetPrompts(nullptr);
    std::filesystem::remove_all(dir_);
  }
  FakeMiddleware fake_;
  RecordingPrompts prompts_;
  std::filesystem::path dir_;
};

TEST_F(SettlementPageTest, EmptyStatementAnswersEveryActionWithAHint) {
  SettlementPage page;
  page.kind = StatementKind::kMonthly;
  // The scripted reply brings no statement lines. The query fails with the broker's "no data"
  // text.
  fake_.Script({{0, "A|||Y|0|"}});
  EXPECT_FALSE(page.Query());
  // Field 4 of the request is the query code 5472, and field 9 is the kind: "2" for monthly, "1"
  // for daily.
  EXPECT_EQ(GetField(fake_.Calls()[0].request, 4), "5472");
  EXPECT_EQ(GetField(fake_.Calls()[0].request, 9), "2") << "monthly";
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("查询结算单时，没有数据！"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));
  EXPECT_FALSE(page.CheckHasStatement());
  EXPECT_EQ(prompts_.shown[1].text, GBK("请先查询结算单！"));
  EXPECT_EQ(prompts_.shown[1].caption, GBK("提示"));
  EXPECT_EQ(prompts_.shown[1].icon, PromptIcon::Error);
}

TEST_F(SettlementPageTest, SavedFileHoldsTheStatementBytesLineByLine) {
  SettlementPage page;
  // The statement lines, including "<Center>" and a line of blanks, are saved exactly as received.
  fake_.Script({{0, "A|||Y|3|"}, {0, "A|||" + GBK("  客户号：10001") + "|"}, {0, "A|||<Center>|"}, {0, "A|||  |"}});
  ASSERT_TRUE(page.Query());
  ASSERT_TRUE(page.CheckHasStatement());
  std::string path = (dir_ / "s.txt").string();
  {
    std::ofstream old(path);
    old << "an older and much longer file that must not survive the save\n";
  }
  namespace fs = std::filesystem;
  // The old file is readable by group and others, and the umask is 022. The owner-only mode
  // checked below therefore comes from SaveTo itself.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  const mode_t oldMask = umask(022);
  const bool saved = page.SaveTo(path);
  umask(oldMask);
  ASSERT_TRUE(saved);
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  EXPECT_EQ(read(path), GBK("  客户号：10001") + "\n<Center>\n  \n");
  EXPECT_EQ(prompts_.shown.back().text, GBK("输出到文件 ") + path + GBK(" 成功"));
  EXPECT_EQ(prompts_.shown.back().icon, PromptIcon::Information);
  // The statement is the customer's account: the owner's alone, whatever the
  // umask or the mode of the file it replaced.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A save that fails leaves what was there, and no temporary file.
  EXPECT_FALSE(page.SaveTo((dir_ / "no-such-folder" / "s.txt").string()));
  EXPECT_EQ(prompts_.shown.back().text, GBK("另存文件失败"));
  EXPECT_EQ(prompts_.shown.back().caption, GBK("错误"));
  fs::create_directories(dir_ / "taken" / "inside");
  // A folder at the path is not replaced, and its contents remain.
  EXPECT_FALSE(page.SaveTo((dir_ / "taken").string())) << "a folder is no file to replace";
  EXPECT_TRUE(fs::exists(dir_ / "taken" / "inside"));
  // Only s.txt and taken/ remain, which shows no failed save left a temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "s.txt and taken/ only";

  // The last index is 8, so the printer font size is 8 + 8 = 16.
  page.printSizeIndex = static_cast<int>(SettlementPage::PrintSizes().size()) - 1;
  PrintSettings s = page.PrinterSettings();
  EXPECT_EQ(s.fontSize, 16);
  EXPECT_EQ(s.fontName, GBK("宋体"));
  EXPECT_EQ(s.text, GBK("  客户号：10001") + "\n<Center>\n  \n");
  EXPECT_EQ(std::make_tuple(s.topMm, s.bottomMm, s.leftMm, s.rightMm, s.centring),
            std::make_tuple(16, 16, 12, 12, false));
  // The default index 2 gives a 10-point font.
  EXPECT_EQ(SettlementPage().PrinterSettings().fontSize, 10);
}

}  // namespace
}  // namespace vk::views
