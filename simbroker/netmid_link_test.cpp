// Netmid against an in-process simulated broker over loopback, through the
// exported NMI_* operations only.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nettle/base64.h>

#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "standins/netmid/netmid.h"
#include "platform/gbk.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "testing/temp_dir.h"
#include "testing/tls_certs.h"

namespace vk::sim {
namespace {

using namespace std::chrono_literals;

// What the middleware's callbacks reported.
struct Recorder {
  // Guards every field below. The callbacks fill them on the middleware's threads while the test
  // thread reads them, so a test reads them only under this lock or through WaitFor and Statuses.
  std::mutex mutex;
  // OnStatus and OnData notify after each append, which makes WaitFor test its predicate again.
  // OnLogText does not notify, so a wait on log lines alone is re-checked only when another
  // callback fires or the wait times out.
  std::condition_variable cv;
  // Each pair is (old state, new state), in the order the status callback reported them.
  std::vector<std::pair<uint32_t, uint32_t>> statuses;
  std::vector<std::string> blocks;  // raw blocks, NULs included
  std::vector<std::string> logs;
  // Counts blocks whose byte just past the reported length was not NUL. Every test that reads
  // pushes expects 0.
  int blockMissingNul = 0;

  // Tests call this between phases so that Statuses and the block checks see only what happens
  // after the clear.
  void Clear() {
    std::lock_guard lock(mutex);
    statuses.clear();
    blocks.clear();
    logs.clear();
    blockMissingNul = 0;
  }
  // The predicate runs with the mutex held, so it may read the fields directly. The result is
  // false when the timeout (5 s by default) passes without the predicate holding.
  template <typename Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, timeout, [&] { return pred(*this); });
  }
  // Returns a copy taken under the lock, so the comparison that follows needs no lock.
  std::vector<std::pair<uint32_t, uint32_t>> Statuses() {
    std::lock_guard lock(mutex);
    return statuses;
  }
};

// A global, because the init record takes plain function pointers whose calls carry no pointer
// back to a fixture. Each SetUp clears it, since it outlives every test.
Recorder g_rec;
// While set, the data callback waits: the client is busy.
std::atomic<bool> g_holdData{false};
// Set on entry to OnData, before the hold loop. This lets a test see that a block is already
// inside the callback.
std::atomic<bool> g_inData{false};

// The unnamed first argument is ignored. Only the old and new states are recorded.
void OnStatus(uint32_t, uint32_t oldState, uint32_t newState) {
  std::lock_guard lock(g_rec.mutex);
  g_rec.statuses.emplace_back(oldState, newState);
  g_rec.cv.notify_all();
}

