// The base of the account pages that show one list and a row of buttons.
//
// The list is a report view with whole-row selection and headers the user
// can drag to reorder; its rows come from a views::ListRows (texts and the
// index of each row's record), so a change to one record repaints one row.
// The page keeps its column widths and order in the list layout memory: it
// reads them when it is created and writes them back when it goes. A header
// click sorts by the column's kind; "提示" (the right-most button) opens the
// help box with the page's text; a page may have a popup menu of one entry.
// Escape is swallowed: a page never closes.
#pragma once

#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/shell/local_files.h"
#include "client/views/list_rows.h"
#include "client/views/page_frame.h"

class QLabel;
class QMenu;
class QPushButton;
class QTreeView;

namespace vk {

// The Qt model over a ListRows: one-row changes become one dataChanged.
class ListRowsModel : public QAbstractTableModel, public views::ListRowsObserver {
 public:
  ListRowsModel(views::ListRows& rows, QObject* parent);
  ~ListRowsModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Headings can change (a page that renames two columns on a setting).
  void HeadingsChanged();
  // A check box in the first column of every row (the parked-order list):
  // its state is read and set through these, by row.
  void SetRowChecks(std::function<bool(size_t row)> checked, std::function<void(size_t row, bool on)> setChecked);
  // The check boxes changed outside the model ("全选", "全清").
  void ChecksChanged();
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  void RowsAboutToReset() override;
  void RowsReset() override;
  void RowsAboutToAppend(size_t first, size_t count) override;
  void RowsAppended() override;
  void CellsChanged(size_t row, int firstColumn, int lastColumn) override;
  void RowsAboutToReorder() override;
  void RowsReordered() override;
  void RowAboutToInsert(size_t row) override;
  void RowInserted() override;
  void RowAboutToRemove(size_t row) override;
  void RowRemoved() override;

 private:
  views::ListRows& rows_;
  std::function<bool(size_t)> checked_;
  std::function<void(size_t, bool)> setChecked_;
  std::vector<std::pair<QPersistentModelIndex, size_t>> held_;  // during a sort: index and its record
};

class ListPage : public QWidget {
 public:
  // `layoutList`: the list's section in the layout memory, none for a list
  // without one. `memory`: the layout memory (the process-wide one unless a
  // test gives its own).
  ListPage(std::vector<views::ColumnSpec> columns, std::optional<shell::QueryListId> layoutList,
           QWidget* parent = nullptr, shell::QueryLayout* memory = nullptr);
  ~ListPage() override;

  views::ListRows& rows() { return rows_; }
  QTreeView* list() const { return list_; }
  ListRowsModel* model() const { return model_; }
  QPushButton* helpButton() const { return buttons_.front(); }
  const std::vector<QPushButton*>& buttons() const { return buttons_; }

  // A further button, left of those already there.
  QPushButton* AddButton(const QString& text);
  // A hint text left of the last button.
  QLabel* SetHint(const QString& text);
  // Controls of the page's own (radio buttons, a check box) at the top
  // left, 4 px from the left edge and 4 px from the top, at their size.
  void SetLeadingControls(QWidget* controls);
  // The text the help box shows (GBK).
  void SetHelpText(std::string text) { helpText_ = std::move(text); }
  const std::string& helpText() const { return helpText_; }
  // A popup menu with one entry (command 0xFFF1), opened by a right-click
  // inside the list at the point of the click; its command comes with the
  // row clicked (-1 on empty space).
  void SetPopupEntry(const QString& text);
  QMenu* popupMenu() const { return popup_; }

  // The widths and order on screen now.
  views::ColumnLayout CurrentColumnLayout() const;

  // The page's tab was chosen.
  virtual void OnTabSelected() {}

 protected:
  virtual void OnRowDoubleClicked(int row, int column);
  virtual void OnPopupCommand(int command, int row);
  // A header click; by default the rows sort by the column's kind (a view
  // without sorting does nothing).
  virtual void OnHeaderClicked(int column);
  // Whether a right-click on `row` (-1: empty space) opens the popup menu.
  virtual bool WantsPopup(int row);
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ApplyColumnLayout(const views::ColumnLayout& layout);
  void LayOutChildren();

  views::ListRows rows_;
  std::optional<shell::QueryListId> layoutList_;
  shell::QueryLayout& memory_;
  QTreeView* list_;
  ListRowsModel* model_;
  std::vector<QPushButton*> buttons_;  // right to left
  QLabel* hint_ = nullptr;
  QWidget* leading_ = nullptr;
  QMenu* popup_ = nullptr;
  int popupRow_ = -1;  // the row the menu was opened on (-1: none)
  std::string helpText_;
};

}  // namespace vk
