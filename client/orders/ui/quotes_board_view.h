// The quotes board on screen: a list with full-row selection over the
// board's rows. A quote redraws only the cells it changed. Double-clicks,
// the menu and the keys that belong to the trading view are handed to the
// callbacks.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <functional>
#include <string>

#include "client/orders/quotes_board.h"

class QTableView;
class QTimer;

namespace vk {

class QuotesBoardModel : public QAbstractTableModel {
 public:
  explicit QuotesBoardModel(QuotesBoard& board, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The board's rows were rebuilt / a quote arrived (drawn at once).
  void Rebuild(const std::vector<std::string>& contracts);
  void Update(const QuoteInfo& quote);

  // A ticking board is redrawn at most once per frame of the screen:
  // Ticked() asks for the next frame, which calls `flush` (the rows from
  // the ticks since the last frame, and the cells that changed) and redraws
  // those cells. Ticks between two frames cost no drawing.
  using FrameFlush = std::function<std::vector<QuotesBoard::RowChange>()>;
  void SetFrameFlush(FrameFlush flush) { flush_ = std::move(flush); }
  void Ticked();
  void DrawFrame();
  bool FramePending() const;
  int frameIntervalMs() const;

 private:
  void EmitChanges(const std::vector<QuotesBoard::RowChange>& changes);

  QuotesBoard& board_;
  FrameFlush flush_;
  QTimer* frame_;
};

class QuotesBoardView : public QWidget {
 public:
  struct Callbacks {
    std::function<void(const QuotesBoard::OrderRequest&)> openOrder;
    std::function<void(const std::string& alert)> alert;           // busy link on double-click
    std::function<void(const std::string& contract)> settings;     // "设置" / "增加" (empty contract)
    std::function<void(const std::string& contract)> remove;       // "删除"
    std::function<std::string()> busyText;                         // empty when the link is free
    std::function<void()> focusView;                               // Alt+digit
  };
  QuotesBoardView(QuotesBoard& board, Callbacks callbacks, QWidget* parent = nullptr);
  ~QuotesBoardView() override;  // writes the column layout back

  QuotesBoardModel* model() const { return model_; }
  QTableView* table() const { return table_; }
  QuotesBoard::Layout CurrentLayout() const;
  void ApplyLayout(const QuotesBoard::Layout& layout);

  // Menu choices, also what the context menu calls.
  void ChooseMenu(int row, const std::string& entry);
  // The menu's entries on a row or on empty space: those of the board whose
  // action is bound ("设置"/"增加" need `settings`, "删除" needs `remove`).
  std::vector<std::string> MenuEntriesShown(bool onRow) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QuotesBoard& board_;
  Callbacks callbacks_;
  QuotesBoardModel* model_;
  QTableView* table_;
};

}  // namespace vk
