/*
 * Tests the upgrade program's window and its single-instance rule, first in this process and then
 * by starting the built program twice. The fixture creates one QApplication for the whole suite
 * after pointing XDG_RUNTIME_DIR at a fresh temporary folder, and removes that folder at the end.
 * RunRefitter blocks in a modal exec, so each test that calls it first arms a QTimer::singleShot.
 * That timer fires inside the modal event loop and closes whatever box or dialog is active, which
 * lets the call return. The last test instead relies on each child's own
 * REFITTER_TEST_CLOSE_AFTER_MS timer.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <filesystem>

#include "platform/named_lock.h"
#include "refitter/refitter_window.h"

namespace refitter {
namespace {

// Every test runs with lock files of its own, so the client's tests and a
// real Refitter on this machine are not disturbed.
class Refitter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather than a
    // string literal.
    static char tmpl[] = "/tmp/vk_refitter_XXXXXX";
    runtimeDir_ = mkdtemp(tmpl);
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    // These are static because QApplication keeps references to argc and argv for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "refitter_test";
    static char* argv[] = {name, nullptr};
    // The application is created only after setenv, so every test runs with the temporary runtime
    // folder already in place.
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    std::filesystem::remove_all(runtimeDir_);
  }
  static inline std::string runtimeDir_;
  static inline QApplication* app_ = nullptr;
};

TEST_F(Refitter, WindowHasItsCaptionIconAndNoControls) {
  RefitterDialog d;
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Tessaron期货网上交易客户端自动升级系统"));
  EXPECT_FALSE(d.windowIcon().isNull());
  EXPECT_FALSE(d.windowIcon().pixmap(16, 16).isNull());
  EXPECT_TRUE(d.findChildren<QWidget*>().isEmpty());
  // 320 x 200 dialog units: wider than high, about 8:5 for usual fonts.
  EXPECT_GT(d.width(), 320);
  // Width is 320 × baseX / 4 = 80 × baseX and height is 200 × baseY / 8 = 25 × baseY, so these
  // checks pass only when the font's average letter is wider than 4 px and taller than 8 px.
  EXPECT_GT(d.height(), 200);
  EXPECT_GT(d.width(), d.height());
}

TEST_F(Refitter, EscapeEnterAndCloseBoxCloseTheWindow) {
  // A key of 0 stands for the close box: that pass calls close() instead of sending a key. Each
  // pass makes a new dialog, since the previous one ends closed.
  for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_Enter), 0}) {
    RefitterDialog d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    if (key)
      QTest::keyClick(&d, static_cast<Qt::Key>(key));
    else
      d.close();
    EXPECT_FALSE(d.isVisible()) << key;
  }
  RefitterDialog d;
  d.show();
  QTest::keyClick(&d, Qt::Key_A);
  EXPECT_TRUE(d.isVisible()) << "other keys do nothing";
}

TEST_F(Refitter, SecondCopyInTheSameSessionIsRefused) {
  // Holding the lock in this process makes RunRefitter's own attempt fail as held, which must lead
  // to the refusal box and not to the dialog.
  auto held = vk::NamedLock::Create(kLockName);
  ASSERT_TRUE(held);
  QString shownText, shownTitle;
  bool sawDialog = false;
  // The timer is armed before RunRefitter because its exec blocks. It fires inside the modal loop
  // and either records and closes the message box, or flags and closes the dialog if that showed
  // instead.
  QTimer::singleShot(50, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      shownText = box->text();
      shownTitle = box->windowTitle();
      box->close();
    } else if (w) {
      sawDialog = true;
      w->close();
    }
  });
  EXPECT_EQ(RunRefitter(), 1);
  EXPECT_EQ(shownText, QStringLiteral("客户端自动升级程序，同时只能运行一个进程实例！"));
  EXPECT_FALSE(shownTitle.isEmpty());
  EXPECT_FALSE(sawDialog);
  EXPECT_TRUE(vk::NamedLock::Exists(kLockName)) << "the first holder keeps its lock";
}

// A lock folder that cannot be used is reported as such, not as a second
// copy.
TEST_F(Refitter, UnusableLockFolderIsReportedWithItsCause) {
  if (geteuid() != 0) GTEST_SKIP() << "making a folder another user's needs root";
  namespace fs = std::filesystem;
  // VK_LOCK_DIR points at a folder open to everyone, and HOME holds a .velkora60/locks folder
  // owned by an unrelated user id. The test expects this setup to make the lock fail for a cause
  // other than a held lock, and checks the text that reports it.
  const fs::path base = fs::path(runtimeDir_) / "unusable";
  fs::create_directories(base / "open");
  fs::permissions(base / "open", fs::perms::all);
  fs::create_directories(base / "home" / ".velkora60" / "locks");
  ASSERT_EQ(chown((base / "home" / ".velkora60" / "locks").c_str(), geteuid() + 4242, static_cast<gid_t>(-1)), 0);
  // qgetenv gives a null array for an unset variable, which lets the restore below unset
  // VK_LOCK_DIR instead of setting it empty.
  const QByteArray oldLockDir = qgetenv("VK_LOCK_DIR"), oldHome = qgetenv("HOME");
  qputenv("VK_LOCK_DIR", QByteArray::fromStdString((base / "open").string()));
  qputenv("HOME", QByteArray::fromStdString((base / "home").string()));
  QString shownText;
  QTimer::singleShot(50, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shownText = box->text();
      box->close();
    } else if (QWidget* w = QApplication::activeModalWidget()) {
      w->close();
    }
  });
  const int rc = RunRefitter();
  // The environment is restored before any check, so later tests see the original values even when
  // these expectations fail.
  oldLockDir.isNull() ? qunsetenv("VK_LOCK_DIR") : qputenv("VK_LOCK_DIR", oldLockDir);
  qputenv("HOME", oldHome);
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(shownText.startsWith(QStringLiteral("锁文件夹不可用"))) << shownText.toStdString();
  EXPECT_TRUE(shownText.contains(QStringLiteral("其他用户可以访问"))) << shownText.toStdString();
}

TEST_F(Refitter, RunHoldsTheLockUntilTheWindowCloses) {
  ASSERT_FALSE(vk::NamedLock::Exists(kLockName));
  bool heldWhileShown = false;
  QTimer::singleShot(50, [&] {
    heldWhileShown = vk::NamedLock::Exists(kLockName);
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  EXPECT_EQ(RunRefitter(), 0);
  EXPECT_TRUE(heldWhileShown);
  EXPECT_FALSE(vk::NamedLock::Exists(kLockName));
}

// The real program, twice.
TEST_F(Refitter, ProgramRefusesASecondStartAndReleasesItsLockOnExit) {
  const QString program = QStringLiteral(VK_BINARY_DIR "/bin/Refitter");
  // This is the 14-field command line the client passes; the program ignores it, so any values
  // serve.
  const QStringList args = {QStringLiteral("Upgrade|svelkora|6.1.20040701|6.1.20040709|2|10.0.0.8|9999|1|1|||/opt|"
                                           "Velkora60.exe|Tessaron期货网上交易系统|Tessaron期货网上交易客户端升级程序|")};
  ASSERT_FALSE(vk::NamedLock::Exists(kLockName));

  auto environment = [](int closeAfterMs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child show its window with no display, and the close-after
    // value arms ArmTestAutoClose in the child.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("REFITTER_TEST_CLOSE_AFTER_MS", QString::number(closeAfterMs));
    return env;
  };
  QProcess first;
  // The 15 s close time keeps the first copy up while the lock is polled for up to 12 s and the
  // second copy runs.
  first.setProcessEnvironment(environment(15000));
  first.start(program, args);
  ASSERT_TRUE(first.waitForStarted(10000)) << first.errorString().toStdString();
  QElapsedTimer timer;
  timer.start();
  while (!vk::NamedLock::Exists(kLockName) && timer.elapsed() < 12000) QThread::msleep(20);
  ASSERT_TRUE(vk::NamedLock::Exists(kLockName)) << "the first copy holds the lock";

  QProcess second;
  // The second copy closes its refusal box after 100 ms and must exit with 1 while the first copy
  // keeps running.
  second.setProcessEnvironment(environment(100));
  second.start(program, args);
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 1) << "refused: " << second.readAllStandardError().toStdString();
  EXPECT_EQ(first.state(), QProcess::Running) << "the first copy is left alone";
  EXPECT_TRUE(vk::NamedLock::Exists(kLockName));

  // The first copy closes itself at 15 s; its exit code of 0 and the lock's absence show that the
  // lock went with the process.
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  EXPECT_FALSE(vk::NamedLock::Exists(kLockName)) << "the lock is gone with the program";
}

}  // namespace
}  // namespace refitter