// While g_holdData is set, this callback spins, so the thread that delivers it stays busy and
// later pushes have to queue. Only after the hold ends is the block copied (length bytes) under
// the lock.
void OnData(uint32_t, const char* data, uint32_t length) {
  g_inData.store(true);
  while (g_holdData.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::lock_guard lock(g_rec.mutex);
  g_rec.blocks.emplace_back(data, length);
  // Reads the byte just past the reported length: the block is expected to carry a NUL there
  // beyond the counted bytes.
  if (data[length] != '\0') ++g_rec.blockMissingNul;
  g_rec.cv.notify_all();
}

// Appends without notifying. Tests read the log lines only after some other wait has ended.
void OnLogText(const char* text) {
  std::lock_guard lock(g_rec.mutex);
  g_rec.logs.emplace_back(text);
}

// Binary log data is not recorded.
void OnLogData(const void*, uint32_t) {}

// The text comes back as the middleware writes it. Tests compare it with GBK(...) strings.
std::string ErrorText(int code) {
  char text[1024];
  NMI_GetErrorText(code, text, sizeof text);
  return text;
}

// Splits a pushed block into its texts.
std::vector<std::string> Texts(const std::string& block) {
  // Each text in a block ends with its own NUL. For example, "a\0bc\0" yields {"a", "bc"}, and pos
  // moves past each NUL to the start of the next text.
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < block.size()) {
    size_t end = block.find('\0', pos);
    out.push_back(block.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// Each test gets a fresh simulated broker with account 10001 (random password), three extra test
// handlers, and the middleware initialised and started, with an eventfd available for aborting
// calls.
class NetmidLinkTest : public ::testing::Test {
 protected:
  // The default call time-out in the init record. The time-out tests and the silent-server test
  // measure their waits against it.
  static constexpr uint32_t kCallTimeoutMs = 1500;

  void SetUp() override {
    // The recorder is global and would otherwise still hold the previous test's callbacks.
    g_rec.Clear();
    // A fresh password per test, so that the log checks can search every line for it.
    password_ = test::RandomPassword();
    // The name is seeded in UTF-8, and the login reply is expected to carry it in GBK as field 5.
    // The version string is expected back in field 19.
    seedPath_ = test::WriteSeed("[account 10001]\npassword = " + password_ +
                                "\nname = " + UTF8_TEXT("王五") + "\nback_office_version = V6.1\n");
    // Configure runs before the broker is built, which lets a derived fixture add its TLS files.
    BrokerOptions o;
    o.passwordRounds = test::kTestPasswordRounds;
    o.seedPath = seedPath_;
    Configure(o);
    broker_ = std::make_unique<SimBroker>(o);
    // Handler 7001 reads a row count n from field 9 and replies with n rows. Tests read the count
    // first and then fetch each row with a function-0 call.
    broker_->handlers().Register(7001, [](RequestContext& ctx) {
      int n = static_cast<int>(GetFieldNumber(ctx.request(), 9));
      std::vector<std::string> rows;
      for (int i = 1; i <= n; ++i) rows.push_back("A|||Y|row" + std::to_string(i) + "|");
      ctx.ReplyRows(std::move(rows));
    });
    // Echoes field 9 after "echo", so every echo test expects "A|||Y|echo|<body>|".
    broker_->handlers().Register(7002, [](RequestContext& ctx) { ctx.ReplyOk({"echo", ctx.Field(9)}); });
    // The reply is over 3000 bytes: it fits the frame limit but not the caller's 2,048-byte reply
    // area.
    broker_->handlers().Register(7004, [](RequestContext& ctx) { ctx.Reply("A|||Y|" + std::string(3000, 'L') + "|"); });
    std::string error;
    ASSERT_TRUE(broker_->Start(error)) << error;

    // The middleware must be initialised before it is started. LifecycleAndArgumentChecks shows
    // Start failing otherwise.
    ASSERT_EQ(NMI_InitSystem(&MakeInit()), NMI_OK);
    ASSERT_EQ(NMI_Start(), NMI_OK);
    // Non-blocking so that TearDown and the abort test never hang on it. Send passes it to every
    // call, and writing to it aborts the call in progress.
    abort_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }

  // Broker options of a derived fixture.
  virtual void Configure(BrokerOptions&) {}

  // The middleware is stopped and cleaned up before the broker is destroyed. The directory holding
  // the seed file is removed last.
  void TearDown() override {
    NMI_Stop();
    EXPECT_EQ(NMI_CleanUp(), NMI_OK);
    close(abort_);
    broker_.reset();
    // Removes the directory that holds the seed file, not only the file itself.
    std::filesystem::remove_all(std::filesystem::path(seedPath_).parent_path());
  }

  // Returns a static that is rewritten on every call, so each NMI_InitSystem gets the same fields
  // and callbacks, including after a CleanUp.
  static NmiInitRecord& MakeInit() {
    // The client's record, with shorter time-outs so failures show quickly.
    static NmiInitRecord init;
    init = DefaultInitRecord(6, 1);
    init.callTimeoutMs = kCallTimeoutMs;
    init.connectTimeoutSec = 1;
    init.onStatus = OnStatus;
    init.onData = OnData;
    init.onLogText = OnLogText;
    init.onLogData = OnLogData;
    return init;
  }

  // Zeroes the record and fills at most three server slots in list order. Any ports beyond three
  // are ignored.
  NmiOpenRecord OpenRecord(std::vector<uint16_t> ports) {
    NmiOpenRecord open;
    std::memset(&open, 0, sizeof open);
    for (size_t i = 0; i < ports.size() && i < 3; ++i) {
      std::strcpy(open.servers[i].address, "127.0.0.1");
      open.servers[i].port = ports[i];
    }
    return open;
  }

  // The login carries the MAC and client id read in Open, so those members must be set first.
  // Tests that call NMI_Open themselves set them too where it matters.
  std::string LoginRecord(const std::string& password) {
    return "R|" + mac_ + "|1|5001||svelkora|10001|" + password + "|" + clientId_ + "|1|1|";
  }
  // The body is appended as given and must end with its own '|'. Function 0 with an empty body is
  // the continuation call that fetches the next row.
  std::string Request(int fn, const std::string& body) {
    return "R|" + mac_ + "|2|" + std::to_string(fn) + "||svelkora|10001|" + password_ + "|" + body;
  }

  // Opens the link with a login; the reply is returned.
  std::string Open(const std::string* password = nullptr) {
    // MAC and client id are read before the login record is built, because the record embeds both.
    char text[256] = "";
    EXPECT_EQ(NMI_GetMacAddress(text), NMI_OK);
    mac_ = text;
    EXPECT_EQ(NMI_GetClientId(text), NMI_OK);
    clientId_ = text;
    NmiOpenRecord open = OpenRecord({broker_->Port()});
    char reply[NMI_REPLY_CAPACITY] = "";
    std::string login = LoginRecord(password ? *password : password_);
    // A refused login still returns NMI_OK: the refusal comes back in reply (see
    // RefusedLoginIsAReply...).
    int rc = NMI_Open(0, &open, 1257, 0, 0, login.c_str(), reply, 0, -2);
    EXPECT_EQ(rc, NMI_OK) << ErrorText(rc);
    if (IsReplySuccess(reply)) {
      // Status changes reach the callback on the middleware's thread: wait
      // for "connected" so a test sees only what comes after.
      EXPECT_TRUE(g_rec.WaitFor([](Recorder& r) { return !r.statuses.empty() && r.statuses.back().second == 5; }));
    }
    return reply;
  }

  // The area is filled with 'Z' before the call, so a reply written without its terminator shows
  // up as trailing Zs instead of leftover stack bytes. On failure, reply holds the error's text,
  // not the area.
  int Send(int fn, const std::string& record, std::string& reply, int timeout = -2) {
    char area[NMI_REPLY_CAPACITY];
    std::memset(area, 'Z', sizeof area);
    int rc = NMI_Send(0, fn, record.c_str(), area, abort_, timeout);
    reply = rc == NMI_OK ? std::string(area) : ErrorText(rc);
    return rc;
  }

  // Polls the link state until it equals state or the timeout passes. It does not wait on the
  // status callback.
  bool WaitForState(int state, std::chrono::milliseconds timeout = 5s) {
    return SimBroker::WaitUntil([state] { return NMI_GetLinkState(0) == state; }, timeout);
  }

  // mac_ and clientId_ stay empty until Open, or a test, reads them from the middleware.
  std::string password_, seedPath_, mac_, clientId_;
  std::unique_ptr<SimBroker> broker_;
  // -1 until SetUp creates the eventfd. TearDown closes it.
  int abort_ = -1;
};

// Covers a full cycle: a login, single replies, a refusal, a logout, a close, and the status
// sequence {0,1},{1,5},{5,0}.
TEST_F(NetmidLinkTest, OpenWithLoginThenSingleReplyLogoutAndClose) {
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_IDLE);
  std::string reply = Open();
  EXPECT_TRUE(IsReplySuccess(reply)) << reply;
  EXPECT_EQ(GetField(reply, 5), GBK("王五"));
  EXPECT_EQ(GetField(reply, 19), "V6.1");
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_CONNECTED);
  // The client id goes into a '|'-separated login record, so it must not contain '|'. It must also
  // start with the prefix built from the MAC.
  EXPECT_EQ(clientId_.find('|'), std::string::npos);
  EXPECT_EQ(clientId_.rfind("NMI1;Linux;" + mac_ + ";6.1", 0), 0u);

  std::string text;
  EXPECT_EQ(Send(7002, Request(7002, "hello|"), text), NMI_OK);
  EXPECT_EQ(text, "A|||Y|echo|hello|");
  // A refusal is a reply like any other.
  EXPECT_EQ(Send(5999, Request(5999, ""), text), NMI_OK);
  EXPECT_EQ(text, "A|||N|9001|" + GBK("不支持的功能号：5999") + "|");

  // Function 5461 with body "120|" is answered with the logged-out text. The link stays open until
  // NMI_Close.
  EXPECT_EQ(Send(5461, Request(5461, "120|"), text), NMI_OK);
  EXPECT_EQ(text, "A|||Y|" + GBK("客户已登出") + "|");
  EXPECT_EQ(NMI_Close(0), NMI_OK);
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_IDLE);
  // After the close, a call fails with its own code, and Send puts the error text in place of a
  // reply.
  EXPECT_EQ(Send(7002, Request(7002, "x|"), text), NMI_ERR_NOT_CONNECTED);
  EXPECT_EQ(text, GBK("未连接到服务器"));

  // Status changes arrive on the middleware's thread and may lag behind NMI_Close, so the test
  // waits for three of them before comparing.
  ASSERT_TRUE(g_rec.WaitFor([](Recorder& r) { return r.statuses.size() >= 3; }));
  EXPECT_EQ(g_rec.Statuses(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 5}, {5, 0}}));
  // Log lines never carry the password.
  std::lock_guard lock(g_rec.mutex);
  EXPECT_FALSE(g_rec.logs.empty());
  for (const auto& line : g_rec.logs) EXPECT_EQ(line.find(password_), std::string::npos) << line;
}

// A wrong password returns NMI_OK with an "N" reply, and the link goes back to idle, not to some
// failed state.
TEST_F(NetmidLinkTest, RefusedLoginIsAReplyAndLeavesTheLinkClosed) {
  std::string wrong = password_ + "x";
  std::string reply = Open(&wrong);
  EXPECT_EQ(reply, "A|||N|1001|" + GBK("客户号或密码错误") + "|");
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_IDLE);
  std::string text;
  EXPECT_EQ(Send(7002, Request(7002, "x|"), text), NMI_ERR_NOT_CONNECTED);
  // A second attempt with the right password opens the link.
  EXPECT_TRUE(IsReplySuccess(Open()));
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_CONNECTED);
}

