/*
 * Checks the command layer without sockets. It covers the byte layout of the 796-byte record
 * against a hand-built copy, cutting texts to their limits, the 12-byte trading-code entries, and
 * each decision of ProcessCommandLine. It also covers the prefill and skips, what the controlling
 * program hears, and how HandleCommand acts on each record. The process-wide state is reset before
 * and after every test. The log is captured through a sink so that messages can be compared after
 * conversion from GBK to UTF-8.
 */
#include "client/app/command_line.h"

#include <gtest/gtest.h>

#include <cstring>

#include "client/link/trace_log.h"
#include "client/requests/order_outcomes.h"
#include "platform/gbk.h"

namespace vk::cmdline {
namespace {

// Program path, then fields 2-21: function 1001, reserved texts r3 and r4, order values IF2612 to
// 2, confirm 1, window 77, message numbers 1025/1026/1027, login 880001/pw9/svelkora, skips 1 and
// 0.
constexpr char kFullCommand[] =
    "C:\\Velkora60\\Velkora60.exe|1001|r3|r4|IF2612|T0001|0|0|1|3999.8|2|1|77|1025|1026|1027|880001|pw9|svelkora|1|0|";

// Builds the expected record byte by byte, independent of the encoder. I32 writes little-endian,
// and Text copies without a terminator because the array starts zeroed.
struct Golden {
  std::array<uint8_t, kCommandRecordSize> bytes{};
  void I32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void Text(size_t at, const char* t) { std::memcpy(bytes.data() + at, t, std::strlen(t)); }
};

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    SetLogSink([this](std::string_view line) { log.emplace_back(line); });
  }
  void TearDown() override {
    SetLogSink(nullptr);
    ResetState();
    // The contract table is cleared because MainWindowHandlesEachCommand adds to it and it
    // outlives the test.
    ContractTable().clear();
  }
  std::vector<std::string> log;
};

TEST_F(CommandLineTest, CommandRecordMatchesItsByteLayout) {
  std::string message;
  // First instance, so no hand-over is needed; the command ends up in the process state.
  ASSERT_EQ(ProcessCommandLine(true, kFullCommand, true, nullptr, message), 1);
  Golden g;
  g.I32(0, kCmdStartAndOrder);
  g.Text(4, "r3");
  g.Text(54, "r4");
  g.I32(568, 77);
  g.I32(572, 1025);
  g.I32(576, 1026);
  g.I32(580, 1027);
  g.Text(584, "880001");
  g.Text(604, "pw9");
  g.Text(624, "svelkora");
  g.I32(644, 1);
  g.I32(648, 0);
  const char* order[] = {"IF2612", "T0001", "0", "0", "1", "3999.8", "2"};
  // Order value i sits at 652 + 20·i, matching the encoder's slots.
  for (int i = 0; i < 7; ++i) g.Text(652 + 20 * i, order[i]);
  g.I32(792, 1);
  CommandRecord record = EncodeCommandRecord(CurrentState().command);
  EXPECT_EQ(record, g.bytes);

  Command back = DecodeCommandRecord(record);
  // Decoding and encoding again reproduces every byte.
  EXPECT_EQ(EncodeCommandRecord(back), record);
  EXPECT_EQ(back.password, "pw9");
  EXPECT_EQ(back.order[kPrice], "3999.8");
}

TEST_F(CommandLineTest, TextsAreCutToTheirLimitsOnCharacterBoundaries) {
  // 18 ASCII bytes then a two-byte character: the character does not fit in
  // the 19 bytes and is left out whole.
  std::string contract = std::string(18, 'A') + GBK("中");
  // Field 3 is 40 x, field 4 is 600 y, field 5 is the contract, fields 6-16 are short values, and
  // field 17 (customer number) is 30 digits.
  std::string text = "|1001|" + std::string(40, 'x') + "|" + std::string(600, 'y') + "|" + contract +
                     "|T1|0|0|1|1|1|1|0|0|0|0|" + std::string(30, '9') + "|p|s|0|0|";
  Command c = ParseCommandText(text);
  // reserved3 is cut to 32 bytes, its own limit, not to its 49-byte slot room.
  EXPECT_EQ(c.reserved3, std::string(32, 'x'));
  EXPECT_EQ(c.reserved4, std::string(511, 'y'));
  EXPECT_EQ(c.order[kContract], std::string(18, 'A'));
  EXPECT_EQ(c.customerNo, std::string(19, '9'));
  // Every slot keeps a closing NUL, so decoding never runs into the next one.
  EXPECT_EQ(DecodeCommandRecord(EncodeCommandRecord(c)).customerNo, std::string(19, '9'));
  // A quit command carries no order values.
  EXPECT_EQ(ParseCommandText("|1002|||IF2612|").order[kContract], "");
}

