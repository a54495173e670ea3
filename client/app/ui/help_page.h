// The "F1:帮助" page: a tab control with "&1重要信息" (the day's notification
// log and "刷新"), "&2帮助" (the help text) and "&3版本升级" (the version page).
// Alt+1 ... Alt+3 select the tabs; Escape is swallowed here.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "client/app/help_pages.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace vk {

class HelpPage : public QWidget {
 public:
  // `notificationLog` names the day's log file (host path) each time it is
  // read; `upgradeStarted` runs when "现在升级" has started the upgrade
  // program.
  HelpPage(std::function<std::string()> notificationLog, VersionPage version, std::function<void()> upgradeStarted,
           QWidget* parent = nullptr);

  // Reads the notification log again (what "刷新" does).
  void RefreshNotices();

  QTabWidget* tabs() const { return tabs_; }
  QTreeWidget* noticeList() const { return notices_; }
  QPushButton* refreshButton() const { return refresh_; }
  QTreeWidget* helpList() const { return help_; }
  QLabel* installedLabel() const { return installed_; }
  QLabel* latestLabel() const { return latest_; }
  QTreeWidget* versionNotes() const { return versionNotes_; }
  QPushButton* upgradeButton() const { return upgrade_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* BuildNoticePage();
  QWidget* BuildHelpPage();
  QWidget* BuildVersionPage();

  std::function<std::string()> notificationLog_;
  VersionPage version_;
  std::function<void()> upgradeStarted_;
  QTabWidget* tabs_;
  QTreeWidget* notices_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QTreeWidget* help_ = nullptr;
  QLabel* installed_ = nullptr;
  QLabel* latest_ = nullptr;
  QTreeWidget* versionNotes_ = nullptr;
  QPushButton* upgrade_ = nullptr;
};

// One list row per file row, shown without its line end.
void FillRows(QTreeWidget* list, const std::vector<std::string>& rows);

}  // namespace vk
