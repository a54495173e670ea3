// Loads the contract table at start-up: from the local cache when it was
// written for the same trading date, else with the contract query (5008),
// which then rewrites the cache.
#pragma once

#include <string>

namespace vk::shell {

// 1 when the table holds the contracts; 0 with the text in `message`.
int LoadContractTable(const std::string& tradingDate, std::string& message);

}  // namespace vk::shell
