/*
 * Holds the waiting box's hourglass as a 32x32 character map, one 32-character string per row, and
 * the lookup from map character to colour. Pixel (x, y) of the picture is kHourglassRows[y][x]
 * passed through BitmapColour.
 */
#include "holdview/box_bitmap.h"

namespace holdview {

// k outline, w frame, W frame posts, g glass, s sand.
const char* const kHourglassRows[kBitmapSize] = {
  "................................",
  "................................",
  "....kkkkkkkkkkkkkkkkkkkkkkkk....",
  "....kwwwwwwwwwwwwwwwwwwwwwwk....",
  "......WkggggggggggggggggkW......",
  "......WkggggggggggggggggkW......",
  "......W.kggggggggggggggk.W......",
  "......W.kggggggggggggggk.W......",
  "......W..kggggggggggggk..W......",
  "......W...kggggggggggk...W......",
  "......W...kssssssssssk...W......",
  "......W....kssssssssk....W......",
  "......W.....kssssssk.....W......",
  "......W.....kssssssk.....W......",
  "......W......kssssk......W......",
  "......W.......kssk.......W......",
  "......W.......kssk.......W......",
  "......W.......kssk.......W......",
  "......W......kgssgk......W......",
  "......W......kgssgk......W......",
  "......W.....kggssggk.....W......",
  "......W....kgggssgggk....W......",
  "......W....kgssssssgk....W......",
  "......W...kssssssssssk...W......",
  "......W..kssssssssssssk..W......",
  "......W..kssssssssssssk..W......",
  "......W.kssssssssssssssk.W......",
  "......WksssssssssssssssskW......",
  "....kwwwwwwwwwwwwwwwwwwwwwwk....",
  "....kkkkkkkkkkkkkkkkkkkkkkkk....",
  "................................",
  "................................",
};

// Each of the five map letters in the legend above returns a fixed 0xRRGGBB value. '.' and every
// other character fall to the default -1, the background, so an unknown letter in the map shows as
// background.
int32_t BitmapColour(char c) {
  switch (c) {
    case 'k': return 0x303030;
    case 'w': return 0x8B5A2B;
    case 'W': return 0xA87440;
    case 'g': return 0xDCEBFA;
    case 's': return 0xE0A830;
    default: return -1;
  }
}

}  // namespace holdview
