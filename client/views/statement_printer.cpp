#include "client/views/statement_printer.h"

#include <algorithm>
#include <cmath>

namespace vk::views {

namespace {

constexpr char kFormFeed = '\f';
constexpr int kMinFontSize = 1, kMaxFontSize = 400;

// Bytes of the character at text[i]: 2 for a lead byte with a trail byte
// after it, else 1 (a lone lead byte stays one character and is never joined
// with a line end).
size_t CharBytes(std::string_view text, size_t i) {
  auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x81 || lead == 0xFF || i + 1 >= text.size()) return 1;
  auto trail = static_cast<unsigned char>(text[i + 1]);
  return trail >= 0x40 && trail != 0x7F && trail != 0xFF ? 2 : 1;
}

// Start of the last character of a line.
size_t LastCharStart(std::string_view line) {
  size_t i = 0, last = 0;
  while (i < line.size()) {
    last = i;
    i += CharBytes(line, i);
  }
  return last;
}

int ToDevice(int mm, double dotsPerMm) { return static_cast<int>(std::lround(mm * dotsPerMm)); }

// A size text read as a whole number.
int WholeNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 100000; ++i) v = v * 10 + (text[i] - '0');
  return static_cast<int>(v);
}

}  // namespace

StatementPrinter::StatementPrinter(PrintSettings settings) : settings_(std::move(settings)) {}

StatementPrinter::Pass StatementPrinter::Begin(PrintSurface& surface) const {
  Pass p;
  p.fontName = settings_.fontName;
  p.fontSize = settings_.fontSize;
  p.centring = settings_.centring;
  surface.SetFont(p.fontName, p.fontSize);
  p.lineHeight = surface.LineHeight();
  return p;
}

// One tag at the pass's position, when it is one of ours: its effect taken
// and the position moved past its ">". Otherwise nothing changes and the
// "<" prints as text.
bool StatementPrinter::ReadTag(PrintSurface& surface, Pass& pass) const {
  const std::string& t = settings_.text;
  if (pass.pos >= t.size() || t[pass.pos] != '<') return false;
  size_t close = t.find_first_of(">\n\r\f", pass.pos + 1);
  if (close == std::string::npos || t[close] != '>') return false;
  std::string_view tag(t.data() + pass.pos + 1, close - pass.pos - 1);
  bool font = false;
  if (tag == "Center") {
    pass.centring = true;
  } else if (tag == "/Center") {
    pass.centring = false;
  } else if (tag == "/Font Name") {
    pass.fontName = settings_.fontName;
    font = true;
  } else if (tag == "/Font Size") {
    pass.fontSize = settings_.fontSize;
    font = true;
  } else if (tag.starts_with("Font Name=")) {
    pass.fontName = std::string(tag.substr(10));
    font = true;
  } else if (tag.starts_with("Font Size=")) {
    pass.fontSize = std::clamp(WholeNumber(tag.substr(10)), kMinFontSize, kMaxFontSize);
    font = true;
  } else {
    return false;
  }
  if (font) {
    surface.SetFont(pass.fontName, pass.fontSize);
    pass.lineHeight = surface.LineHeight();
  }
  pass.pos = close + 1;
  return true;
}

std::string StatementPrinter::NextPrintLine(PrintSurface& surface, Pass& pass, int availableWidth) const {
  const std::string& t = settings_.text;
  if (pass.pos < t.size() && t[pass.pos] == kFormFeed) {
    ++pass.pos;
    return std::string(1, kFormFeed);
  }
  while (ReadTag(surface, pass)) {
  }
  std::string line;
  while (pass.pos < t.size()) {
    char c = t[pass.pos];
    if (c == '\n') {
      ++pass.pos;
      break;
    }
    if (c == '\r') {
      ++pass.pos;
      if (pass.pos < t.size() && t[pass.pos] == '\n') ++pass.pos;
      break;
    }
    if (c == kFormFeed) break;
    size_t n = CharBytes(t, pass.pos);
    line.append(t, pass.pos, n);
    pass.pos += n;
    if (surface.TextWidth(line) <= availableWidth) continue;
    // The line overflows.
    if (line.back() == ' ') break;
    size_t blank = line.rfind(' ');
    if (blank != std::string::npos) {
      pass.pos -= line.size() - (blank + 1);
      line.resize(blank + 1);
      break;
    }
    size_t last = LastCharStart(line);
    // A page narrower than one character still takes one a line, so the
    // text always moves on.
    if (last > 0) {
      pass.pos -= line.size() - last;
      line.resize(last);
    }
    break;
  }
  return line;
}

int StatementPrinter::Run(PrintSurface& surface, int drawPage) {
  Pass pass = Begin(surface);
  const int top = ToDevice(settings_.topMm, surface.DotsPerMmY());
  const int bottom = surface.PageHeight() - ToDevice(settings_.bottomMm, surface.DotsPerMmY());
  const int left = ToDevice(settings_.leftMm, surface.DotsPerMmX());
  const int available = surface.PageWidth() - left - ToDevice(settings_.rightMm, surface.DotsPerMmX());
  int pagesEnded = 0;
  bool restHasLine = false;  // a line to print after the last page end
  int y = top;
  auto endPage = [&] {
    ++pagesEnded;
    restHasLine = false;
    y = top;
  };
  while (pass.pos < settings_.text.size()) {
    if (drawPage > 0 && pagesEnded >= drawPage) break;
    std::string line = NextPrintLine(surface, pass, available);
    if (line.size() == 1 && line[0] == kFormFeed) {
      endPage();
      continue;
    }
    if (!line.empty()) restHasLine = true;
    if (drawPage == pagesEnded + 1) {
      int x = left;
      if (pass.centring) {
        int free = available - surface.TextWidth(line);
        x += free >= 0 ? free / 2 : -((1 - free) / 2);  // rounded down
      }
      surface.DrawText(x, y, line);
    }
    if (y + 2 * pass.lineHeight > bottom) endPage();
    else y += pass.lineHeight;
  }
  if (pagesEnded == 0) return 1;
  return pagesEnded + (restHasLine ? 1 : 0);
}

int StatementPrinter::PageCount(PrintSurface& surface) { return Run(surface, 0); }

void StatementPrinter::DrawPage(PrintSurface& surface, int page) {
  if (page >= 1) Run(surface, page);
}

}  // namespace vk::views
