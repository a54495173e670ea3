// A verification server for the tests: a real TCP server on a loopback
// address that reads one request message per connection and answers with
// what the test scripted. It frames, splits and encrypts with code of its
// own, so the tests check the library against an independent peer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace otptest {

// Key bytes for a dynamic password: pad with "0" to 10 digits, low 32 bits,
// "%08llX" twice.
std::string KeyHexFor(const std::string& password);

// DES-ECB encryption in the protocol's byte order (each 4-byte half reversed
// before and after the cipher). `plain` is padded with zero bytes to whole
// blocks.
std::string EncryptProtocol(const std::string& keyHex, const std::string& plain);

// The verification reply body: the 2-byte little-endian length `n` followed
// by the encrypted blocks of `plain` (n is normally plain.size()).
std::string ReplyBody(const std::string& password, const std::string& plain, int n);

// One packet: "%12d%2d%2d%3d" header and payload.
std::string Packet(long connection, int count, int index, const std::string& payload);

// `message` cut into packets of `chunk` bytes from `connection`; a packet of
// `foreign` (another connection number) is put after the first packet when
// `foreign` is not 0.
std::string Framed(const std::string& message, long connection, size_t chunk, long foreign = 0);

struct ReceivedRequest {
  std::string header;   // the first packet's 19 header bytes
  std::string payload;  // the reassembled request payload
};

class VerifyServer {
 public:
  // What to do with one connection after its request was read.
  struct Answer {
    std::vector<std::string> writes;  // sent one after the other (with a short pause between)
    bool hold = false;                // keep the connection open without answering until the client closes
  };
  using Script = std::function<Answer(const ReceivedRequest&)>;

  // Listens on `address` at `port` (0: an ephemeral port). `backlogOnly`
  // makes a listener that never accepts (its queue fills up).
  explicit VerifyServer(const std::string& address = "127.0.0.1", uint16_t port = 0, bool backlogOnly = false);
  ~VerifyServer();
  VerifyServer(const VerifyServer&) = delete;
  VerifyServer& operator=(const VerifyServer&) = delete;

  bool ok() const { return listenFd_ >= 0; }
  uint16_t port() const { return port_; }
  void SetScript(Script s);
  int connections() const { return connections_.load(); }
  std::vector<ReceivedRequest> requests() const;

 private:
  void Run();
  void Serve(int fd);

  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  bool backlogOnly_ = false;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  Script script_;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

}  // namespace otptest
