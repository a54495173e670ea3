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

namespace vk {

class QuotesBoardModel : public QAbstractTableModel {
 public:
  explicit QuotesBoardModel(QuotesBoard& board, QObject* parent = nullptr) : QAbstractTableModel(parent), board_(board) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The board's rows were rebuilt / a quote arrived.
  void Rebuild(const std::vector<std::string>& contracts);
  void Update(const QuoteInfo& quote);

 private:
  QuotesBoard& board_;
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
