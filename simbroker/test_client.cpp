/*
 * Drives the broker over a raw loopback TCP connection for tests. PrepareSocket and Connect make
 * the socket and may bind it to a chosen source address. Send encodes frames, and Read feeds
 * received bytes into a frame decoder until a whole frame comes out. Call matches a reply to its
 * request by id and keeps any pushes that arrive in between. Free helpers make passwords and seed
 * files, and BrokerFixture owns the seed folder and the broker started on it.
 */
#include "simbroker/test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>

namespace vk::sim::test {

TestClient::~TestClient() { Disconnect(); }

bool TestClient::PrepareSocket() {
  Disconnect();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A failed socket() returns false. With no source address there is nothing to bind, so it
  // returns true.
  if (fd_ < 0 || source_.empty()) return fd_ >= 0;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (inet_pton(AF_INET, source_.c_str(), &local.sin_addr) != 1 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // Closes the half-made socket so fd_ goes back to -1.
    Disconnect();
    return false;
  }
  return true;
}

bool TestClient::Connect(uint16_t port) {
  // A prepared socket is reused only if it has never been connected. After a connect, used_ forces
  // a fresh socket, because a TCP socket cannot connect a second time.
  if ((fd_ < 0 || used_) && !PrepareSocket()) return false;
  used_ = true;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // The server is always on loopback; the source address changes only the local end.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A fresh decoder keeps bytes left from an earlier connection out of this one.
  decoder_ = wire::FrameDecoder(wire::Direction::ToClient, 1 << 20);
  return connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

void TestClient::Disconnect() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  used_ = false;
}

void TestClient::Shutdown() {
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

bool TestClient::SendRaw(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a peer that has closed show up as an error instead of SIGPIPE. The loop
    // covers partial sends.
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TestClient::Send(wire::FrameType type, uint32_t id, std::string_view payload) {
  // Outgoing frames always carry flags 0.
  return SendRaw(wire::EncodeFrame(type, 0, id, payload));
}

bool TestClient::Read(wire::Frame& out, int timeoutMs) {
  // One deadline covers the whole wait, however many recv calls it takes.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Buffered bytes are decoded first, since one recv may have brought several frames.
    auto r = decoder_.Next(out);
    if (r == wire::FrameDecoder::Result::Frame) return true;
    if (r == wire::FrameDecoder::Result::Failed) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // A return of 0 means the peer closed the connection.
    if (n <= 0) return false;
    decoder_.Append(buf, static_cast<size_t>(n));
  }
}

std::string TestClient::Call(wire::FrameType type, std::string_view record, uint8_t* flags, int timeoutMs) {
  // Ids start at 101, because nextId_ starts at 100 and is incremented first.
  uint32_t id = ++nextId_;
  if (!Send(type, id, record)) return {};
  wire::Frame f;
  // Each Read gets the full timeoutMs. Frames that are neither pushes nor this reply are dropped.
  while (Read(f, timeoutMs)) {
    if (f.type == wire::FrameType::Push) {
      pushes.push_back(f.payload);
      continue;
    }
    if (f.type == wire::FrameType::Reply && f.id == id) {
      if (flags) *flags = f.flags;
      return f.payload;
    }
  }
  // An empty reply payload looks the same as a failure.
  return {};
}

bool TestClient::WaitClosed(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // Both an orderly close (0) and a recv error count as closed. Any data received is thrown away
    // and the wait goes on.
    if (n <= 0) return true;
  }
}

std::string RandomPassword() {
  unsigned char bytes[8];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  // The result is "pw" followed by 16 hex digits; for example, byte 0xA3 adds "a3".
  std::string out = "pw";
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string WriteSeed(const std::string& text) {
  char tmpl[] = "/tmp/simbroker_seed_XXXXXX";
  // If mkdtemp fails, the file goes directly into /tmp.
  std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  std::string path = dir + "/seed.ini";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

BrokerFixture::~BrokerFixture() {
  // The broker is destroyed before its folder and database are removed.
  broker_.reset();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

void BrokerFixture::Seed(const std::string& seedText) {
  seedPath_ = WriteSeed(seedText);
  // dir_ is the seed's folder, which also holds the broker's database.
  dir_ = std::filesystem::path(seedPath_).parent_path();
}

bool BrokerFixture::StartBroker(const std::string& tradingDate, std::string& error) {
  BrokerOptions o;
  o.passwordRounds = kTestPasswordRounds;
  o.seedPath = seedPath_;
  o.dbPath = dir_ + "/broker.db";
  o.tradingDate = tradingDate;
  o.marketSeed = 7;
  // The old broker is destroyed before the new one is built, so the two never open the database at
  // the same time.
  broker_.reset();
  broker_ = std::make_unique<SimBroker>(o);
  return broker_->Start(error);
}

bool PinQuote(SimBroker& broker, const std::string& code, PriceM last, PriceM bid, PriceM ask) {
  bool ok = false;
  broker.WithTrading([&](TradingCore& t) {
    PriceM tick = t.ProductOf(t.FindContract(code)).tick;
    // The tick comes from the contract's product. For example, last 1000 with tick 2 and zero bid
    // and ask pins 998/1002.
    ok = t.SetQuote(code, last, bid ? bid : last - tick, ask ? ask : last + tick, 50, 50);
  });
  return ok;
}

PriceM BrokerFixture::Level(const std::string& code) {
  PriceM p = 0;
  broker_->WithTrading([&](TradingCore& t) { p = t.QuoteOf(t.FindContract(code)).preSettle; });
  return p;
}

}  // namespace vk::sim::test
