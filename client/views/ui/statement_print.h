// The statement printer on a Qt paint device: a QPrinter for paper, PDF or
// the print preview. The font "宋体" of the statement is taken by a
// fixed-pitch Chinese font (ASCII half as wide as a Chinese character), so
// the blanks of the statement's lines keep its columns.
#pragma once

#include <QFont>
#include <QPainter>

#include "client/views/statement_printer.h"

class QPrinter;

namespace vk {

// The family that stands for "宋体" on this host.
QString StatementFontFamily();
// The statement's fixed-pitch font for the screen, `points` large.
QFont StatementScreenFont(int points = 10);

class QtPrintSurface : public views::PrintSurface {
 public:
  QtPrintSurface(QPainter& painter, QPaintDevice& device) : painter_(painter), device_(device) {}
  int PageWidth() override;
  int PageHeight() override;
  double DotsPerMmX() override;
  double DotsPerMmY() override;
  void SetFont(const std::string& name, int points) override;
  int LineHeight() override;
  int TextWidth(std::string_view text) override;
  void DrawText(int x, int y, std::string_view text) override;

 private:
  QPainter& painter_;
  QPaintDevice& device_;
  QFont font_;
};

// Lays out the statement and prints every page on `printer` (a job of its
// own). Stops at the first page that cannot be started and aborts the job
// then. Returns the pages printed, or -1 on failure.
int PrintStatementPages(views::StatementPrinter& printer, QPrinter& device);

}  // namespace vk
