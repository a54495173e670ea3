// The waiting box drawn with Xlib and Xft on a display connection of the box
// thread's own (Xlib objects are never shared with the host's threads).
#pragma once

#include <memory>

#include "holdview/holdview_thread.h"

namespace holdview {

constexpr int kBoxWidth = 300;
constexpr int kBoxHeight = 52;
constexpr int kBitmapLeft = 8;
constexpr int kBitmapTop = 8;
constexpr int kHintLeft = 52;
constexpr int kHintTop = 20;
constexpr int kHintPixelHeight = 12;
constexpr unsigned kBoxFaceColour = 0xF0F0F0;  // the dialog background
// Fonts tried in order for the hint; the install script provides them.
constexpr const char* kHintFontPattern =
    "WenQuanYi Zen Hei Sharp,WenQuanYi Zen Hei,WenQuanYi Micro Hei,sans-serif:pixelsize=12";

// The box on the display named by $DISPLAY.
std::unique_ptr<BoxWindow> MakeX11BoxWindow();

}  // namespace holdview
