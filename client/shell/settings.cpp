/*
 * Reads and writes the client's settings through two tables. Each table row pairs a profile key
 * with its section and with a pointer to the Settings member that holds the value.
 * LoadConfiguration walks both tables and takes each missing key's value from a default-made
 * Settings; it then recomputes the window positions and ties SingleApp to UseCommandLine.
 * SaveConfiguration walks the same tables but writes only the rows flagged as written back, all
 * inside one ProfileFile::Update, while SaveUpgradeKeys writes only the two [Upgrade] keys.
 */
#include "client/shell/settings.h"

#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace vk::shell {
namespace {

constexpr std::string_view kSystem = "System";
constexpr std::string_view kUpgrade = "Upgrade";
constexpr std::string_view kWT = "WT";
constexpr std::string_view kYMD = "YMD";

// Integer keys in file order: section, key, member. The default is the
// member's value in a default-made Settings.
struct IntKey {
  std::string_view section;
  std::string_view key;
  // Pointer to the Settings member that receives the value on load and supplies it on save;
  // writtenBack decides whether SaveConfiguration writes it.
  int Settings::*member;
  bool writtenBack;
};

// Adding a key takes one row here, and load and save both follow from it; the default comes from
// the member's initialiser in the header, and the row order is the order in which keys are
// visited.
constexpr IntKey kIntKeys[] = {
    {kSystem, "ViewVersion", &Settings::ViewVersion, false},
    {kSystem, "ViewIssueDate", &Settings::ViewIssueDate, false},
    {kSystem, "ViewCustName", &Settings::ViewCustName, false},
    {kSystem, "ViewCustNo", &Settings::ViewCustNo, false},
    {kUpgrade, "RemindFlag", &Settings::RemindFlag, true},
    {kSystem, "SingleApp", &Settings::SingleApp, false},
    {kSystem, "UseCommandLine", &Settings::UseCommandLine, false},
    {kSystem, "ClearHintMaxTime", &Settings::ClearHintMaxTime, false},
    {kSystem, "ClearHintMinTime", &Settings::ClearHintMinTime, false},
    {kSystem, "Sound", &Settings::Sound, true},
    {kSystem, "LogTrace", &Settings::LogTrace, false},
    {kSystem, "HotKey", &Settings::HotKey, true},
    {kSystem, "TopWindow", &Settings::TopWindow, true},
    {kSystem, "TransparentWindow", &Settings::TransparentWindow, true},
    {kSystem, "TransparentScale", &Settings::TransparentScale, true},
    {kSystem, "OrderHotKey", &Settings::OrderHotKey, false},
    {kSystem, "OrderHotKeyMask", &Settings::OrderHotKeyMask, false},
    {kSystem, "ZXHSYC", &Settings::ZXHSYC, true},
    {kSystem, "OrderErrorBox", &Settings::OrderErrorBox, true},
    {kSystem, "WindowPx", &Settings::WindowPx, true},
    {kSystem, "WindowPy", &Settings::WindowPy, true},
    {kSystem, "WindowWidth", &Settings::WindowWidth, true},
    {kSystem, "WindowHeight", &Settings::WindowHeight, true},
    {kSystem, "WindowState", &Settings::WindowState, true},
    {kSystem, "PopupWindowPx", &Settings::PopupWindowPx, true},
    {kSystem, "PopupWindowPy", &Settings::PopupWindowPy, true},
    {kWT, "WTSpilitePosition", &Settings::WTSpilitePosition, true},
    {kWT, "WTXDUseCtrl", &Settings::WTXDUseCtrl, true},
    {kWT, "WTHint", &Settings::WTHint, true},
    {kWT, "SJWTHint", &Settings::SJWTHint, true},
    {kWT, "SDCKKKP", &Settings::SDCKKKP, true},
    {kWT, "JGFirst", &Settings::JGFirst, true},
    {kWT, "ClearAllAfterOrder", &Settings::ClearAllAfterOrder, true},
    {kYMD, "ErrorContinue", &Settings::ErrorContinue, true},
};

struct TextKey {
  std::string_view section;
  std::string_view key;
  std::string Settings::*member;
  bool writtenBack;
};

constexpr TextKey kTextKeys[] = {
    {kSystem, "LoginBMPPathname", &Settings::LoginBMPPathname, false},
    {kUpgrade, "RemindDate", &Settings::RemindDate, true},
    {kSystem, "NetAddress", &Settings::NetAddress, false},
    {kSystem, "NetName", &Settings::NetName, false},
};

// Default main-window position and the ticket's offset from it.
constexpr int kDefaultWindowPx = 152, kDefaultWindowPy = 104;
// These give the header's ticket defaults (152 + 24 = 176, 104 + 180 = 284), so a missing file and
// a negative value land the ticket at the same place.
constexpr int kPopupOffsetX = 24, kPopupOffsetY = 180;

}  // namespace

