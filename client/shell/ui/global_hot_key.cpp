/*
 * Turns a virtual-key code and modifier flags into a global key grab on the X11 root window, and
 * reports matching key presses through the activated signal. Register grabs the key once for each
 * lock-key combination under a temporary error handler, and keeps the keycode and mask only if no
 * grab was refused. A native event filter, installed on construction, compares xcb key presses
 * against those two fields; Unregister releases the same combinations.
 */
#include "client/shell/ui/global_hot_key.h"

// Qt first: Xlib's macros (None, Status, ...) clash with Qt's names.
#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace vk {
namespace {

Display* X11Display() {
  // Null when there is no QGuiApplication or when Qt is not running on X11, which makes Register
  // fail.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

// Global because an Xlib error handler receives no user data; only BadAccess, meaning a grab that
// another client holds, sets it.
bool g_grabFailed = false;
int CatchGrabError(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) g_grabFailed = true;
  return 0;
}

// Lock keys must not stop the hot key: grab every combination of them.
const unsigned kLockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

unsigned long KeySymOfVirtualKey(int vk) {
  // 0x70 to 0x87 map to XK_F1 onward, 24 keys. Letters map to lowercase keysyms, so 'C' gives XK_a
  // + 2 = XK_c. An unmapped code gives 0.
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + static_cast<unsigned long>(vk - 0x70);
  if (vk >= 'A' && vk <= 'Z') return XK_a + static_cast<unsigned long>(vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + static_cast<unsigned long>(vk - '0');
  switch (vk) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return XK_Return;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    default: return 0;
  }
}

GlobalHotKey::GlobalHotKey(QObject* parent) : QObject(parent) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

GlobalHotKey::~GlobalHotKey() {
  Unregister();
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool GlobalHotKey::Register(int virtualKey, int modifiers) {
  Unregister();
  Display* display = X11Display();
  unsigned long sym = KeySymOfVirtualKey(virtualKey);
  if (!display || sym == 0) return false;
  KeyCode code = XKeysymToKeycode(display, sym);
  if (code == 0) return false;
  unsigned mask = 0;
  if (modifiers & kAlt) mask |= Mod1Mask;
  if (modifiers & kControl) mask |= ControlMask;
  if (modifiers & kShift) mask |= ShiftMask;
  Window root = DefaultRootWindow(display);
  // The first XSync flushes earlier requests so their errors never reach CatchGrabError; the
  // second waits for the grabs' own errors while that handler is still installed.
  XSync(display, False);
  g_grabFailed = false;
  auto previous = XSetErrorHandler(CatchGrabError);
  for (unsigned lock : kLockMasks) XGrabKey(display, code, mask | lock, root, True, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (g_grabFailed) {
    // Some combinations may have been grabbed before one was refused, so all four are released.
    for (unsigned lock : kLockMasks) XUngrabKey(display, code, mask | lock, root);
    XSync(display, False);
    return false;
  }
  keyCode_ = code;
  modifierMask_ = mask;
  return true;
}

void GlobalHotKey::Unregister() {
  if (!keyCode_) return;
  if (Display* display = X11Display()) {
    Window root = DefaultRootWindow(display);
    for (unsigned lock : kLockMasks) XUngrabKey(display, keyCode_, modifierMask_ | lock, root);
    XSync(display, False);
  }
  keyCode_ = 0;
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (!keyCode_ || eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  // Masking off 0x80 lets the response type compare equal whether or not that bit is set.
  if ((event->response_type & ~0x80) != XCB_KEY_PRESS) return false;
  auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
  // LockMask and Mod2Mask are left out of the comparison because every combination of them was
  // grabbed. Mod4Mask is kept, and since the stored mask never contains it, holding Mod4 prevents
  // a match.
  const unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
  if (key->detail != keyCode_ || (key->state & relevant) != modifierMask_) return false;
  emit activated();
  return true;
}

}  // namespace vk
