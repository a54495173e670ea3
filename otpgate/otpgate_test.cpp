// Verify_dpwd end to end: the shared library, "xftemp.ini" in the data root
// and a verification server on loopback.
#include "otpgate/otpgate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "otpgate/test_verify_server.h"

namespace {

using otptest::Framed;
using otptest::Packet;
using otptest::ReplyBody;
using otptest::VerifyServer;
using Clock = std::chrono::steady_clock;

struct Result {
  int code;
  std::string text;
};

// Calls the exported function with a reply buffer of exactly 2,000 bytes
// filled with junk, so both overruns and a missing terminator show.
Result Verify(const char* account, const char* password) {
  std::unique_ptr<char[]> buf(new char[2000]);
  std::memset(buf.get(), '#', 2000);
  int code = Verify_dpwd(account, password, buf.get());
  return {code, std::string(buf.get(), strnlen(buf.get(), 2000))};
}

class OtpgateTest : public ::testing::Test {
 protected:
  // The library reads "xftemp.ini" from the data root, which is the working
  // directory of the process: every test of this program runs in one
  // temporary folder and rewrites the file.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/otpgate_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void WriteSettings(const std::string& addr1, const std::string& addr2, uint16_t port, int connectMs = 1000,
                     int replyMs = 2000) {
    std::ofstream f(dir_ + "/xftemp.ini", std::ios::binary | std::ios::trunc);
    f << "[CLNTTOSERV]\r\nSERV_ADDR1=" << addr1 << "\r\nSERV_ADDR2=" << addr2 << "\r\nPORT=" << port
      << "\r\nCONNECT_TIMEOUT_MS=" << connectMs << "\r\nREPLY_TIMEOUT_MS=" << replyMs << "\r\n";
  }

  // The usual answer: `plain` encrypted under the password's key, cut into
  // 5-byte packets with a packet of another connection after the first,
  // every packet written separately.
  static VerifyServer::Script Encrypted(const std::string& plain) {
    return [plain](const otptest::ReceivedRequest& req) {
      std::string password = req.payload.substr(req.payload.find('\r') + 1);
      std::string stream = Framed(ReplyBody(password, plain, static_cast<int>(plain.size())), 412, 5, 977);
      VerifyServer::Answer a;
      for (size_t i = 0; i < stream.size(); i += 11) a.writes.push_back(stream.substr(i, 11));
      return a;
    };
  }
  static VerifyServer::Script Raw(std::string stream) {
    return [stream](const otptest::ReceivedRequest&) { return VerifyServer::Answer{{stream}, false}; };
  }

  static std::string dir_;
};
std::string OtpgateTest::dir_;

TEST_F(OtpgateTest, ResultLettersAndKeysFromTheServer) {
  VerifyServer server;
  ASSERT_TRUE(server.ok());
  WriteSettings("127.0.0.1", "127.0.0.1", server.port());
  struct Case {
    const char* password;
    std::string plain;
    int code;
  } cases[] = {
      {"123456", "A:passed", 1},       // 6 digits: the key is read from 1234560000
      {"9999999999", "B:passed", 2},   // only the low 32 bits of the value make the key
      {"4294967296", "A", 1},          // low 32 bits all zero: a weak DES key, still used
      {"0123", "ERROR:expired", 0},    // decrypted text says ERROR
      {"77", "D" + std::string(126, '.'), 4},  // N = 127, the longest reply that verifies
  };
  for (const auto& c : cases) {
    server.SetScript(Encrypted(c.plain));
    Result r = Verify("880001", c.password);
    EXPECT_EQ(r.code, c.code) << c.password;
    EXPECT_EQ(r.text, c.plain) << c.password;
  }
  // Each call sent one packet "DACKD" account CR password with the client's
  // socket number as its connection number.
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), std::size(cases));
  EXPECT_EQ(reqs[0].payload, "DACKD880001\r123456");
  EXPECT_EQ(reqs[1].payload, "DACKD880001\r9999999999");
  const std::string& h = reqs[0].header;
  EXPECT_EQ(h.substr(12), " 1 0 18");
  EXPECT_GT(std::atoi(h.substr(0, 12).c_str()), 2);
  EXPECT_EQ(h.substr(0, 12).find_first_not_of(' '), 12 - std::to_string(std::atoi(h.c_str())).size());
}

TEST_F(OtpgateTest, RawErrorIsNotDecrypted) {
  VerifyServer server;
  ASSERT_TRUE(server.ok());
  WriteSettings("127.0.0.1", "127.0.0.1", server.port());
  server.SetScript(Raw(Framed("ERROR:no such account", 30, 4, 31)));
  Result r = Verify("880001", "123456");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.text, "ERROR:no such account");
}

TEST_F(OtpgateTest, LengthsThatCannotVerify) {
  VerifyServer server;
  ASSERT_TRUE(server.ok());
  WriteSettings("127.0.0.1", "127.0.0.1", server.port());
  const std::string a200 = "A" + std::string(199, 'x');
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"N = 0", ReplyBody("123456", "", 0)},
      {"N = 128", ReplyBody("123456", a200.substr(0, 128), 128)},
      {"N = 140", ReplyBody("123456", a200.substr(0, 140), 140)},
      {"N = 158", ReplyBody("123456", a200.substr(0, 158), 158)},
      {"N = 257", ReplyBody("123456", a200 + std::string(57, 'x'), 257)},
      {"fewer blocks than N needs", ReplyBody("123456", "A", 1).substr(0, 2) + "1234567"},
  };
  for (const auto& c : cases) {
    server.SetScript(Raw(Framed(c.body, 8, 40)));
    EXPECT_EQ(Verify("880001", "123456").code, 0) << c.name;
  }
  EXPECT_EQ(server.connections(), static_cast<int>(std::size(cases)));
}

