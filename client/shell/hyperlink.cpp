/*
 * Opens a hyperlink on the host, reporting failure with numeric codes: above 32 means success, 32
 * or below picks a text from HyperlinkErrorText. OpenHyperlink first tries ops.shellOpen. It then
 * tries the default text/html handler, whose desktop entry's Exec line HandlerArguments turns into
 * an argv for ops.run. Last, it beeps and shows a warning. HostHyperlinkOps supplies host versions
 * of these operations, built on xdg-open and xdg-mime.
 */
#include "client/shell/hyperlink.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/prompts.h"
#include "platform/process.h"

namespace vk::shell {
namespace {

// Splits an Exec-style command line: blanks separate arguments, double
// quotes group, a backslash escapes the next character inside quotes.
std::vector<std::string> SplitCommand(const std::string& command) {
  std::vector<std::string> out;
  std::string cur;
  // `have` records that a quote was seen, so `a "" b` still yields the empty middle argument.
  bool inQuotes = false, have = false;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (inQuotes) {
      // A backslash that ends the string falls to the else branch and is kept as a literal
      // character.
      if (c == '\\' && i + 1 < command.size()) {
        cur += command[++i];
      } else if (c == '"') {
        inQuotes = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      inQuotes = true;
      have = true;
    } else if (c == ' ' || c == '\t') {
      // Runs of blanks produce no empty arguments.
      if (have || !cur.empty()) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
    }
  }
  // An unterminated quote still ends the last argument.
  if (have || !cur.empty()) out.push_back(cur);
  return out;
}

std::string ReadLine(FILE* f) {
  char buf[512];
  // Reads at most 511 characters; end of file or an error gives an empty line.
  if (!std::fgets(buf, sizeof buf, f)) return {};
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string ExecOfDesktopFile(const std::string& name) {
  // A name containing '/' is refused, so the lookup stays inside the applications folders.
  if (name.empty() || name.find('/') != std::string::npos) return {};
  std::vector<std::string> dirs;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome) dirs.push_back(dataHome);
  else if (home) dirs.push_back(std::string(home) + "/.local/share");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  // Using <= also handles the last piece; empty pieces are skipped: "/a::/b" gives "/a" and "/b".
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) dirs.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  for (const auto& dir : dirs) {
    std::ifstream in(dir + "/applications/" + name);
    if (!in) continue;
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
      // Exec counts only inside the [Desktop Entry] group. The first folder whose file has one
      // wins, and field codes stay in the result for HandlerArguments.
      if (!line.empty() && line[0] == '[') inEntry = line == "[Desktop Entry]";
      if (inEntry && line.rfind("Exec=", 0) == 0) return line.substr(5);
    }
  }
  return {};
}

}  // namespace

std::string HyperlinkErrorText(int code) {
  switch (code) {
    case 0: return "The operating system is out\nof memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied\naccess to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26: return "A sharing violation occurred. ";
    case 27: return "The filename association is\nincomplete or invalid.";
    case 28: return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30: return "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
    case 31: return "There is no application associated\nwith the given filename extension.";
    case 32: return "The specified dynamic-link library was not found.";
    default: return "Unknown Error (" + std::to_string(code) + ") occurred.";
  }
}

std::vector<std::string> HandlerArguments(const std::string& command, const std::string& address) {
  // The cut is the earliest of "%1" (its quoted form is looked for first) and %u, %U, %f or %F.
  // npos is the largest size_t, so any match lowers it. Everything after the cut is dropped and
  // the address is appended: "browser --new %u" gives {"browser", "--new", address}.
  size_t cut = command.find("\"%1\"");
  if (cut == std::string::npos) cut = command.find("%1");
  for (const char* code : {"%u", "%U", "%f", "%F"}) cut = std::min(cut, command.find(code));
  std::vector<std::string> argv = SplitCommand(command.substr(0, cut));
  // An empty or blank command gives an empty argv, which the caller never runs.
  if (argv.empty()) return argv;
  argv.push_back(address);
  return argv;
}

bool OpenHyperlink(const std::string& address, const HyperlinkOps& ops) {
  // Without shellOpen the code is 31, the no-association text.
  int code = ops.shellOpen ? ops.shellOpen(address) : 31;
  if (code > 32) return true;
  std::string command = ops.webHandlerCommand ? ops.webHandlerCommand() : std::string();
  if (!command.empty()) {
    std::vector<std::string> argv = HandlerArguments(command, address);
    if (!argv.empty() && ops.run && ops.run(argv)) return true;
  }
  if (ops.beep) ops.beep();
  // The text shows shellOpen's code even when the handler also failed.
  GetPrompts().Show("Unable to open hyperlink:\n\n" + HyperlinkErrorText(code), "Velkora60", PromptButtons::Ok,
                    PromptIcon::Warning);
  return false;
}

HyperlinkOps HostHyperlinkOps() {
  HyperlinkOps ops;
  ops.shellOpen = [](const std::string& address) {
    int error = 0;
    // Success here only means xdg-open started; a failure's errno becomes code 2, 5 or 8, any
    // other errno 31.
    if (StartProcess("/usr/bin/xdg-open", {"xdg-open", address}, "", nullptr, &error)) return 33;
    switch (error) {
      case ENOENT: return 2;
      case EACCES: return 5;
      case ENOMEM: return 8;
      default: return 31;
    }
  };
  ops.webHandlerCommand = [] {
    // A fixed command line: nothing from outside reaches the shell here.
    FILE* f = popen("xdg-mime query default text/html 2>/dev/null", "r");
    if (!f) return std::string();
    std::string desktop = ReadLine(f);
    pclose(f);
    // The first line of xdg-mime's output names the desktop file.
    return ExecOfDesktopFile(desktop);
  };
  ops.run = [](const std::vector<std::string>& argv) {
    std::string program = argv[0];
    // A bare program name is taken from /usr/bin instead of being searched on PATH.
    if (program.find('/') == std::string::npos) program = "/usr/bin/" + program;
    return StartProcess(program, argv, "");
  };
  return ops;
}

}  // namespace vk::shell
