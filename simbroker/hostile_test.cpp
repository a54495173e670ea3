// The broker under hostile traffic: peers that write and never read, guessers,
// floods of idle connections. Each test ends with a customer served as usual.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gbk.h"
#include "protocol/record.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "standins/netmid/tls_link.h"
#include "standins/netmid/wire.h"
#include "testing/temp_dir.h"
#include "testing/tls_certs.h"

namespace vk::sim {
namespace {

using test::TestClient;
using wire::FrameType;
using Clock = std::chrono::steady_clock;

[[maybe_unused]] int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    password_ = test::RandomPassword();
    seedPath_ = test::WriteSeed("[account 10001]\npassword = " + password_ +
                                "\ntrade_code = SHFE, 0168, 81010001, 1\n");
  }
  void TearDown() override { broker_.reset(); }

  BrokerOptions Options() {
    BrokerOptions o;
    o.seedPath = seedPath_;
    o.passwordRounds = test::kTestPasswordRounds;
    o.tradingDate = "20261214";
    if (getenv("VK_BROKER_LOG")) o.log = [](const std::string& l) { fprintf(stderr, "broker: %s\n", l.c_str()); };
    return o;
  }
  void Start(const BrokerOptions& o) {
    broker_ = std::make_unique<SimBroker>(o);
    std::string error;
    ASSERT_TRUE(broker_->Start(error)) << error;
  }
  static std::string Request(const std::string& fn, const std::string& pw, const std::string& body) {
    return "R|00-16-3E-AA-BB-CC|1|" + fn + "||svelkora|10001|" + pw + "|" + body;
  }
  std::string Login(const std::string& pw) { return Request("5001", pw, "NMI1;Linux;x;6.1|1|1|"); }
  // A resting buy of one cu2702 a little under the last settlement.
  std::string Order() {
    PriceM level = 0;
    broker_->WithTrading([&](TradingCore& t) { level = t.QuoteOf(t.FindContract("cu2702")).preSettle; });
    return Request("5011", password_,
                   "SHFE|cu2702|0|0|0|1|" + std::to_string(level / 1000 - 100) + "|81010001||");
  }

  std::string password_, seedPath_;
  std::unique_ptr<SimBroker> broker_;
};

