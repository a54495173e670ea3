// The client's settings: the profile file ".\res\<program>.ini".
//
// Every key keeps its stored spelling as its member name. The file is read
// once at start-up (LoadConfiguration) and the keys marked "written back"
// below are written after the main window has closed (SaveConfiguration);
// every other line of the file stays as it was. Texts are GBK.
#pragma once

#include <string>
#include <string_view>

namespace vk::shell {

// The executable's base name, which names the profile file.
inline constexpr std::string_view kProgramName = "Velkora60";

struct Settings {
  // [System]; "(w)" marks the keys written back at exit.
  int ViewVersion = 1;            // title shows "Ver%d.%d"
  int ViewIssueDate = 1;          // title shows the issue text
  int ViewCustName = 1;           // title shows the customer name
  int ViewCustNo = 0;             // title shows the customer number
  std::string LoginBMPPathname;   // empty: ".\res\Login.bmp" (see LoginPicturePath)
  std::string NetAddress = "https://www.tessaron.com.cn/";  // broker's web address (hyperlink)
  std::string NetName = "Tessaron";  // broker name label
  int SingleApp = 1;              // one running instance only (forced on by UseCommandLine)
  int UseCommandLine = 1;         // command-line interface between instances
  int ClearHintMaxTime = 30000;   // hint line
  int ClearHintMinTime = 200;     // hint line
  int Sound = 2;                  // (w) alert sound mode
  int LogTrace = 0;               // trace request and reply texts
  int HotKey = 123;               // (w) key code of the main window's hot key
  int TopWindow = 0;              // (w) order tickets stay on top
  int TransparentWindow = 0;      // (w) order tickets are transparent
  int TransparentScale = 50;      // (w) their transparency
  int OrderHotKey = 87;           // global order hot key
  int OrderHotKeyMask = 1;        // its modifier
  int ZXHSYC = 1;                 // (w) minimise hides the main window
  int OrderErrorBox = 0;          // (w) how order and cancel errors are shown
  int WindowPx = 152;             // (w) main window position; negative in the file: 152
  int WindowPy = 104;             // (w) negative in the file: 104
  int WindowWidth = 496;          // (w)
  int WindowHeight = 364;         // (w)
  int WindowState = 1;            // (w) 1 normal, 2 minimised, 3 maximised
  int PopupWindowPx = 152 + 24;   // (w) ticket position; negative in the file: WindowPx + 24
  int PopupWindowPy = 104 + 180;  // (w) negative in the file: WindowPy + 180
  // [Upgrade]
  int RemindFlag = 0;             // (w) 1: no version prompt again on RemindDate
  std::string RemindDate;         // (w) trading date of the last reminder
  // [WT]
  int WTSpilitePosition = 136;    // (w) splitter of the order page
  int WTXDUseCtrl = 0;            // (w) Ctrl+Enter sends without confirmation
  int WTHint = 0;                 // (w) order confirmation switched off
  int SJWTHint = 0;               // (w) market-order warning switched off
  int SDCKKKP = 0;                // (w) no automatic quantity query
  int JGFirst = 1;                // (w) price box above quantity box
  int ClearAllAfterOrder = 1;     // (w) quick-order panel clears after sending
  // [YMD]
  int ErrorContinue = 0;          // (w) send-all of parked orders goes on after a refusal

  // Not a key: set when the configuration is read (the title of every box
  // and of the single-instance lock).
  std::string programTitle;

  bool operator==(const Settings&) const = default;
};

// The process-wide settings (user-interface thread).
Settings& AppSettings();

// Host path of ".\res\<programName>.ini" (empty when it cannot be formed).
std::string ConfigurationPath(std::string_view programName = kProgramName);

// Reads every key; a missing file, section or key gives its default.
void LoadConfiguration(Settings& settings, std::string_view programName = kProgramName);
void LoadConfiguration();

// Writes the written-back keys, keeping the rest of the file. False (and
// nothing else happens) when the file cannot be written.
bool SaveConfiguration(const Settings& settings, std::string_view programName = kProgramName);
bool SaveConfiguration();
// Writes only the upgrade keys (RemindFlag, RemindDate): a login that the
// version prompt ends keeps the customer's "no reminder today" without
// saving the rest.
bool SaveUpgradeKeys(const Settings& settings, std::string_view programName = kProgramName);

// The picture handed to the login module: LoginBMPPathname, or
// ".\res\Login.bmp" when that is empty.
std::string LoginPicturePath(const Settings& settings);

// "Tessaron期货网上模拟交易系统" (GBK).
const std::string& ProgramTitle();

}  // namespace vk::shell
