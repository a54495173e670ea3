/*
 * Shows a QuotesBoard in a Qt table. QuotesBoardModel reads the board's rows as GBK text and turns
 * the board's row changes into dataChanged ranges. QuotesBoardView owns the table, restores and
 * saves the column layout through the shell's layout store, and routes double-clicks, the context
 * menu and Alt+digit keys to its callbacks. Quotes reach the screen at once through Update. During
 * bursts they go through Ticked, which arms a one-frame timer whose DrawFrame pulls the
 * accumulated changes from the flush function. Any change to the board's row set must go through
 * Rebuild, which wraps the board's rebuild in a model reset.
 */
#include "client/orders/ui/quotes_board_view.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "client/link/ui/qt_text.h"
#include "client/shell/local_files.h"

namespace vk {

QuotesBoardModel::QuotesBoardModel(QuotesBoard& board, QObject* parent)
    : QAbstractTableModel(parent), board_(board), frame_(new QTimer(this)) {
  // One frame of the screen the board is on (60 Hz when the screen does
  // not say).
  QScreen* screen = QGuiApplication::primaryScreen();
  // A screen that reports a rate below 1 Hz, or no primary screen at all, falls back to 60 Hz.
  const qreal rate = screen && screen->refreshRate() >= 1 ? screen->refreshRate() : 60.0;
  frame_->setSingleShot(true);
  frame_->setTimerType(Qt::PreciseTimer);
  // Milliseconds per frame, truncated: 60 Hz gives 16 ms and 144 Hz gives 6 ms. The floor of 1
  // keeps a rate above 1000 Hz, where the division truncates to 0, from giving a zero interval.
  frame_->setInterval(std::max(1, static_cast<int>(1000.0 / rate)));
  connect(frame_, &QTimer::timeout, this, [this] { DrawFrame(); });
}

void QuotesBoardModel::Ticked() {
  // Only the first tick after a draw arms the frame; later ticks leave the running timer alone. A
  // steady stream therefore cannot keep pushing the draw back, and every tick until the timeout
  // shares one DrawFrame.
  if (!frame_->isActive()) frame_->start();
}

bool QuotesBoardModel::FramePending() const { return frame_->isActive(); }

int QuotesBoardModel::frameIntervalMs() const { return frame_->interval(); }

void QuotesBoardModel::DrawFrame() {
  // Stopping first lets DrawFrame also be called directly, cancelling the pending frame so the
  // same changes are not flushed twice. With no flush function set, the call only drops the frame.
  frame_->stop();
  if (flush_) EmitChanges(flush_());
}

int QuotesBoardModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(board_.rows().size());
}

int QuotesBoardModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : QuotesBoard::kColumns;
}

QVariant QuotesBoardModel::data(const QModelIndex& index, int role) const {
  // Rows past the board's current size give an empty value rather than reading out of range.
  if (!index.isValid() || static_cast<size_t>(index.row()) >= board_.rows().size()) return {};
  if (role == Qt::DisplayRole)
    return FromGbk(board_.rows()[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())]);
  if (role == Qt::TextAlignmentRole) {
    int c = index.column();
    // Only the contract and exchange columns hold text. Every other column is treated as a number
    // and right-aligned so its digits line up.
    bool number = c != QuotesBoard::kContractColumn && c != QuotesBoard::kExchangeColumn;
    return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
  }
  return {};
}

QVariant QuotesBoardModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return FromGbk(QuotesBoard::ColumnTitle(section));
}

void QuotesBoardModel::Rebuild(const std::vector<std::string>& contracts) {
  // The reset brackets the board's rebuild so attached views drop every index they held on the old
  // rows before the row count changes.
  beginResetModel();
  board_.Rebuild(contracts);
  endResetModel();
}

void QuotesBoardModel::Update(const QuoteInfo& quote) { EmitChanges(board_.Update(quote)); }

void QuotesBoardModel::EmitChanges(const std::vector<QuotesBoard::RowChange>& changes) {
  for (const auto& change : changes) {
    // Each change becomes one dataChanged over the span from its first to its last marked cell, so
    // unchanged cells between them are included; e.g. cells 2 and 5 marked give columns 2 through
    // 5. The two scans rely on every change marking at least one cell.
    int first = 0, last = QuotesBoard::kColumns - 1;
    while (!change.cells.test(static_cast<size_t>(first))) ++first;
    while (!change.cells.test(static_cast<size_t>(last))) --last;
    int row = static_cast<int>(change.row);
    emit dataChanged(index(row, first), index(row, last), {Qt::DisplayRole});
  }
}

QuotesBoardView::QuotesBoardView(QuotesBoard& board, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), board_(board), callbacks_(std::move(callbacks)) {
  model_ = new QuotesBoardModel(board_, this);
  table_ = new QTableView(this);
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->horizontalHeader()->setSectionsMovable(true);
  table_->horizontalHeader()->setHighlightSections(false);
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // A font whose character cell is 15 pixels high: an em of 12 pixels (the
  // cell holds the em and the font's leading), so the default column widths
  // hold their prices.
  QFont font = table_->font();
  font.setPixelSize(12);
  table_->setFont(font);
  // Rows are sized from the font just set, four pixels taller than its line height.
  table_->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
  table_->setContextMenuPolicy(Qt::DefaultContextMenu);
  // Key presses arrive at the table itself, while context-menu events arrive on its viewport, so
  // both are filtered.
  table_->installEventFilter(this);
  table_->viewport()->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  // Applied once the table holds the model, since the layout moves and resizes header sections
  // that exist only after the column count is known.
  ApplyLayout(QuotesBoard::ReadLayout(shell::QueryLayoutStore()));

  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // A missing busyText callback counts as a free link.
    std::string busy = callbacks_.busyText ? callbacks_.busyText() : std::string();
    auto request = board_.DoubleClick(index.row(), index.column(), busy);
    // The alert and the order request are independent: the board may return either, both or
    // neither, and each is dropped when its callback is unbound.
    if (!request.alert.empty() && callbacks_.alert) callbacks_.alert(request.alert);
    if (request.open && callbacks_.openOrder) callbacks_.openOrder(request);
  });
}

