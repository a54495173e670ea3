// The small accept loop of the broker's verification servers (dynamic
// password, key authentication): a listening TCP socket served on a thread
// of its own, one connection at a time, apart from the broker's session
// loop. A connection gets kConnectionDeadlineMs in all to send its request
// and take the answer, so a silent client holds the server only that long.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace vk::sim {

inline constexpr int kConnectionDeadlineMs = 5000;

class SideListener {
 public:
  // Serves one accepted connection; the listener closes it afterwards.
  using Serve = std::function<void(int fd)>;

  SideListener() = default;
  ~SideListener();
  SideListener(const SideListener&) = delete;
  SideListener& operator=(const SideListener&) = delete;

  // Listens on host:port (port 0: an ephemeral one) and starts the thread.
  bool Start(const std::string& host, uint16_t port, Serve serve, std::string& error);
  void Stop();
  uint16_t Port() const { return port_; }

  // Reads exactly `n` bytes before `deadlineMs` (steady clock); false on end
  // of stream, error, the deadline or a stop.
  bool ReadExact(int fd, void* dst, size_t n, int64_t deadlineMs) const;
  // Sends all of `data` in one call (peers read a reply with one receive).
  static bool SendAll(int fd, const void* data, size_t n);
  static int64_t NowMs();

 private:
  void Run();

  int listenFd_ = -1;
  int stopFd_ = -1;  // eventfd: readable once Stop was called
  uint16_t port_ = 0;
  Serve serve_;
  std::thread thread_;
};

// "HOST:PORT" with a dotted IPv4 host; false when it does not read so.
bool ParseListenAddress(const std::string& text, std::string& host, uint16_t& port);

}  // namespace vk::sim