TEST_F(OtpgateTest, FallsBackToTheSecondAddress) {
  VerifyServer server;  // listens on 127.0.0.1 only; nothing on 127.0.0.2
  ASSERT_TRUE(server.ok());
  server.SetScript(Encrypted("A"));
  WriteSettings("127.0.0.2", "127.0.0.1", server.port());
  EXPECT_EQ(Verify("880001", "123456").code, 1);
  EXPECT_EQ(server.connections(), 1);

  // A first address that is not an address at all counts as unreachable too.
  WriteSettings("127.0.0.1.5", "127.0.0.1", server.port());
  EXPECT_EQ(Verify("880001", "123456").code, 1);
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(OtpgateTest, BothAddressesDown) {
  VerifyServer server;
  ASSERT_TRUE(server.ok());
  server.SetScript(Encrypted("A"));
  WriteSettings("127.0.0.2", "127.0.0.3", server.port());
  Result r = Verify("880001", "123456");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(OtpgateTest, ConnectTimeOutMovesOnToTheSecondAddress) {
  VerifyServer server;
  ASSERT_TRUE(server.ok());
  server.SetScript(Encrypted("A"));
  // 127.0.0.2 at the same port: a listener that never accepts, its queue
  // already full, so a connect there gets no answer at all.
  VerifyServer stuck("127.0.0.2", server.port(), true);
  if (!stuck.ok()) GTEST_SKIP() << "port taken on 127.0.0.2";
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(server.port());
    inet_pton(AF_INET, "127.0.0.2", &sa.sin_addr);
    connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    fillers.push_back(fd);
  }
  WriteSettings("127.0.0.2", "127.0.0.1", server.port(), /*connectMs=*/300);
  auto start = Clock::now();
  EXPECT_EQ(Verify("880001", "123456").code, 1);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 2500);
  for (int fd : fillers) close(fd);
}

TEST_F(OtpgateTest, SilentServerTimesOut) {
  VerifyServer server;
  ASSERT_TRUE(server.ok());
  // Half a reply, then silence.
  server.SetScript([](const otptest::ReceivedRequest&) {
    return VerifyServer::Answer{{Framed(ReplyBody("123456", "A", 1), 8, 5).substr(0, 24)}, true};
  });
  WriteSettings("127.0.0.1", "127.0.0.1", server.port(), 1000, /*replyMs=*/300);
  auto start = Clock::now();
  EXPECT_EQ(Verify("880001", "123456").code, 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 2500);
}

TEST_F(OtpgateTest, FailedExchanges) {
  VerifyServer server;
  ASSERT_TRUE(server.ok());
  WriteSettings("127.0.0.1", "127.0.0.1", server.port());
  std::string big(2001, 'A');
  struct Case {
    const char* name;
    std::string stream;
  } cases[] = {
      {"packet announcing 481 bytes", "           8 1 0481" + std::string(481, 'A')},
      {"reply over 2,000 bytes", Framed(big, 8, 480)},
      {"connection closed before the last packet", Framed(ReplyBody("123456", "A", 1), 8, 5).substr(0, 30)},
      {"malformed header", "  eight      1 0 10" + ReplyBody("123456", "A", 1)},
  };
  for (const auto& c : cases) {
    server.SetScript(Raw(c.stream));
    EXPECT_EQ(Verify("880001", "123456").code, 0) << c.name;
  }
  EXPECT_EQ(server.connections(), static_cast<int>(std::size(cases)));
}

TEST_F(OtpgateTest, RefusedBeforeAnyTraffic) {
  VerifyServer server;
  ASSERT_TRUE(server.ok());
  server.SetScript(Encrypted("A"));
  WriteSettings("127.0.0.1", "127.0.0.1", server.port());

  Result r = Verify("880001", "12345678901");
  EXPECT_EQ(r.code, -2);
  EXPECT_EQ(r.text, "The dynamic password must not exceed 10 chars");

  struct Case {
    const char* name;
    const char* account;
    const char* password;
  } cases[] = {
      {"letter in the password", "880001", "12a456"},
      {"blank in the password", "880001", "123 56"},
      {"account too long for the request", "123456789012345678901234", "1234567890"},
      {"account with a carriage return", "88\r0001", "123456"},
      {"no account", nullptr, "123456"},
      {"no password", "880001", nullptr},
  };
  for (const auto& c : cases) {
    Result x = Verify(c.account, c.password);
    EXPECT_EQ(x.code, 0) << c.name;
    EXPECT_EQ(x.text, "") << c.name;
  }
  EXPECT_EQ(Verify_dpwd("880001", "123456", nullptr), 0);
  EXPECT_EQ(server.connections(), 0);

  // The longest account that fits still goes out.
  EXPECT_EQ(Verify("12345678901234567890123", "1234567890").code, 1);
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(OtpgateTest, BadPortIsUnreachable) {
  VerifyServer server;
  ASSERT_TRUE(server.ok());
  server.SetScript(Encrypted("A"));
  for (const char* port : {"0", "65536", "12x", "123456", ""}) {
    std::ofstream f(dir_ + "/xftemp.ini", std::ios::binary | std::ios::trunc);
    f << "[CLNTTOSERV]\r\nSERV_ADDR1=127.0.0.1\r\nSERV_ADDR2=127.0.0.1\r\nPORT=" << port << "\r\n";
    f.close();
    EXPECT_EQ(Verify("880001", "123456").code, 0) << port;
  }
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace
