#include "holdview/x11_box_window.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "holdview/box_bitmap.h"
#include "platform/gbk.h"

namespace holdview {
namespace {

// X protocol errors. Xlib's handler is one for the whole process and its
// default ends the process, so an error on the box's own connection (a
// window destroyed by someone else, for instance) would end the host. The
// box's connections are listed here: their errors are dropped; errors on
// any other connection go to the handler that was there before.
std::mutex g_displaysMutex;
std::vector<Display*> g_boxDisplays;
XErrorHandler g_previousHandler = nullptr;

int OnXError(Display* dpy, XErrorEvent* event) {
  {
    std::lock_guard lock(g_displaysMutex);
    if (std::find(g_boxDisplays.begin(), g_boxDisplays.end(), dpy) != g_boxDisplays.end()) return 0;
  }
  return g_previousHandler ? g_previousHandler(dpy, event) : 0;
}

void AdoptDisplay(Display* dpy) {
  static std::once_flag installed;
  std::call_once(installed, [] { g_previousHandler = XSetErrorHandler(OnXError); });
  std::lock_guard lock(g_displaysMutex);
  g_boxDisplays.push_back(dpy);
}

void ReleaseDisplay(Display* dpy) {
  std::lock_guard lock(g_displaysMutex);
  g_boxDisplays.erase(std::remove(g_boxDisplays.begin(), g_boxDisplays.end(), dpy), g_boxDisplays.end());
}

class X11BoxWindow : public BoxWindow {
 public:
  ~X11BoxWindow() override { Destroy(); }

  bool Create() override;
  void Show(const std::string& hint) override;
  bool Pump(int wakeFd) override;
  void Destroy() override;

 private:
  static void OnDisplayLost(Display*, void* self) {
    // Xlib calls this instead of ending the process; the connection is dead
    // from here on and the box thread winds down.
    static_cast<X11BoxWindow*>(self)->lost_ = true;
  }
  unsigned long Pixel(unsigned rgb);
  void SetWindowManagerHints(int x, int y);
  void MakeBitmap();
  void Draw();

  Display* dpy_ = nullptr;
  int screen_ = 0;
  Window window_ = 0;
  GC gc_ = nullptr;
  Pixmap bitmap_ = 0;
  XftDraw* draw_ = nullptr;
  XftFont* font_ = nullptr;
  XftColor black_{};
  bool blackAllocated_ = false;
  bool shown_ = false;
  std::atomic<bool> lost_{false};
  std::string hintUtf8_;
};

unsigned long X11BoxWindow::Pixel(unsigned rgb) {
  XColor c{};
  c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
  c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
  c.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
  c.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(dpy_, DefaultColormap(dpy_, screen_), &c)) return c.pixel;
  return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) > 3 * 128
             ? WhitePixel(dpy_, screen_)
             : BlackPixel(dpy_, screen_);
}

bool X11BoxWindow::Create() {
  // An empty or missing $DISPLAY means there is no screen to show the box
  // on; the host goes on without it.
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  dpy_ = XOpenDisplay(name);
  if (dpy_ == nullptr) return false;
  XSetIOErrorExitHandler(dpy_, &X11BoxWindow::OnDisplayLost, this);
  AdoptDisplay(dpy_);
  screen_ = DefaultScreen(dpy_);

  const int x = (DisplayWidth(dpy_, screen_) - kBoxWidth) / 2;
  const int y = (DisplayHeight(dpy_, screen_) - kBoxHeight) / 2;
  XSetWindowAttributes attrs{};
  attrs.background_pixel = Pixel(kBoxFaceColour);
  attrs.border_pixel = 0;
  attrs.event_mask = ExposureMask | StructureNotifyMask;
  window_ = XCreateWindow(dpy_, RootWindow(dpy_, screen_), x, y, kBoxWidth, kBoxHeight, 0,
                          CopyFromParent, InputOutput, CopyFromParent,
                          CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
  SetWindowManagerHints(x, y);

  gc_ = XCreateGC(dpy_, window_, 0, nullptr);
  MakeBitmap();
  draw_ = XftDrawCreate(dpy_, window_, DefaultVisual(dpy_, screen_),
                        DefaultColormap(dpy_, screen_));
  font_ = XftFontOpenName(dpy_, screen_, kHintFontPattern);
  XRenderColor black{0, 0, 0, 0xFFFF};
  blackAllocated_ = XftColorAllocValue(dpy_, DefaultVisual(dpy_, screen_),
                                       DefaultColormap(dpy_, screen_), &black, &black_);
  XSync(dpy_, False);
  return !lost_;
}

void X11BoxWindow::SetWindowManagerHints(int x, int y) {
  // Fixed size and place, centred on the screen.
  XSizeHints* size = XAllocSizeHints();
  if (size) {
    size->flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
    size->x = x;
    size->y = y;
    size->width = size->min_width = size->max_width = kBoxWidth;
    size->height = size->min_height = size->max_height = kBoxHeight;
    XSetWMNormalHints(dpy_, window_, size);
    XFree(size);
  }
  XClassHint* cls = XAllocClassHint();
  if (cls) {
    char resName[] = "holdview";
    char resClass[] = "Holdview";
    cls->res_name = resName;
    cls->res_class = resClass;
    XSetClassHint(dpy_, window_, cls);
    XFree(cls);
  }
  XStoreName(dpy_, window_, "Holdview");

  // No frame or caption: the box is borderless.
  struct {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
  } motif{2 /* decorations field is valid */, 0, 0, 0, 0};
  Atom motifHints = XInternAtom(dpy_, "_MOTIF_WM_HINTS", False);
  XChangeProperty(dpy_, window_, motifHints, motifHints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&motif), 5);

  Atom type = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False);
  Atom dialog = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(dpy_, window_, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dialog), 1);
  Atom state = XInternAtom(dpy_, "_NET_WM_STATE", False);
  Atom states[] = {XInternAtom(dpy_, "_NET_WM_STATE_ABOVE", False),
                   XInternAtom(dpy_, "_NET_WM_STATE_SKIP_TASKBAR", False),
                   XInternAtom(dpy_, "_NET_WM_STATE_SKIP_PAGER", False)};
  XChangeProperty(dpy_, window_, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), 3);
  // The window manager's close button must not kill the host's connection;
  // the box closes only when the host says so, so the request is ignored.
  Atom deleteWindow = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy_, window_, &deleteWindow, 1);
}

