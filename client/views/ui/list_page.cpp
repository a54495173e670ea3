/*
 * ListRowsModel adapts a views::ListRows to Qt's table model: it registers as the rows' observer
 * and turns each notice into the matching reset, insert, remove, data or layout call, so the rows
 * must report every change both before and after it happens. ListPage owns the rows, a tree view
 * over that model and a row of buttons whose first is always "提示", plus an optional hint, popup
 * menu and leading controls, all placed by LayOutChildren through views::LayOutPage. Column widths
 * and order come from the layout store when a list id is given and are written back in the
 * destructor. Subclasses override the double-click, popup and header hooks.
 */
#include "client/views/ui/list_page.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>

#include "client/link/ui/qt_text.h"
#include "client/views/ui/help_box.h"

namespace vk {

// ---- model -----------------------------------------------------------------

ListRowsModel::ListRowsModel(views::ListRows& rows, QObject* parent) : QAbstractTableModel(parent), rows_(rows) {
  // The destructor clears the observer so the rows never call into a model that is gone.
  rows_.SetObserver(this);
}

ListRowsModel::~ListRowsModel() { rows_.SetObserver(nullptr); }

int ListRowsModel::rowCount(const QModelIndex& parent) const {
  // A flat table: a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.columnCount(); }

namespace {
Qt::Alignment AlignmentOf(views::ColumnAlign align) {
  switch (align) {
    case views::ColumnAlign::kRight: return Qt::AlignRight | Qt::AlignVCenter;
    case views::ColumnAlign::kCentre: return Qt::AlignCenter;
    case views::ColumnAlign::kLeft: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}
}  // namespace

QVariant ListRowsModel::data(const QModelIndex& index, int role) const {
  // A row past the end gives an empty value rather than reading outside the rows.
  if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  if (role == Qt::DisplayRole) return FromGbk(rows_.cell(static_cast<size_t>(index.row()), index.column()));
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(AlignmentOf(rows_.columns()[static_cast<size_t>(index.column())].align));
  // Check boxes appear only in column 0, and only after SetRowChecks supplied a callback.
  if (role == Qt::CheckStateRole && checked_ && index.column() == 0)
    return checked_(static_cast<size_t>(index.row())) ? Qt::Checked : Qt::Unchecked;
  return {};
}

// The check state lives outside the model; after it changes other than through setData,
// ChecksChanged must be called so the view repaints.
void ListRowsModel::SetRowChecks(std::function<bool(size_t)> checked, std::function<void(size_t, bool)> setChecked) {
  checked_ = std::move(checked);
  setChecked_ = std::move(setChecked);
}

void ListRowsModel::ChecksChanged() {
  // One dataChanged over column 0 of every row, for the check role only; with no rows nothing is
  // emitted.
  if (rows_.size() > 0) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 0), {Qt::CheckStateRole});
}

Qt::ItemFlags ListRowsModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (checked_ && index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool ListRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !setChecked_ || !index.isValid() || index.column() != 0 ||
      static_cast<size_t>(index.row()) >= rows_.size())
    return false;
  // Only Qt::Checked counts as checked; any other state passes false.
  setChecked_(static_cast<size_t>(index.row()), value.value<Qt::CheckState>() == Qt::Checked);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

QVariant ListRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= rows_.columnCount()) return {};
  const auto& column = rows_.columns()[static_cast<size_t>(section)];
  if (role == Qt::DisplayRole) return FromGbk(column.heading);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(column.align));
  return {};
}

void ListRowsModel::HeadingsChanged() { emit headerDataChanged(Qt::Horizontal, 0, rows_.columnCount() - 1); }

