/*
 * Provides a loopback verification server and helpers that build protocol bytes the way the client
 * expects them. KeyHexFor derives the key text, EncryptProtocol DES-encrypts with each 4-byte half
 * reversed, ReplyBody prepends a 2-byte length, and Packet and Framed produce headers and packet
 * streams. VerifyServer binds and listens. A background thread then accepts one connection at a
 * time, reads a request, records it and plays the current script's answer. The script and the
 * recorded requests are shared with the test thread under mutex_, and the destructor writes to a
 * pipe so the thread returns and can be joined.
 */
#include "otpgate/test_verify_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nettle/des.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace otptest {
namespace {

std::string HexToBytes(const std::string& hex) {
  std::string out;
  // Two hex digits per byte; a trailing odd digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Reverses each 4-byte half of an 8-byte block in place: bytes 0..3 become 3..0, and 4..7 become
// 7..4.
void Reverse4(unsigned char* b) {
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
  std::swap(b[4], b[7]);
  std::swap(b[5], b[6]);
}

// Reads exactly n bytes, giving up after a few seconds.
bool ReadAll(int fd, char* dst, size_t n) {
  // Each poll waits up to 5 seconds for more bytes, and partial receives continue until n bytes
  // arrive; a time-out, error or closed connection fails.
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    ssize_t r = recv(fd, dst + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

std::string KeyHexFor(const std::string& password) {
  std::string digits = password;
  while (digits.size() < 10) digits += '0';
  // Only the low 32 bits are kept and printed as 8 uppercase hex digits; writing them twice gives
  // the 16-digit key.
  unsigned long long v = std::stoull(digits);
  char half[16];
  std::snprintf(half, sizeof half, "%08llX", v & 0xFFFFFFFFull);
  return std::string(half) + half;
}

std::string EncryptProtocol(const std::string& keyHex, const std::string& plain) {
  std::string key = HexToBytes(keyHex);
  des_ctx ctx;
  des_set_key(&ctx, reinterpret_cast<const uint8_t*>(key.data()));
  std::string padded = plain;
  // Zero padding to whole 8-byte blocks, so 4 plaintext bytes become one block of 8.
  padded.resize((plain.size() + 7) / 8 * 8, '\0');
  for (size_t i = 0; i < padded.size(); i += 8) {
    auto* b = reinterpret_cast<unsigned char*>(&padded[i]);
    // The block is reversed, encrypted and reversed again, giving the wire byte order the client
    // decrypts.
    Reverse4(b);
    des_encrypt(&ctx, 8, b, b);
    Reverse4(b);
  }
  return padded;
}

std::string ReplyBody(const std::string& password, const std::string& plain, int n) {
  std::string body;
  // N is written low byte first, as given, so tests can claim a length that differs from the
  // plaintext's.
  body += static_cast<char>(n & 0xFF);
  body += static_cast<char>((n >> 8) & 0xFF);
  return body + EncryptProtocol(KeyHexFor(password), plain);
}

std::string Packet(long connection, int count, int index, const std::string& payload) {
  char h[32];
  std::snprintf(h, sizeof h, "%12ld%2d%2d%3d", connection, count, index, static_cast<int>(payload.size()));
  return h + payload;
}

std::string Framed(const std::string& message, long connection, size_t chunk, long foreign) {
  int count = static_cast<int>((message.size() + chunk - 1) / chunk);
  // An empty message still makes one packet.
  if (count == 0) count = 1;
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += Packet(connection, count, i, message.substr(i * chunk, chunk));
    // A packet of another connection follows the first one, so the client has to skip it; passing
    // 0 as foreign leaves it out.
    if (i == 0 && foreign != 0) out += Packet(foreign, 2, 0, "not for this connection");
  }
  return out;
}

VerifyServer::VerifyServer(const std::string& address, uint16_t port, bool backlogOnly) : backlogOnly_(backlogOnly) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // With backlogOnly the backlog is 0 and no thread starts, so nothing is ever accepted.
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listenFd_, backlogOnly ? 0 : 8) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return;
  }
  socklen_t len = sizeof sa;
  // When port is 0 the system picks one, and getsockname reads back the actual port.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return;
  }
  if (!backlogOnly_) thread_ = std::thread([this] { Run(); });
}

VerifyServer::~VerifyServer() {
  // The byte on the pipe wakes Run, or a Serve that is holding the connection, so both return and
  // the join can finish.
  if (stopPipe_[1] >= 0) {
    char c = 'x';
    (void)!write(stopPipe_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
  for (int fd : stopPipe_)
    if (fd >= 0) close(fd);
}

void VerifyServer::SetScript(Script s) {
  std::lock_guard lock(mutex_);
  script_ = std::move(s);
}

std::vector<ReceivedRequest> VerifyServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void VerifyServer::Run() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted as soon as accepted, even if the request that follows is unusable.
    connections_.fetch_add(1);
    Serve(fd);
    close(fd);
  }
}

void VerifyServer::Serve(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  // The request message: packets until the announced count was read.
  ReceivedRequest req;
  // count starts at 1 and is replaced by the first header's count columns; atoi turns a malformed
  // field into 0.
  int count = 1;
  for (int taken = 0; taken < count; ++taken) {
    char h[20] = {};
    if (!ReadAll(fd, h, 19)) return;
    if (taken == 0) {
      req.header.assign(h, 19);
      count = std::atoi(std::string(h + 12, 2).c_str());
    }
    int len = std::atoi(std::string(h + 16, 3).c_str());
    std::string payload(static_cast<size_t>(len), '\0');
    if (len > 0 && !ReadAll(fd, payload.data(), payload.size())) return;
    req.payload += payload;
  }
  // The script is copied under the lock and then run without it, so SetScript never waits on a
  // reply.
  Script script;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(req);
    script = script_;
  }
  Answer answer = script ? script(req) : Answer{};
  for (size_t i = 0; i < answer.writes.size(); ++i) {
    // The 2 ms pause between writes, together with TCP_NODELAY, keeps separate writes apart on the
    // wire.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string& w = answer.writes[i];
    if (send(fd, w.data(), w.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(w.size())) return;
  }
  if (answer.hold) {
    // Silent until the client gives up (or the server stops).
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0 && errno != EINTR) return;
      if (p[1].revents) return;
      char buf[64];
      // Client data is drained; a close or an error from the client ends the hold.
      if (p[0].revents && recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
  }
}

}  // namespace otptest
