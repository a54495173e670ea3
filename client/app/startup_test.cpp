/*
 * Runs RunClient end to end against a scripted login module, screens that record what they are
 * shown, and a middleware that replays queued answers; each test checks which requests go out and
 * in what order, what reaches the log and the prompts, and which screens appear. Every test queues
 * one answer per request it expects with fake_.Push, and the looping tests begin each case with
 * fake_.Script({}). SetUp gives each test its own temporary folder holding a version file, default
 * settings and a clock fed from clock_. TearDown detaches the log and prompts and restores the
 * working directory.
 */
#include "client/app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "client/shell/alerts.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"
#include "platform/named_lock.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/prompts.h"
#include "verlift/version_file.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// A login module that answers from a script; every call is counted.
class ScriptedLogin : public LoginModule {
 public:
  // Each call is counted and keeps the title so the dialog caption can be checked. A front answer
  // of 0, or an empty queue, means the customer gives up. A 0 is never popped, so every later call
  // gives up too. An answer of 1 is used up and fills fixed login values. The link record is left
  // untouched.
  int DoLogin(const LoginModuleCall& call, std::string& customerNo, std::string& password, std::string& systemCode,
              LinkRecord&) override {
    ++calls;
    lastTitle = call.title;
    if (answers.empty() || !answers.front()) return 0;
    answers.pop_front();
    customerNo = "80001234";
    password = "pw123";
    systemCode = system;
    return 1;
  }
  std::deque<int> answers;
  std::string system = "svelkora";
  int calls = 0;
  std::string lastTitle;
};

class FakeVersionUi : public shell::VersionPromptUi {
 public:
  // Keeps every message and counts each upgrade confirmation, so a test can tell which version
  // prompts appeared; Confirm answers with whatever choice the test set.
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  shell::UpgradeChoice Confirm(shell::UpgradeConfirmation&) override {
    ++confirms;
    return choice;
  }
  shell::UpgradeChoice choice = shell::UpgradeChoice::kNotNow;
  bool StartUpgrade(std::string&) override { return false; }
  std::vector<std::string> messages;
  int confirms = 0;
};

class FakeStartupUi : public StartupUi {
 public:
  // Opening and updating the progress both append to one list, so a test can check the first and
  // the last text the client showed.
  void OpenProgress(const std::string& text, int) override { progress.push_back(text); }
  void SetProgressText(const std::string& text) override { progress.push_back(text); }
  void CloseProgress() override {}
  bool ConfirmStatement() override {
    ++statementShown;
    return confirmStatement;
  }
  void ShowLoginInformation(const LoginInformation& info) override { loginInfo.push_back(info); }
  shell::VersionPromptUi& VersionPrompt() override { return version; }
  void RunMainWindow() override { ++mainWindowRuns; }

  std::vector<std::string> progress;
  bool confirmStatement = true;
  int statementShown = 0;
  std::vector<LoginInformation> loginInfo;
  FakeVersionUi version;
  int mainWindowRuns = 0;
};

