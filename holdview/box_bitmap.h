// The waiting box's 32 x 32 picture: an hourglass, drawn from the character
// map below so that it needs no image file.
#pragma once

#include <cstdint>

namespace holdview {

constexpr int kBitmapSize = 32;

// One row per line, one character per pixel; '.' is the box's background.
extern const char* const kHourglassRows[kBitmapSize];

// The colour (0xRRGGBB) of a map character; -1 for the background.
int32_t BitmapColour(char c);

}  // namespace holdview
