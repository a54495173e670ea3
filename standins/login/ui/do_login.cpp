// The module's one export, DoLogin: shows the login dialog in the host's
// Qt application and hands back what the customer entered.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QThread>

#include "standins/login/login_form.h"
#include "standins/login/login_module.h"
#include "standins/login/ui/login_dialog.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace vk::login {
namespace {

constexpr char kDefaultPicture[] = ".\\res\\Login.bmp";

// Client paths are relative to the working directory of the moment: the
// client runs from its installation folder and forms the module's own path
// from it.
void FollowWorkingDirectory() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf)) SetDataRoot(buf);
}

// Host path of an existing regular file named by a client path, else empty.
QString ExistingFile(const char* clientPath) {
  if (!clientPath || !*clientPath) return {};
  std::string host;
  if (!ResolvePath(clientPath, host)) return {};
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return QString::fromStdString(host);
}

int RunLogin(const char* picturePath, const char* iconPath, const char* title, char* customerNo,
             char* password, char* systemCode, void* linkRecord) {
  if (!customerNo || !password || !systemCode || !linkRecord) return 0;
  // Widgets need the host's application object and its thread.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) return 0;

  FollowWorkingDirectory();
  const std::string settingsPath = ResolvePath(kSettingsPath);
  ProfileFile profile(settingsPath);

  LoginForm form;
  form.methods = AvailableMethods();
  form.LoadSettings(profile);
  form.LoadBuffers(customerNo, password, systemCode);

  QString picture = ExistingFile(picturePath);
  if (picture.isEmpty()) picture = ExistingFile(kDefaultPicture);
  LoginDialog dialog(form, FromGbk(title ? title : ""), picture, ExistingFile(iconPath));
  if (dialog.exec() != QDialog::Accepted) return 0;

  if (!settingsPath.empty()) {
    form.SaveSettings(profile);
    MakeParentDirs(settingsPath);
    profile.Save();  // not remembering the servers does not stop the login
  }
  form.FillOutputs(customerNo, password, systemCode, static_cast<LinkRecord*>(linkRecord));
  return 1;
}

}  // namespace
}  // namespace vk::login

extern "C" __attribute__((visibility("default"))) int DoLogin(const char* picturePath, const char* iconPath,
                                                              const char* title, int /*one*/, char* customerNo,
                                                              char* password, char* systemCode,
                                                              void* linkRecord, int /*arg9*/, int /*arg10*/) {
  try {
    return vk::login::RunLogin(picturePath, iconPath, title, customerNo, password, systemCode, linkRecord);
  } catch (...) {
    return 0;
  }
}