struct LoginReply {
  std::string date = "20261214", mode = "0", done = "0", notice = "0", rights = "A1G1H1K1C1I1", version = "V5.3";
  // Builds the login reply's fields in the order the client parses them. With the defaults (mode
  // and done "0", notice "0") no statement or notice query follows, as the request list in
  // FullLoginRunsEveryStepInOrder shows. The channel "3" is what becomes 网上交易 in the login
  // information, and "30,60" is the only place the expected historyRange of 60 can come from.
  std::string Text() const {
    return "A|||Y|" + GBK("张三") + "|0.12|k|0|" + date + "|10.1.1.9|20261211|15:01:02|3|" + mode + "|" + done + "|" +
           notice + "|30,60|" + rights + "|" + version + "|";
  }
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vk_startup_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "res");
    WriteVersion("20040709");
    oldCwd_ = fs::current_path();
    fs::current_path(root_);
    SetDataRoot(root_.string());
    SetLogBackend(&log_);
    SetPrompts(&prompts_);
    shell::AppSettings() = shell::Settings();
    env_.loginModule = &login_;
    env_.ui = &ui_;
    // An empty clock_ reads as midnight, so tests that don't care about the login duration need
    // not set it.
    env_.secondsSinceMidnight = [this] { return clock_.empty() ? 0L : Next(); };
  }
  void TearDown() override {
    SetPrompts(nullptr);
    SetLogBackend(nullptr);
    SetLogSink(nullptr);
    fs::current_path(oldCwd_);
    fs::remove_all(root_);
  }
  // Hands out the queued times in order but keeps the last one, so any further read repeats it:
  // with {36000, 36100} the reads are 36000, 36100, 36100.
  long Next() {
    long v = clock_.front();
    if (clock_.size() > 1) clock_.pop_front();
    return v;
  }
  void WriteVersion(const std::string& date, unsigned major = 6) {
    std::string bytes;
    ASSERT_TRUE(verlift::MakeVersionFile("svelkora", date, major, 1, bytes));
    std::ofstream(root_ / "res" / "version.dat", std::ios::binary) << bytes;
  }
  // Answers for everything after a successful login with default flags.
  void ScriptAfterLogin() {
    // A list query is answered as a head giving the row count ("Y|1") and then the row itself. The
    // row goes out under function 0, which is why 0 follows 5300 and 5008 in the expected request
    // list.
    fake_.Push({0, "A|||Y|1|"});                                 // 5300 head
    fake_.Push({0, "A|||x|SHFE|0001|1|S01|"});                   // 5300 row
    fake_.Push({0, "A|||Y|1|"});                                 // 5008 head
    fake_.Push({0, "A|||SHFE|n|CU2701|c|5|||2701|||||10|S01||0|"});  // 5008 row
    // A count of zero is logged as a failed query ("没有数据") but does not stop the start-up.
    fake_.Push({0, "A|||Y|0|"});                                 // 5302: none
    fake_.Push({0, "A|||Y|0|"});                                 // 5310: none
    fake_.Push({0, "A|||Y|bye|"});                               // 5461
  }
  std::vector<int> SentFunctions() {
    std::vector<int> out;
    for (const auto& c : fake_.Calls()) out.push_back(c.functionNo);
    return out;
  }
  std::string LogoutDuration() {
    for (const auto& c : fake_.Calls())
      if (c.functionNo == 5461) return GetField(c.request, 9);
    return "<none>";
  }

  fs::path root_, oldCwd_;
  FakeMiddleware fake_;
  FakeLogBackend log_;
  RecordingPrompts prompts_;
  ScriptedLogin login_;
  FakeStartupUi ui_;
  StartupEnvironment env_;
  std::deque<long> clock_;
};

