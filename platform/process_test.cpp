/*
 * Tests StartProcess by running /bin/sh in a fixture folder made per test-process id and removed
 * after each test. Each test checks one promise: children nobody waits for are reaped (counted as
 * zombies through /proc), the working folder and argument vector arrive intact, no descriptor
 * beyond 0–2 reaches the child, and failures report the system error.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vk {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vk_process_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Children of this process that have ended but were never waited for.
int Zombies() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // Only numeric /proc entries are processes; names such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadAll(e.path() / "stat");
    size_t close = stat.rfind(')');  // the name in parentheses may hold blanks
    if (close == std::string::npos) continue;
    // A stat line reads "pid (name) S ppid ...", so skipping ") " leaves the state first: "1234
    // (sh) Z 1000 ..." gives state 'Z' and ppid 1000.
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (state == 'Z' && ppid == getpid()) ++n;
  }
  return n;
}

// A program started without taking its process id (the hyperlink opener,
// the upgrade program) is reaped when it ends.
TEST_F(Process, ProgramsNobodyWaitsForAreReaped) {
  // Starting from zero means every zombie counted later comes from the three starts below.
  ASSERT_EQ(Zombies(), 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(StartProcess("/bin/sh", {"sh", "-c", "exit 3"}, ""));
  int left = -1;
  // Background waiters need time to collect the exit status, so the count is polled every 10 ms
  // for at most about two seconds.
  for (int tries = 0; tries < 200 && left != 0; ++tries) {
    usleep(10000);
    left = Zombies();
  }
  EXPECT_EQ(left, 0);
}

TEST_F(Process, RunsInTheGivenFolderWithItsArguments) {
  pid_t pid = -1;
  // With -c the word after the script becomes $0 and the next becomes $1, so "Upgrade|a b|" must
  // reach the child as one argument; printf writes it without a newline.
  ASSERT_TRUE(StartProcess("/bin/sh", {"sh", "-c", "pwd > out.txt; printf '%s' \"$1\" >> out.txt", "sh", "Upgrade|a b|"},
                           dir_.string(), &pid));
  ASSERT_EQ(WaitExit(pid), 0);
  // The output is the folder's canonical path from pwd, a newline, then the argument text
  // unchanged.
  EXPECT_EQ(ReadAll(dir_ / "out.txt"), fs::canonical(dir_).string() + "\nUpgrade|a b|");
}

TEST_F(Process, HandsOnNoDescriptorBeyondTheStandardStreams) {
  int leaked = open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
  ASSERT_GE(leaked, 3);
  pid_t pid = -1;
  // The descriptor is still open here without close-on-exec, so exit 0 shows the child closed it
  // rather than inheriting it.
  std::string script = "if [ -e /proc/self/fd/" + std::to_string(leaked) + " ]; then exit 3; fi; exit 0";
  ASSERT_TRUE(StartProcess("/bin/sh", {"sh", "-c", script}, "", &pid));
  EXPECT_EQ(WaitExit(pid), 0);
  close(leaked);
}

TEST_F(Process, ReportsWhatCannotBeStarted) {
  int err = 0;
  pid_t pid = -1;
  // pid must stay -1 because nothing was started.
  EXPECT_FALSE(StartProcess((dir_ / "Missing").string(), {}, "", &pid, &err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(pid, -1);

  std::ofstream(dir_ / "plain.txt") << "not a program";
  // An existing file without execute permission gives EACCES rather than ENOENT.
  EXPECT_FALSE(StartProcess((dir_ / "plain.txt").string(), {}, "", nullptr, &err));
  EXPECT_EQ(err, EACCES);

  // Only a nonzero error is required for a bad working folder.
  EXPECT_FALSE(StartProcess("/bin/sh", {"sh", "-c", "exit 0"}, (dir_ / "no-such-folder").string(), nullptr, &err));
  EXPECT_NE(err, 0);
  EXPECT_FALSE(StartProcess("", {}, "", nullptr, &err));
}

}  // namespace
}  // namespace vk
