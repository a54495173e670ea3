// Function handlers of the simulated broker, registered by area. Each area
// adds its function numbers to the broker's registry; the broker registers
// the built-in areas at start (a handler a test registered before start is
// kept).
#pragma once

#include "protocol/functions.h"

namespace vk::sim {

class SimBroker;

// 5001 login, 5461 logout.
void RegisterLoginHandlers(SimBroker& broker);
// 5008 contracts, 5300 trading codes.
void RegisterReferenceHandlers(SimBroker& broker);
// 5011 place order, 5012 cancel order.
void RegisterOrderHandlers(SimBroker& broker);
// 5009 orders, 5003 trades, 5403 history trades, 5004 positions, 5002 funds,
// 5006 deposits and withdrawals, 5304 / 5468 quantities.
void RegisterQueryHandlers(SimBroker& broker);
// 5007 quote, 5450 order-quote registrations.
void RegisterQuoteHandlers(SimBroker& broker);
// 5470 notices, 5472 / 5471 statements, 5302 bank accounts, 5310
// withdrawal accounts.
void RegisterStartupHandlers(SimBroker& broker);
// 5301 / 5303 / 5402 transfers, 5307 to 5309 reserved withdrawals, 5013 /
// 5014 password changes.
void RegisterMoneyHandlers(SimBroker& broker);

// 5473 place, 5474 query, 5475 modify, 5476 delete stop-loss/take-profit
// orders.
void RegisterStopOrderHandlers(SimBroker& broker);

// 5477 place, 5478 query, 5479 modify, 5480 delete, 5481 pause/activate
// conditional orders.
void RegisterCondOrderHandlers(SimBroker& broker);

// 5464 park an order, 5465 the parked orders.
void RegisterParkedOrderHandlers(SimBroker& broker);

}  // namespace vk::sim