// Opens against a list whose first entry refuses connections. With only that entry the open fails;
// with it followed by the broker, the open succeeds.
TEST_F(NetmidLinkTest, OpenGoesDownTheServerList) {
  // A port nobody listens on: take one and close it again.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  // Binding to port 0 lets the system pick a free port, and getsockname reads which one it chose.
  // Closing the socket leaves nothing listening there.
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  uint16_t dead = ntohs(addr.sin_port);
  close(probe);

  char reply[NMI_REPLY_CAPACITY];
  std::string login = LoginRecord(password_);
  NmiOpenRecord onlyDead = OpenRecord({dead});
  EXPECT_EQ(NMI_Open(0, &onlyDead, 1257, 0, 0, login.c_str(), reply, 0, -2), NMI_ERR_CONNECT_FAILED);
  EXPECT_EQ(ErrorText(NMI_ERR_CONNECT_FAILED), GBK("无法连接到服务器"));
  // The dead port comes first, so success here means the middleware moved on to the next server
  // after the refused connect.
  NmiOpenRecord list = OpenRecord({dead, broker_->Port()});
  EXPECT_EQ(NMI_Open(0, &list, 1257, 0, 0, login.c_str(), reply, 0, -2), NMI_OK);
  EXPECT_TRUE(IsReplySuccess(reply));
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_CONNECTED);

  NmiOpenRecord proxy = OpenRecord({broker_->Port()});
  proxy.useProxy = 1;  // but no proxy address
  EXPECT_EQ(NMI_Open(0, &proxy, 1257, 0, 0, login.c_str(), reply, 0, -2), NMI_ERR_PROXY);
}

// A three-row query: the first reply carries only the count 3. Each function-0 call returns the
// next row, and a fourth call gets kCodeNoMoreRows in field 5.
TEST_F(NetmidLinkTest, MultiRowQueryTakesOneContinuationPerRow) {
  ASSERT_TRUE(IsReplySuccess(Open()));
  std::string text;
  ASSERT_EQ(Send(7001, Request(7001, "3|"), text), NMI_OK);
  EXPECT_EQ(text, "A|||Y|3|");
  // The continuation record is reused for every row, since it carries no row number.
  const std::string next = Request(0, "");
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(Send(0, next, text), NMI_OK);
    EXPECT_EQ(text, "A|||Y|row" + std::to_string(i) + "|");
  }
  ASSERT_EQ(Send(0, next, text), NMI_OK);
  EXPECT_EQ(GetFieldNumber(text, 5), kCodeNoMoreRows);
}

// The calling thread reads the connection during its calls: pushes that
// come between the rows of a query reach the data callback in order, every
// row stays with its own call, and a push after the last call is still
// read (by the link thread once the calls stop).
TEST_F(NetmidLinkTest, PushesBetweenTheRowsOfAQueryArriveInOrderBesideTheRows) {
  ASSERT_TRUE(IsReplySuccess(Open()));
  // Forty rows, each preceded by one push, so pushes and rows interleave on the same connection.
  constexpr int kRows = 40;
  std::string text;
  ASSERT_EQ(Send(7001, Request(7001, std::to_string(kRows) + "|"), text), NMI_OK);
  ASSERT_EQ(text, "A|||Y|" + std::to_string(kRows) + "|");
  const std::string next = Request(0, "");
  std::vector<std::string> pushed;
  for (int i = 1; i <= kRows; ++i) {
    pushed.push_back("A|||15006|" + std::to_string(i) + "|");
    ASSERT_EQ(broker_->push().Push("10001", {pushed.back()}), 1u);
    ASSERT_EQ(Send(0, next, text), NMI_OK);
    ASSERT_EQ(text, "A|||Y|row" + std::to_string(i) + "|");
  }
  // A last push after the final call can only be read while no call is running.
  pushed.push_back("A|||15006|after the calls|");
  ASSERT_EQ(broker_->push().Push("10001", {pushed.back()}), 1u);
  // Counts texts, not blocks, because several pushes may be handed over in one block.
  ASSERT_TRUE(g_rec.WaitFor([&](Recorder& r) {
    size_t n = 0;
    for (const auto& b : r.blocks) n += Texts(b).size();
    return n >= pushed.size();
  }));
  std::lock_guard lock(g_rec.mutex);
  std::vector<std::string> got;
  for (const auto& b : g_rec.blocks) {
    for (auto& t : Texts(b)) got.push_back(t);
  }
  // The order of pushes must survive even though some were read by calls and some by the link
  // thread.
  EXPECT_EQ(got, pushed);
  EXPECT_EQ(g_rec.blockMissingNul, 0);
}

// One Push of three texts is expected to reach the client as exactly one block.
TEST_F(NetmidLinkTest, PushedBlockOfThreeTextsArrivesInOneCallbackInOrder) {
  ASSERT_TRUE(IsReplySuccess(Open()));
  const std::vector<std::string> texts = {"A|||15002|101|", "A|||15004|102|", "A|||15005|103|" + GBK("成交") + "|"};
  EXPECT_EQ(broker_->push().Push("10001", texts), 1u);
  ASSERT_TRUE(g_rec.WaitFor([](Recorder& r) { return !r.blocks.empty(); }));
  // A short pause so that a second block, if the middleware split the push, would have time to
  // arrive before the count is checked.
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(g_rec.mutex);
  ASSERT_EQ(g_rec.blocks.size(), 1u);
  EXPECT_EQ(Texts(g_rec.blocks[0]), texts);
  size_t total = 0;
  // Each text counts with its NUL. For "A|||15002|101|" that is 14 characters plus 1, so 15 bytes.
  for (const auto& t : texts) total += t.size() + 1;
  EXPECT_EQ(g_rec.blocks[0].size(), total) << "the length counts every text with its NUL";
  EXPECT_EQ(g_rec.blockMissingNul, 0);
}

// Pushes that arrive while the client is still busy with an earlier block
// are handed over together, in order, as far as one block holds them.
TEST_F(NetmidLinkTest, PushesQueuedWhileTheClientIsBusyArriveTogetherInOrder) {
  ASSERT_TRUE(IsReplySuccess(Open()));
  // Set before the first push so that its delivery blocks inside OnData. g_inData is cleared so
  // the wait below sees only this delivery.
  g_holdData.store(true);
  g_inData.store(false);
  broker_->push().Push("10001", {"A|||15006|first|"});
  // The first block is in the callback; the others queue behind it.
  ASSERT_TRUE(SimBroker::WaitUntil([] { return g_inData.load(); }, 5s));
  std::vector<std::string> later;
  for (int i = 0; i < 40; ++i) {
    later.push_back("A|||15006|" + std::to_string(i) + "|" + std::string(300, 'q') + "|");
    broker_->push().Push("10001", {later.back()});
  }
  // Gives all forty pushes time to arrive and queue while the first block is still held.
  std::this_thread::sleep_for(500ms);
  g_holdData.store(false);
  ASSERT_TRUE(g_rec.WaitFor([&](Recorder& r) {
    size_t n = 0;
    for (const auto& b : r.blocks) n += Texts(b).size();
    // Waits for exactly 41 texts: the first plus the forty queued behind it.
    return n == later.size() + 1;
  }));
  std::lock_guard lock(g_rec.mutex);
  std::vector<std::string> got;
  for (const auto& b : g_rec.blocks) {
    // Merged blocks must still stay within the block limit.
    EXPECT_LE(b.size(), static_cast<size_t>(NMI_PUSH_BLOCK_MAX));
    for (auto& t : Texts(b)) got.push_back(t);
  }
  // The first text was delivered on its own before the others, so it goes at the front of the
  // expected order.
  later.insert(later.begin(), "A|||15006|first|");
  EXPECT_EQ(got, later);
  // 40 frames of 314 bytes behind the first: two blocks after it once all
  // have come in (one more if the last were still on their way).
  EXPECT_LE(g_rec.blocks.size(), 4u);
  EXPECT_EQ(g_rec.blockMissingNul, 0);
}

