// The benches' stand-in for the main window's pushed-record handling: a
// message target registered for kWmPushedRecords that, on each wake, takes
// every queued record at once and hands each to `take` (as a view into the
// taken batch), as the main window does.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "client/link/link.h"
#include "platform/message_target.h"

namespace vk::bench {

// The caller pumps the returned window and unregisters it
// (RegisterPushWindow(nullptr, 0)) when the bench ends. `turnDone` runs
// after each wake's records.
template <class Take, class TurnDone>
std::unique_ptr<QueueMessageTarget> RegisterTakingPushWindow(Take take, TurnDone turnDone) {
  auto window = std::make_unique<QueueMessageTarget>(
      [take, turnDone, batch = std::string()](unsigned, uintptr_t, intptr_t) mutable -> intptr_t {
        while (TakePushedRecords(batch)) ForEachPushedText(batch, take);
        turnDone();
        return 0;
      });
  RegisterPushWindow(window.get(), kWmPushedRecords);
  return window;
}

template <class Take>
std::unique_ptr<QueueMessageTarget> RegisterTakingPushWindow(Take take) {
  return RegisterTakingPushWindow(take, [] {});
}

}  // namespace vk::bench
