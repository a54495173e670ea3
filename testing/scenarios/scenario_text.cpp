/*
 * Turns scenario text into a Scenario, one Step per non-blank line. ParseScenario cuts each line
 * at '#', trims it, splits it on blanks and tabs, and hands the Step to CheckStep. CheckStep picks
 * the rule by the first word and checks the word count and the form of each word. Parsing stops at
 * the first bad step and reports it as "<name>:<line>: <why>". Step::Rest gives back the tail of a
 * line with its own spacing.
 */
#include "testing/scenarios/scenario_text.h"

#include <cctype>
#include <map>

#include "simbroker/fault_text.h"

namespace vk::scenarios {
namespace {

// True for 1 to 9 ASCII digits, so a count is at most 999999999 and fits a 32-bit int; signs,
// blanks and an empty word are refused.
bool IsCount(const std::string& w) {
  if (w.empty() || w.size() > 9) return false;
  for (char c : w)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A price in yuan: digits with at most one point.
bool IsPrice(const std::string& w) {
  // Accepts "12.5" and "7"; refuses ".5", "5.", "1.2.3", "-1" and "". On empty input, digits is 0,
  // so front() is never reached.
  int points = 0, digits = 0;
  for (char c : w) {
    if (c == '.') {
      ++points;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      ++digits;
    } else {
      return false;
    }
  }
  return digits > 0 && points <= 1 && w.front() != '.' && w.back() != '.';
}

// Exact, case-sensitive match against each listed word.
bool OneOf(const std::string& w, std::initializer_list<const char*> words) {
  for (const char* x : words)
    if (w == x) return true;
  return false;
}

// Empty when the step is well formed, else why not.
std::string CheckStep(const Step& s) {
  const auto& w = s.words;
  // w[0] needs at least one word; ParseScenario only calls this for a trimmed line that is not
  // blank, so words is never empty.
  const std::string& verb = w[0];
  size_t n = w.size();
  if (verb == "quote") {
    // n counts the verb: "quote C 3500.2 3500.4" has 4 words, and adding both lot counts makes 6.
    // The contract word is not checked.
    if ((n != 4 && n != 6) || !IsPrice(w[2]) || !IsPrice(w[3]) || (n == 6 && (!IsCount(w[4]) || !IsCount(w[5]))))
      return "usage: quote <contract> <bid> <ask> [<bid lots> <ask lots>]";
    return {};
  }
  // An optional seventh word names a contract and is not checked.
  if (verb == "place") {
    if ((n != 6 && n != 7) || !OneOf(w[2], {"buy", "sell"}) || !OneOf(w[3], {"open", "close", "closetoday"}) ||
        !IsPrice(w[4]) || !IsCount(w[5]))
      return "usage: place <name> buy|sell open|close|closetoday <price> <lots> [<contract>]";
    return {};
  }
  if (verb == "cancel") return n == 2 ? std::string() : "usage: cancel <name>";
  if (verb == "send-parked") return n == 2 ? std::string() : "usage: send-parked <name>";
  // park takes 6 words and cond takes 7, the last being the trigger price. Neither allows
  // closetoday.
  if (verb == "park" || verb == "cond") {
    size_t want = verb == "park" ? 6 : 7;
    if (n != want || !OneOf(w[2], {"buy", "sell"}) || !OneOf(w[3], {"open", "close"}) || !IsPrice(w[4]) ||
        !IsCount(w[5]) || (verb == "cond" && !IsPrice(w[6])))
      return "usage: park <name> buy|sell open|close <price> <lots>, cond <name> ... <lots> <trigger at or above>";
    return {};
  }
  if (verb == "transfer") {
    // The amount uses the price form: digits with at most one point.
    if (n != 4 || !OneOf(w[2], {"in", "out"}) || !IsPrice(w[3])) return "usage: transfer <name> in|out <amount>";
    return {};
  }
  if (verb == "query") {
    return n == 2 && OneOf(w[1], {"orders", "trades", "positions", "funds"})
               ? std::string()
               : "usage: query orders|trades|positions|funds";
  }
  if (verb == "abort" || verb == "drop" || verb == "check" || verb == "cancel-all")
    return n == 1 ? std::string() : "usage: " + verb;
  // The words after the verb are checked by the broker's own fault parser. Its parsed number and
  // fault are thrown away; only success or its error text counts here.
  if (verb == "fault") {
    int fn = 0;
    sim::Fault fault;
    std::string error;
    return sim::ParseFault({w.begin() + 1, w.end()}, fn, fault, error) ? std::string() : "fault " + error;
  }
  if (verb == "cut-reports") return n == 2 && IsCount(w[1]) ? std::string() : "usage: cut-reports <n>";
  if (verb == "restart") return n == 1 || (n == 2 && IsCount(w[1])) ? std::string() : "usage: restart [<ms down>]";
  if (verb == "wait") {
    return n == 2 && (OneOf(w[1], {"done", "resync", "reconnected", "settled"}) || IsCount(w[1]))
               ? std::string()
               : "usage: wait done|resync|reconnected|settled|<ms>";
  }
  if (verb == "expect") {
    const char* usage =
        "usage: expect <name> unknown|placed|not-placed|refused|transferred|not-transferred|status <c>|filled <n>, "
        "expect unknowns|orders|trades|sessions|reconnects <n>, expect alert <text>";
    // Refuses "expect" alone and two-word forms such as "expect orders".
    if (n < 3) return usage;
    // Any text is accepted from the third word on; Rest(2) gets it back with its blanks.
    if (w[1] == "alert") return {};
    if (OneOf(w[1], {"unknowns", "orders", "trades", "sessions", "reconnects"})) return n == 3 && IsCount(w[2]) ? "" : usage;
    if (n == 3 && OneOf(w[2], {"unknown", "placed", "not-placed", "refused", "transferred", "not-transferred"}))
      return {};
    // status takes a single-character code.
    if (n == 4 && w[2] == "status" && w[3].size() == 1) return {};
    if (n == 4 && w[2] == "filled" && IsCount(w[3])) return {};
    return usage;
  }
  return "unknown step '" + verb + "'";
}

}  // namespace

// Finds each of the first i words in text in order, moving past each one. It then skips blanks.
// Example: in "expect alert  a  b", Rest(2) moves to position 12 and returns "a  b". If i is at or
// past the last word, the result is empty.
std::string Step::Rest(size_t i) const {
  // Find the start of word i in the text.
  size_t pos = 0;
  for (size_t k = 0; k < i && k < words.size(); ++k) {
    pos = text.find(words[k], pos) + words[k].size();
  }
  size_t start = text.find_first_not_of(" \t", pos);
  return start == std::string::npos ? std::string() : text.substr(start);
}

bool ParseScenario(const std::string& name, std::string_view text, Scenario& out, std::string& error) {
  // out is reset first, so on failure it holds only the steps before the bad line.
  out = Scenario{};
  out.name = name;
  int lineNo = 0;
  size_t pos = 0;
  // Uses <= so that a last line without '\n' is still read. The loop ends on the break once the
  // final piece has been handled.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    // A '#' cuts the line wherever it is, even inside an alert's text.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
      if (end == text.size()) break;
      continue;
    }
    size_t last = line.find_last_not_of(" \t\r");
    Step step;
    step.line = lineNo;
    // Trimming '\r' lets CRLF files parse the same as LF files.
    step.text = line.substr(first, last - first + 1);
    for (size_t p = 0; p < step.text.size();) {
      size_t b = step.text.find_first_not_of(" \t", p);
      if (b == std::string::npos) break;
      size_t e = step.text.find_first_of(" \t", b);
      if (e == std::string::npos) e = step.text.size();
      step.words.push_back(step.text.substr(b, e - b));
      p = e;
    }
    std::string why = CheckStep(step);
    if (!why.empty()) {
      error = name + ":" + std::to_string(lineNo) + ": " + why;
      return false;
    }
    out.steps.push_back(std::move(step));
    if (end == text.size()) break;
  }
  // A file with nothing but comments and blank lines is refused.
  if (out.steps.empty()) {
    error = name + ": no steps";
    return false;
  }
  return true;
}

}  // namespace vk::scenarios