// Forty texts of more than 500 bytes in one push exceed one block. They must be split into several
// blocks, none over the limit, and none cutting a text in half.
TEST_F(NetmidLinkTest, LargePushIsSplitIntoBlocksOfWholeTexts) {
  ASSERT_TRUE(IsReplySuccess(Open()));
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) texts.push_back("A|||15001|" + std::to_string(i) + "|" + std::string(500, 'q') + "|");
  broker_->push().Push("10001", texts);
  std::vector<std::string> got;
  // got is rebuilt on every check, and the size checks inside the predicate run on every block
  // each time it is tested.
  ASSERT_TRUE(g_rec.WaitFor([&](Recorder& r) {
    got.clear();
    for (const auto& b : r.blocks) {
      EXPECT_LE(b.size(), static_cast<size_t>(NMI_PUSH_BLOCK_MAX));
      for (auto& t : Texts(b)) got.push_back(t);
    }
    return got.size() >= texts.size();
  }));
  EXPECT_EQ(got, texts);
}

TEST_F(NetmidLinkTest, DroppedSessionReconnectsAndLogsInAgain) {
  ASSERT_TRUE(IsReplySuccess(Open()));
  g_rec.Clear();
  // One session of 10001 is dropped, and the link must reconnect on its own.
  EXPECT_EQ(broker_->DropSessions("10001"), 1u);
  ASSERT_TRUE(g_rec.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
  // The link leaves state 5 and comes back to 5 without passing through 0. LoginCount 2 then shows
  // the reconnection logged in again with the stored record.
  EXPECT_EQ(g_rec.Statuses(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 6}, {6, 5}}));
  EXPECT_EQ(broker_->LoginCount("10001"), 2);
  std::string text;
  EXPECT_EQ(Send(7002, Request(7002, "after|"), text), NMI_OK);
  EXPECT_EQ(text, "A|||Y|echo|after|");

  // After a password change the stored login record is stale: ordinal 7
  // replaces it, and the next reconnection logs in with the new password.
  std::string newPassword = test::RandomPassword();
  // The password is changed directly in the broker's accounts, so the stored login record the
  // middleware holds no longer matches.
  ASSERT_TRUE(broker_->accounts().SetPassword("10001", newPassword, test::kTestPasswordRounds));
  EXPECT_EQ(NMI_SetReloginRecord(0, LoginRecord(newPassword).c_str()), NMI_OK);
  g_rec.Clear();
  broker_->DropSessions("10001");
  ASSERT_TRUE(g_rec.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
  EXPECT_EQ(g_rec.Statuses(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 6}, {6, 5}}));
  EXPECT_EQ(broker_->LoginCount("10001"), 3);

  // Without a fresh record the re-login is refused and the link gives up.
  ASSERT_TRUE(broker_->accounts().SetPassword("10001", test::RandomPassword(), test::kTestPasswordRounds));
  // Changing the password again without a new relogin record leaves a stale record, so the next
  // reconnection's login is refused.
  g_rec.Clear();
  broker_->DropSessions("10001");
  ASSERT_TRUE(g_rec.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
  // {6,0} instead of {6,5}: the link stops trying after the refused re-login.
  EXPECT_EQ(g_rec.Statuses(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 6}, {6, 0}}));
  EXPECT_EQ(Send(7002, Request(7002, "x|"), text), NMI_ERR_NOT_CONNECTED);
}

TEST_F(NetmidLinkTest, ServerThatCannotBeReachedAgainEndsInNotConnected) {
  ASSERT_TRUE(IsReplySuccess(Open()));
  g_rec.Clear();
  // Destroying the broker closes its listener and sessions. The 10-second wait leaves room for the
  // reconnection attempts to fail before the link settles in idle.
  broker_.reset();  // the whole back end goes away
  ASSERT_TRUE(WaitForState(NMI_STATE_IDLE, 10s));
  ASSERT_TRUE(g_rec.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
  EXPECT_EQ(g_rec.Statuses(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 6}, {6, 0}}));
  std::string text;
  EXPECT_EQ(Send(7002, Request(7002, "x|"), text), NMI_ERR_NOT_CONNECTED);
}

TEST_F(NetmidLinkTest, CallInFlightWhenTheLinkDropsFailsWithAText) {
  ASSERT_TRUE(IsReplySuccess(Open()));
  // The broker drops the session on the next 7002 request, once only, so the call waits on a link
  // that goes away.
  Fault drop;
  drop.dropSession = true;
  drop.times = 1;
  broker_->SetFault(7002, drop);
  std::string text;
  EXPECT_EQ(Send(7002, Request(7002, "x|"), text), NMI_ERR_LINK_LOST);
  EXPECT_EQ(text, GBK("与服务器的连接已断开"));
  // While reconnecting, calls are refused at once with their own text.
  int rc = Send(7002, Request(7002, "y|"), text);
  // The reconnection may already have finished by now, so NMI_OK is accepted as well as the two
  // refusal codes.
  if (rc != NMI_OK) {
    EXPECT_TRUE(rc == NMI_ERR_RECONNECTING || rc == NMI_ERR_NOT_CONNECTED) << rc;
  }
  ASSERT_TRUE(WaitForState(NMI_STATE_CONNECTED));
  EXPECT_EQ(Send(7002, Request(7002, "z|"), text), NMI_OK);
  EXPECT_EQ(text, "A|||Y|echo|z|");
}

TEST_F(NetmidLinkTest, AbortedCallEndsAtOnceAndItsLateReplyIsDropped) {
  ASSERT_TRUE(IsReplySuccess(Open()));
  // The 7002 reply comes 400 ms late. The abort written at 80 ms must end the call well before
  // that, which the 350 ms bound checks.
  Fault slow;
  slow.delayMs = 400;
  slow.times = 1;
  broker_->SetFault(7002, slow);
  std::thread aborter([this] {
    std::this_thread::sleep_for(80ms);
    uint64_t one = 1;
    (void)!write(abort_, &one, sizeof one);
  });
  auto start = std::chrono::steady_clock::now();
  std::string text;
  EXPECT_EQ(Send(7002, Request(7002, "slow|"), text), NMI_ERR_ABORTED);
  EXPECT_EQ(text, GBK("调用已取消"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 350ms);
  aborter.join();
  // Without this read the eventfd would stay readable, and the next call would be aborted at once.
  uint64_t v;
  (void)!read(abort_, &v, sizeof v);  // the caller resets its event

  // The next call gets its own reply, also after the late one has come in.
  EXPECT_EQ(Send(7002, Request(7002, "next|"), text), NMI_OK);
  EXPECT_EQ(text, "A|||Y|echo|next|");
  // Waits past the point where the delayed reply to "slow" has come in. The "last" call must still
  // get its own echo, not that stale reply.
  std::this_thread::sleep_for(450ms);
  EXPECT_EQ(Send(7002, Request(7002, "last|"), text), NMI_OK);
  EXPECT_EQ(text, "A|||Y|echo|last|");
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_CONNECTED);
}