TEST_F(StartupTest, FullLoginRunsEveryStepInOrder) {
  login_.answers = {1};
  LoginReply reply;
  reply.notice = "1";
  // With the notice flag set, 5470 is asked right after the login. Its text holds a line break and
  // must reach the dialog as two rows.
  fake_.Push({0, reply.Text()});
  fake_.Push({0, "A|||Y|" + GBK("通知一\n通知二") + "|"});  // 5470
  ScriptAfterLogin();
  // The login reads 36000 and the logout 36100, so the duration sent is 36100 − 36000 = 100.
  clock_ = {36000, 36100};
  EXPECT_EQ(RunClient(env_), 0);

  // No 5472 or 5471 appears, because the reply's default settlement mode doesn't ask for a
  // statement.
  EXPECT_EQ(SentFunctions(), (std::vector<int>{5001, 5470, 5300, 0, 5008, 0, 5302, 5310, 5461}))
      << "continuations carry function 0";
  EXPECT_EQ(ui_.mainWindowRuns, 1);
  ASSERT_EQ(ui_.loginInfo.size(), 1u);
  EXPECT_EQ(ui_.loginInfo[0].customerNo, "80001234");
  EXPECT_EQ(ui_.loginInfo[0].lastLoginChannel, GBK("网上交易"));
  EXPECT_EQ(ui_.loginInfo[0].noticeRows, (std::vector<std::string>{GBK("通知一"), GBK("通知二")}));
  // The default settings' program title followed by the "-客户登录" suffix.
  EXPECT_EQ(login_.lastTitle, GBK("Tessaron期货网上模拟交易系统-客户登录"));
  EXPECT_EQ(ui_.progress.front(), GBK("正在登录......"));
  EXPECT_EQ(ui_.progress.back(), GBK("保存配置参数......"));
  EXPECT_EQ(LogoutDuration(), "100");
  EXPECT_EQ(GetTradingDate(), "20261214");
  EXPECT_EQ(Session().features.pageList, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Session().historyRange, 60);
  EXPECT_EQ(GetLoginValues().customerNo, "80001234");
  for (const std::string& line : {GBK("客户登录[5001]成功。"), GBK("查询重要通知[5470]成功。"),
                                  GBK("查询交易编码[5300]成功。"),
                                  GBK("查询银行帐号[5302]失败：查询银行帐号时，没有数据！"), GBK("客户登出[5461]成功。")})
    EXPECT_TRUE(log_.Has(line)) << GbkToUtf8(line);
  EXPECT_TRUE(log_.Has(GBK("命令行参数：")));
  // The configuration file under res exists only because the shutdown writes it back after the
  // main window closes.
  EXPECT_TRUE(fs::exists(root_ / "res" / "Velkora60.ini")) << "configuration written back";
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(StartupTest, ThreeRefusedLoginsAndNoFourthCall) {
  // Four "try" answers are ready, yet the client must give up after three refusals: only three
  // 5001 requests go out and each refusal is prompted once.
  login_.answers = {1, 1, 1, 1};
  for (int i = 0; i < 3; ++i) fake_.Push({0, "A|||N|12|" + GBK("密码错误") + "|"});
  RunClient(env_);
  EXPECT_EQ(login_.calls, 3);
  EXPECT_EQ(prompts_.Texts(), std::vector<std::string>(3, GBK("客户登录时，出错：密码错误")));
  EXPECT_EQ(SentFunctions(), (std::vector<int>{5001, 5001, 5001}));
  EXPECT_TRUE(log_.Has(GBK("客户登录[5001]失败：客户登录时，出错：密码错误")));
}

TEST_F(StartupTest, NoTradingRightEndsWithoutLogout) {
  // Two combinations of rights text and back-office version. In each, the client must find no
  // trading right, prompt, and end without sending a logout. The scripted middleware starts empty
  // for each.
  for (auto [rights, version] : {std::pair{"K1C1", "V5.0"}, {"0111111", "V6.1"}}) {
    fake_.Script({});
    prompts_.shown.clear();
    login_.answers = {1};
    LoginReply reply;
    reply.rights = rights;
    reply.version = version;
    fake_.Push({0, reply.Text()});
    RunClient(env_);
    EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{GBK("没有网上交易登录权限！")}) << rights;
    EXPECT_EQ(LogoutDuration(), "<none>") << rights;
    EXPECT_EQ(ui_.mainWindowRuns, 0);
  }
}

