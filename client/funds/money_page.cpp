/*
 * Raises a money page's alert through the page's own hook, or through the shell's alert when no
 * hook is set.
 */
#include "client/funds/money_page.h"

#include "client/shell/alerts.h"

namespace vk {

void RaiseMoneyAlert(const MoneyPageHooks& hooks, const std::string& text, int kind) {
  if (hooks.alert) {
    hooks.alert(text, kind);
  } else {
    shell::RaiseAlert(text, kind);
  }
}

}  // namespace vk