// A stop while a call waits for its reply ends the call at once; the
// middleware starts again and works.
TEST_F(NetmidLinkTest, StopDuringACallEndsItAtOnce) {
  ASSERT_TRUE(IsReplySuccess(Open()));
  Fault slow;
  slow.delayMs = 1000;
  slow.times = 1;
  broker_->SetFault(7002, slow);
  // -1 is never a return code used here, so it shows whether the caller's Send had returned.
  std::atomic<int> rc{-1};
  auto start = std::chrono::steady_clock::now();
  std::thread caller([&] {
    std::string text;
    rc.store(Send(7002, Request(7002, "slow|"), text));
  });
  // Leaves the caller time to send its request and wait, well inside the 1000 ms delay.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(NMI_Stop(), NMI_OK);
  caller.join();
  EXPECT_EQ(rc.load(), NMI_ERR_STOPPED);
  // Before the first heartbeat (500 ms) could have woken the call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_IDLE);
  // A stopped middleware can be started again without a new NMI_InitSystem.
  ASSERT_EQ(NMI_Start(), NMI_OK);
  EXPECT_TRUE(IsReplySuccess(Open()));
  std::string text;
  EXPECT_EQ(Send(7002, Request(7002, "again|"), text), NMI_OK);
  EXPECT_EQ(text, "A|||Y|echo|again|");
}

TEST_F(NetmidLinkTest, CallTimesOutButTheLinkStays) {
  ASSERT_TRUE(IsReplySuccess(Open()));
  Fault slow;
  slow.delayMs = 1000;
  slow.times = 1;
  broker_->SetFault(7002, slow);
  auto start = std::chrono::steady_clock::now();
  std::string text;
  // An explicit 200 ms time-out against a 1000 ms delay: the call must end between 200 and 800 ms,
  // and the link stays connected.
  EXPECT_EQ(Send(7002, Request(7002, "slow|"), text, 200), NMI_ERR_TIMEOUT);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 800ms);
  EXPECT_EQ(text, GBK("等待服务器应答超时"));
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_CONNECTED);

  // The init record's time-out applies to calls that give none; heartbeats
  // keep a quiet link up meanwhile.
  slow.delayMs = static_cast<int>(kCallTimeoutMs) + 500;
  broker_->SetFault(7002, slow);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(Send(7002, Request(7002, "slow|"), text), NMI_ERR_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kCallTimeoutMs));
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_CONNECTED);
  EXPECT_EQ(Send(7002, Request(7002, "ok|"), text), NMI_OK);
}

TEST_F(NetmidLinkTest, OversizedFrameClosesTheConnectionWithAText) {
  ASSERT_TRUE(IsReplySuccess(Open()));
  Fault big;
  // 1 << 20 is 1048576 bytes, which is the number the log check below searches for.
  big.oversizedFrame = 1u << 20;  // above the 64 KiB of the init record
  big.times = 1;
  broker_->SetFault(7002, big);
  g_rec.Clear();
  std::string text;
  EXPECT_EQ(Send(7002, Request(7002, "x|"), text), NMI_ERR_FRAME_TOO_LARGE);
  EXPECT_EQ(text, GBK("服务器发来超长数据，连接已关闭"));
  // The connection is closed because of the frame, and the link reconnects: {5,6},{6,5}.
  ASSERT_TRUE(g_rec.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
  EXPECT_EQ(g_rec.Statuses(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 6}, {6, 5}}));
  {
    std::lock_guard lock(g_rec.mutex);
    bool logged = false;
    for (const auto& l : g_rec.logs) logged = logged || l.find("1048576") != std::string::npos;
    EXPECT_TRUE(logged);
  }

  // A reply that fits the frame limit but not the caller's 2,048 bytes fails
  // the call only.
  EXPECT_EQ(Send(7004, Request(7004, ""), text), NMI_ERR_REPLY_TOO_LONG);
  EXPECT_EQ(text, GBK("服务器应答超过2048字节"));
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_CONNECTED);
  EXPECT_EQ(Send(7002, Request(7002, "y|"), text), NMI_OK);
}

TEST_F(NetmidLinkTest, LifecycleAndArgumentChecks) {
  std::string text;
  char reply[NMI_REPLY_CAPACITY];
  EXPECT_EQ(NMI_Start(), NMI_ERR_ALREADY);
  EXPECT_EQ(NMI_InitSystem(&MakeInit()), NMI_ERR_ALREADY);
  // Link 1 and a null request are refused as arguments. Only link 0 is opened in these tests.
  EXPECT_EQ(NMI_Send(1, 7002, "R|", reply, -1, -2), NMI_ERR_BAD_ARGUMENT);
  EXPECT_EQ(NMI_Send(0, 7002, nullptr, reply, -1, -2), NMI_ERR_BAD_ARGUMENT);
  std::string longRequest(2048, 'r');
  // 2048 request bytes are already too long for a call.
  EXPECT_EQ(NMI_Send(0, 7002, longRequest.c_str(), reply, -1, -2), NMI_ERR_REQUEST_TOO_LONG);
  EXPECT_EQ(NMI_GetErrorText(NMI_ERR_TIMEOUT, nullptr, 10), NMI_ERR_BAD_ARGUMENT);
  // A short buffer never gets half a character.
  char small[6];
  // GBK takes two bytes per character here. "等待" is 4 bytes plus its NUL, 5 of the 6. The next
  // character would need 2 more bytes, so it is left out instead of being cut in half.
  EXPECT_EQ(NMI_GetErrorText(NMI_ERR_TIMEOUT, small, sizeof small), NMI_OK);
  EXPECT_EQ(std::string(small), GBK("等待"));

  EXPECT_EQ(NMI_Stop(), NMI_OK);
  // A second Stop, a Kill and a Send each report that the middleware is not started.
  EXPECT_EQ(NMI_Stop(), NMI_ERR_NOT_STARTED);
  EXPECT_EQ(NMI_Kill(), NMI_ERR_NOT_STARTED);
  EXPECT_EQ(Send(7002, Request(7002, "x|"), text), NMI_ERR_NOT_STARTED);
  EXPECT_EQ(NMI_CleanUp(), NMI_OK);
  // After CleanUp, Start needs a new NMI_InitSystem. A record whose size field is 124 is refused
  // as an argument.
  EXPECT_EQ(NMI_Start(), NMI_ERR_NOT_INITIALISED);
  NmiInitRecord bad = MakeInit();
  bad.size = 124;
  EXPECT_EQ(NMI_InitSystem(&bad), NMI_ERR_BAD_ARGUMENT);
  // Started again, the middleware works as before.
  ASSERT_EQ(NMI_InitSystem(&MakeInit()), NMI_OK);
  ASSERT_EQ(NMI_Start(), NMI_OK);
  EXPECT_TRUE(IsReplySuccess(Open()));
  EXPECT_EQ(Send(7002, Request(7002, "again|"), text), NMI_OK);
  // Kill leaves the link idle. TearDown then calls NMI_Stop without checking its result and
  // expects CleanUp to succeed.
  EXPECT_EQ(NMI_Kill(), NMI_OK);
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_IDLE);
}

