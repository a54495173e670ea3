// Geometry and rules of the two small captionless windows: the start-up's
// ProgressNote and the waiting dialog of the busy wait. The Qt windows
// (ui/progress_note.h, ui/wait_dialog.h) bind to them. Texts are GBK.
#pragma once

#include <string>

namespace vk {

struct NoteRect {
  int x, y, width, height;
  bool operator==(const NoteRect&) const = default;
};

// ProgressNote: `width` from the caller, or 6 pixels per byte of the text
// plus 72 when the caller gives 0; 52 pixels high; the 31 x 31 picture
// button at (10, 10); the text at (52, 20), as wide as the window less 72.
struct ProgressNoteLayout {
  static constexpr int kHeight = 52;
  static constexpr int kFontPixels = 12;
  static int Width(const std::string& text, int width);
  static NoteRect Picture() { return {10, 10, 31, 31}; }
  static NoteRect Text(int width) { return {52, 20, width - 72, kHeight - 40}; }
};

// The waiting dialog: "<busy text>，稍等......", 6 pixels per byte of that
// text plus 72 wide, 92 high; the picture button at (10, 10); the text at
// (52, 20); "取消" (79 x 23) centred, 50 from the top; a 500 ms timer tests
// the link. Result 1 when the link became free, 2 when cancelled.
class WaitDialogModel {
 public:
  static constexpr int kHeight = 92;
  static constexpr int kTimerMs = 500;
  static constexpr int kFree = 1;
  static constexpr int kCancelled = 2;

  explicit WaitDialogModel(const std::string& busyText);
  const std::string& text() const { return text_; }
  int width() const { return static_cast<int>(text_.size()) * 6 + 72; }
  NoteRect Picture() const { return {10, 10, 31, 31}; }
  NoteRect Text() const { return {52, 20, width() - 72, 16}; }
  NoteRect CancelButton() const { return {(width() - 79) / 2, 50, 79, 23}; }
  static const std::string& CancelText();  // "取消"

  // A timer tick: true when the link is free (the dialog closes with 1).
  bool Tick() const;

 private:
  std::string text_;
};

}  // namespace vk
