// Inside the broker's event loop: what its files share about sessions and
// the commands other threads post to the loop. Not for handlers (they see
// server.h only).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "protocol/record_writer.h"
#include "simbroker/server.h"
#include "standins/netmid/tls_link.h"
#include "standins/netmid/wire.h"

namespace vk::sim {

using wire::FrameType;

// Output a session may hold unsent: before login (pongs and refusals only)
// and after it (replies and pushes). Past it the client is not reading and
// is closed.
inline constexpr size_t kMaxOutBeforeLogin = 256 * 1024;
inline constexpr size_t kMaxOutBuffer = 8 * 1024 * 1024;
// While this much waits unsent, the session's requests are not read: a
// client that writes without reading stalls itself, not the broker.
inline constexpr size_t kPauseReadingAt = 64 * 1024;
// Frames one session may have served per turn of the loop before the
// others get theirs.
inline constexpr int kFramesPerTurn = 32;

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline void SignalFd(int fd) {
  uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

inline void DrainFd(int fd) {
  uint64_t v;
  while (read(fd, &v, sizeof v) > 0) {
  }
}

// Every refusal quotes its text as valid GBK: the texts may quote request
// input, whose bytes are the client's.
inline std::string RefusalText(int code, std::string_view gbkText) { return RefusalReply(code, gbkText); }

// The refusal of a function number this broker does not serve.
inline std::string UnknownFunctionRefusal(std::string_view fnText) {
  return RefusalText(kCodeUnknownFunction, GBK("不支持的功能号：") + std::string(fnText));
}

// A value from the wire as it may appear in a log line: printable ASCII,
// cut short.
inline std::string LogSafe(std::string_view v) {
  std::string out;
  for (char c : v.substr(0, 32)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (v.size() > 32) out += "...";
  return out;
}

struct SimBroker::Session {
  int fd = -1;
  // The connection's TLS session (null on a plain listener); nothing is
  // read or written as frames until its handshake is done.
  std::unique_ptr<tlslink::Session> tls;
  bool handshaking = false;
  SessionInfo info;
  wire::FrameDecoder decoder{wire::Direction::ToServer, wire::kMaxClientPayload};
  std::string out;
  bool closing = false;  // close once `out` is written
  bool dead = false;
  std::vector<std::string> rows;
  size_t nextRow = 0;
  // Frames wait in `decoder` while the password of a login is checked, so
  // what follows the login is served in order after it.
  bool loginPending = false;
  int64_t loginDeadlineMs = 0;  // closed then when not logged in (0: none)
  int64_t handshakeDeadlineMs = 0;  // closed then when the TLS handshake is not done
  // Frames left to serve this turn; when spent (or while output waits),
  // `backlog` says frames may wait unread in the decoder or the TLS buffer.
  int framesLeft = kFramesPerTurn;
  // Output from `heldFrom` on was made in this turn and waits for its
  // durable commit (kNotHeld: everything may go).
  static constexpr size_t kNotHeld = static_cast<size_t>(-1);
  size_t heldFrom = kNotHeld;
  bool backlog = false;
  size_t OutLimit() const { return info.loggedIn ? kMaxOutBuffer : kMaxOutBeforeLogin; }
  bool OutputFull() const { return out.size() >= kPauseReadingAt; }
  // A fault that replaces the answer of the request being handled, once its
  // handler has run (Fault::afterHandler).
  bool answerFaulted = false;
  Fault answerFault;
};

struct SimBroker::PendingLogin {
  int64_t dueMs = 0;
  uint64_t sessionId = 0;
  std::string peerIp;
  bool isLogin = true;  // came as a Login frame
  uint32_t frameId = 0;
  int delayMs = 0;
  std::string record;
};

struct SimBroker::Delayed {
  int64_t dueMs = 0;
  uint64_t sessionId = 0;
  std::string frame;
};

struct SimBroker::Command {
  enum class Kind { Push, Drop, Run } kind = Kind::Push;
  bool all = false;
  bool report = false;  // Push: carries an order, cancel or trade report
  std::string customerNo;
  uint64_t sessionId = 0;  // Push: this session only (0: by customer)
  std::string payload;
  std::function<void()> run;
};

}  // namespace vk::sim
