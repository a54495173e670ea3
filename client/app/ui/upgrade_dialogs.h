// The upgrade confirmation dialog "客户端应用程序自动升级确认" bound to
// shell::UpgradeConfirmation, and the version prompt's screen side.
#pragma once

#include <QDialog>

#include "client/shell/version_check.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace vk {

class ProgressNote;

// No close box. Escape closes it with the choice so far ("立刻升级" unless
// "暂不升级" changed it); Enter does nothing; the check box disables
// "立刻升级"; "暂不升级" asks the required-upgrade question through Prompts.
class UpgradeConfirmDialog : public QDialog {
 public:
  explicit UpgradeConfirmDialog(shell::UpgradeConfirmation& model, QWidget* parent = nullptr);

  void reject() override;  // Escape

  QTreeWidget* notes() const { return notes_; }
  QLabel* installedLabel() const { return installed_; }
  QLabel* latestLabel() const { return latest_; }
  QCheckBox* remindBox() const { return remind_; }
  QPushButton* upgradeNowButton() const { return upgradeNow_; }
  QPushButton* notNowButton() const { return notNow_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  shell::UpgradeConfirmation& model_;
  QTreeWidget* notes_;
  QLabel* installed_;
  QLabel* latest_;
  QCheckBox* remind_;
  QPushButton* upgradeNow_;
  QPushButton* notNow_;
};

// Messages through Prompts ("系统信息"), the dialog above, and the upgrade
// start with the installed version, the versions announced at this login
// and the version state. The start-up's note is hidden while they show.
class QtVersionPromptUi : public shell::VersionPromptUi {
 public:
  explicit QtVersionPromptUi(ProgressNote* note = nullptr) : note_(note) {}
  void ShowMessage(const std::string& text) override;
  shell::UpgradeChoice Confirm(shell::UpgradeConfirmation& dialog) override;
  bool StartUpgrade(std::string& error) override;

 private:
  ProgressNote* note_;
};

}  // namespace vk