void X11BoxWindow::MakeBitmap() {
  bitmap_ = XCreatePixmap(dpy_, window_, kBitmapSize, kBitmapSize,
                          static_cast<unsigned>(DefaultDepth(dpy_, screen_)));
  XSetForeground(dpy_, gc_, Pixel(kBoxFaceColour));
  XFillRectangle(dpy_, bitmap_, gc_, 0, 0, kBitmapSize, kBitmapSize);
  // Runs of one colour per row.
  for (int y = 0; y < kBitmapSize; ++y) {
    const char* row = kHourglassRows[y];
    int x = 0;
    while (x < kBitmapSize) {
      int end = x + 1;
      while (end < kBitmapSize && row[end] == row[x]) ++end;
      int32_t colour = BitmapColour(row[x]);
      if (colour >= 0) {
        XSetForeground(dpy_, gc_, Pixel(static_cast<unsigned>(colour)));
        XFillRectangle(dpy_, bitmap_, gc_, x, y, static_cast<unsigned>(end - x), 1);
      }
      x = end;
    }
  }
}

void X11BoxWindow::Draw() {
  if (!shown_ || lost_) return;
  XClearWindow(dpy_, window_);
  XCopyArea(dpy_, bitmap_, window_, gc_, 0, 0, kBitmapSize, kBitmapSize, kBitmapLeft,
            kBitmapTop);
  if (!hintUtf8_.empty() && font_ != nullptr && draw_ != nullptr && blackAllocated_) {
    // The hint's top edge sits kHintTop pixels down; Xft places text by its
    // baseline.
    XftDrawStringUtf8(draw_, &black_, font_, kHintLeft, kHintTop + font_->ascent,
                      reinterpret_cast<const FcChar8*>(hintUtf8_.data()),
                      static_cast<int>(hintUtf8_.size()));
  }
}

void X11BoxWindow::Show(const std::string& hint) {
  if (lost_) return;
  hintUtf8_ = vk::GbkToUtf8(hint);
  shown_ = true;
  XMapRaised(dpy_, window_);
  Draw();
  // Everything is on the screen before the host hears that the box took
  // the hint.
  XSync(dpy_, False);
}

bool X11BoxWindow::Pump(int wakeFd) {
  for (;;) {
    while (!lost_ && XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == Expose && ev.xexpose.count == 0) Draw();
      // Close requests of the window manager (ClientMessage) are ignored.
    }
    if (lost_) return false;
    XFlush(dpy_);
    pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents & POLLIN) return true;
    // Readable, hung up or failed: XPending reads what came or notices the
    // lost connection.
  }
}

void X11BoxWindow::Destroy() {
  if (dpy_ == nullptr) return;
  if (!lost_) {
    if (blackAllocated_) {
      XftColorFree(dpy_, DefaultVisual(dpy_, screen_), DefaultColormap(dpy_, screen_), &black_);
    }
    if (font_) XftFontClose(dpy_, font_);
    if (draw_) XftDrawDestroy(draw_);
    if (bitmap_) XFreePixmap(dpy_, bitmap_);
    if (gc_) XFreeGC(dpy_, gc_);
    if (window_) XDestroyWindow(dpy_, window_);
    // The window is gone from the server before the host hears the box closed.
    XSync(dpy_, False);
  }
  XCloseDisplay(dpy_);
  ReleaseDisplay(dpy_);
  dpy_ = nullptr;
}

}  // namespace

std::unique_ptr<BoxWindow> MakeX11BoxWindow() { return std::make_unique<X11BoxWindow>(); }

}  // namespace holdview
