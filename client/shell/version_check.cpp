/*
 * Turns the installed and announced versions into a version state, then uses that state to plan
 * and run the login prompt and to fill the version page. RunVersionPrompt asks PlanVersionPrompt
 * what to do, shows notices through VersionPromptUi, and shows an UpgradeConfirmation dialog again
 * and again until the customer declines or the upgrade program starts. StartUpgrade passes the
 * sixteen texts from UpgradeArguments to Verlift's StartAutoUpgrade. RemindDate and RemindFlag in
 * Settings carry a "not today" answer across the logins of one trading date.
 */
#include "client/shell/version_check.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "client/shell/settings.h"
#include "platform/gbk.h"

namespace vk::shell {
namespace {

std::string IssueText(const VersionEntry& entry) {
  // strnlen stops at the field size, so an issue text that fills the whole field without a
  // terminator is taken whole and never read past.
  return std::string(entry.issueText, strnlen(entry.issueText, sizeof entry.issueText));
}

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  // Empty when getcwd fails, for example for a path longer than PATH_MAX.
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace

const std::string& ClientTitle() { return GBK("Tessaron期货网上交易系统"); }
const std::string& UpgradeProgramTitle() { return GBK("Tessaron期货网上交易客户端升级程序"); }

VersionState CompareWithAnnounced(const VersionEntry& installed, const AnnouncedVersions& announced) {
  // Keeps only the low 16 bits of CheckVersion's result, read as a signed 16-bit state;
  // kVersionQueryFailed never comes from here.
  return static_cast<VersionState>(CheckVersion(&installed, announced.versions) & 0xFFFF);
}

std::string FormatVersion(const VersionEntry& entry) {
  return std::to_string(entry.majorVersion) + "." + std::to_string(entry.minorVersion) + "." + IssueText(entry);
}

std::string UpgradeKind(VersionState state) {
  return state == kUpgradeOfferedKind1 || state == kUpgradeRequiredKind1 ? "1" : "2";
}

std::array<std::string, 16> UpgradeArguments(const VersionEntry& installed, const AnnouncedVersions& announced,
                                             VersionState state, const std::string& currentDir) {
  // The order follows StartAutoUpgrade's parameters. The port keeps its low 16 bits, so 0x12345
  // gives 0x2345 = "9029" and -1 gives "65535". The working directory comes twice, once before
  // each program name.
  return {announced.systemName,
          FormatVersion(installed),
          FormatVersion(announced.versions[0]),
          UpgradeKind(state),
          announced.serverAddress,
          std::to_string(static_cast<uint32_t>(announced.serverPort) & 0xFFFFu),
          announced.flags[0],
          announced.flags[1],
          "",
          "",
          currentDir,
          "Velkora60.exe",
          currentDir,
          "Refitter.exe",
          ClientTitle(),
          UpgradeProgramTitle()};
}

bool StartUpgrade(const VersionEntry& installed, const AnnouncedVersions& announced, VersionState state,
                  std::string& error) {
  const auto a = UpgradeArguments(installed, announced, state, CurrentDirectory());
  // Verlift's failure text lands here; it starts empty, so if Verlift writes nothing, error is set
  // to an empty string.
  char buf[VERLIFT_MESSAGE_SIZE] = "";
  int started = StartAutoUpgrade(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(),
                                 a[5].c_str(), a[6].c_str(), a[7].c_str(), a[8].c_str(), a[9].c_str(),
                                 a[10].c_str(), a[11].c_str(), a[12].c_str(), a[13].c_str(), a[14].c_str(),
                                 a[15].c_str(), buf);
  if (started) return true;
  error = buf;
  return false;
}

// ---- reminders ----------------------------------------------------------

void ApplyLoginTradingDate(Settings& settings, std::string_view tradingDate) {
  // Only a new trading date clears the flag, so a "not today" answer keeps the prompt silent
  // through later logins of the same day.
  if (settings.RemindDate != tradingDate) {
    settings.RemindDate = std::string(tradingDate);
    settings.RemindFlag = 0;
  }
}

bool ShouldRunVersionPrompt(bool firstInstance, const Settings& settings) {
  return firstInstance && settings.RemindFlag == 0;
}

// ---- the prompt -------------------------------------------------------

PromptPlan PlanVersionPrompt(VersionState state) {
  switch (state) {
    case kVersionLatest:
    case kVersionQueryFailed:  // nothing to compare with: the prompt has nothing to say
      return {PromptStep::kContinue, {}, false};
    case kTooOldNotUsable:
      return {PromptStep::kNoticeThenEnd, GBK("当前版本已经过期，必须下载安装新程序！"), false};
    case kTooOldStillUsable:
      return {PromptStep::kNoticeThenContinue, GBK("当前版本已经过期，但还可继续使用。之后应下载安装新程序！"),
              false};
    // Every other value, the four upgrade states included, gets the dialog; only the two required
    // states make a plain decline need a confirmed warning.
    default:
      return {PromptStep::kConfirmUpgrade, {},
              state == kUpgradeRequiredKind1 || state == kUpgradeRequiredKind2};
  }
}

UpgradeConfirmation::UpgradeConfirmation(bool required, const VersionEntry& installed, const VersionEntry& latest,
                                         std::string_view upgradeNotes)
    : required_(required),
      installedLabel_(GBK("当前版本：") + FormatVersion(installed)),
      latestLabel_(GBK("最新版本：") + FormatVersion(latest)),
      noteLines_(SplitNoteLines(upgradeNotes)) {}

const std::string& UpgradeConfirmation::Caption() { return GBK("客户端应用程序自动升级确认"); }
const std::string& UpgradeConfirmation::ColumnTitle() { return GBK("本次升级说明"); }
const std::string& UpgradeConfirmation::RemindText() { return GBK("不升级，今日不再提醒"); }

bool UpgradeConfirmation::OnUpgradeNow() {
  // While the reminder box is checked, the button does nothing and the dialog stays open.
  if (!UpgradeNowEnabled()) return false;
  choice_ = UpgradeChoice::kUpgradeNow;
  return true;
}

bool UpgradeConfirmation::OnNotNow(
    const std::function<bool(const std::string& text, const std::string& title)>& askYesNo) {
  // A required upgrade needs an explicit yes to the warning; a missing callback counts as no.
  if (required_ && !(askYesNo && askYesNo(GBK("当前版本已经不可使用，不升级将退出应用程序！"), GBK("警告"))))
    return false;
  choice_ = remindChecked_ ? UpgradeChoice::kNotToday : UpgradeChoice::kNotNow;
  return true;
}

int RunVersionPrompt(const VersionEntry& installed, const AnnouncedVersions& announced, VersionState state,
                     Settings& settings, VersionPromptUi& ui) {
  const PromptPlan plan = PlanVersionPrompt(state);
  switch (plan.step) {
    case PromptStep::kContinue:
      return 1;
    case PromptStep::kNoticeThenEnd:
      ui.ShowMessage(plan.message);
      return 0;
    case PromptStep::kNoticeThenContinue:
      ui.ShowMessage(plan.message);
      return 1;
    case PromptStep::kConfirmUpgrade:
      break;
  }
  for (;;) {
    // Built anew each round, so after a failed start the box is unchecked again and the choice is
    // back to kUpgradeNow, which is also what Escape closes with.
    UpgradeConfirmation dialog(plan.required, installed, announced.versions[0], announced.upgradeNotes);
    const UpgradeChoice choice = ui.Confirm(dialog);
    if (choice == UpgradeChoice::kUpgradeNow) {
      std::string error;
      if (ui.StartUpgrade(error)) return 0;  // the client ends so the upgrade program can work
      // The start failure is shown and the dialog returns, until the start succeeds or the
      // customer declines.
      ui.ShowMessage(error);
      continue;
    }
    if (choice == UpgradeChoice::kNotToday) settings.RemindFlag = 1;
    // A declined required upgrade still ends the client, even after recording "not today".
    return plan.required ? 0 : 1;
  }
}

// ---- the version page -------------------------------------------------

std::string VersionPageNotes(VersionState state, const std::string& upgradeNotes) {
  switch (state) {
    case kVersionQueryFailed:
      return GBK("    登录时查询版本信息失败，在此不能升级。\n下次登录时在试。");
    case kVersionLatest:
      return GBK("    当前版本是最新版。因此，不用升级。");
    case kTooOldStillUsable:
      return GBK("    当前版本太旧，不支持自动升级，需要完全安装。");
    default:
      return upgradeNotes;
  }
}

bool VersionPageCanUpgrade(VersionState state) {
  // True for exactly the states in which VersionPageNotes lists the announced notes.
  return state != kVersionQueryFailed && state != kVersionLatest && state != kTooOldStillUsable;
}

// ---- notes into list lines --------------------------------------------

std::vector<std::string> SplitNoteLines(std::string_view notes) {
  const size_t limit = std::min(notes.size(), kMaxNotesWalked);
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < limit; ++i) {
    const char c = notes[i];
    // A line break always closes the current line, even an empty one, so "a\n\nb\n" gives "a", "",
    // "b", "".
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      continue;
    }
    // A two-byte character is copied whole. When its second byte would lie at the limit, the walk
    // ends and the lead byte is dropped, so 4095 'a' followed by a character yields only the 'a's.
    if (GbkCharLength(notes, i) == 2) {
      if (i + 1 >= limit) break;  // its second byte lies beyond the walk
      line.append(notes.substr(i, 2));
      ++i;
    } else {
      line += c;
    }
    // The length is checked only after a whole character, so 59 'x' followed by a two-byte
    // character close as one 61-byte line.
    if (line.size() >= kNoteLineBytes) {
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  // The last line is always pushed, so empty text gives one empty line, and exactly 60 bytes give
  // the full line plus an empty one.
  lines.push_back(std::move(line));
  return lines;
}

}  // namespace vk::shell
