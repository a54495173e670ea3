// The rules of the "F1:帮助" page and its three tabs: the day's notification
// log ("&1重要信息"), the help text ("&2帮助") and the version page
// ("&3版本升级"). The Qt page (ui/help_page.h) binds to them. Texts are GBK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/shell/version_check.h"

namespace vk {

// Tab texts in their order; the digit behind "&" is the tab's Alt key.
const std::vector<std::string>& HelpTabTitles();

// ".\RES\Help.txt" (the notification log is named by
// shell::NotificationLogPath, where the alerts write it).
const std::string& HelpTextPath();

// One row per line of a text file (host path), in file order, as read: at
// most 511 bytes per read, the line end stays part of the row. A missing
// file or an empty path gives no rows.
std::vector<std::string> ReadFileRows(const std::string& hostPath);

// The version page: labels, the notes for the version state, and
// "现在升级".
class VersionPage {
 public:
  VersionPage(const VersionEntry& installed, const shell::AnnouncedVersions& announced, shell::VersionState state);

  static const std::string& ColumnTitle();  // "本次升级说明"
  static constexpr int kColumnWidth = 480;
  static const std::string& UpgradeButtonText();  // "现在升级"

  const std::string& installedLabel() const { return installedLabel_; }  // "当前版本：%d.%d.%s"
  const std::string& latestLabel() const { return latestLabel_; }        // "最新版本：%d.%d.%s"
  const std::vector<std::string>& noteLines() const { return noteLines_; }
  bool CanUpgrade() const { return canUpgrade_; }

  // "现在升级": "升级前请关闭其他应用程序！" (系统信息), then the upgrade start.
  // True when the upgrade program started (the client ends); otherwise its
  // text has been shown in a "系统信息" box.
  bool UpgradeNow();

 private:
  VersionEntry installed_;
  shell::AnnouncedVersions announced_;
  shell::VersionState state_;
  std::string installedLabel_, latestLabel_;
  std::vector<std::string> noteLines_;
  bool canUpgrade_;
};

}  // namespace vk
