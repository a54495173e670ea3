/*
 * Checks the X11 hot key against a real X server: when a second client already holds a grab,
 * Register on the same key fails, and a grabbed Alt+F12 fires activated() once for a synthesized
 * press but not for the bare key.
 */
#include "client/shell/ui/global_hot_key.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <X11/Xlib.h>

namespace vk {
namespace {

TEST(GlobalHotKey, GrabsOnX11AndReportsConflicts) {
  if (qgetenv("DISPLAY").isEmpty()) GTEST_SKIP() << "needs an X display (the test run provides Xvfb)";
  int argc = 1;
  char name[] = "hotkey_test";
  char* argv[] = {name, nullptr};
  // Forces the xcb platform so the grabs go to the X server named by DISPLAY.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);

  // Another client holds Alt+F11: registering it here is a conflict.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode f11 = XKeysymToKeycode(other, KeySymOfVirtualKey(0x7A));
  XGrabKey(other, f11, Mod1Mask, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
  // Flushes the other client's grab to the server before Register tries the same key.
  XSync(other, False);
  GlobalHotKey conflict;
  EXPECT_FALSE(conflict.Register(0x7A, GlobalHotKey::kAlt));
  XCloseDisplay(other);

  GlobalHotKey hotKey;
  ASSERT_TRUE(hotKey.Register(123, GlobalHotKey::kAlt)) << "Alt+F12";
  int activations = 0;
  QObject::connect(&hotKey, &GlobalHotKey::activated, [&] { ++activations; });
  QProcess::execute("xdotool", {"key", "alt+F12"});
  QElapsedTimer t;
  t.start();
  while (activations == 0 && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(activations, 1);
  QProcess::execute("xdotool", {"key", "F12"});  // without Alt: not ours
  QApplication::processEvents(QEventLoop::AllEvents, 200);
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(KeySymOfVirtualKey(0), 0u);
}

}  // namespace
}  // namespace vk
