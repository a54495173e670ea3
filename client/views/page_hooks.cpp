/*
 * Returns one function-local static TradingPageHooks shared by every caller.
 */
#include "client/views/page_hooks.h"

namespace vk::views {

TradingPageHooks& PageHooks() {
  static TradingPageHooks hooks;
  return hooks;
}

}  // namespace vk::views
