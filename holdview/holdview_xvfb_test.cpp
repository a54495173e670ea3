// The waiting box on a real X display (Xvfb in the test run): shown centred
// at 300 x 52 with its picture and hint, the hint replaced, repainted by its
// own thread, and gone after the empty hint. The test looks at the screen
// through a display connection of its own.

// gtest first: Xlib's macros (None, Bool, Status) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "holdview/dll_interface.h"
#include "platform/gbk.h"

// Fontconfig loses a few hundred bytes once while it parses its
// configuration files (inside the library, not in the box's code); keep
// LeakSanitizer quiet about that one source only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace holdview {
namespace {

using CreateFunc = int (*)(DllDispatchFunc, DllDispatchFunc*, const char*, void*, void*);

struct Rgb {
  unsigned r, g, b;
  bool operator==(const Rgb&) const = default;
};

class HoldviewOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      GTEST_SKIP() << "needs an X display (the full test run provides Xvfb)";
    }
    dpy_ = XOpenDisplay(display);
    ASSERT_NE(dpy_, nullptr) << "cannot open display " << display;
    // Kept loaded after dlclose, with the font libraries it pulled in, so the
    // leak check at exit can still tell where their memory came from.
    lib_ = dlopen(VK_BINARY_DIR "/bin/libHoldview.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(lib_, nullptr) << dlerror();
    auto create = reinterpret_cast<CreateFunc>(dlsym(lib_, "CreateDllInterface"));
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(create(nullptr, &dispatch_, "Holdview", nullptr, nullptr), 1);
  }
  void TearDown() override {
    if (dispatch_) SetHint("");
    if (lib_) dlclose(lib_);
    if (dpy_) XCloseDisplay(dpy_);
  }

  int SetHint(const std::string& gbk) {
    ParamBlockBuilder params;
    params.AddText(gbk);
    char result[64] = "";
    return dispatch_("Holdview", "_SetHintText", params.List(), result, sizeof result);
  }

  // Top-level windows of class "Holdview".
  std::vector<Window> Boxes() {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> boxes;
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count)) return boxes;
    for (unsigned i = 0; i < count; ++i) {
      XClassHint cls{};
      if (XGetClassHint(dpy_, children[i], &cls)) {
        if (cls.res_class && std::string(cls.res_class) == "Holdview") boxes.push_back(children[i]);
        XFree(cls.res_name);
        XFree(cls.res_class);
      }
    }
    if (children) XFree(children);
    return boxes;
  }

  // The screen's pixels in the box's area.
  struct Shot {
    std::vector<Rgb> px;
    Rgb At(int x, int y) const { return px[static_cast<size_t>(y) * 300 + static_cast<size_t>(x)]; }
  };
  Shot Grab(Window box) {
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, box, &a);
    XImage* img = XGetImage(dpy_, box, 0, 0, 300, 52, AllPlanes, ZPixmap);
    Shot s;
    if (!img) return s;
    auto channel = [](unsigned long pixel, unsigned long mask) {
      unsigned shift = 0;
      while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
      }
      return static_cast<unsigned>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    for (int y = 0; y < 52; ++y) {
      for (int x = 0; x < 300; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        s.px.push_back({channel(p, a.visual->red_mask), channel(p, a.visual->green_mask),
                        channel(p, a.visual->blue_mask)});
      }
    }
    XDestroyImage(img);
    return s;
  }

  // Bounding box of the dark text pixels.
  struct Ink {
    int count = 0, left = 300, right = -1, top = 52, bottom = -1;
  };
  static Ink FindInk(const Shot& s) {
    Ink ink;
    for (int y = 0; y < 52; ++y) {
      for (int x = 0; x < 300; ++x) {
        Rgb c = s.At(x, y);
        // Black text, anti-aliased edges included; the picture at the left
        // has no pixel this dark.
        if (c.r < 40 && c.g < 40 && c.b < 40) {
          ++ink.count;
          ink.left = std::min(ink.left, x);
          ink.right = std::max(ink.right, x);
          ink.top = std::min(ink.top, y);
          ink.bottom = std::max(ink.bottom, y);
        }
      }
    }
    return ink;
  }

  Display* dpy_ = nullptr;
  void* lib_ = nullptr;
  DllDispatchFunc dispatch_ = nullptr;
};

