// The command-line interface between instances: another program drives the
// client by starting it with "|1001|...|" (log in, report the trading codes,
// place an order, report its outcome and the end) or by handing a running
// client a further 1001 or a 1002 (quit) through a later instance.
//
// Plain logic: the record formats, the parsing and its refusals, what is sent
// to the controlling program and how the main window handles a command. The
// transport (local sockets on this host) is in command_channel.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/requests/requests.h"
#include "client/requests/trading_records.h"
#include "protocol/functions.h"

namespace vk::cmdline {

constexpr size_t kCommandRecordSize = 796;
constexpr size_t kTradeCodeEntrySize = 12;
// System code whose controlling program wants the main window's handle in
// place of the trading-code list.
constexpr char kHandleOnlySystemCode[] = "svelDHWT";

// The order values of fields 5 to 11, in this order.
enum OrderValue : int { kContract, kTradeCode, kBuySell, kOpenClose, kHedge, kPrice, kQuantity, kOrderValues };

struct Command {
  int32_t function = 0;
  std::string reserved3;  // field 3, at most 32 bytes
  std::string reserved4;  // field 4, at most 511 bytes
  std::array<std::string, kOrderValues> order;  // fields 5-11, at most 19 bytes each
  int32_t confirm = 0;         // field 12: non-zero places the order directly
  int32_t window = 0;          // field 13: the controlling program
  int32_t codesMessage = 0;    // field 14: trading-code list (or main window handle)
  int32_t endMessage = 0;      // field 15
  int32_t outcomeMessage = 0;  // field 16
  std::string customerNo, password, systemCode;  // fields 17-19, at most 19 bytes each
  int32_t skipStatement = 0;   // field 20
  int32_t skipNotices = 0;     // field 21
};

using CommandRecord = std::array<uint8_t, kCommandRecordSize>;

// Parses the command text (from the first '|' of the command line on);
// texts are cut to their limits on a character boundary.
Command ParseCommandText(std::string_view text);
// The 796-byte little-endian record and back. Decoding reads each text up
// to its first NUL within its slot.
CommandRecord EncodeCommandRecord(const Command& command);
Command DecodeCommandRecord(const CommandRecord& record);
// u32 count, then per trading code: first byte of the exchange code, a zero
// byte, the trading code in 10 bytes (NUL-padded, cut at 10).
std::vector<uint8_t> EncodeTradeCodeList(const std::vector<TradeCodeInfo>& codes);

// The command-line state of this process, decided once at start-up.
struct State {
  bool mode = false;  // command-line mode
  Command command;
};
const State& CurrentState();
// The login password of the command, once taken from a safer source.
void ReplaceCommandPassword(const std::string& password);
// Tests only: back to "no command line".
void ResetState();

// Hands the record to the first instance; false when it cannot be found.
using HandOver = std::function<bool(const CommandRecord& record)>;

// Decides what this instance does with its command line: 1 go on starting,
// 0 end. `commandLine` is the whole process command line (program path
// first); `message` gets the reason (never shown).
int ProcessCommandLine(bool useCommandLine, std::string_view commandLine, bool firstInstance,
                       const HandOver& handOver, std::string& message);

// Login prefill and the two skips (neutral values outside command-line mode).
void GetLoginPrefill(std::string& customerNo, std::string& password, std::string& systemCode);
bool SkipSettlement();
bool SkipLoginInformation();

// The controlling program as the client sees it: a window that takes
// messages (number + two parameters) and copy-data (data number + bytes,
// first parameter the sender's handle).
class Controller {
 public:
  virtual ~Controller() = default;
  virtual bool SendMessage(int32_t window, int32_t message, int64_t first, int64_t second) = 0;
  virtual bool SendCopyData(int32_t window, int64_t sender, int32_t dataNumber, const std::vector<uint8_t>& data) = 0;
};

// When the main window has opened: the trading-code list (or the main
// window's handle) to the controlling program, then the command itself to
// the main window through `deliverToMainWindow`.
void AnnounceMainWindow(int64_t mainWindowHandle, const std::vector<TradeCodeInfo>& codes, Controller& controller,
                        const std::function<void(const CommandRecord&)>& deliverToMainWindow);
// Outcome of one place-order request and the end: 1 placed, 0 not placed,
// 2 unknown (the link failed while the order was on its way; 1 or 0 follows
// once the account has been read again). Never a failure for an order that
// may be live.
void ReportOrderOutcome(int outcome, Controller& controller);
void ReportEnd(Controller& controller);

// What the main window does for a command.
struct CommandActions {
  // PlaceOrder with caller tag 1; returns its result (<= 0: not sent) and
  // fills `message` when it could not be sent.
  std::function<int(const OrderRequest& order, std::string& message)> placeOrder;
  std::function<void(const std::array<std::string, kOrderValues>& values)> openQuickOrder;
  std::function<void()> quit;
};

// The main window's handling of a handed-over command record; everything it
// has to say goes to the log.
void HandleCommand(const CommandRecord& record, bool popupTicketMode, const CommandActions& actions);

}  // namespace vk::cmdline
