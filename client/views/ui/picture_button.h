// The owner-drawn push button of the client's windows. Unless it is flat it
// draws the push-button frame, pushed while pressed or marked; then either
// its bitmap stretched over the whole button and combined with what is
// below by AND (white in the bitmap lets the frame show), or its caption on
// one line, centred, blue while marked and black otherwise.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace vk {

class PictureButton : public QAbstractButton {
 public:
  explicit PictureButton(const QString& caption = QString(), QWidget* parent = nullptr);

  // The bitmap with its size; a null pixmap goes back to the caption.
  void SetBitmap(const QPixmap& bitmap);
  const QPixmap& bitmap() const { return bitmap_; }
  void SetFlat(bool flat);
  bool flat() const { return flat_; }
  void SetMarked(bool marked);
  bool marked() const { return marked_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap bitmap_;
  bool flat_ = true;
  bool marked_ = false;
};

}  // namespace vk
