// The rows of one account-view list: the texts shown in each column and, as
// the row's item data, the index of its record in the page's source list.
// Pages hold thousands of orders, so a change to one record updates its one
// row (and tells the screen which cells changed) instead of rebuilding the
// list; the row of a record is found through an index, not by a search.
// Header clicks sort by the column's kind (list_columns.h). Texts are GBK.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/views/list_columns.h"

namespace vk::views {

struct ListRow {
  size_t source = 0;               // index of the record in the page's source list
  std::vector<std::string> cells;  // one text per column
};

// What the screen side of a list hears about changes.
class ListRowsObserver {
 public:
  virtual ~ListRowsObserver() = default;
  virtual void RowsAboutToReset() = 0;
  virtual void RowsReset() = 0;
  virtual void RowsAboutToAppend(size_t first, size_t count) = 0;
  virtual void RowsAppended() = 0;
  virtual void CellsChanged(size_t row, int firstColumn, int lastColumn) = 0;
  virtual void RowsAboutToReorder() = 0;
  virtual void RowsReordered() = 0;
  // One row inserted before `row` / removed at `row`. A screen that does
  // not follow single rows takes them as a reset.
  virtual void RowAboutToInsert(size_t row) { (void)row, RowsAboutToReset(); }
  virtual void RowInserted() { RowsReset(); }
  virtual void RowAboutToRemove(size_t row) { (void)row, RowsAboutToReset(); }
  virtual void RowRemoved() { RowsReset(); }
};

class ListRows {
 public:
  explicit ListRows(std::vector<ColumnSpec> columns);

  void SetObserver(ListRowsObserver* observer) { observer_ = observer; }
  const std::vector<ColumnSpec>& columns() const { return columns_; }
  int columnCount() const { return static_cast<int>(columns_.size()); }
  // A page that renames a column on a setting (the screen reads headings
  // when told).
  void SetHeading(int column, std::string heading) { columns_[static_cast<size_t>(column)].heading = std::move(heading); }
  size_t size() const { return rows_.size(); }
  const ListRow& row(size_t i) const { return rows_[i]; }
  const std::string& cell(size_t row, int column) const;

  // Removes every row.
  void Clear();
  // Replaces every row (a redraw from the source list).
  void Reset(std::vector<ListRow> rows);
  // Adds a row at the bottom. Missing cells are empty; extra cells dropped.
  void Append(size_t source, std::vector<std::string> cells);
  // Inserts a row before row `at` (at the bottom when `at` is past it).
  void Insert(size_t at, size_t source, std::vector<std::string> cells);
  // Removes one row; false when there is no such row.
  bool Remove(size_t row);
  // Replaces the cells of one row; only a change reaches the screen, as the
  // span of columns that differ. False when nothing changed or no such row.
  bool Update(size_t row, std::vector<std::string> cells);
  // The same for the row that shows record `source`; false when none does.
  bool UpdateSource(size_t source, std::vector<std::string> cells);
  // The row that shows record `source` (the first, should two show it).
  std::optional<size_t> RowOfSource(size_t source) const;

  // A header click: the sort state takes the click, then the rows are put in
  // order by that column (stable; direction +1 puts larger values first). A
  // column without a comparison leaves the order as it is.
  void HeaderClicked(int column);
  const SortState& sortState() const { return sort_; }
  // Where a column's record value differs from the text shown (a column that
  // shows a difference but sorts by the record's field), the page supplies
  // the text to compare for (source, column); by default the cell itself.
  using SortKey = std::function<std::string(size_t source, int column)>;
  void SetSortKey(SortKey key) { sortKey_ = std::move(key); }

 private:
  void Fit(std::vector<std::string>& cells) const;
  void Reindex();

  std::vector<ColumnSpec> columns_;
  std::vector<ListRow> rows_;
  std::unordered_map<size_t, size_t> rowOfSource_;
  SortState sort_;
  SortKey sortKey_;
  ListRowsObserver* observer_ = nullptr;
};

}  // namespace vk::views