TEST_F(StartupTest, SettlementConfirmationRules) {
  struct Case {
    std::string mode, done;
    bool confirm;
    FakeAnswer confirmReply;
    bool wantMainWindow;
    int wantStatementShown;
  } cases[] = {
      {"2", "0", false, {}, false, 1},                                   // mandatory, cancelled
      {"2", "0", true, {0, "A|||N|1|" + GBK("拒绝") + "|"}, false, 1},    // mandatory, 5471 refused
      {"1", "0", true, {0, "A|||N|1|" + GBK("拒绝") + "|"}, true, 1},     // optional, 5471 refused
      {"2", "1", true, {}, true, 0},                                     // already done: not shown
  };
  for (const auto& c : cases) {
    fake_.Script({});
    ui_ = FakeStartupUi();
    ui_.confirmStatement = c.confirm;
    login_.answers = {1};
    LoginReply reply;
    reply.mode = c.mode;
    reply.done = c.done;
    fake_.Push({0, reply.Text()});
    // The statement query's head and one line are queued whenever the dialog is expected. The
    // confirmation request follows only when the customer chooses "确认".
    if (c.wantStatementShown) {
      fake_.Push({0, "A|||Y|1|"});
      fake_.Push({0, "A|||line|"});
      if (c.confirm) fake_.Push(c.confirmReply);
    }
    if (c.wantMainWindow) {
      ScriptAfterLogin();
    } else {
      fake_.Push({0, "A|||Y|bye|"});
    }
    RunClient(env_);
    EXPECT_EQ(ui_.statementShown, c.wantStatementShown) << c.mode << c.done;
    EXPECT_EQ(ui_.mainWindowRuns, c.wantMainWindow ? 1 : 0) << c.mode << c.done << c.confirm;
    // Every case, whether or not the main window ran, must end with a logout.
    EXPECT_NE(LogoutDuration(), "<none>") << "every path here logs out";
  }
}

TEST_F(StartupTest, FailingNoticesLogOut) {
  login_.answers = {1};
  LoginReply reply;
  reply.notice = "1";
  fake_.Push({0, reply.Text()});
  // A refused notice query is prompted with the reply's text and ends the start-up with a logout;
  // 5300 and the other reference queries are never sent.
  fake_.Push({0, "A|||N|1|" + GBK("通知服务停止") + "|"});
  fake_.Push({0, "A|||Y|bye|"});
  RunClient(env_);
  EXPECT_EQ(SentFunctions(), (std::vector<int>{5001, 5470, 5461}));
  EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{GBK("查询重要通知时，出错：通知服务停止")});
  EXPECT_EQ(ui_.mainWindowRuns, 0);
}

TEST_F(StartupTest, LoginDurationAcrossMidnight) {
  login_.answers = {1};
  fake_.Push({0, LoginReply().Text()});
  ScriptAfterLogin();
  // The login is read at 86390 s (23:59:50) and the logout at 10 s, so the duration is 10 − 86390
  // = −86380. No wrap to the next day is applied.
  clock_ = {23 * 3600 + 59 * 60 + 50, 10};
  RunClient(env_);
  EXPECT_EQ(LogoutDuration(), "-86380");
}

TEST_F(StartupTest, VersionStatesAndTheirPrompts) {
  struct Case {
    std::string installed;
    unsigned major;
    int wantState, wantConfirms;
    std::vector<std::string> wantMessages;
    bool mainWindow;
  } cases[] = {
      {"20040709", 6, 0, 0, {}, true},
      {"20040701", 6, 0x0101, 1, {}, true},  // offered: "暂不升级" goes on
      // an issue number below the oldest upgradable one ("2004") and the oldest usable one
      {"00001999", 6, 0x0202, 0, {GBK("当前版本已经过期，必须下载安装新程序！")}, false},
  };
  for (const auto& c : cases) {
    // Settings are reset and the ini is deleted so that no remembered upgrade choice from an
    // earlier case changes this one.
    fake_.Script({});
    ui_ = FakeStartupUi();
    shell::AppSettings() = shell::Settings();
    fs::remove(root_ / "res" / "Velkora60.ini");
    WriteVersion(c.installed, c.major);
    login_.answers = {1};
    fake_.Push({0, LoginReply().Text()});
    if (c.mainWindow) {
      ScriptAfterLogin();
    } else {
      fake_.Push({0, "A|||Y|bye|"});
    }
    RunClient(env_);
    EXPECT_EQ(Session().versionState, c.wantState) << c.installed;
    EXPECT_EQ(ui_.version.confirms, c.wantConfirms) << c.installed;
    EXPECT_EQ(ui_.version.messages, c.wantMessages) << c.installed;
    EXPECT_EQ(ui_.mainWindowRuns, c.mainWindow ? 1 : 0) << c.installed;
  }
}

