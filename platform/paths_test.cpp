#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/gbk.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vk_paths_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "res");
    fs::create_directories(root_ / "Dlls");
    std::ofstream(root_ / "res" / "help.txt") << "x";
    std::ofstream(root_ / "Dlls" / "libLogin.so") << "x";
    std::ofstream(root_ / UTF8_TEXT("res/结算单.txt")) << "x";
    SetDataRoot(root_.string());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PathsTest, MapsClientPathsOntoTheDataRoot) {
  const std::string r = root_.string();
  struct Case { std::string in, want; } cases[] = {
      {".\\res\\help.txt", r + "/res/help.txt"},
      {".\\RES\\Help.TXT", r + "/res/help.txt"},  // case-insensitive lookup
      {"res/new.dat", r + "/res/new.dat"},        // missing file keeps its name
      {".\\NewDir\\A.dat", r + "/NewDir/A.dat"},  // nothing below a missing folder is looked up
      {".\\Dlls\\Login.Dll", r + "/Dlls/libLogin.so"},
      {".\\Refitter.exe", r + "/Refitter"},
      {GBK("res\\结算单.txt"), r + UTF8_TEXT("/res/结算单.txt")},  // GBK name -> UTF-8 file
      {r + "/res/help.txt", r + "/res/help.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePath(c.in), c.want) << c.in;
}

TEST_F(PathsTest, NeverLeavesTheDataRoot) {
  for (const char* bad : {"..\\etc\\passwd", ".\\res\\..\\..\\x", "C:\\Windows\\x.ini", "/etc/passwd", "", ".\\"}) {
    std::string out = "unchanged";
    EXPECT_FALSE(ResolvePath(bad, out)) << bad;
    EXPECT_EQ(out, "") << bad;
  }
}

// A symbolic link inside the root may point elsewhere inside it, never out.
TEST_F(PathsTest, LinksDoNotLeadOutOfTheDataRoot) {
  const fs::path outside = root_.string() + "-outside";
  fs::create_directories(outside);
  std::ofstream(outside / "libLogin.so") << "planted";
  fs::create_directory_symlink(outside, root_ / "res" / "CommCust");
  fs::create_symlink(outside / "libLogin.so", root_ / "Dlls" / "libEvil.so");
  fs::create_directory_symlink(root_ / "Dlls", root_ / "res" / "modules");
  fs::create_symlink(root_ / "missing", root_ / "res" / "dangling");
  const std::string r = root_.string();
  struct Case {
    const char* in;
    std::string want;  // empty: refused
  } cases[] = {
      {".\\RES\\CommCust\\ContractInfo.dat", ""},
      {".\\RES\\CommCust", ""},
      {".\\Dlls\\Evil.Dll", ""},
      {".\\res\\dangling\\x", ""},
      {".\\res\\modules\\Login.Dll", r + "/res/modules/libLogin.so"},
      {".\\res\\help.txt", r + "/res/help.txt"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(ResolvePath(c.in, out), !c.want.empty()) << c.in;
    EXPECT_EQ(out, c.want) << c.in;
  }
  fs::remove_all(outside);
}

TEST_F(PathsTest, MakesParentFoldersForTheOwnerOnly) {
  std::string p = ResolvePath(".\\res\\12345\\Common\\x.dat");
  ASSERT_TRUE(MakeParentDirs(p));
  EXPECT_TRUE(fs::is_directory(root_ / "res" / "12345" / "Common"));
  for (const fs::path& made : {root_ / "res" / "12345", root_ / "res" / "12345" / "Common"}) {
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
}

}  // namespace
}  // namespace vk
