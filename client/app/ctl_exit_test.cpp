// velkora60-ctl's exit statuses, one case each: the real tool, a stand-in
// client (testdata/ctl_fake_client.cpp) that plays what the client reports,
// and a private runtime folder of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "client/app/command_channel.h"
#include "client/shell/settings.h"
#include "platform/named_lock.h"

namespace vk::cmdline {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder. The child processes started by std::system inherit the
// environment set here.
class CtlExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/vkctlXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ + "/run");
    // The permissions are replaced outright with owner-only rwx.
    fs::permissions(dir_ + "/run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    // Started() checks whether this file exists. The tests read its absence as "no client was
    // launched".
    setenv("VK_FAKE_CLIENT_MARK", (dir_ + "/started").c_str(), 1);
  }
  void TearDown() override {
    // The variables are cleared so that none of them leaks into later tests in the same process.
    unsetenv("VK_FAKE_CLIENT");
    unsetenv("VK_FAKE_CLIENT_MARK");
    fs::remove_all(dir_);
  }

  // Runs the tool with `args` (the stand-in client unless the args name
  // one) while the stand-in plays `script`; the exit status, stdout in out_.
  int Ctl(const std::string& args, const std::string& script = "") {
    // This is set even when empty, so one case's script never carries over into the next.
    setenv("VK_FAKE_CLIENT", script.c_str(), 1);
    std::istringstream words(args);
    std::string word, cmd = CTL_TOOL;
    for (bool first = true; words >> word; first = false) {
      cmd += " '" + word + "'";  // a '|' is the tool's to refuse, not the shell's
      // --client FAKE_CLIENT goes right after the first word, only when the args contain no
      // --client of their own. For example, "quit" becomes CTL_TOOL 'quit' --client FAKE_CLIENT.
      if (first && args.find("--client") == std::string::npos) cmd += std::string(" --client ") + FAKE_CLIENT;
    }
    // Stdin from /dev/null keeps the tool from waiting on a terminal.
    cmd += " </dev/null >" + dir_ + "/out 2>" + dir_ + "/err";
    int status = std::system(cmd.c_str());
    std::ifstream in(dir_ + "/out");
    std::stringstream ss;
    ss << in.rdbuf();
    out_ = ss.str();
    // A death by signal gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool Started() const { return fs::exists(dir_ + "/started"); }

  std::string dir_, out_;
};

// The leading space lets this be appended directly to a subcommand word.
constexpr const char* kOrder = " cu2702 81001234 0 0 1 69800 2";

// When there are several outcome lines, the cases expect the last one to set the status: unknown
// then success gives kExitDone, and unknown then failure gives kExitNotPlaced.
TEST_F(CtlExitTest, StartSaysWhatBecameOfTheClientAndItsOrders) {
  struct Case {
    std::string script;
    int exit;
    std::string printed;
  } cases[] = {
      {"codes outcome:1 end", kExitDone, "order-outcome success\nend\n"},
      {"outcome:0 end", kExitNotPlaced, "order-outcome failure\nend\n"},
      {"outcome:2 end", kExitUnknown, "order-outcome unknown\nend\n"},
      {"outcome:2 outcome:1 end", kExitDone, "order-outcome unknown\norder-outcome success\nend\n"},
      {"outcome:2 outcome:0 end", kExitNotPlaced, "order-outcome unknown\norder-outcome failure\nend\n"},
      {"exit:1", kExitClientFailed, "client-exited 1\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ctl(std::string("start") + kOrder, c.script), c.exit) << c.script;
    // A substring search, because stdout may hold more lines than the expected ones.
    EXPECT_NE(out_.find(c.printed), std::string::npos) << c.script << "\n" << out_;
  }
}

TEST_F(CtlExitTest, StartIsRefusedWhileAClientRuns) {
  // Logging in: the client holds its instance lock.
  {
    // The lock exists only inside these braces, so the second half runs with only the listener
    // present.
    LockError error;
    auto lock = NamedLock::Create(shell::ProgramTitle(), &error);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(Ctl(std::string("start") + kOrder, "outcome:1 end"), kExitRunning);
    EXPECT_FALSE(Started()) << "nothing handed over";
  }
  // Logged in: its main window answers on the instance socket.
  Listener window;
  // The no-op handler only has to answer. The window object must outlive the Ctl calls that
  // follow.
  ASSERT_TRUE(ListenForCommands(window, ChannelFolder(), [](const CommandRecord&) {}, geteuid()));
  EXPECT_EQ(Ctl(std::string("start") + kOrder, "outcome:1 end"), kExitRunning);
  EXPECT_FALSE(Started());
}

TEST_F(CtlExitTest, OrderAndQuitSayWhetherTheRunningClientHasThem) {
  // Before any listener exists, both order and quit report kExitRunning, and nothing is launched.
  EXPECT_EQ(Ctl(std::string("order") + kOrder), kExitRunning) << "no client runs";
  EXPECT_EQ(Ctl("quit"), kExitRunning);
  EXPECT_FALSE(Started());
  Listener window;
  ASSERT_TRUE(ListenForCommands(window, ChannelFolder(), [](const CommandRecord&) {}, geteuid()));
  EXPECT_EQ(Ctl(std::string("order") + kOrder, "exit:0"), kExitDone);
  // A script exit of 4 maps to kExitClientFailed, while exit:0 maps to kExitDone.
  EXPECT_EQ(Ctl(std::string("order") + kOrder, "exit:4"), kExitClientFailed) << "the hand-over failed";
  EXPECT_EQ(Ctl("quit", "exit:0"), kExitDone);
}

TEST_F(CtlExitTest, UsageAndToolFailures) {
  EXPECT_EQ(Ctl("start"), kExitUsage) << "no order values";
  // The quoting in Ctl delivers the '|' to the tool intact.
  EXPECT_EQ(Ctl("start cu|2702 81001234 0 0 1 69800 2"), kExitUsage) << "a value holding '|'";
  EXPECT_EQ(Ctl(std::string("start --confirm 2") + kOrder), kExitUsage);
  EXPECT_EQ(Ctl(std::string("launch") + kOrder), kExitUsage);
  EXPECT_FALSE(Started());
  // These args name --client, so Ctl adds no FAKE_CLIENT and the missing path reaches the tool.
  EXPECT_EQ(Ctl(std::string("start --client ") + dir_ + "/missing" + kOrder), kExitToolFailed);
}

}  // namespace
}  // namespace vk::cmdline
