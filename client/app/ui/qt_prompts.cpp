/*
 * Turns a platform-neutral prompt request into a modal QMessageBox and returns the answer as a
 * kAnswer code. It maps the icon and button set, parents the box to the active modal dialog or
 * else the active window, and renames the standard buttons in Chinese. The caption and text arrive
 * GBK-encoded and pass through FromGbk.
 */
#include "client/app/ui/qt_prompts.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <utility>

#include "client/link/ui/qt_text.h"

namespace vk {

int QtPrompts::Show(const std::string& text, const std::string& caption, PromptButtons buttons, PromptIcon icon) {
  QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
  switch (icon) {
    case PromptIcon::None: boxIcon = QMessageBox::NoIcon; break;
    case PromptIcon::Information: boxIcon = QMessageBox::Information; break;
    case PromptIcon::Warning: boxIcon = QMessageBox::Warning; break;
    case PromptIcon::Error: boxIcon = QMessageBox::Critical; break;
    case PromptIcon::Question: boxIcon = QMessageBox::Question; break;
  }
  // Ok is the starting set and default button; only YesNo moves the default to Yes.
  QMessageBox::StandardButtons set = QMessageBox::Ok;
  QMessageBox::StandardButton first = QMessageBox::Ok;
  switch (buttons) {
    case PromptButtons::Ok: set = QMessageBox::Ok; break;
    case PromptButtons::OkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case PromptButtons::YesNo:
      set = QMessageBox::Yes | QMessageBox::No;
      first = QMessageBox::Yes;
      break;
  }
  // A modal dialog comes first so the box stacks above it; with neither a modal nor an active
  // window, the parent is null and the box is top-level.
  QWidget* parent = QApplication::activeModalWidget();
  if (!parent) parent = QApplication::activeWindow();
  QMessageBox box(boxIcon, FromGbk(caption), FromGbk(text), set, parent);
  box.setDefaultButton(first);  // the first button, as the host's boxes do
  // The screens are Chinese; so are the buttons of the boxes.
  const std::pair<QMessageBox::StandardButton, const char*> texts[] = {
      {QMessageBox::Ok, "确定"}, {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是(&Y)"}, {QMessageBox::No, "否(&N)"}};
  // box.button returns null for buttons outside the set, so an OkCancel box skips the Yes and No
  // entries.
  for (const auto& [button, text] : texts)
    if (QAbstractButton* b = box.button(button)) b->setText(QString::fromUtf8(text));
  // Plain text, so markup-like characters in the message show as typed.
  box.setTextFormat(Qt::PlainText);
  switch (box.exec()) {
    case QMessageBox::Yes: return kAnswerYes;
    case QMessageBox::No: return kAnswerNo;
    case QMessageBox::Cancel: return kAnswerCancel;
    case QMessageBox::Ok: return kAnswerOk;
    // Any other result falls back by set: a YesNo box gives No, an OkCancel box gives Cancel, and
    // an Ok box gives OK.
    default:
      // Closed without a button: Cancel where there is one, else No / OK.
      return buttons == PromptButtons::YesNo ? kAnswerNo : buttons == PromptButtons::OkCancel ? kAnswerCancel : kAnswerOk;
  }
}

}  // namespace vk
