/*
 * Keeps a list's rows in a vector beside a map from record index to row, and wraps each change in
 * an about-to/done pair of observer calls. Every change first fits the cells to the column count.
 * Append adds one map entry, while Reset, Insert, Remove and sorting rebuild the map because they
 * move later rows. Update repaints only the span of columns that differ.
 */
#include "client/views/list_rows.h"

#include <algorithm>
#include <utility>

namespace vk::views {

ListRows::ListRows(std::vector<ColumnSpec> columns) : columns_(std::move(columns)) {}

const std::string& ListRows::cell(size_t row, int column) const {
  return rows_[row].cells[static_cast<size_t>(column)];
}

void ListRows::Fit(std::vector<std::string>& cells) const { cells.resize(columns_.size()); }

void ListRows::Reindex() {
  rowOfSource_.clear();
  rowOfSource_.reserve(rows_.size());
  // try_emplace keeps the first row for a source, so when two rows show one record, RowOfSource
  // gives the topmost.
  for (size_t i = 0; i < rows_.size(); ++i) rowOfSource_.try_emplace(rows_[i].source, i);
}

void ListRows::Clear() { Reset({}); }

void ListRows::Reset(std::vector<ListRow> rows) {
  if (observer_) observer_->RowsAboutToReset();
  rows_ = std::move(rows);
  for (auto& r : rows_) Fit(r.cells);
  Reindex();
  if (observer_) observer_->RowsReset();
}

void ListRows::Append(size_t source, std::vector<std::string> cells) {
  Fit(cells);
  if (observer_) observer_->RowsAboutToAppend(rows_.size(), 1);
  rows_.push_back({source, std::move(cells)});
  // A row at the end moves no other row, so one map entry is enough here instead of a rebuild.
  rowOfSource_.try_emplace(source, rows_.size() - 1);
  if (observer_) observer_->RowsAppended();
}

void ListRows::Insert(size_t at, size_t source, std::vector<std::string> cells) {
  if (at >= rows_.size()) return Append(source, std::move(cells));
  Fit(cells);
  if (observer_) observer_->RowAboutToInsert(at);
  rows_.insert(rows_.begin() + static_cast<long>(at), {source, std::move(cells)});
  // Every row from `at` on moved down one place, so the whole map is rebuilt.
  Reindex();
  if (observer_) observer_->RowInserted();
}

bool ListRows::Remove(size_t row) {
  if (row >= rows_.size()) return false;
  if (observer_) observer_->RowAboutToRemove(row);
  rows_.erase(rows_.begin() + static_cast<long>(row));
  Reindex();
  if (observer_) observer_->RowRemoved();
  return true;
}

bool ListRows::Update(size_t row, std::vector<std::string> cells) {
  if (row >= rows_.size()) return false;
  Fit(cells);
  auto& old = rows_[row].cells;
  int first = -1, last = -1;
  for (size_t c = 0; c < cells.size(); ++c) {
    // Both vectors were fitted to the column count, so they index alike. For example, old
    // {a,b,c,d} and new {a,x,c,y} give first 1 and last 3, so columns 1 to 3 repaint, including
    // the unchanged column 2.
    if (old[c] == cells[c]) continue;
    if (first < 0) first = static_cast<int>(c);
    last = static_cast<int>(c);
  }
  if (first < 0) return false;
  old = std::move(cells);
  if (observer_) observer_->CellsChanged(row, first, last);
  return true;
}

bool ListRows::UpdateSource(size_t source, std::vector<std::string> cells) {
  auto row = RowOfSource(source);
  return row && Update(*row, std::move(cells));
}

std::optional<size_t> ListRows::RowOfSource(size_t source) const {
  auto it = rowOfSource_.find(source);
  if (it == rowOfSource_.end()) return std::nullopt;
  return it->second;
}

void ListRows::HeaderClicked(int column) {
  if (column < 0 || column >= columnCount()) return;
  // The click reaches the sort state before the kind check, so a column without a comparison still
  // flips the shared direction.
  const int direction = sort_.Click(column);
  const SortAs kind = columns_[static_cast<size_t>(column)].sortAs;
  if (kind == SortAs::kNone) return;
  if (observer_) observer_->RowsAboutToReorder();
  const auto c = static_cast<size_t>(column);
  // Direction +1 puts larger values first.
  if (sortKey_) {
    std::stable_sort(rows_.begin(), rows_.end(), [&](const ListRow& a, const ListRow& b) {
      // With direction +1, a is placed before b when it compares greater, which gives descending
      // order. Direction -1 gives ascending order. Equal keys keep their order. The sort key is
      // called twice for each comparison.
      return CompareCells(kind, sortKey_(a.source, column), sortKey_(b.source, column)) * direction > 0;
    });
  } else {
    std::stable_sort(rows_.begin(), rows_.end(), [&](const ListRow& a, const ListRow& b) {
      return CompareCells(kind, a.cells[c], b.cells[c]) * direction > 0;
    });
  }
  Reindex();
  if (observer_) observer_->RowsReordered();
}

}  // namespace vk::views
