// velkora60-ctl: drives the trading client from a script.
//
//   velkora60-ctl start [options] CONTRACT TRADECODE BUYSELL OPENCLOSE HEDGE PRICE QUANTITY
//       starts the client with a 1001 command and stays until it ends,
//       printing what the client reports: the trading-code list, the outcome
//       of every order placed, and the end. Refused while a client runs: a
//       running client (maybe logged in to another account) would take the
//       command as a hand-over and place the order itself.
//   velkora60-ctl order [options] CONTRACT TRADECODE BUYSELL OPENCLOSE HEDGE PRICE QUANTITY
//       hands the running client another order (through a later instance).
//   velkora60-ctl quit [options]
//       tells the running client to end (1002).
//
// Options: --client PATH (the Velkora60 program; default: next to this
// tool), --root DIR (its data root), --customer NO, --system CODE,
// --confirm 0|1 (1: place directly, 0: open the quick-order panel;
// default 1), --skip-statement, --skip-notices. The login password is never
// put on a command line: the client reads one line of the standard input,
// which it shares with this tool (from a terminal: asked for, not echoed).
//
// The exit status says what happened (CtlExit, command_channel.h; the
// README lists them), so a script never retries an order that was placed.
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/app/command_channel.h"
#include "client/shell/settings.h"
#include "platform/named_lock.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

using namespace vk::cmdline;

// Message numbers the controlling window is told about.
constexpr int32_t kCodesMessage = 0x8001, kEndMessage = 0x8002, kOutcomeMessage = 0x8003;

int Usage() {
  std::fprintf(stderr,
               "usage: velkora60-ctl start|order [options] CONTRACT TRADECODE BUYSELL OPENCLOSE HEDGE PRICE QUANTITY\n"
               "       velkora60-ctl quit [options]\n"
               "options: --client PATH --root DIR --customer NO --system CODE --confirm 0|1\n"
               "         --skip-statement --skip-notices\n");
  return kExitUsage;
}

bool Plain(const std::string& v) { return v.find('|') == std::string::npos; }

std::string SelfFolder() {
  const std::string folder = vk::ProgramFolder();
  return folder.empty() ? "." : folder;
}

// What the client reported of its orders: outcomes 1 placed, 0 not
// placed, 2 unknown (followed by 1 or 0 once the client has read its
// account again).
struct Outcomes {
  int failed = 0;
  int unknown = 0;  // unknown outcomes not followed by their settled one yet

  void Add(int64_t outcome) {
    if (outcome == 2) {
      ++unknown;
      return;
    }
    if (unknown > 0) --unknown;
    if (outcome != 1) ++failed;
  }
  int Exit() const { return unknown > 0 ? kExitUnknown : failed > 0 ? kExitNotPlaced : kExitDone; }
};

void PrintFrame(const Frame& f) {
  if (f.kind == kFrameCopyData && f.number == kCodesMessage) {
    uint32_t n = 0;
    if (f.data.size() >= 4) n = f.data[0] | f.data[1] << 8 | f.data[2] << 16 | static_cast<uint32_t>(f.data[3]) << 24;
    if (f.data.size() < 4 + static_cast<size_t>(n) * kTradeCodeEntrySize) n = 0;
    std::printf("trade-codes %u main-window %lld\n", n, static_cast<long long>(f.first));
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = f.data.data() + 4 + i * kTradeCodeEntrySize;
      std::printf("trade-code %c %.10s\n", e[0] ? e[0] : '-', reinterpret_cast<const char*>(e + 2));
    }
  } else if (f.kind == kFrameMessage && f.number == kCodesMessage) {
    std::printf("main-window %lld\n", static_cast<long long>(f.first));
  } else if (f.kind == kFrameMessage && f.number == kOutcomeMessage) {
    std::printf("order-outcome %s\n", f.first == 1 ? "success" : f.first == 2 ? "unknown" : "failure");
  } else if (f.kind == kFrameMessage && f.number == kEndMessage) {
    std::printf("end\n");
  } else {
    std::printf("unknown kind %u number %d\n", f.kind, f.number);
  }
  std::fflush(stdout);
}

