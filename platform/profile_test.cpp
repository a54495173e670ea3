/*
 * Checks ProfileFile's reading rules (defaults, case-blind names, quote stripping, host number
 * parsing), that writes replace or insert lines while keeping comments, blanks and order, and that
 * the one-call helpers work on a real file and fail on an unreachable folder.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vk {
namespace {

TEST(Profile, ReadsWithDefaultsAndHostNumberRules) {
  ProfileFile f;
  // Sound appears in two sections; spaces around "=" and a trailing blank must be trimmed.
  f.SetText("; comment\r\n[System]\r\nSound = 1 \r\nwindowpx=-1\r\nName=\" Tessaron \"\r\nBad=abc\r\n"
            "Mixed=12ab\r\n[Other]\r\nSound=7\r\n");
  EXPECT_EQ(f.GetInt("System", "Sound", 2), 1);
  EXPECT_EQ(f.GetInt("system", "WindowPx", 0), -1);  // names ignore case
  EXPECT_EQ(f.GetInt("System", "Missing", 30000), 30000);
  EXPECT_EQ(f.GetInt("Nope", "Sound", 5), 5);
  EXPECT_EQ(f.GetInt("System", "Bad", 9), 0);  // present but not a number
  EXPECT_EQ(f.GetInt("System", "Mixed", 9), 12);
  EXPECT_EQ(f.GetString("System", "Name"), " Tessaron ");
  EXPECT_EQ(f.GetString("System", "Missing", "def"), "def");
  EXPECT_EQ(f.GetInt("Other", "Sound", 0), 7);
}

TEST(Profile, WritesInPlaceAndKeepsEverythingElse) {
  ProfileFile f;
  f.SetText("; keep me\r\n[System]\r\nsound=1\r\nOther=x\r\n\r\n[Upgrade]\r\nRemindFlag=0\r\n");
  // The existing line spelled "sound" is rewritten as "Sound=2"; HotKey goes after Other=x, before
  // the blank line.
  f.SetInt("System", "Sound", 2);
  f.SetString("System", "HotKey", "123");
  f.SetString("Upgrade", "RemindDate", "20261213");
  f.SetString("New", "Key", "v");
  EXPECT_EQ(f.Text(),
            "; keep me\r\n[System]\r\nSound=2\r\nOther=x\r\nHotKey=123\r\n\r\n[Upgrade]\r\nRemindFlag=0\r\n"
            "RemindDate=20261213\r\n[New]\r\nKey=v\r\n");
}

TEST(Profile, MissingOrUnwritableFiles) {
  auto dir = std::filesystem::temp_directory_path() / ("vk_profile_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "a.ini").string();
  // No file exists yet, so the default comes back.
  EXPECT_EQ(ReadProfileInt(path, "S", "K", 42), 42);
  ASSERT_TRUE(WriteProfileString(path, "S", "K", "\xD6\xD0"));  // GBK bytes kept as they are
  EXPECT_EQ(ReadProfileString(path, "S", "K"), "\xD6\xD0");
  // The folder does not exist, so no temporary file can be made and the write fails.
  EXPECT_FALSE(WriteProfileString((dir / "no" / "such" / "b.ini").string(), "S", "K", "v"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vk
