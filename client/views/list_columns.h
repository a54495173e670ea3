// What every list of the account views shares: the column table of a list,
// its column layout kept in the list layout file (".\res\QueryList.dat",
// one section per list), and the header-click sorting rules. Texts are GBK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/shell/local_files.h"

namespace vk::views {

// How a column compares when its header is clicked.
enum class SortAs { kNumber, kText, kNone };
enum class ColumnAlign { kLeft, kRight, kCentre };

struct ColumnSpec {
  std::string heading;       // GBK
  int defaultWidth = 64;     // pixels; 0 marks a hidden column
  ColumnAlign align = ColumnAlign::kLeft;
  SortAs sortAs = SortAs::kText;
  bool hidden() const { return defaultWidth == 0; }
};

// A list's columns as they are laid out on screen: the width of each column
// (by column index) and the display order (order[position] = column index).
struct ColumnLayout {
  std::vector<int> widths;
  std::vector<int> order;
  bool operator==(const ColumnLayout&) const = default;
};

// The layout a list is created with: the saved width of each column, or its
// default width when the saved one is -1; hidden columns get 0 whatever was
// saved. The saved order when it names every column once, else the natural
// order. `columns` has as many entries as the list's section, or more when
// the list ends in hidden columns the section does not keep (width 0, at
// the end).
ColumnLayout ReadColumnLayout(const shell::QueryLayout& memory, shell::QueryListId list,
                              const std::vector<ColumnSpec>& columns);
// Writes a list's current widths and order back into its section (columns
// past the section left out). A layout smaller than the section, or an
// order that is not a permutation of its columns, leaves the section as it
// was.
void WriteColumnLayout(shell::QueryLayout& memory, shell::QueryListId list, const ColumnLayout& layout);

// The one comparison of "number" columns: the leading decimal number of each
// text (optional sign, digits, one point, digits; anything else counts as 0),
// compared exactly. Returns <0, 0 or >0.
int CompareNumberTexts(std::string_view a, std::string_view b);
// "text" columns: byte by byte.
int CompareTexts(std::string_view a, std::string_view b);
// By the column's kind; 0 for a column without a comparison.
int CompareCells(SortAs kind, std::string_view a, std::string_view b);

// The sort state of one list: the column clicked last and the direction,
// shared by every column of the list (0 before the first click).
class SortState {
 public:
  // A header click: the direction flips to -1 when it was +1, else becomes
  // +1 (the first click of a list gives +1). Returns the new direction.
  int Click(int column);
  int column() const { return column_; }
  int direction() const { return direction_; }

 private:
  int column_ = -1;
  int direction_ = 0;
};

}  // namespace vk::views
