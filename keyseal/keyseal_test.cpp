// Keyseal's exports against an authentication server written for the tests:
// TCP on loopback, a thread of this process, replies signed with the root
// key (by GnuTLS, independently of the client's nettle code).
#include "keyseal/keyseal.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "platform/gbk.h"
#include "standins/disacert/disacert.h"
#include "standins/disacert/key_store.h"
#include "standins/safeengine/test_pki.h"

namespace {

using testpki::Bytes;
using Clock = std::chrono::steady_clock;

// Counts the entries of /proc/self/fd, including "." and ".." and the directory's own descriptor.
// Only the difference between two counts is used, to show that no socket stays open.
int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d && readdir(d)) ++n;
  if (d) closedir(d);
  return n;
}

// A single-threaded TCP server on a loopback port chosen by the system. It serves one connection
// at a time, following the current Plan, and records each connection as a Seen.
class AuthServer {
 public:
  // kReply sends a full reply; kSilent never replies; kShort sends only the first 100 bytes and
  // hangs up; kSplit sends 60 bytes and the rest 100 ms later.
  enum class Mode { kReply, kSilent, kShort, kSplit };
  // Each forge makes a reply whose signature must fail the client's check. It is a flipped bit, a
  // signature over a different result byte or challenge byte, or one made with the customer key
  // instead of the root key.
  enum class Forge { kNone, kFlipSignatureBit, kSignOtherResult, kSignOtherChallenge, kSignWithCustomerKey };
  struct Plan {
    Mode mode = Mode::kReply;
    int32_t result = 0;
    uint32_t handle = 0;
    // Written into the reply's length field as given, so tests can send lengths the client must
    // refuse.
    uint32_t lengthField = 144;
    Forge forge = Forge::kNone;
  };
  // What one connection brought.
  struct Seen {
    bool wellFormed = false;
    bool clientSignatureOk = false;
    Bytes challenge;
    Bytes body;
    // Set when recv reports end of stream or an error, taken as the client having closed its
    // socket.
    bool closedByClient = false;
  };