// A client runs for this user: it holds the instance lock from its start
// (login included), and its main window answers on the instance socket.
bool ClientRuns(const std::string& folder) {
  return vk::NamedLock::Exists(vk::shell::ProgramTitle()) || FirstInstanceAnswers(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string verb = argv[1];
  if (verb != "start" && verb != "order" && verb != "quit") return Usage();
  std::string client = SelfFolder() + "/Velkora60", root, customer, system = "svelkora";
  std::string confirm = "1", skipStatement = "0", skipNotices = "0";
  std::vector<std::string> order;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (a == "--client" || a == "--root" || a == "--customer" || a == "--system" || a == "--confirm") {
      std::string& out = a == "--client" ? client : a == "--root" ? root : a == "--customer" ? customer
                                                  : a == "--system" ? system : confirm;
      if (!value(out)) return Usage();
    } else if (a == "--skip-statement") {
      skipStatement = "1";
    } else if (a == "--skip-notices") {
      skipNotices = "1";
    } else {
      order.push_back(a);
    }
  }
  if (order.size() != (verb == "quit" ? 0u : 7u)) return Usage();
  if (confirm != "0" && confirm != "1") return Usage();
  for (const auto& v : order)
    if (!Plain(v)) return Usage();
  if (!Plain(customer) || !Plain(system) || !Plain(confirm)) return Usage();

  const std::string folder = ChannelFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "velkora60-ctl: no private runtime folder\n");
    return kExitToolFailed;
  }
  // A further order or the quit goes to a running client only: started on
  // its own, the client would take the order as its first command. A start
  // goes to no running client: it would place the order as a hand-over.
  if (verb == "start" && ClientRuns(folder)) {
    std::fprintf(stderr, "velkora60-ctl: a client is already running; nothing was started\n");
    return kExitRunning;
  }
  if (verb != "start" && !FirstInstanceAnswers(folder)) {
    std::fprintf(stderr, "velkora60-ctl: no running client answers in %s\n", folder.c_str());
    return kExitRunning;
  }
  const int32_t window = static_cast<int32_t>(getpid());
  std::string text = verb == "quit" ? "|1002|" : "|1001|||";
  if (verb != "quit") {
    for (const auto& v : order) text += v + "|";
    text += confirm + "|";
    if (verb == "start") {
      text += std::to_string(window) + "|" + std::to_string(kCodesMessage) + "|" + std::to_string(kEndMessage) + "|" +
              std::to_string(kOutcomeMessage) + "|" + customer + "|" + kPasswordFromStdin + "|" + system + "|" +
              skipStatement + "|" + skipNotices + "|";
    } else {
      text += "0|0|0|0|" + customer + "||" + system + "|0|0|";
    }
  }
  std::vector<std::string> args = {client};
  if (!root.empty()) {
    args.push_back("--root");
    args.push_back(root);
  }
  args.push_back(text);

  Listener listener;
  std::atomic<bool> ended{false};
  std::mutex printing;
  Outcomes outcomes;
  if (verb == "start") {
    if (!ListenAsController(
            listener, folder, window,
            [&](const Frame& f) {
              std::lock_guard lock(printing);
              PrintFrame(f);
              if (f.kind == kFrameMessage && f.number == kOutcomeMessage) outcomes.Add(f.first);
              if (f.kind == kFrameMessage && f.number == kEndMessage) ended = true;
            },
            geteuid())) {
      std::fprintf(stderr, "velkora60-ctl: cannot listen in %s\n", folder.c_str());
      return kExitToolFailed;
    }
  }
  pid_t pid = 0;
  int error = 0;
  if (!vk::StartProcess(client, args, "", &pid, &error)) {
    std::fprintf(stderr, "velkora60-ctl: cannot start %s: %s\n", client.c_str(), std::strerror(error));
    return kExitToolFailed;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (verb == "start") {
    // The end message is sent before the client exits; give the listener
    // a moment to print it.
    for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    listener.Close();
    if (!ended) {
      std::printf("client-exited %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      std::fflush(stdout);
      return kExitClientFailed;
    }
    std::lock_guard lock(printing);
    return outcomes.Exit();
  }
  // The later instance exits 0 once the running client has the command.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kExitDone : kExitClientFailed;
}
