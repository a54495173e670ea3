// The fault scenarios' text: one step a line, `#` to the end of a line is a
// comment, words separated by blanks. A step is a client action, a broker
// fault, a market move, a wait or an expectation; the runner
// (fault_scenarios_test.cpp) gives each verb its meaning. Parsing checks
// every verb and its words (a fault's as the broker's control pipe
// writes it, simbroker/fault_text.h), so a mistyped step fails on its own line
// before anything runs. Scenario files are UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk::scenarios {

struct Step {
  int line = 0;                    // 1-based line in the file
  std::string text;                // the line without its comment, trimmed
  std::vector<std::string> words;  // words[0] is the verb
  // Word i and everything after it, as written (an alert text with blanks).
  std::string Rest(size_t i) const;
};

struct Scenario {
  std::string name;  // the file's name without its folder and extension
  std::vector<Step> steps;
};

// False with "<name>:<line>: <why>" in `error` for a step that is not one
// of the format's.
bool ParseScenario(const std::string& name, std::string_view text, Scenario& out, std::string& error);

}  // namespace vk::scenarios
