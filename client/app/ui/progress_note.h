// ProgressNote: the small captionless top-most window that names the
// start-up step under way. Geometry from ProgressNoteLayout.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <string>

class QLabel;
class QToolButton;

namespace vk {

// The 32 x 32 picture of the note windows (drawn here: an hourglass).
QPixmap NotePicture();

class ProgressNote : public QFrame {
 public:
  ProgressNote();

  // Shows the note (width from the caller, or from the text when 0) and
  // paints it at once: the requests that follow block the screen thread.
  void Open(const std::string& text, int width);
  // Replaces the text of an open note; a closed note stays closed.
  void SetText(const std::string& text);
  void Close();
  bool IsOpen() const { return open_; }

  // Hides an open note while a start-up dialog is up, and shows it again.
  class HiddenWhile {
   public:
    explicit HiddenWhile(ProgressNote& note);
    ~HiddenWhile();
    HiddenWhile(const HiddenWhile&) = delete;
    HiddenWhile& operator=(const HiddenWhile&) = delete;

   private:
    ProgressNote& note_;
    bool wasShown_;
  };

  QLabel* textLabel() const { return text_; }
  QToolButton* pictureButton() const { return picture_; }

 private:
  void PaintNow();

  QLabel* text_;
  QToolButton* picture_;
  bool open_ = false;
  bool placed_ = false;
};

}  // namespace vk
