// The benches' stand-in for the main window's pushed-record handling: a
// message target registered for kWmPushedRecords that, on each wake, takes
// every queued record and hands it to `take`, as the main window does.
#pragma once

#include <memory>
#include <string>

#include "client/link/link.h"
#include "platform/message_target.h"

namespace vk::bench {

// The caller pumps the returned window and unregisters it
// (RegisterPushWindow(nullptr, 0)) when the bench ends.
template <class Take>
std::unique_ptr<QueueMessageTarget> RegisterTakingPushWindow(Take take) {
  auto window = std::make_unique<QueueMessageTarget>([take](unsigned, uintptr_t, intptr_t) mutable -> intptr_t {
    std::string record;
    while (TakePushedRecord(record)) take(record);
    return 0;
  });
  RegisterPushWindow(window.get(), kWmPushedRecords);
  return window;
}

}  // namespace vk::bench
