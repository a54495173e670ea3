/*
 * WaitDialog is a frameless, top-most modal box laid out from WaitDialogModel's rectangles. Its
 * timer calls Tick every kTimerMs, and the dialog ends with kFree when the model reports the link
 * free, or with kCancelled on "取消" or Escape. QtBusyWaitUi adds a wait cursor guarded against
 * double setting, plus a pass over queued Qt calls.
 */
#include "client/app/ui/wait_dialog.h"

#include <QApplication>
#include <algorithm>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "client/app/ui/progress_note.h"
#include "client/link/ui/qt_text.h"

namespace vk {

WaitDialog::WaitDialog(const std::string& busyText, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), model_(busyText) {
  setModal(true);
  // The width comes from the model for this busy text; the height is fixed.
  setFixedSize(model_.width(), WaitDialogModel::kHeight);
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Panel);
  frame->setFrameShadow(QFrame::Raised);
  frame->setLineWidth(2);
  // The raised panel covers the whole dialog and serves as its border, since the window has no
  // frame.
  frame->setGeometry(0, 0, model_.width(), WaitDialogModel::kHeight);

  auto* picture = new QToolButton(this);
  picture->setIcon(QIcon(NotePicture()));
  picture->setIconSize(QSize(32, 32));
  picture->setAutoRaise(true);
  picture->setFocusPolicy(Qt::NoFocus);
  NoteRect r = model_.Picture();
  picture->setGeometry(r.x, r.y, r.width, r.height);

  text_ = new QLabel(FromGbk(model_.text()), this);
  QFont font = text_->font();
  font.setPixelSize(12);
  text_->setFont(font);
  r = model_.Text();
  // The height is at least one line of the 12-pixel font, so text is not clipped when the model's
  // rectangle is shorter.
  text_->setGeometry(r.x, r.y, r.width, std::max(r.height, text_->fontMetrics().height()));

  cancel_ = new QPushButton(FromGbk(WaitDialogModel::CancelText()), this);
  r = model_.CancelButton();
  cancel_->setGeometry(r.x, r.y, r.width, r.height);
  cancel_->setDefault(true);
  connect(cancel_, &QPushButton::clicked, this, [this] { done(WaitDialogModel::kCancelled); });

  timer_ = new QTimer(this);
  timer_->setInterval(WaitDialogModel::kTimerMs);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_->start();
  cancel_->setFocus();
}

// Escape and the button both end with kCancelled, so exec returns the same code for either.
void WaitDialog::reject() { done(WaitDialogModel::kCancelled); }

void WaitDialog::Tick() {
  if (model_.Tick()) done(WaitDialogModel::kFree);
}

// Qt stacks override cursors; the flag ensures repeated calls set or restore only once.
void QtBusyWaitUi::SetWaitCursor(bool on) {
  if (on && !cursorSet_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cursorSet_ = true;
  } else if (!on && cursorSet_) {
    QApplication::restoreOverrideCursor();
    cursorSet_ = false;
  }
}

// Only MetaCall events, Qt's queued calls, are delivered; input and paint events stay queued.
void QtBusyWaitUi::PumpClientMessages() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

int QtBusyWaitUi::ShowWaitDialog(const std::string& busyText) {
  WaitDialog dialog(busyText, QApplication::activeWindow());
  // exec blocks until done gives kFree or kCancelled.
  return dialog.exec();
}

}  // namespace vk
