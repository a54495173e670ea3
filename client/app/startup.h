// The client's whole life: it checks that it may start, reads its
// configuration, starts the request worker and the middleware, has the
// customer log in through the login module (at most three attempts), checks
// the version, shows the settlement statement and the login information,
// loads the reference data, runs the main window, and after it has closed
// saves the local files, logs out and stops the middleware.
//
// Plain logic: the login module, the dialogs and the main window are behind
// small interfaces so the whole sequence runs in tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/link/middleware.h"
#include "client/requests/requests.h"
#include "client/shell/version_check.h"

namespace vk {

// Arguments the client hands the login module on every attempt.
struct LoginModuleCall {
  std::string picturePath;  // setting LoginBMPPathname, ".\res\Login.bmp" by default
  std::string iconPath;     // ".\res\LCDPRES.ICO"
  std::string title;        // "<program title>-客户登录"
};

class LoginModule {
 public:
  virtual ~LoginModule() = default;
  // One DoLogin call. 1: the customer wants to log in (texts and link record
  // filled); 0: the customer gave up or the module could not be used (its
  // text has been shown).
  virtual int DoLogin(const LoginModuleCall& call, std::string& customerNo, std::string& password,
                      std::string& systemCode, LinkRecord& link) = 0;
};

// The data of the login information dialog "登录信息".
struct LoginInformation {
  std::string customerNo, customerName, riskDegree, stateLabel, stateText;
  std::string lastLoginIp, lastLoginDate, lastLoginTime, lastLoginChannel;
  std::vector<std::string> noticeRows;  // the notice text, one row per line
};
LoginInformation MakeLoginInformation(const std::string& customerNo, const LoginInfo& info,
                                      const std::string& noticeText);
// "1" DOS嵌套, "2" 电话委托, "3" 网上交易, "4" WEB查询, else as received.
std::string LoginChannelText(const std::string& code);

// The screens the start-up shows.
class StartupUi {
 public:
  virtual ~StartupUi() = default;
  virtual void OpenProgress(const std::string& text, int width) = 0;
  virtual void SetProgressText(const std::string& text) = 0;
  virtual void CloseProgress() = 0;
  // The confirmation dialog "确认结算单" over StatementLines(): true for "确认".
  virtual bool ConfirmStatement() = 0;
  virtual void ShowLoginInformation(const LoginInformation& info) = 0;
  virtual shell::VersionPromptUi& VersionPrompt() = 0;
  // Runs the main window modally until it closes.
  virtual void RunMainWindow() = 0;
};

// What the command-line interface between instances adds to the start-up.
// Without it: nothing ends the start-up, nothing is prefilled or skipped.
struct CommandLineHooks {
  std::string text;                                   // logged as "命令行参数：%s"
  // Asked once the instance knows whether it is the first one: true when
  // this instance is to end here.
  std::function<bool(bool firstInstance)> endsInstance;
  std::function<void(std::string& customerNo, std::string& password, std::string& systemCode)> prefill;
  bool skipStatement = false;
  bool skipNotices = false;
  std::function<void()> clientEnded;                  // told at the very end
};

struct StartupEnvironment {
  LoginModule* loginModule = nullptr;
  StartupUi* ui = nullptr;
  CommandLineHooks commandLine;
  // Seconds since midnight, local time (login time and duration).
  std::function<long()> secondsSinceMidnight;
};

// Runs the whole start-up and shutdown; returns the process exit code.
int RunClient(StartupEnvironment& env);

// Title of the main window from the settings, the installed version and
// the login values.
std::string MainWindowTitle(const shell::Settings& settings, const VersionEntry& installed,
                            const std::string& customerName, const std::string& customerNo);

// The versions the back end announced at this login (empty before a
// successful version query); read by the version page.
const shell::AnnouncedVersions& LoginAnnouncedVersions();

// The command-line text as it goes to the log: the login password it may
// carry (field 18 of the command) becomes "********".
std::string MaskCommandLineForLog(std::string_view text);

// The login duration sent with the logout: now minus the login time (can be
// negative across midnight).
long LoginDuration(long loginTime, long now);

}  // namespace vk
