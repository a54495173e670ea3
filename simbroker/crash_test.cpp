// Durability of what the broker answered: the program killed (SIGKILL) while
// customers place orders, restarted on its database; the answers of a turn
// wait for its durable commit; a second broker process on the same database
// is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/record.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace vk::sim {
namespace {

using test::TestClient;
using wire::FrameType;

constexpr const char* kDate = "20261214";

// The simbroker program on a database file; its port is read from its first
// line on standard output.
class BrokerProcess {
 public:
  ~BrokerProcess() { Kill(); }
  // Starts it; false (with what it printed) when it does not listen.
  bool Start(const std::vector<std::string>& args, std::string& said) {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string program = std::string(VK_BINARY_DIR) + "/bin/simbroker";
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      pid_ = -1;
      return false;
    }
    FILE* f = fdopen(out[0], "r");
    char line[512];
    while (fgets(line, sizeof line, f)) {
      said += line;
      unsigned port = 0;
      if (sscanf(line, "listening on 127.0.0.1:%u", &port) == 1) {
        port_ = static_cast<uint16_t>(port);
        // The rest of what it says is not read: keep the pipe drained.
        drain_ = std::thread([f] {
          char rest[512];
          while (fgets(rest, sizeof rest, f)) {
          }
          fclose(f);
        });
        return true;
      }
    }
    fclose(f);
    return false;
  }
  // Waits for it to end; its exit status.
  int Wait() {
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    if (drain_.joinable()) drain_.join();
    return status;
  }
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    Wait();
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::thread drain_;
};

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    password_ = test::RandomPassword();
    seed_ = dir_.string() + "/seed.ini";
    FILE* f = fopen(seed_.c_str(), "w");
    fprintf(f, "[account 10001]\npassword = %s\nbalance = 1000000000.00\ntrade_code = DCE, 0118, 01010001, 1\n",
            password_.c_str());
    fclose(f);
    db_ = dir_.string() + "/broker.db";
    // The day's level of m2705 (the market is the same in every broker of
    // that day and seed).
    BrokerOptions o;
    o.tradingDate = kDate;
    SimBroker probe(o);
    std::string error;
    ASSERT_TRUE(probe.Start(error)) << error;
    probe.WithTrading([&](TradingCore& t) { level_ = t.QuoteOf(t.FindContract("m2705")).preSettle / 1000; });
  }
  std::vector<std::string> Args() {
    return {"--listen", "127.0.0.1:0", "--db", db_, "--seed", seed_, "--password-rounds", "1000",
            "--tick-ms", "0", "--trading-date", kDate};
  }
  std::string Request(const std::string& fn, const std::string& body) {
    return "R|00-16-3E-AA-BB-CC|1|" + fn + "||svelkora|10001|" + password_ + "|" + body;
  }
  bool Login(TestClient& c, uint16_t port) {
    return c.Connect(port) && IsReplySuccess(c.Call(FrameType::Login, Request("5001", "NMI1;Linux;x;6.1|1|1|")));
  }
  std::string Order(const std::string& ref) {
    return Request("5011", "DCE|m2705|0|0|0|1|" + std::to_string(level_ - 20) + "|01010001||" + ref + "|");
  }

  vk::testing::TempDir dir_{"vk_broker_crash"};
  std::string password_, seed_, db_;
  long long level_ = 0;
};

