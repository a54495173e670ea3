/*
 * Unit tests of the link against FakeMiddleware and a fake log backend: start and stop order with
 * their log lines, a failure at each step, the instance-number prefix, the pushed-record queue,
 * status posts, the identity calls, the relogin record with its '|' refusals, logout and the open
 * record. SetUp gives each test its own data root and points the link at the fake log before any
 * StartLink. TearDown resets every global the link keeps (backend, log sink, push and status
 * windows), so no test leaves a registered window or sink behind for the next.
 */
#include "client/link/link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/request_worker.h"
#include "client/link/trace_log.h"
#include "platform/gbk.h"
#include "platform/named_lock.h"
#include "platform/paths.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

using FakeLog = FakeLogBackend;

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the directory name keeps concurrent runs of the binary from sharing one
    // log directory.
    root_ = std::filesystem::temp_directory_path() / ("vk_link_" + std::to_string(getpid()));
    std::filesystem::create_directories(root_);
    SetDataRoot(root_.string());
    SetLogBackend(&log_);
    // Checked below as the init record's clientVersion text "6.1".
    SetClientVersion(6, 1);
  }
  void TearDown() override {
    // Null puts the default backend back; the sink is cleared as well, because the one StartLink
    // installed writes through whichever backend is current.
    SetLogBackend(nullptr);
    SetLogSink(nullptr);
    RegisterPushWindow(nullptr, 0);
    SetStatusWindow(nullptr);
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path root_;
  FakeLog log_;
  FakeMiddleware fake_;
};

TEST_F(LinkTest, StartAndStopInTheirOrderWithTheirLogLines) {
  ASSERT_EQ(StartLink(), 1);
  // The mode is recorded as directory|prefix|extension|keep|limit. The prefix has no number
  // because the instance number is 0, and 7 and 30 are the values StartLink passes.
  EXPECT_EQ(log_.mode, (root_ / "log").string() + "|Velkora60_|.jlg|7|30");
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "log"));
  EXPECT_EQ(fake_.lastInit.size, sizeof(NmiInitRecord));
  EXPECT_STREQ(fake_.lastInit.systemCode, "svelkora");
  EXPECT_STREQ(fake_.lastInit.clientVersion, "6.1");
  EXPECT_EQ(fake_.lastInit.callTimeoutMs, 15000u);
  auto lines = log_.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], GBK("Velkora60：Starting..."));
  EXPECT_EQ(lines[1], "NMI_InitSystem successed.");
  EXPECT_EQ(lines[2], "NMI_Start successed.");
  // StartLink's sink flushes after every line it writes, so three lines give more than two
  // flushes.
  EXPECT_GT(log_.flushes, 2) << "every line is flushed";

  StopLink();
  EXPECT_EQ(fake_.lifecycle, (std::vector<std::string>{"init", "start", "stop", "cleanup"}));
  EXPECT_TRUE(log_.Has("NMI_Stop successed."));
  EXPECT_TRUE(log_.Has("NMI_CleanUp successed."));
}

TEST_F(LinkTest, FailuresAlongTheWay) {
  // With the log file unopenable, StartLink returns before initSystem, so the middleware sees no
  // call at all.
  log_.openResult = 0;
  EXPECT_EQ(StartLink(), 0);
  EXPECT_TRUE(fake_.lifecycle.empty()) << "no middleware without a log file";
  log_.openResult = 1;

  fake_.initRc = 7;
  EXPECT_EQ(StartLink(), 0);
  EXPECT_TRUE(log_.Has("NMI_InitSystem error:fake error 7"));
  fake_.initRc = 0;
  // A failed start is followed by cleanUp and no stop, as the lifecycle below shows.
  fake_.startRc = 8;
  fake_.lifecycle.clear();
  EXPECT_EQ(StartLink(), 0);
  EXPECT_TRUE(log_.Has("NMI_Start error:fake error 8"));
  EXPECT_EQ(fake_.lifecycle, (std::vector<std::string>{"init", "start", "cleanup"}));

  // A stop that fails is followed by a kill; clean-up always runs.
  fake_.lifecycle.clear();
  // A stop that fails triggers a kill. Every StopLink also runs cleanUp and gives back the
  // instance number.
  fake_.stopRc = 3;
  StopLink();
  EXPECT_EQ(fake_.lifecycle, (std::vector<std::string>{"stop", "kill", "cleanup"}));
  EXPECT_TRUE(log_.Has("NMI_Stop error:fake error 3"));
  EXPECT_TRUE(log_.Has("NMI_Kill successed."));
}

