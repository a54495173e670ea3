// The connection and its life on the link thread: connect (directly or
// through the HTTP proxy), secure (TLS and the server's identity, or the
// plain-TCP check), log in, open and close on a caller's command, take down
// a lost link and reconnect with the stored login record.
#include "standins/netmid/netmid_core.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <cerrno>
#include <nettle/base64.h>

namespace vk::netmid {

bool IsLoopbackPeer(int fd) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) return false;
  return (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
}

// mu_ held. Marks the current command finished and signals doneFd_, which wakes RunCommand's wait
// or the poll in CallOnConnection. Setting done and rc before the signal matters: the waiter
// re-checks cmd_.done under mu_ after waking.
void Core::CompleteLocked(int rc, std::string reply) {
  cmd_.done = true;
  cmd_.rc = rc;
  cmd_.reply = std::move(reply);
  SignalEventFd(doneFd_);
}

// Long connects, handshakes and logins give way both to a stop and to an open or close command
// that the link thread has not yet taken up. The command being run is already marked started, so
// it never interrupts itself.
bool Core::InterruptedLocked() const {
  if (stopping_) return true;
  return (cmd_.kind == CmdKind::Open || cmd_.kind == CmdKind::Close) && !cmd_.started;
}

// IPv4 only, with a connect bounded by cfg_.connectTimeoutMs. Returns the connected descriptor, or
// -1 on resolution failure, refusal, time-out or interruption.
int Core::ConnectDirect(const Server& server) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.port);
  // A dotted address is used as it is; any other text is resolved, and only the first result is
  // taken.
  if (inet_pton(AF_INET, server.host.c_str(), &addr.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(server.host.c_str(), nullptr, &hints, &found) != 0 || !found) return -1;
    addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  // Non-blocking, so the connect can be bounded by the deadline and woken by wakeFd_. TCP_NODELAY
  // sends small frames at once.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A connect can finish at once, for example to a local address; otherwise EINPROGRESS means
  // waiting for writability.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  int64_t deadline = NowMs() + cfg_.connectTimeoutMs;
  for (;;) {
    int64_t left = deadline - NowMs();
    if (left <= 0 || Interrupted()) break;
    pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
    poll(p, 2, static_cast<int>(left));
    // The wake is drained so the next poll does not return at once; the loop then re-checks
    // Interrupted.
    if (p[1].revents & POLLIN) DrainEventFd(wakeFd_);
    // Writability ends the connect either way, and SO_ERROR tells which. Any error gives up on
    // this server without a retry.
    if (p[0].revents) {
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) return fd;
      break;
    }
  }
  close(fd);
  return -1;
}

// proxyFailed is set for any failure through the proxy, including a target the proxy cannot tunnel
// to. DoOpen then reports NMI_ERR_PROXY.
int Core::Connect(const Server& server, const Proxy& proxy, bool& proxyFailed) {
  proxyFailed = false;
  if (!proxy.use) return ConnectDirect(server);
  Conn conn;
  conn.fd = ConnectDirect(proxy.server);
  if (conn.fd >= 0 && Tunnel(conn, server, proxy)) {
    // The descriptor is handed out and the local Conn forgets it, so closing or dropping that Conn
    // leaves the socket open.
    int fd = conn.fd;
    conn.fd = -1;
    return fd;
  }
  conn.Close();
  proxyFailed = true;
  return -1;
}

