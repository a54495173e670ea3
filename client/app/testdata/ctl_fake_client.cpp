// A stand-in for Velkora60 that velkora60-ctl starts in its exit-status
// test: it reads the command text (its last argument) and plays the script
// of VK_FAKE_CLIENT to the controlling program, words separated by blanks:
//   codes        the trading-code list (no codes)
//   outcome:N    an order outcome (1 placed, 0 not placed, 2 unknown)
//   end          the end message
//   exit:N       exit with status N (default 0)
// When VK_FAKE_CLIENT_MARK names a file, the file is made first: the test
// sees whether the client was started at all.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "client/app/command_channel.h"

int main(int argc, char** argv) {
  using namespace vk::cmdline;
  if (const char* mark = std::getenv("VK_FAKE_CLIENT_MARK")) {
    if (FILE* f = std::fopen(mark, "w")) std::fclose(f);
  }
  if (argc < 2) return 9;
  std::string text = argv[argc - 1];
  Command c = ParseCommandText(text.substr(text.find('|')));
  int status = 0;
  {
    SocketController controller(ChannelFolder());
    std::istringstream script(std::getenv("VK_FAKE_CLIENT") ? std::getenv("VK_FAKE_CLIENT") : "");
    std::string word;
    while (script >> word) {
      if (word == "codes") controller.SendCopyData(c.window, 1, c.codesMessage, EncodeTradeCodeList({}));
      if (word.rfind("outcome:", 0) == 0) controller.SendMessage(c.window, c.outcomeMessage, std::atoi(word.c_str() + 8), 0);
      if (word == "end") controller.SendMessage(c.window, c.endMessage, 0, 0);
      if (word.rfind("exit:", 0) == 0) status = std::atoi(word.c_str() + 5);
    }
  }  // the controller sends everything before the process ends
  return status;
}
