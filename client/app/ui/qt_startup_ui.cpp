/*
 * Serves the start-up screen calls over one ProgressNote, which the version prompt UI shares by
 * pointer. Each modal dialog hides the note for its lifetime through HiddenWhile. RunMainWindow
 * builds the main window over the session and blocks until it ends.
 */
#include "client/app/ui/qt_startup_ui.h"

#include <QTimer>

#include "client/app/main_window_model.h"
#include "client/app/ui/startup_dialogs.h"
#include "client/link/message_record.h"
#include "client/requests/session.h"
#include "client/shell/settings.h"
#include "client/views/statement_requests.h"

namespace vk {

// The note's address lets version prompts hide it too; note_ is declared before versionUi_, so it
// is built first.
QtStartupUi::QtStartupUi() : versionUi_(&note_) {}

QtStartupUi::~QtStartupUi() = default;

void QtStartupUi::OpenProgress(const std::string& text, int width) { note_.Open(text, width); }

void QtStartupUi::SetProgressText(const std::string& text) { note_.SetText(text); }

void QtStartupUi::CloseProgress() { note_.Close(); }

bool QtStartupUi::ConfirmStatement() {
  ProgressNote::HiddenWhile hidden(note_);
  StatementConfirmDialog dialog(StatementLines());
  return dialog.exec() == QDialog::Accepted;
}

void QtStartupUi::ShowLoginInformation(const LoginInformation& info) {
  ProgressNote::HiddenWhile hidden(note_);
  LoginInfoDialog dialog(info);
  dialog.exec();
}

void QtStartupUi::RunMainWindow() {
  MainWindowModel model(shell::AppSettings(), Session(), GetLoginValues().customerNo);
  MainWindow window(model, targets_);
  // A zero-delay timer fires inside window.Run's event loop, so the callback sees the shown
  // window; &window stays valid because Run blocks until the window ends.
  if (mainWindowOpened) QTimer::singleShot(0, &window, [this, &window] { mainWindowOpened(window); });
  window.Run();
  if (mainWindowClosed) mainWindowClosed();
}

}  // namespace vk