// HTTP CONNECT through the proxy; true when it answers 2xx. The answer is
// read byte by byte so nothing of the server's first frame is taken.
bool Core::Tunnel(Conn& conn, const Server& target, const Proxy& proxy) {
  int fd = conn.fd;
  std::string hostPort = target.host + ":" + std::to_string(target.port);
  std::string request = "CONNECT " + hostPort + " HTTP/1.1\r\nHost: " + hostPort + "\r\n";
  if (!proxy.user.empty()) {
    std::string credentials = proxy.user + ":" + proxy.password;
    std::string encoded(BASE64_ENCODE_RAW_LENGTH(credentials.size()), '\0');
    base64_encode_raw(reinterpret_cast<char*>(encoded.data()), credentials.size(),
                      reinterpret_cast<const uint8_t*>(credentials.data()));
    request += "Proxy-Authorization: Basic " + encoded + "\r\n";
    // The copies holding the clear and encoded credentials are overwritten once the request holds
    // them.
    credentials.assign(credentials.size(), '\0');
    encoded.assign(encoded.size(), '\0');
  }
  request += "\r\n";
  bool sent = SendBytes(conn, request.data(), request.size());
  request.assign(request.size(), '\0');
  if (!sent) return false;
  std::string answer;
  int64_t deadline = NowMs() + cfg_.connectTimeoutMs;
  // The answer headers end at the first blank line. They are capped at 8,192 bytes; at the cap the
  // loop stops and the status check below still runs.
  while (answer.size() < 8192) {
    if (answer.size() >= 4 && answer.compare(answer.size() - 4, 4, "\r\n\r\n") == 0) break;
    int64_t left = deadline - NowMs();
    if (left <= 0 || Interrupted()) return false;
    pollfd p{fd, POLLIN, 0};
    // A poll that times out or is interrupted only loops back, and the deadline check above ends
    // the wait.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char c;
    ssize_t n = recv(fd, &c, 1, 0);
    // The peer closing, or a hard receive error, fails the tunnel. EAGAIN and EINTR just wait
    // again.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    if (n == 1) answer += c;
  }
  // "HTTP/1.x 2xx ..."
  bool ok = answer.size() > 12 && answer.compare(0, 7, "HTTP/1.") == 0 && answer[8] == ' ' && answer[9] == '2';
  // For example, "HTTP/1.1 200 Connection established" passes: index 8 is a space and index 9 is
  // '2'. A 407 fails, and only its status line is logged, cut to 80 characters.
  if (!ok) {
    std::string status = answer.substr(0, answer.find('\r'));
    Log("proxy %s:%u refused the tunnel: %.80s", proxy.server.host.c_str(), proxy.server.port, status.c_str());
  }
  return ok;
}

