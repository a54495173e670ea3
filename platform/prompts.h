// The one interface through which plain code shows message boxes and asks
// Yes/No questions. The client's screen layer installs a Qt implementation;
// tests install RecordingPrompts, answer the questions and check the exact
// texts and captions. Texts are GBK.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace vk {

enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptButtons { Ok, OkCancel, YesNo };
enum PromptAnswer { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

class Prompts {
 public:
  virtual ~Prompts() = default;
  virtual int Show(const std::string& text, const std::string& caption, PromptButtons buttons, PromptIcon icon) = 0;

  // A plain box with OK.
  void Message(const std::string& text, const std::string& caption, PromptIcon icon = PromptIcon::None) {
    Show(text, caption, PromptButtons::Ok, icon);
  }
  bool AskYesNo(const std::string& text, const std::string& caption, PromptIcon icon = PromptIcon::Question) {
    return Show(text, caption, PromptButtons::YesNo, icon) == kAnswerYes;
  }
};

// The installed prompts (a silent one that answers OK/No until one is set).
Prompts& GetPrompts();
void SetPrompts(Prompts* prompts);

// Records every prompt and answers from a queue (OK/No when it is empty).
class RecordingPrompts : public Prompts {
 public:
  struct Shown {
    std::string text, caption;
    PromptButtons buttons;
    PromptIcon icon;
  };
  int Show(const std::string& text, const std::string& caption, PromptButtons buttons, PromptIcon icon) override {
    shown.push_back({text, caption, buttons, icon});
    if (!answers.empty()) {
      int a = answers.front();
      answers.pop_front();
      return a;
    }
    return buttons == PromptButtons::YesNo ? kAnswerNo : kAnswerOk;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& s : shown) out.push_back(s.text);
    return out;
  }
  std::vector<Shown> shown;
  std::deque<int> answers;
};

}  // namespace vk