// A function-local static, built on the first call and shared by every later call.
Settings& AppSettings() {
  static Settings settings;
  return settings;
}

const std::string& ProgramTitle() { return GBK("Tessaron期货网上模拟交易系统"); }

// The name is spliced into the relative path before resolving: for example, "Other" gives
// ".\res\Other.ini" for ResolvePath to map.
std::string ConfigurationPath(std::string_view programName) {
  return ResolvePath(".\\res\\" + std::string(programName) + ".ini");
}

void LoadConfiguration(Settings& settings, std::string_view programName) {
  const Settings defaults;
  ProfileFile file(ConfigurationPath(programName));
  // Every listed member is overwritten, so a reused Settings keeps nothing from an earlier load.
  for (const auto& k : kIntKeys) settings.*k.member = file.GetInt(k.section, k.key, defaults.*k.member);
  for (const auto& k : kTextKeys) settings.*k.member = file.GetString(k.section, k.key, defaults.*k.member);

  // Positions: a negative value means "computed"; the ticket's default
  // follows the main window's position as read.
  const int px = file.GetInt(kSystem, "WindowPx", -1);
  // The table loop has already read WindowPx and WindowPy with 152 and 104 as defaults; reading
  // them again with -1 lets a missing value and a negative value both fall back. For example,
  // WindowPx=200 with no PopupWindowPx gives PopupWindowPx 200 + 24 = 224, while WindowPx=0 stays
  // 0.
  const int py = file.GetInt(kSystem, "WindowPy", -1);
  settings.WindowPx = px < 0 ? kDefaultWindowPx : px;
  settings.WindowPy = py < 0 ? kDefaultWindowPy : py;
  const int ppx = file.GetInt(kSystem, "PopupWindowPx", -1);
  const int ppy = file.GetInt(kSystem, "PopupWindowPy", -1);
  settings.PopupWindowPx = ppx < 0 ? settings.WindowPx + kPopupOffsetX : ppx;
  settings.PopupWindowPy = ppy < 0 ? settings.WindowPy + kPopupOffsetY : ppy;

  // The command-line interface needs a single instance to hand commands to.
  if (settings.UseCommandLine != 0) settings.SingleApp = 1;

  // This is not a profile key, so it is filled in after every read, whether or not the file
  // exists.
  settings.programTitle = ProgramTitle();
}

void LoadConfiguration() { LoadConfiguration(AppSettings()); }

bool SaveConfiguration(const Settings& settings, std::string_view programName) {
  const std::string path = ConfigurationPath(programName);
  if (path.empty()) return false;
  ProfileFile file(path);
  // Keeps every other line as it is on disk when written.
  return file.Update([&](ProfileFile& f) {
    for (const auto& k : kIntKeys)
      if (k.writtenBack) f.SetInt(k.section, k.key, settings.*k.member);
    for (const auto& k : kTextKeys) {
      if (!k.writtenBack) continue;
      // A value is one line: a line break would start keys of its own.
      std::string_view value = settings.*k.member;
      // find_first_of gives npos when there is no line break, and substr(0, npos) then keeps the
      // whole value; "20040709\r\n[System]" becomes "20040709".
      value = value.substr(0, value.find_first_of("\r\n"));
      f.SetString(k.section, k.key, value);
    }
  });
}

bool SaveConfiguration() { return SaveConfiguration(AppSettings()); }

// Writes RemindFlag and RemindDate whatever the other members hold, trimming the date to its first
// line just as SaveConfiguration does.
bool SaveUpgradeKeys(const Settings& settings, std::string_view programName) {
  ProfileFile file(ConfigurationPath(programName));
  return file.Update([&](ProfileFile& f) {
    f.SetInt(kUpgrade, "RemindFlag", settings.RemindFlag);
    f.SetString(kUpgrade, "RemindDate", settings.RemindDate.substr(0, settings.RemindDate.find_first_of("\r\n")));
  });
}

std::string LoginPicturePath(const Settings& settings) {
  // Falls back only when the value is empty; a set path is returned as it is, with no check that
  // the file exists.
  return settings.LoginBMPPathname.empty() ? std::string(".\\res\\Login.bmp") : settings.LoginBMPPathname;
}

}  // namespace vk::shell