// Sends the login record as a Login frame with a fresh id and waits for the Reply carrying that
// id. The reply's accepted flag decides Accepted or Refused. Write failures, an Error frame and a
// closed connection return the result as it was first built.
LoginResult Core::Login(Conn& conn, const std::string& login, int64_t timeoutMs) {
  LoginResult result;
  uint32_t id;
  {
    std::lock_guard lock(mu_);
    id = NextIdLocked();
  }
  // A new decoder for each connection, so bytes left from an earlier connection never mix with
  // this one's frames.
  decoder_ = wire::FrameDecoder(wire::Direction::ToClient, cfg_.maxFramePayload);
  if (!SendFrame(conn, FrameType::Login, id, login)) return result;
  int64_t deadline = NowMs() + timeoutMs;
  char chunk[16384];
  for (;;) {
    wire::Frame frame;
    auto r = decoder_.Next(frame);
    if (r == wire::FrameDecoder::Result::Failed) {
      result.rc = decoder_.error() == wire::DecodeError::TooLarge ? NMI_ERR_FRAME_TOO_LARGE : NMI_ERR_PROTOCOL;
      Log("login: %s from the server, connection closed", wire::DecodeErrorName(decoder_.error()));
      return result;
    }
    if (r == wire::FrameDecoder::Result::Frame) {
      if (frame.type == FrameType::Reply && frame.id == id) {
        // A reply payload over the record limit is refused. A shorter one is copied up to its
        // first NUL.
        if (frame.payload.size() > wire::kMaxRecordBytes) {
          result.rc = NMI_ERR_REPLY_TOO_LONG;
          return result;
        }
        result.reply.assign(frame.payload.c_str());
        result.rc = NMI_OK;
        result.outcome = (frame.flags & wire::kFlagLoginAccepted) ? LoginOutcome::Accepted : LoginOutcome::Refused;
        return result;
      }
      if (frame.type == FrameType::Error) {
        Log("login: the server ended the connection: %s", frame.payload.c_str());
        return result;
      }
      continue;  // a late reply or a pong: nothing to do
    }
    // The deadline and interruption are checked only when no whole frame is left. A reply already
    // received therefore wins over a time-out that has just passed.
    int64_t left = deadline - NowMs();
    if (left <= 0) {
      result.rc = NMI_ERR_TIMEOUT;
      return result;
    }
    if (Interrupted()) {
      result.outcome = LoginOutcome::Interrupted;
      result.rc = NMI_ERR_STOPPED;
      return result;
    }
    pollfd p[2] = {{conn.fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    bool buffered = conn.Buffered();
    // When the connection already holds unread data, poll does not wait, so those bytes are taken
    // at once.
    poll(p, 2, buffered ? 0 : static_cast<int>(left));
    if (p[1].revents & POLLIN) DrainEventFd(wakeFd_);
    if (p[0].revents || buffered) {
      ssize_t n = ConnRecv(conn, chunk, sizeof chunk);
      // ConnRecv returning 0 or -2 ends the attempt. Any other negative value just loops again.
      if (n == 0 || n == -2) return result;
      if (n > 0) {
        // Also feeds the heartbeat silence check once the link is up.
        lastRecvMs_ = NowMs();
        decoder_.Append(chunk, static_cast<size_t>(n));
      }
    }
  }
}

int Core::Secure(Conn& conn, const Server& server, bool viaProxy, const Security& security) {
  const tlslink::LinkSecurity& settings = security.settings;
  if (!settings.TlsRequired()) {
    // Nothing to check a certificate against: plain TCP, only where allowed.
    if (!viaProxy && IsLoopbackPeer(conn.fd)) {
      Log("plain TCP to %s:%u, not encrypted (loopback address)", server.host.c_str(), server.port);
      return NMI_OK;
    }
    if (settings.allowPlain) {
      Log("plain TCP to %s:%u, not encrypted (AllowPlain=1)", server.host.c_str(), server.port);
      return NMI_OK;
    }
    Log("plain TCP to %s:%u refused: no CAFile or PinSha256 set", server.host.c_str(), server.port);
    return NMI_ERR_PLAIN_REFUSED;
  }
  auto tls = std::make_unique<tlslink::Session>();
  std::string error;
  if (!tls->InitClient(security.credentials, conn.fd, settings.serverName, error)) {
    Log("TLS to %s:%u cannot start: %s", server.host.c_str(), server.port, error.c_str());
    return NMI_ERR_TLS_HANDSHAKE;
  }
  // Resumption tickets are keyed by "host:port", the same key KeepTicket stores them under.
  std::string key = server.host + ":" + std::to_string(server.port);
  auto ticket = tickets_.find(key);
  // A ticket counts as offered only if the session accepted it.
  bool offered = ticket != tickets_.end() && tls->SetResumptionData(ticket->second);
  int64_t deadline = NowMs() + cfg_.connectTimeoutMs;
  for (;;) {
    auto step = tls->Handshake();
    if (step == tlslink::Session::Step::Done) break;
    if (step == tlslink::Session::Step::Failed) {
      Log("TLS handshake with %s:%u failed: %s", server.host.c_str(), server.port, tls->LastError().c_str());
      if (offered) {
        ticket->second.assign(ticket->second.size(), '\0');
        tickets_.erase(ticket);
      }
      return NMI_ERR_TLS_HANDSHAKE;
    }
    int64_t left = deadline - NowMs();
    // A time-out gives NMI_ERR_TLS_HANDSHAKE, and an interruption gives NMI_ERR_STOPPED. DoOpen
    // stops trying further servers only for the latter.
    if (left <= 0 || Interrupted()) {
      Log("TLS handshake with %s:%u: no answer in time", server.host.c_str(), server.port);
      return left <= 0 ? NMI_ERR_TLS_HANDSHAKE : NMI_ERR_STOPPED;
    }
    // Waits for whichever direction the handshake asked for.
    short events = step == tlslink::Session::Step::WantWrite ? POLLOUT : POLLIN;
    pollfd p[2] = {{conn.fd, events, 0}, {wakeFd_, POLLIN, 0}};
    poll(p, 2, static_cast<int>(left));
    if (p[1].revents & POLLIN) DrainEventFd(wakeFd_);
  }
  bool resumed = tls->Resumed();
  if (offered) {  // a ticket serves once
    ticket->second.assign(ticket->second.size(), '\0');
    tickets_.erase(ticket);
  }
  if (!resumed) {
    // A resumed session continues one whose certificate was checked.
    tlslink::PeerCheck check = tls->CheckPeer(settings, server.host);
    if (check != tlslink::PeerCheck::Ok) {
      Log("TLS to %s:%u refused: %s", server.host.c_str(), server.port, tlslink::PeerCheckName(check));
      // Any check result not named here maps to NMI_ERR_CERT_UNTRUSTED.
      switch (check) {
        case tlslink::PeerCheck::Expired: return NMI_ERR_CERT_EXPIRED;
        case tlslink::PeerCheck::NameMismatch: return NMI_ERR_CERT_NAME;
        case tlslink::PeerCheck::PinMismatch: return NMI_ERR_CERT_PIN;
        default: return NMI_ERR_CERT_UNTRUSTED;
      }
    }
  }
  Log("TLS 1.3 to %s:%u%s, %s", server.host.c_str(), server.port, viaProxy ? " through the proxy" : "",
      resumed ? "session resumed" : (settings.caFile.empty() ? "server key matches its pin" : "certificate verified"));
  // The session joins the connection only on success. On any failure it is dropped here.
  conn.tls = std::move(tls);
  return NMI_OK;
}

// Stores the current session's resumption data at most once per connection, under connKey_,
// overwriting any older ticket for that server first. When no data is available yet, nothing is
// kept and ticketKept_ stays false.
void Core::KeepTicket() {
  if (ticketKept_ || !conn_.tls) return;
  std::string data = conn_.tls->ResumptionData();
  if (data.empty()) return;
  std::string& slot = tickets_[connKey_];
  slot.assign(slot.size(), '\0');
  slot = std::move(data);
  ticketKept_ = true;
}

// Runs on open, on close and at the end of the link loop. A ticket therefore only serves
// reconnections within one opened session, and a fresh open always does a full handshake.
void Core::ForgetTickets() {
  for (auto& [key, data] : tickets_) data.assign(data.size(), '\0');
  tickets_.clear();
}

void Core::CloseSocket(bool goodbye) {  // connMu_ held
  if (conn_.fd < 0) return;
  // A Close frame is sent first when asked, and its result is not checked. A lost link or a kill
  // closes without one.
  if (goodbye) SendFrame(conn_, FrameType::Close, 0, {});
  conn_.Close();
}

void Core::DoOpen() {
  {
    std::lock_guard io(connMu_);
    // An open closes any current connection, with a goodbye, before it tries the new server list.
    CloseSocket(true);
  }
  std::vector<Server> servers;
  Proxy proxy;
  std::string login;
  int64_t replyTimeout;
  std::shared_ptr<const Security> security;
  {
    std::lock_guard lock(mu_);
    reconnectPending_ = false;
    // The connection with the recorded failure was closed just above, so its failure no longer
    // applies.
    linkFailRc_ = 0;  // of the connection just closed
    servers = cmd_.servers;
    proxy = cmd_.proxy;
    security = cmd_.security;
    login = cmd_.login;
    replyTimeout = cmd_.replyTimeoutMs;
    SetStateLocked(NMI_STATE_CONNECTING);
  }
  ForgetTickets();
  // Stays NMI_ERR_CONNECT_FAILED when every server just refuses the TCP connection.
  int rc = NMI_ERR_CONNECT_FAILED;
  int securityRc = NMI_OK;  // the first refusal of a server's security wins over later failures
  for (const auto& server : servers) {
    bool proxyFailed = false;
    Conn conn;
    conn.fd = Connect(server, proxy, proxyFailed);
    if (conn.fd < 0) {
      Log("cannot connect to %s:%u%s", server.host.c_str(), server.port, proxy.use ? " through the proxy" : "");
      if (proxyFailed) rc = NMI_ERR_PROXY;
      if (Interrupted()) {
        rc = NMI_ERR_STOPPED;
        break;
      }
      continue;
    }
    int secured = Secure(conn, server, proxy.use, *security);
    if (secured != NMI_OK) {
      conn.Close();
      if (secured == NMI_ERR_STOPPED) {
        rc = secured;
        break;
      }
      // Only the first security refusal is remembered. The remaining servers are still tried.
      if (securityRc == NMI_OK) securityRc = secured;
      continue;
    }
    LoginResult r = Login(conn, login, replyTimeout);
    if (r.outcome == LoginOutcome::Accepted) {
      {
        std::lock_guard io(connMu_);
        // The connection is published under connMu_, so a sender sees either no connection or this
        // one already logged in.
        conn_ = std::move(conn);
        connKey_ = server.host + ":" + std::to_string(server.port);
        ticketKept_ = false;
        KeepTicket();
        // Both heartbeat clocks start at login, so the silence check does not fire at once.
        lastRecvMs_ = lastSendMs_ = NowMs();
      }
      Log("connected to %s:%u, logged in", server.host.c_str(), server.port);
      std::lock_guard lock(mu_);
      loginRecord_.assign(loginRecord_.size(), '\0');
      loginRecord_ = login;
      // Servers, proxy, security and login are kept for DoReconnect.
      servers_ = servers;
      proxy_.Wipe();
      proxy_ = proxy;
      proxy.Wipe();
      security_ = security;
      SetStateLocked(NMI_STATE_CONNECTED);
      // The state becomes CONNECTED before the caller is released, so a send right after NMI_Open
      // is not refused.
      CompleteLocked(NMI_OK, std::move(r.reply));
      login.assign(login.size(), '\0');
      return;
    }
    conn.Close();
    if (r.outcome == LoginOutcome::Refused) {
      Log("login refused by %s:%u", server.host.c_str(), server.port);
      std::lock_guard lock(mu_);
      SetStateLocked(NMI_STATE_IDLE);
      // A refused login still completes with NMI_OK, and the server's answer goes back as the
      // reply; the link stays idle. Only an accepted login sets the state CONNECTED.
      CompleteLocked(NMI_OK, std::move(r.reply));
      login.assign(login.size(), '\0');
      return;
    }
    rc = r.rc;
    if (r.outcome == LoginOutcome::Interrupted) break;
    // A server that took the connection but did not answer the login in
    // time is not asked again through another one: the login may have
    // been taken.
    if (rc == NMI_ERR_TIMEOUT) break;
  }
  // A security refusal outranks later failures except a stop. For example, if server 1 has an
  // expired certificate (21) and server 2 is unreachable (6), the open returns 21.
  if (securityRc != NMI_OK && rc != NMI_ERR_STOPPED) rc = securityRc;
  login.assign(login.size(), '\0');
  proxy.Wipe();
  std::lock_guard lock(mu_);
  SetStateLocked(NMI_STATE_IDLE);
  CompleteLocked(rc);
}

// Erases the login record and the proxy credentials so no reconnection can follow, even after a
// failure. Closing with no link open still completes with NMI_OK.
void Core::DoClose() {
  {
    std::lock_guard io(connMu_);
    CloseSocket(true);
  }
  ForgetTickets();
  std::lock_guard lock(mu_);
  reconnectPending_ = false;
  linkFailRc_ = 0;  // of the connection just closed
  loginRecord_.assign(loginRecord_.size(), '\0');
  loginRecord_.clear();
  proxy_.Wipe();
  SetStateLocked(NMI_STATE_IDLE);
  CompleteLocked(NMI_OK);
}

// connMu_ held: a caller sees the connection either open and connected or
// closed with the state changed.
void Core::LinkLost(int rc, const char* why) {
  // No goodbye is sent on a broken link.
  CloseSocket(false);
  bool reconnect;
  {
    std::lock_guard lock(mu_);
    // A send still waiting gets the failure code as its result.
    if (cmd_.kind == CmdKind::Send && !cmd_.done) CompleteLocked(rc);
    // The caller-side failure mark is cleared: this closing has handled it.
    linkFailRc_ = 0;
    reconnect = ReconnectsLocked();
    reconnectPending_ = reconnect;
    SetStateLocked(reconnect ? NMI_STATE_RECONNECTING : NMI_STATE_IDLE);
  }
  Log("link lost (%s)%s", why, reconnect ? ", reconnecting" : "");
}

// Retries the stored servers in order, round after round, with the record of the last accepted
// login. There is a heartbeat-interval pause after every round, the last one included. For
// example, 3 rounds over 2 servers make at most 6 attempts and 3 pauses; 0 rounds go straight to
// idle.
void Core::DoReconnect() {
  std::vector<Server> servers;
  Proxy proxy;
  std::string login;
  uint32_t rounds;
  std::shared_ptr<const Security> security;
  {
    std::lock_guard lock(mu_);
    servers = servers_;
    proxy = proxy_;
    login = loginRecord_;
    rounds = cfg_.reconnectRounds;
    security = security_;
  }
  // Without stored settings, an empty Security is used.
  if (!security) security = std::make_shared<Security>();
  for (uint32_t round = 1; round <= rounds; ++round) {
    for (const auto& server : servers) {
      // This returns with reconnectPending_ still set. The open or close that interrupted it, or
      // the stop, clears the flag.
      if (Interrupted()) return;
      bool proxyFailed = false;
      Conn conn;
      conn.fd = Connect(server, proxy, proxyFailed);
      if (conn.fd < 0) continue;
      if (Secure(conn, server, proxy.use, *security) != NMI_OK) {
        conn.Close();
        continue;
      }
      // The login reply here waits cfg_.callTimeoutMs, not the time-out of the original open.
      LoginResult r = Login(conn, login, cfg_.callTimeoutMs);
      if (r.outcome == LoginOutcome::Accepted) {
        {
          std::lock_guard io(connMu_);
          conn_ = std::move(conn);
          connKey_ = server.host + ":" + std::to_string(server.port);
          ticketKept_ = false;
          KeepTicket();
          lastRecvMs_ = lastSendMs_ = NowMs();
        }
        login.assign(login.size(), '\0');
        {
          std::lock_guard lock(mu_);
          reconnectPending_ = false;
          SetStateLocked(NMI_STATE_CONNECTED);
        }
        Log("reconnected to %s:%u, logged in again", server.host.c_str(), server.port);
        return;
      }
      conn.Close();
      if (r.outcome == LoginOutcome::Interrupted) return;
      if (r.outcome == LoginOutcome::Refused) {
        // The same login record would be refused again.
        login.assign(login.size(), '\0');
        {
          std::lock_guard lock(mu_);
          reconnectPending_ = false;
          SetStateLocked(NMI_STATE_IDLE);
        }
        Log("login refused after reconnecting to %s:%u: %s", server.host.c_str(), server.port, r.reply.c_str());
        return;
      }
    }
    Log("reconnection round %u of %u failed", round, rounds);
    // Pause between rounds, woken early by a stop or a new command.
    int64_t until = NowMs() + cfg_.HeartbeatMs();
    while (!Interrupted()) {
      int64_t left = until - NowMs();
      if (left <= 0) break;
      pollfd p{wakeFd_, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
      if (p.revents & POLLIN) DrainEventFd(wakeFd_);
    }
  }
  login.assign(login.size(), '\0');
  {
    std::lock_guard lock(mu_);
    reconnectPending_ = false;
    SetStateLocked(NMI_STATE_IDLE);
  }
  Log("reconnection given up");
}

// Each pass does one thing, in this priority: an open or close not yet taken up, then a pending
// reconnection, then serving the open connection, otherwise waiting up to one second for a wake.
void Core::LinkLoop() {
  for (;;) {
    CmdKind todo = CmdKind::None;
    bool reconnect = false;
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      if ((cmd_.kind == CmdKind::Open || cmd_.kind == CmdKind::Close) && !cmd_.started) {
        // The command is marked started under mu_ before it runs, so InterruptedLocked no longer
        // counts it as waiting.
        cmd_.started = true;
        todo = cmd_.kind;
      } else if (reconnectPending_) {
        reconnect = true;
      }
    }
    if (todo == CmdKind::Open) {
      DoOpen();
    } else if (todo == CmdKind::Close) {
      DoClose();
    } else if (reconnect) {
      DoReconnect();
    } else if (conn_.fd >= 0) {
      ServeConnected();
    } else {
      // Not connected: a waiting send is refused by its caller; wait for work.
      pollfd p{wakeFd_, POLLIN, 0};
      poll(&p, 1, 1000);
      if (p.revents & POLLIN) DrainEventFd(wakeFd_);
    }
  }
  bool kill;
  {
    std::lock_guard lock(mu_);
    kill = killing_;
  }
  {
    // A caller still in its call sees the stop (doneFd_) and lets go.
    std::lock_guard io(connMu_);
    // After a kill the socket is closed without the goodbye frame.
    CloseSocket(!kill);
  }
  ForgetTickets();
  std::lock_guard lock(mu_);
  // A command still waiting when the loop stops is released with NMI_ERR_STOPPED, so its caller
  // does not wait forever.
  if (cmd_.kind != CmdKind::None && !cmd_.done) CompleteLocked(NMI_ERR_STOPPED);
  reconnectPending_ = false;
}

}  // namespace vk::netmid
