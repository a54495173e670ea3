/*
 * Verifies a dynamic password over TCP with settings read from a profile file, whose time-outs are
 * clamped both when read and again when used. Exchange parses the port, tries the first address
 * and then the second, frames the request using the socket descriptor as the connection number,
 * then sends and receives under one shared deadline. Connection owns a non-blocking socket and
 * closes it on every return path. VerifyDynamicPassword clears the caller's buffer first, checks
 * the inputs, runs the exchange and passes the raw reply to FinishVerification.
 */
#include "otpgate/otp_exchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "otpgate/otp_protocol.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace vk::otp {
namespace {

using Clock = std::chrono::steady_clock;

// Below 1 gives the default and above the cap gives the cap, so 0 becomes def, 400000 becomes
// 300000, and 2500 stays 2500.
int ClampTimeout(int value, int def) {
  if (value < 1) return def;
  return value > kMaxTimeoutMs ? kMaxTimeoutMs : value;
}

// Milliseconds left until `deadline` (0 once it has passed).
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until `deadline`. False on time-out or error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    int ms = MsLeft(deadline);
    // A passed deadline counts as a time-out rather than a zero-length poll. After EINTR the loop
    // waits again with the time that is left.
    if (ms == 0) return false;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, ms);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// The socket of the call in progress: shut down (both directions) and closed
// on every way out.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Close(); }

  int fd() const { return fd_; }

  bool Connect(const std::string& address, uint16_t port, int timeoutMs) {
    // Closes any earlier socket, so the second attempt in Exchange starts fresh. Fail likewise
    // closes a failed first attempt.
    Close();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // Fifteen characters is the longest dotted quad. This check runs before a socket exists, so
    // there is nothing to close.
    if (address.empty() || address.size() > 15 || inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
      return false;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // A non-blocking connect usually reports EINPROGRESS. The socket becoming writable marks
    // completion, and SO_ERROR then gives the actual outcome.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      if (errno != EINPROGRESS && errno != EINTR) return Fail();
      if (!WaitFor(fd_, POLLOUT, deadline)) return Fail();
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return Fail();
    }
    return true;
  }

  // Sends all of `data` before `deadline`.
  bool SendAll(std::string_view data, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < data.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A zero
      // return falls through to the final branch and fails.
      ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitFor(fd_, POLLOUT, deadline)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  // Reads exactly `size` bytes before `deadline`; false on end of stream.
  bool ReadExact(char* dst, size_t size, Clock::time_point deadline) {
    size_t got = 0;
    while (got < size) {
      ssize_t n = recv(fd_, dst + got, size - got, 0);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (n == 0) {
        return false;
      } else if (errno == EINTR) {
        continue;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!WaitFor(fd_, POLLIN, deadline)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  void Close() {
    if (fd_ < 0) return;
    // Shutdown in both directions runs before close.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    fd_ = -1;
  }

 private:
  bool Fail() {
    Close();
    return false;
  }

  int fd_ = -1;
};

// "1" .. "65535" in at most 5 decimal digits.
bool ParsePort(std::string_view text, uint16_t& port) {
  if (text.empty() || text.size() > 5 || !AllDigits(text)) return false;
  long v = 0;
  // At most five digits, so the largest value, 99999, fits in a long before the range check.
  for (char c : text) v = v * 10 + (c - '0');
  if (v < 1 || v > 65535) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

OtpSettings ReadSettings(const std::string& hostPath) {
  OtpSettings s;
  ProfileFile f(hostPath);
  s.address1 = f.GetString(kSection, "SERV_ADDR1", kDefaultServerAddress);
  s.address2 = f.GetString(kSection, "SERV_ADDR2", kDefaultServerAddress);
  s.port = f.GetString(kSection, "PORT", kDefaultPort);
  s.connectTimeoutMs =
      ClampTimeout(f.GetInt(kSection, "CONNECT_TIMEOUT_MS", kDefaultConnectTimeoutMs), kDefaultConnectTimeoutMs);
  s.replyTimeoutMs =
      ClampTimeout(f.GetInt(kSection, "REPLY_TIMEOUT_MS", kDefaultReplyTimeoutMs), kDefaultReplyTimeoutMs);
  return s;
}

std::string SettingsPath() { return ResolvePath(kProfileName); }

bool Exchange(const OtpSettings& settings, std::string_view request, std::string& reply) {
  reply.clear();
  uint16_t port = 0;
  if (!ParsePort(settings.port, port)) return false;
  const int connectMs = ClampTimeout(settings.connectTimeoutMs, kDefaultConnectTimeoutMs);
  const int replyMs = ClampTimeout(settings.replyTimeoutMs, kDefaultReplyTimeoutMs);

  Connection conn;
  // The second address is tried only when the first connect fails.
  if (!conn.Connect(settings.address1, port, connectMs) && !conn.Connect(settings.address2, port, connectMs))
    return false;

  // The deadline starts after connecting and covers both sending and the whole reply. A server
  // that trickles out packets cannot stretch it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(replyMs);
  std::vector<std::string> packets;
  if (!FramePackets(request, conn.fd(), packets)) return false;
  for (const auto& p : packets)
    if (!conn.SendAll(p, deadline)) return false;

  // The lambda holds conn and deadline by reference. It is only called inside ReceiveReply, while
  // conn is still alive.
  return ReceiveReply([&](char* dst, size_t n) { return conn.ReadExact(dst, n, deadline); }, reply);
}

int VerifyDynamicPassword(const char* account, const char* password, char* reply, const OtpSettings& settings) {
  if (!reply) return 0;
  // The buffer is cleared before any check, so every early 0 leaves an empty text.
  // FinishVerification also expects a cleared buffer.
  std::memset(reply, 0, kMaxReply);
  if (!account || !password) return 0;
  const std::string_view pwd(password);
  if (pwd.size() > kMaxPassword) {
    // sizeof includes the terminating zero, so the message arrives as a complete text.
    std::memcpy(reply, kPasswordTooLong, sizeof kPasswordTooLong);
    return -2;
  }
  // Nothing goes on the wire for a password that is not all digits or a
  // request that does not fit.
  std::string request;
  if (!AllDigits(pwd) || !BuildRequest(account, pwd, request)) return 0;
  std::string raw;
  if (!Exchange(settings, request, raw)) return 0;
  // Returns the result letter minus 64, or 0.
  return FinishVerification(raw, pwd, reply);
}

}  // namespace vk::otp
