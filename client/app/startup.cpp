/*
 * Runs the client from launch to exit. It loads the configuration, takes the single-instance lock,
 * reads the installed version, then starts the request worker and the client identity before
 * making up to three login attempts. Each attempt calls the login module, sends the login request
 * and goes through a fixed chain of steps: trading date, trading right, version check, settlement
 * statement, notices, trade codes, contracts and bank accounts. It then runs the main window and
 * saves the configuration. The AttemptEnd of each attempt decides whether the loop tries again,
 * stops, or logs out first. Free helpers build the login information, the main-window title, the
 * masked command line and the login duration.
 */
#include "client/app/startup.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "client/funds/bank_accounts.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "client/shell/contract_table.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "client/views/statement_requests.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/named_lock.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "protocol/layouts.h"

namespace vk {
namespace {

// While a lock of this name exists, Run returns 0 before loading anything.
constexpr const char* kUpgradeLock = "Client automatic upgrade programming by Tessarongroup";

const std::string& SystemCaption() { return GBK("系统信息"); }

void Show(const std::string& text) { GetPrompts().Message(text, SystemCaption()); }

// Local time as seconds since midnight: 09:30:15 gives 9*3600 + 30*60 + 15 = 34215.
long NowSecondsSinceMidnight() {
  std::tm tm = LocalNow();
  return tm.tm_hour * 3600L + tm.tm_min * 60L + tm.tm_sec;
}

// Copies a login-module text into the header value, cut to the module's
// 80-byte buffers.
std::string Cut80(const std::string& text) { return text.substr(0, GbkSafePrefix(text, kLoginTextBytes)); }

// The version reply of this login (the version page shows it).
shell::AnnouncedVersions& AnnouncedStore() {
  // Function-local static shared by CheckVersion, which writes it on every version query, and
  // LoginAnnouncedVersions, which hands it out afterwards.
  static shell::AnnouncedVersions announced;
  return announced;
}

// kRetry starts the next of the three attempts. kEndLoop stops without a logout (module declined,
// or no trading right). kLogout stops after sending the logout.
enum class AttemptEnd { kRetry, kEndLoop, kLogout };

class Startup {
 public:
  // Defaults the injected clock to local time only when the environment left it empty, so a
  // caller-supplied clock wins.
  explicit Startup(StartupEnvironment& env) : env_(env), settings_(shell::AppSettings()) {
    if (!env_.secondsSinceMidnight) env_.secondsSinceMidnight = NowSecondsSinceMidnight;
  }

  int Run() {
    if (NamedLock::Exists(kUpgradeLock)) return 0;  // the upgrade program is running
    shell::LoadConfiguration(settings_);
    SetTraceEnabled(settings_.LogTrace != 0);
    LockError lockError;
    // A null lock means either another copy holds it (lockError.held) or no lock could be made at
    // all. Only the second case stops here.
    instanceLock_ = NamedLock::Create(settings_.programTitle, &lockError);
    firstInstance_ = instanceLock_ != nullptr;
    if (!instanceLock_ && !lockError.held) {
      // No lock can be had at all (the lock folder is unusable): say so
      // rather than claiming that another copy runs.
      Show(lockError.text);
      return 0;
    }
    // The command line can end this run on its own terms, and it is told whether this is the first
    // instance.
    if (env_.commandLine.endsInstance && env_.commandLine.endsInstance(firstInstance_)) return 0;
    if (settings_.SingleApp && !firstInstance_) {
      char text[512];
      // snprintf into 512 bytes: a very long program title is cut rather than overflowing.
      std::snprintf(text, sizeof text, GBKC("《%s》\n\r同时只允许运行一个进程！"), settings_.programTitle.c_str());
      Show(text);
      return 0;
    }
    shell::LoadShortcutKeys();
    shell::LoadQueryLayout();

    // The installed version is written straight into the session before any login, so later steps
    // and the title read the same entry.
    VersionEntry& installed = Session().installedVersion;
    char error[VERLIFT_MESSAGE_SIZE] = {0};
    std::string versionPath = ResolvePath(".\\res\\version.dat");
    if (!GetCurrentVersion("svelkora", versionPath.c_str(), &installed, error)) {
      Show(error);
      return 0;
    }
    SetClientVersion(installed.majorVersion, installed.minorVersion);

    // LoginLoop runs only when both the worker and the identity start. StopLink and clientEnded
    // run in every case that gets this far.
    if (StartRequestWorker() && StartIdentity()) {
      // The command line is logged through MaskCommandLineForLog, so the password field appears as
      // stars.
      WriteLogLine(GBKC("命令行参数：%s"), MaskCommandLineForLog(env_.commandLine.text).c_str());
      LoginLoop();
    }
    StopLink();
    if (env_.commandLine.clientEnded) env_.commandLine.clientEnded();
    return 0;
  }

