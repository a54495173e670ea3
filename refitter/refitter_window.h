// Refitter: the upgrade program's single-instance rule and its window.
//
// The program holds the named lock "Client automatic upgrade programming by
// Tessarongroup" while it runs (the client refuses to start while it is
// held), shows its window until the user closes it, and ends. It accepts the
// "Upgrade|..." command line the client hands it and ignores it.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

namespace refitter {

inline constexpr const char* kLockName = "Client automatic upgrade programming by Tessarongroup";

QString WindowCaption();  // "Tessaron期货网上交易客户端自动升级系统"
QString RefusalText();    // "客户端自动升级程序，同时只能运行一个进程实例！"
QIcon ProgramIcon();

// The main window: a modal dialog of 320 x 200 dialog units, no controls.
// Escape, Enter and the close box close it.
class RefitterDialog : public QDialog {
 public:
  explicit RefitterDialog(QWidget* parent = nullptr);
  static constexpr int kWidthUnits = 320;
  static constexpr int kHeightUnits = 200;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The program: takes the lock (or shows the refusal and returns 1), shows
// the window modally and returns 0 when it is closed. Needs a QApplication.
int RunRefitter();

// Test-only: with REFITTER_TEST_CLOSE_AFTER_MS=<n> in the environment, the
// window or message box showing after n milliseconds is closed as by the
// user, so an unattended run ends by itself.
void ArmTestAutoClose();

}  // namespace refitter
