/*
 * Runs the accept loop of the verification servers. Start binds and listens, then a thread in Run
 * polls the listening socket together with an eventfd that Stop writes. Run accepts one
 * connection, hands it to the Serve callback on that same thread and closes it, so connections are
 * served strictly one after another. ReadExact, called from the callback, polls the same eventfd,
 * so a stop also cuts short a connection that is in the middle of a read.
 */
#include "simbroker/side_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vk::sim {

int64_t SideListener::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SideListener::~SideListener() { Stop(); }

bool SideListener::Start(const std::string& host, uint16_t port, Serve serve, std::string& error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) {
    error = "not an IPv4 address: " + host;
    return false;
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  if (listenFd_ >= 0) setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // If socket, bind or listen fails, whatever was opened is closed and listenFd_ is left at -1, so
  // a later Stop has nothing to close.
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listenFd_, 16) != 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // With port 0 the kernel picks the port; getsockname reads back the one actually bound, which
  // Port() then reports.
  socklen_t len = sizeof sa;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  serve_ = std::move(serve);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void SideListener::Stop() {
  // The eventfd is signalled before the join, so Run and any ReadExact in progress return. It is
  // never drained and stays readable. The descriptors are closed only after the join, once no
  // thread polls them.
  if (stopFd_ >= 0) {
    uint64_t one = 1;
    (void)!write(stopFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
  if (stopFd_ >= 0) close(stopFd_);
  listenFd_ = stopFd_ = -1;
}

void SideListener::Run() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop is checked before the listening socket, so a connection still waiting is not
    // accepted once Stop was called.
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    serve_(fd);
    close(fd);
  }
}

bool SideListener::ReadExact(int fd, void* dst, size_t n, int64_t deadlineMs) const {
  auto* out = static_cast<char*>(dst);
  size_t got = 0;
  while (got < n) {
    // The time left is recomputed on each pass, so several partial receives share one deadline
    // rather than each getting a fresh one.
    int64_t left = deadlineMs - NowMs();
    if (left <= 0) return false;
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int r = poll(p, 2, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || p[1].revents) return false;
    ssize_t k = recv(fd, out + got, n - got, 0);
    if (k <= 0) return false;
    got += static_cast<size_t>(k);
  }
  return true;
}

bool SideListener::SendAll(int fd, const void* data, size_t n) {
  // One send call only: a partial send counts as failure and is not retried.
  return send(fd, data, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

bool ParseListenAddress(const std::string& text, std::string& host, uint16_t& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  std::string p = text.substr(colon + 1);
  in_addr addr;
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
  if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
  int v = std::stoi(p);
  if (v > 65535) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

}  // namespace vk::sim
