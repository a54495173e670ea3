// The trading view on screen, bound to TradingView: the toggle buttons
// "行情"/"下单" (without popup ticket mode), the upper area with a slot for
// the quotes board and one for the quick-order panel, the splitter bar (in
// popup ticket mode), and the tab control of the account pages.
// Alt+1 ... Alt+9 select a tab; Escape is swallowed.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "client/orders/trading_view.h"

class QStackedWidget;
class QTimer;

namespace vk {

class LabelTabWidget;
class PictureButton;
class QtMessageTarget;

// The bar between the upper area and the tabs.
class SplitterBarWidget : public QWidget {
 public:
  SplitterBarWidget(SplitterBar& bar, QWidget* view);
  // Called with the distance moved when a drag ends.
  void SetMovedHandler(std::function<void(int moved)> handler) { moved_ = std::move(handler); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int ViewY(QMouseEvent* event) const;
  SplitterBar& bar_;
  QWidget* lines_;  // the two tracking lines, drawn over the view while dragging
  std::function<void(int)> moved_;
};

class TradingViewWidget : public QWidget {
 public:
  TradingViewWidget(TradingView& view, QWidget* parent = nullptr);
  ~TradingViewWidget() override;

  TradingView& view() { return view_; }

  // The slots of the upper area. The widget is taken over; the one it
  // replaces is deleted.
  void SetQuotesBoard(QWidget* board);
  void SetQuickOrderPanel(QWidget* panel);
  QWidget* quotesBoard() const { return board_; }
  QWidget* quickOrderPanel() const { return panel_; }

  QTimer* engineTimer() const { return engineTimer_; }

  // The toggle buttons and any request to open an order.
  void ShowQuotesBoard();
  void ShowOrderPanel();

  // Selects tab `index` when it exists and is not current.
  bool SelectTab(int index);
  // The current tab's page draws itself again as when it was chosen (a
  // list it shows changed elsewhere).
  void RefreshCurrentTab();
  LabelTabWidget* tabs() const { return tabs_; }
  QWidget* page(int index) const;
  PictureButton* boardButton() const { return boardButton_; }
  PictureButton* orderButton() const { return orderButton_; }
  SplitterBarWidget* splitterBar() const { return bar_; }

  // Lays the children out again (after a resize or a splitter move).
  void LayOutChildren();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowUpperArea();
  void TabChosen(int index);
  // The order engine's window (replies, the posted 1027 / 9), its timer and
  // the tabs it switches to.
  void BindOrderEngine();

  TradingView& view_;
  PictureButton* boardButton_ = nullptr;
  PictureButton* orderButton_ = nullptr;
  QStackedWidget* upper_;
  QWidget* board_;
  QWidget* panel_;
  SplitterBarWidget* bar_;
  LabelTabWidget* tabs_;
  std::vector<QWidget*> pages_;
  std::unique_ptr<QtMessageTarget> engineWindow_;
  QTimer* engineTimer_ = nullptr;
};

}  // namespace vk
