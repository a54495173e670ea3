// The data root: which folder it is (portable, installed, "--root"), and what
// a start does to it — made private, tightened when older versions left it
// open, filled from the installed defaults without touching the user's files.
#include "client/shell/data_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

TEST(DataRootChoice, PortableInstalledAndNamed) {
  struct Case {
    std::vector<std::string> args;
    bool installed;
    std::string xdg, home, want;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, false, "/x", "/home/u", "/opt/velkora60", {}},  // portable: the program's own folder
      {{"|1001|x|"}, false, "", "/home/u", "/opt/velkora60", {"|1001|x|"}},
      {{"--root", "/srv/client"}, false, "", "/home/u", "/srv/client", {}},
      {{"--root", "data", "|1002|"}, true, "/x", "/home/u", "/work/data", {"|1002|"}},  // --root wins
      {{"--root"}, false, "", "/home/u", "", {"--root"}},
      {{}, true, "", "/home/u", "/home/u/.local/share/velkora60", {}},
      {{}, true, "/data/u", "/home/u", "/data/u/velkora60", {}},
      {{}, true, "relative", "/home/u", "/home/u/.local/share/velkora60", {}},  // ignored, as XDG says
      {{}, true, "", "", "", {}},
  };
  for (auto& c : cases) {
    std::vector<std::string> args = c.args;
    DataRootSources sources{"/opt/velkora60", "/work", c.installed, c.xdg, c.home};
    EXPECT_EQ(ChooseDataRoot(args, sources), c.want) << c.args.size() << c.installed << c.xdg;
    if (!c.want.empty()) {
      EXPECT_EQ(args, c.rest);
    }
  }
}

class DataRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vk_data_root_XXXXXX";
    dir_ = mkdtemp(tmpl);
    SetInstalledRoot("");
  }
  void TearDown() override { fs::remove_all(dir_); }
  static unsigned Mode(const fs::path& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Write(const fs::path& p, const std::string& text, unsigned mode) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    chmod(p.c_str(), mode);
  }
  fs::path dir_;
};

// First start: the data root and the folders above it are made for the
// owner only and filled from the defaults, privately.
TEST_F(DataRootTest, FirstStartMakesAPrivateRootFromTheDefaults) {
  const fs::path defaults = dir_ / "etc" / "velkora60";
  Write(defaults / "res" / "Login.ini", "[Default]\r\nAddress1=127.0.0.1\r\n", 0644);
  Write(defaults / "res" / "Netmid.ini", "[Link]\r\n", 0644);
  Write(defaults / "xftemp.ini", "[CLNTTOSERV]\r\n", 0644);
  const fs::path root = dir_ / "home" / ".local" / "share" / "velkora60";
  std::string error;
  const mode_t oldMask = umask(022);
  const bool ok = PrepareDataRoot(root.string(), defaults.string(), error);
  umask(oldMask);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(GetDataRoot(), root.string());
  for (const fs::path& folder : {dir_ / "home" / ".local", root, root / "res"}) EXPECT_EQ(Mode(folder), 0700u) << folder;
  for (const char* f : {"res/Login.ini", "res/Netmid.ini", "xftemp.ini"}) {
    EXPECT_EQ(Mode(root / f), 0600u) << f;
    EXPECT_EQ(Read(root / f), Read(defaults / f)) << f;
  }
  EXPECT_EQ(Mode(defaults / "res" / "Login.ini"), 0644u) << "the installed defaults are only read";
}

// A later start: what the user has (changed settings, another case of a
// name) stays; defaults the user lacks are added; what older versions and
// the demo script left open is tightened, programs staying runnable; links
// are not followed out of the root.
TEST_F(DataRootTest, LaterStartsKeepTheUsersFilesAndTightenOldOnes) {
  const fs::path defaults = dir_ / "defaults";
  Write(defaults / "res" / "Login.ini", "defaults", 0644);
  Write(defaults / "res" / "Netmid.ini", "defaults", 0644);
  Write(defaults / "res" / "new.ini", "added later", 0644);
  const fs::path root = dir_ / "root";
  Write(root / "RES" / "login.ini", "the user's servers", 0644);  // an older data root, another case
  Write(root / "RES" / "Netmid.ini", "the user's pin", 0600);
  Write(root / "RES" / "80001234" / "EnhancedContractInfo.dat", "list", 0644);
  Write(root / "log" / "Velkora60_20261214.jlg", "trace", 0640);
  Write(root / "Velkora60", "program", 0755);
  Write(root / "simbroker.log", "broker log", 0644);
  const fs::path outside = dir_ / "outside";
  Write(outside / "shared.txt", "not the client's", 0644);
  fs::create_directory_symlink(outside, root / "linked");
  for (const fs::path& f : {root, root / "RES", root / "RES" / "80001234", root / "log"}) chmod(f.c_str(), 0755);

  std::string error;
  ASSERT_TRUE(PrepareDataRoot(root.string(), defaults.string(), error)) << error;
  EXPECT_EQ(Read(root / "RES" / "login.ini"), "the user's servers");
  EXPECT_EQ(Read(root / "RES" / "Netmid.ini"), "the user's pin");
  EXPECT_FALSE(fs::exists(root / "res")) << "no second res folder beside RES";
  EXPECT_EQ(Read(root / "RES" / "new.ini"), "added later");
  for (const fs::path& f : {root, root / "RES", root / "RES" / "80001234", root / "log"}) EXPECT_EQ(Mode(f), 0700u) << f;
  for (const fs::path& f : {root / "RES" / "login.ini", root / "RES" / "80001234" / "EnhancedContractInfo.dat",
                            root / "log" / "Velkora60_20261214.jlg", root / "simbroker.log", root / "RES" / "new.ini"})
    EXPECT_EQ(Mode(f), 0600u) << f;
  EXPECT_EQ(Mode(root / "Velkora60"), 0700u) << "a program keeps its owner's execute right";
  EXPECT_EQ(Mode(outside), 0755u) << "a link is not followed";
  EXPECT_EQ(Mode(outside / "shared.txt"), 0644u);

  // Without defaults (a portable install) the root is only tightened.
  chmod(root.c_str(), 0755);
  ASSERT_TRUE(PrepareDataRoot(root.string(), "", error)) << error;
  EXPECT_EQ(Mode(root), 0700u);
}

TEST_F(DataRootTest, WhatCannotBeARoot) {
  Write(dir_ / "file", "x", 0600);
  std::string error;
  EXPECT_FALSE(PrepareDataRoot((dir_ / "file").string(), "", error));
  EXPECT_NE(error.find("not a folder"), std::string::npos);
  error.clear();
  EXPECT_FALSE(PrepareDataRoot((dir_ / "file" / "below").string(), "", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(PrepareDataRoot("", "", error));
}

TEST_F(DataRootTest, TheInstallationNamesItsDefaults) {
  EXPECT_EQ(InstalledDefaultsFolder(""), "");
  EXPECT_EQ(InstalledDefaultsFolder(dir_.string()), "") << "no installation file";
  Write(dir_ / kInstallFileName, "[Install]\r\nDefaults=../../../etc/velkora60\r\n", 0644);
  EXPECT_EQ(InstalledDefaultsFolder(dir_.string()), dir_.string() + "/../../../etc/velkora60");
  Write(dir_ / kInstallFileName, "[Install]\nDefaults=/etc/velkora60\n", 0644);
  EXPECT_EQ(InstalledDefaultsFolder(dir_.string()), "/etc/velkora60");
}

}  // namespace
}  // namespace vk
