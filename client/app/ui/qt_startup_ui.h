// The start-up's screens: ProgressNote, the statement confirmation, the
// login information, the version prompt and the main window.
#pragma once

#include <functional>

#include "client/app/startup.h"
#include "client/app/ui/main_window.h"
#include "client/app/ui/progress_note.h"
#include "client/app/ui/upgrade_dialogs.h"

namespace vk {

class QtStartupUi : public StartupUi {
 public:
  QtStartupUi();
  ~QtStartupUi() override;

  void OpenProgress(const std::string& text, int width) override;
  void SetProgressText(const std::string& text) override;
  void CloseProgress() override;
  bool ConfirmStatement() override;
  void ShowLoginInformation(const LoginInformation& info) override;
  shell::VersionPromptUi& VersionPrompt() override { return versionUi_; }
  // The main window over the session; its message target stays alive with
  // this object, past the end of the link.
  void RunMainWindow() override;

  ProgressNote& note() { return note_; }
  // Told once the main window is shown (from its own event loop) and just
  // before RunMainWindow returns (the command-line interface).
  std::function<void(MainWindow& window)> mainWindowOpened;
  std::function<void()> mainWindowClosed;

 private:
  ProgressNote note_;
  QtVersionPromptUi versionUi_;
  MainWindowTargets targets_;
};

}  // namespace vk