// "不升级，今日不再提醒" on a required upgrade ends the login; the choice is
// kept for the rest of the trading day all the same.
TEST_F(StartupTest, NoReminderTodayOutlivesARefusedRequiredUpgrade) {
  // The installed issue is below the oldest usable one, so the upgrade is required. The choice
  // "not today" still ends the login, with state 0x0102.
  WriteVersion("20030101");  // below the oldest usable issue: upgrade required
  ui_.version.choice = shell::UpgradeChoice::kNotToday;
  login_.answers = {1};
  fake_.Push({0, LoginReply().Text()});
  fake_.Push({0, "A|||Y|bye|"});
  RunClient(env_);
  ASSERT_EQ(Session().versionState, 0x0102);
  ASSERT_EQ(ui_.version.confirms, 1);
  EXPECT_EQ(ui_.mainWindowRuns, 0);
  const std::string ini = (root_ / "res" / "Velkora60.ini").string();
  // The choice is stored in the Upgrade section together with the trading date it was made on.
  EXPECT_EQ(ReadProfileInt(ini, "Upgrade", "RemindFlag", 0), 1);
  EXPECT_EQ(ReadProfileString(ini, "Upgrade", "RemindDate"), "20261214");

  // The next start on the same trading day asks nothing.
  shell::AppSettings() = shell::Settings();
  ui_ = FakeStartupUi();
  fake_.Script({});
  login_.answers = {1};
  fake_.Push({0, LoginReply().Text()});
  ScriptAfterLogin();
  RunClient(env_);
  EXPECT_EQ(ui_.version.confirms, 0);
  EXPECT_EQ(ui_.mainWindowRuns, 1);
}

// The command-line text goes to the log with its password field masked.
TEST(StartupCommandLine, PasswordFieldIsMaskedForTheLog) {
  // Counting the empty field before the first "|" as field 1, the password is field 18, just after
  // the customer number. "|1001|x|" has only four fields, so nothing is masked.
  const std::string head = "|1001|r3|r4|cu2701|0001|0|0|0|61000|1|1|0|0|0|0|80001234|";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"no command", "no command"},
      {"prog " + head + "secret|svelkora|1|1|", "prog " + head + "********|svelkora|1|1|"},
      {head + "secret", head + "********"},           // the last field, unclosed
      {head + "|svelkora|", head + "********|svelkora|"},  // an empty password is masked too
      {"|1001|x|", "|1001|x|"},                        // too short to hold a password
  };
  for (const auto& c : cases) EXPECT_EQ(MaskCommandLineForLog(c.in), c.want) << c.in;
}

