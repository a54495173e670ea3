// How order updates and the order query's rows enter OrderList().
//
// An order update (a placement or cancel reply, a pushed order, cancel or
// trade report, a parked or resynced order) is merged into the first record
// with its order number and seat by one rule (MergeIntoOrderList). The order
// query (5009) empties the list and refills it row by row on the worker
// thread while updates keep arriving on the user-interface thread: every
// update merged during such a refill is kept, and each row that arrives
// later takes the place of whatever the updates had listed for its order,
// with those updates merged into it again in their order. So once the last
// row is in, the list equals the broker's rows merged with every update that
// arrived meanwhile — an update is never lost because its order had not been
// read yet, and a record built from a fill never stands in for the broker's
// full row.
//
// Every function here except the *Locked ones takes OrderListMutex(); those
// expect the caller to hold it.
#pragma once

#include <cstddef>
#include <string>

#include "client/requests/trading_records.h"

namespace vk {

enum class MergeResult { kIgnored, kChanged, kAppended };

// How an update for an order that OrderList() does not hold is treated.
enum class UnknownOrder {
  kByStatus,  // appended only with status n, s, a, q or e; dropped otherwise
  kAppend,    // always appended (an order first seen through one of its fills)
  kIfAbsent,  // a placement reply: appended when the order number is not
              // listed, and otherwise ignored, as its reports travel apart
              // from the reply and may have listed a later state already
};

// Merges `u` into OrderList():
// - the first record with u's order number and seat number: u is ignored
//   when its update stamp is non-empty and not greater (byte-wise) than the
//   record's; otherwise fields 5, 6, 15, 17, 16, 25, 18 and 22 are copied
//   from u where u's value is non-empty, the filled lots (15) of a "p" or
//   "c" update being the record's order lots minus u's remaining lots; the
//   record keeps its own update stamp and other fields;
// - no such record: a copy of u is appended (see UnknownOrder).
// `at` receives the record's position. During a refill the update is kept
// for the rows still to come.
MergeResult MergeIntoOrderListLocked(const OrderInfo& u, UnknownOrder unknown, size_t& at);

// Position in OrderList() of the first order with this number (and seat),
// or -1. Found through an index that is checked against the list on every
// hit, so a list refilled by a query is never misread; a miss looks through
// the list.
long IndexOfOrderLocked(const std::string& orderNo, const std::string& seat);
long IndexOfOrderNoLocked(const std::string& orderNo);

// The order query's refill: Begin empties the list (the query's builder),
// each row is added as it arrives (the reply callback, worker thread), End
// closes it once the query is over, answered or failed.
void BeginOrderRefill();
void AddQueriedOrder(const OrderInfo& row);
void EndOrderRefill();

}  // namespace vk
