// The account was read again after the link came back (the orders' resync):
// the positions and the funds were replaced. The pages that show them redraw
// from the lists. Everything here runs on the user-interface thread.
#pragma once

#include <functional>

namespace vk::views {

// Returns an id for RemoveAccountReadListener.
int AddAccountReadListener(std::function<void()> listener);
void RemoveAccountReadListener(int id);
// Tells every listener (the resync, once positions and funds are in).
void TellAccountRead();

}  // namespace vk::views