  AuthServer(const testpki::Key& rootKey, const testpki::Key& customerKey, Bytes customerCert)
      : rootKey_(rootKey), customerKey_(customerKey), customerCert_(std::move(customerCert)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding port 0 lets the system choose a free port, which getsockname reads back.
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "cannot listen";
    }
    port_ = ntohs(a.sin_port);
    // The thread starts last, after listen_ and port_ are set, because Run uses them.
    thread_ = std::thread([this] { Run(); });
  }
  ~AuthServer() {
    // Run and every read loop check stop_ after each 20 ms poll, so the join returns promptly.
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }

  uint16_t port() const { return port_; }
  void SetPlan(const Plan& p) {
    std::lock_guard<std::mutex> lock(mu_);
    plan_ = p;
  }
  // Waits until `n` connections were served (or 60 s passed).
  std::vector<Seen> WaitSeen(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    // Returns whatever has been seen even on time-out, so callers check the count themselves.
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return seen_.size() >= n; });
    return seen_;
  }
  size_t Connections() {
    std::lock_guard<std::mutex> lock(mu_);
    return accepted_;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      // A 20 ms poll instead of a blocking accept lets the loop notice stop_.
      if (::poll(&p, 1, 20) <= 0) continue;
      int conn = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      {
        std::lock_guard<std::mutex> lock(mu_);
        // Counted at accept, before serving, so Connections also shows connections that sent
        // nothing.
        ++accepted_;
      }
      Seen s = Serve(conn);
      ::close(conn);
      std::lock_guard<std::mutex> lock(mu_);
      // Recorded only after the connection is closed, so a waiter never sees a connection whose
      // descriptor is still open.
      seen_.push_back(std::move(s));
      cv_.notify_all();
    }
  }

  // Reads until `want` bytes, end of stream or `limit`.
  bool ReadSome(int fd, Bytes& buf, size_t want, Clock::time_point limit) {
    while (buf.size() < want && !stop_ && Clock::now() < limit) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      uint8_t chunk[4096];
      // Reads no more than is still wanted, so the first call for 8 bytes leaves the rest of the
      // message in the socket.
      ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, want - buf.size()), 0);
      // End of stream (0) or an error ends reading with failure.
      if (n <= 0) return false;
      buf.insert(buf.end(), chunk, chunk + n);
    }
    return buf.size() >= want;
  }

  Seen Serve(int fd) {
    Plan plan;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Copied under the lock, so a SetPlan from the test thread during this connection does not
      // affect it.
      plan = plan_;
    }
    Seen s;
    Bytes req;
    const auto limit = Clock::now() + std::chrono::seconds(5);
    // The first 8 bytes reach the length field; the whole message is then read up to that length.
    if (ReadSome(fd, req, 8, limit)) {
      const uint32_t total = vk::ReadBigEndian32(req.data() + 4);
      // Lengths outside 144 to 4,096 are not read at all. The challenge then stays empty and no
      // reply is sent.
      if (total >= 144 && total <= 4096 && ReadSome(fd, req, total, limit)) {
        // Well formed means type 1, second field 0 and exactly the announced number of bytes.
        s.wellFormed = req[0] == 0 && req[1] == 1 && req[2] == 0 && req[3] == 0 && req.size() == total;
        s.challenge.assign(req.begin() + 8, req.begin() + 16);
        s.body.assign(req.begin() + 144, req.end());
        s.clientSignatureOk =
            testpki::VerifyMd5(customerCert_, s.challenge, std::span<const uint8_t>(req.data() + 16, 128));
      }
    }
    // Without a complete request there is no challenge to sign, so nothing is sent.
    if (plan.mode != Mode::kSilent && s.challenge.size() == 8) {
      Bytes reply = MakeReply(plan, s.challenge);
      // Cutting to 100 bytes leaves less than the 144-byte header.
      if (plan.mode == Mode::kShort) reply.resize(100);
      if (plan.mode == Mode::kSplit) {
        ::send(fd, reply.data(), 60, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::send(fd, reply.data() + 60, reply.size() - 60, MSG_NOSIGNAL);
      } else {
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      // Returning here skips the wait for the client's close; Run then closes the connection.
      if (plan.mode == Mode::kShort) return s;  // the server hangs up itself
    }
    // The client must close its end, whatever happened.
    Bytes rest;
    // After replying, the server reads until the client closes, for up to 60 s, and discards
    // anything that arrives.
    const auto closeLimit = Clock::now() + std::chrono::seconds(60);
    while (!stop_ && Clock::now() < closeLimit) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      uint8_t c[256];
      if (::recv(fd, c, sizeof c, 0) <= 0) {
        s.closedByClient = true;
        break;
      }
    }
    return s;
  }

  Bytes MakeReply(const Plan& plan, const Bytes& challenge) {
    Bytes reply(144, 0);
    // The reply's type field holds 2 here; the client's ParseReply does not look at it.
    reply[1] = 2;
    vk::WriteBigEndian32(reply.data() + 4, plan.lengthField);
    vk::WriteBigEndian32(reply.data() + 8, static_cast<uint32_t>(plan.result));
    vk::WriteBigEndian32(reply.data() + 12, plan.handle);
    // The signed bytes are result bytes 8 to 11 followed by the challenge, matching
    // ReplySignedBytes.
    Bytes signedBytes(reply.begin() + 8, reply.begin() + 12);
    signedBytes.insert(signedBytes.end(), challenge.begin(), challenge.end());
    const testpki::Key* key = &rootKey_;
    switch (plan.forge) {
      // Index 3 is the last result byte and index 11 the last challenge byte, so the signature
      // covers bytes the reply does not carry.
      case Forge::kSignOtherResult: signedBytes[3] ^= 1; break;
      case Forge::kSignOtherChallenge: signedBytes[11] ^= 1; break;
      case Forge::kSignWithCustomerKey: key = &customerKey_; break;
      default: break;
    }
    Bytes sig = key->SignMd5(signedBytes);
    // The flip comes after signing, so the signature was made over the right bytes but no longer
    // verifies.
    if (plan.forge == Forge::kFlipSignatureBit) sig[10] ^= 0x04;
    std::copy(sig.begin(), sig.end(), reply.begin() + 16);
    return reply;
  }

  const testpki::Key& rootKey_;
  const testpki::Key& customerKey_;
  // The certificate the client is expected to send; the client's signature over the challenge is
  // checked with it.
  const Bytes customerCert_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  Plan plan_;
  std::vector<Seen> seen_;
  size_t accepted_ = 0;
};

class KeysealTest : public ::testing::Test {
 protected:
  // Used as the reply time-out through KEYSEAL_REPLY_TIMEOUT_MS, so the waits in these tests stay
  // short.
  static constexpr int kTimeoutMs = 800;
  static constexpr char kPin[] = "12345678";