QuotesBoardView::~QuotesBoardView() { QuotesBoard::WriteLayout(CurrentLayout(), shell::QueryLayoutStore()); }

QuotesBoard::Layout QuotesBoardView::CurrentLayout() const {
  QuotesBoard::Layout layout{};
  QHeaderView* header = table_->horizontalHeader();
  for (int visual = 0; visual < QuotesBoard::kColumns; ++visual)
    layout.order[static_cast<size_t>(visual)] = header->logicalIndex(visual);
  for (int c = 0; c < QuotesBoard::kColumns; ++c)
    layout.widths[static_cast<size_t>(c)] = c == QuotesBoard::kExchangeColumn ? 0 : header->sectionSize(c);
  return layout;
}

void QuotesBoardView::ApplyLayout(const QuotesBoard::Layout& layout) {
  QHeaderView* header = table_->horizontalHeader();
  for (int visual = 0; visual < QuotesBoard::kColumns; ++visual) {
    int logical = layout.order[static_cast<size_t>(visual)];
    if (logical < 0 || logical >= QuotesBoard::kColumns) continue;
    // Filling visual positions in ascending order moves each wanted section down from a later
    // position, so positions already filled are not disturbed. An out-of-range entry leaves that
    // position as it is.
    header->moveSection(header->visualIndex(logical), visual);
  }
  for (int c = 0; c < QuotesBoard::kColumns; ++c) header->resizeSection(c, layout.widths[static_cast<size_t>(c)]);
  // Hidden after the resizes, so the exchange column stays hidden whatever width the layout gave
  // it.
  header->setSectionHidden(QuotesBoard::kExchangeColumn, true);
}

std::vector<std::string> QuotesBoardView::MenuEntriesShown(bool onRow) const {
  // An entry whose action the window has not bound is not offered.
  const auto all = QuotesBoard::MenuEntries(true);
  std::vector<std::string> shown;
  for (const auto& entry : QuotesBoard::MenuEntries(onRow)) {
    // Entries are matched by text. The settings entry is the second one both on a row and on empty
    // space, and the remove entry is the third on a row. Anything else, such as the first entry,
    // is kept.
    bool settings = entry == all[1] || entry == QuotesBoard::MenuEntries(false)[1];
    if (settings && !callbacks_.settings) continue;
    if (entry == all[2] && !callbacks_.remove) continue;
    shown.push_back(entry);
  }
  return shown;
}

void QuotesBoardView::ChooseMenu(int row, const std::string& entry) {
  const auto onRow = QuotesBoard::MenuEntries(true);
  // The chosen entry's text decides the action; a row of -1 comes from a menu opened on empty
  // space.
  if (entry == onRow[0]) {
    if (callbacks_.openOrder) callbacks_.openOrder(board_.MenuOrder(row));
  } else if (entry == onRow[1]) {
    if (callbacks_.settings) callbacks_.settings(board_.ContractAt(row));
  } else if (entry == onRow[2]) {
    if (callbacks_.remove) callbacks_.remove(board_.ContractAt(row));
  } else if (entry == QuotesBoard::MenuEntries(false)[1]) {
    if (callbacks_.settings) callbacks_.settings(std::string());
  }
}

bool QuotesBoardView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // Alt+n gives the focus to the trading view, which selects tab n (F1 …
    // F8 are the main window's shortcuts and never arrive here).
    auto* key = static_cast<QKeyEvent*>(event);
    // Any Alt with a digit from 1 to 9 counts, whether or not other modifiers are held too.
    bool altDigit = (key->modifiers() & Qt::AltModifier) && key->key() >= Qt::Key_1 && key->key() <= Qt::Key_9;
    if (altDigit && callbacks_.focusView) {
      callbacks_.focusView();
      return false;  // the view still sees the key
    }
  }
  if (watched == table_->viewport() && event->type() == QEvent::ContextMenu) {
    auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    QModelIndex index = table_->indexAt(menuEvent->pos());
    int row = index.isValid() ? index.row() : -1;
    // Selecting the row under the pointer first makes the menu's row the one the user sees chosen.
    if (row >= 0) table_->selectRow(row);
    QMenu menu(this);
    for (const auto& entry : MenuEntriesShown(row >= 0)) {
      QAction* action = menu.addAction(FromGbk(entry));
      // Row and entry are captured by value because the menu and its actions are destroyed when
      // the function returns.
      connect(action, &QAction::triggered, this, [this, row, entry] { ChooseMenu(row, entry); });
    }
    menu.exec(menuEvent->globalPos());
    // The event is consumed so no other context-menu handling runs for the viewport.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vk