// Eight customers' sessions place orders as fast as the answers come; the
// broker is killed in the middle. Restarted on its database, it holds every
// order it answered "Y" (the same number), and none twice.
TEST_F(CrashTest, EveryAnsweredOrderOutlivesAKill) {
  std::map<std::string, std::string> answered;  // reference -> order number
  for (int run = 0; run < 2; ++run) {
    BrokerProcess broker;
    std::string said;
    ASSERT_TRUE(broker.Start(Args(), said)) << said;
    std::mutex mutex;
    std::vector<std::thread> clients;
    std::atomic<int> placed{0};
    for (int i = 0; i < 8; ++i) {
      clients.emplace_back([&, i] {
        TestClient c;
        if (!Login(c, broker.port())) return;
        for (int n = 0;; ++n) {
          std::string ref = "r" + std::to_string(run) + "-" + std::to_string(i) + "-" + std::to_string(n);
          std::string reply = c.Call(FrameType::Request, Order(ref), nullptr, 5000);
          if (!IsReplySuccess(reply)) return;  // the broker is gone
          std::lock_guard lock(mutex);
          answered[ref] = GetField(reply, 5);
          ++placed;
        }
      });
    }
    ASSERT_TRUE(SimBroker::WaitUntil([&] { return placed.load() >= 150 * (run + 1); }, std::chrono::seconds(60)));
    broker.Kill();
    for (auto& t : clients) t.join();
  }

  BrokerProcess again;
  std::string said;
  ASSERT_TRUE(again.Start(Args(), said)) << said;
  TestClient c;
  ASSERT_TRUE(Login(c, again.port()));
  std::string head = c.Call(FrameType::Request, Request("5009", std::string(kDate) + "|" + kDate + "||||"));
  ASSERT_TRUE(IsReplySuccess(head)) << head;
  long rows = GetFieldNumber(head, 5);
  std::map<std::string, std::vector<std::string>> stored;  // reference -> order numbers
  for (long i = 0; i < rows; ++i) {
    std::string row = c.Call(FrameType::Next, Request("0", ""));
    ASSERT_FALSE(row.empty()) << "row " << i;
    // Field 6 is the order number, 33 the note: the reference alone here.
    stored[GetField(row, 33)].push_back(GetField(row, 6));
  }
  size_t missing = 0;
  for (const auto& [ref, orderNo] : answered) {
    auto it = stored.find(ref);
    if (it == stored.end() || it->second != std::vector<std::string>{orderNo}) ++missing;
  }
  EXPECT_EQ(missing, 0u) << "of " << answered.size() << " answered orders";
  for (const auto& [ref, numbers] : stored) EXPECT_EQ(numbers.size(), 1u) << ref;
  EXPECT_GE(answered.size(), 300u);
}

// A second broker process on a database the first one holds does not start
// and says why.
TEST_F(CrashTest, SecondBrokerOnTheSameDatabaseIsRefused) {
  BrokerProcess first, second;
  std::string said;
  ASSERT_TRUE(first.Start(Args(), said)) << said;
  said.clear();
  EXPECT_FALSE(second.Start(Args(), said));
  EXPECT_NE(said.find("is in use by another broker process"), std::string::npos) << said;
  int status = second.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // The first one still serves.
  TestClient c;
  EXPECT_TRUE(Login(c, first.port()));
}

// A turn's answers go out only once its commits are durable: when the sync
// fails, the order's answer is withheld and its session closed (the client
// asks again; its reference keeps the order single).
TEST_F(CrashTest, AnswersWaitForTheDurableCommit) {
  BrokerOptions o;
  o.seedPath = seed_;
  o.dbPath = db_;
  o.tradingDate = kDate;
  o.passwordRounds = test::kTestPasswordRounds;
  SimBroker broker(o);
  std::string error;
  ASSERT_TRUE(broker.Start(error)) << error;
  TestClient c;
  ASSERT_TRUE(Login(c, broker.Port()));
  ASSERT_TRUE(IsReplySuccess(c.Call(FrameType::Request, Order("before"))));
  broker.db().FailSyncs(true);
  EXPECT_EQ(c.Call(FrameType::Request, Order("lost")), "");
  EXPECT_TRUE(c.WaitClosed());
  broker.db().FailSyncs(false);
  TestClient again;
  ASSERT_TRUE(Login(again, broker.Port()));
  std::string resent = again.Call(FrameType::Request, Order("lost"));
  EXPECT_TRUE(IsReplySuccess(resent)) << resent;
}

}  // namespace
}  // namespace vk::sim
