// A system-wide hot key on X11: a key grabbed on the root window with its
// modifiers, reported as activated() whichever window has the focus.
// Registration fails on other display servers (and when another client
// holds the same key), as the host's registration did on a conflict.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace vk {

// X11 key code of a host virtual-key code (F1-F24, A-Z, 0-9 and a few
// others); 0 when there is none.
unsigned long KeySymOfVirtualKey(int virtualKey);

class GlobalHotKey : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  enum Modifier { kAlt = 1, kControl = 2, kShift = 4 };
  explicit GlobalHotKey(QObject* parent = nullptr);
  ~GlobalHotKey() override;

  // Grabs `virtualKey` with `modifiers`; false when it cannot be had.
  bool Register(int virtualKey, int modifiers);
  void Unregister();
  bool registered() const { return keyCode_ != 0; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 signals:
  void activated();

 private:
  unsigned keyCode_ = 0;
  unsigned modifierMask_ = 0;
};

}  // namespace vk
