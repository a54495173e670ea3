// Shows the main window with a sample session and no link, to look at the
// screens (and take pictures of them under Xvfb):
//   main_window_demo [--popup] [--stop-orders] [--tab N (from 0)] [--page CODE] [--panel] [--default-size]
//                    [--quit-after MS]
// --popup gives the account popup ticket mode (board and splitter bar),
// --stop-orders the stop-order tabs (and the conditional-order page F4);
// --tab selects a tab of the trading view, --page a page of the window,
// --panel the quick-order panel (without popup tickets), --default-size the
// window at its default size (496 x 364) instead of 640 x 440.
#include <QApplication>
#include <QTimer>
#include <cstring>
#include <string>

#include "client/app/main_window_model.h"
#include "client/app/ui/main_window.h"
#include "client/orders/ui/trading_view_widget.h"
#include "client/requests/session.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vk::SessionValues session;
  session.customerName = vk::Utf8ToGbk("张三");
  session.tradingDate = "20261214";
  session.features.pageList = {0, 1, 3, 4, 5, 6, 7};
  std::memcpy(session.installedVersion.issueText, "20040709", 8);
  session.installedVersion.majorVersion = 6;
  session.installedVersion.minorVersion = 1;
  int quitAfter = 0, tab = 0, page = -1;
  bool panel = false, defaultSize = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--popup") session.features.popupTicketMode = true;
    if (a == "--stop-orders") {
      session.features.stopOrderFeature = true;
      session.features.pageList = {0, 1, 2, 3, 4, 5, 6, 7};
    }
    if (a == "--tab" && i + 1 < argc) tab = std::atoi(argv[++i]);
    if (a == "--page" && i + 1 < argc) page = std::atoi(argv[++i]);
    if (a == "--quit-after" && i + 1 < argc) quitAfter = std::atoi(argv[++i]);
    if (a == "--panel") panel = true;
    if (a == "--default-size") defaultSize = true;
  }
  vk::shell::Settings settings;
  settings.HotKey = 0;
  if (!defaultSize) {
    settings.WindowWidth = 640;
    settings.WindowHeight = 440;
  }
  vk::MainWindowModel model(settings, session, "80001234");
  vk::MainWindowTargets targets;
  vk::MainWindow window(model, targets);
  window.show();
  QTimer::singleShot(100, [&] {
    if (tab > 0) window.tradingView()->SelectTab(tab);
    if (panel) window.tradingView()->ShowOrderPanel();
    if (page >= 0) window.ShowPage(page);
  });
  if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
  return app.exec();
}
