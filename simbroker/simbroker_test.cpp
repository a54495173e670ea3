/*
 * Drives a SimBroker over real sockets. The fixture writes a two-account seed file and starts a
 * broker with cheap password hashes, a short login back-off and a captured log. It registers four
 * test functions: 7001 rows, 7002 echo, 7003 throw and 7004 count. Tests talk to the broker
 * through TestClient frames and check reply records field by field, counted from 1, so field 4 is
 * Y or N and field 5 the refusal code. Faults, pushes and notices are set on the broker or through
 * RunControlCommand. Seed parsing, hashing, ParseFault, ControlLines and database file modes are
 * tested without a broker.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "protocol/record.h"
#include "platform/gbk.h"
#include "simbroker/seed.h"
#include "simbroker/database.h"
#include "simbroker/fault_text.h"
#include "simbroker/notices.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "protocol/functions.h"

namespace vk::sim {
namespace {

using test::TestClient;
using wire::FrameType;

class SimBrokerTest : public ::testing::Test {
 protected:
  // Each test gets fresh random passwords, so the back-off test can search the log for them.
  // Account 10001 sets every field the login reply carries and has track_logins = 0, so its reply
  // repeats the seed. Account 10002 sets only a password and a version, which leaves login
  // tracking at its default; the seed test shows that default is on.
  void SetUp() override {
    password_ = test::RandomPassword();
    otherPassword_ = test::RandomPassword();
    std::string seed = std::string("# accounts of the broker tests\n") +
                       "[account 10001]\n"
                       "password = " + password_ + "\n" +
                       "name = " + UTF8_TEXT("张三") + "\n" +
                       "risk_degree = 12.5%\n"
                       "field7 = x7\n"
                       "state_code = 6\n"
                       "trading_date = 20240709\n"
                       "last_login_ip = 10.1.2.3\n"
                       "last_login_date = 20240708\n"
                       "last_login_time = 15:01:02\n"
                       "last_login_channel = 2\n"
                       "settlement_mode = 2\n"
                       "settlement_done = 0\n"
                       "notice_flag = 1\n"
                       "limits_text = 10,90\n"
                       "rights_text = " + UTF8_TEXT("止损止盈,条件单") + "\n" +
                       "back_office_version = V5.2\n"
                       "track_logins = 0\n"
                       "\n[account 10002]\n"
                       "password = " + otherPassword_ + "\n" +
                       "back_office_version = V6.1\n";
    // WriteSeed puts the file in a directory of its own, and TearDown removes that whole directory
    // through parent_path.
    seedPath_ = test::WriteSeed(seed);
    StartBroker(Options());
  }

  // The options of the fixture's broker: cheap hashes, a short back-off and
  // its log lines kept.
  BrokerOptions Options() {
    BrokerOptions o;
    o.seedPath = seedPath_;
    o.passwordRounds = test::kTestPasswordRounds;
    // A back-off of 20 to 40 ms keeps the deliberate wrong passwords in one test from slowing its
    // later logins noticeably.
    o.loginBackoffMs = 20;
    o.loginBackoffMaxMs = 40;
    // Lines are appended and read under logMutex_, because LogLines may run while the broker is
    // still logging.
    o.log = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_.push_back(line);
    };
    return o;
  }

  void StartBroker(const BrokerOptions& o) {
    // The old broker is destroyed before the new one is made, so tests that restart with other
    // options never have two brokers at once. served_ and log_ belong to the fixture and outlive
    // the restart.
    broker_.reset();
    broker_ = std::make_unique<SimBroker>(o);
    // Function 7001 answers with a count and queues that many rows, taken from request field 9.
    // Body "3|" gives the reply A|||Y|3| and then rows row1 to row3 for Next frames.
    broker_->handlers().Register(7001, [](RequestContext& ctx) {
      int n = static_cast<int>(GetFieldNumber(ctx.request(), 9));
      std::vector<std::string> rows;
      for (int i = 1; i <= n; ++i) rows.push_back("A|||Y|row" + std::to_string(i) + "|");
      ctx.ReplyRows(std::move(rows));
    });
    broker_->handlers().Register(7002, [](RequestContext& ctx) { ctx.ReplyOk({"echo", ctx.Field(9)}); });
    // 7003 throws; the malformed-request test shows the broker answers it with kCodeInternal and
    // the session keeps serving.
    broker_->handlers().Register(7003, [](RequestContext&) { throw std::runtime_error("handler fault"); });
    // Counts what it served: shows whether a request reached its handler.
    broker_->handlers().Register(7004, [this](RequestContext& ctx) { ctx.ReplyOk({std::to_string(++served_)}); });
    std::string error;
    ASSERT_TRUE(broker_->Start(error)) << error;
  }

  void TearDown() override {
    broker_.reset();
    std::filesystem::remove_all(std::filesystem::path(seedPath_).parent_path());
  }

  // Builds a record whose fields, counted from 1, are: 1 R, 4 the function, 7 the customer, 8 the
  // password, and 9 onwards the body. So Request("7002", c, p, "x|") puts x in field 9, which the
  // 7002 handler echoes.
  static std::string Request(const std::string& fn, const std::string& customer, const std::string& pw,
                             const std::string& body) {
    return "R|00-16-3E-AA-BB-CC|1|" + fn + "||svelkora|" + customer + "|" + pw + "|" + body;
  }
  // A null pw means the fixture's password for 10001. The login body is sent unchanged.
  std::string LoginRecord(const std::string& customer = "10001", const std::string* pw = nullptr) {
    return Request("5001", customer, pw ? *pw : password_, "NMI1;Linux;x;6.1|1|1|");
  }
  // Connects and logs in as 10001.
  void LoginAs(TestClient& c, const std::string& customer = "10001") {
    ASSERT_TRUE(c.Connect(broker_->Port()));
    // Any customer other than 10001 gets the second password, so this helper only logs in the two
    // seeded accounts.
    const std::string& pw = customer == "10001" ? password_ : otherPassword_;
    uint8_t flags = 0;
    std::string reply = c.Call(FrameType::Login, LoginRecord(customer, &pw), &flags);
    ASSERT_TRUE(IsReplySuccess(reply)) << reply;
    ASSERT_EQ(flags, wire::kFlagLoginAccepted);
  }

  std::vector<std::string> LogLines() {
    std::lock_guard lock(logMutex_);
    return log_;
  }

  std::string password_, otherPassword_, seedPath_;
  std::unique_ptr<SimBroker> broker_;
  std::atomic<int> served_{0};
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

// Account 10001's reply lists the seed fields in file order from field 5: name, risk degree,
// field7, state code, trading date, then last login address (10), date (11), time and channel
// (13), then settlement mode, settlement done, notice flag, limits, rights and version (19).
TEST_F(SimBrokerTest, LoginRepliesEveryFieldFromTheAccount) {
  TestClient c;
  ASSERT_TRUE(c.Connect(broker_->Port()));
  uint8_t flags = 0;
  std::string reply = c.Call(FrameType::Login, LoginRecord(), &flags);
  EXPECT_EQ(flags, wire::kFlagLoginAccepted);
  EXPECT_EQ(reply, "A|||Y|" + GBK("张三") + "|12.5%|x7|6|20240709|10.1.2.3|20240708|15:01:02|2|2|0|1|10,90|" +
                       GBK("止损止盈,条件单") + "|V5.2|");
  EXPECT_EQ(broker_->LoginCount("10001"), 1);
  EXPECT_EQ(broker_->SessionCount("10001"), 1u);

  // An account that tracks logins shows this login the next time.
  TestClient d;
  // Account 10002 tracks logins. Its first reply shows no previous address. Its second shows the
  // loopback address of the first login, an eight-character date and channel 1.
  ASSERT_TRUE(d.Connect(broker_->Port()));
  std::string first = d.Call(FrameType::Login, LoginRecord("10002", &otherPassword_));
  EXPECT_EQ(GetField(first, 10), "");
  std::string second = d.Call(FrameType::Login, LoginRecord("10002", &otherPassword_));
  EXPECT_EQ(GetField(second, 10), "127.0.0.1");
  EXPECT_EQ(GetField(second, 11).size(), 8u);
  EXPECT_EQ(GetField(second, 13), "1");
  EXPECT_EQ(GetField(second, 19), "V6.1");
  // The other account keeps what the seed said.
  EXPECT_EQ(GetField(c.Call(FrameType::Login, LoginRecord()), 10), "10.1.2.3");
}

// Wrong, empty and unknown-customer attempts must give byte-identical replies and flags 0, so the
// reply does not show whether the customer exists.
TEST_F(SimBrokerTest, WrongPasswordOrUnknownCustomerIsRefusedAlike) {
  const std::string wrong = password_ + "x";
  const std::string empty;
  using Attempt = std::pair<std::string, const std::string*>;
  // All three attempts come from one address, so the fixture's 20 to 40 ms back-off slows the
  // later ones only slightly.
  for (auto [customer, pw] : {Attempt{"10001", &wrong}, Attempt{"10001", &empty}, Attempt{"99999", &password_}}) {
    TestClient c;
    ASSERT_TRUE(c.Connect(broker_->Port()));
    uint8_t flags = 0xff;
    std::string reply = c.Call(FrameType::Login, LoginRecord(customer, pw), &flags);
    EXPECT_EQ(reply, "A|||N|1001|" + GBK("客户号或密码错误") + "|");
    EXPECT_EQ(flags, 0);
    // Without a login nothing else is served.
    EXPECT_EQ(GetFieldNumber(c.Call(FrameType::Request, Request("7002", customer, *pw, "x|")), 5), kCodeNotLoggedIn);
  }
  // No attempt counted as a login or left a session open for 10001.
  EXPECT_EQ(broker_->LoginCount("10001"), 0);
  EXPECT_EQ(broker_->SessionCount("10001"), 0u);
}

TEST_F(SimBrokerTest, MalformedAndUnknownRequestsAreRefusedAndServingGoesOn) {
  TestClient c;
  LoginAs(c);
  const std::string pw = password_;
  struct Case {
    FrameType type;
    std::string record;
    int code;
    std::string text;
  };
  // One case per refusal path, all on the same logged-in session: a first field other than R, a
  // non-numeric function, a record cut short, an empty record, a NUL inside (the explicit length
  // 24 keeps it), a record over 2048 bytes, logout sent as a Login frame, an unknown function,
  // another customer's number, and a handler that throws.
  const std::vector<Case> cases = {
      {FrameType::Request, "X|mac|1|7002||svelkora|10001|" + pw + "|", kCodeMalformed, ""},
      {FrameType::Request, "R|mac|1|70a2||svelkora|10001|" + pw + "|", kCodeMalformed, ""},
      {FrameType::Request, "R|mac|1|7002", kCodeMalformed, ""},
      {FrameType::Request, "", kCodeMalformed, ""},
      {FrameType::Request, std::string("R|mac|1|7002||s\0x|10001|", 24), kCodeMalformed, ""},
      {FrameType::Request, Request("7002", "10001", pw, std::string(3000, 'a') + "|"), kCodeMalformed,
       GBK("请求超过2048字节")},
      {FrameType::Login, Request("5461", "10001", pw, "10|"), kCodeMalformed, ""},
      {FrameType::Request, Request("5999", "10001", pw, ""), kCodeUnknownFunction, GBK("不支持的功能号：5999")},
      {FrameType::Request, Request("7002", "10002", pw, "x|"), kCodeWrongCustomer, GBK("客户号与登录客户不符")},
      {FrameType::Request, Request("7003", "10001", pw, ""), kCodeInternal, GBK("服务器内部错误")},
  };
  for (const auto& k : cases) {
    std::string reply = c.Call(k.type, k.record);
    // Field 4 N marks a refusal, field 5 holds its code and field 6 its text. The text is never
    // empty, even where the case leaves it unchecked.
    EXPECT_EQ(GetTrimmedField(reply, 4), "N") << k.record.substr(0, 40);
    EXPECT_EQ(GetFieldNumber(reply, 5), k.code) << k.record.substr(0, 40);
    EXPECT_FALSE(GetField(reply, 6).empty());
    if (!k.text.empty()) {
      EXPECT_EQ(GetField(reply, 6), k.text);
    }
  }
  // The session still serves.
  EXPECT_EQ(c.Call(FrameType::Request, Request("7002", " 10001 ", pw, "hello|")), "A|||Y|echo|hello|");

  // Frames that are not our protocol end the connection with a text, and
  // the broker goes on serving others.
  std::vector<std::string> bad = {
      std::string("NM\x02\0\0\0\0\x01\x7f\xff\xff\xff", 12),  // length far above the limit
      std::string("HTTP/1.1 200 OK\r\n\r\n"),                  // not our magic
      wire::EncodeFrame(FrameType::Reply, 0, 1, "A|||Y|"),     // a server frame from a client
  };
  // Each bad byte sequence goes on its own connection. The broker answers with one Error frame
  // carrying text and then closes. The login afterwards shows the listener still takes new
  // sessions.
  for (const auto& bytes : bad) {
    TestClient raw;
    ASSERT_TRUE(raw.Connect(broker_->Port()));
    ASSERT_TRUE(raw.SendRaw(bytes));
    wire::Frame f;
    ASSERT_TRUE(raw.Read(f));
    EXPECT_EQ(f.type, FrameType::Error);
    EXPECT_FALSE(f.payload.empty());
    EXPECT_TRUE(raw.WaitClosed());
  }
  TestClient again;
  LoginAs(again);
}

// A refusal that quotes the request's contract code must stay valid GBK:
// bytes that are no GBK character become '?', so a reader that decodes the
// reply before splitting it still finds the field's closing separator.
TEST_F(SimBrokerTest, RefusalsQuoteOutsideBytesOnlyAsValidGbk) {
  TestClient c;
  LoginAs(c);
  const std::string bad = "cu\xff\xfe\x80\x81";
  const std::string contractNotFound = UTF8_TEXT("合约不存在：cu????");
  struct Case {
    std::string fn, body;
  } cases[] = {
      {"5007", "SHFE|" + bad + "|"},                              // quote query
      {"5011", "SHFE|" + bad + "|0|0|0|1|70000|00000001|0001|"},  // place order
      {"5304", bad + "|SHFE||0|0|"},                              // openable lots
      {"5450", "SHFE," + bad + "|-2|1|"},                         // order-quote registration
  };
  for (const auto& k : cases) {
    std::string reply = c.Call(FrameType::Request, Request(k.fn, "10001", password_, k.body));
    ASSERT_EQ(GetTrimmedField(reply, 4), "N") << k.fn;
    // Decoding the reply and encoding it back must reproduce it byte for byte.
    std::string utf8 = GbkToUtf8(reply);
    EXPECT_EQ(utf8.find("\xEF\xBF\xBD"), std::string::npos) << k.fn << ": not valid GBK";
    EXPECT_EQ(Utf8ToGbk(utf8), reply) << k.fn;
    std::string text = GetField(utf8, 6);
    EXPECT_NE(text.find("cu????"), std::string::npos) << k.fn << ": " << text;
    if (k.fn != "5450") {
      EXPECT_EQ(text, contractNotFound) << k.fn;
    }
    // An empty field 7 shows that field 6 was closed by its separator and nothing followed it.
    EXPECT_EQ(GetField(utf8, 7), "") << k.fn << ": the record ends with field 6";
  }
}

TEST_F(SimBrokerTest, MultiRowCursorHandsOutOneRowPerContinuation) {
  TestClient c;
  LoginAs(c);
  // Next frames carry function 0. Each hands out one queued row until the cursor is empty, then
  // refuses with kCodeNoMoreRows.
  const std::string next = Request("0", "10001", password_, "");
  EXPECT_EQ(c.Call(FrameType::Request, Request("7001", "10001", password_, "3|")), "A|||Y|3|");
  EXPECT_EQ(c.Call(FrameType::Next, next), "A|||Y|row1|");
  EXPECT_EQ(c.Call(FrameType::Next, next), "A|||Y|row2|");
  EXPECT_EQ(c.Call(FrameType::Next, next), "A|||Y|row3|");
  EXPECT_EQ(GetFieldNumber(c.Call(FrameType::Next, next), 5), kCodeNoMoreRows);

  // Zero rows leave nothing to continue, so the very first Next is refused.
  EXPECT_EQ(c.Call(FrameType::Request, Request("7001", "10001", password_, "0|")), "A|||Y|0|");
  EXPECT_EQ(GetFieldNumber(c.Call(FrameType::Next, next), 5), kCodeNoMoreRows);

  // A new request ends the cursor of the previous one.
  EXPECT_EQ(c.Call(FrameType::Request, Request("7001", "10001", password_, "2|")), "A|||Y|2|");
  // Any request in between discards the two rows left over from the previous 7001.
  EXPECT_EQ(c.Call(FrameType::Request, Request("7002", "10001", password_, "x|")), "A|||Y|echo|x|");
  EXPECT_EQ(GetFieldNumber(c.Call(FrameType::Next, next), 5), kCodeNoMoreRows);
}

TEST_F(SimBrokerTest, FaultsRefuseDelayDropAndOversize) {
  TestClient c;
  LoginAs(c);
  auto call = [&](const std::string& body) { return c.Call(FrameType::Request, Request("7002", "10001", password_, body)); };

  // kCodeLinkError with no text answers as 999 with an empty text field. times = 1 spends the
  // fault on the first call.
  Fault refuse999;
  refuse999.refuse = true;
  refuse999.code = kCodeLinkError;
  refuse999.times = 1;
  broker_->SetFault(7002, refuse999);
  EXPECT_EQ(call("a|"), "A|||N|999||");
  EXPECT_EQ(call("b|"), "A|||Y|echo|b|") << "the fault hit once";

  // A fault left at its default times refuses every call, both c and d here, until ClearFaults.
  Fault refuse;
  refuse.refuse = true;
  refuse.code = 3001;
  refuse.text = GBK("资金不足");
  broker_->SetFault(7002, refuse);
  EXPECT_EQ(call("c|"), "A|||N|3001|" + GBK("资金不足") + "|");
  EXPECT_EQ(call("d|"), "A|||N|3001|" + GBK("资金不足") + "|");
  broker_->ClearFaults();

  // A delayed answer: heartbeats are answered meanwhile.
  Fault delay;
  delay.delayMs = 300;
  broker_->SetFault(7002, delay);
  auto start = std::chrono::steady_clock::now();
  // The request and the ping go out back to back. The pong must come first and within 250 ms, and
  // the delayed reply only after 300 ms, so a delay holds back only that one answer, not the
  // session.
  ASSERT_TRUE(c.Send(FrameType::Request, 1, Request("7002", "10001", password_, "late|")));
  ASSERT_TRUE(c.Send(FrameType::Ping, 2, ""));
  wire::Frame f;
  ASSERT_TRUE(c.Read(f));
  EXPECT_EQ(f.type, FrameType::Pong);
  EXPECT_EQ(f.id, 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  ASSERT_TRUE(c.Read(f));
  EXPECT_EQ(f.type, FrameType::Reply);
  EXPECT_EQ(f.id, 1u);
  EXPECT_EQ(f.payload, "A|||Y|echo|late|");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  broker_->ClearFaults();

  // A drop before the handler closes the session without any reply to frame 3.
  Fault drop;
  drop.dropSession = true;
  broker_->SetFault(7002, drop);
  ASSERT_TRUE(c.Send(FrameType::Request, 3, Request("7002", "10001", password_, "x|")));
  EXPECT_TRUE(c.WaitClosed());

  Fault big;
  // 1 << 24 is 16,777,216 bytes, above what the test client reads, so its Read fails.
  big.oversizedFrame = 1u << 24;
  broker_->SetFault(7002, big);
  TestClient d;
  LoginAs(d);
  ASSERT_TRUE(d.Send(FrameType::Request, 4, Request("7002", "10001", password_, "x|")));
  ASSERT_FALSE(d.Read(f)) << "a frame above the test client's limit";
  broker_->ClearFaults();

  // Dropping by customer closes only that customer's sessions.
  TestClient e, other;
  LoginAs(e);
  LoginAs(other, "10002");
  // The count returned is the number of sessions closed. The 10002 session keeps serving.
  EXPECT_EQ(broker_->DropSessions("10001"), 1u);
  EXPECT_TRUE(e.WaitClosed());
  EXPECT_EQ(other.Call(FrameType::Request, Request("7002", "10002", otherPassword_, "still|")), "A|||Y|echo|still|");
}

// Faults that strike once the back end has done the work: the handler runs
// (its work stays), then the answer is replaced by a drop, a refusal or a
// delay. `skip` lets requests through first.
TEST_F(SimBrokerTest, FaultsAfterTheHandlerKeepItsWork) {
  // call() goes to 7004, whose reply is the number of times its handler ran, so served_ shows
  // whether a fault struck before or after the handler.
  auto call = [&](TestClient& c) { return c.Call(FrameType::Request, Request("7004", "10001", password_, "")); };
  struct Case {
    const char* what;
    Fault fault;
    bool closes;
    std::string answer;  // when the connection stays
  };
  Fault drop, refuse, plainDrop;
  drop.afterHandler = true;
  drop.dropSession = true;
  refuse.afterHandler = true;
  refuse.refuse = true;
  refuse.code = kCodeLinkError;
  plainDrop.dropSession = true;
  // Worked case, with served_ at 5 before: the skipped call answers 6. Drop after and 999 after
  // run the handler again (7); drop before does not (6). The new session d then sees the next
  // count, showing times = 1 was spent.
  const Case cases[] = {
      {"drop after", drop, true, ""},
      {"999 after", refuse, false, "A|||N|999||"},
      {"drop before", plainDrop, true, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TestClient c;
    LoginAs(c);
    int before = served_.load();
    Fault f = k.fault;
    // skip = 1 lets one request through untouched, and times = 1 makes the next hit the last.
    f.skip = 1;
    f.times = 1;
    broker_->SetFault(7004, f);
    EXPECT_EQ(call(c), "A|||Y|" + std::to_string(before + 1) + "|") << "skipped once";
    if (k.closes) {
      ASSERT_TRUE(c.Send(FrameType::Request, 9, Request("7004", "10001", password_, "")));
      EXPECT_TRUE(c.WaitClosed());
    } else {
      EXPECT_EQ(call(c), k.answer);
    }
    EXPECT_EQ(served_.load(), before + (k.fault.afterHandler ? 2 : 1)) << "handler runs only for faults after it";
    TestClient d;
    LoginAs(d);
    std::string after = call(d);
    EXPECT_EQ(after, "A|||Y|" + std::to_string(served_.load()) + "|") << "the fault hit once";
  }

  // A multi-row answer cut after two rows.
  TestClient c;
  LoginAs(c);
  Fault cut;
  cut.dropSession = true;
  cut.skip = 2;
  cut.times = 1;
  // Function 0 is the Next continuation, so skip = 2 lets two rows out and the third Next closes
  // the connection mid-cursor.
  broker_->SetFault(0, cut);
  const std::string next = Request("0", "10001", password_, "");
  EXPECT_EQ(c.Call(FrameType::Request, Request("7001", "10001", password_, "5|")), "A|||Y|5|");
  EXPECT_EQ(c.Call(FrameType::Next, next), "A|||Y|row1|");
  EXPECT_EQ(c.Call(FrameType::Next, next), "A|||Y|row2|");
  ASSERT_TRUE(c.Send(FrameType::Next, 77, next));
  EXPECT_TRUE(c.WaitClosed());
}

// ParseFault reads a function, given by name (place, positions, rows as 0) or by number, then an
// action and its options. The table shows that delay also sets afterHandler and that every parsed
// fault hits once.
TEST(SimBrokerFaultTextTest, FaultsInWords) {
  struct Case {
    std::vector<std::string> words;
    int fn;
    bool drop, after, refuse;
    int code, delayMs, skip;
  } good[] = {
      {{"place", "drop"}, kFnPlaceOrder, true, false, false, 0, 0, 0},
      {{"rows", "drop", "skip", "2"}, 0, true, false, false, 0, 0, 2},
      {{"5012", "drop-after"}, kFnCancelOrder, true, true, false, 0, 0, 0},
      {{"positions", "refuse", "999"}, kFnQueryPositions, false, false, true, 999, 0, 0},
      {{"place", "refuse-after", "999", "skip", "1"}, kFnPlaceOrder, false, true, true, 999, 0, 1},
      {{"place", "delay", "2500"}, kFnPlaceOrder, false, true, false, 0, 2500, 0},
  };
  for (const auto& k : good) {
    int fn = -1;
    Fault f;
    std::string error;
    ASSERT_TRUE(ParseFault(k.words, fn, f, error)) << k.words[0] << " " << k.words[1] << ": " << error;
    EXPECT_EQ(fn, k.fn);
    EXPECT_EQ(f.dropSession, k.drop);
    EXPECT_EQ(f.afterHandler, k.after);
    EXPECT_EQ(f.refuse, k.refuse);
    EXPECT_EQ(f.code, k.code);
    EXPECT_EQ(f.delayMs, k.delayMs);
    EXPECT_EQ(f.skip, k.skip);
    EXPECT_EQ(f.times, 1);
  }
  // Refused word lists: none, no action, an unknown action, an unknown name, refuse without a
  // code, skip with no count or a non-numeric one, an extra word after delay, and a six-digit
  // function. Each error must begin with usage:, which rfind at position 0 tests.
  const std::vector<std::vector<std::string>> bad = {
      {}, {"place"}, {"place", "explode"}, {"nothing", "drop"}, {"place", "refuse"}, {"place", "drop", "skip"},
      {"place", "drop", "skip", "x"}, {"place", "delay", "10", "extra"}, {"123456", "drop"},
  };
  for (const auto& w : bad) {
    int fn = 0;
    Fault f;
    std::string error;
    EXPECT_FALSE(ParseFault(w, fn, f, error)) << (w.empty() ? "" : w[0]);
    EXPECT_EQ(error.rfind("usage:", 0), 0u);
  }
}

// The control pipe sets the same faults.
TEST_F(SimBrokerTest, ControlCommandsSetFaults) {
  TestClient c;
  LoginAs(c);
  // The same words through RunControlCommand: drop-after lets the handler run once (served_ + 1)
  // and then closes the session.
  EXPECT_EQ(RunControlCommand(*broker_, "fault 7004 drop-after"), "fault set on function 7004");
  int before = served_.load();
  ASSERT_TRUE(c.Send(FrameType::Request, 5, Request("7004", "10001", password_, "")));
  EXPECT_TRUE(c.WaitClosed());
  EXPECT_EQ(served_.load(), before + 1);
  // Bad words give back the usage text and set nothing.
  EXPECT_EQ(RunControlCommand(*broker_, "fault 7004 boom").rfind("usage: fault clear | fault <function>", 0), 0u);
  EXPECT_EQ(RunControlCommand(*broker_, "cut-reports 10001 x"), "usage: cut-reports <customer> <n>");
  TestClient d;
  LoginAs(d);
  // c was already closed by the fault, so drop finds only d.
  EXPECT_EQ(RunControlCommand(*broker_, "drop 10001"), "closed 1 connections");
  EXPECT_TRUE(d.WaitClosed());
}

// A burst of reports cut short: the session gets the first reports, then
// its connection ends; other pushes do not count and other customers keep
// theirs.
TEST_F(SimBrokerTest, ReportBurstCutAfterSomeReports) {
  TestClient a, other;
  LoginAs(a);
  LoginAs(other, "10002");
  // With a limit of 2, 15001 passes uncounted, 15005|1 and 15005|2 are the two reports, and
  // 15005|3 finds the connection closed. The 10002 push leaves 10001's count alone.
  broker_->DropAfterReports("10001", 2);
  broker_->push().Push("10001", {"A|||15001|q|"});
  broker_->push().Push("10001", {"A|||15005|1|"});
  broker_->push().Push("10002", {"A|||15005|x|"});
  broker_->push().Push("10001", {"A|||15005|2|"});
  broker_->push().Push("10001", {"A|||15005|3|"});
  std::vector<std::string> got;
  wire::Frame f;
  while (a.Read(f, 1000)) got.push_back(f.payload);
  // Each pushed text arrives with a trailing NUL, so the expected payloads are built with the
  // explicit length 13.
  EXPECT_EQ(got, (std::vector<std::string>{std::string("A|||15001|q|\0", 13), std::string("A|||15005|1|\0", 13),
                                           std::string("A|||15005|2|\0", 13)}));
  EXPECT_TRUE(a.WaitClosed(100));
  ASSERT_TRUE(other.Read(f));
  EXPECT_EQ(f.payload, std::string("A|||15005|x|\0", 13));

  // Once spent it no longer cuts.
  TestClient b;
  LoginAs(b);
  broker_->push().Push("10001", {"A|||15005|4|"});
  ASSERT_TRUE(b.Read(f));
  EXPECT_EQ(f.payload, std::string("A|||15005|4|\0", 13));
}

TEST_F(SimBrokerTest, PushesReachTheLoggedInSessionsOfTheCustomer) {
  TestClient a, b, other, anonymous;
  LoginAs(a);
  LoginAs(b);
  LoginAs(other, "10002");
  ASSERT_TRUE(anonymous.Connect(broker_->Port()));
  const std::vector<std::string> texts = {"A|||15002|1|", "A|||15004|2|", "A|||15005|3|"};
  // Push returns the number of sessions it reached: a and b, not 10002's session nor the
  // connection that never logged in.
  EXPECT_EQ(broker_->push().Push("10001", texts), 2u);
  // All three texts travel in one frame, encoded exactly as EncodePushTexts does.
  const std::string payload = wire::EncodePushTexts(texts);
  for (TestClient* c : {&a, &b}) {
    wire::Frame f;
    ASSERT_TRUE(c->Read(f));
    EXPECT_EQ(f.type, FrameType::Push);
    EXPECT_EQ(f.payload, payload);
  }
  wire::Frame f;
  EXPECT_FALSE(other.Read(f, 200));
  EXPECT_FALSE(anonymous.Read(f, 50));

  // After logout no more pushes reach that session.
  EXPECT_EQ(a.Call(FrameType::Request, Request("5461", "10001", password_, "-35|")), "A|||Y|" + GBK("客户已登出") + "|");
  // After a's logout only b counts for 10001, even though a stays connected, and the next push
  // reaches b alone.
  EXPECT_EQ(broker_->SessionCount("10001"), 1u);
  EXPECT_EQ(broker_->push().Push("10001", {"A|||15007|x|"}), 1u);
  ASSERT_TRUE(b.Read(f));
  EXPECT_EQ(f.payload, std::string("A|||15007|x|\0", 13));
  EXPECT_FALSE(a.Read(f, 200));
}

// A seed may give password_hash instead of password. An account without track_logins comes out
// tracking logins.
TEST(SimBrokerSeedTest, SeedFilesAreCheckedBeforeAnythingIsStored) {
  std::vector<SeedAccount> out;
  std::string error;
  EXPECT_TRUE(ParseSeed("[account 1]\npassword_hash = " + HashPassword("x", 1000) + "\nname = " +
                            UTF8_TEXT("李四") + "\n",
                        out, error))
      << error;
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].account.customerName, UTF8_TEXT("李四"));
  EXPECT_TRUE(out[0].account.trackLogins);

  // Each bad seed must fail with a non-empty error.
  const std::vector<std::string> bad = {
      "name = x\n",                                                   // outside a section
      "[account 1]\npassword = a\ncolour = red\n",                    // unknown key
      "[account 1]\n",                                                // no password
      "[account 1]\npassword = a\npassword_hash = b\n",               // both
      "[account 1]\npassword = a\n[account 1]\npassword = b\n",       // twice
      "[account 1/2]\npassword = a\n",                                // bad customer number
      "[account 1]\npassword = a\nname = a|b\n",                      // separator
      std::string("[account 1]\npassword = a\nname = ") + UTF8_TEXT("亅") + "\n",  // GBK trail byte 0x7C
      "[account 1]\npassword = a\nname = \xf0\x9f\x98\x80\n",         // no GBK form
      "[account 1\npassword = a\n",                                   // section not closed
      "[account 1]\npassword = a\nfill = cu2702, 2, 0, 1, 09:00:00\n",  // buy/sell
      "[account 1]\npassword = a\nfill = cu2702, 0, 0, 0, 09:00:00\n",  // no lots
      "[account 1]\npassword = a\nfill = cu2702, 0, 0, 1, 9:00\n",      // time
      "[account 1]\npassword = a\nfill = cu2702, 0, 0, 1, 09:00:00, x\n",  // ticks
  };
  for (const auto& text : bad) {
    EXPECT_FALSE(ParseSeed(text, out, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(SimBrokerSeedTest, PasswordHashesAndWireValues) {
  // Two hashes of one password differ, so each carries its own salt, and neither contains the
  // password.
  std::string h1 = HashPassword("secret", 1000), h2 = HashPassword("secret", 1000);
  EXPECT_NE(h1, h2) << "salted";
  EXPECT_EQ(h1.find("secret"), std::string::npos);
  EXPECT_TRUE(VerifyPassword("secret", h1));
  EXPECT_FALSE(VerifyPassword("secreT", h1));
  // A hash string with a zero count and a string not in hash form both fail to verify.
  EXPECT_FALSE(VerifyPassword("secret", "pbkdf2-sha256$0$00$00"));
  EXPECT_FALSE(VerifyPassword("secret", "plain"));
  EXPECT_TRUE(IsPasswordHash(h1));

  // WireText turns UTF-8 into GBK, and WireValue cleans text that is already GBK. Both put '?' for
  // the separator and for a character whose GBK form holds a separator byte; WireValue also does
  // so for NUL. So a|b亅c becomes a?b?c.
  EXPECT_EQ(WireText(UTF8_TEXT("张三")), GBK("张三"));
  EXPECT_EQ(WireText(std::string("a|b") + UTF8_TEXT("亅") + "c"), "a?b?c");
  EXPECT_EQ(WireValue(GBK("张亅") + std::string("x|\0y", 4)), GBK("张") + "?x??y");
}

TEST(SimBrokerSeedTest, AccountsOutliveTheProcessInTheDatabaseFile) {
  char tmpl[] = "/tmp/simbroker_db_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string pw = test::RandomPassword();
  std::string seed = test::WriteSeed("[account 20001]\npassword = " + pw + "\nname = kept\n");
  {
    // The first broker, alone in its block, stores the seeded account 20001 in the database file
    // and is then destroyed. The second opens the same file with no seed and must still
    // authenticate the account.
    BrokerOptions o;
    o.dbPath = dir + "/broker.db";
    o.seedPath = seed;
    o.passwordRounds = test::kTestPasswordRounds;
    SimBroker b(o);
    std::string error;
    ASSERT_TRUE(b.Start(error)) << error;
  }
  BrokerOptions o;
  o.dbPath = dir + "/broker.db";
  SimBroker b(o);
  std::string error;
  ASSERT_TRUE(b.Start(error)) << error;
  auto a = b.accounts().Authenticate("20001", pw);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->customerName, "kept");
  EXPECT_FALSE(b.accounts().Authenticate("20001", "wrong").has_value());
  b.Stop();
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(std::filesystem::path(seed).parent_path());

  // A seed file that cannot be read stops the start.
  BrokerOptions missing;
  // A seed path that does not exist makes Start fail with an error that mentions the seed.
  missing.seedPath = dir + "/nothing.ini";
  SimBroker m(missing);
  EXPECT_FALSE(m.Start(error));
  EXPECT_NE(error.find("seed"), std::string::npos);
}

}  // namespace
}  // namespace vk::sim

namespace vk::sim {
namespace {

// The first text of the next push frame.
std::string NextPush(test::TestClient& c, int timeoutMs = 2000) {
  // Empty when no frame comes within timeoutMs or the frame is not a push, so tests use "" to mean
  // nothing was pushed.
  wire::Frame f;
  if (!c.Read(f, timeoutMs) || f.type != wire::FrameType::Push) return {};
  return f.payload.substr(0, f.payload.find('\0'));
}

TEST_F(SimBrokerTest, BrokerNoticesMessagesAndReminders) {
  test::TestClient a, other;
  LoginAs(a);
  LoginAs(other, "10002");

  // To one customer: kind 0 with the customer number; to everyone: no number.
  EXPECT_EQ(RunControlCommand(*broker_, UTF8_TEXT("notice 10001 请补足保证金")), "sent to 1 sessions");
  // The control text is UTF-8 and arrives in GBK in field 17 of a 15006 push. The 10002 session
  // gets nothing within 200 ms.
  std::string n = NextPush(a);
  EXPECT_EQ(GetField(n, 4), "15006");
  EXPECT_EQ(GetField(n, 9), "0");
  EXPECT_EQ(GetField(n, 11), "10001");
  EXPECT_EQ(GetField(n, 17), GBK("请补足保证金"));
  EXPECT_EQ(NextPush(other, 200), "") << "not for another customer";

  EXPECT_EQ(RunControlCommand(*broker_, UTF8_TEXT("notice * 今晚系统维护")), "sent to 2 sessions");
  for (test::TestClient* c : {&a, &other}) {
    std::string all = NextPush(*c);
    EXPECT_EQ(GetField(all, 11), "");
    EXPECT_EQ(GetField(all, 17), GBK("今晚系统维护"));
  }
  // A message is push 15007 with its text in field 9. The other session's copy is read off so it
  // does not meet a later check.
  EXPECT_EQ(RunControlCommand(*broker_, UTF8_TEXT("message * 行情中断")), "sent to 2 sessions");
  std::string m = NextPush(a);
  EXPECT_EQ(GetField(m, 4), "15007");
  EXPECT_EQ(GetField(m, 9), GBK("行情中断"));
  NextPush(other);

  // Reminders once a day at their times.
  ReminderClock clock(*broker_, "09:00", "15:00");
  // tm_year counts from 1900 and tm_mon from 0, so this is 14 December 2026 at 08:59, one minute
  // before the 09:00 reminder. Check returns how many reminders it sent.
  std::tm tm{};
  tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 14, tm.tm_hour = 8, tm.tm_min = 59, tm.tm_isdst = -1;
  EXPECT_EQ(clock.Check(std::mktime(&tm)), 0);
  tm.tm_hour = 9, tm.tm_min = 0;
  EXPECT_EQ(clock.Check(std::mktime(&tm)), 1);
  std::string open = NextPush(a);
  EXPECT_EQ(GetField(open, 9), "2");
  EXPECT_EQ(GetField(open, 20), "2");
  tm.tm_min = 30;
  // At 09:30 the 09:00 reminder has already gone out, so nothing is sent. 15:01 passes the 15:00
  // reminder, and 09:05 the next day sends the opening one again.
  EXPECT_EQ(clock.Check(std::mktime(&tm)), 0) << "once a day";
  tm.tm_hour = 15, tm.tm_min = 1;
  EXPECT_EQ(clock.Check(std::mktime(&tm)), 1);
  EXPECT_EQ(GetField(NextPush(a), 20), "5");
  tm.tm_mday = 15, tm.tm_hour = 9, tm.tm_min = 5;
  EXPECT_EQ(clock.Check(std::mktime(&tm)), 1) << "again the next day";

  // A missing text, an unknown command, a bad reminder word and a text with the separator are all
  // refused; none answers with "sent".
  for (const char* bad : {"notice", "notice 10001", "shout * x", "reminder later", "notice * a|b"})
    EXPECT_NE(RunControlCommand(*broker_, bad).rfind("sent", 0), 0u) << bad;
  EXPECT_FALSE(ReminderClock::ValidTime("24:00"));
  EXPECT_TRUE(ReminderClock::ValidTime("21:00"));
}


using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The broker's times come from the installed clock: a notice carries its
// date and time; a reminder whose time has passed when the reminders start
// is not sent late, and the next goes out once the clock reaches it.
TEST_F(SimBrokerTest, NoticesAndRemindersFollowTheInstalledClock) {
  // The fake clock reads 2026-12-14 10:00:00 for this scope, so the notice carries 20261214 and
  // 10:00:00 in fields 5 and 6 rather than the real time.
  FakeClock fake(LocalInstant(2026, 12, 14, 10, 0, 0));
  ScopedClock scope(fake);
  test::TestClient a;
  LoginAs(a);
  ASSERT_EQ(SendBrokerNotice(*broker_, "10001", "x"), 1u);
  std::string n = NextPush(a);
  EXPECT_EQ(GetField(n, 5), "20261214");
  EXPECT_EQ(GetField(n, 6), "10:00:00");

  // Started at 10:00, the reminders skip the 09:00 one that is already past. Moving the clock to
  // 15:00:30 makes the closing one go out within three seconds, stamped with the fake time.
  ReminderClock reminders(*broker_, "09:00", "15:00");
  reminders.Start();
  EXPECT_EQ(NextPush(a, 1500), "") << "the opening reminder is not sent late";
  fake.Set(LocalInstant(2026, 12, 14, 15, 0, 30));
  std::string closing = NextPush(a, 3000);
  EXPECT_EQ(GetField(closing, 20), "5") << closing;
  EXPECT_EQ(GetField(closing, 5), "20261214");
  EXPECT_EQ(GetField(closing, 6), "15:00:30");
  reminders.Stop();
}

TEST_F(SimBrokerTest, SessionCapAndTimeOutBeforeLogin) {
  BrokerOptions o = Options();
  // At most two sessions and 300 ms to log in. Logged-in a and idle, which never logs in, fill
  // both places.
  o.maxSessions = 2;
  o.loginTimeoutMs = 300;
  StartBroker(o);

  TestClient a, idle, extra;
  LoginAs(a);
  auto idleSince = Clock::now();
  ASSERT_TRUE(idle.Connect(broker_->Port()));
  // Connect returns before the broker has taken the connection, so the test waits until the broker
  // counts two sessions before opening the third.
  ASSERT_TRUE(SimBroker::WaitUntil([&] { return broker_->SessionCount() == 2; }, std::chrono::seconds(2)));
  // One over the cap is told so and closed.
  ASSERT_TRUE(extra.Connect(broker_->Port()));
  wire::Frame f;
  ASSERT_TRUE(extra.Read(f));
  EXPECT_EQ(f.type, FrameType::Error);
  EXPECT_NE(f.payload.find("too many sessions"), std::string::npos);
  EXPECT_TRUE(extra.WaitClosed());

  // The connection that never logs in is closed after the time-out; the
  // logged-in one keeps serving, and the freed place takes a new session.
  EXPECT_TRUE(idle.WaitClosed(3000));
  // Closed no earlier than about the 300 ms time-out.
  EXPECT_GE(MsSince(idleSince), 290);
  EXPECT_EQ(a.Call(FrameType::Request, Request("7002", "10001", password_, "on|")), "A|||Y|echo|on|");
  // idle's closing freed its place, so a new login fits under the cap.
  TestClient again;
  LoginAs(again);

  // After a logout the time-out runs again.
  EXPECT_TRUE(IsReplySuccess(a.Call(FrameType::Request, Request("5461", "10001", password_, "5|"))));
  // The logout (5461) returns a to not logged in, so the 300 ms time-out closes it as it closed
  // idle.
  EXPECT_TRUE(a.WaitClosed(3000));
}

TEST_F(SimBrokerTest, FailedLoginsBackOffPerCustomerAndPeerAndAreLogged) {
  BrokerOptions o = Options();
  // Back-off is 400 ms, doubling up to 1600. The first failure answers at once, the next attempt
  // for the same customer waits 400 ms, and a third failure in a row waits 800 ms.
  o.loginBackoffMs = 400;
  o.loginBackoffMaxMs = 1600;
  StartBroker(o);
  const std::string wrong = "wrong-" + password_;
  const std::string refused = "A|||N|1001|" + GBK("客户号或密码错误") + "|";

  TestClient c;
  ASSERT_TRUE(c.Connect(broker_->Port()));
  // The first failure is answered at once.
  auto start = Clock::now();
  EXPECT_EQ(c.Call(FrameType::Login, LoginRecord("10001", &wrong)), refused);
  EXPECT_LT(MsSince(start), 350);
  // The right password right after it waits out the back-off, from another
  // connection too.
  auto failedAt = Clock::now();
  // d is a new connection, yet its right password still waits out the failure made on c: the
  // back-off belongs to the customer, not the connection.
  TestClient d;
  ASSERT_TRUE(d.Connect(broker_->Port()));
  uint8_t flags = 0;
  EXPECT_TRUE(IsReplySuccess(d.Call(FrameType::Login, LoginRecord("10001", &password_), &flags)));
  EXPECT_EQ(flags, wire::kFlagLoginAccepted);
  EXPECT_GE(MsSince(failedAt), 380);
  // A success forgets the failures.
  start = Clock::now();
  EXPECT_EQ(c.Call(FrameType::Login, LoginRecord("10001", &wrong)), refused);
  EXPECT_LT(MsSince(start), 350);
  // Failures in a row wait longer each time.
  start = Clock::now();
  EXPECT_EQ(c.Call(FrameType::Login, LoginRecord("10001", &wrong)), refused);
  EXPECT_GE(MsSince(start), 380);
  start = Clock::now();
  EXPECT_EQ(c.Call(FrameType::Login, LoginRecord("10001", &wrong), nullptr, 5000), refused);
  EXPECT_GE(MsSince(start), 780);

  // Guessing other customer numbers from the same address slows that
  // address down too.
  StartBroker(o);
  TestClient e;
  ASSERT_TRUE(e.Connect(broker_->Port()));
  EXPECT_EQ(e.Call(FrameType::Login, LoginRecord("99999", &password_)), refused);
  start = Clock::now();
  EXPECT_TRUE(IsReplySuccess(e.Call(FrameType::Login, LoginRecord("10002", &otherPassword_))));
  EXPECT_GE(MsSince(start), 350);

  // Each failure is one log line naming the customer and the address, never
  // the password.
  int failures = 0;
  for (const auto& line : LogLines()) {
    EXPECT_EQ(line.find(password_), std::string::npos) << line;
    EXPECT_EQ(line.find(otherPassword_), std::string::npos) << line;
    if (line.find("refused: wrong customer number or password") != std::string::npos) {
      ++failures;
      EXPECT_TRUE(line.find("10001") != std::string::npos || line.find("99999") != std::string::npos) << line;
      EXPECT_NE(line.find("127.0.0.1"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(failures, 5);
}

// Wrong funds, bank and old passwords back off as logins do (per customer
// and per address): a password that comes too soon after a wrong one is
// refused unchecked (right or not), one after the wait counts, a right one
// clears the back-off.
TEST_F(SimBrokerTest, WrongMoneyPasswordsBackOffAsLoginsDo) {
  BrokerOptions o = Options();
  o.loginBackoffMs = 400;
  o.loginBackoffMaxMs = 1600;
  StartBroker(o);
  TestClient c;
  LoginAs(c);
  const std::string wrong = "wrong-" + password_;
  auto cancel = [&](const std::string& pw) { return c.Call(FrameType::Request, Request("5308", "10001", pw, "1|")); };
  const std::string wrongText = "A|||N|2006|" + GBK("资金密码错误") + "|";
  const std::string admitted = "A|||N|2006|" + GBK("没有该笔预约出金：1") + "|";
  const std::string tooSoon = "A|||N|2006|" + GBK("密码错误次数过多，请1秒后再试") + "|";

  // 5308 carries the password in field 8. A wrong one gets its own refusal text. The right one
  // within the wait is refused as too soon without being checked. After 420 ms it passes, and the
  // refusal is then about reservation 1 instead.
  EXPECT_EQ(cancel(wrong), wrongText);
  auto failedAt = Clock::now();
  EXPECT_EQ(cancel(password_), tooSoon) << "even the right one, unchecked";
  std::this_thread::sleep_for(std::chrono::milliseconds(420) - (Clock::now() - failedAt));
  EXPECT_EQ(cancel(password_), admitted) << "after the wait it counts";
  // The wrong password right after the accepted one is checked at once, which shows the right one
  // cleared the back-off.
  EXPECT_EQ(cancel(wrong), wrongText) << "the right one cleared the back-off";
  // Every password-carrying request shares it: the funds password change.
  EXPECT_EQ(c.Call(FrameType::Request, Request("5014", "10001", password_, "next|")),
            "A|||N|2007|" + GBK("密码错误次数过多，请1秒后再试") + "|");
  // An early attempt was refused, not queued: the wait it met does not grow.
  std::this_thread::sleep_for(std::chrono::milliseconds(420));
  // The refused 5014 did not lengthen the wait: 420 ms after the last wrong password is already
  // enough.
  EXPECT_EQ(cancel(password_), admitted);
}

// Login takes at most 79 bytes of a typed password: a longer new trading
// password is refused, one of 79 bytes is the next login's.
TEST_F(SimBrokerTest, ANewTradingPasswordFitsWhatLoginTakes) {
  TestClient c;
  LoginAs(c);
  // 80 bytes is one more than login takes, so it is refused with code 2007. 79 bytes is accepted
  // and works for a fresh login on another connection.
  std::string tooLong(80, 'p'), longest(79, 'q');
  EXPECT_EQ(c.Call(FrameType::Request, Request("5013", "10001", password_, tooLong + "|")),
            "A|||N|2007|" + GBK("新密码不能超过79个字节") + "|");
  EXPECT_TRUE(IsReplySuccess(c.Call(FrameType::Request, Request("5013", "10001", password_, longest + "|"))));
  TestClient d;
  ASSERT_TRUE(d.Connect(broker_->Port()));
  EXPECT_TRUE(IsReplySuccess(d.Call(FrameType::Login, LoginRecord("10001", &longest))));
}

// Pipelined logins from many connections while a logged-in session keeps
// asking: the answers to that session never wait for the password checks.
TEST_F(SimBrokerTest, LoginFloodDoesNotStallEstablishedSessions) {
  BrokerOptions o = Options();
  o.passwordRounds = 20000;  // about 10 ms a check, as an old database had
  StartBroker(o);
  TestClient a;
  LoginAs(a);

  // 8 connections each send 50 pipelined logins in one write, 400 password checks in all, while a
  // alternates ping and echo every 20 ms.
  constexpr int kConnections = 8, kLoginsEach = 50;
  std::vector<std::unique_ptr<TestClient>> flood;
  std::string burst;
  for (int i = 0; i < kLoginsEach; ++i) {
    burst += wire::EncodeFrame(FrameType::Login, 0, static_cast<uint32_t>(i + 1), LoginRecord("10002", &otherPassword_));
  }
  for (int i = 0; i < kConnections; ++i) {
    flood.push_back(std::make_unique<TestClient>());
    ASSERT_TRUE(flood.back()->Connect(broker_->Port()));
  }
  for (auto& c : flood) ASSERT_TRUE(c->SendRaw(burst));

  auto start = Clock::now();
  int64_t worst = 0;
  int rounds = 0;
  // The loop ends when all 400 logins are counted or after 60 s. worst is the slowest answer a got
  // meanwhile, and it must stay under 1000 ms.
  while (broker_->LoginCount("10002") < kConnections * kLoginsEach && MsSince(start) < 60000) {
    auto asked = Clock::now();
    if (rounds % 2 == 0) {
      ASSERT_TRUE(a.Send(FrameType::Ping, 9000 + static_cast<uint32_t>(rounds), ""));
      wire::Frame f;
      ASSERT_TRUE(a.Read(f, 20000));
      EXPECT_EQ(f.type, FrameType::Pong);
    } else {
      ASSERT_EQ(a.Call(FrameType::Request, Request("7002", "10001", password_, "beat|"), nullptr, 20000),
                "A|||Y|echo|beat|");
    }
    worst = std::max(worst, MsSince(asked));
    ++rounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Every flood login was checked (the flood really ran), and the client's
  // heartbeat (5 s) never came near.
  EXPECT_EQ(broker_->LoginCount("10002"), kConnections * kLoginsEach);
  EXPECT_GE(rounds, 5);
  EXPECT_LT(worst, 1000) << "worst answer time during the flood, ms (" << rounds << " asked)";
}

TEST_F(SimBrokerTest, LoginsBeyondTheWaitingRoomAreRefusedAtOnce) {
  BrokerOptions o = Options();
  o.passwordRounds = 200000;  // a check takes far longer than sending three logins
  o.hashThreads = 1;
  o.maxQueuedLogins = 1;
  StartBroker(o);
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<TestClient>());
    ASSERT_TRUE(clients.back()->Connect(broker_->Port()));
  }
  // All three come within one check: one thread and one waiting place leave
  // at least one of them refused at once; the others log in.
  for (auto& c : clients) ASSERT_TRUE(c->Send(FrameType::Login, 1, LoginRecord("10002", &otherPassword_)));
  int accepted = 0, refused = 0;
  for (auto& c : clients) {
    wire::Frame f;
    ASSERT_TRUE(c->Read(f, 20000));
    if (IsReplySuccess(f.payload)) {
      ++accepted;
    } else {
      EXPECT_EQ(f.payload, "A|||N|1001|" + GBK("登录请求过多，请稍后再试") + "|");
      ++refused;
    }
  }
  EXPECT_GE(refused, 1);
  EXPECT_GE(accepted, 1);
  // LoginCount equals exactly the accepted replies, so a login refused at once never counted.
  EXPECT_EQ(broker_->LoginCount("10002"), accepted);
}

TEST_F(SimBrokerTest, RunningOutOfDescriptorsNeitherSpinsNorLeavesClientsHanging) {
  TestClient a;
  LoginAs(a);
  // Sockets made first, so only the broker's accept meets the limit.
  constexpr int kClients = 4;
  std::vector<std::unique_ptr<TestClient>> late;
  for (int i = 0; i < kClients; ++i) late.push_back(std::make_unique<TestClient>());

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The lowest free descriptor becomes the limit: no new one can be had.
  int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  close(probe);
  for (auto& c : late) c->PrepareSocket();
  // Probing again after the four sockets were made gives the number rlim_cur is set to. saved
  // keeps the old limit so it can be restored.
  probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  close(probe);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(probe);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

  timespec cpu0{}, cpu1{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
  auto start = Clock::now();
  bool connected = true, closed = true;
  // connect still succeeds while the broker cannot accept, and each client must then see its
  // connection closed within 2 s.
  for (auto& c : late) connected = c->Connect(broker_->Port()) && connected;
  for (auto& c : late) closed = c->WaitClosed(2000) && closed;
  // The measurement spans at least 500 ms. CPU time under a tenth of wall time, for example under
  // 50 ms in 500, shows the broker is not looping on failed accepts.
  std::this_thread::sleep_for(std::chrono::milliseconds(500) - (Clock::now() - start));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
  int64_t wall = MsSince(start);
  // The limit is restored before any EXPECT, so a failed check cannot leave the rest of the test
  // short of descriptors.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  int64_t cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1000 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1000000;
  EXPECT_TRUE(connected);
  EXPECT_TRUE(closed) << "connections the broker cannot take are closed, not left waiting";
  EXPECT_LT(cpuMs * 10, wall) << "CPU ms " << cpuMs << " in " << wall << " ms";
  // With descriptors back, the broker serves as before.
  EXPECT_EQ(a.Call(FrameType::Request, Request("7002", "10001", password_, "ok|")), "A|||Y|echo|ok|");
  TestClient b;
  LoginAs(b);
}

TEST_F(SimBrokerTest, SeedPasswordsAreHashedAsTheClientSendsThem) {
  // 30001's password is UTF-8 in the seed but is hashed in its GBK form, the form a client sends:
  // the GBK bytes log in and the UTF-8 bytes do not. 30002's hash was made with 500 iterations.
  const std::string chinese = UTF8_TEXT("密码") + std::string("ab");
  const std::string oldPassword = test::RandomPassword();
  std::filesystem::remove_all(std::filesystem::path(seedPath_).parent_path());
  seedPath_ = test::WriteSeed("[account 30001]\npassword = " + chinese + "\n[account 30002]\npassword_hash = " +
                              HashPassword(oldPassword, 500) + "\n");
  StartBroker(Options());
  const std::string gbk = GBK("密码") + "ab";
  const std::string utf8 = chinese;
  struct Case {
    std::string customer;
    const std::string* password;
    bool accepted;
  };
  for (const Case& k : {Case{"30001", &gbk, true}, Case{"30001", &utf8, false}, Case{"30002", &oldPassword, true}}) {
    TestClient c;
    ASSERT_TRUE(c.Connect(broker_->Port()));
    EXPECT_EQ(IsReplySuccess(c.Call(FrameType::Login, LoginRecord(k.customer, k.password))), k.accepted) << k.customer;
  }
  // The weaker stored hash was replaced by one of today's iterations.
  std::string stored;
  // The hash is read through WithTrading. The iteration count comes from the stored string, and
  // the old password must still verify against it.
  broker_->WithTrading([&](TradingCore&) { stored = broker_->accounts().PasswordHash("30002"); });
  EXPECT_EQ(PasswordHashIterations(stored), test::kTestPasswordRounds);
  EXPECT_TRUE(VerifyPassword(oldPassword, stored));

  // A password that no client can send refuses the seed.
  std::vector<SeedAccount> out;
  std::string error;
  EXPECT_FALSE(ParseSeed("[account 1]\npassword = a|b\n", out, error));
  EXPECT_FALSE(ParseSeed("[account 1]\npassword = \xf0\x9f\x98\x80\n", out, error));

  // A broker left at its own count stores hashes of at least 600,000
  // iterations.
  BrokerOptions defaults;
  // No passwordRounds is set, so the broker's own default applies to 30001's hash.
  defaults.seedPath = seedPath_;
  SimBroker b(defaults);
  ASSERT_TRUE(b.Start(error)) << error;
  b.WithTrading([&](TradingCore&) { stored = b.accounts().PasswordHash("30001"); });
  EXPECT_GE(PasswordHashIterations(stored), 600000u);
}

TEST_F(SimBrokerTest, ControlPipeIsOursAlone) {
  char tmpl[] = "/tmp/simbroker_pipe_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto fifo = [&](const std::string& name, mode_t mode) {
    std::string path = dir + "/" + name;
    // mkfifo's mode is cut by the umask, so chmod afterwards sets the exact mode each case needs.
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  };
  struct Case {
    std::string what, path;
    bool accepted;
  };
  // Start takes a missing path, which it creates as a 0600 FIFO, or a FIFO the user owns with no
  // group or other bits. It refuses a plain file, a symlink to an accepted FIFO and, when run as
  // root, a FIFO given to another user.
  std::vector<Case> cases = {
      {"missing: made", dir + "/new", true},
      {"ours, 600", fifo("ours", 0600), true},
      {"others may write", fifo("o+w", 0622), false},
      {"group may read and write", fifo("g+rw", 0660), false},
      {"others may read", fifo("o+r", 0604), false},
  };
  std::string regular = dir + "/file";
  std::ofstream(regular) << "x";
  chmod(regular.c_str(), 0600);
  cases.push_back({"a plain file", regular, false});
  std::string link = dir + "/link";
  ASSERT_EQ(symlink((dir + "/ours").c_str(), link.c_str()), 0);
  cases.push_back({"a link to our pipe", link, false});
  if (geteuid() == 0) {
    std::string foreign = fifo("foreign", 0600);
    ASSERT_EQ(chown(foreign.c_str(), 4321, 4321), 0);
    cases.push_back({"another user's", foreign, false});
  }
  for (const auto& k : cases) {
    ControlPipe pipe(*broker_, k.path, nullptr);
    std::string error;
    // Start reports an error text exactly when it refuses the path.
    EXPECT_EQ(pipe.Start(error), k.accepted) << k.what << ": " << error;
    EXPECT_EQ(error.empty(), k.accepted) << k.what;
  }
  struct stat st {};
  ASSERT_EQ(stat((dir + "/new").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove_all(dir);
}

TEST_F(SimBrokerTest, OverLongControlLinesAreDroppedWhole) {
  // One byte over kMaxLine makes a line too long.
  const std::string longLine(ControlLines::kMaxLine + 1, 'a');
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    size_t dropped;
  };
  // Cases: CR-LF and empty lines are dropped; a line split across chunks is joined; exactly
  // kMaxLine is kept. A too-long line is dropped together with the text after it up to its
  // newline, even when split over chunks, and counts once in dropped().
  const std::vector<Case> cases = {
      {{"notice 1 a\nmessage 2 b\r\n\n"}, {"notice 1 a", "message 2 b"}, 0},
      {{"noti", "ce * x", "\n"}, {"notice * x"}, 0},
      {{std::string(ControlLines::kMaxLine, 'b') + "\n"}, {std::string(ControlLines::kMaxLine, 'b')}, 0},
      {{longLine + "notice * tail\nmessage * next\n"}, {"message * next"}, 1},
      {{longLine.substr(0, 5000), longLine.substr(5000) + "reminder open", "\nreminder close\n"}, {"reminder close"}, 1},
  };
  for (const auto& k : cases) {
    ControlLines reader;
    std::vector<std::string> got;
    for (const auto& chunk : k.chunks) {
      for (auto& line : reader.Feed(chunk)) got.push_back(line);
    }
    EXPECT_EQ(got, k.lines) << k.chunks.front().substr(0, 20);
    EXPECT_EQ(reader.dropped(), k.dropped);
  }

  // Through the pipe: the tail of an over-long line never runs.
  TestClient a;
  LoginAs(a);
  char tmpl[] = "/tmp/simbroker_pipe_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/control";
  ControlPipe pipe(*broker_, path, nullptr);
  std::string error;
  ASSERT_TRUE(pipe.Start(error)) << error;
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // 17 pages of a are followed by text that still belongs to the same line, so notice 10001 tail
  // is dropped with it and only message 10001 next runs.
  const std::string bytes = std::string(17 * 4096, 'a') + "notice 10001 tail\nmessage 10001 next\n";
  size_t done = 0;
  // On a pipe, write may take only part of the bytes at a time, so it loops until all are written.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
  close(fd);
  // The first push a gets is therefore the 15007 message, with its text in field 9.
  std::string push = NextPush(a);
  EXPECT_EQ(GetField(push, 4), "15007") << "the message after the long line comes first";
  EXPECT_EQ(GetField(push, 9), "next");
  std::filesystem::remove_all(tmpl);
}
// The broker's database and its write-ahead log are the owner's alone.
TEST(SimBrokerDatabase, NewFilesAreTheOwnersAlone) {
  char tmpl[] = "/tmp/vk_broker_db_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/broker.db";
  {
    Database db;
    std::string error;
    // After a write, both the database and its -wal file must exist and have mode 0600.
    ASSERT_TRUE(db.Open(path, error)) << error;
    ASSERT_TRUE(db.Exec("CREATE TABLE t (x); INSERT INTO t VALUES (1);", error)) << error;
    for (const std::string& file : {path, path + "-wal"}) {
      struct stat st;
      ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vk::sim