  static void SetUpTestSuite() {
    rootKey_ = new testpki::Key(1024);
    customerKey_ = new testpki::Key(1024);
    testpki::CertOptions root;
    root.commonName = "Authentication Root";
    root.ca = true;
    rootCert_ = new Bytes(testpki::MakeSelfSigned(*rootKey_, root));
    testpki::CertOptions customer;
    customer.commonName = UTF8_TEXT("张三");
    customer.serial = {0x1A, 0x2B};
    // Issued by the root, with serial 1A 2B that InitReadsNameAndSerialFromTheKey checks.
    customerCert_ = new Bytes(testpki::MakeCert(*customerKey_, customer, *rootCert_, *rootKey_));
    tmp_ = new std::string(testpki::MakeTempDir("keyseal"));
    ProvisionKey("key", *customerCert_, customerKey_->Der());
    // AuthClientInit reads this setting, so it must be set before any test initialises.
    setenv("KEYSEAL_REPLY_TIMEOUT_MS", std::to_string(kTimeoutMs).c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("DISACERT_KEY_DIR");
    unsetenv("KEYSEAL_REPLY_TIMEOUT_MS");
    testpki::RemoveTree(*tmp_);
    delete tmp_;
    delete customerCert_;
    delete rootCert_;
    delete customerKey_;
    delete rootKey_;
  }

  // Writes a key directory under the suite's folder and makes it the key.
  static void ProvisionKey(const std::string& name, const Bytes& cert, const Bytes& keyDer) {
    std::string dir = *tmp_ + "/" + name;
    ASSERT_EQ(disacert::kOk, disacert::Provision(dir, *rootCert_, cert, keyDer, kPin, 1000));
    setenv("DISACERT_KEY_DIR", dir.c_str(), 1);
  }

  // Each test starts on the default key directory, because ProvisionKey in a test points the
  // variable elsewhere.
  void SetUp() override { setenv("DISACERT_KEY_DIR", (*tmp_ + "/key").c_str(), 1); }
  // Freeing after each test puts the context back to not initialised, so no test depends on
  // another.
  void TearDown() override { AuthClientFree(); }

  // The server is built in place by guaranteed copy elision. Its thread holds `this`, and the
  // class cannot be moved.
  AuthServer MakeServer() { return AuthServer(*rootKey_, *customerKey_, *customerCert_); }

  static testpki::Key* rootKey_;
  static testpki::Key* customerKey_;
  static Bytes* rootCert_;
  static Bytes* customerCert_;
  static std::string* tmp_;
};

testpki::Key* KeysealTest::rootKey_ = nullptr;
testpki::Key* KeysealTest::customerKey_ = nullptr;
Bytes* KeysealTest::rootCert_ = nullptr;
Bytes* KeysealTest::customerCert_ = nullptr;
std::string* KeysealTest::tmp_ = nullptr;

long long MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST_F(KeysealTest, NothingBeforeInit) {
  char buf[40];
  // Filled with '#' to show that the failing copies leave the buffer untouched.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(-1, GetClientName(buf));
  EXPECT_EQ(-1, GetCertSN(buf));
  EXPECT_EQ('#', buf[0]);
  // Without Init, CommitAuth reports -5 rather than a connection failure on port 1.
  EXPECT_EQ(KEYSEAL_ERR_NOT_INITIALISED, CommitAuth("127.0.0.1", 1));
  EXPECT_EQ(-1, GetAuthResult());
  EXPECT_EQ(0, GetAuthHandle());
}

TEST_F(KeysealTest, InitReadsNameAndSerialFromTheKey) {
  ASSERT_EQ(0, AuthClientInit(kPin, 0));
  char buf[40];
  ASSERT_EQ(0, GetClientName(buf));
  EXPECT_EQ(GBK("张三"), std::string(buf));
  ASSERT_EQ(0, GetCertSN(buf));
  EXPECT_STREQ("01a2b", buf);
  EXPECT_EQ(-1, GetAuthResult());
  EXPECT_EQ(0, GetAuthHandle());
}

TEST_F(KeysealTest, PinIsCutToEightCharacters) {
  AuthServer server = MakeServer();
  // Plan fields in order: mode, result 5, handle 77; the length field stays 144.
  server.SetPlan({AuthServer::Mode::kReply, 5, 77});
  // Ten characters: the first eight open the key.
  ASSERT_EQ(0, AuthClientInit("12345678XY", 0));
  EXPECT_EQ(0, CommitAuth("127.0.0.1", server.port()));
  EXPECT_EQ(5, GetAuthResult());
  // Seven do not; the context stays uninitialised.
  EXPECT_EQ(KEYSEAL_ERR_KEY_READ, AuthClientInit("1234567", 0));
  char buf[40];
  EXPECT_EQ(-1, GetClientName(buf));
  // A null PIN is reported as a key read failure too.
  EXPECT_EQ(KEYSEAL_ERR_KEY_READ, AuthClientInit(nullptr, 0));
}

TEST_F(KeysealTest, SuccessfulExchangeKeepsResultAndHandle) {
  AuthServer server = MakeServer();
  // The socket library is started here, and the AuthClientFree at the end stops it and returns
  // that result, 0.
  ASSERT_EQ(0, AuthClientInit(kPin, 1));
  struct Case {
    int32_t result;
    uint32_t handle;
  };
  // A negative result and a zero handle must come through unchanged. 0xDEADBEEF comes back as a
  // negative int32.
  for (Case c : {Case{0, 0x12345678u}, Case{-7, 0xDEADBEEFu}, Case{1, 0}}) {
    server.SetPlan({AuthServer::Mode::kReply, c.result, c.handle});
    EXPECT_EQ(0, CommitAuth("127.0.0.1", server.port()));
    EXPECT_EQ(c.result, GetAuthResult());
    EXPECT_EQ(static_cast<int32_t>(c.handle), GetAuthHandle());
  }
  // Waiting is needed because the server records a connection only after the client has closed it.
  auto seen = server.WaitSeen(3);
  ASSERT_EQ(3u, seen.size());
  for (const auto& s : seen) {
    EXPECT_TRUE(s.wellFormed);
    EXPECT_TRUE(s.clientSignatureOk);
    EXPECT_EQ(*customerCert_, s.body);
    EXPECT_TRUE(s.closedByClient);
  }
  // Every exchange has a challenge of its own.
  EXPECT_NE(seen[0].challenge, seen[1].challenge);
  EXPECT_NE(seen[1].challenge, seen[2].challenge);
  EXPECT_EQ(0, AuthClientFree());
}

TEST_F(KeysealTest, ReplyThatDoesNotVerifyIsRefused) {
  AuthServer server = MakeServer();
  ASSERT_EQ(0, AuthClientInit(kPin, 0));
  // A good exchange first, so the failure must reset result and handle.
  server.SetPlan({AuthServer::Mode::kReply, 3, 99});
  ASSERT_EQ(0, CommitAuth("127.0.0.1", server.port()));
  // One connection so far, from the good exchange.
  size_t expected = 1;
  using F = AuthServer::Forge;
  for (F forge : {F::kFlipSignatureBit, F::kSignOtherResult, F::kSignOtherChallenge, F::kSignWithCustomerKey}) {
    server.SetPlan({AuthServer::Mode::kReply, 3, 99, 144, forge});
    auto start = Clock::now();
    EXPECT_EQ(KEYSEAL_ERR_REPLY_CHECK, CommitAuth("127.0.0.1", server.port())) << static_cast<int>(forge);
    // Each forged reply fails both attempts, so the 1-second pause lies between them.
    EXPECT_GE(MillisSince(start), 1000);  // the pause before the second attempt
    EXPECT_EQ(-1, GetAuthResult());
    EXPECT_EQ(0, GetAuthHandle());
    // Two attempts mean two connections for each forgery.
    expected += 2;
    EXPECT_EQ(expected, server.WaitSeen(expected).size());
  }
}

TEST_F(KeysealTest, SilentServerFailsAfterTwoTimeOutsAndThePause) {
  AuthServer server = MakeServer();
  server.SetPlan({AuthServer::Mode::kSilent});
  ASSERT_EQ(0, AuthClientInit(kPin, 0));
  const int fds = OpenDescriptors();
  auto start = Clock::now();
  EXPECT_EQ(KEYSEAL_ERR_EXCHANGE, CommitAuth("127.0.0.1", server.port()));
  long long ms = MillisSince(start);
  // Two full time-outs plus the pause: with 800 ms that is 2,600 ms, less 20 ms for timer
  // granularity, with 1,500 ms of headroom above.
  EXPECT_GE(ms, 2 * kTimeoutMs + 1000 - 20);
  EXPECT_LT(ms, 2 * kTimeoutMs + 1000 + 1500);
  EXPECT_EQ(-1, GetAuthResult());
  auto seen = server.WaitSeen(2);
  ASSERT_EQ(2u, seen.size());
  EXPECT_TRUE(seen[0].closedByClient);
  EXPECT_TRUE(seen[1].closedByClient);
  // Both attempts' sockets must be closed again.
  EXPECT_EQ(fds, OpenDescriptors());
}

// The real length: two 20-second waits and the 1-second pause. Run with
//   keyseal_test --gtest_also_run_disabled_tests --gtest_filter='*RealLength*'
TEST_F(KeysealTest, DISABLED_SilentServerRealLength) {
  // Without the setting, the default 20,000 ms applies.
  unsetenv("KEYSEAL_REPLY_TIMEOUT_MS");
  AuthServer server = MakeServer();
  server.SetPlan({AuthServer::Mode::kSilent});
  ASSERT_EQ(0, AuthClientInit(kPin, 0));
  auto start = Clock::now();
  EXPECT_EQ(KEYSEAL_ERR_EXCHANGE, CommitAuth("127.0.0.1", server.port()));
  long long ms = MillisSince(start);
  // Restored for the tests that follow.
  setenv("KEYSEAL_REPLY_TIMEOUT_MS", std::to_string(kTimeoutMs).c_str(), 1);
  std::printf("silent server: CommitAuth returned after %lld ms\n", ms);
  // Two waits of 20,000 ms plus the 1,000 ms pause give 41,000 ms.
  EXPECT_GE(ms, 41000 - 20);
  EXPECT_LT(ms, 43000);
}

TEST_F(KeysealTest, ShortOrBadlySizedReplies) {
  AuthServer server = MakeServer();
  ASSERT_EQ(0, AuthClientInit(kPin, 0));
  using M = AuthServer::Mode;
  struct Case {
    const char* what;
    M mode;
    uint32_t lengthField;
    int32_t expected;
  };
  const Case cases[] = {
      {"100 bytes, then the server hangs up", M::kShort, 144, KEYSEAL_ERR_EXCHANGE},
      {"length field 143", M::kReply, 143, KEYSEAL_ERR_EXCHANGE},
      {"length field 0", M::kReply, 0, KEYSEAL_ERR_EXCHANGE},
      {"length field 2049", M::kReply, 2049, KEYSEAL_ERR_EXCHANGE},
      {"length field 2048", M::kReply, 2048, 0},
      {"header in two pieces", M::kSplit, 144, 0},
  };
  for (const Case& c : cases) {
    // Result 4 and handle 44 make a success recognisable by its values.
    server.SetPlan({c.mode, 4, 44, c.lengthField});
    const int fds = OpenDescriptors();
    EXPECT_EQ(c.expected, CommitAuth("127.0.0.1", server.port())) << c.what;
    // A failure must leave no result (-1) and no handle (0).
    EXPECT_EQ(c.expected == 0 ? 4 : -1, GetAuthResult()) << c.what;
    EXPECT_EQ(c.expected == 0 ? 44 : 0, GetAuthHandle()) << c.what;
    // Waits until the server has closed and recorded every accepted connection, so the descriptor
    // count below includes the server's side.
    server.WaitSeen(server.Connections());
    EXPECT_EQ(fds, OpenDescriptors()) << c.what;
  }
}

TEST_F(KeysealTest, AddressAndConnectionFailures) {
  ASSERT_EQ(0, AuthClientInit(kPin, 0));
  // A host name, an octet above 255 and an empty string are not dotted IPv4 addresses.
  for (const char* address : {"localhost", "300.1.2.3", ""}) {
    EXPECT_EQ(KEYSEAL_ERR_BAD_ADDRESS, CommitAuth(address, 80)) << address;
  }
  EXPECT_EQ(KEYSEAL_ERR_BAD_ADDRESS, CommitAuth(nullptr, 80));
  // Nobody listens on a port that was just released.
  uint16_t port;
  {
    // Destroying the server closes its listening socket, so connections to that port are refused
    // afterwards.
    AuthServer gone = MakeServer();
    port = gone.port();
  }
  const int fds = OpenDescriptors();
  // A refused connection fails both attempts and ends in -22.
  EXPECT_EQ(KEYSEAL_ERR_EXCHANGE, CommitAuth("127.0.0.1", port));
  EXPECT_EQ(fds, OpenDescriptors());
}

TEST_F(KeysealTest, CertificateMustFitTheMessage) {
  AuthServer server = MakeServer();
  server.SetPlan({AuthServer::Mode::kReply, 0, 1});
  // 1,905 bytes: refused before anything is sent.
  ProvisionKey("long", Bytes(1905, 0x30), customerKey_->Der());
  ASSERT_EQ(0, AuthClientInit(kPin, 0));
  char buf[40];
  ASSERT_EQ(0, GetCertSN(buf));
  EXPECT_STREQ("", buf);  // not a certificate: no serial, init still succeeds
  EXPECT_EQ(KEYSEAL_ERR_CERT_TOO_LONG, CommitAuth("127.0.0.1", server.port()));
  // No accepted connection shows the request was refused before connecting.
  EXPECT_EQ(0u, server.Connections());
  // 1,904 bytes make a message of exactly 2,048.
  ProvisionKey("longest", Bytes(1904, 0x30), customerKey_->Der());
  ASSERT_EQ(0, AuthClientInit(kPin, 0));
  // The 1,904-byte body is no certificate either; it is still sent, and the test server does not
  // check the body.
  EXPECT_EQ(0, CommitAuth("127.0.0.1", server.port()));
  auto seen = server.WaitSeen(1);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(1904u, seen[0].body.size());
}

TEST_F(KeysealTest, KeyThatCannotSignSendsNothing) {
  AuthServer server = MakeServer();
  testpki::Key big(2048);  // signatures of 256 bytes do not fit the message
  ProvisionKey("big", *customerCert_, big.Der());
  ASSERT_EQ(0, AuthClientInit(kPin, 0));
  // The certificate is fine, but the 2048-bit key's 256-byte signatures are refused before any
  // connection.
  EXPECT_EQ(KEYSEAL_ERR_BUILD_REQUEST, CommitAuth("127.0.0.1", server.port()));
  EXPECT_EQ(0u, server.Connections());
}

TEST_F(KeysealTest, FreeStopsTheSocketLibraryAndForgetsTheKey) {
  ASSERT_EQ(0, AuthClientInit(kPin, 1));
  EXPECT_EQ(0, AuthClientFree());
  // The second Free has no started library to stop, so it returns 0 instead of the -1 that
  // stopping twice would give.
  EXPECT_EQ(0, AuthClientFree());  // started once, stopped once
  char buf[40];
  EXPECT_EQ(-1, GetClientName(buf));
  EXPECT_EQ(KEYSEAL_ERR_NOT_INITIALISED, CommitAuth("127.0.0.1", 1));
  // Initialising again after Free works, and without the socket library Free returns 0.
  ASSERT_EQ(0, AuthClientInit(kPin, 0));
  EXPECT_EQ(0, AuthClientFree());
}

TEST_F(KeysealTest, KeyOperationsPassThrough) {
  auto start = Clock::now();
  EXPECT_EQ(DISA_OK, IsKeyReady());
  // The pass-through waits at least the key's 30 ms pause first.
  EXPECT_GE(MillisSince(start), 30);
  EXPECT_EQ(DISA_OK, VerifyKeyPin(kPin));
  EXPECT_EQ(DISA_BAD_PIN, VerifyKeyPin("00000000"));
  // A fresh copy of the key is provisioned, so changing its PIN leaves the suite's default key
  // alone.
  ProvisionKey("change", *customerCert_, customerKey_->Der());
  // Current PIN first, new PIN second.
  EXPECT_EQ(DISA_BAD_PIN, ChangeKeyPin("wrong", "87654321"));
  EXPECT_EQ(DISA_OK, ChangeKeyPin(kPin, "87654321"));
  EXPECT_EQ(DISA_OK, VerifyKeyPin("87654321"));
  // After the change the old PIN no longer opens the key for AuthClientInit either.
  EXPECT_EQ(KEYSEAL_ERR_KEY_READ, AuthClientInit(kPin, 0));
  EXPECT_EQ(0, AuthClientInit("87654321", 0));
  // Pointing the key directory at a directory that does not exist makes the key absent.
  setenv("DISACERT_KEY_DIR", (*tmp_ + "/none").c_str(), 1);
  EXPECT_EQ(DISA_NO_KEY, IsKeyReady());
  EXPECT_EQ(KEYSEAL_ERR_KEY_READ, AuthClientInit(kPin, 0));
}

}  // namespace