TEST_F(CommandLineTest, TradeCodeEntriesAreTwelveBytes) {
  std::vector<TradeCodeInfo> codes = {{"T0001", "S1", "SHFE", true}, {"LONGCODE12345", "S2", "CFFEX", false}};
  // "SHFE" gives 'S', then the zero byte, then "T0001" padded with five zeros. "CFFEX" gives 'C'
  // and a code cut to "LONGCODE12". The total is 4 + 2 × 12 = 28 bytes.
  std::vector<uint8_t> want = {2, 0, 0, 0,
                               'S', 0, 'T', '0', '0', '0', '1', 0, 0, 0, 0, 0,
                               'C', 0, 'L', 'O', 'N', 'G', 'C', 'O', 'D', 'E', '1', '2'};
  EXPECT_EQ(EncodeTradeCodeList(codes), want);
  // No codes give only the zero count.
  EXPECT_EQ(EncodeTradeCodeList({}), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(CommandLineTest, ProcessCommandLineDecidesAndRefuses) {
  // One decision: the use flag, the line, whether this is the first instance, what the hand-over
  // returns, the expected result and message, the mode afterwards, and whether the hand-over was
  // called.
  struct Case {
    bool use;
    const char* line;
    bool first;
    bool found;
    int want;
    const char* message;  // UTF-8
    bool mode;
    bool handedOver;
  } cases[] = {
      {false, "prog|1001|", true, true, 1, "", false, false},
      {true, "prog", true, true, 1, UTF8_TEXT("非标准命令行方式启动！"), false, false},
      {true, "prog|1003|", true, true, 0, UTF8_TEXT("无效的命令行功能号！"), false, false},
      {true, "prog|abc|", false, true, 0, UTF8_TEXT("无效的命令行功能号！"), false, false},
      {true, "prog|1002|", true, true, 0, UTF8_TEXT("第一个进程实例只能处理命令行1001功能！"), false, false},
      {true, "prog|1001|", true, true, 1, UTF8_TEXT("第一个进程实例命令行功能号是1001！"), true, false},
      {true, "prog|1001|", false, true, 0, UTF8_TEXT("向第一个进程实例发送命令成功！"), false, true},
      {true, "prog|1002|", false, true, 0, UTF8_TEXT("向第一个进程实例发送命令成功！"), false, true},
      {true, "prog|1002|", false, false, 0, UTF8_TEXT("查找前一个程序的实例进程失败！"), false, true},
  };
  for (const Case& k : cases) {
    // Reset for every case, because the first-instance 1001 case turns mode on.
    ResetState();
    bool handedOver = false;
    int32_t handedFunction = 0;
    std::string message;
    int rc = ProcessCommandLine(k.use, k.line, k.first,
                                [&](const CommandRecord& r) {
                                  handedOver = true;
                                  handedFunction = DecodeCommandRecord(r).function;
                                  return k.found;
                                },
                                message);
    SCOPED_TRACE(k.line);
    EXPECT_EQ(rc, k.want);
    EXPECT_EQ(GbkToUtf8(message), k.message);
    EXPECT_EQ(CurrentState().mode, k.mode);
    EXPECT_EQ(handedOver, k.handedOver);
    if (handedOver) {
      // substr(4) drops "prog", so the text starts at '|' as ProcessCommandLine sees it; the
      // handed-over function must match.
      EXPECT_EQ(handedFunction, ParseCommandText(std::string_view(k.line).substr(4)).function);
    }
  }
}

TEST_F(CommandLineTest, PrefillAndSkipsOnlyInCommandLineMode) {
  std::string no = "x", pw = "x", sys = "x";
  GetLoginPrefill(no, pw, sys);
  // Outside command-line mode: empty customer number and password, with system code "svelkora".
  EXPECT_EQ(no + "/" + pw + "/" + sys, "//svelkora");
  EXPECT_FALSE(SkipSettlement());
  std::string message;
  ProcessCommandLine(true, kFullCommand, true, nullptr, message);
  GetLoginPrefill(no, pw, sys);
  EXPECT_EQ(no + "/" + pw + "/" + sys, "880001/pw9/svelkora");
  // Fields 20 and 21 of the full command are 1 and 0.
  EXPECT_TRUE(SkipSettlement());
  EXPECT_FALSE(SkipLoginInformation());
}

// Records every call as a string so the sequence can be compared; copy-data records only the data
// size.
struct FakeController : Controller {
  std::vector<std::string> sent;
  bool SendMessage(int32_t window, int32_t message, int64_t first, int64_t second) override {
    sent.push_back("msg " + std::to_string(window) + " " + std::to_string(message) + " " + std::to_string(first) +
                   " " + std::to_string(second));
    return true;
  }
  bool SendCopyData(int32_t window, int64_t sender, int32_t number, const std::vector<uint8_t>& data) override {
    sent.push_back("copy " + std::to_string(window) + " " + std::to_string(sender) + " " + std::to_string(number) +
                   " " + std::to_string(data.size()));
    return true;
  }
};

TEST_F(CommandLineTest, ControllerHearsCodesOutcomesAndEnd) {
  std::vector<TradeCodeInfo> codes = {{"T0001", "S1", "SHFE", true}};
  struct Case {
    const char* line;
    std::vector<std::string> want;
  } cases[] = {
      {kFullCommand, {"copy 77 4242 1025 16", "msg 77 1027 1 0", "msg 77 1027 0 0", "msg 77 1026 0 0"}},
      {"p|1001|||IF2612|T1|0|0|1|1|1|1|77|1025|1026|1027|c|p|svelDHWT|0|0|",
       {"msg 77 1025 4242 0", "msg 77 1027 1 0", "msg 77 1027 0 0", "msg 77 1026 0 0"}},
      // No controlling window: nothing is sent, the command still reaches the main window.
      {"p|1001|||IF2612|T1|0|0|1|1|1|1|0|1025|1026|1027|c|p|s|0|0|", {}},
  };
  for (const Case& k : cases) {
    ResetState();
    std::string message;
    ProcessCommandLine(true, k.line, true, nullptr, message);
    FakeController ctl;
    int delivered = 0;
    AnnounceMainWindow(4242, codes, ctl, [&](const CommandRecord& r) {
      delivered += DecodeCommandRecord(r).function == kCmdStartAndOrder;
    });
    // Outcome 1 and then 0 arrive as message 1027 with the outcome as first parameter; ReportEnd
    // sends 1026.
    ReportOrderOutcome(1, ctl);
    ReportOrderOutcome(0, ctl);
    ReportEnd(ctl);
    EXPECT_EQ(ctl.sent, k.want) << k.line;
    // In all three cases the main window gets the command exactly once.
    EXPECT_EQ(delivered, 1);
  }
  // Outside command-line mode nothing at all.
  ResetState();
  FakeController ctl;
  int delivered = 0;
  // Mode is off after the reset, so nothing is sent and nothing is delivered.
  AnnounceMainWindow(1, codes, ctl, [&](const CommandRecord&) { ++delivered; });
  ReportEnd(ctl);
  EXPECT_TRUE(ctl.sent.empty());
  EXPECT_EQ(delivered, 0);
}

TEST_F(CommandLineTest, MainWindowHandlesEachCommand) {
  ContractInfo contract;
  contract.f[ContractInfo::kContract] = "IF2612";
  contract.f[ContractInfo::kExchange] = "CFFEX";
  contract.f[ContractInfo::kSeat] = "S9";
  ContractTable().push_back(contract);

  std::vector<std::string> actions;
  int placeResult = 1;
  CommandActions a;
  a.placeOrder = [&](const OrderRequest& o, std::string& message) {
    actions.push_back("order " + o.exchange + " " + o.seat + " " + o.tradeCode + " " + o.contract + " " + o.buySell +
                      o.openClose + o.hedge + " " + o.price + " " + o.quantity);
    message = "not sent";
    return placeResult;
  };
  a.openQuickOrder = [&](const std::array<std::string, kOrderValues>& v) { actions.push_back("quick " + v[kPrice]); };
  a.quit = [&] { actions.push_back("quit"); };
  auto record = [](const char* text) { return EncodeCommandRecord(ParseCommandText(text)); };

  // The lowercase contract is still found; the order carries "if2612" unchanged, with exchange
  // CFFEX and seat S9 from the table. "011" is buy/sell, open/close and hedge run together.
  HandleCommand(record("|1001|||if2612|T1|0|1|1|3999.8|2|1|"), false, a);
  // Confirm 0, so the quick order panel opens with the price 3999.8 instead of an order being
  // placed.
  HandleCommand(record("|1001|||IF2612|T1|0|1|1|3999.8|2|0|"), false, a);
  // An unknown contract leads to no action, only the log line at index 3.
  HandleCommand(record("|1001|||XX9999|T1|0|1|1|1|1|1|"), false, a);
  HandleCommand(record("|1002|"), false, a);
  HandleCommand(record("|1003|"), false, a);
  EXPECT_EQ(actions, (std::vector<std::string>{"order CFFEX S9 T1 if2612 011 3999.8 2", "quick 3999.8", "quit"}));
  // Six lines: one summary for each of the three 1001 commands (0-2), then the unknown contract,
  // the quit and the unsupported 1003.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(GbkToUtf8(log[0]), UTF8_TEXT("命令行下单：合约if2612/编码T1/买卖0/开平1/投保1/价格3999.8/数量2/确认标志1。"));
  EXPECT_EQ(GbkToUtf8(log[3]), UTF8_TEXT("命令行下单错误：非法合约！"));
  EXPECT_EQ(GbkToUtf8(log[4]), UTF8_TEXT("响应命令行退出指令！"));
  EXPECT_EQ(GbkToUtf8(log[5]), UTF8_TEXT("命令行错误：不支持的功能号(1003)！"));

  // An order that cannot be sent leaves its message in the log.
  log.clear();
  // A result of 0 means not sent, so the message filled in by placeOrder is logged after the
  // summary.
  placeResult = 0;
  HandleCommand(record("|1001|||IF2612|T1|0|1|1|1|1|1|"), false, a);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "not sent");

  // A record's values are bytes from another program: one holding the
  // separator (also as a GBK trail byte) would shift the order's fields.
  // Not placed, and the controlling program hears it failed, as it does
  // for an unknown contract.
  std::vector<int> outcomes;
  SetOrderOutcomeHook([&](int outcome, const std::string&) { outcomes.push_back(outcome); });
  actions.clear();
  for (std::string bad : {std::string("T1|9"), std::string("T\x81\x7C")}) {
    log.clear();
    Command c = ParseCommandText("|1001|||IF2612|T1|0|1|1|1|1|1|");
    // The bad value is set after parsing and copied by the encoder, as a record from another
    // program could carry it.
    c.order[kTradeCode] = bad;
    HandleCommand(EncodeCommandRecord(c), false, a);
    // The summary line comes first, then the refusal.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(GbkToUtf8(log[1]), UTF8_TEXT("命令行下单错误：下单内容不能含有字符“|”！"));
  }
  HandleCommand(record("|1001|||XX9999|T1|0|1|1|1|1|1|"), false, a);
  HandleCommand(record("|1001|||XX9999|T1|0|1|1|1|1|0|"), false, a);  // the panel would have opened: no order
  SetOrderOutcomeHook(nullptr);
  EXPECT_TRUE(actions.empty());
  // Three failures are reported: the two commands with a bad value and the unknown contract with
  // confirm 1. The one with confirm 0 reports nothing.
  EXPECT_EQ(outcomes, (std::vector<int>{kOutcomeFailed, kOutcomeFailed, kOutcomeFailed}));

  // Popup ticket mode: only logged.
  log.clear();
  actions.clear();
  // In popup ticket mode even a quit is not acted on; the one log line is all that happens.
  HandleCommand(record("|1002|"), true, a);
  EXPECT_TRUE(actions.empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(GbkToUtf8(log[0]), UTF8_TEXT("增强版不支持命令行接口！"));
}

}  // namespace
}  // namespace vk::cmdline
