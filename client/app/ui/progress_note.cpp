#include "client/app/ui/progress_note.h"

#include <QApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>

#include "client/app/note_windows.h"
#include "client/link/ui/qt_text.h"

namespace vk {

QPixmap NotePicture() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 60, 120), 2));
  p.drawLine(8, 4, 24, 4);
  p.drawLine(8, 28, 24, 28);
  QPainterPath glass;
  glass.moveTo(10, 5);
  glass.lineTo(22, 5);
  glass.lineTo(17, 16);
  glass.lineTo(22, 27);
  glass.lineTo(10, 27);
  glass.lineTo(15, 16);
  glass.closeSubpath();
  p.setBrush(QColor(225, 235, 250));
  p.setPen(QPen(QColor(40, 60, 120), 1.5));
  p.drawPath(glass);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(214, 160, 40));
  QPolygonF sand;
  sand << QPointF(12.5, 26) << QPointF(19.5, 26) << QPointF(16, 20);
  p.drawPolygon(sand);
  p.drawRect(QRectF(15.4, 14, 1.2, 9));
  return pixmap;
}

ProgressNote::ProgressNote()
    : QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setLineWidth(2);
  picture_ = new QToolButton(this);
  picture_->setIcon(QIcon(NotePicture()));
  picture_->setIconSize(QSize(32, 32));
  picture_->setFocusPolicy(Qt::NoFocus);
  picture_->setAutoRaise(true);
  NoteRect r = ProgressNoteLayout::Picture();
  picture_->setGeometry(r.x, r.y, r.width, r.height);
  text_ = new QLabel(this);
  QFont font = text_->font();
  font.setPixelSize(ProgressNoteLayout::kFontPixels);
  text_->setFont(font);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void ProgressNote::Open(const std::string& text, int width) {
  const int w = ProgressNoteLayout::Width(text, width);
  setFixedSize(w, ProgressNoteLayout::kHeight);
  NoteRect r = ProgressNoteLayout::Text(w);
  // The text starts at (52, 20); a line of the 12-pixel font needs a little
  // more than the 12 pixels left below it, so it may use the bottom margin.
  text_->setGeometry(r.x, r.y, r.width, std::max(r.height, text_->fontMetrics().height()));
  text_->setText(FromGbk(text));
  if (!placed_) {
    placed_ = true;
    // The note keeps its place: centred, in the upper part of the screen,
    // clear of the boxes and dialogs the start-up shows in the middle.
    if (QScreen* screen = QApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      move(area.x() + (area.width() - w) / 2, area.y() + area.height() / 4 - ProgressNoteLayout::kHeight / 2);
    }
  }
  open_ = true;
  show();
  raise();
  PaintNow();
}

void ProgressNote::SetText(const std::string& text) {
  if (!open_) return;
  text_->setText(FromGbk(text));
  PaintNow();
}

void ProgressNote::Close() {
  open_ = false;
  hide();
}

void ProgressNote::PaintNow() {
  if (!isVisible()) return;
  // A newly shown window needs a few turns of the event loop before it is
  // on the screen; user input waits.
  QElapsedTimer timer;
  timer.start();
  do {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
  } while (timer.elapsed() < 30);
  repaint();
}

ProgressNote::HiddenWhile::HiddenWhile(ProgressNote& note) : note_(note), wasShown_(note.isVisible()) {
  if (wasShown_) note_.hide();
}

ProgressNote::HiddenWhile::~HiddenWhile() {
  if (wasShown_ && note_.IsOpen()) {
    note_.show();
    note_.PaintNow();
  }
}

}  // namespace vk
