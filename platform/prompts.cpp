/*
 * GetPrompts returns the Prompts set with SetPrompts, or, while none is set or after
 * SetPrompts(nullptr), a silent one answering No to Yes/No and OK otherwise.
 */
#include "platform/prompts.h"

#include <atomic>

namespace vk {
namespace {

class SilentPrompts : public Prompts {
 public:
  int Show(const std::string&, const std::string&, PromptButtons buttons, PromptIcon) override {
    return buttons == PromptButtons::YesNo ? kAnswerNo : kAnswerOk;
  }
};

SilentPrompts g_silent;
std::atomic<Prompts*> g_prompts{nullptr};

}  // namespace

Prompts& GetPrompts() {
  Prompts* p = g_prompts.load();
  return p ? *p : g_silent;
}

void SetPrompts(Prompts* prompts) { g_prompts.store(prompts); }

}  // namespace vk
