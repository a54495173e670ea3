// The client's link against the real middleware and an in-process simulated
// broker over loopback: login through the open call, single and multi-row
// requests through the worker, pushes into the queue, a dropped session and
// the automatic re-login, an aborted call, a logout whose send fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/request_worker.h"
#include "client/link/trace_log.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::mutex g_callsMutex;
int g_callbacks = 0;

// A generic callback: counts its calls, walks multi-row replies, ends the
// slot as its caller expects.
int CountingCallback(RequestSlot* s) {
  {
    std::lock_guard lock(g_callsMutex);
    ++g_callbacks;
  }
  // A slot that failed before any reply is completed at once, and returning 0 tells the caller no
  // further call follows for it.
  if (FailedBeforeReply(*s, "T")) {
    CompleteSlot(*s);
    return 0;
  }
  // Returning 1 keeps the slot open for another call. The first call (rowsTaken 0) takes the head,
  // and each later call takes one row while NextRowFollows holds. For 5009's three rows that makes
  // four calls: the head, then r1 and r2 returning 1, then r3 completing the slot.
  if (RouteOf(s->functionNo) == Route::MultiRow) {
    if (s->rowsTaken == 0) {
      if (TakeMultiRowHead(*s, "T")) return 1;
    } else if (NextRowFollows(*s)) {
      return 1;
    }
  } else {
    // A single-row reply goes through RefusedReply; either way the slot is completed below.
    RefusedReply(*s, "T");
  }
  CompleteSlot(*s);
  return 0;
}

// Read under the same mutex that guards the increments, so a count taken after RunBatchAndWait
// includes every call it made.
int Callbacks() {
  std::lock_guard lock(g_callsMutex);
  return g_callbacks;
}

class LinkE2eTest : public ::testing::Test {
 protected:
  // One broker and one login serve the whole suite. The tests share that state and run in their
  // declared order: C drops the session, D and E install faults and then clear them or let them
  // expire.
  static void SetUpTestSuite() {
    root_ = new testing::TempDir("vk_link_e2e");
    SetDataRoot(root_->string());
    // A fresh random password lets test A check that its exact text never appears in any log file.
    password_ = new std::string(sim::test::RandomPassword());
    fixture_ = new testing::BrokerLink("[account 10001]\npassword = " + *password_ + "\nname = Test\n");
    broker_ = &fixture_->broker();
    // 5009 answers with three rows and 5002 with one success reply; Run depends on these to tell
    // the routes apart.
    broker_->handlers().Register(5009, [](sim::RequestContext& ctx) {
      ctx.ReplyRows({"A|||r1|", "A|||r2|", "A|||r3|"});
    });
    broker_->handlers().Register(5002, [](sim::RequestContext& ctx) { ctx.Reply("A|||Y|funds|"); });
    std::string error;
    ASSERT_TRUE(fixture_->Start("10001", *password_, error)) << error;
  }
  static void TearDownTestSuite() {
    // The fixture is deleted before the temporary root, so the broker and link stop while their
    // log directory still exists.
    delete fixture_;
    delete root_;
    delete password_;
  }

  // Runs one synchronous request; returns the slot's status and reply.
  static int Run(int fn, const std::string& body, std::string* reply = nullptr, std::string* message = nullptr) {
    RequestSlot* slots = AcquireRequestBatch("T", 1);
    if (!slots) return -1;
    slots[0].functionNo = static_cast<uint16_t>(fn);
    slots[0].callback = CountingCallback;
    std::string text = BuildRequestHeader(std::to_string(fn)) + body;
    // snprintf cuts a longer request to the slot's buffer and keeps it NUL-terminated.
    std::snprintf(slots[0].requestText, sizeof slots[0].requestText, "%s", text.c_str());
    RunBatchAndWait(slots, 1);
    if (reply) *reply = slots[0].replyText;
    if (message) *message = slots[0].message;
    return slots[0].status;
  }