void ListRowsModel::RowsAboutToReset() { beginResetModel(); }
void ListRowsModel::RowsReset() { endResetModel(); }
// The last row is first + count - 1: 50 rows appended after 50 gives rows 50 to 99.
void ListRowsModel::RowsAboutToAppend(size_t first, size_t count) {
  beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(first + count - 1));
}
void ListRowsModel::RowsAppended() { endInsertRows(); }
void ListRowsModel::RowAboutToInsert(size_t row) {
  beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
}
void ListRowsModel::RowInserted() { endInsertRows(); }
void ListRowsModel::RowAboutToRemove(size_t row) {
  beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
}
void ListRowsModel::RowRemoved() { endRemoveRows(); }
void ListRowsModel::CellsChanged(size_t row, int firstColumn, int lastColumn) {
  const int r = static_cast<int>(row);
  emit dataChanged(index(r, firstColumn), index(r, lastColumn), {Qt::DisplayRole});
}
void ListRowsModel::RowsAboutToReorder() {
  // Before a sort, each persistent index (selection, current row) is saved with the source of its
  // record.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // The selection and the current row follow their records through a sort.
  held_.clear();
  for (const QModelIndex& index : persistentIndexList())
    held_.push_back({index, rows_.row(static_cast<size_t>(index.row())).source});
}
void ListRowsModel::RowsReordered() {
  // After the sort each saved index is moved to the row now holding its source; a source no longer
  // found makes the index invalid.
  for (const auto& [index, source] : held_) {
    const auto row = rows_.RowOfSource(source);
    changePersistentIndex(index, row ? this->index(static_cast<int>(*row), index.column()) : QModelIndex());
  }
  held_.clear();
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- page ------------------------------------------------------------------

ListPage::ListPage(std::vector<views::ColumnSpec> columns, std::optional<shell::QueryListId> layoutList,
                   QWidget* parent, shell::QueryLayout* memory)
    : QWidget(parent),
      rows_(std::move(columns)),
      layoutList_(layoutList),
      memory_(memory ? *memory : shell::QueryLayoutStore()) {
  list_ = new QTreeView(this);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Parented to the list, the model is deleted with it.
  model_ = new ListRowsModel(rows_, list_);
  list_->setModel(model_);
  QHeaderView* header = list_->header();
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  header->setStretchLastSection(false);
  // A minimum of 1 allows very narrow saved widths.
  header->setMinimumSectionSize(1);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) { OnHeaderClicked(column); });
  connect(list_, &QTreeView::doubleClicked, this,
          [this](const QModelIndex& index) { OnRowDoubleClicked(index.row(), index.column()); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // No menu until SetPopupEntry creates one; a click on empty space gives row -1, and WantsPopup
    // can refuse it.
    if (!popup_) return;
    const QModelIndex index = list_->indexAt(pos);
    popupRow_ = index.isValid() ? index.row() : -1;
    if (!WantsPopup(popupRow_)) return;
    popup_->popup(list_->viewport()->mapToGlobal(pos));
  });

  views::ColumnLayout layout;
  if (layoutList_) {
    // The saved layout is read against the columns; with no list id the columns take their default
    // widths in their own order.
    layout = views::ReadColumnLayout(memory_, *layoutList_, rows_.columns());
  } else {
    for (int c = 0; c < rows_.columnCount(); ++c) {
      layout.widths.push_back(rows_.columns()[static_cast<size_t>(c)].defaultWidth);
      layout.order.push_back(c);
    }
  }
  ApplyColumnLayout(layout);

  auto* help = new QPushButton(QStringLiteral("提示"), this);
  help->setAutoDefault(false);
  connect(help, &QPushButton::clicked, this, [this] { HelpBox::Show(helpText_, this); });
  // The help button stays first in buttons_; LayOutChildren sizes it from front().
  buttons_.push_back(help);
  // Focus given to the page goes to the list.
  setFocusProxy(list_);
}

ListPage::~ListPage() {
  // The layout is saved while the header still exists.
  if (layoutList_) views::WriteColumnLayout(memory_, *layoutList_, CurrentColumnLayout());
  // The list and its model read the rows: they go first.
  delete list_;
}