 private:
  // The same 256-byte buffer first receives the MAC and is then reused for the client id check. A
  // false from either step stops the client before any login.
  bool StartIdentity() {
    char text[256] = {0};
    if (!ReadClientMac(text)) return false;
    LoginValues values = GetLoginValues();
    values.clientMac = text;
    if (!CheckClientId(text)) return false;
    values.clientIdText = text;
    SetLoginValues(values);
    return true;
  }

  // Only kRetry continues the loop, so three refused logins end it without a logout. An empty
  // prefilled system code falls back to the default.
  void LoginLoop() {
    std::string customerNo, password, systemCode = "svelkora";
    if (env_.commandLine.prefill) env_.commandLine.prefill(customerNo, password, systemCode);
    if (systemCode.empty()) systemCode = "svelkora";
    for (int attempt = 0; attempt < 3; ++attempt) {
      AttemptEnd end = Attempt(customerNo, password, systemCode);
      if (end == AttemptEnd::kRetry) continue;
      if (end == AttemptEnd::kLogout) Logout();
      return;
    }
  }

  AttemptEnd Attempt(std::string& customerNo, std::string& password, std::string& systemCode) {
    LoginModuleCall call;
    call.picturePath = shell::LoginPicturePath(settings_);
    call.iconPath = ".\\res\\LCDPRES.ICO";
    call.title = settings_.programTitle + GBK("-客户登录");
    // A false from the login module ends the loop at once, with no logout.
    if (!env_.loginModule->DoLogin(call, customerNo, password, systemCode, GetLinkRecord())) return AttemptEnd::kEndLoop;
    LoginValues values = GetLoginValues();
    // Cut80 keeps at most kLoginTextBytes bytes without splitting a GBK character.
    values.customerNo = Cut80(customerNo);
    values.loginPassword = Cut80(password);
    values.systemCode = systemCode.empty() ? "svelkora" : Cut80(systemCode);
    SetLoginValues(values);

    StartupUi& ui = *env_.ui;
    ui.OpenProgress(GBK("正在登录......"), 300);
    LoginInfo info;
    std::string message;
    // A refused login is shown and the progress note closed. The loop then retries, because
    // nothing needs to be logged out.
    if (!RequestLogin(values.clientIdText, info, message)) {
      LogStepOutcome(GBK("客户登录"), kFnLogin, false, message);
      Show(message);
      ui.CloseProgress();
      return AttemptEnd::kRetry;
    }
    LogStepOutcome(GBK("客户登录"), kFnLogin, true);
    SessionValues& session = Session();
    session.customerName = info.f[LoginInfo::kCustomerName];
    session.backOfficeVersion = StripVersionLetter(info.f[LoginInfo::kBackOfficeVersion]);
    // The trading date names files (notification log, reminders): only an
    // eight-digit date is taken.
    if (!shell::IsTradingDateText(info.f[LoginInfo::kTradingDate])) {
      WriteLogLine("%s", GBKC("登录应答中的交易日期无效！"));
      Show(GBK("登录应答中的交易日期无效！"));
      ui.CloseProgress();
      return AttemptEnd::kLogout;
    }
    // The date is set only after it passed the eight-digit check above, since file names are built
    // from it.
    SetTradingDate(info.f[LoginInfo::kTradingDate]);
    shell::ApplyLoginTradingDate(settings_, info.f[LoginInfo::kTradingDate]);
    session.historyRange = HistoryRangeFromLimits(info.f[LoginInfo::kLimitsText]);

    bool tradingRight = false;
    // DeriveFeatureSet reports the trading right through its last argument. Without that right the
    // loop ends without a logout.
    session.features = DeriveFeatureSet(values.systemCode, info.f[LoginInfo::kBackOfficeVersion],
                                        info.f[LoginInfo::kRightsText], tradingRight);
    if (!tradingRight) {
      WriteLogLine("%s", GBKC("没有网上交易登录权限！"));
      Show(GBK("没有网上交易登录权限！"));
      ui.CloseProgress();
      return AttemptEnd::kEndLoop;
    }
    // The login time is taken here, after the right check. Logout measures the duration from it.
    session.loginTime = env_.secondsSinceMidnight();

    if (!CheckVersion(info)) {
      ui.CloseProgress();
      return AttemptEnd::kLogout;
    }
    // Neither SettlementStatement nor Notices needs the progress note closed here:
    // SettlementStatement closes it before its query result, and Notices closes it itself on
    // failure.
    if (!SettlementStatement(info)) return AttemptEnd::kLogout;
    if (!Notices(customerNo, info)) return AttemptEnd::kLogout;

    ui.SetProgressText(GBK("查询交易编码......"));
    if (!QueryTradeCodes(message)) {
      LogStepOutcome(GBK("查询交易编码"), kFnQueryTradeCodes, false, message);
      Show(message);
      ui.CloseProgress();
      return AttemptEnd::kLogout;
    }
    LogStepOutcome(GBK("查询交易编码"), kFnQueryTradeCodes, true);
    ui.SetProgressText(GBK("查询合约......"));
    // Failing to load the contract table is fatal for this login. The bank account queries below
    // are not.
    if (!shell::LoadContractTable(GetTradingDate(), message)) {
      Show(message);
      ui.CloseProgress();
      return AttemptEnd::kLogout;
    }

    ui.SetProgressText(GBK("查询银行帐号......"));
    // Failures of the two account queries are only logged, and the login goes on.
    if (QueryBankAccounts(message)) {
      LogStepOutcome(GBK("查询银行帐号"), kFnQueryBankAccounts, true);
    } else {
      LogStepOutcome(GBK("查询银行帐号"), kFnQueryBankAccounts, false, message);
    }
    ui.SetProgressText(GBK("查询预约出金银行帐号......"));
    if (QueryWithdrawalAccounts(message)) {
      LogStepOutcome(GBK("查询预约出金银行帐号"), kFnQueryWithdrawalAccounts, true);
    } else {
      LogStepOutcome(GBK("查询预约出金银行帐号"), kFnQueryWithdrawalAccounts, false, message);
    }
    shell::LoadCustomContracts(values.customerNo);
    ui.CloseProgress();
    // Once RunMainWindow returns, the custom contracts, query layout, shortcut keys and settings
    // are saved, and the attempt always ends with a logout.
    ui.RunMainWindow();

    ui.OpenProgress(GBK("保存配置参数......"), 300);
    shell::SaveCustomContracts(values.customerNo);
    shell::SaveQueryLayout();
    shell::SaveShortcutKeys();
    shell::SaveConfiguration(settings_);
    ui.CloseProgress();
    return AttemptEnd::kLogout;
  }

