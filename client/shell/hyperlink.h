// The broker name label as a hyperlink: a click opens the broker's web
// address with the desktop's "open" action; when that fails, with the
// program registered for web pages; when that fails too, a beep and a box
// "Unable to open hyperlink:" with the text of the open action's error.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vk::shell {

struct HyperlinkOps {
  // The desktop's open action: a value above 32 means success, anything else
  // is an error code of the table below.
  std::function<int(const std::string& address)> shellOpen;
  // Command line of the program registered for web pages (empty: none).
  std::function<std::string()> webHandlerCommand;
  // Starts a program with these arguments (never through a shell).
  std::function<bool(const std::vector<std::string>& argv)> run;
  std::function<void()> beep;
};

// Text for an error code of the open action.
std::string HyperlinkErrorText(int code);

// The handler's command line cut where "\"%1\"", or else "%1" (or a desktop
// entry field code %u %U %f %F), begins, split into arguments like a desktop
// entry's Exec line, with the address appended as one more argument.
std::vector<std::string> HandlerArguments(const std::string& command, const std::string& address);

// True when the address was opened; otherwise the box has been shown.
bool OpenHyperlink(const std::string& address, const HyperlinkOps& ops);

// The host's operations: xdg-open; the Exec line of the desktop file that
// `xdg-mime query default text/html` names.
HyperlinkOps HostHyperlinkOps();

}  // namespace vk::shell