TEST_F(LinkTest, SecondInstanceLogsUnderItsOwnPrefix) {
  // Holding the name for instance 0 makes TakeInstanceNumber skip it and take 1, which puts "_1_"
  // into the log prefix.
  auto first = NamedLock::Create("Velkora60_0");
  ASSERT_TRUE(first) << "another client holds instance 0 on this machine";
  ASSERT_EQ(StartLink(), 1);
  EXPECT_EQ(GetInstanceNumber(), 1);
  EXPECT_EQ(GetLogPrefix(), "Velkora60_1_");
  EXPECT_NE(log_.mode.find("|Velkora60_1_|"), std::string::npos);
  StopLink();
  EXPECT_FALSE(NamedLock::Exists("Velkora60_1")) << "the number is given back when the link stops";
}

TEST_F(LinkTest, PushedBlockReachesTheQueueInOrderWithOneMessage) {
  // Three texts, each closed by its own NUL. sizeof - 1 leaves out the literal's terminator, so
  // the block ends on the third text's NUL and no empty text is added.
  const char block[] = "A|||15002|one|\0A|||15005|two|\0A|||15006|three|\0";
  DeliverPushedBlock(block, sizeof block - 1);  // no window yet: dropped
  std::string text;
  EXPECT_FALSE(TakePushedRecord(text));

  int messages = 0;
  QueueMessageTarget window([&](unsigned msg, uintptr_t, intptr_t) -> intptr_t {
    EXPECT_EQ(msg, kWmPushedRecords);
    ++messages;
    return 0;
  });
  RegisterPushWindow(&window, kWmPushedRecords);
  // Delivered from another thread, as the middleware's callback would be; the post reaches the
  // window only through its pump.
  std::thread middleware([&] { DeliverPushedBlock(block, sizeof block - 1); });
  ASSERT_TRUE(window.PumpUntil([&] { return messages == 1; }, 5s));
  middleware.join();
  std::vector<std::string> got;
  while (TakePushedRecord(text)) got.push_back(text);
  EXPECT_EQ(got, (std::vector<std::string>{"A|||15002|one|", "A|||15005|two|", "A|||15006|three|"}));
  EXPECT_EQ(messages, 1);
}

TEST_F(LinkTest, StatusChangeToConnectedPostsReconnected) {
  std::vector<unsigned> posted;
  QueueMessageTarget window([&](unsigned msg, uintptr_t, intptr_t) -> intptr_t {
    posted.push_back(msg);
    return 0;
  });
  ASSERT_EQ(StartLink(), 1);
  OnLinkStatusChanged(5, 6);  // without a window: only logged
  SetStatusWindow(&window);
  OnLinkStatusChanged(5, 6);
  OnLinkStatusChanged(6, 5);
  // Only the change whose new state is 5 posts a message; the change to 6 is only logged.
  window.ProcessPending();
  EXPECT_EQ(posted, std::vector<unsigned>{kWmLinkReconnected});
  EXPECT_TRUE(log_.Has("Status changed from 5 to 6."));
  EXPECT_TRUE(log_.Has("Status changed from 6 to 5."));
  StopLink();
}

