#include "client/views/list_columns.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "protocol/price.h"

namespace vk::views {

namespace {

const shell::QueryLayoutSection& SectionOf(shell::QueryListId list) {
  return shell::kQueryLayoutSections[static_cast<size_t>(list)];
}

bool IsPermutation(const std::vector<int>& order, size_t columns) {
  if (order.size() != columns) return false;
  std::vector<bool> seen(columns, false);
  for (int c : order) {
    if (c < 0 || static_cast<size_t>(c) >= columns || seen[static_cast<size_t>(c)]) return false;
    seen[static_cast<size_t>(c)] = true;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int Sign(int v) { return (v > 0) - (v < 0); }

// The leading decimal number of a text as digit strings, for the values a
// price cannot hold (long order, system and trade numbers): no leading
// zeros in `whole`, no trailing zeros in `fraction`, zero never negative.
struct Digits {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};

Digits ReadDigits(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  Digits d;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) d.negative = t[i++] == '-';
  const size_t wholeStart = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  d.whole = t.substr(wholeStart, i - wholeStart);
  if (i < t.size() && t[i] == '.') {
    const size_t fracStart = ++i;
    while (i < t.size() && IsDigit(t[i])) ++i;
    d.fraction = t.substr(fracStart, i - fracStart);
  }
  while (!d.whole.empty() && d.whole.front() == '0') d.whole.remove_prefix(1);
  while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.remove_suffix(1);
  if (d.whole.empty() && d.fraction.empty()) d.negative = false;
  return d;
}

int CompareDigits(const Digits& a, const Digits& b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  int magnitude;
  if (a.whole.size() != b.whole.size()) {
    magnitude = a.whole.size() < b.whole.size() ? -1 : 1;
  } else if (int c = a.whole.compare(b.whole)) {
    magnitude = Sign(c);
  } else {
    magnitude = Sign(a.fraction.compare(b.fraction));  // no trailing zeros: plain order is numeric order
  }
  return a.negative ? -magnitude : magnitude;
}

// A price at the end of its range: the text held more than a price can.
bool Saturated(Price p) { return p.Abs().units() == std::numeric_limits<int64_t>::max(); }

}  // namespace

ColumnLayout ReadColumnLayout(const shell::QueryLayout& memory, shell::QueryListId list,
                              const std::vector<ColumnSpec>& columns) {
  const auto& s = SectionOf(list);
  const size_t n = static_cast<size_t>(s.columns);
  ColumnLayout layout;
  for (size_t c = 0; c < n; ++c) {
    const ColumnSpec* column = c < columns.size() ? &columns[c] : nullptr;
    const int saved = memory[static_cast<size_t>(s.widthsAt) + c];
    const int fallback = column ? column->defaultWidth : 0;
    if (column && column->hidden()) {
      layout.widths.push_back(0);
    } else {
      layout.widths.push_back(saved < 0 ? fallback : saved);
    }
    layout.order.push_back(memory[static_cast<size_t>(s.orderAt) + c]);
  }
  if (!IsPermutation(layout.order, n)) {
    for (size_t c = 0; c < n; ++c) layout.order[c] = static_cast<int>(c);
  }
  // Hidden flag columns past the section (the parked-order list keeps 12 of
  // its 15): width 0, at the end.
  for (size_t c = n; c < columns.size(); ++c) {
    layout.widths.push_back(0);
    layout.order.push_back(static_cast<int>(c));
  }
  return layout;
}

void WriteColumnLayout(shell::QueryLayout& memory, shell::QueryListId list, const ColumnLayout& layout) {
  const auto& s = SectionOf(list);
  const size_t n = static_cast<size_t>(s.columns);
  if (layout.widths.size() < n || !IsPermutation(layout.order, layout.widths.size())) return;
  // Columns past the section are not kept; the order of those it keeps is
  // their order on screen.
  std::vector<int> order;
  for (int c : layout.order)
    if (static_cast<size_t>(c) < n) order.push_back(c);
  for (size_t c = 0; c < n; ++c) {
    memory[static_cast<size_t>(s.widthsAt) + c] = std::max(layout.widths[c], -1);
    memory[static_cast<size_t>(s.orderAt) + c] = order[c];
  }
}

int CompareNumberTexts(std::string_view a, std::string_view b) {
  const Price x = Price::Parse(a), y = Price::Parse(b);
  if (Saturated(x) || Saturated(y)) return CompareDigits(ReadDigits(a), ReadDigits(b));
  return x < y ? -1 : (y < x ? 1 : 0);
}

int CompareTexts(std::string_view a, std::string_view b) {
  // char_traits<char> compares as unsigned char: GBK lead bytes sort after ASCII.
  return Sign(a.compare(b));
}

int CompareCells(SortAs kind, std::string_view a, std::string_view b) {
  switch (kind) {
    case SortAs::kNumber: return CompareNumberTexts(a, b);
    case SortAs::kText: return CompareTexts(a, b);
    case SortAs::kNone: break;
  }
  return 0;
}

int SortState::Click(int column) {
  column_ = column;
  direction_ = direction_ == 1 ? -1 : 1;
  return direction_;
}

}  // namespace vk::views
