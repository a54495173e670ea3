// Tab controls that draw their own labels (the trading view, the history
// page, the settings page). Each label's area is filled with the button-face
// colour; a tab's image comes first, one blank's width from the left edge,
// and the text follows it. The selected tab's text is blue, centred both
// ways; the others are dark grey, centred horizontally and set at the
// bottom of the label area lowered by the edge height. Tab texts keep their
// '&' (the digit after it is drawn underlined); the keys that select tabs
// belong to the window that owns the control, so the bar makes no mnemonic
// shortcuts of its own.
#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace vk {

class LabelTabBar : public QTabBar {
 public:
  static constexpr int kEdgeHeight = 2;
  static QColor SelectedTextColour() { return {0, 0, 255}; }
  static QColor TextColour() { return {50, 50, 50}; }

  explicit LabelTabBar(QWidget* parent = nullptr);
  // Adds a tab whose label is `text` with its '&'.
  int AddLabel(const QString& text, const QIcon& icon = QIcon());
  QString label(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  QSize tabSizeHint(int index) const override;
};

class LabelTabWidget : public QTabWidget {
 public:
  explicit LabelTabWidget(QWidget* parent = nullptr);
  LabelTabBar* labelBar() const { return bar_; }
  int AddPage(QWidget* page, const QString& text, const QIcon& icon = QIcon());

 private:
  LabelTabBar* bar_;
};

}  // namespace vk