TEST_F(HoldviewOnScreen, ShowReplaceAndCloseTheBox) {
  ASSERT_TRUE(Boxes().empty());
  const std::string longHint = GBK("正在连接认证服务器，请稍候……");
  ASSERT_EQ(SetHint(longHint), 1);

  // One borderless box of 300 x 52, centred, on the screen.
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  const Window box = boxes[0];
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(dpy_, box, &a));
  EXPECT_EQ(a.width, 300);
  EXPECT_EQ(a.height, 52);
  EXPECT_EQ(a.border_width, 0);
  EXPECT_EQ(a.map_state, IsViewable);
  EXPECT_EQ(a.x, (DisplayWidth(dpy_, DefaultScreen(dpy_)) - 300) / 2);
  EXPECT_EQ(a.y, (DisplayHeight(dpy_, DefaultScreen(dpy_)) - 52) / 2);

  // The picture at (8, 8): background in its corner, sand in its middle;
  // the face colour around it.
  Shot first = Grab(box);
  ASSERT_EQ(first.px.size(), 300u * 52u);
  EXPECT_EQ(first.At(8, 8), (Rgb{0xF0, 0xF0, 0xF0}));
  EXPECT_EQ(first.At(8 + 15, 8 + 12), (Rgb{0xE0, 0xA8, 0x30}));
  EXPECT_EQ(first.At(2, 2), (Rgb{0xF0, 0xF0, 0xF0}));
  EXPECT_EQ(first.At(299, 51), (Rgb{0xF0, 0xF0, 0xF0}));

  // The hint in black, starting 52 pixels from the left and about 20 from
  // the top, one line of 12-pixel characters.
  Ink ink = FindInk(first);
  EXPECT_GT(ink.count, 100);
  EXPECT_GE(ink.left, 52);
  EXPECT_LE(ink.left, 56);
  EXPECT_GE(ink.top, 20);
  EXPECT_LE(ink.bottom, 20 + 16);
  EXPECT_GT(ink.right, 52 + 12 * 10);  // 14 characters are more than ten wide

  // A second hint replaces the text of the same box.
  ASSERT_EQ(SetHint(GBK("请稍候")), 1);
  boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], box);
  Ink replaced = FindInk(Grab(box));
  EXPECT_GT(replaced.count, 20);
  EXPECT_GE(replaced.left, 52);
  EXPECT_LT(replaced.right, 52 + 12 * 4);  // three characters

  // Another client wipes the box; its own thread paints it again while this
  // thread stays away from the library.
  XClearArea(dpy_, box, 0, 0, 0, 0, True);
  XSync(dpy_, False);
  int inkAgain = 0;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    inkAgain = FindInk(Grab(box)).count;
    if (inkAgain == replaced.count) break;
  }
  EXPECT_EQ(inkAgain, replaced.count);

  // The empty hint closes the box: the window is gone when the call returns.
  ASSERT_EQ(SetHint(""), 1);
  EXPECT_TRUE(Boxes().empty());
  XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  EXPECT_FALSE(XGetWindowAttributes(dpy_, box, &a));
  XSync(dpy_, False);
  XSetErrorHandler(old);

  // And a new hint opens a new box.
  ASSERT_EQ(SetHint(GBK("正在登录")), 1);
  EXPECT_EQ(Boxes().size(), 1u);
  ASSERT_EQ(SetHint(""), 1);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(HoldviewOnScreen, ProtocolErrorOnTheBoxConnectionLeavesTheHostRunning) {
  ASSERT_EQ(SetHint(GBK("正在登录")), 1);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // Another client destroys the box's window: every request the box makes
  // on it from now on fails with BadWindow, which Xlib's default handler
  // answers by ending the process.
  XDestroyWindow(dpy_, boxes[0]);
  XSync(dpy_, False);
  EXPECT_EQ(SetHint(GBK("正在验证动态密码")), 1);
  EXPECT_EQ(SetHint(""), 1);
  // Still alive, and a new box opens as usual.
  ASSERT_EQ(SetHint(GBK("正在登录")), 1);
  EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
}  // namespace holdview