TEST_F(LinkTest, IdentityStateAndRelogin) {
  ASSERT_EQ(StartLink(), 1);
  char text[256];
  ASSERT_EQ(ReadClientMac(text), 1);
  EXPECT_STREQ(text, "00:16:3e:aa:bb:cc");
  EXPECT_TRUE(log_.Has("NMI_GetMacAddress:[00:16:3e:aa:bb:cc]"));
  ASSERT_EQ(CheckClientId(text), 1);
  EXPECT_STREQ(text, "00:16:3e:aa:bb:cc-cid");

  // State 5 maps to 1, 6 maps to 2, and every other state maps to 0.
  for (auto [state, want] : {std::pair{5, 1}, {6, 2}, {0, 0}, {1, 0}}) {
    fake_.linkState = state;
    EXPECT_EQ(GetLinkState(), want) << state;
  }

  SetLoginValues({"mac", "cid-text", "svelkora", "800", "old"});
  fake_.Script({{0, ""}});
  EXPECT_EQ(SetReloginRecord("newpw"), 1);
  auto calls = fake_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "relogin");
  // The header holds the function number in field 4 and the secret in field 8, and the client id
  // follows as field 9.
  EXPECT_EQ(GetField(calls[0].request, 4), "5001");
  EXPECT_EQ(GetField(calls[0].request, 8), "newpw");
  EXPECT_EQ(GetField(calls[0].request, 9), "cid-text");
  // The new password is stored before the header is built, so the header carries the new password
  // and not the old one.
  EXPECT_EQ(GetLoginValues().loginPassword, "newpw");

  // A '|' would split the record and move the password out of its field:
  // no such record is handed over (the second: a GBK character ending in '|').
  struct Case { LoginValues values; std::string password; } refused[] = {
      {{"mac", "cid-text", "svelkora", "800", "newpw"}, "new|pw"},
      {{"mac", "cid-text", "svelkora", "800", "newpw"}, "new\x81\x7c"},
      {{"mac", "cid-text", "svelkora", "8|00", "newpw"}, "other"},
      {{"mac", "cid|text", "svelkora", "800", "newpw"}, "other"},
  };
  // Case one fails before the password is stored. Case three empties the header through its
  // customer number. Case four is refused through the client id that follows the header.
  for (const auto& c : refused) {
    SetLoginValues(c.values);
    EXPECT_EQ(SetReloginRecord(c.password), 0) << c.password;
  }
  EXPECT_EQ(fake_.Calls().size(), 1u) << "nothing more reached the middleware";
  StopLink();
}

TEST_F(LinkTest, LogoutWhoseSendFailsDoesNotClose) {
  // A send that fails with code 4 leaves its error text in the reply buffer and never reaches
  // close.
  fake_.Script({{4, ""}});
  char reply[2048];
  EXPECT_FALSE(CloseWithLogout("R|m|1|5461||s|c|p|", reply, sizeof reply));
  EXPECT_STREQ(reply, "fake error 4");
  EXPECT_TRUE(std::find(fake_.lifecycle.begin(), fake_.lifecycle.end(), "close") == fake_.lifecycle.end());

  // Field 4 is "Y" here, so the reply counts as a success and the link is closed.
  fake_.Script({{0, "A|||Y|"}});
  EXPECT_TRUE(CloseWithLogout("R|m|1|5461||s|c|p|", reply, sizeof reply));
  EXPECT_EQ(fake_.lifecycle.back(), "close");
}

TEST_F(LinkTest, OpenRecordPacksValidServersAndProxyOnlyWhenOn) {
  // Server 0 is left unused. BuildOpenRecord packs the in-use servers to the front: server 1
  // becomes open slot 0 and server 2 becomes slot 1, and slot 2 keeps port 0. The proxy fields
  // stay empty until proxySwitch is set, even when an address is filled in.
  LinkRecord link{};
  link.servers[1].inUse = 1;
  std::strcpy(link.servers[1].address, "10.0.0.2");
  link.servers[1].port = 7001;
  link.servers[2].inUse = 1;
  std::strcpy(link.servers[2].address, "10.0.0.3");
  link.servers[2].port = 7002;
  std::strcpy(link.proxyAddress, "10.9.9.9");
  link.proxyPort = 1080;
  NmiOpenRecord open = BuildOpenRecord(link);
  EXPECT_STREQ(open.servers[0].address, "10.0.0.2");
  EXPECT_EQ(open.servers[0].port, 7001u);
  EXPECT_STREQ(open.servers[1].address, "10.0.0.3");
  EXPECT_EQ(open.servers[2].port, 0u);
  EXPECT_EQ(open.useProxy, 0u);
  EXPECT_STREQ(open.proxyAddress, "");
  link.proxySwitch = 1;
  open = BuildOpenRecord(link);
  EXPECT_EQ(open.useProxy, 1u);
  EXPECT_STREQ(open.proxyAddress, "10.9.9.9");
  EXPECT_EQ(open.proxyPort, 1080u);
}

}  // namespace
}  // namespace vk
