// The history page on screen: the date range, the trading date, and the
// tabs "&1查历史成交" and "&2查出入金", each a list page with "查询" and its
// radio buttons.
#pragma once

#include <QWidget>
#include <memory>

#include "client/views/history_page.h"

class QLineEdit;
class QLabel;
class QRadioButton;

namespace vk {

class ListPage;
class LabelTabWidget;
class QtMessageTarget;

class HistoryPageWidget : public QWidget {
 public:
  explicit HistoryPageWidget(QWidget* parent = nullptr);
  ~HistoryPageWidget() override;

  views::HistoryPage& model() { return *model_; }
  QLineEdit* startEdit() const { return start_; }
  QLineEdit* endEdit() const { return end_; }
  LabelTabWidget* tabs() const { return tabs_; }
  ListPage* tradesPage() const { return trades_; }
  ListPage* cashPage() const { return cash_; }
  QRadioButton* detailButton() const { return detail_; }
  QRadioButton* mergedButton() const { return merged_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ReadDates();
  void CheckPaging();

  LabelTabWidget* tabs_;
  ListPage* trades_;
  ListPage* cash_;
  QLineEdit* start_;
  QLineEdit* end_;
  QLabel* today_;
  QRadioButton* detail_;
  QRadioButton* merged_;
  QRadioButton* all_;
  QRadioButton* in_;
  QRadioButton* out_;
  QtMessageTarget* tradesTarget_;
  QtMessageTarget* cashTarget_;
  std::unique_ptr<views::HistoryPage> model_;
};

}  // namespace vk
