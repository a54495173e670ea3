/*
 * Supplies the help page's tab titles, the help text path, a line reader for text files, and the
 * version page. VersionPage builds its two labels, its note lines and its upgrade permission once,
 * in the constructor, from copies of the installed entry, the announced versions and the state.
 * UpgradeNow then uses those same stored copies to warn, to start the upgrade and to show any
 * error. Every fixed text goes through GBK.
 */
#include "client/app/help_pages.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace vk {

const std::vector<std::string>& HelpTabTitles() {
  // A function-local static, so it is built once, on the first call, and the same vector is handed
  // back on every later call.
  static const std::vector<std::string> titles = {GBK("&1重要信息"), GBK("&2帮助"), GBK("&3版本升级")};
  return titles;
}

const std::string& HelpTextPath() {
  static const std::string path = ".\\RES\\Help.txt";
  return path;
}

std::vector<std::string> ReadFileRows(const std::string& hostPath) {
  std::vector<std::string> rows;
  if (hostPath.empty()) return rows;
  // The unique_ptr closes the file on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(hostPath.c_str(), "r"), &std::fclose);
  if (!file) return rows;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, file.get())) rows.emplace_back(buffer, std::strlen(buffer));
  return rows;
}

VersionPage::VersionPage(const VersionEntry& installed, const shell::AnnouncedVersions& announced,
                         shell::VersionState state)
    : installed_(installed), announced_(announced), state_(state) {
  installedLabel_ = GBK("当前版本：") + shell::FormatVersion(installed_);
  // Reads versions[0], so this expects at least one announced version.
  latestLabel_ = GBK("最新版本：") + shell::FormatVersion(announced_.versions[0]);
  noteLines_ = shell::SplitNoteLines(shell::VersionPageNotes(state_, announced_.upgradeNotes));
  canUpgrade_ = shell::VersionPageCanUpgrade(state_);
}

const std::string& VersionPage::ColumnTitle() { return GBK("本次升级说明"); }
const std::string& VersionPage::UpgradeButtonText() { return GBK("现在升级"); }

bool VersionPage::UpgradeNow() {
  // When no upgrade is allowed, no box is shown at all.
  if (!canUpgrade_) return false;
  Prompts& prompts = GetPrompts();
  // The warning comes before the start attempt, whatever that attempt returns.
  prompts.Message(GBK("升级前请关闭其他应用程序！"), GBK("系统信息"));
  std::string error;
  if (shell::StartUpgrade(installed_, announced_, state_, error)) return true;
  prompts.Message(error, GBK("系统信息"));
  return false;
}

}  // namespace vk
