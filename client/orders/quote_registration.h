// Registration of order quotes (5450): the back end pushes quotes of the
// registered contracts. Always synchronous.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vk {

// "注册委托行情": exchange,contract then "|-2|1|".
int RegisterOrderQuote(const std::string& exchange, const std::string& contract, std::string& message);
// "注销委托行情": exchange,contract then "|-3|1|".
int UnregisterOrderQuote(const std::string& exchange, const std::string& contract, std::string& message);
// "注册委托行情(多条)": "exchange,contract;" for each item, then "|-1|1|". An
// empty list (sent at exit) unregisters everything.
int RegisterOrderQuoteList(const std::vector<std::pair<std::string, std::string>>& items, std::string& message);

}  // namespace vk
