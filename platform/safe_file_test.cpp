// Replacing profile and data files: two writers never lose each other's
// changes, nothing planted beside the file is followed, nothing is left
// behind and the file is the owner's alone.
#include "platform/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/profile.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vk_safe_file_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

// Two instances saving their own keys into one profile file at the same
// time: every key either of them wrote is still there at the end.
TEST_F(SafeFileTest, TwoWritersOfOneProfileKeepEachOthersKeys) {
  const std::string path = (dir_ / "Velkora60.ini").string();
  constexpr int kRounds = 150;
  auto writeKeys = [&](char who) {
    for (int i = 0; i < kRounds; ++i)
      WriteProfileString(path, "System", std::string(1, who) + std::to_string(i), std::to_string(i));
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    writeKeys('B');
    _exit(0);
  }
  writeKeys('A');
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));

  ProfileFile file(path);
  int missing = 0;
  for (char who : {'A', 'B'})
    for (int i = 0; i < kRounds; ++i)
      if (!file.Has("System", std::string(1, who) + std::to_string(i))) ++missing;
  EXPECT_EQ(missing, 0) << "keys lost between two writers";
}

// A link planted where a temporary file might be made is never written
// through; afterwards only the file itself is in the folder, owner-only.
TEST_F(SafeFileTest, PlantedLinksAreNotFollowedAndNothingIsLeftBehind) {
  const fs::path outside = dir_ / "outside";
  fs::create_directory(outside);
  std::ofstream(outside / "victim") << "untouched";
  fs::create_directory(dir_ / "res");
  const fs::path target = dir_ / "res" / "QueryList.dat";
  // The names a writer could guess: "<file>.tmp<pid>" and "<file>.tmp".
  for (const std::string& suffix : {".tmp" + std::to_string(getpid()), std::string(".tmp")})
    fs::create_symlink(outside / "victim", target.string() + suffix);

  ASSERT_TRUE(ReplaceFile(target.string(), "new bytes"));
  ProfileFile profile((dir_ / "res" / "Velkora60.ini").string());
  profile.SetInt("System", "Sound", 1);
  ASSERT_TRUE(profile.Save());

  EXPECT_EQ(Read(outside / "victim"), "untouched");
  EXPECT_EQ(Read(target), "new bytes");
  int others = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "res")) {
    const std::string name = e.path().filename().string();
    if (name == "QueryList.dat" || name == "Velkora60.ini") {
      struct stat st;
      ASSERT_EQ(stat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    } else if (!e.is_symlink()) {
      ++others;
      ADD_FAILURE() << "left behind: " << name;
    }
  }
  EXPECT_EQ(others, 0);
}

// CreateNewFile makes a file once: never over a file or a planted link, and
// never half a file.
TEST_F(SafeFileTest, CreateNewFileNeverReplacesAnything) {
  const fs::path made = dir_ / "Login.ini", kept = dir_ / "Netmid.ini", link = dir_ / "Other.ini";
  std::ofstream(kept) << "the user's";
  std::ofstream(dir_ / "victim") << "untouched";
  fs::create_symlink(dir_ / "victim", link);
  EXPECT_TRUE(CreateNewFile(made.string(), "defaults"));
  EXPECT_FALSE(CreateNewFile(kept.string(), "defaults"));
  EXPECT_FALSE(CreateNewFile(link.string(), "defaults"));
  EXPECT_FALSE(CreateNewFile((dir_ / "missing" / "x.ini").string(), "defaults"));
  EXPECT_EQ(Read(made), "defaults");
  EXPECT_EQ(Read(kept), "the user's");
  EXPECT_EQ(Read(dir_ / "victim"), "untouched");
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4) << "no temporary file left";
}

// EditFile sees what is on disk now and can decline; a missing file reads
// as empty.
TEST_F(SafeFileTest, EditReadsCurrentContentsAndCanDecline) {
  const std::string path = (dir_ / "f.dat").string();
  std::string seen = "x";
  ASSERT_TRUE(EditFile(path, [&](std::string& c) {
    seen = c;
    c = "one";
    return true;
  }));
  EXPECT_EQ(seen, "");
  EXPECT_FALSE(EditFile(path, [&](std::string& c) {
    seen = c;
    c = "two";
    return false;
  }));
  EXPECT_EQ(seen, "one");
  EXPECT_EQ(Read(path), "one");
  EXPECT_FALSE(ReplaceFile((dir_ / "no-such-folder" / "f").string(), "x"));
}

}  // namespace
}  // namespace vk
