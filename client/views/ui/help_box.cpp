/*
 * Builds the help dialog: each row that views::HelpBoxRows makes from the GBK text becomes one
 * item of the list, converted from GBK, and "返回" accepts the dialog. Show builds a box on the
 * stack and runs it modally, returning once the box closes.
 */
#include "client/views/ui/help_box.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/link/ui/qt_text.h"
#include "client/views/page_frame.h"
#include "client/views/ui/text_list.h"

namespace vk {

HelpBox::HelpBox(const std::string& text, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("帮助"));
  list_ = OneColumnList(QStringLiteral("操作说明"), 368, this);
  for (const std::string& row : views::HelpBoxRows(text)) list_->addTopLevelItem(new QTreeWidgetItem({FromGbk(row)}));
  back_ = new QPushButton(QStringLiteral("返回"), this);
  // As the default button, "返回" is pressed by Enter, so Enter closes the box.
  back_->setDefault(true);
  connect(back_, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(back_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  resize(400, 260);
}

void HelpBox::Show(const std::string& text, QWidget* parent) {
  HelpBox box(text, parent);
  box.exec();
}

}  // namespace vk
