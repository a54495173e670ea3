// The start-up sequence against the simulated broker through the real
// middleware: a scripted login module and screens, the broker's accounts
// choosing the login reply's flags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "client/app/startup.h"
#include "client/funds/bank_accounts.h"
#include "client/link/link.h"
#include "client/link/middleware.h"
#include "client/link/trace_log.h"
#include "client/shell/settings.h"
#include "client/views/statement_requests.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "verlift/version_file.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Answers like a customer at the login dialog: the account's number, a
// password from the script, the broker's address in the link record.
class BrokerLogin : public LoginModule {
 public:
  // Each call uses up one scripted password and returns 0 once they run out, as a customer giving
  // up would. The link record is reset and only its first server is filled, pointing at the local
  // broker, so every attempt reaches the broker StartBroker started.
  int DoLogin(const LoginModuleCall&, std::string& customerNo, std::string& password, std::string& systemCode,
              LinkRecord& link) override {
    ++calls;
    if (passwords.empty()) return 0;
    customerNo = customer;
    password = passwords.front();
    passwords.pop_front();
    systemCode = "svelkora";
    link = LinkRecord{};
    link.servers[0].inUse = 1;
    std::snprintf(link.servers[0].address, sizeof link.servers[0].address, "127.0.0.1");
    link.servers[0].port = port;
    return 1;
  }
  std::string customer;
  std::deque<std::string> passwords;
  uint16_t port = 0;
  int calls = 0;
};

class NoVersionPrompt : public shell::VersionPromptUi {
 public:
  void ShowMessage(const std::string&) override {}
  shell::UpgradeChoice Confirm(shell::UpgradeConfirmation&) override { return shell::UpgradeChoice::kNotNow; }
  bool StartUpgrade(std::string&) override { return false; }
};

class ScriptedScreens : public StartupUi {
 public:
  void OpenProgress(const std::string&, int) override {}
  void SetProgressText(const std::string&) override {}
  void CloseProgress() override {}
  // Records what the client had loaded when each screen appeared: the statement's lines when the
  // dialog opens, and the contracts and bank accounts when the main window runs.
  bool ConfirmStatement() override {
    statementLines = StatementLines().size();
    return confirm;
  }
  void ShowLoginInformation(const LoginInformation& info) override { notices = info.noticeRows; }
  shell::VersionPromptUi& VersionPrompt() override { return version; }
  void RunMainWindow() override {
    ++mainWindowRuns;
    contracts = ContractTable().size();
    banks = BankAccounts().size();
  }
  bool confirm = true;
  size_t statementLines = 0, contracts = 0, banks = 0;
  std::vector<std::string> notices;
  NoVersionPrompt version;
  int mainWindowRuns = 0;
};

