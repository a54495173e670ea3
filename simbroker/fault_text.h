// A fault in words, as the control pipe and the link-fault scenarios write
// it:
//
//   <function> drop|drop-after|refuse <code>|refuse-after <code>|delay <ms> [skip <n>]
//
// <function>: a function number, "rows" (or 0) for the continuation of a
// multi-row answer, or one of place (5011), cancel (5012), orders (5009),
// trades (5003), positions (5004), funds (5002). "drop" closes the
// connection before the broker runs the request, "drop-after" once it has
// (its work stays); "refuse" answers the code instead of running it,
// "refuse-after" after running it; "delay" runs it at once and answers
// late. "skip n" lets n requests through first (with "rows": n rows). The
// fault strikes once.
#pragma once

#include <string>
#include <vector>

#include "simbroker/server.h"

namespace vk::sim {

// The function number a fault names; -1 for none.
int FaultFunctionOf(const std::string& word);

// False with a usage text in `error` when the words are not a fault.
bool ParseFault(const std::vector<std::string>& words, int& functionNo, Fault& fault, std::string& error);

}  // namespace vk::sim
