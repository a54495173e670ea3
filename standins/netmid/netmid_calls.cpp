// The caller's side of the link: open and close (commands the link thread
// runs) and the send, made on the calling thread itself.
#include "standins/netmid/netmid_core.h"

#include <poll.h>
#include <cstring>

#include "platform/paths.h"

namespace vk::netmid {

// Hands cmd_ (filled by the caller under `lock`) to the link thread and
// waits for its completion. Used by open and close, which the link thread
// always completes within its own time-outs.
int Core::RunCommand(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  SignalEventFd(wakeFd_);
  for (;;) {
    pollfd p{doneFd_, POLLIN, 0};
    poll(&p, 1, 1000);
    DrainEventFd(doneFd_);
    lock.lock();
    if (cmd_.done) return cmd_.rc;
    lock.unlock();
  }
}

int Core::Open(const NmiOpenRecord* open, const char* login, char* reply, int timeout) {
  if (!open || !login || !reply) return NMI_ERR_BAD_ARGUMENT;
  reply[0] = '\0';
  size_t len = strnlen(login, wire::kMaxRecordBytes + 1);
  if (len > wire::kMaxRecordBytes) return NMI_ERR_REQUEST_TOO_LONG;
  Proxy proxy;
  if (open->useProxy) {
    proxy.use = true;
    proxy.server.host.assign(open->proxyAddress, strnlen(open->proxyAddress, sizeof open->proxyAddress));
    if (proxy.server.host.empty() || open->proxyPort == 0 || open->proxyPort > 65535) return NMI_ERR_PROXY;
    proxy.server.port = static_cast<uint16_t>(open->proxyPort);
    proxy.user.assign(open->proxyUser, strnlen(open->proxyUser, sizeof open->proxyUser));
    proxy.password.assign(open->proxyPassword, strnlen(open->proxyPassword, sizeof open->proxyPassword));
  }
  std::vector<Server> servers;
  for (const auto& entry : open->servers) {
    Server s;
    s.host.assign(entry.address, strnlen(entry.address, sizeof entry.address));
    if (s.host.empty() || entry.port == 0 || entry.port > 65535) continue;
    s.port = static_cast<uint16_t>(entry.port);
    servers.push_back(std::move(s));
  }
  // The security settings are read at every open, so a changed file counts
  // from the next login on.
  auto security = std::make_shared<Security>();
  {
    std::string path;
    {
      std::lock_guard lock(mu_);
      path = settingsPath_;
    }
    if (path.empty()) path = ResolvePath(kSettingsClientPath);
    std::string error;
    tlslink::SettingsRead read = tlslink::ReadLinkSecurity(path, security->settings, error);
    if (read == tlslink::SettingsRead::Unreadable) {
      // Never taken for a missing file: the pins would be dropped and the
      // login could go out in clear.
      Log("link security settings file %s %s", path.c_str(), error.c_str());
      return NMI_ERR_LINK_SETTINGS_UNREADABLE;
    }
    if (read != tlslink::SettingsRead::Ok || !security->credentials.LoadTrust(security->settings.caFile, error)) {
      Log("link security settings in %s cannot be used: %s", path.c_str(), error.c_str());
      return NMI_ERR_LINK_SETTINGS;
    }
  }
  std::unique_lock call(callMu_, std::try_to_lock);
  if (!call.owns_lock()) return NMI_ERR_BUSY;
  std::unique_lock lock(mu_);
  if (!started_ || stopping_) return NMI_ERR_NOT_STARTED;
  if (servers.empty()) return NMI_ERR_CONNECT_FAILED;
  DrainEventFd(doneFd_);
  cmd_ = Command{};
  cmd_.kind = CmdKind::Open;
  cmd_.servers = std::move(servers);
  cmd_.proxy = std::move(proxy);
  cmd_.security = std::move(security);
  cmd_.login.assign(login, len);
  cmd_.replyTimeoutMs = timeout > 0 ? timeout : cfg_.callTimeoutMs;
  int rc = RunCommand(lock);
  if (rc == NMI_OK) {
    size_t n = std::min(cmd_.reply.size(), static_cast<size_t>(NMI_REPLY_CAPACITY - 1));
    std::memcpy(reply, cmd_.reply.data(), n);
    reply[n] = '\0';
  }
  cmd_.login.assign(cmd_.login.size(), '\0');
  cmd_.proxy.Wipe();
  cmd_ = Command{};
  bool logCalls = cfg_.logCalls;
  lock.unlock();
  if (logCalls) Log("NMI_Open: %zu bytes -> %d", len, rc);
  return rc;
}

int Core::SetRelogin(const char* login) {
  if (!login) return NMI_ERR_BAD_ARGUMENT;
  size_t len = strnlen(login, wire::kMaxRecordBytes + 1);
  if (len > wire::kMaxRecordBytes || len == 0) return len ? NMI_ERR_REQUEST_TOO_LONG : NMI_ERR_BAD_ARGUMENT;
  std::lock_guard lock(mu_);
  if (!initialised_) return NMI_ERR_NOT_INITIALISED;
  loginRecord_.assign(loginRecord_.size(), '\0');
  loginRecord_.assign(login, len);
  return NMI_OK;
}

int Core::SetSettingsFile(const char* hostPath) {
  std::lock_guard lock(mu_);
  settingsPath_ = hostPath ? hostPath : "";
  return NMI_OK;
}

int Core::Close() {
  std::unique_lock call(callMu_, std::try_to_lock);
  if (!call.owns_lock()) return NMI_ERR_BUSY;
  std::unique_lock lock(mu_);
  if (!started_ || stopping_) return NMI_ERR_NOT_STARTED;
  DrainEventFd(doneFd_);
  cmd_ = Command{};
  cmd_.kind = CmdKind::Close;
  int rc = RunCommand(lock);
  cmd_ = Command{};
  bool logCalls = cfg_.logCalls;
  lock.unlock();
  if (logCalls) Log("NMI_Close -> %d", rc);
  return rc;
}

int Core::Send(int functionNo, const char* request, char* reply, NmiAbortHandle abort, int timeout) {
  if (!request || !reply) return NMI_ERR_BAD_ARGUMENT;
  reply[0] = '\0';
  size_t len = strnlen(request, wire::kMaxRecordBytes + 1);
  if (len > wire::kMaxRecordBytes) return NMI_ERR_REQUEST_TOO_LONG;
  std::unique_lock call(callMu_, std::try_to_lock);
  if (!call.owns_lock()) return NMI_ERR_BUSY;
  int64_t start = NowMs();
  CallLimits limits;
  bool logCalls;
  {
    std::lock_guard lock(mu_);
    if (!started_ || stopping_) return NMI_ERR_NOT_STARTED;
    int st = state_.load();
    if (st == NMI_STATE_RECONNECTING) return NMI_ERR_RECONNECTING;
    if (st != NMI_STATE_CONNECTED) return NMI_ERR_NOT_CONNECTED;
    int64_t timeoutMs = timeout > 0 ? timeout : static_cast<int64_t>(cfg_.callTimeoutMs);
    limits.deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    limits.heartbeatOn = cfg_.heartbeatOn;
    limits.heartbeatMs = cfg_.HeartbeatMs();
    limits.silenceMs = limits.heartbeatMs * cfg_.heartbeatMisses;
    logCalls = cfg_.logCalls;
  }
  // The link thread gives the connection up between two of its reads.
  std::unique_lock io(connMu_);
  FrameType type = functionNo == 0 ? FrameType::Next : FrameType::Request;
  uint32_t id = 0;
  int rc = NMI_OK;
  {
    std::lock_guard lock(mu_);
    DrainEventFd(doneFd_);
    int st = state_.load();
    if (!started_ || stopping_) {
      rc = NMI_ERR_NOT_STARTED;
    } else if (st == NMI_STATE_RECONNECTING) {
      rc = NMI_ERR_RECONNECTING;
    } else if (st != NMI_STATE_CONNECTED || conn_.fd < 0 || linkFailRc_ != 0) {
      rc = NMI_ERR_NOT_CONNECTED;
    } else {
      cmd_ = Command{};
      cmd_.kind = CmdKind::Send;
      cmd_.type = type;
      cmd_.id = NextIdLocked();
      cmd_.sent = true;
      id = cmd_.id;
    }
  }
  if (rc != NMI_OK) return rc;
  callerActive_.store(true);
  std::string text;
  rc = CallOnConnection(type, id, std::string_view(request, len), abort, limits, text);
  bool broken;
  {
    // A reply that arrives after this point belongs to no call and is dropped.
    std::lock_guard lock(mu_);
    cmd_ = Command{};
    broken = linkFailRc_ != 0;
  }
  lastCallEndMs_.store(NowMs());
  callerActive_.store(false);
  io.unlock();
  if (broken) SignalEventFd(wakeFd_);
  if (rc == NMI_OK) {
    std::memcpy(reply, text.data(), text.size());
    reply[text.size()] = '\0';
  }
  if (logCalls) {
    Log("NMI_Send function %d: %zu bytes -> %d, %zu bytes, %lld ms", functionNo, len, rc, text.size(),
        static_cast<long long>(NowMs() - start));
  }
  return rc;
}

int Core::CallOnConnection(FrameType type, uint32_t id, std::string_view payload, int abort,
                           const CallLimits& limits, std::string& reply) {
  int rc = NMI_ERR_LINK_LOST;
  const char* why = "cannot write";
  bool aborted = false;
  if (SendFrame(conn_, type, id, payload)) {
    for (;;) {
      // Whole frames already taken off the socket: pushes queue up in
      // order, the reply completes the call.
      if (!DrainDecoder(rc)) {
        why = LostWhy(rc);
        break;
      }
      {
        std::lock_guard lock(mu_);
        if (cmd_.done) {
          reply = std::move(cmd_.reply);
          return cmd_.rc;
        }
        if (stopping_) return NMI_ERR_STOPPED;
      }
      if (aborted) return NMI_ERR_ABORTED;
      auto left = limits.deadline - SteadyClock::now();
      if (left <= SteadyClock::duration::zero()) return NMI_ERR_TIMEOUT;
      // Rounded up: poll waits whole milliseconds.
      int64_t wait = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      int64_t now = NowMs();
      if (limits.heartbeatOn) {
        // The link thread stays off the connection while the call is open:
        // the heartbeat is kept here.
        if (now - lastRecvMs_.load() >= limits.silenceMs) {
          rc = NMI_ERR_LINK_LOST;
          why = "no answer to heartbeats";
          break;
        }
        if (now - lastSendMs_.load() >= limits.heartbeatMs) {
          if (!SendFrame(conn_, FrameType::Ping, 0, {})) {
            rc = NMI_ERR_LINK_LOST;
            why = "cannot write";
            break;
          }
          now = NowMs();
        }
        int64_t next = std::min(lastSendMs_.load() + limits.heartbeatMs, lastRecvMs_.load() + limits.silenceMs);
        wait = std::max<int64_t>(0, std::min(wait, next - now));
      }
      pollfd p[3] = {{conn_.fd, POLLIN, 0}, {doneFd_, POLLIN, 0}, {abort, POLLIN, 0}};
      bool buffered = conn_.Buffered();
      poll(p, abort >= 0 ? 3 : 2, buffered ? 0 : static_cast<int>(wait));
      if (p[1].revents & POLLIN) DrainEventFd(doneFd_);
      if (abort >= 0 && (p[2].revents & POLLNVAL)) abort = -1;  // not a descriptor: no abort handle
      if (abort >= 0 && (p[2].revents & POLLIN)) aborted = true;  // a reply read now still wins
      if ((p[0].revents || buffered) && !ReadFrames(rc)) {
        why = LostWhy(rc);
        break;
      }
    }
  }
  // The link is broken. Its state changes now, so the next call is refused
  // as during any reconnection; the link thread closes the connection and
  // reconnects.
  std::lock_guard lock(mu_);
  if (linkFailRc_ == 0) {
    linkFailRc_ = rc;
    linkFailWhy_ = why;
    SetStateLocked(ReconnectsLocked() ? NMI_STATE_RECONNECTING : NMI_STATE_IDLE);
  }
  return rc;
}

}  // namespace vk::netmid
