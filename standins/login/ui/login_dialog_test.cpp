// The login dialog on the offscreen platform: the export called through
// dlopen of the built libLogin.so as the client calls it, and the dialog's
// binding (checks, focus, tab order, sections) driven with QTest.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "standins/login/login_module.h"
#include "standins/login/ui/login_dialog.h"
#include "platform/gbk.h"
#include "platform/profile.h"

namespace vk::login {
namespace {

// The title goes to DoLogin converted to GBK, and the tests compare it with the dialog's window
// title and banner text after conversion back, so both conversions must round-trip it unchanged.
const QString kTitle = QStringLiteral("Tessaron期货网上模拟交易系统-客户登录");

class LoginDialogTest : public ::testing::Test {
 protected:
  // One QApplication serves every test in the suite. argc and argv are static because QApplication
  // keeps references to them for as long as it lives.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "login_dialog_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  // Each test runs in a data root of its own, as the client's working
  // directory.
  void SetUp() override {
    // mkdtemp replaces the X's in tmpl in place and creates a unique directory. root_ is a copy of
    // it, so tmpl going out of scope is harmless. Changing the working directory makes the
    // module's relative paths such as ".\\res\\Login.bmp" resolve inside this root.
    oldCwd_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/vk_login_dialog_XXXXXX";
    root_ = mkdtemp(tmpl);
    std::filesystem::create_directories(root_ / "res");
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    // The module is closed before the directory it read is removed.
    if (module_) dlclose(module_);
    std::filesystem::current_path(oldCwd_);
    std::filesystem::remove_all(root_);
  }

  void WriteSettings(const std::string& text) { std::ofstream(root_ / "res" / "Login.ini") << text; }
  // The file is read in binary so the search for the typed password sees the exact bytes the
  // module wrote.
  std::string ReadSettings() const {
    std::ifstream in(root_ / "res" / "Login.ini", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Loads the built module afresh (the client loads it per attempt).
  DoLoginFunction LoadModule() {
    // Any earlier handle is closed first, so each attempt goes through dlopen again. RTLD_NOW
    // resolves every symbol at load, so an unresolved symbol makes dlopen fail here and the
    // function return nullptr.
    if (module_) dlclose(module_);
    module_ = dlopen((std::string(VK_BINARY_DIR) + "/bin/libLogin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) return nullptr;
    return reinterpret_cast<DoLoginFunction>(dlsym(module_, kDoLoginEntry));
  }

  // Calls DoLogin and runs `drive` on its dialog once it is shown and
  // active. A dialog still open after 20 s is closed so a fault cannot hang
  // the run.
  int CallDoLogin(char* customerNo, char* password, char* systemCode, LinkRecord* link,
                  const std::function<void(QDialog*)>& drive, const char* picture = ".\\res\\Login.bmp",
                  const char* icon = ".\\res\\LCDPRES.ICO") {
    // DoLogin runs its dialog modally on this thread and blocks, so the test reaches the dialog
    // only through timers that fire inside the dialog's own event loop.
    DoLoginFunction doLogin = LoadModule();
    EXPECT_NE(doLogin, nullptr);
    if (!doLogin) return -1;
    driven_ = false;
    // Every 10 ms the poll looks for the active modal widget named "loginDialog". driven_ and
    // stopping the timer make `drive` run at most once, even if a later tick finds the same
    // dialog.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (driven_ || !d || d->objectName() != QStringLiteral("loginDialog")) return;
      driven_ = true;
      poll.stop();
      // Key clicks only reach the focus widget once the window is active, which is why the test
      // waits for activation before `drive`.
      d->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(d));
      drive(d);
    });
    poll.start();
    QTimer guard;
    guard.setSingleShot(true);
    // Closing whatever modal widget is active ends the dialog's event loop, so DoLogin returns
    // instead of blocking the run.
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    guard.start(20000);
    const std::string title = ToGbk(kTitle);
    // The tests read the return value as 1 when the user logged in and 0 when the attempt was
    // cancelled or refused.
    return doLogin(picture, icon, title.c_str(), 1, customerNo, password, systemCode, link, 0, 0);
  }

  static QWidget* Focus() { return QApplication::focusWidget(); }
  // This yields an empty name when nothing has focus, so comparisons fail cleanly instead of
  // dereferencing null.
  static QString FocusName() { return Focus() ? Focus()->objectName() : QString(); }

  static inline QApplication* app_ = nullptr;
  std::filesystem::path oldCwd_, root_;
  void* module_ = nullptr;
  bool driven_ = false;
};

TEST_F(LoginDialogTest, TypedCredentialsAndEnterFillTheBuffersAndRecord) {
  WriteSettings("[Default]\nAddress1=127.0.0.1\nPort1=17990\n");
  char customerNo[kLoginTextSize] = "";
  char password[kLoginTextSize] = "";
  char systemCode[kLoginTextSize] = "svelkora";
  LinkRecord link;
  // Filling the record with 0xCC makes any field the module leaves unwritten show up as 0xCC
  // rather than as zero.
  std::memset(&link, 0xCC, sizeof link);

  // The customer number field starts with focus because the buffer is empty. Tab moves to the
  // password, and Return accepts the dialog.
  int result = CallDoLogin(customerNo, password, systemCode, &link, [](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), kTitle);
    EXPECT_EQ(d->findChild<QLineEdit*>("systemCode")->text(), QStringLiteral("svelkora"));
    EXPECT_TRUE(d->findChild<QGroupBox*>("communication")->isHidden());  // a server is known
    EXPECT_EQ(d->findChild<QLineEdit*>("serverAddress1")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(FocusName(), QStringLiteral("customerNo"));
    QTest::keyClicks(Focus(), QStringLiteral("80001234"));
    QTest::keyClick(Focus(), Qt::Key_Tab);
    EXPECT_EQ(FocusName(), QStringLiteral("password"));
    QTest::keyClicks(Focus(), QStringLiteral("s3cret"));
    QTest::keyClick(Focus(), Qt::Key_Return);
  });
  // driven_ being true proves the dialog was actually shown and driven, not just that DoLogin
  // returned.
  EXPECT_TRUE(driven_);
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(customerNo, "80001234");
  EXPECT_STREQ(password, "s3cret");
  EXPECT_STREQ(systemCode, "svelkora");
  EXPECT_EQ(link.proxySwitch, 0);
  EXPECT_EQ(link.servers[0].inUse, 1);
  EXPECT_STREQ(link.servers[0].address, "127.0.0.1");
  EXPECT_EQ(link.servers[0].port, 17990);
  // Only Address1/Port1 were configured, so the second server slot is reported as unused.
  EXPECT_EQ(link.servers[1].inUse, 0);
  EXPECT_EQ(link.loginModule[0], 0);

