// The settlement page on screen: "查询", "预览", "打印", "另存文件", the print
// size, daily or monthly, and the statement's lines in a one-column list.
#pragma once

#include <QWidget>
#include <functional>

#include "client/views/settlement_page.h"

class QComboBox;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace vk {

class SettlementPageWidget : public QWidget {
 public:
  explicit SettlementPageWidget(QWidget* parent = nullptr);

  views::SettlementPage& model() { return model_; }
  QPushButton* queryButton() const { return query_; }
  QTreeWidget* list() const { return list_; }
  QComboBox* printSize() const { return size_; }

  void Query();
  void Preview();
  void Print();
  void Save();
  // The list redrawn from the statement's lines.
  void ShowLines();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ReadControls();
  void WithMainWindowMinimised(const std::function<void()>& job);

  views::SettlementPage model_;
  QPushButton* query_;
  QPushButton* preview_;
  QPushButton* print_;
  QPushButton* save_;
  QComboBox* size_;
  QRadioButton* daily_;
  QRadioButton* monthly_;
  QTreeWidget* list_;
};

}  // namespace vk