void ListPage::ApplyColumnLayout(const views::ColumnLayout& layout) {
  QHeaderView* header = list_->header();
  for (int c = 0; c < rows_.columnCount(); ++c) {
    const bool hidden = rows_.columns()[static_cast<size_t>(c)].hidden();
    // Hidden columns stay hidden and keep their width unchanged.
    header->setSectionHidden(c, hidden);
    if (!hidden) header->resizeSection(c, layout.widths[static_cast<size_t>(c)]);
  }
  // Each position in turn takes the section with logical index order[p]; earlier positions are
  // already settled and do not move. Order [2, 0, 1] puts 2 first, then 0, leaving 1 last.
  for (int position = 0; position < static_cast<int>(layout.order.size()); ++position)
    header->moveSection(header->visualIndex(layout.order[static_cast<size_t>(position)]), position);
}

views::ColumnLayout ListPage::CurrentColumnLayout() const {
  const QHeaderView* header = list_->header();
  views::ColumnLayout layout;
  for (int c = 0; c < rows_.columnCount(); ++c) {
    // Hidden columns are saved with width 0; the order lists the logical index at each visual
    // position, the shape ApplyColumnLayout reads.
    layout.widths.push_back(header->isSectionHidden(c) ? 0 : header->sectionSize(c));
    layout.order.push_back(header->logicalIndex(c));
  }
  return layout;
}

QPushButton* ListPage::AddButton(const QString& text) {
  auto* button = new QPushButton(text, this);
  // Not auto-default, so Enter in the list does not press the button.
  button->setAutoDefault(false);
  buttons_.push_back(button);
  LayOutChildren();
  return button;
}

QLabel* ListPage::SetHint(const QString& text) {
  if (!hint_) {
    hint_ = new QLabel(this);
    hint_->setTextFormat(Qt::PlainText);
  }
  hint_->setText(text);
  hint_->adjustSize();
  LayOutChildren();
  return hint_;
}

void ListPage::SetPopupEntry(const QString& text) {
  if (!popup_) popup_ = new QMenu(this);
  // Clearing first keeps a single entry; it sends kPopupMenuCommand with the row saved when the
  // menu opened.
  popup_->clear();
  connect(popup_->addAction(text), &QAction::triggered, this,
          [this] { OnPopupCommand(views::kPopupMenuCommand, popupRow_); });
}

void ListPage::SetLeadingControls(QWidget* controls) {
  // Any earlier controls are deleted; the page owns the new ones.
  delete leading_;
  leading_ = controls;
  if (leading_) {
    leading_->setParent(this);
    leading_->show();
  }
  LayOutChildren();
}

// By default a double-click and a popup command do nothing, and every row may show the popup.
void ListPage::OnRowDoubleClicked(int, int) {}
void ListPage::OnPopupCommand(int, int) {}
void ListPage::OnHeaderClicked(int column) { rows_.HeaderClicked(column); }
bool ListPage::WantsPopup(int) { return true; }

void ListPage::LayOutChildren() {
  // The help button is held between 56 and 200 px wide and 22 px high: a hint of 40 by 30 gives 56
  // by 22.
  const QSize help = buttons_.front()->sizeHint().expandedTo(QSize(56, 22)).boundedTo(QSize(200, 22));
  const QSize hint = hint_ ? hint_->sizeHint() : QSize();
  const views::PageLayout l = views::LayOutPage(width(), height(), static_cast<int>(buttons_.size()),
                                                {help.width(), help.height()}, {hint.width(), hint.height()});
  auto place = [](QWidget* w, const views::Rect& r) { w->setGeometry(r.x, r.y, r.width, r.height); };
  place(list_, l.list);
  for (size_t i = 0; i < buttons_.size(); ++i) place(buttons_[i], l.buttons[i]);
  if (hint_) place(hint_, l.hint);
  if (leading_) {
    const QSize size = leading_->sizeHint();
    // The leading controls sit at the top left, at least as tall as the help button.
    leading_->setGeometry(4, 4, size.width(), std::max(size.height(), help.height()));
  }
}

void ListPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOutChildren();
}

void ListPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // a page never closes
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace vk
