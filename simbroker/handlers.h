// Function handlers of the simulated broker, registered by area. Each area
// adds its function numbers to the broker's registry; the broker registers
// the built-in areas at start (a handler a test registered before start is
// kept).
#pragma once

namespace vk::sim {

class SimBroker;

// 5001 login, 5461 logout.
void RegisterLoginHandlers(SimBroker& broker);

}  // namespace vk::sim
