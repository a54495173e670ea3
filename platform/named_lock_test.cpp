/*
 * Checks that a held name is seen by Exists and refuses a second Create, both in this process and
 * from a forked child, and is freed when its holder is released or killed. The fixture points HOME
 * and VK_LOCK_DIR into a fresh temporary folder and restores them afterwards, so folder faults can
 * be staged safely.
 */
#include "platform/named_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/gbk.h"

namespace vk {
namespace {

TEST(NamedLock, CreateHoldRelease) {
  const std::string name = "Velkora60 test lock " + std::to_string(getpid());
  EXPECT_FALSE(NamedLock::Exists(name));
  auto held = NamedLock::Create(name);
  ASSERT_TRUE(held);
  EXPECT_TRUE(NamedLock::Exists(name));
  // flock locks belong to the open file, so a second open and lock fails even within the same
  // process.
  EXPECT_FALSE(NamedLock::Create(name)) << "a second holder must be refused";
  held.reset();
  EXPECT_FALSE(NamedLock::Exists(name));
  EXPECT_TRUE(NamedLock::Create(name));
}

TEST(NamedLock, AnotherProcessSeesTheLockAndItDiesWithItsHolder) {
  const std::string name = "Velkora60_child_" + std::to_string(getpid());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  // The child takes the lock and reports through the pipe whether it got it, so the parent checks
  // only after the lock exists.
  if (child == 0) {
    auto lock = NamedLock::Create(name);
    char c = lock ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    pause();  // killed below: the kernel drops the lock
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  EXPECT_TRUE(NamedLock::Exists(name));
  EXPECT_FALSE(NamedLock::Create(name));
  // SIGKILL gives the child no chance to run destructors; after waitpid the name must be free
  // because the kernel dropped the lock.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(NamedLock::Exists(name));
  close(ready[0]);
  close(ready[1]);
}

// A lock folder that cannot be trusted is never used: the lock goes to the
// private folder in the home folder, and when that is unusable too the
// caller learns the real cause instead of "held by another".
class LockFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vk_lock_folder_XXXXXX";
    base_ = mkdtemp(tmpl);
    Save("VK_LOCK_DIR", oldLockDir_);
    Save("HOME", oldHome_);
    // HOME points at a folder that does not exist yet, so the code under test must create the
    // fallback and its parents.
    setenv("HOME", (base_ / "home").c_str(), 1);
  }
  void TearDown() override {
    Restore("VK_LOCK_DIR", oldLockDir_);
    Restore("HOME", oldHome_);
    std::filesystem::remove_all(base_);
  }
  static void Save(const char* name, std::pair<bool, std::string>& slot) {
    const char* v = std::getenv(name);
    slot = {v != nullptr, v ? v : ""};
  }
  static void Restore(const char* name, const std::pair<bool, std::string>& slot) {
    if (slot.first) setenv(name, slot.second.c_str(), 1);
    else unsetenv(name);
  }
  std::filesystem::path base_;
  std::pair<bool, std::string> oldLockDir_, oldHome_;
};

TEST_F(LockFolderTest, AnUnusableFolderFallsBackToAPrivateOne) {
  const uid_t other = geteuid() + 4242;
  struct Case {
    const char* what;
    void (*make)(const std::string& dir, uid_t other);
  } cases[] = {
      {"open to other users", [](const std::string& d, uid_t) { mkdir(d.c_str(), 0700), chmod(d.c_str(), 0777); }},
      {"owned by another user",
       [](const std::string& d, uid_t o) { mkdir(d.c_str(), 0700), (void)!chown(d.c_str(), o, static_cast<gid_t>(-1)); }},
      {"a link to a private folder",
       [](const std::string& d, uid_t) { mkdir((d + "-real").c_str(), 0700), (void)!symlink((d + "-real").c_str(), d.c_str()); }},
      {"a file", [](const std::string& d, uid_t) { close(open(d.c_str(), O_CREAT | O_WRONLY, 0600)); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (geteuid() != 0 && std::string(c.what) == "owned by another user") continue;  // chown needs root
    const std::string dir = (base_ / ("locks" + std::to_string(n++))).string();
    c.make(dir, other);
    setenv("VK_LOCK_DIR", dir.c_str(), 1);
    const std::string fallback = (base_ / "home" / ".velkora60" / "locks").string();
    // Every case must reject VK_LOCK_DIR and settle on the home fallback.
    EXPECT_EQ(NamedLock::Directory(), fallback);
    LockError error;
    auto lock = NamedLock::Create("Velkora60 folder test", &error);
    ASSERT_TRUE(lock) << error.text;
    EXPECT_TRUE(NamedLock::Exists("Velkora60 folder test"));
    // FileNameFor hexes each byte outside [A-Za-z0-9_.-], so a space (0x20) becomes %20.
    EXPECT_TRUE(std::filesystem::exists(fallback + "/Velkora60%20folder%20test.lock"));
    struct stat st;
    ASSERT_EQ(stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST_F(LockFolderTest, NoUsableFolderIsReportedAsSuchNotAsHeld) {
  const std::string dir = (base_ / "shared").string();
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  // mkdir masks mode bits with the umask, so chmod makes the folder 0777 for certain.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  setenv("VK_LOCK_DIR", dir.c_str(), 1);
  // The fallback belongs to someone else as well.
  std::filesystem::create_directories(base_ / "home" / ".velkora60" / "locks");
  // Without root the fallback cannot be given to another user, so the rest of the test is skipped.
  if (geteuid() != 0) GTEST_SKIP() << "making a folder another user's needs root";
  ASSERT_EQ(chown((base_ / "home" / ".velkora60" / "locks").c_str(), geteuid() + 4242, static_cast<gid_t>(-1)), 0);

  LockError error;
  EXPECT_FALSE(NamedLock::Create("Velkora60 folder test", &error));
  EXPECT_FALSE(error.held);
  // Directory reports the cause for every candidate it tried, so the faults of both the shared
  // folder and the fallback appear.
  EXPECT_NE(error.text.find(GBK("其他用户可以访问")), std::string::npos) << GbkToUtf8(error.text);
  EXPECT_NE(error.text.find(GBK("属于其他用户")), std::string::npos) << GbkToUtf8(error.text);
  EXPECT_FALSE(NamedLock::Exists("Velkora60 folder test"));

  // Once the folder is put right it is used again (checked on every use).
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  // Directory checks afresh on each call, so the repaired VK_LOCK_DIR folder is used at once.
  auto lock = NamedLock::Create("Velkora60 folder test", &error);
  ASSERT_TRUE(lock) << GbkToUtf8(error.text);
  EXPECT_FALSE(NamedLock::Create("Velkora60 folder test", &error));
  // Create clears error first, so a held name sets held and leaves no text from the earlier
  // failure.
  EXPECT_TRUE(error.held);
  EXPECT_TRUE(error.text.empty());
}

}  // namespace
}  // namespace vk
