// Velkora60: the trading client. It runs in its data root (the program's own
// folder, an installed package's per-user folder, or "--root DIR"), shows its
// boxes through QtPrompts and spends its whole life in the start-up
// sequence.
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/app/command_channel.h"
#include "client/app/login_module_loader.h"
#include "client/app/startup.h"
#include "client/app/ui/qt_prompts.h"
#include "client/app/ui/qt_startup_ui.h"
#include "platform/gbk.h"
#include "client/requests/trading_records.h"
#include "client/shell/data_root.h"
#include "client/shell/settings.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  // A write to a connection the peer has closed (the link to the broker,
  // the channel to another instance) fails with an error the code handles;
  // SIGPIPE would end the client without logging out or saving its files.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  // The window hides into the tray and message boxes come and go: the
  // client ends only when its start-up sequence is done.
  QApplication::setQuitOnLastWindowClosed(false);

  // The data root (client/shell/data_root.h): the program's own folder, or
  // for an installed package the user's own folder below $XDG_DATA_HOME, or
  // the one "--root" names — never wherever the program happened to be
  // started, so the login module, settings and data are never taken from
  // there. It is made private and filled from the installed defaults, and
  // the client then works in it.
  std::vector<std::string> args(argv + 1, argv + argc);
  char cwd[PATH_MAX];
  vk::DataRootSources sources;
  sources.programFolder = vk::ProgramFolder();
  sources.workingDir = getcwd(cwd, sizeof cwd) ? cwd : "/";
  const std::string installed = vk::GetInstalledRoot();
  sources.installed = !installed.empty();
  if (const char* xdg = std::getenv("XDG_DATA_HOME")) sources.xdgDataHome = xdg;
  if (const char* home = std::getenv("HOME")) sources.home = home;
  if (sources.home.empty()) {
    if (const passwd* account = getpwuid(getuid())) sources.home = account->pw_dir;
  }
  const std::string root = vk::ChooseDataRoot(args, sources);
  std::string problem;
  if (root.empty() || !vk::PrepareDataRoot(root, vk::InstalledDefaultsFolder(installed), problem) ||
      chdir(vk::GetDataRoot().c_str()) != 0) {
    std::fprintf(stderr, "Velkora60: no usable data root (%s%s%s)\n", root.empty() ? "--root DIR" : root.c_str(),
                 problem.empty() ? "" : ": ", problem.c_str());
    return 1;
  }
  QApplication::setWindowIcon(QIcon(QString::fromStdString(vk::ResolvePath(".\\res\\LCDPRES.ICO"))));

  vk::QtPrompts prompts;
  vk::SetPrompts(&prompts);

  // The command-line text goes to the log as the customer typed it (GBK),
  // its password masked.
  std::string commandLine;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) commandLine += ' ';
    commandLine += vk::Utf8ToGbk(args[i]);
  }

  int rc = 0;
  {
    vk::DllLoginModule loginModule;
    vk::QtStartupUi ui;
    vk::StartupEnvironment env;
    env.loginModule = &loginModule;
    env.ui = &ui;
    env.commandLine.text = commandLine;

    // The command-line interface between instances (see
    // client/app/command_channel.h for how they reach each other here).
    namespace cmd = vk::cmdline;
    const std::string channel = cmd::ChannelFolder();
    cmd::SocketController controller(channel);
    cmd::Listener commands;
    // A later instance whose command did not reach the first one says so
    // in its exit status (velkora60-ctl passes it on).
    int handOverExit = 0;
    env.commandLine.endsInstance = [&](bool firstInstance) {
      std::string message;
      auto handOver = [&](const cmd::CommandRecord& r) {
        bool ok = !channel.empty() && cmd::SendCommandToFirstInstance(channel, r);
        if (!ok) handOverExit = cmd::kExitClientFailed;
        return ok;
      };
      int go = cmd::ProcessCommandLine(vk::shell::AppSettings().UseCommandLine != 0, commandLine, firstInstance,
                                       handOver, message);
      // Never shown on screen; a controlling script reads it here.
      if (!message.empty()) std::fprintf(stderr, "Velkora60: %s\n", vk::GbkToUtf8(message).c_str());
      if (!go) return true;
      if (cmd::CurrentState().mode) {
        std::string password;
        if (!cmd::ResolvePassword(cmd::CurrentState().command.password, password)) {
          std::fprintf(stderr, "Velkora60: the login password cannot be read from its source\n");
          return true;
        }
        cmd::ReplaceCommandPassword(password);
        env.commandLine.skipStatement = cmd::SkipSettlement();
        env.commandLine.skipNotices = cmd::SkipLoginInformation();
      }
      return false;
    };
    env.commandLine.prefill = [](std::string& customerNo, std::string& password, std::string& systemCode) {
      cmd::GetLoginPrefill(customerNo, password, systemCode);
    };
    env.commandLine.clientEnded = [&] { cmd::ReportEnd(controller); };
    vk::SetOrderOutcomeHook([&](int outcome, const std::string&) { cmd::ReportOrderOutcome(outcome, controller); });
    ui.mainWindowOpened = [&](vk::MainWindow& window) {
      auto deliver = [&window](const cmd::CommandRecord& r) {
        QMetaObject::invokeMethod(&window, [&window, r] { window.OnCommand(r); }, Qt::QueuedConnection);
      };
      if (!channel.empty() && vk::shell::AppSettings().UseCommandLine != 0)
        cmd::ListenForCommands(commands, channel, deliver, geteuid());
      cmd::AnnounceMainWindow(getpid(), vk::TradeCodeTable(), controller, deliver);
    };
    ui.mainWindowClosed = [&] { commands.Close(); };
    rc = vk::RunClient(env);
    if (handOverExit != 0) rc = handOverExit;
    vk::SetOrderOutcomeHook(nullptr);
  }
  vk::SetPrompts(nullptr);
  return rc;
}