class StartupE2eTest : public ::testing::Test {
 protected:
  // Each test works in a folder of its own, named after the process id, holding only a version
  // file. The working directory moves into it so the res folder the client uses is this one.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vk_startup_e2e_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "res");
    std::string bytes;
    ASSERT_TRUE(verlift::MakeVersionFile("svelkora", "20040709", 6, 1, bytes));
    std::ofstream(root_ / "res" / "version.dat", std::ios::binary) << bytes;
    oldCwd_ = fs::current_path();
    fs::current_path(root_);
    SetDataRoot(root_.string());
    SetPrompts(&prompts_);
    // Settings go back to their defaults so nothing from an earlier test carries over.
    shell::AppSettings() = shell::Settings();
    password_ = sim::test::RandomPassword();
  }
  void TearDown() override {
    SetPrompts(nullptr);
    SetLogSink(nullptr);
    broker_.reset();
    fs::current_path(oldCwd_);
    fs::remove_all(root_);
  }
  // The seed defines one account, 80001234, with the random password, one bank account and a
  // trading date that matches options.tradingDate. flags is appended and sets the settlement and
  // notice fields of the login reply.
  void StartBroker(const std::string& flags) {
    sim::BrokerOptions options;
    options.passwordRounds = sim::test::kTestPasswordRounds;
    options.seedPath = sim::test::WriteSeed("[account 80001234]\npassword = " + password_ + "\n" + UTF8_TEXT("name = 张三\n") +
                                            "trading_date = 20261214\nrights_text = A1K1C1\nback_office_version = V5.3\n"
                                            "bank = 0102, ICBC, 6222020200001234567, 1\nhistory_days = 2\n" + flags);
    options.tradingDate = "20261214";
    broker_ = std::make_unique<sim::SimBroker>(options);
    std::string error;
    ASSERT_TRUE(broker_->Start(error)) << error;
    login_.customer = "80001234";
    login_.port = broker_->Port();
  }
  int Run() {
    StartupEnvironment env;
    env.loginModule = &login_;
    env.ui = &screens_;
    return RunClient(env);
  }
  // Joins every file in the log folder, whatever it is named, so a test can search the whole
  // trace.
  std::string Log() {
    std::string all;
    for (const auto& e : fs::directory_iterator(root_ / "log")) {
      std::ifstream in(e.path(), std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  fs::path root_, oldCwd_;
  std::string password_;
  std::unique_ptr<sim::SimBroker> broker_;
  BrokerLogin login_;
  ScriptedScreens screens_;
  RecordingPrompts prompts_;
};

TEST_F(StartupE2eTest, FullLoginAgainstTheBroker) {
  // An optional statement not yet confirmed plus a notice. The seed's escaped line break must
  // reach the dialog as two rows.
  StartBroker("settlement_mode = 1\nsettlement_done = 0\nnotice_flag = 1\n" + std::string(UTF8_TEXT("notice = 第一行\\n第二行\n")));
  login_.passwords = {password_};
  Run();
  EXPECT_EQ(screens_.mainWindowRuns, 1);
  EXPECT_GT(screens_.statementLines, 0u) << "the statement was shown";
  EXPECT_EQ(screens_.notices, (std::vector<std::string>{GBK("第一行"), GBK("第二行")}));
  EXPECT_GT(screens_.contracts, 100u) << "the broker's contract table";
  EXPECT_EQ(screens_.banks, 1u);
  // The seed's rights text A1K1C1 yields this list, without pages 2 and 5.
  EXPECT_EQ(Session().features.pageList, (std::vector<int>{0, 1, 3, 4, 6, 7}));
  EXPECT_EQ(GetTradingDate(), "20261214");
  std::string log = Log();
  for (const std::string& line : {GBK("客户登录[5001]成功。"), GBK("查询结算单[5472]成功。"), GBK("确认结算单[5471]成功。"),
                                  GBK("查询重要通知[5470]成功。"), GBK("查询交易编码[5300]成功。"),
                                  GBK("查询银行帐号[5302]成功。"), GBK("客户登出[5461]成功。"), std::string("NMI_Stop successed.")})
    EXPECT_NE(log.find(line), std::string::npos) << GbkToUtf8(line);
  // The password is random, so finding it anywhere in the trace would mean the client logged it.
  EXPECT_EQ(log.find(password_), std::string::npos) << "the password never reaches the log";
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(StartupE2eTest, ThreeRefusedLoginsAndNoFourthCall) {
  StartBroker("");
  // Four passwords are ready, yet the client must stop after the third refusal.
  login_.passwords = {"wrong1", "wrong2", "wrong3", "wrong4"};
  Run();
  EXPECT_EQ(login_.calls, 3);
  EXPECT_EQ(prompts_.Texts(), std::vector<std::string>(3, GBK("客户登录时，出错：客户号或密码错误")));
  EXPECT_EQ(screens_.mainWindowRuns, 0);
}

// Mode 2 makes the statement mandatory. Cancelling it still logs out but never runs the main
// window.
TEST_F(StartupE2eTest, MandatoryStatementCancelledLogsOutWithoutTheMainWindow) {
  StartBroker("settlement_mode = 2\nsettlement_done = 0\n");
  login_.passwords = {password_};
  screens_.confirm = false;
  Run();
  EXPECT_GT(screens_.statementLines, 0u);
  EXPECT_EQ(screens_.mainWindowRuns, 0);
  EXPECT_NE(Log().find(GBK("客户登出[5461]成功。")), std::string::npos);
}

}  // namespace
}  // namespace vk
