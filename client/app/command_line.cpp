/*
 * Turns command text into a Command, packs it into the fixed 796-byte record and back, and keeps
 * the process-wide State that later calls consult. ProcessCommandLine decides at start-up: a first
 * instance stores its 1001 command and sets mode, and a later instance encodes its command and
 * hands it over. Once the main window exists, AnnounceMainWindow, ReportOrderOutcome and ReportEnd
 * send to the controlling program only in command-line mode, and only with a non-zero window and
 * message number. HandleCommand decodes a handed-over record, then logs it and places the order,
 * opens the quick panel or quits.
 */
#include "client/app/command_line.h"

#include <algorithm>
#include <cstring>

#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "client/requests/order_outcomes.h"
#include "platform/gbk.h"
#include "protocol/record.h"

namespace vk::cmdline {
namespace {

// The one State of the process. ProcessCommandLine and ReplaceCommandPassword write it, ResetState
// clears it, and every reporting and prefill call reads it.
State g_state;

// Record offsets.
constexpr size_t kOffFunction = 0, kOffReserved3 = 4, kOffReserved4 = 54, kOffWindow = 568, kOffCodesMessage = 572,
                 kOffEndMessage = 576, kOffOutcomeMessage = 580, kOffLogin = 584, kOffSkipStatement = 644,
                 kOffSkipNotices = 648, kOffOrder = 652, kOffConfirm = 792;
// Slot layout: reserved3 uses 4-53 and reserved4 uses 54-565, so bytes 566-567 stay zero before
// the window at 568. Three 20-byte login slots fill 584-643. Seven 20-byte order slots fill
// 652-791, and confirm at 792-795 ends the record at 796.
constexpr size_t kReserved3Slot = 50, kReserved4Slot = 512, kValueSlot = 20;
// The value limits are one byte less than their slot, so a NUL always follows the value. reserved3
// is held to 32 bytes, well inside its 50-byte slot.
constexpr size_t kReserved3Limit = 32, kReserved4Limit = 511, kValueLimit = 19;

// Keeps at most `limit` bytes without splitting a two-byte character. For example, 18 ASCII bytes
// followed by a two-byte character, cut at 19, keep only the 18.
std::string Cut(std::string_view text, size_t limit) {
  return std::string(text.substr(0, GbkSafePrefix(text, limit)));
}

// Writes the value little-endian through its unsigned form, so -2 is stored as FE FF FF FF.
void PutI32(CommandRecord& r, size_t at, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t GetI32(const CommandRecord& r, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(r[at + i]) << (8 * i);
  return static_cast<int32_t>(u);
}
// The slot keeps at least one closing NUL.
void PutText(CommandRecord& r, size_t at, size_t slot, const std::string& text) {
  // Writes slot-1 bytes at most and copies no terminator. The zero-filled record supplies the
  // closing NUL.
  std::string cut = Cut(text, slot - 1);
  std::memcpy(r.data() + at, cut.data(), cut.size());
}
std::string GetText(const CommandRecord& r, size_t at, size_t slot) {
  const char* p = reinterpret_cast<const char*>(r.data() + at);
  // strnlen stops at the slot's end, so a record from another program without a NUL cannot make
  // the read run into the next slot.
  return std::string(p, strnlen(p, slot));
}

int32_t FieldNumber(std::string_view text, int n) { return static_cast<int32_t>(GetFieldNumber(text, n)); }

}  // namespace

// Field 1 is the empty text before the leading '|', so field 2 is the function. For "|1001|r3|"
// that gives function 1001 and reserved3 "r3".
Command ParseCommandText(std::string_view text) {
  Command c;
  c.function = FieldNumber(text, 2);
  c.reserved3 = Cut(GetField(text, 3), kReserved3Limit);
  c.reserved4 = Cut(GetField(text, 4), kReserved4Limit);
  // Only a start-and-order command reads fields 5-11; for a quit they stay empty.
  if (c.function == kCmdStartAndOrder) {
    for (int i = 0; i < kOrderValues; ++i) c.order[i] = Cut(GetField(text, 5 + i), kValueLimit);
  }
  c.confirm = FieldNumber(text, 12);
  c.window = FieldNumber(text, 13);
  c.codesMessage = FieldNumber(text, 14);
  c.endMessage = FieldNumber(text, 15);
  c.outcomeMessage = FieldNumber(text, 16);
  c.customerNo = Cut(GetField(text, 17), kValueLimit);
  c.password = Cut(GetField(text, 18), kValueLimit);
  c.systemCode = Cut(GetField(text, 19), kValueLimit);
  c.skipStatement = FieldNumber(text, 20);
  c.skipNotices = FieldNumber(text, 21);
  return c;
}

CommandRecord EncodeCommandRecord(const Command& c) {
  // Zero-filled first, so unused bytes, text padding and the closing NULs are all 0.
  CommandRecord r{};
  PutI32(r, kOffFunction, c.function);
  PutText(r, kOffReserved3, kReserved3Slot, c.reserved3);
  PutText(r, kOffReserved4, kReserved4Slot, c.reserved4);
  PutI32(r, kOffWindow, c.window);
  PutI32(r, kOffCodesMessage, c.codesMessage);
  PutI32(r, kOffEndMessage, c.endMessage);
  PutI32(r, kOffOutcomeMessage, c.outcomeMessage);
  PutText(r, kOffLogin, kValueSlot, c.customerNo);
  PutText(r, kOffLogin + kValueSlot, kValueSlot, c.password);
  PutText(r, kOffLogin + 2 * kValueSlot, kValueSlot, c.systemCode);
  PutI32(r, kOffSkipStatement, c.skipStatement);
  PutI32(r, kOffSkipNotices, c.skipNotices);
  // Order value i lives at 652 + 20·i; the price (i = 5) is at 752.
  for (int i = 0; i < kOrderValues; ++i) PutText(r, kOffOrder + i * kValueSlot, kValueSlot, c.order[i]);
  PutI32(r, kOffConfirm, c.confirm);
  return r;
}

Command DecodeCommandRecord(const CommandRecord& r) {
  Command c;
  c.function = GetI32(r, kOffFunction);
  c.reserved3 = GetText(r, kOffReserved3, kReserved3Slot);
  c.reserved4 = GetText(r, kOffReserved4, kReserved4Slot);
  c.window = GetI32(r, kOffWindow);
  c.codesMessage = GetI32(r, kOffCodesMessage);
  c.endMessage = GetI32(r, kOffEndMessage);
  c.outcomeMessage = GetI32(r, kOffOutcomeMessage);
  c.customerNo = GetText(r, kOffLogin, kValueSlot);
  c.password = GetText(r, kOffLogin + kValueSlot, kValueSlot);
  c.systemCode = GetText(r, kOffLogin + 2 * kValueSlot, kValueSlot);
  c.skipStatement = GetI32(r, kOffSkipStatement);
  c.skipNotices = GetI32(r, kOffSkipNotices);
  for (int i = 0; i < kOrderValues; ++i) c.order[i] = GetText(r, kOffOrder + i * kValueSlot, kValueSlot);
  c.confirm = GetI32(r, kOffConfirm);
  return c;
}

std::vector<uint8_t> EncodeTradeCodeList(const std::vector<TradeCodeInfo>& codes) {
  // Zero-filled, which gives each entry its zero second byte and the NUL padding after a short
  // code.
  std::vector<uint8_t> out(4 + codes.size() * kTradeCodeEntrySize, 0);
  uint32_t n = static_cast<uint32_t>(codes.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(n >> (8 * i));
  for (size_t k = 0; k < codes.size(); ++k) {
    uint8_t* e = out.data() + 4 + k * kTradeCodeEntrySize;
    // An empty exchange code leaves the byte 0.
    e[0] = codes[k].exchange.empty() ? 0 : static_cast<uint8_t>(codes[k].exchange[0]);
    // Copies at most 10 bytes, so a longer code fills the field with no NUL: "LONGCODE12345"
    // becomes "LONGCODE12".
    std::memcpy(e + 2, codes[k].tradeCode.data(), std::min<size_t>(codes[k].tradeCode.size(), 10));
  }
  return out;
}

const State& CurrentState() { return g_state; }
void ResetState() { g_state = State{}; }
void ReplaceCommandPassword(const std::string& password) { g_state.command.password = password; }

int ProcessCommandLine(bool useCommandLine, std::string_view commandLine, bool firstInstance,
                       const HandOver& handOver, std::string& message) {
  // Without the command line the process starts normally and `message` is left untouched.
  if (!useCommandLine) return 1;
  size_t bar = commandLine.find('|');
  // A command line with no '|' still starts the process, but only with the message set; mode stays
  // off.
  if (bar == std::string_view::npos) {
    message = GBK("非标准命令行方式启动！");
    return 1;
  }
  // Parsing starts at the '|' itself so that the field numbering matches ParseCommandText.
  Command c = ParseCommandText(commandLine.substr(bar));
  // Any other function ends this instance, and so does text that does not yield 1001 or 1002, such
  // as "abc".
  if (c.function != kCmdStartAndOrder && c.function != kCmdQuit) {
    message = GBK("无效的命令行功能号！");
    return 0;
  }
  if (firstInstance) {
    if (c.function == kCmdQuit) {
      message = GBK("第一个进程实例只能处理命令行1001功能！");
      return 0;
    }
    message = GBK("第一个进程实例命令行功能号是1001！");
    // This is the only place mode is set; the prefill, the skips and every report depend on it.
    g_state.mode = true;
    g_state.command = c;
    return 1;
  }
  // A later instance always ends with 0, whether or not the hand-over worked. A null handOver
  // counts as a failed hand-over.
  if (handOver && handOver(EncodeCommandRecord(c)))
    message = GBK("向第一个进程实例发送命令成功！");
  else
    message = GBK("查找前一个程序的实例进程失败！");
  return 0;
}

void GetLoginPrefill(std::string& customerNo, std::string& password, std::string& systemCode) {
  if (g_state.mode) {
    customerNo = g_state.command.customerNo;
    password = g_state.command.password;
    systemCode = g_state.command.systemCode;
  } else {
    customerNo.clear();
    password.clear();
    // Neutral prefill: empty customer number and password, and the default system code.
    systemCode = "svelkora";
  }
}
bool SkipSettlement() { return g_state.mode && g_state.command.skipStatement != 0; }
bool SkipLoginInformation() { return g_state.mode && g_state.command.skipNotices != 0; }

void AnnounceMainWindow(int64_t mainWindowHandle, const std::vector<TradeCodeInfo>& codes, Controller& controller,
                        const std::function<void(const CommandRecord&)>& deliverToMainWindow) {
  if (!g_state.mode) return;
  const Command& c = g_state.command;
  // Nothing goes to the controlling program unless both the window and the codes message number
  // are non-zero.
  if (c.window != 0 && c.codesMessage != 0) {
    // For this system code the main window handle goes out as the message's first parameter.
    // Otherwise the list goes as copy-data with the handle as sender; one code gives 16 bytes.
    if (c.systemCode == kHandleOnlySystemCode)
      controller.SendMessage(c.window, c.codesMessage, mainWindowHandle, 0);
    else
      controller.SendCopyData(c.window, mainWindowHandle, c.codesMessage, EncodeTradeCodeList(codes));
  }
  // The record reaches the main window even when the window is 0 and nothing was sent to the
  // controlling program.
  if (deliverToMainWindow) deliverToMainWindow(EncodeCommandRecord(c));
}

void ReportOrderOutcome(int outcome, Controller& controller) {
  const Command& c = g_state.command;
  // The outcome travels as the first parameter, for example 1 for placed.
  if (g_state.mode && c.window != 0 && c.outcomeMessage != 0)
    controller.SendMessage(c.window, c.outcomeMessage, outcome, 0);
}

void ReportEnd(Controller& controller) {
  const Command& c = g_state.command;
  if (g_state.mode && c.window != 0 && c.endMessage != 0) controller.SendMessage(c.window, c.endMessage, 0, 0);
}

void HandleCommand(const CommandRecord& record, bool popupTicketMode, const CommandActions& actions) {
  // In popup ticket mode every command is only logged: no order, no quit and no reported outcome.
  if (popupTicketMode) {
    WriteLogLine("%s", GBKC("增强版不支持命令行接口！"));
    return;
  }
  Command c = DecodeCommandRecord(record);
  if (c.function == kCmdStartAndOrder) {
    const auto& v = c.order;
    WriteLogLine(GBKC("命令行下单：合约%s/编码%s/买卖%s/开平%s/投保%s/价格%s/数量%s/确认标志%d。"), v[kContract].c_str(),
                 v[kTradeCode].c_str(), v[kBuySell].c_str(), v[kOpenClose].c_str(), v[kHedge].c_str(),
                 v[kPrice].c_str(), v[kQuantity].c_str(), static_cast<int>(c.confirm));
    // A value holding the field separator would shift every later field of
    // the order request: such a command is not taken.
    if (std::any_of(v.begin(), v.end(), [](const std::string& value) { return HoldsSeparator(value); })) {
      WriteLogLine("%s", GBKC("命令行下单错误：下单内容不能含有字符“|”！"));
      // A failure is reported only for confirm non-zero. With confirm 0 no order would have been
      // sent, so the controlling program hears nothing.
      if (c.confirm != 0) vk::ReportOrderOutcome(kOutcomeFailed, "");
      return;
    }
    ContractInfo contract;
    // Lookup decides whether the order goes on. The order keeps the contract text as the command
    // gave it; the tests find "if2612" in a table that holds "IF2612".
    if (!FindContract(v[kContract], contract)) {
      WriteLogLine("%s", GBKC("命令行下单错误：非法合约！"));
      // An order that cannot be sent is reported as not placed.
      if (c.confirm != 0) vk::ReportOrderOutcome(kOutcomeFailed, "");
      return;
    }
    if (c.confirm != 0) {
      OrderRequest order;
      // Exchange and seat come from the contract table; every other value comes from the command
      // unchanged.
      order.exchange = contract.f[ContractInfo::kExchange];
      order.seat = contract.f[ContractInfo::kSeat];
      order.tradeCode = v[kTradeCode];
      order.contract = v[kContract];
      order.buySell = v[kBuySell];
      order.openClose = v[kOpenClose];
      order.hedge = v[kHedge];
      order.price = v[kPrice];
      order.quantity = v[kQuantity];
      std::string message;
      // A result of 0 or less logs the reason filled in by placeOrder. With no placeOrder set,
      // nothing happens.
      if (actions.placeOrder && actions.placeOrder(order, message) <= 0) WriteLogLine("%s", message.c_str());
    } else if (actions.openQuickOrder) {
      // With confirm 0 the values go to the quick order panel instead of being placed.
      actions.openQuickOrder(v);
    }
    return;
  }
  if (c.function == kCmdQuit) {
    WriteLogLine("%s", GBKC("响应命令行退出指令！"));
    if (actions.quit) actions.quit();
    return;
  }
  // Any other function number is only logged, with its number.
  WriteLogLine(GBKC("命令行错误：不支持的功能号(%s)！"), std::to_string(c.function).c_str());
}

}  // namespace vk::cmdline
