// The version decision after login: whether the customer is told that the
// installed version is out of date, offered an upgrade or made to upgrade,
// and the start of the upgrade program through Verlift. Plain logic; the
// confirmation dialog and the version page bind to it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/requests/requests.h"
#include "verlift/verlift.h"

namespace vk::shell {

using vk::ServerVersionInfo;

struct Settings;

// The version state kept from login to exit: the CheckVersion code after a
// successful version query, kVersionQueryFailed when the query failed.
using VersionState = int16_t;
inline constexpr VersionState kVersionQueryFailed = -1;
inline constexpr VersionState kVersionLatest = 0x0000;
inline constexpr VersionState kUpgradeOfferedKind1 = 0x0001;
inline constexpr VersionState kUpgradeRequiredKind1 = 0x0002;
inline constexpr VersionState kUpgradeOfferedKind2 = 0x0101;
inline constexpr VersionState kUpgradeRequiredKind2 = 0x0102;
inline constexpr VersionState kTooOldStillUsable = 0x0201;
inline constexpr VersionState kTooOldNotUsable = 0x0202;

// The announced versions and upgrade server: the version reply (3001).
using AnnouncedVersions = ServerVersionInfo;

// Runs CheckVersion of Verlift.
VersionState CompareWithAnnounced(const VersionEntry& installed, const AnnouncedVersions& announced);

// "%d.%d.%s": major, minor, issue text.
std::string FormatVersion(const VersionEntry& entry);

// "1" for states 1 and 2, "2" for every other state.
std::string UpgradeKind(VersionState state);

// The 16 texts handed to StartAutoUpgrade. `currentDir` is the client's
// working directory (host path); `clientTitle` defaults to the client's
// title "Tessaron期货网上交易系统".
std::array<std::string, 16> UpgradeArguments(const VersionEntry& installed, const AnnouncedVersions& announced,
                                             VersionState state, const std::string& currentDir);

// Starts the upgrade program through Verlift with the 16 texts and the
// working directory; false with Verlift's text in `error` when it did not
// start.
bool StartUpgrade(const VersionEntry& installed, const AnnouncedVersions& announced, VersionState state,
                  std::string& error);

// ---- reminders ----------------------------------------------------------

// After login: a trading date other than RemindDate becomes RemindDate and
// clears RemindFlag.
void ApplyLoginTradingDate(Settings& settings, std::string_view tradingDate);
// The prompt runs after a successful version query only in the first
// running instance and while RemindFlag is 0.
bool ShouldRunVersionPrompt(bool firstInstance, const Settings& settings);

// ---- the prompt -------------------------------------------------------

// What the prompt does for a state.
enum class PromptStep {
  kContinue,             // up to date: nothing shown
  kNoticeThenEnd,        // message, then the client ends
  kNoticeThenContinue,   // message, then the login goes on
  kConfirmUpgrade,       // the upgrade confirmation dialog
};
struct PromptPlan {
  PromptStep step = PromptStep::kContinue;
  std::string message;    // for the notices
  bool required = false;  // for the dialog: upgrade required rather than offered
};
PromptPlan PlanVersionPrompt(VersionState state);

enum class UpgradeChoice { kUpgradeNow, kNotNow, kNotToday };

// The state and rules of the confirmation dialog "客户端应用程序自动升级确认".
class UpgradeConfirmation {
 public:
  UpgradeConfirmation(bool required, const VersionEntry& installed, const VersionEntry& latest,
                      std::string_view upgradeNotes);

  static const std::string& Caption();      // "客户端应用程序自动升级确认"
  static const std::string& ColumnTitle();  // "本次升级说明"
  static constexpr int kColumnWidth = 384;
  static const std::string& RemindText();   // "不升级，今日不再提醒"

  bool required() const { return required_; }
  const std::string& installedLabel() const { return installedLabel_; }  // "当前版本：%d.%d.%s"
  const std::string& latestLabel() const { return latestLabel_; }        // "最新版本：%d.%d.%s"
  const std::vector<std::string>& noteLines() const { return noteLines_; }

  // The check box "不升级，今日不再提醒"; while checked "立刻升级" is disabled.
  bool remindChecked() const { return remindChecked_; }
  void SetRemindChecked(bool checked) { remindChecked_ = checked; }
  bool UpgradeNowEnabled() const { return !remindChecked_; }

  // Each returns true when the dialog closes; choice() is then the answer.
  bool OnUpgradeNow();
  // For a required upgrade `askYesNo(text, title)` is asked first; the
  // dialog stays unless it answers yes.
  bool OnNotNow(const std::function<bool(const std::string& text, const std::string& title)>& askYesNo);
  bool OnEscape() { return true; }  // closes with the choice so far: "立刻升级"
  bool OnEnter() { return false; }  // does nothing
  UpgradeChoice choice() const { return choice_; }

 private:
  bool required_;
  std::string installedLabel_, latestLabel_;
  std::vector<std::string> noteLines_;
  bool remindChecked_ = false;
  UpgradeChoice choice_ = UpgradeChoice::kUpgradeNow;
};

// What the prompt shows and starts.
class VersionPromptUi {
 public:
  virtual ~VersionPromptUi() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // Shows the dialog modally and returns its choice.
  virtual UpgradeChoice Confirm(UpgradeConfirmation& dialog) = 0;
  // Starts the upgrade program; false with the text to show.
  virtual bool StartUpgrade(std::string& error) = 0;
};

// The version prompt: 1 = the login goes on, 0 = the client ends. Sets
// RemindFlag when the customer chooses "不升级，今日不再提醒".
int RunVersionPrompt(const VersionEntry& installed, const AnnouncedVersions& announced, VersionState state,
                     Settings& settings, VersionPromptUi& ui);

// ---- the version page -------------------------------------------------

// The text the version page lists for a state, and whether "现在升级" is enabled.
std::string VersionPageNotes(VersionState state, const std::string& upgradeNotes);
bool VersionPageCanUpgrade(VersionState state);

// ---- notes into list lines --------------------------------------------

// Walks at most kMaxNotesWalked bytes: "\n" or the end closes the line
// (empty lines too); a GBK character is never split; a line of 60 bytes or
// more is closed and a new one begins.
inline constexpr size_t kMaxNotesWalked = 4096;
inline constexpr size_t kNoteLineBytes = 60;
std::vector<std::string> SplitNoteLines(std::string_view notes);

// GBK texts of this part.
const std::string& ClientTitle();         // "Tessaron期货网上交易系统"
const std::string& UpgradeProgramTitle(); // "Tessaron期货网上交易客户端升级程序"

}  // namespace vk::shell