// A server that takes the login and then says nothing more: the heartbeat
// notices the silent link.
TEST_F(NetmidLinkTest, SilentServerIsNoticedByTheHeartbeat) {
  // A hand-made server on a free loopback port that answers the login and then never sends
  // anything again.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  uint16_t port = ntohs(addr.sin_port);
  std::atomic<bool> done{false};
  // Only the first connection is served. It is read until one whole frame (the login) has been
  // decoded, answered, and then left silent. Any later connection is closed at once, so every
  // reconnection fails.
  std::thread server([&] {
    std::vector<int> conns;
    while (!done.load()) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      if (!conns.empty()) {
        close(fd);  // later connections are closed at once
        continue;
      }
      conns.push_back(fd);
      // Decodes frames in the client-to-server direction, with 8192 as the decoder's limit.
      wire::FrameDecoder d(wire::Direction::ToServer, 8192);
      wire::Frame f;
      char buf[4096];
      while (d.Next(f) != wire::FrameDecoder::Result::Frame) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        d.Append(buf, static_cast<size_t>(n));
      }
      // The reply reuses the login frame's id and carries the login-accepted flag, so the
      // middleware takes it as the answer to its open.
      std::string reply = wire::EncodeFrame(wire::FrameType::Reply, wire::kFlagLoginAccepted, f.id, "A|||Y|x|");
      (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    for (int fd : conns) close(fd);
  });
  NmiOpenRecord open = OpenRecord({port});
  char reply[NMI_REPLY_CAPACITY];
  std::string login = LoginRecord(password_);
  ASSERT_EQ(NMI_Open(0, &open, 1257, 0, 0, login.c_str(), reply, 0, -2), NMI_OK);
  EXPECT_STREQ(reply, "A|||Y|x|");
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_CONNECTED);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForState(NMI_STATE_RECONNECTING, 5s));
  auto took = std::chrono::steady_clock::now() - start;
  // The link must stay connected for at least 100 ms less than kCallTimeoutMs (1500 − 100 = 1400
  // ms) before it notices the silence.
  EXPECT_GE(took, std::chrono::milliseconds(kCallTimeoutMs - 100));
  // Reconnections are closed by the server: the link gives up.
  ASSERT_TRUE(WaitForState(NMI_STATE_IDLE, 10s));
  // Ends the server loop. The thread then closes the one connection it kept.
  done.store(true);
  server.join();
  close(listener);
}

// An HTTP CONNECT proxy for one connection at a time: checks the
// credentials, connects to the asked target and relays bytes both ways.
class TestProxy {
 public:
  // Binds to a free loopback port and starts serving at once. Tests read the port with port().
  explicit TestProxy(std::string expectedAuth) : expectedAuth_(std::move(expectedAuth)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 4);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // done_ also ends an open tunnel: the relay loop checks it at least every 20 ms, so the join
  // does not wait for the client.
  ~TestProxy() {
    done_.store(true);
    thread_.join();
    close(listener_);
  }
  uint16_t port() const { return port_; }
  int tunnels() const { return tunnels_.load(); }
  std::string LastRequestLine() {
    std::lock_guard lock(mutex_);
    return lastRequestLine_;
  }
  // Every byte relayed from the client to the server.
  std::string ClientBytes() {
    std::lock_guard lock(mutex_);
    return clientBytes_;
  }

 private:
  // Serves one client at a time, each until its tunnel closes, and checks done_ between polls.
  void Run() {
    while (!done_.load()) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      Serve(client);
      close(client);
    }
  }
  void Serve(int client) {
    std::string head;
    char c;
    // Reads one byte at a time until the blank line that ends the header, or 8192 bytes, so no
    // tunnelled bytes after the header are taken here.
    while (head.size() < 8192 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
      if (recv(client, &c, 1, 0) != 1) return;
      head += c;
    }
    std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(mutex_);
      lastRequestLine_ = line;
    }
    std::string auth;
    size_t a = head.find("Proxy-Authorization: ");
    // 21 is the length of "Proxy-Authorization: ". The value runs to the end of that header line.
    // Without the header, auth stays empty, so an empty expectedAuth matches a request that sends
    // no credentials.
    if (a != std::string::npos) auth = head.substr(a + 21, head.find("\r\n", a) - a - 21);
    // Answers 407 and closes when the credentials do not match. The middleware then reports
    // NMI_ERR_PROXY.
    if (auth != expectedAuth_) {
      std::string no = "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n";
      send(client, no.data(), no.size(), MSG_NOSIGNAL);
      return;
    }
    // "CONNECT 127.0.0.1:PORT HTTP/1.1"
    size_t colon = line.find(':');
    uint16_t port = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(server);
      return;
    }
    std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
    // Counted only after the 200 has been sent, so refused and failed requests do not count as
    // tunnels.
    ++tunnels_;
    char buf[16384];
    while (!done_.load()) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      bool closed = false;
      for (int i = 0; i < 2 && !closed; ++i) {
        if (!p[i].revents) continue;
        ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
        // Only client-to-server bytes are recorded. Tests check these for a TLS record and for the
        // absence of the password.
        if (n > 0 && i == 0) {
          std::lock_guard lock(mutex_);
          clientBytes_.append(buf, static_cast<size_t>(n));
        }
        // End of stream, an error or a short send on either side ends the tunnel in both
        // directions.
        if (n <= 0 || send(p[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) closed = true;
      }
      if (closed) break;
    }
    close(server);
  }

  std::string expectedAuth_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<int> tunnels_{0};
  std::mutex mutex_;
  std::string lastRequestLine_;
  std::string clientBytes_;
  std::thread thread_;
};

// "user:password" in base64 after "Basic ". BASE64_ENCODE_RAW_LENGTH sizes the output with
// padding: 12 bytes of credentials give 16 characters.
std::string BasicAuth(const std::string& user, const std::string& password) {
  std::string credentials = user + ":" + password;
  std::string out(BASE64_ENCODE_RAW_LENGTH(credentials.size()), '\0');
  base64_encode_raw(out.data(), credentials.size(), reinterpret_cast<const uint8_t*>(credentials.data()));
  return "Basic " + out;
}

TEST_F(NetmidLinkTest, OpenThroughAnHttpProxyWithCredentials) {
  // Plain TCP through a proxy only with the explicit setting.
  vk::testing::TempDir dir("vk_netmid_proxy");
  // Plain TCP through a proxy is refused unless the settings allow it (see
  // ProxyPathCarriesTlsEndToEnd), so this test sets the allowance first.
  vk::testing::WriteLinkSettings(dir.string() + "/Netmid.ini", "AllowPlain=1\r\n");
  ASSERT_EQ(NMI_SetSettingsFile((dir.string() + "/Netmid.ini").c_str()), NMI_OK);
  std::string proxyPassword = test::RandomPassword();
  TestProxy proxy(BasicAuth("trader", proxyPassword));
  NmiOpenRecord open = OpenRecord({broker_->Port()});
  open.useProxy = 1;
  std::strcpy(open.proxyAddress, "127.0.0.1");
  open.proxyPort = proxy.port();
  std::strcpy(open.proxyUser, "trader");
  std::strcpy(open.proxyPassword, proxyPassword.c_str());
  char reply[NMI_REPLY_CAPACITY];
  std::string login = LoginRecord(password_);
  ASSERT_EQ(NMI_Open(0, &open, 1257, 0, 0, login.c_str(), reply, 0, -2), NMI_OK);
  EXPECT_TRUE(IsReplySuccess(reply)) << reply;
  EXPECT_EQ(proxy.LastRequestLine(), "CONNECT 127.0.0.1:" + std::to_string(broker_->Port()) + " HTTP/1.1");
  std::string text;
  EXPECT_EQ(Send(7002, Request(7002, "via proxy|"), text), NMI_OK);
  EXPECT_EQ(text, "A|||Y|echo|via proxy|");
  // A lost link reconnects through the proxy again.
  ASSERT_TRUE(g_rec.WaitFor([](Recorder& r) { return !r.statuses.empty() && r.statuses.back().second == 5; }));
  g_rec.Clear();
  broker_->DropSessions("10001");
  ASSERT_TRUE(g_rec.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
  EXPECT_EQ(g_rec.Statuses(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 6}, {6, 5}}));
  // Two tunnels: one for the open, one for the reconnection after the dropped session.
  EXPECT_EQ(proxy.tunnels(), 2);
  EXPECT_EQ(NMI_Close(0), NMI_OK);

  // Wrong credentials: the proxy refuses and the open fails with its text.
  std::strcpy(open.proxyPassword, "wrong");
  EXPECT_EQ(NMI_Open(0, &open, 1257, 0, 0, login.c_str(), reply, 0, -2), NMI_ERR_PROXY);
  EXPECT_EQ(ErrorText(NMI_ERR_PROXY), GBK("无法通过代理服务器连接"));
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_IDLE);
  // Resets the settings file so later tests are not affected by this one's allowance.
  NMI_SetSettingsFile(nullptr);
  std::lock_guard lock(g_rec.mutex);
  for (const auto& line : g_rec.logs) {
    EXPECT_EQ(line.find(proxyPassword), std::string::npos) << line;
  }
}