// A TLS client over a connected (blocking) socket; the broker's certificate
// is not checked: the peer here is the attacker, not a customer.
class TlsPeer {
 public:
  bool Open(uint16_t port) {
    if (!tcp_.Connect(port)) return false;
    std::string error;
    if (!tls_.InitClient(cred_, tcp_.fd(), "", error)) return false;
    return tls_.Handshake() == tlslink::Session::Step::Done;
  }
  bool Write(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = tls_.Send(bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads one frame's worth of plain bytes and decodes it.
  bool Read(wire::Frame& f) {
    char buf[4096];
    for (;;) {
      if (decoder_.Next(f) == wire::FrameDecoder::Result::Frame) return true;
      ssize_t n = tls_.Recv(buf, sizeof buf);
      if (n == -1) continue;  // a session ticket taken, no data yet
      if (n <= 0) return false;
      decoder_.Append(buf, static_cast<size_t>(n));
    }
  }
  void Close() { tcp_.Disconnect(); }

 private:
  TestClient tcp_;
  tlslink::Credentials cred_;
  tlslink::Session tls_;
  wire::FrameDecoder decoder_{wire::Direction::ToClient, 1 << 20};
};

// Pings written without reading the pongs, then a close: every pong the
// broker writes after that meets a closed connection. Fifty times over, and
// the broker (this very process) is still there and serving.
TEST_F(HostileTest, PeerThatWritesAndClosesWithoutReading) {
  vk::testing::TempDir dir("vk_hostile_tls");
  vk::testing::TlsFiles cert = vk::testing::MakeServerCertificate(dir.string(), "broker");
  BrokerOptions o = Options();
  o.tlsCertFile = cert.certFile;
  o.tlsKeyFile = cert.keyFile;
  Start(o);
  std::string pings;
  for (uint32_t i = 1; i <= 200; ++i) pings += wire::EncodeFrame(FrameType::Ping, 0, i, "");
  for (int round = 0; round < 50; ++round) {
    TlsPeer peer;
    ASSERT_TRUE(peer.Open(broker_->Port())) << "round " << round;
    ASSERT_TRUE(peer.Write(pings)) << "round " << round;
    peer.Close();
  }
  TlsPeer customer;
  ASSERT_TRUE(customer.Open(broker_->Port()));
  ASSERT_TRUE(customer.Write(wire::EncodeFrame(FrameType::Login, 0, 1, Login(password_))));
  wire::Frame f;
  ASSERT_TRUE(customer.Read(f));
  EXPECT_TRUE(IsReplySuccess(f.payload)) << f.payload;
  EXPECT_EQ(f.flags, wire::kFlagLoginAccepted);
  EXPECT_TRUE(SimBroker::WaitUntil([&] { return broker_->SessionCount() == 1; }, std::chrono::seconds(5)));
}

// Four connections from one address guess the customer's password without
// pause; the customer's right password from another address is answered at
// once, while the guessers wait out a growing back-off.
TEST_F(HostileTest, GuessingNeverHoldsUpTheRightPassword) {
  Start(Options());  // the broker's own back-off: 1 s, doubling up to 8 s
  std::atomic<bool> stop{false};
  std::atomic<int> guesses{0};
  std::vector<std::thread> guessers;
  for (int i = 0; i < 4; ++i) {
    guessers.emplace_back([&, i] {
      TestClient c;
      c.SetSourceAddress("127.0.0.2");
      if (!c.Connect(broker_->Port())) return;
      const std::string wrong = "guess" + std::to_string(i);
      while (!stop.load()) {
        if (c.Call(FrameType::Login, Login(wrong), nullptr, 9000).empty()) return;
        ++guesses;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  TestClient customer;
  customer.SetSourceAddress("127.0.0.1");
  ASSERT_TRUE(customer.Connect(broker_->Port()));
  auto asked = Clock::now();
  uint8_t flags = 0;
  std::string reply = customer.Call(FrameType::Login, Login(password_), &flags, 15000);
  int64_t waited = MsSince(asked);
  EXPECT_TRUE(IsReplySuccess(reply)) << reply;
  EXPECT_EQ(flags, wire::kFlagLoginAccepted);
  EXPECT_LT(waited, 1500) << "ms for the right password while four connections guess";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Four seconds of guessing as fast as the answers come: at most the first
  // four together, then one per back-off (by then 8 s) from that address. On
  // a loaded machine the first hashes may not all be done yet, so the floor
  // only asks that the guessers were answered at all.
  int guessed = guesses.load();
  stop = true;
  for (auto& t : guessers) t.join();
  EXPECT_GE(guessed, 1);
  EXPECT_LE(guessed, 5);
}

// Idle connections from one address flood the broker; that address gets no
// more than its share of places without a login, and a customer from
// another address logs in and places an order as usual.
TEST_F(HostileTest, IdleFloodFromOneAddressLeavesRoomForOthers) {
  BrokerOptions o = Options();
  o.maxSessions = 100;
  o.maxPendingPerAddress = 20;
  Start(o);
  std::vector<std::unique_ptr<TestClient>> flood;
  int refused = 0;
  for (int i = 0; i < 150; ++i) {
    auto c = std::make_unique<TestClient>();
    c->SetSourceAddress("127.0.0.2");
    ASSERT_TRUE(c->Connect(broker_->Port()));
    flood.push_back(std::move(c));
  }
  for (auto& c : flood) {
    wire::Frame f;
    if (c->Read(f, 100)) {
      EXPECT_EQ(f.type, FrameType::Error);
      EXPECT_NE(f.payload.find("without a login"), std::string::npos) << f.payload;
      ++refused;
    }
  }
  EXPECT_EQ(refused, 130);
  EXPECT_EQ(broker_->SessionCount(), 20u);

  TestClient customer;
  customer.SetSourceAddress("127.0.0.1");
  ASSERT_TRUE(customer.Connect(broker_->Port()));
  uint8_t flags = 0;
  ASSERT_TRUE(IsReplySuccess(customer.Call(FrameType::Login, Login(password_), &flags)));
  std::string placed = customer.Call(FrameType::Request, Order());
  EXPECT_TRUE(IsReplySuccess(placed)) << GbkToUtf8(placed);
}

// A client that writes pings and requests without ever reading: the broker
// stops reading from it once its answers pile up, keeps serving others, and
// never holds more than a bounded amount of output for it.
TEST_F(HostileTest, WriterThatNeverReadsStallsOnlyItself) {
  Start(Options());
  TestClient writer;
  ASSERT_TRUE(writer.Connect(broker_->Port()));
  std::string pings;
  for (uint32_t i = 1; i <= 2000; ++i) pings += wire::EncodeFrame(FrameType::Ping, 0, i, "");
  std::thread flood([&] {
    for (int i = 0; i < 200 && writer.SendRaw(pings); ++i) {
    }
  });
  TestClient customer;
  ASSERT_TRUE(customer.Connect(broker_->Port()));
  auto asked = Clock::now();
  EXPECT_TRUE(IsReplySuccess(customer.Call(FrameType::Login, Login(password_))));
  EXPECT_TRUE(IsReplySuccess(customer.Call(FrameType::Request, Order())));
  EXPECT_LT(MsSince(asked), 2000);
  writer.Shutdown();  // ends the flood's writes
  flood.join();
  writer.Disconnect();
}

}  // namespace
}  // namespace vk::sim