  // The version query and the prompt; false when the client is to end.
  bool CheckVersion(const LoginInfo&) {
    env_.ui->SetProgressText(GBK("查询版本信息......"));
    ServerVersionInfo server;
    std::string message;
    SessionValues& session = Session();
    // A failed version query does not stop the login. The state becomes kVersionQueryFailed and
    // the stored reply is reset, so the version page shows no earlier reply.
    if (!RequestServerVersion("svelkora", server, message)) {
      LogStepOutcome(GBK("查询版本信息"), kFnServerVersion, false, message);
      session.versionState = shell::kVersionQueryFailed;
      AnnouncedStore() = shell::AnnouncedVersions();
      return true;
    }
    const shell::AnnouncedVersions& announced = server;
    AnnouncedStore() = announced;
    session.versionState = shell::CompareWithAnnounced(session.installedVersion, announced);
    // When ShouldRunVersionPrompt declines, or the prompt returns nonzero, the login continues.
    // Only a zero result ends it.
    if (!shell::ShouldRunVersionPrompt(firstInstance_, settings_)) return true;
    if (shell::RunVersionPrompt(session.installedVersion, announced,
                                static_cast<shell::VersionState>(session.versionState), settings_,
                                env_.ui->VersionPrompt()) != 0)
      return true;
    // The login ends here, before the configuration is saved: keep the
    // customer's "不升级，今日不再提醒" for the rest of the trading day.
    shell::SaveUpgradeKeys(settings_);
    return false;
  }

