// Finds string literals with non-ASCII bytes in core (non-ui) source files
// that are not wrapped in GBK(...), GBKC(...) or UTF8_TEXT(...). Core code
// keeps texts as GBK; a bare UTF-8 literal there would reach the wire, a
// file or a comparison in the wrong encoding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

// Problems in one source text, as "line N: <literal start>".
std::vector<std::string> FindBareLiterals(std::string_view source);

// Walks `root` for .h/.hpp/.cpp/.cc files outside ui/ folders, Qt-only
// programs and build folders; returns "path:line: ..." for every problem.
std::vector<std::string> FindBareLiteralsInTree(const std::string& root);

}  // namespace vk