  // The module rewrote the settings under [Login] and [Servers], although the input used
  // [Default]. The password must not appear anywhere in the file.
  const std::string settings = (root_ / "res" / "Login.ini").string();
  EXPECT_EQ(ReadProfileString(settings, "Login", "CustomerNo"), "80001234");
  EXPECT_EQ(ReadProfileString(settings, "Servers", "Address1"), "127.0.0.1");
  EXPECT_EQ(ReadProfileString(settings, "Servers", "Port1"), "17990");
  EXPECT_EQ(ReadSettings().find("s3cret"), std::string::npos);

  // The next attempt (module loaded again) shows the remembered customer
  // number and starts in the password; Escape gives up and leaves the
  // buffers as they were.
  std::strcpy(password, "keep");
  // The record is refilled with 0xCC so this check can tell whether the cancelled attempt wrote to
  // it.
  std::memset(&link, 0xCC, sizeof link);
  // The remembered customer number comes from the settings written by the first attempt. The
  // password field shows what the caller's buffer held. Clearing it and pressing Escape must not
  // write back to that buffer.
  result = CallDoLogin(customerNo, password, systemCode, &link, [](QDialog* d) {
    EXPECT_EQ(d->findChild<QLineEdit*>("customerNo")->text(), QStringLiteral("80001234"));
    EXPECT_EQ(d->findChild<QLineEdit*>("password")->text(), QStringLiteral("keep"));
    d->findChild<QLineEdit*>("password")->clear();
    EXPECT_EQ(FocusName(), QStringLiteral("password"));
    QTest::keyClick(Focus(), Qt::Key_Escape);
  });
  EXPECT_TRUE(driven_);
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(password, "keep");
  // A byte well inside the record still holds 0xCC, so the cancelled call did not fill the record
  // there.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&link)[300], 0xCC);
}

TEST_F(LoginDialogTest, PrefilledBuffersAreShownAndEnterLogsIn) {
  // Server 2 is left out, and ports 1 and 65535 are the two ends of the accepted range. Both are
  // taken, and the gap leaves slot 1 unused.
  WriteSettings("[Servers]\nAddress1=10.0.0.1\nPort1=1\nAddress3=10.0.0.3\nPort3=65535\n");
  // A GBK customer number must be shown decoded and written back to the buffer byte for byte.
  const std::string customer = ToGbk(QStringLiteral("客户8001"));
  char customerNo[kLoginTextSize];
  std::strcpy(customerNo, customer.c_str());
  char password[kLoginTextSize] = "pw";
  char systemCode[kLoginTextSize] = "svelQHDH";
  LinkRecord link{};
  int result = CallDoLogin(customerNo, password, systemCode, &link, [](QDialog* d) {
    EXPECT_EQ(d->findChild<QLineEdit*>("customerNo")->text(), QStringLiteral("客户8001"));
    auto* pw = d->findChild<QLineEdit*>("password");
    EXPECT_EQ(pw->text(), QStringLiteral("pw"));
    EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->findChild<QLineEdit*>("systemCode")->text(), QStringLiteral("svelQHDH"));
    // Key_Enter (the keypad key) accepts the dialog just like Return.
    QTest::keyClick(Focus(), Qt::Key_Enter);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(std::string(customerNo), customer);
  EXPECT_STREQ(password, "pw");
  EXPECT_STREQ(systemCode, "svelQHDH");
  EXPECT_EQ(link.servers[0].inUse, 1);
  EXPECT_EQ(link.servers[1].inUse, 0);
  EXPECT_EQ(link.servers[2].inUse, 1);
  EXPECT_STREQ(link.servers[2].address, "10.0.0.3");
  EXPECT_EQ(link.servers[2].port, 65535);
}

// The picture and icon are made on the fly, so the test depends on no image files in the source
// tree.
TEST_F(LoginDialogTest, PictureAndIconFromTheDataRootOrABanner) {
  WriteSettings("[Default]\nAddress1=127.0.0.1\nPort1=17990\n");
  QImage picture(300, 80, QImage::Format_RGB32);
  picture.fill(Qt::darkBlue);
  ASSERT_TRUE(picture.save(QString::fromStdString((root_ / "res" / "Login.bmp").string()), "BMP"));
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(Qt::red);
  ASSERT_TRUE(icon.save(QString::fromStdString((root_ / "res" / "LCDPRES.ICO").string()), "ICO"));

  char c[kLoginTextSize] = "", p[kLoginTextSize] = "", s[kLoginTextSize] = "svelkora";
  LinkRecord link{};
  // Paths as the client writes them, in another case than the files'.
  CallDoLogin(c, p, s, &link, [](QDialog* d) {
    auto* label = d->findChild<QLabel*>("picture");
    // The label's pixmap keeps the file's 300x80 size, which shows the picture is shown unscaled.
    EXPECT_EQ(label->pixmap().size(), QSize(300, 80));
    EXPECT_FALSE(d->windowIcon().isNull());
    QTest::keyClick(Focus(), Qt::Key_Escape);
  }, ".\\RES\\login.bmp", ".\\res\\lcdpres.ico");
  EXPECT_TRUE(driven_);

  // A missing picture (and no default one): the title in a banner.
  std::filesystem::remove(root_ / "res" / "Login.bmp");
  // Neither the removed Login.bmp nor Other.bmp exists, so the label falls back to the title as
  // text.
  CallDoLogin(c, p, s, &link, [](QDialog* d) {
    auto* label = d->findChild<QLabel*>("picture");
    EXPECT_TRUE(label->pixmap().isNull());
    EXPECT_EQ(label->text(), kTitle);
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << "the caller's title is shown as it is";
    QTest::keyClick(Focus(), Qt::Key_Escape);
  }, ".\\res\\Other.bmp");
  EXPECT_TRUE(driven_);
}

TEST_F(LoginDialogTest, NoDialogWithoutBuffersOrOffTheGuiThread) {
  char c[kLoginTextSize] = "", p[kLoginTextSize] = "", s[kLoginTextSize] = "svelkora";
  // With a null link record, DoLogin returns 0 without showing a dialog, so `drive` never runs and
  // driven_ stays false.
  EXPECT_EQ(CallDoLogin(c, p, s, nullptr, [](QDialog* d) { d->reject(); }), 0);
  EXPECT_FALSE(driven_);

  // Widgets cannot be made on another thread: refused, not a crash.
  DoLoginFunction doLogin = LoadModule();
  ASSERT_NE(doLogin, nullptr);
  LinkRecord link{};
  int result = -1;
  // DoLogin is called on a thread that is not the GUI thread. It must return 0 and leave the
  // caller's buffers untouched.
  std::thread other([&] { result = doLogin("", "", "", 1, c, p, s, &link, 0, 0); });
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(s, "svelkora");
}

// The dialog class itself, with the error box replaced.
struct DirectDialog {
  // Empty picture and icon paths select the banner. showError collects messages instead of opening
  // a modal box, which would block the test.
  explicit DirectDialog(LoginForm& form) : dialog(form, kTitle, QString(), QString()) {
    dialog.showError = [this](const QString& text) { errors << text; };
    dialog.show();
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }
  LoginDialog dialog;
  QStringList errors;
};

TEST_F(LoginDialogTest, RefusedInputNamesTheFieldAndKeepsTheDialogOpen) {
  LoginForm form;
  form.customerNo = "8000";
  form.systemCode = "svelkora";
  form.servers[0] = {"127.0.0.1", "17990"};
  DirectDialog t(form);
  // Because the form already holds a customer number, focus starts in the password field.
  EXPECT_EQ(FocusName(), QStringLiteral("password"));

  QTest::keyClick(Focus(), Qt::Key_Return);
  EXPECT_EQ(t.errors, QStringList{QStringLiteral("请输入密码！")});
  EXPECT_TRUE(t.dialog.isVisible());
  EXPECT_EQ(FocusName(), QStringLiteral("password"));

  // A bad port while the section is closed: it opens on the field.
  QTest::keyClicks(Focus(), QStringLiteral("pw"));
  // Port 70000 is outside 1..65535. The section starts closed because a server is already known.
  t.dialog.findChild<QLineEdit*>("serverPort1")->setText(QStringLiteral("70000"));
  EXPECT_FALSE(t.dialog.CommunicationShown());
  QTest::keyClick(Focus(), Qt::Key_Return);
  ASSERT_EQ(t.errors.size(), 2);
  EXPECT_EQ(t.errors[1], QStringLiteral("服务器1的端口应为1到65535之间的数字！"));
  EXPECT_TRUE(t.dialog.CommunicationShown());
  EXPECT_EQ(FocusName(), QStringLiteral("serverPort1"));
  EXPECT_TRUE(t.dialog.isVisible());

  QTest::keyClicks(Focus(), QStringLiteral("17991"));  // the text was selected: typing replaces it
  QTest::keyClick(Focus(), Qt::Key_Return);
  EXPECT_EQ(t.errors.size(), 2);
  // Accepting closes the dialog with Accepted, and the form now holds the typed password and the
  // corrected port.
  EXPECT_EQ(t.dialog.result(), QDialog::Accepted);
  EXPECT_EQ(form.password, "pw");
  EXPECT_EQ(form.servers[0].port, "17991");
}

TEST_F(LoginDialogTest, TabOrderAndProxyFields) {
  LoginForm form;  // nothing known: the communication section starts open
  DirectDialog t(form);
  EXPECT_TRUE(t.dialog.CommunicationShown());
  EXPECT_EQ(FocusName(), QStringLiteral("customerNo"));
  // The sequence wraps from cancelButton to communicationToggle. The four proxy fields are absent
  // because they stay disabled until useProxy is checked.
  const QStringList expected = {"password",       "systemCode",     "serverAddress1", "serverPort1",
                                "serverAddress2", "serverPort2",    "serverAddress3", "serverPort3",
                                "useProxy",       "loginButton",    "cancelButton",   "communicationToggle"};
  QStringList seen;
  for (int i = 0; i < expected.size(); ++i) {
    QTest::keyClick(Focus(), Qt::Key_Tab);
    seen << FocusName();
  }
  EXPECT_EQ(seen, expected);  // disabled proxy fields are skipped

  auto* useProxy = t.dialog.findChild<QCheckBox*>("useProxy");
  auto* proxyPassword = t.dialog.findChild<QLineEdit*>("proxyPassword");
  EXPECT_FALSE(proxyPassword->isEnabled());
  useProxy->setFocus();
  // Space toggles the focused check box, which enables the proxy fields, so the next Tab lands on
  // proxyAddress.
  QTest::keyClick(useProxy, Qt::Key_Space);
  EXPECT_TRUE(useProxy->isChecked());
  EXPECT_TRUE(proxyPassword->isEnabled());
  EXPECT_EQ(proxyPassword->echoMode(), QLineEdit::Password);
  QTest::keyClick(Focus(), Qt::Key_Tab);
  EXPECT_EQ(FocusName(), QStringLiteral("proxyAddress"));

  // The toggle closes and reopens the section.
  auto* toggle = t.dialog.findChild<QPushButton*>("communicationToggle");
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(t.dialog.CommunicationShown());
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(t.dialog.CommunicationShown());
  // Reopening the section moves focus to its first field.
  EXPECT_EQ(FocusName(), QStringLiteral("serverAddress1"));

  QTest::keyClick(Focus(), Qt::Key_Escape);
  // Rejecting runs no checks, so no error is reported.
  EXPECT_EQ(t.dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(t.errors.isEmpty());
}

}  // namespace
}  // namespace vk::login
