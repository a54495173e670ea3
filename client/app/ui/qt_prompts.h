// Message boxes and Yes/No questions on the screen: the Prompts interface
// bound to QMessageBox (caption, icon and buttons as asked).
#pragma once

#include "platform/prompts.h"

namespace vk {

class QtPrompts : public Prompts {
 public:
  int Show(const std::string& text, const std::string& caption, PromptButtons buttons, PromptIcon icon) override;
};

}  // namespace vk
