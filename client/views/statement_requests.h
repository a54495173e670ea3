// Settlement statement and important notices: the requests the start-up
// needs (5472 statement, 5471 confirmation, 5470 notices).
#pragma once

#include <string>
#include <vector>

namespace vk {

// The statement of the last 5472 query, lines exactly as received.
std::vector<std::string>& StatementLines();

// kind "1" daily, "2" monthly. Synchronous; 1 or 0 with the text in `message`.
int QueryStatement(const std::string& kind, std::string& message);
int ConfirmStatement(std::string& message);
// Reply field 5 (the whole notice text) into `text`.
int QueryNotices(std::string& text, std::string& message);

}  // namespace vk
