// A raw wire-protocol client and a seed-file helper for the broker's tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "simbroker/server.h"
#include "standins/netmid/wire.h"

namespace vk::sim::test {

class TestClient {
 public:
  ~TestClient();
  // Connections go out from this local address (any of 127.0.0.0/8 on
  // loopback), so a test can stand for several customers' machines.
  void SetSourceAddress(std::string ip) { source_ = std::move(ip); }
  // Makes the socket ahead of Connect (which makes one when there is none).
  bool PrepareSocket();
  bool Connect(uint16_t port);
  void Disconnect();
  // Ends both directions of the connection without closing the socket, so
  // another thread still writing to it gets an error instead of racing a
  // Disconnect; Disconnect afterwards.
  void Shutdown();
  bool SendRaw(std::string_view bytes);
  bool Send(wire::FrameType type, uint32_t id, std::string_view payload);
  // Next frame; false on time-out, a closed connection or bytes that are not
  // frames.
  bool Read(wire::Frame& out, int timeoutMs = 3000);
  // Sends a record and returns the reply with the same id (pushes that come
  // first are kept in `pushes`); empty on failure.
  std::string Call(wire::FrameType type, std::string_view record, uint8_t* flags = nullptr, int timeoutMs = 3000);
  // True when the server closes the connection within the time.
  bool WaitClosed(int timeoutMs = 3000);

  // The connected socket (for a test that speaks TLS over it itself).
  int fd() const { return fd_; }

  std::vector<std::string> pushes;  // push payloads received

 private:
  int fd_ = -1;
  std::string source_;
  bool used_ = false;  // connected once: the next Connect takes a new socket
  uint32_t nextId_ = 100;
  wire::FrameDecoder decoder_{wire::Direction::ToClient, 1 << 20};
};

// Iterations of the password hashes tests make (BrokerOptions::passwordRounds):
// a broker's own count costs a third of a second per hash.
constexpr uint32_t kTestPasswordRounds = 1000;

// A random password (tests choose their own; nothing is built in).
std::string RandomPassword();

// Writes a seed file into a fresh temporary folder; returns its path.
std::string WriteSeed(const std::string& text);

// Pins `code`'s quote at `last`, 50 lots either side; a bid or ask of 0 is
// a tick below or above the last price. False for an unknown contract.
bool PinQuote(SimBroker& broker, const std::string& code, PriceM last, PriceM bid = 0, PriceM ask = 0);

// What a broker test starts from: a broker on its own seed file in a fresh
// folder (test-strength password hashes, market seed 7); the folder goes
// with the fixture. Mixed into a test fixture beside ::testing::Test.
class BrokerFixture {
 protected:
  ~BrokerFixture();
  // Writes the seed file; the broker's database lies beside it.
  void Seed(const std::string& seedText);
  // Starts the broker (again, after a restart) on the same files.
  bool StartBroker(const std::string& tradingDate, std::string& error);
  // `code`'s settlement price of the day before.
  PriceM Level(const std::string& code);

  std::string seedPath_, dir_;
  std::unique_ptr<SimBroker> broker_;
};

}  // namespace vk::sim::test
