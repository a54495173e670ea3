/*
 * Scans C++ source text byte by byte for string literals that hold a byte of 0x80 or above and are
 * neither the argument of GBK, GBKC or UTF8_TEXT nor joined to such a literal. Comments and
 * character literals are stepped over. Each finding gives the literal's starting line and its
 * first bytes. The tree walk runs the scan on each header and source file below a root, leaves out
 * ui, build*, hidden and screen-only folders, and prefixes each finding with the file's relative
 * path.
 */
#include "platform/literal_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vk {
namespace {

bool IsIdent(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// True when the text just before `pos` (blanks and a literal prefix such as
// u8 skipped) is one of the allowed wrappers or the end of an allowed literal.
bool Wrapped(std::string_view src, size_t pos, bool previousAllowed, size_t previousEnd) {
  size_t i = pos;
  while (i > 0 && IsIdent(src[i - 1]) && (src[i - 1] == 'u' || src[i - 1] == '8' || src[i - 1] == 'L' ||
                                          src[i - 1] == 'U' || src[i - 1] == 'R'))
    --i;
  while (i > 0 && (src[i - 1] == ' ' || src[i - 1] == '\t' || src[i - 1] == '\n' || src[i - 1] == '\r')) --i;
  // previousEnd is the index just past the previous literal's closing quote, so reaching it means
  // only blanks separate the two literals.
  if (previousAllowed && i == previousEnd) return true;  // "a" "b" concatenation
  if (i == 0 || src[i - 1] != '(') return false;
  --i;
  while (i > 0 && (src[i - 1] == ' ' || src[i - 1] == '\t')) --i;
  size_t end = i;
  while (i > 0 && IsIdent(src[i - 1])) --i;
  std::string_view word = src.substr(i, end - i);
  // E.g. GBK("...") with the quote at 4: the '(' at 3 is passed, and the word between the start of
  // the text and it is GBK.
  return word == "GBK" || word == "GBKC" || word == "UTF8_TEXT";
}

}  // namespace

std::vector<std::string> FindBareLiterals(std::string_view src) {
  std::vector<std::string> problems;
  size_t line = 1;
  bool previousAllowed = false;
  size_t previousEnd = std::string_view::npos;
  for (size_t i = 0; i < src.size(); ++i) {
    char c = src[i];
    if (c == '\n') {
      ++line;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') ++i;
      // Steps back onto the newline, so the loop's ++i lands on it and the line count sees it.
      --i;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      size_t end = src.find("*/", i + 2);
      if (end == std::string_view::npos) end = src.size();
      for (size_t j = i; j < end; ++j)
        if (src[j] == '\n') ++line;
      // i lands on the closing '/', or past the end when the comment never closes, so the loop's
      // ++i resumes after the comment.
      i = end + 1;
      continue;
    }
    if (c == '\'' && !(i > 0 && IsIdent(src[i - 1]) && src[i - 1] >= '0' && src[i - 1] <= '9')) {
      // character literal (a digit separator like 1'000 is skipped above)
      size_t j = i + 1;
      while (j < src.size() && src[j] != '\'' && src[j] != '\n') j += (src[j] == '\\') ? 2 : 1;
      i = j;
      continue;
    }
    if (c != '"') continue;
    size_t startLine = line;
    size_t start = i;
    // A quote right after R starts a raw string, which ends only at ')' followed by the delimiter
    // between the quote and '(' and then a quote.
    bool raw = i > 0 && src[i - 1] == 'R';
    size_t end;
    if (raw) {
      size_t paren = src.find('(', i);
      std::string delim = ")" + std::string(src.substr(i + 1, paren - i - 1)) + "\"";
      end = src.find(delim, paren);
      end = end == std::string_view::npos ? src.size() : end + delim.size() - 1;
    } else {
      end = i + 1;
      while (end < src.size() && src[end] != '"' && src[end] != '\n') end += (src[end] == '\\') ? 2 : 1;
    }
    if (end > src.size()) end = src.size();
    bool nonAscii = false;
    for (size_t j = start; j < end; ++j) {
      if (static_cast<unsigned char>(src[j]) >= 0x80) nonAscii = true;
      if (src[j] == '\n') ++line;
    }
    bool allowed = Wrapped(src, start, previousAllowed, previousEnd);
    if (nonAscii && !allowed) {
      problems.push_back("line " + std::to_string(startLine) + ": " +
                         std::string(src.substr(start, std::min<size_t>(end - start + 1, 40))));
    }
    previousAllowed = allowed;
    // Every literal, ASCII or not, updates these, so a concatenation counts as allowed only when
    // the literal before it was.
    previousEnd = end + 1;
    i = end;
  }
  return problems;
}

std::vector<std::string> FindBareLiteralsInTree(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> problems;
  // Folders whose code is all screen code (Qt programs): texts there are UTF-8.
  const std::vector<std::string> screenOnly = {"refitter"};
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    if (it->is_directory()) {
      std::string rel = fs::relative(p, root).string();
      if (name == "ui" || name.rfind("build", 0) == 0 || name.front() == '.' ||
          std::find(screenOnly.begin(), screenOnly.end(), rel) != screenOnly.end())
        it.disable_recursion_pending();
      continue;
    }
    std::string ext = p.extension().string();
    if (ext != ".h" && ext != ".hpp" && ext != ".cpp" && ext != ".cc") continue;
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    for (const auto& problem : FindBareLiterals(ss.str()))
      problems.push_back(fs::relative(p, root).string() + ":" + problem);
  }
  return problems;
}

}  // namespace vk