  // False when the login ends (mode "2" without a confirmation).
  bool SettlementStatement(const LoginInfo& info) {
    const std::string& mode = info.f[LoginInfo::kSettlementMode];
    // Skipped when the command line says so, when field kSettlementDone is "1", or when the mode
    // is neither "1" nor "2".
    if (env_.commandLine.skipStatement || info.f[LoginInfo::kSettlementDone] == "1" || (mode != "1" && mode != "2"))
      return true;
    StartupUi& ui = *env_.ui;
    ui.SetProgressText(GBK("查询结算单......"));
    std::string message;
    // The progress note is closed whether or not the query succeeded.
    int ok = QueryStatement("1", message);
    ui.CloseProgress();
    // A failed statement query is shown, yet the login continues even in mode "2".
    if (!ok) {
      LogStepOutcome(GBK("查询结算单"), kFnQueryStatement, false, message);
      Show(message);
      return true;
    }
    LogStepOutcome(GBK("查询结算单"), kFnQueryStatement, true);
    bool confirmed = false;
    if (ui.ConfirmStatement()) {
      if (ConfirmStatement(message)) {
        LogStepOutcome(GBK("确认结算单"), kFnConfirmStatement, true);
        confirmed = true;
      } else {
        LogStepOutcome(GBK("确认结算单"), kFnConfirmStatement, false, message);
        Show(message);
      }
    }
    // Mode "1" continues whether or not the customer confirmed. Mode "2" continues only after a
    // successful confirmation.
    return confirmed || mode != "2";
  }

  // False when the notices cannot be loaded.
  bool Notices(const std::string& customerNo, const LoginInfo& info) {
    if (env_.commandLine.skipNotices) return true;
    std::string notice, message;
    // Notices are queried only when the flag is "1". The login information is shown in either
    // case, with an empty notice text when nothing was queried.
    if (info.f[LoginInfo::kNoticeFlag] == "1") {
      if (!QueryNotices(notice, message)) {
        LogStepOutcome(GBK("查询重要通知"), kFnQueryNotices, false, message);
        Show(message);
        env_.ui->CloseProgress();
        return false;
      }
      LogStepOutcome(GBK("查询重要通知"), kFnQueryNotices, true);
    }
    env_.ui->ShowLoginInformation(MakeLoginInformation(customerNo, info, notice));
    return true;
  }

  // Duration in seconds sent as text: login at 34215 and logout at 36015 send "1800". A failed
  // logout is logged and shown.
  void Logout() {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%ld",
                  LoginDuration(Session().loginTime, env_.secondsSinceMidnight()));
    std::string message;
    if (RequestLogout(duration, nullptr, message)) {
      LogStepOutcome(GBK("客户登出"), kFnLogout, true);
    } else {
      LogStepOutcome(GBK("客户登出"), kFnLogout, false, message);
      Show(message);
    }
  }

