/*
 * Adapts views::StatementPrinter to Qt. QtPrintSurface answers page size, resolution, font metrics
 * and text drawing for a painter on a paint device, turning GBK text into QString on the way.
 * PrintStatementPages opens a painter on a QPrinter, asks the printer for its page count, and
 * draws the pages in order, starting a new page between them. The statement's font name is mapped
 * to a family present on this host, looked up once per process.
 */
#include "client/views/ui/statement_print.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPrinter>

#include "client/link/ui/qt_text.h"
#include "platform/gbk.h"

namespace vk {

namespace {
constexpr double kMmPerInch = 25.4;

QString FamilyFor(const QString& name) {
  // The statement's own font is a Windows font; a host without it gets the
  // fixed-pitch Chinese font, which keeps the statement's columns.
  if (name == QStringLiteral("宋体") || name.isEmpty()) return StatementFontFamily();
  return name;
}
}  // namespace

QString StatementFontFamily() {
  // Runs once, on first call: the first of the listed families present on the host wins, else the
  // system's fixed font.
  static const QString family = [] {
    for (const QString& f : {QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei Mono"),
                             QStringLiteral("WenQuanYi Micro Hei Mono")}) {
      if (QFontDatabase::hasFamily(f)) return f;
    }
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  }();
  return family;
}

QFont StatementScreenFont(int points) {
  QFont f(StatementFontFamily());
  f.setPointSize(points);
  f.setStyleHint(QFont::TypeWriter);
  return f;
}

int QtPrintSurface::PageWidth() { return device_.width(); }
int QtPrintSurface::PageHeight() { return device_.height(); }
// Logical dots per inch over 25.4 gives dots per millimetre; at 1200 dpi that is about 47.2.
double QtPrintSurface::DotsPerMmX() { return device_.logicalDpiX() / kMmPerInch; }
double QtPrintSurface::DotsPerMmY() { return device_.logicalDpiY() / kMmPerInch; }

void QtPrintSurface::SetFont(const std::string& name, int points) {
  font_ = QFont(FamilyFor(FromGbk(name)));
  font_.setPointSize(points);
  font_.setStyleHint(QFont::TypeWriter);
  painter_.setFont(font_);
}

// Metrics are measured against the device, so heights and widths are in the printer's dots, not
// screen pixels.
int QtPrintSurface::LineHeight() { return QFontMetrics(font_, &device_).height(); }

int QtPrintSurface::TextWidth(std::string_view text) {
  return QFontMetrics(font_, &device_).horizontalAdvance(FromGbk(text));
}

void QtPrintSurface::DrawText(int x, int y, std::string_view text) {
  // drawText takes the baseline; adding the ascent lets callers pass the top of the line instead.
  painter_.drawText(x, y + QFontMetrics(font_, &device_).ascent(), FromGbk(text));
}

int PrintStatementPages(views::StatementPrinter& printer, QPrinter& device) {
  QPainter painter;
  // When the painter cannot start, no job begins and nothing is drawn.
  if (!painter.begin(&device)) return -1;
  QtPrintSurface surface(painter, device);
  const int pages = printer.PageCount(surface);
  for (int page = 1; page <= pages; ++page) {
    // Page 1 is the one begin() opened; each later page needs newPage.
    if (page > 1 && !device.newPage()) {
      device.abort();
      painter.end();
      return -1;
    }
    printer.DrawPage(surface, page);
  }
  // Even with every page drawn, a job that fails to finish reports -1.
  return painter.end() ? pages : -1;
}

}  // namespace vk
