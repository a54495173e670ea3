// Velkora60: the trading client. It runs from its installation folder (the
// working directory is the data root), shows its boxes through QtPrompts
// and spends its whole life in the start-up sequence.
#include <limits.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <string>

#include "client/app/login_module_loader.h"
#include "client/app/startup.h"
#include "client/app/ui/qt_prompts.h"
#include "client/app/ui/qt_startup_ui.h"
#include "platform/gbk.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) {
    std::perror("Velkora60: working directory");
    return 1;
  }
  vk::SetDataRoot(cwd);
  QApplication::setWindowIcon(QIcon(QString::fromStdString(vk::ResolvePath(".\\res\\LCDPRES.ICO"))));

  vk::QtPrompts prompts;
  vk::SetPrompts(&prompts);

  // The command-line text goes to the log as the customer typed it (GBK).
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += vk::Utf8ToGbk(argv[i]);
  }

  int rc = 0;
  {
    vk::DllLoginModule loginModule;
    vk::QtStartupUi ui;
    vk::StartupEnvironment env;
    env.loginModule = &loginModule;
    env.ui = &ui;
    env.commandLine.text = commandLine;
    rc = vk::RunClient(env);
  }
  vk::SetPrompts(nullptr);
  return rc;
}
