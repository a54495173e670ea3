/*
 * Turns a fault command given as words (function, kind, optional skip count) into a function
 * number and a Fault; FaultFunctionOf resolves the first word and Count checks each numeric one.
 */
#include "simbroker/fault_text.h"

#include <map>

#include "protocol/functions.h"

namespace vk::sim {
namespace {

bool Count(const std::string& w, int& out) {
  // Only 1 to 7 decimal digits pass, so stoi cannot overflow an int; signs and empty words are
  // refused.
  if (w.empty() || w.size() > 7 || w.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoi(w);
  return true;
}

}  // namespace

int FaultFunctionOf(const std::string& word) {
  static const std::map<std::string, int> names = {
      {"place", kFnPlaceOrder},      {"cancel", kFnCancelOrder}, {"orders", kFnQueryOrders},
      {"trades", kFnQueryTrades},    {"positions", kFnQueryPositions}, {"funds", kFnQueryFunds},
      {"rows", 0}};
  auto it = names.find(word);
  if (it != names.end()) return it->second;
  int n = -1;
  // At most five digits name a function by number, e.g. "5011" gives 5011; anything else is -1.
  return word.size() <= 5 && Count(word, n) ? n : -1;
}

bool ParseFault(const std::vector<std::string>& words, int& functionNo, Fault& fault, std::string& error) {
  // The usage text stays in error on every false return; functionNo may already be set then.
  error = "usage: <function> drop|drop-after|refuse <code>|refuse-after <code>|delay <ms> [skip <n>]";
  Fault f;
  f.times = 1;
  size_t n = words.size();
  if (n < 2 || (functionNo = FaultFunctionOf(words[0])) < 0) return false;
  const std::string& kind = words[1];
  size_t at = 2;
  if (kind == "drop" || kind == "drop-after") {
    f.dropSession = true;
    f.afterHandler = kind == "drop-after";
  } else if (kind == "refuse" || kind == "refuse-after") {
    if (n < 3 || !Count(words[2], f.code)) return false;
    f.refuse = true;
    f.afterHandler = kind == "refuse-after";
    at = 3;
  } else if (kind == "delay") {
    // The handler runs at once; only its answer waits.
    if (n < 3 || !Count(words[2], f.delayMs)) return false;
    f.afterHandler = true;
    at = 3;
  } else {
    return false;
  }
  // Only one "skip <n>" pair may follow, e.g. "place refuse 12 skip 3"; other trailing words
  // reject the command.
  if (at + 2 == n && words[at] == "skip") {
    if (!Count(words[at + 1], f.skip)) return false;
  } else if (at != n) {
    return false;
  }
  fault = f;
  error.clear();
  return true;
}

}  // namespace vk::sim
