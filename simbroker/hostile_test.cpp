// The broker under hostile traffic: peers that write and never read, guessers,
// floods of idle connections. Each test ends with a customer served as usual.
#include <gtest/gtest.h>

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
    seedPath_ = test::WriteSeed("[account 10001]\npassword = " + password_ + "\n");
  }
  void TearDown() override { broker_.reset(); }

  BrokerOptions Options() {
    BrokerOptions o;
    o.seedPath = seedPath_;
    o.passwordRounds = test::kTestPasswordRounds;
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

}  // namespace
}  // namespace vk::sim
