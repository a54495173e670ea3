#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/gbk.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// The program's own folder is an installation only when it holds the
// installation file: the test programs' folder is not. (First in the file, so the
// program's own answer is read before any test names another folder.)
TEST(InstalledRoot, OnlyAFolderWithTheInstallationFile) {
  const std::string self = ProgramFolder();
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(fs::exists(fs::path(self) / "platform_test"));
  EXPECT_FALSE(fs::exists(fs::path(self) / kInstallFileName));
  EXPECT_EQ(GetInstalledRoot(), "");
}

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

// An installed program: the user's data root first, then the read-only
// installation folder for what the data root lacks; a new file goes into the
// data root.
TEST_F(PathsTest, WhatTheDataRootLacksComesFromTheInstallation) {
  const fs::path inst = root_.string() + "-installed";
  fs::remove_all(inst);
  fs::create_directories(inst / "res");
  fs::create_directories(inst / "Dlls");
  fs::create_directories(inst / "lib");
  for (const char* f : {"res/version.dat", "res/help.txt", "Dlls/libLogin.so", "Refitter", "lib/x"})
    std::ofstream(inst / f) << "installed";
  const fs::path outside = root_.string() + "-outside";
  fs::create_directories(outside);
  std::ofstream(outside / "libEvil.so") << "planted";
  fs::create_symlink(outside / "libEvil.so", inst / "Dlls" / "libEvil.so");
  SetInstalledRoot(inst.string());
  const std::string r = root_.string(), i = inst.string();
  struct Case {
    std::string in, want;  // want empty: refused
  } cases[] = {
      {".\\RES\\Version.dat", i + "/res/version.dat"},   // only installed, found without regard to case
      {".\\res\\help.txt", r + "/res/help.txt"},         // the user's file wins
      {".\\Dlls\\Login.Dll", r + "/Dlls/libLogin.so"},
      {".\\Refitter.exe", i + "/Refitter"},
      {r + "\\Refitter.exe", i + "/Refitter"},           // below the data root's own name too
      {".\\res\\Velkora60.ini", r + "/res/Velkora60.ini"},  // in neither: written into the data root
      {".\\lib\\x", i + "/lib/x"},
      {i + "/res/version.dat", i + "/res/version.dat"},  // an installed file named by its host path
      {".\\Dlls\\Evil.Dll", r + "/Dlls/libEvil.so"},     // a link out of the installation is not followed
      {i + "/Dlls/libEvil.so", ""},
      {i + "/../x", ""},
      {"..\\" + inst.filename().string() + "\\Refitter", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(ResolvePath(c.in, out), !c.want.empty()) << c.in;
    EXPECT_EQ(out, c.want) << c.in;
  }
  // A data root that is the installation folder itself: no second look.
  SetDataRoot(i);
  EXPECT_EQ(ResolvePath(".\\res\\version.dat"), i + "/res/version.dat");
  SetInstalledRoot("");
  SetDataRoot(r);
  EXPECT_EQ(ResolvePath(".\\Refitter.exe"), r + "/Refitter") << "a portable install looks nowhere else";
  fs::remove_all(inst);
  fs::remove_all(outside);
}

}  // namespace
}  // namespace vk
