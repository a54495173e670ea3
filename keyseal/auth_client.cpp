/*
 * Implements a key-based authentication client over one process-wide context: Init copies a PIN,
 * reads the root certificate, the client certificate and the private key from the key, and records
 * the certificate's name and serial. Commit then signs a fresh challenge, sends it with the
 * certificate to a TCP server, checks the reply's signature against the root certificate and
 * stores the reply's result and handle for Result and Handle. Exchange and ReceiveReply carry one
 * request and reply with a time-out taken from KEYSEAL_REPLY_TIMEOUT_MS. Free undoes Init and
 * wipes the context; the socket-library calls only keep a count of users.
 */
#include "keyseal/auth_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "keyseal/key_crypto.h"
#include "keyseal/keyseal.h"
#include "standins/disacert/disacert.h"

namespace keyseal {
namespace {

constexpr size_t kKeyObjectSize = 2048;
constexpr size_t kPinLength = 8;
constexpr uint16_t kSocketLibraryVersion = 0x0202;  // 2.2

// Fixed-size buffer for one object read from the key; length says how many bytes are valid.
struct KeyObject {
  uint8_t bytes[kKeyObjectSize];
  uint32_t length;
};

struct Context {
  bool initialised;
  bool socketLibrary;
  char pin[kPinLength + 1];
  char clientName[kIdentityTextMax + 1];
  char certSerial[kIdentityTextMax + 1];
  Challenge challenge;
  int replyTimeoutMs;
  KeyObject rootCert, cert, privateKey;
  int32_t result;
  uint32_t handle;
  in_addr serverAddress;
  uint16_t serverPort;
};

// The initialisers follow Context's field order: the time-out starts at its default and the result
// at -1.
Context g_ctx{false, false, {}, {}, {}, {}, kDefaultReplyTimeoutMs, {}, {}, {}, -1, 0, {}, 0};
std::atomic<int> g_socketLibraryUsers{0};

// Clears everything but the socket-library flag; secrets are wiped.
void ClearContext() {
  // The flag is saved and restored around the wipe so Free can still tell whether Init counted a
  // socket-library user.
  const bool socketLibrary = g_ctx.socketLibrary;
  explicit_bzero(&g_ctx, sizeof g_ctx);
  g_ctx.socketLibrary = socketLibrary;
  // The time-out is read again from the environment at each clear, so a changed setting takes
  // effect at the next Init or Free.
  g_ctx.replyTimeoutMs = ReplyTimeoutSettingMs();
  g_ctx.result = -1;
  g_ctx.handle = 0;
}

bool ReadFromKey(int (*read)(DisaDataBlock*, const char*), KeyObject& object) {
  DisaDataBlock block{object.bytes, kKeyObjectSize};
  // A reported length above the buffer's capacity counts as a failed read, and the object is left
  // empty.
  if (read(&block, g_ctx.pin) != DISA_OK || block.length > kKeyObjectSize) {
    object.length = 0;
    return false;
  }
  object.length = block.length;
  return true;
}

class Socket {
 public:
  // SOCK_CLOEXEC keeps the socket out of any program the process execs; the destructor closes the
  // descriptor once, so copying is forbidden.
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Returns poll's result: 0 on time-out, above 0 when ready, below 0 on error; an interruption
// restarts the wait with the full time-out.
int WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int rc = ::poll(&p, 1, timeoutMs);
    if (rc < 0 && errno == EINTR) continue;
    return rc;
  }
}

bool Connect(int fd, const sockaddr_in& to, int timeoutMs) {
  const int flags = ::fcntl(fd, F_GETFL);
  // The socket is made non-blocking only for the connect, so the wait can have a limit; the old
  // flags are restored at the end.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) return false;
    if (WaitFor(fd, POLLOUT, timeoutMs) <= 0) return false;
    int err = 0;
    socklen_t len = sizeof err;
    // A writable socket alone does not mean the connect worked; SO_ERROR holds its outcome.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

int Attempt(const char* serverAddress, uint16_t port) {
  // Result and handle are reset first so any failed attempt leaves -1 and 0 behind.
  g_ctx.result = -1;
  g_ctx.handle = 0;
  if (!g_ctx.initialised) return KEYSEAL_ERR_NOT_INITIALISED;
  in_addr address{};
  if (!serverAddress || ::inet_pton(AF_INET, serverAddress, &address) != 1) return KEYSEAL_ERR_BAD_ADDRESS;
  g_ctx.serverAddress = address;
  g_ctx.serverPort = port;

  // The certificate must fit a message of at most 2,048 bytes.
  if (g_ctx.cert.length > kMaxCertificateSize) return KEYSEAL_ERR_CERT_TOO_LONG;
  std::array<uint8_t, kSignatureSize> signature{};
  // A new challenge is made for each attempt, so the retry in Commit signs and checks a different
  // one.
  if (!MakeChallenge(g_ctx.challenge) ||
      !SignMd5({g_ctx.privateKey.bytes, g_ctx.privateKey.length}, g_ctx.challenge, signature)) {
    return KEYSEAL_ERR_BUILD_REQUEST;
  }
  std::vector<uint8_t> request = BuildRequest(g_ctx.challenge, signature, {g_ctx.cert.bytes, g_ctx.cert.length});

  Reply reply;
  if (Exchange(address.s_addr, port, request, g_ctx.replyTimeoutMs, reply) != kExchangeOk) {
    return KEYSEAL_ERR_EXCHANGE;
  }
  // The bytes checked come from the reply together with this attempt's challenge, so the signature
  // is checked against this challenge.
  const auto signedBytes = ReplySignedBytes(reply, g_ctx.challenge);
  if (!VerifyMd5WithCertificate({g_ctx.rootCert.bytes, g_ctx.rootCert.length}, signedBytes,
                                std::span<const uint8_t, kSignatureSize>(reply.signature))) {
    return KEYSEAL_ERR_REPLY_CHECK;
  }
  g_ctx.result = reply.result;
  g_ctx.handle = reply.handle;
  return KEYSEAL_OK;
}

}  // namespace

int ReplyTimeoutSettingMs() {
  const char* text = std::getenv("KEYSEAL_REPLY_TIMEOUT_MS");
  if (!text || !*text) return kDefaultReplyTimeoutMs;
  char* end = nullptr;
  long ms = std::strtol(text, &end, 10);
  // The whole text must be a number from 1 to 600000; "1500" gives 1500, while "15s", "0" or "-3"
  // fall back to the default.
  if (*end != '\0' || ms < 1 || ms > 600000) return kDefaultReplyTimeoutMs;
  return static_cast<int>(ms);
}

int Exchange(uint32_t addressNetworkOrder, uint16_t port, std::span<const uint8_t> request, int timeoutMs,
             Reply& reply) {
  Socket sock;
  if (sock.fd() < 0) return kExchangeSocket;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = addressNetworkOrder;
  if (!Connect(sock.fd(), to, timeoutMs)) return kExchangeConnect;

  // The time-out in milliseconds is split for timeval: 2500 becomes 2 seconds and 500000
  // microseconds.
  timeval sendLimit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  ::setsockopt(sock.fd(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  // MSG_NOSIGNAL makes a closed peer give an error here instead of SIGPIPE, and a partial send
  // counts as failure.
  ssize_t sent = ::send(sock.fd(), request.data(), request.size(), MSG_NOSIGNAL);
  if (sent < 0 || static_cast<size_t>(sent) != request.size()) return kExchangeSend;

  return ReceiveReply(sock.fd(), timeoutMs, reply);
}

int ReceiveReply(int fd, int timeoutMs, Reply& reply) {
  // The reply header may arrive in more than one piece; it must be complete
  // within the time-out.
  uint8_t buffer[kMaxMessageSize];
  size_t received = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (received < kHeaderSize) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Each wait gets only what is left of one overall deadline; once it has passed, the poll only
    // checks without waiting.
    int ready = WaitFor(fd, POLLIN, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready == 0) return kExchangeTimeout;
    if (ready < 0) return kExchangeReceive;
    // A read may take in more than the header, up to the buffer's size; all bytes received go to
    // ParseReply.
    ssize_t n = ::recv(fd, buffer + received, sizeof buffer - received, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return kExchangeReceive;
    }
    if (n == 0) break;  // the server closed early
    received += static_cast<size_t>(n);
  }
  switch (ParseReply({buffer, received}, reply)) {
    case ReplyStatus::kOk: return kExchangeOk;
    case ReplyStatus::kShort: return kExchangeShortReply;
    case ReplyStatus::kLengthBelowHeader: return kExchangeLengthBelowHeader;
    case ReplyStatus::kLengthAboveMax: return kExchangeReplyTooLong;
  }
  // Reached only if ParseReply returns a status not listed above.
  return kExchangeReceive;
}

int StartSocketLibrary(uint16_t version) {
  // Only version 0x0202 is accepted; each success adds one user.
  if (version != kSocketLibraryVersion) return -1;
  ++g_socketLibraryUsers;
  return 0;
}

int StopSocketLibrary() {
  int users = g_socketLibraryUsers.load();
  // The count is lowered only while above zero, so a Stop with no Start left returns -1 and leaves
  // it at zero.
  while (users > 0) {
    if (g_socketLibraryUsers.compare_exchange_weak(users, users - 1)) return 0;
  }
  return -1;
}

int32_t Init(const char* pin, bool startSocketLibrary) {
  g_ctx.socketLibrary = startSocketLibrary;
  if (startSocketLibrary && StartSocketLibrary(kSocketLibraryVersion) != 0) return KEYSEAL_ERR_SOCKET_LIBRARY;
  // The wipe also sets initialised to false, so if a key read below fails, Commit refuses with
  // KEYSEAL_ERR_NOT_INITIALISED.
  ClearContext();
  if (pin) {
    // At most eight PIN characters are kept, always terminated; a null PIN leaves it empty.
    std::strncpy(g_ctx.pin, pin, kPinLength);
    g_ctx.pin[kPinLength] = '\0';
  }
  if (!ReadFromKey(ReadRootCert, g_ctx.rootCert) || !ReadFromKey(ReadCert, g_ctx.cert) ||
      !ReadFromKey(ReadPriKey, g_ctx.privateKey)) {
    return KEYSEAL_ERR_KEY_READ;
  }
  CertIdentity identity;
  // If the certificate cannot be decoded, name and serial stay empty strings, and Init still
  // succeeds.
  if (DecodeCustomerCert({g_ctx.cert.bytes, g_ctx.cert.length}, identity)) {
    std::memcpy(g_ctx.clientName, identity.commonName.data(), identity.commonName.size());
    std::memcpy(g_ctx.certSerial, identity.serialText.data(), identity.serialText.size());
  }
  g_ctx.result = -1;
  g_ctx.handle = 0;
  g_ctx.initialised = true;
  return KEYSEAL_OK;
}

int32_t Commit(const char* serverAddress, uint16_t port) {
  int32_t rc = Attempt(serverAddress, port);
  if (rc == KEYSEAL_OK) return rc;
  // One retry after a fixed pause; the second attempt's code is returned as it is.
  std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
  return Attempt(serverAddress, port);
}

int32_t Result() { return g_ctx.result; }
// The handle is stored unsigned; values of 2^31 and above come out negative.
int32_t Handle() { return static_cast<int32_t>(g_ctx.handle); }

int32_t CopyClientName(char* buffer) {
  if (!g_ctx.initialised || !buffer) return -1;
  // The copy includes the terminator, so the caller's buffer must hold kIdentityTextMax + 1 bytes.
  std::memcpy(buffer, g_ctx.clientName, std::strlen(g_ctx.clientName) + 1);
  return 0;
}

int32_t CopyCertSerial(char* buffer) {
  if (!g_ctx.initialised || !buffer) return -1;
  std::memcpy(buffer, g_ctx.certSerial, std::strlen(g_ctx.certSerial) + 1);
  // A leading 'x' in the serial is handed out as '0'; the stored serial is unchanged.
  if (buffer[0] == 'x') buffer[0] = '0';
  return 0;
}

int32_t Free() {
  int32_t rc = 0;
  // Stop is called only if Init asked to start the socket library, and its result is what Free
  // returns.
  if (g_ctx.socketLibrary) rc = StopSocketLibrary();
  g_ctx.socketLibrary = false;
  ClearContext();
  return rc;
}

}  // namespace keyseal
