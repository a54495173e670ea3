// The waiting dialog of the busy wait and the screen side of
// WaitWhileLinkBusy: wait cursor, a pass over the client's own queued
// window messages, and the dialog "<busy text>，稍等......" with "取消" that
// tests the link every 500 ms.
#pragma once

#include <QDialog>
#include <string>

#include "client/app/note_windows.h"
#include "client/link/request_worker.h"

class QLabel;
class QPushButton;
class QTimer;

namespace vk {

class WaitDialog : public QDialog {
 public:
  explicit WaitDialog(const std::string& busyText, QWidget* parent = nullptr);

  // Result 1 when the link became free, 2 when cancelled ("取消", Escape).
  void reject() override;
  // One link test (the timer's tick).
  void Tick();

  QLabel* textLabel() const { return text_; }
  QPushButton* cancelButton() const { return cancel_; }
  QTimer* timer() const { return timer_; }

 private:
  WaitDialogModel model_;
  QLabel* text_;
  QPushButton* cancel_;
  QTimer* timer_;
};

class QtBusyWaitUi : public BusyWaitUi {
 public:
  void SetWaitCursor(bool on) override;
  // Handles the window messages queued for the client's own targets (the
  // WM_USER range): Qt's queued calls; other events stay queued.
  void PumpClientMessages() override;
  int ShowWaitDialog(const std::string& busyText) override;

 private:
  bool cursorSet_ = false;
};

}  // namespace vk