TEST_F(StartupTest, CommandLinePasswordNeverReachesTheLog) {
  env_.commandLine.text = "|1001|r3|r4|cu2701|0001|0|0|0|61000|1|1|0|0|0|0|80001234|pw-Secret9|svelkora|1|1|";
  // No answers are scripted, so the login module gives up at once. The command line is logged
  // before that, and only in masked form.
  RunClient(env_);  // the customer gives up at once
  bool logged = false;
  for (const auto& line : log_.Lines()) {
    EXPECT_EQ(line.find("pw-Secret9"), std::string::npos) << line;
    logged = logged || line.find("80001234|********|svelkora") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

// Only an eight-digit trading date is taken from the login reply: anything
// else would name files outside the customer's folder.
TEST_F(StartupTest, TradingDateMustBeEightDigits) {
  // (An empty date is read as today's by the login request.)
  for (const std::string date : {"../../../x", "2026121", "202612140", "2026121a", "2026-12-1"}) {
    SCOPED_TRACE(date);
    fake_.Script({});
    ui_ = FakeStartupUi();
    prompts_.shown.clear();
    login_.answers = {1};
    LoginReply reply;
    reply.date = date;
    fake_.Push({0, reply.Text()});
    fake_.Push({0, "A|||Y|bye|"});
    RunClient(env_);
    EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{GBK("登录应答中的交易日期无效！")});
    EXPECT_EQ(ui_.mainWindowRuns, 0);
    // The client must neither keep the date nor build a notification log path from it; the empty
    // path shows no file name was made.
    EXPECT_NE(GetTradingDate(), date);
    EXPECT_EQ(SentFunctions().back(), 5461) << "logged out";
    EXPECT_EQ(shell::NotificationLogPath("80001234", date), "");
  }
}

// No usable lock folder at all: the client says why and ends, rather than
// claiming another copy runs.
TEST_F(StartupTest, UnusableLockFolderIsReportedAsSuch) {
  // The folder named by VK_LOCK_DIR gets every permission bit, and the locks folder under HOME is
  // given to another user id. The client is expected to use neither, and chown needs root.
  if (geteuid() != 0) GTEST_SKIP() << "making a folder another user's needs root";
  const fs::path open = root_ / "open-locks", home = root_ / "home";
  fs::create_directories(open);
  fs::permissions(open, fs::perms::all);
  fs::create_directories(home / ".velkora60" / "locks");
  ASSERT_EQ(chown((home / ".velkora60" / "locks").c_str(), geteuid() + 4242, static_cast<gid_t>(-1)), 0);
  const char* oldLockDir = std::getenv("VK_LOCK_DIR");
  const char* oldHome = std::getenv("HOME");
  const std::string savedLockDir = oldLockDir ? oldLockDir : "", savedHome = oldHome ? oldHome : "";
  setenv("VK_LOCK_DIR", open.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  RunClient(env_);
  // Both variables are restored before any assertion, so a failing check cannot leave them set for
  // later tests.
  oldLockDir ? setenv("VK_LOCK_DIR", savedLockDir.c_str(), 1) : unsetenv("VK_LOCK_DIR");
  oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
  ASSERT_EQ(prompts_.Texts().size(), 1u);
  EXPECT_EQ(prompts_.Texts()[0].rfind(GBK("锁文件夹不可用"), 0), 0u) << GbkToUtf8(prompts_.Texts()[0]);
  EXPECT_EQ(login_.calls, 0);
}

TEST_F(StartupTest, EarlyEnds) {
  // The upgrade program holds its lock: nothing happens at all.
  {
    // While this lock object is in scope the lock stays held. The client must stop before touching
    // the middleware, so lifecycle stays empty.
    auto upgrade = NamedLock::Create("Client automatic upgrade programming by Tessarongroup");
    ASSERT_TRUE(upgrade);
    RunClient(env_);
    EXPECT_EQ(login_.calls, 0);
    EXPECT_TRUE(fake_.lifecycle.empty());
  }
  // A second instance with SingleApp on.
  {
    // A held lock named after the program title means another copy runs; with the default settings
    // this gives the single-instance prompt and no login.
    auto first = NamedLock::Create(shell::ProgramTitle());
    ASSERT_TRUE(first);
    RunClient(env_);
    EXPECT_EQ(prompts_.Texts(),
              std::vector<std::string>{GBK("《Tessaron期货网上模拟交易系统》\n\r同时只允许运行一个进程！")});
    EXPECT_EQ(login_.calls, 0);
  }
  // No version file: its text, then the end.
  prompts_.shown.clear();
  // Without the version file there is exactly one prompt and the login module is never called.
  fs::remove(root_ / "res" / "version.dat");
  RunClient(env_);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(login_.calls, 0);
  // The customer gives up in the login module: the link still stops.
  WriteVersion("20040709");
  fake_.lifecycle.clear();
  RunClient(env_);
  EXPECT_EQ(login_.calls, 1);
  // Even when the customer gives up in the login module, the middleware it started is stopped and
  // cleaned up.
  EXPECT_EQ(fake_.lifecycle, (std::vector<std::string>{"init", "start", "stop", "cleanup"}));
}

}  // namespace
}  // namespace vk
