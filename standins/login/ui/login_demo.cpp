// login_demo: shows the login dialog the way the client does, for a look at
// it. Loads libLogin.so from the program's own folder, calls DoLogin in the
// given data root and prints the outcome (passwords masked).
//
//   login_demo [--root DIR] [--customer NO] [--close-after MS]
#include <limits.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <string>

#include "standins/login/login_module.h"
#include "platform/gbk.h"
#include "platform/shared_library.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string root, customer;
  int closeAfterMs = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--root") root = argv[i + 1];
    else if (opt == "--customer") customer = argv[i + 1];
    else if (opt == "--close-after") closeAfterMs = std::atoi(argv[i + 1]);
  }
  if (!root.empty() && chdir(root.c_str()) != 0) {
    std::perror("login_demo: data root");
    return 2;
  }

  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, n) : std::string("./login_demo");
  dir.erase(dir.rfind('/') + 1);
  vk::SharedLibrary module;
  std::string error;
  if (!module.Open(dir + "libLogin.so", error)) {
    std::fprintf(stderr, "login_demo: %s\n", error.c_str());
    return 2;
  }
  auto doLogin = module.Function<vk::login::DoLoginFunction>(vk::login::kDoLoginEntry, error);
  if (!doLogin) {
    std::fprintf(stderr, "login_demo: no DoLogin\n");
    return 2;
  }

  // After the given time, close whatever is showing (an error box, then
  // the dialog) as the user would, so an unattended run ends by itself.
  QTimer closer;
  if (closeAfterMs >= 0) {
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    QTimer::singleShot(closeAfterMs, &app, [&closer] { closer.start(200); });
  }

  char customerNo[vk::login::kLoginTextSize] = {};
  char password[vk::login::kLoginTextSize] = {};
  char systemCode[vk::login::kLoginTextSize] = "svelkora";
  std::snprintf(customerNo, sizeof customerNo, "%s", customer.c_str());
  vk::login::LinkRecord link{};
  const std::string title = vk::Utf8ToGbk("Tessaron期货网上模拟交易系统-客户登录");
  int result = doLogin(".\\res\\Login.bmp", ".\\res\\LCDPRES.ICO", title.c_str(), 1, customerNo, password,
                       systemCode, &link, 0, 0);
  std::printf("DoLogin returned %d\n", result);
  if (result) {
    std::printf("customer number: %s\npassword: ********\nsystem code: %s\n",
                vk::GbkToUtf8(customerNo).c_str(), vk::GbkToUtf8(systemCode).c_str());
    for (const auto& s : link.servers)
      if (s.inUse) std::printf("server: %s:%u\n", s.address, unsigned{s.port});
    if (link.proxySwitch > 0)
      std::printf("proxy: %s:%u user %s\n", link.proxyAddress, unsigned{link.proxyPort}, link.proxyUser);
  }
  std::memset(password, 0, sizeof password);
  module.Close();
  return 0;
}
