// The help box of the account pages: a modal dialog with a one-column list
// "操作说明" (368 px) holding the help text one line a row, and "返回".
#pragma once

#include <QDialog>
#include <string>

class QTreeWidget;
class QPushButton;

namespace vk {

class HelpBox : public QDialog {
 public:
  // `text` is GBK; what follows its last line feed is not shown.
  explicit HelpBox(const std::string& text, QWidget* parent = nullptr);
  QTreeWidget* list() const { return list_; }
  QPushButton* backButton() const { return back_; }

  // Shows the box modally.
  static void Show(const std::string& text, QWidget* parent);

 private:
  QTreeWidget* list_;
  QPushButton* back_;
};

}  // namespace vk