// The same broker speaking TLS 1.3 with certificates made for this run; the
// middleware's trust settings are written per test.
class NetmidTlsTest : public NetmidLinkTest {
 protected:
  // Certificates are made once for the whole suite and shared by its tests. "other" is valid but
  // is not the broker's certificate.
  static void SetUpTestSuite() {
    dir_ = new vk::testing::TempDir("vk_netmid_tls");
    good_ = vk::testing::MakeServerCertificate(dir_->string(), "broker");
    other_ = vk::testing::MakeServerCertificate(dir_->string(), "other");
    vk::testing::CertOptions expired;
    // Both bounds lie in the past, so the certificate has already expired when it is made.
    expired.notBefore = -2 * 86400;
    expired.notAfter = -86400;
    expired_ = vk::testing::MakeServerCertificate(dir_->string(), "expired", expired);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // The fixture's broker speaks TLS with the good certificate.
  void Configure(BrokerOptions& o) override {
    o.tlsCertFile = good_.certFile;
    o.tlsKeyFile = good_.keyFile;
  }
  // The settings file is written empty and registered before the base SetUp, so the middleware is
  // started with this file already in place.
  void SetUp() override {
    settings_ = dir_->string() + "/Netmid.ini";
    Settings("");
    ASSERT_EQ(NMI_SetSettingsFile(settings_.c_str()), NMI_OK);
    NetmidLinkTest::SetUp();
  }
  void TearDown() override {
    NetmidLinkTest::TearDown();
    NMI_SetSettingsFile(nullptr);
  }
  void Settings(const std::string& lines) { vk::testing::WriteLinkSettings(settings_, lines); }

  // A second broker on the same accounts; plain TCP without a certificate.
  std::unique_ptr<SimBroker> OtherBroker(const vk::testing::TlsFiles* cert) {
    BrokerOptions o;
    o.passwordRounds = test::kTestPasswordRounds;
    o.seedPath = seedPath_;
    if (cert) {
      o.tlsCertFile = cert->certFile;
      o.tlsKeyFile = cert->keyFile;
    }
    auto broker = std::make_unique<SimBroker>(o);
    std::string error;
    EXPECT_TRUE(broker->Start(error)) << error;
    return broker;
  }
  // Only the return code matters here, so the reply is discarded.
  int OpenRc(uint16_t port) {
    NmiOpenRecord open = OpenRecord({port});
    char reply[NMI_REPLY_CAPACITY] = "";
    std::string login = LoginRecord(password_);
    return NMI_Open(0, &open, 1257, 0, 0, login.c_str(), reply, 0, -2);
  }
  bool Logged(const std::string& part) {
    std::lock_guard lock(g_rec.mutex);
    for (const auto& line : g_rec.logs)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // Static inline members are shared across the suite's tests and set in SetUpTestSuite.
  static inline vk::testing::TempDir* dir_ = nullptr;
  static inline vk::testing::TlsFiles good_, other_, expired_;
  std::string settings_;
};

TEST_F(NetmidTlsTest, GoodCertificateByPinOrByCaCarriesTheLink) {
  // Three accepted forms: a pin, a CA file, and a CA file with a pin list where one of the listed
  // pins matches.
  const std::string lines[] = {
      "PinSha256=" + good_.pin + "\r\n",
      "CAFile=" + good_.caFile + "\r\n",
      "CAFile=" + good_.caFile + "\r\nPinSha256=" + other_.pin + ", " + good_.pin + "\r\n",
  };
  for (const auto& settings : lines) {
    SCOPED_TRACE(settings);
    g_rec.Clear();
    Settings(settings);
    std::string reply = Open();
    ASSERT_TRUE(IsReplySuccess(reply)) << reply;
    EXPECT_EQ(GetField(reply, 5), GBK("王五"));
    std::string text;
    EXPECT_EQ(Send(7001, Request(7001, "3|"), text), NMI_OK);
    EXPECT_EQ(text, "A|||Y|3|");
    for (int row = 1; row <= 3; ++row) {
      EXPECT_EQ(Send(0, Request(0, ""), text), NMI_OK);
      EXPECT_EQ(text, "A|||Y|row" + std::to_string(row) + "|");
    }
    EXPECT_TRUE(Logged("TLS 1.3 to 127.0.0.1:" + std::to_string(broker_->Port())));
    EXPECT_EQ(NMI_Close(0), NMI_OK);
  }
  // Three handshakes and three logins, one of each per open in the loop.
  EXPECT_EQ(broker_->TlsHandshakes(), 3);
  EXPECT_EQ(broker_->LoginCount("10001"), 3);
}

// Each case is refused with its own code and text, and the link stays idle.
TEST_F(NetmidTlsTest, WrongCertificateOrPinIsRefusedWithItsTextBeforeTheLogin) {
  struct Case {
    std::string settings;
    int code;
    const char* text;
  } cases[] = {
      {"PinSha256=" + other_.pin + "\r\n", NMI_ERR_CERT_PIN, UTF8_TEXT("服务器公钥与设定的指纹不符，已拒绝连接")},
      {"CAFile=" + other_.caFile + "\r\n", NMI_ERR_CERT_UNTRUSTED, UTF8_TEXT("服务器证书不是受信任的机构签发的，已拒绝连接")},
      {"CAFile=" + good_.caFile + "\r\nServerName=broker.example\r\n", NMI_ERR_CERT_NAME,
       UTF8_TEXT("服务器证书与服务器地址不符，已拒绝连接")},
      {"PinSha256=pin-sha256:abc\r\n", NMI_ERR_LINK_SETTINGS, UTF8_TEXT("通讯加密设置（res\\Netmid.ini）有误")},
      {"CAFile=" + dir_->string() + "/missing.pem\r\n", NMI_ERR_LINK_SETTINGS,
       UTF8_TEXT("通讯加密设置（res\\Netmid.ini）有误")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Settings(c.settings);
    EXPECT_EQ(OpenRc(broker_->Port()), c.code);
    EXPECT_EQ(ErrorText(c.code), Utf8ToGbk(c.text));
    EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_IDLE);
  }
  // No login ever reached the broker: the password was never sent.
  EXPECT_EQ(broker_->RequestCount(kFnLogin), 0);
}

// A settings file that is there but cannot be read is its own error: the
// pins are never dropped silently, so no login goes out in clear to the
// loopback broker (which plain TCP would otherwise be allowed to reach).
TEST_F(NetmidTlsTest, UnreadableSettingsFileIsAnErrorWithItsOwnTextAndNoLoginGoesOut) {
  auto plain = OtherBroker(nullptr);
  const std::string folder = dir_->string() + "/Netmid-folder.ini";
  // A directory in place of the settings file exists but cannot be read as a file.
  std::filesystem::create_directory(folder);
  ASSERT_EQ(NMI_SetSettingsFile(folder.c_str()), NMI_OK);
  EXPECT_EQ(OpenRc(plain->Port()), NMI_ERR_LINK_SETTINGS_UNREADABLE);
  EXPECT_EQ(ErrorText(NMI_ERR_LINK_SETTINGS_UNREADABLE), GBK("通讯加密设置文件（res\\Netmid.ini）无法读取"));
  EXPECT_TRUE(Logged("link security settings file " + folder + " is not a regular file"));
  EXPECT_EQ(NMI_GetLinkState(0), NMI_STATE_IDLE);
  EXPECT_EQ(plain->RequestCount(kFnLogin), 0);
  std::filesystem::remove(folder);
}

TEST_F(NetmidTlsTest, ExpiredCertificateIsRefusedByPinAndByCa) {
  // Both checks, by pin and by CA, refuse the expired certificate with the same code.
  auto expired = OtherBroker(&expired_);
  for (const std::string& settings : {"PinSha256=" + expired_.pin + "\r\n", "CAFile=" + expired_.caFile + "\r\n"}) {
    SCOPED_TRACE(settings);
    Settings(settings);
    EXPECT_EQ(OpenRc(expired->Port()), NMI_ERR_CERT_EXPIRED);
  }
  EXPECT_EQ(ErrorText(NMI_ERR_CERT_EXPIRED), GBK("服务器证书已过期或尚未生效，已拒绝连接"));
  EXPECT_EQ(expired->RequestCount(kFnLogin), 0);
}

TEST_F(NetmidTlsTest, PlainServerIsRefusedWhenTlsIsRequiredAndAllowedOnLoopbackOtherwise) {
  auto plain = OtherBroker(nullptr);
  Settings("PinSha256=" + good_.pin + "\r\n");
  // With a pin set, a broker that does not speak TLS fails the handshake, and no login reaches it.
  EXPECT_EQ(OpenRc(plain->Port()), NMI_ERR_TLS_HANDSHAKE);
  EXPECT_EQ(ErrorText(NMI_ERR_TLS_HANDSHAKE), GBK("无法与服务器建立加密连接（服务器未启用加密或握手失败）"));
  EXPECT_EQ(plain->RequestCount(kFnLogin), 0);
  // Without a CA or pin a loopback server is spoken to in plain TCP, and the
  // log says so.
  Settings("");
  g_rec.Clear();
  // OpenRc builds the login from mac_ and clientId_, and Open is never called in this test, so
  // they are read here.
  char text[256] = "";
  NMI_GetMacAddress(text);
  mac_ = text;
  NMI_GetClientId(text);
  clientId_ = text;
  EXPECT_EQ(OpenRc(plain->Port()), NMI_OK);
  EXPECT_EQ(plain->LoginCount("10001"), 1);
  EXPECT_TRUE(Logged("plain TCP to 127.0.0.1:" + std::to_string(plain->Port()) + ", not encrypted (loopback address)"));
  EXPECT_EQ(NMI_Close(0), NMI_OK);
}

TEST_F(NetmidTlsTest, ProxyPathCarriesTlsEndToEnd) {
  // An empty expected credential: the open record carries no proxy user.
  TestProxy proxy("");
  NmiOpenRecord open = OpenRecord({broker_->Port()});
  open.useProxy = 1;
  std::strcpy(open.proxyAddress, "127.0.0.1");
  open.proxyPort = proxy.port();
  char reply[NMI_REPLY_CAPACITY];
  char text[256] = "";
  NMI_GetMacAddress(text);
  mac_ = text;
  NMI_GetClientId(text);
  clientId_ = text;
  std::string login = LoginRecord(password_);

  // Through a proxy nothing goes out in plain TCP without a CA or pin.
  EXPECT_EQ(NMI_Open(0, &open, 1257, 0, 0, login.c_str(), reply, 0, -2), NMI_ERR_PLAIN_REFUSED);
  EXPECT_EQ(ErrorText(NMI_ERR_PLAIN_REFUSED), GBK("未设置服务器证书校验，不允许未加密的连接"));
  EXPECT_EQ(proxy.ClientBytes(), "");

  Settings("PinSha256=" + good_.pin + "\r\n");
  ASSERT_EQ(NMI_Open(0, &open, 1257, 0, 0, login.c_str(), reply, 0, -2), NMI_OK);
  EXPECT_TRUE(IsReplySuccess(reply)) << reply;
  std::string answer;
  EXPECT_EQ(Send(7002, Request(7002, "via proxy|"), answer), NMI_OK);
  EXPECT_EQ(answer, "A|||Y|echo|via proxy|");
  EXPECT_EQ(NMI_Close(0), NMI_OK);
  // The proxy saw a TLS handshake record first and never the login.
  std::string bytes = proxy.ClientBytes();
  ASSERT_FALSE(bytes.empty());
  // 0x16 is the TLS record type of a handshake, so the first relayed byte shows the connection
  // started with TLS, not the login.
  EXPECT_EQ(bytes[0], '\x16');
  EXPECT_EQ(bytes.find(password_), std::string::npos);
  EXPECT_EQ(bytes.find("svelkora"), std::string::npos);
  // Two tunnels: the refused first open had already set one up before refusing to send in plain,
  // and the second open used its own.
  EXPECT_EQ(proxy.tunnels(), 2);
}

TEST_F(NetmidTlsTest, DroppedTlsSessionReconnectsResumedAndLogsInAgain) {
  Settings("PinSha256=" + good_.pin + "\r\n");
  ASSERT_TRUE(IsReplySuccess(Open()));
  g_rec.Clear();
  EXPECT_EQ(broker_->DropSessions("10001"), 1u);
  ASSERT_TRUE(g_rec.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
  EXPECT_EQ(g_rec.Statuses(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 6}, {6, 5}}));
  EXPECT_EQ(broker_->LoginCount("10001"), 2);
  // Two handshakes for the two connections. The second resumed the first one's session.
  EXPECT_EQ(broker_->TlsHandshakes(), 2);
  EXPECT_EQ(broker_->ResumedHandshakes(), 1);
  EXPECT_TRUE(Logged("session resumed"));
  std::string text;
  EXPECT_EQ(Send(7002, Request(7002, "after|"), text), NMI_OK);
  EXPECT_EQ(text, "A|||Y|echo|after|");
  // Pushes arrive over the resumed session too.
  broker_->push().Push("10001", {"A|||15006|x|"});
  ASSERT_TRUE(g_rec.WaitFor([](Recorder& r) { return !r.blocks.empty(); }));
}

}  // namespace
}  // namespace vk::sim
