// A small paginating text printer for the settlement statement: the text is
// cut into printed lines that fit the page between its margins, pages end
// when the next line would not fit or at a form feed, and a few inline tags
// change the font or centre the lines that follow:
//   <Center> ... </Center>            centre the lines in between
//   <Font Name=name>, </Font Name>    another font, back to the configured one
//   <Font Size=points>, </Font Size>  another size, back to the configured one
// Tags stand at the start of a line; their effects last across lines and
// pages of one preview or print. Something else in angle brackets prints as
// it is. Preview, printing and page counting share one layout, so the pages
// on paper are the pages of the preview. Texts are GBK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk::views {

struct PrintSettings {
  std::string text;      // every line followed by "\n"
  std::string fontName;  // GBK
  int fontSize = 10;     // points
  int topMm = 16, bottomMm = 16, leftMm = 12, rightMm = 12;
  bool centring = false;
};

// What the layout needs from a printer (or a preview page): the printable
// area in device units, the resolution, fonts, measuring and drawing.
class PrintSurface {
 public:
  virtual ~PrintSurface() = default;
  virtual int PageWidth() = 0;
  virtual int PageHeight() = 0;
  virtual double DotsPerMmX() = 0;
  virtual double DotsPerMmY() = 0;
  virtual void SetFont(const std::string& name, int points) = 0;
  // The height of "A" in the current font.
  virtual int LineHeight() = 0;
  virtual int TextWidth(std::string_view text) = 0;
  // `y` is the top of the line.
  virtual void DrawText(int x, int y, std::string_view text) = 0;
};

class StatementPrinter {
 public:
  explicit StatementPrinter(PrintSettings settings);
  const PrintSettings& settings() const { return settings_; }

  // Pages the text takes on `surface`; at least 1.
  int PageCount(PrintSurface& surface);
  // Draws page `page` (1-based): the pages before it are laid out again
  // without drawing, so their tags take effect.
  void DrawPage(PrintSurface& surface, int page);

  // The state of one pass over the text.
  struct Pass {
    std::string fontName;
    int fontSize = 0;
    bool centring = false;
    int lineHeight = 0;
    size_t pos = 0;
  };
  // Starts a pass: the configured font and centring, from the beginning.
  Pass Begin(PrintSurface& surface) const;
  // One printed line from the pass's position, after the tags in front of
  // it have taken effect: "\f" for a form feed, else the line's bytes
  // without its line end. A line wider than `availableWidth` is cut after
  // its last blank, or else before the character that overflows; a
  // double-byte character is never split.
  std::string NextPrintLine(PrintSurface& surface, Pass& pass, int availableWidth) const;

 private:
  // Lays out from the start; draws page `drawPage` (0: none) and stops
  // after it. Returns the page count of the whole text when not drawing.
  int Run(PrintSurface& surface, int drawPage);
  bool ReadTag(PrintSurface& surface, Pass& pass) const;

  PrintSettings settings_;
};

}  // namespace vk::views
