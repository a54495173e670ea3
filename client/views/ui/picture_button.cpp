/*
 * Draws the owner-drawn button. The setters store the bitmap and the flat and marked states and
 * ask for a repaint. sizeHint takes the bitmap's size when there is a bitmap, and otherwise the
 * caption's size plus padding. paintEvent draws the frame unless the button is flat, then either
 * the bitmap or the caption, and a focus rectangle only for captions.
 */
#include "client/views/ui/picture_button.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace vk {

PictureButton::PictureButton(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
  setText(caption);
  setFocusPolicy(Qt::StrongFocus);
}

void PictureButton::SetBitmap(const QPixmap& bitmap) {
  bitmap_ = bitmap;
  update();
}

void PictureButton::SetFlat(bool flat) {
  flat_ = flat;
  update();
}

void PictureButton::SetMarked(bool marked) {
  // Nothing to repaint when the state is unchanged.
  if (marked_ == marked) return;
  marked_ = marked;
  update();
}

QSize PictureButton::sizeHint() const {
  if (!bitmap_.isNull()) return bitmap_.size();
  const QFontMetrics fm = fontMetrics();
  // A 40 px wide caption with a 12 px font height asks for 56 by 22.
  return {fm.horizontalAdvance(text()) + 16, fm.height() + 10};
}

void PictureButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!flat_) {
    QStyleOptionButton frame;
    frame.initFrom(this);
    frame.state |= (isDown() || marked_) ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &frame, &p, this);
  }
  if (!bitmap_.isNull()) {
    // The AND raster op leaves the frame visible wherever the bitmap is white. The early return
    // means a bitmap button never draws a focus rectangle.
    p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p.drawPixmap(QRect(0, 0, width() + 1, height() + 1), bitmap_, bitmap_.rect());
    return;
  }
  p.setPen(marked_ ? QColor(0, 0, 255) : QColor(0, 0, 0));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect().adjusted(3, 3, -3, -3);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
}

}  // namespace vk