  StartupEnvironment& env_;
  shell::Settings& settings_;
  std::unique_ptr<NamedLock> instanceLock_;
  bool firstInstance_ = false;
};

}  // namespace

// Codes other than "1" to "4" are returned unchanged.
std::string LoginChannelText(const std::string& code) {
  if (code == "1") return GBK("DOS嵌套");
  if (code == "2") return GBK("电话委托");
  if (code == "3") return GBK("网上交易");
  if (code == "4") return GBK("WEB查询");
  return code;
}

LoginInformation MakeLoginInformation(const std::string& customerNo, const LoginInfo& info,
                                      const std::string& noticeText) {
  LoginInformation li;
  li.customerNo = customerNo;
  li.customerName = info.f[LoginInfo::kCustomerName];
  li.riskDegree = info.f[LoginInfo::kRiskDegree];
  li.stateLabel = info.f[LoginInfo::kStateLabel];
  li.stateText = info.f[LoginInfo::kStateText];
  li.lastLoginIp = info.f[LoginInfo::kLastLoginIp];
  li.lastLoginDate = info.f[LoginInfo::kLastLoginDate];
  li.lastLoginTime = info.f[LoginInfo::kLastLoginTime];
  li.lastLoginChannel = LoginChannelText(info.f[LoginInfo::kLastLoginChannel]);
  li.noticeRows = shell::SplitNoteLines(noticeText);
  return li;
}

std::string MainWindowTitle(const shell::Settings& settings, const VersionEntry& installed,
                            const std::string& customerName, const std::string& customerNo) {
  // Each part is appended only when its setting is on. With all of them on, version 6.1, issue
  // "20040709", name N and number 80001234, the title reads 模拟测试系统Ver6.1[20040709][N-80001234].
  std::string title = GBK("模拟测试系统");
  if (settings.ViewVersion) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Ver%d.%d", installed.majorVersion, installed.minorVersion);
    title += buf;
  }
  if (settings.ViewIssueDate) {
    // The buffer is one byte longer than issueText and zero-filled, so an issue text that fills
    // every byte still gets a terminator.
    char issue[sizeof installed.issueText + 1] = {0};
    std::memcpy(issue, installed.issueText, sizeof installed.issueText);
    title += std::string("[") + issue + "]";
  }
  if (settings.ViewCustName && settings.ViewCustNo) {
    title += "[" + customerName + "-" + customerNo + "]";
  } else if (settings.ViewCustName) {
    title += "[" + customerName + "]";
  } else if (settings.ViewCustNo) {
    title += "[" + customerNo + "]";
  }
  return title;
}

const shell::AnnouncedVersions& LoginAnnouncedVersions() { return AnnouncedStore(); }

// If the 17th '|' is followed by "abc|", those three bytes become "********". An empty password
// field also gets eight stars, and a text with 16 or fewer '|' is returned unchanged.
std::string MaskCommandLineForLog(std::string_view text) {
  // The command starts at the first '|', which closes the empty field 1; the
  // password (field 18) runs from the 17th separator to the 18th (or to the
  // end of the text).
  constexpr int kPasswordField = 18;
  std::string out(text);
  size_t start = std::string::npos;
  int separators = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '|') continue;
    if (++separators == kPasswordField - 1) {
      start = i + 1;
      break;
    }
  }
  if (start == std::string::npos) return out;
  size_t end = out.find('|', start);
  if (end == std::string::npos) end = out.size();
  out.replace(start, end - start, "********");
  return out;
}

// Plain difference of two seconds-since-midnight values.
long LoginDuration(long loginTime, long now) { return now - loginTime; }

// A fresh Startup per call, so the lock and the first-instance flag belong to this run alone.
int RunClient(StartupEnvironment& env) { return Startup(env).Run(); }

}  // namespace vk