  static std::string LogText() {
    std::string all;
    // Every file in the log directory is concatenated, read in binary so GBK bytes come through
    // unchanged.
    for (const auto& e : fs::directory_iterator(*root_ / "log")) {
      std::ifstream in(e.path(), std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  static testing::TempDir* root_;
  static std::string* password_;
  static testing::BrokerLink* fixture_;
  static sim::SimBroker* broker_;
};

testing::TempDir* LinkE2eTest::root_ = nullptr;
std::string* LinkE2eTest::password_ = nullptr;
testing::BrokerLink* LinkE2eTest::fixture_ = nullptr;
sim::SimBroker* LinkE2eTest::broker_ = nullptr;

TEST_F(LinkE2eTest, A_LoginSingleAndMultiRow) {
  std::string reply;
  // The login body is the client id followed by "|1|1|". Field 5 of the reply carries the name
  // from the account text given in SetUpTestSuite.
  ASSERT_EQ(Run(5001, GetLoginValues().clientIdText + "|1|1|", &reply), kSlotOk) << reply;
  EXPECT_TRUE(IsReplySuccess(reply)) << reply;
  EXPECT_EQ(GetField(reply, 5), "Test");
  EXPECT_EQ(GetLinkState(), 1);

  ASSERT_EQ(Run(5002, "|", &reply), kSlotOk);
  EXPECT_EQ(reply, "A|||Y|funds|");

  int before = Callbacks();
  ASSERT_EQ(Run(5009, "|", &reply), kSlotOk);
  EXPECT_EQ(Callbacks() - before, 4) << "a head and three rows";
  EXPECT_EQ(reply, "A|||r3|");
  std::string log = LogText();
  EXPECT_NE(log.find("NMI_Open return:[A|||Y|"), std::string::npos);
  EXPECT_NE(log.find("QueryNext return:[A|||r2|]"), std::string::npos);
  EXPECT_EQ(log.find(*password_), std::string::npos) << "the password never reaches the log";
}

TEST_F(LinkE2eTest, B_PushedBlockOfThreeTexts) {
  std::vector<std::string> got;
  int messages = 0;
  // One message drains the whole queue, so messages == 1 shows that the three texts of one push
  // cost a single post.
  QueueMessageTarget window([&](unsigned, uintptr_t, intptr_t) -> intptr_t {
    ++messages;
    std::string t;
    while (TakePushedRecord(t)) got.push_back(t);
    return 0;
  });
  RegisterPushWindow(&window, kWmPushedRecords);
  ASSERT_EQ(broker_->push().Push("10001", {"A|||15006|one|", "A|||15002|two|", "A|||15005|three|"}), 1u);
  ASSERT_TRUE(window.PumpUntil([&] { return got.size() == 3; }, 5s));
  EXPECT_EQ(got, (std::vector<std::string>{"A|||15006|one|", "A|||15002|two|", "A|||15005|three|"}));
  EXPECT_EQ(messages, 1);
  // The window is local to this test, so it is unregistered before it goes out of scope.
  RegisterPushWindow(nullptr, 0);
}

TEST_F(LinkE2eTest, C_DroppedSessionReconnectsAndLogsInAgain) {
  std::vector<unsigned> posted;
  QueueMessageTarget window([&](unsigned msg, uintptr_t, intptr_t) -> intptr_t {
    posted.push_back(msg);
    return 0;
  });
  SetStatusWindow(&window);
  int logins = broker_->LoginCount("10001");
  ASSERT_GE(broker_->DropSessions("10001"), 1u);
  ASSERT_TRUE(window.PumpUntil([&] { return !posted.empty(); }, 10s));
  EXPECT_EQ(posted, std::vector<unsigned>{kWmLinkReconnected});
  EXPECT_EQ(GetLinkState(), 1);
  EXPECT_EQ(broker_->LoginCount("10001"), logins + 1) << "logged in again with the stored record";
  std::string log = LogText();
  // 5 is the connected state and 6 the reconnecting state, as GetLinkState maps them.
  EXPECT_NE(log.find("Status changed from 5 to 6."), std::string::npos);
  EXPECT_NE(log.find("Status changed from 6 to 5."), std::string::npos);
  // Cleared before the local window is destroyed, so a later status change cannot post to it.
  SetStatusWindow(nullptr);
  std::string reply;
  EXPECT_EQ(Run(5002, "|", &reply), kSlotOk) << "requests work again";
}

TEST_F(LinkE2eTest, D_AbortedCallFailsWithAText) {
  sim::Fault slow;
  slow.delayMs = 5000;
  // 5002 is delayed five seconds and aborted after 200 ms. The run has to end well under the
  // delay, as a link error that carries a message.
  broker_->SetFault(5002, slow);
  std::thread aborter([] {
    std::this_thread::sleep_for(200ms);
    AbortCurrentCall();
  });
  auto start = std::chrono::steady_clock::now();
  std::string message;
  EXPECT_EQ(Run(5002, "|", nullptr, &message), kSlotLinkError);
  aborter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_FALSE(message.empty());
  // Cleared so that later tests calling 5002 are not delayed.
  broker_->ClearFaults();
}

TEST_F(LinkE2eTest, E_LogoutWhoseSendFailsDoesNotClose) {
  sim::Fault drop;
  drop.dropSession = true;
  // The fault drops the session once; after that, 5461 behaves normally again.
  drop.times = 1;
  broker_->SetFault(5461, drop);
  std::string message;
  EXPECT_EQ(Run(5461, "10|", nullptr, &message), kSlotLinkError);
  EXPECT_EQ(LogText().find("NMI_Close return"), std::string::npos);
}

}  // namespace
}  // namespace vk
