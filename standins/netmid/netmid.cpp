// Netmid: the middleware's exported operations over one process-wide link.
//
// Threads:
//  - the caller's thread (the client's request worker) runs NMI_Open,
//    NMI_Send and NMI_Close. Open and close are commands handed to the link
//    thread; the caller waits for their completion. A send is done by the
//    caller itself: under the connection's I/O lock it writes the request
//    frame and reads the connection until its reply is there (pushes read on
//    the way are queued for the callback thread in order), watching its
//    abort handle, its time-out and the heartbeat. No thread hand-over lies
//    on a call's path;
//  - the link thread owns the connection's life (the socket and its TLS
//    session): it connects, secures the connection, logs in, reads the
//    frames that come while no call is open (pushes), sends heartbeats,
//    notices a lost link (or takes down one a caller found broken) and
//    reconnects. Only it opens or closes the connection, under the I/O lock;
//  - the callback thread calls the client's status and data callbacks, in
//    the order the link thread queued them, never with a lock held.
#include "standins/netmid/netmid.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <nettle/base64.h>

#include "platform/paths.h"
#include "standins/netmid/netmid_util.h"
#include "standins/netmid/tls_link.h"
#include "standins/netmid/wire.h"

namespace vk::netmid {
namespace {

using SteadyClock = std::chrono::steady_clock;
using wire::FrameType;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

void DrainEventFd(int fd) {
  uint64_t v;
  while (read(fd, &v, sizeof v) > 0) {
  }
}

void SignalEventFd(int fd) {
  uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

struct Server {
  std::string host;
  uint16_t port = 0;
};

// An HTTP proxy that tunnels the connection (CONNECT), with optional basic
// authentication.
struct Proxy {
  bool use = false;
  Server server;
  std::string user;
  std::string password;

  void Wipe() {
    password.assign(password.size(), '\0');
    password.clear();
  }
  ~Proxy() { Wipe(); }
};

// Where the link's security settings live: beside the login module's
// server list (res/Login.ini) in the installation folder.
constexpr const char* kSettingsClientPath = ".\\res\\Netmid.ini";

// The security settings an open was made with, kept for its reconnections.
struct Security {
  tlslink::LinkSecurity settings;
  tlslink::Credentials credentials;  // the CA file's certificates (none with pins only)
};

// One connection to a server: the socket and, once it is secured, its TLS
// session. Owned by the link thread.
struct Conn {
  int fd = -1;
  std::unique_ptr<tlslink::Session> tls;
  void Close() {
    tls.reset();
    if (fd >= 0) close(fd);
    fd = -1;
  }
  // Bytes TLS has already taken off the socket: poll does not see them.
  bool Buffered() const { return tls && tls->Pending(); }
};

// > 0 bytes read, 0 closed by the peer, -1 nothing now, -2 failed.
ssize_t ConnRecv(Conn& c, char* buffer, size_t size) {
  if (c.tls) return c.tls->Recv(buffer, size);
  for (;;) {
    ssize_t n = recv(c.fd, buffer, size, 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
  }
}

bool IsLoopbackPeer(int fd) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) return false;
  return (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
}

struct Config {
  uint32_t callTimeoutMs = 15000;
  uint32_t connectTimeoutMs = 5000;
  uint32_t reconnectRounds = 3;
  uint32_t heartbeatMisses = 3;
  bool heartbeatOn = true;
  size_t maxFramePayload = 64 * 1024;
  size_t pushBacklogLimit = 64 * 64;
  bool autoReconnect = true;
  bool autoRelogin = true;
  bool logCalls = true;
  std::string clientVersion;
  NmiStatusCallback onStatus = nullptr;
  NmiDataCallback onData = nullptr;
  NmiLogTextCallback onLogText = nullptr;

  // Heartbeat interval: a link silent for heartbeatMisses intervals (one
  // call time-out) is lost.
  int64_t HeartbeatMs() const {
    int64_t h = callTimeoutMs / heartbeatMisses;
    return h < 20 ? 20 : h;
  }
};

enum class CmdKind { None, Open, Close, Send };

struct Command {
  CmdKind kind = CmdKind::None;
  bool started = false;  // the link thread has taken it
  // Open
  std::vector<Server> servers;
  Proxy proxy;
  std::shared_ptr<const Security> security;
  std::string login;
  int64_t replyTimeoutMs = 0;
  // Send
  FrameType type = FrameType::Request;
  std::string payload;
  uint32_t id = 0;
  bool sent = false;
  // Completion
  bool done = false;
  int rc = 0;
  std::string reply;
};

struct CallbackEvent {
  bool isStatus = false;
  uint32_t oldState = 0, newState = 0;
  std::string block;
};

enum class LoginOutcome { Accepted, Refused, Failed, Interrupted };

struct LoginResult {
  LoginOutcome outcome = LoginOutcome::Failed;
  int rc = NMI_ERR_LINK_LOST;
  std::string reply;
};

class Core {
 public:
  Core() {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    doneFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }

  int Init(const NmiInitRecord* init);
  int Start();
  int Stop(bool kill);
  int CleanUp();
  int Open(const NmiOpenRecord* open, const char* login, char* reply, int timeout);
  int SetRelogin(const char* login);
  int SetSettingsFile(const char* hostPath);
  int Close();
  int Send(int functionNo, const char* request, char* reply, NmiAbortHandle abort, int timeout);
  int State() const { return state_.load(); }
  std::string ClientVersion() {
    std::lock_guard lock(mu_);
    return cfg_.clientVersion;
  }

 private:
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool OnOwnThread() const {
    auto self = std::this_thread::get_id();
    return self == linkThreadId_ || self == callbackThreadId_;
  }

  // Caller side.
  int RunCommand(std::unique_lock<std::mutex>& lock);
  struct CallLimits {
    SteadyClock::time_point deadline;  // exact: a call never times out early
    bool heartbeatOn = false;
    int64_t heartbeatMs = 0, silenceMs = 0;
  };
  // One call on the connection, connMu_ held: writes the frame, reads until
  // its reply. NMI_OK with `reply`, or the error; a broken link is recorded
  // in linkFailRc_ for the link thread to take down.
  int CallOnConnection(FrameType type, uint32_t id, std::string_view payload, int abort, const CallLimits& limits,
                       std::string& reply);

  // Link thread.
  void LinkLoop();
  void CallbackLoop();
  void SetStateLocked(int state);
  void CompleteLocked(int rc, std::string reply = {});
  bool InterruptedLocked() const;
  bool Interrupted() {
    std::lock_guard lock(mu_);
    return InterruptedLocked();
  }
  int ConnectDirect(const Server& server);
  // Through the proxy when one is used; `proxyFailed` tells a proxy that
  // could not be reached or refused the tunnel.
  int Connect(const Server& server, const Proxy& proxy, bool& proxyFailed);
  bool Tunnel(Conn& conn, const Server& target, const Proxy& proxy);
  // TLS handshake and the check of the server's certificate, or the check
  // that plain TCP is allowed; NMI_OK or the error code.
  int Secure(Conn& conn, const Server& server, bool viaProxy, const Security& security);
  // Keeps the server's session ticket for the next connection to it.
  void KeepTicket();
  // Wipes the kept tickets (they hold the sessions' resumption secrets).
  void ForgetTickets();
  bool SendBytes(Conn& conn, const char* data, size_t size);
  bool SendFrame(Conn& conn, FrameType type, uint32_t id, std::string_view payload);
  LoginResult Login(Conn& conn, const std::string& login, int64_t timeoutMs);
  // Reads what the socket has; false when the link is gone (rc set).
  bool ReadFrames(int& rc);
  static const char* LostWhy(int rc);
  // Handles the whole frames the decoder holds; false as ReadFrames.
  bool DrainDecoder(int& rc);
  bool HandleFrame(wire::Frame& frame, int& rc);
  void LinkLost(int rc, const char* why);
  bool ReconnectsLocked() const {
    return cfg_.autoReconnect && cfg_.autoRelogin && !loginRecord_.empty() && !servers_.empty() && !stopping_;
  }
  void DoOpen();
  void DoClose();
  void DoReconnect();
  void ServeConnected();
  // connMu_ held.
  void CloseSocket(bool goodbye);
  // Waits on the wake-up handle only (a caller has the connection).
  void StandAside(int64_t ms);
  uint32_t NextIdLocked() {
    if (++nextId_ == 0) nextId_ = 1;
    return nextId_;
  }

  mutable std::mutex mu_;
  std::condition_variable cbCv_;
  std::mutex callMu_;  // one call at a time
  Config cfg_;
  bool initialised_ = false;
  bool started_ = false;
  bool stopping_ = false;
  bool killing_ = false;
  std::atomic<int> state_{NMI_STATE_IDLE};
  Command cmd_;
  uint32_t nextId_ = 0;
  std::string loginRecord_;
  std::vector<Server> servers_;
  Proxy proxy_;
  std::shared_ptr<const Security> security_;  // of the open link
  std::string settingsPath_;  // empty: res/Netmid.ini below the working directory
  bool reconnectPending_ = false;
  std::deque<CallbackEvent> callbacks_;
  size_t pushBlocksQueued_ = 0;
  std::thread linkThread_, callbackThread_;
  std::thread::id linkThreadId_, callbackThreadId_;
  int wakeFd_ = -1;  // wakes the link thread (new command, stop, a link found broken)
  int doneFd_ = -1;  // wakes the caller (command complete, stop)

  // The connection's I/O lock: whoever reads or writes conn_ (and the frame
  // decoder) holds it, the link thread between calls or the caller during
  // its call; the link thread also holds it when it replaces or closes
  // conn_. Taken before mu_, never while mu_ is held.
  std::mutex connMu_;
  std::atomic<bool> callerActive_{false};  // a caller holds the connection for its call
  std::atomic<int64_t> lastCallEndMs_{0};
  // A link a caller found broken (under mu_): the link thread takes it down.
  int linkFailRc_ = 0;
  const char* linkFailWhy_ = "";

  // Changed by the link thread only, under connMu_; read under connMu_.
  Conn conn_;
  std::string connKey_;  // "host:port" of the connected server
  bool ticketKept_ = false;
  std::map<std::string, std::string> tickets_;  // resumption data by "host:port"
  wire::FrameDecoder decoder_{wire::Direction::ToClient, 64 * 1024};
  std::atomic<int64_t> lastSendMs_{0}, lastRecvMs_{0};
};

void Core::Log(const char* format, ...) {
  NmiLogTextCallback cb;
  {
    std::lock_guard lock(mu_);
    cb = cfg_.onLogText;
  }
  if (!cb) return;
  char line[1024];
  std::strcpy(line, "Netmid: ");
  va_list args;
  va_start(args, format);
  std::vsnprintf(line + 8, sizeof line - 8, format, args);
  va_end(args);
  cb(line);
}

int Core::Init(const NmiInitRecord* init) {
  if (!init || init->size != sizeof(NmiInitRecord)) return NMI_ERR_BAD_ARGUMENT;
  std::lock_guard lock(mu_);
  if (started_) return NMI_ERR_ALREADY;
  Config c;
  c.callTimeoutMs = init->callTimeoutMs ? init->callTimeoutMs : 15000;
  c.connectTimeoutMs = (init->connectTimeoutSec ? init->connectTimeoutSec : 5) * 1000u;
  c.reconnectRounds = init->reconnectRounds ? init->reconnectRounds : 1;
  c.heartbeatMisses = init->heartbeatMisses ? init->heartbeatMisses : 3;
  c.heartbeatOn = init->heartbeatOn != 0;
  uint32_t kib = init->maxFrameKiB ? init->maxFrameKiB : 64;
  if (kib < 4) kib = 4;
  if (kib > 1024) kib = 1024;
  c.maxFramePayload = static_cast<size_t>(kib) * 1024;
  c.pushBacklogLimit = static_cast<size_t>(init->pushQueueDepth ? init->pushQueueDepth : 64) * 64;
  c.autoReconnect = init->autoReconnect != 0;
  c.autoRelogin = init->autoRelogin != 0;
  c.logCalls = init->logCalls != 0;
  c.clientVersion.assign(init->clientVersion, strnlen(init->clientVersion, sizeof init->clientVersion));
  c.onStatus = init->onStatus;
  c.onData = init->onData;
  c.onLogText = init->onLogText;
  cfg_ = c;
  initialised_ = true;
  return NMI_OK;
}

int Core::Start() {
  std::lock_guard lock(mu_);
  if (!initialised_) return NMI_ERR_NOT_INITIALISED;
  if (started_) return NMI_ERR_ALREADY;
  if (wakeFd_ < 0 || doneFd_ < 0) return NMI_ERR_NOT_INITIALISED;
  stopping_ = false;
  killing_ = false;
  cmd_ = Command{};
  callbacks_.clear();
  pushBlocksQueued_ = 0;
  reconnectPending_ = false;
  linkFailRc_ = 0;
  decoder_ = wire::FrameDecoder(wire::Direction::ToClient, cfg_.maxFramePayload);
  DrainEventFd(wakeFd_);
  started_ = true;
  try {
    linkThread_ = std::thread([this] { LinkLoop(); });
    callbackThread_ = std::thread([this] { CallbackLoop(); });
  } catch (...) {
    // No thread could be made: undo what was started.
    stopping_ = true;
    SignalEventFd(wakeFd_);
    cbCv_.notify_all();
    mu_.unlock();
    if (linkThread_.joinable()) linkThread_.join();
    mu_.lock();
    started_ = false;
    return NMI_ERR_NOT_STARTED;
  }
  linkThreadId_ = linkThread_.get_id();
  callbackThreadId_ = callbackThread_.get_id();
  return NMI_OK;
}

int Core::Stop(bool kill) {
  {
    std::lock_guard lock(mu_);
    if (!started_) return NMI_ERR_NOT_STARTED;
    if (OnOwnThread()) return NMI_ERR_IN_CALLBACK;
    if (stopping_) return NMI_ERR_NOT_STARTED;  // another thread is stopping
    stopping_ = true;
    killing_ = kill;
  }
  SignalEventFd(wakeFd_);
  SignalEventFd(doneFd_);  // a caller reading the connection for its call
  cbCv_.notify_all();
  linkThread_.join();
  callbackThread_.join();
  std::lock_guard lock(mu_);
  linkThreadId_ = {};
  callbackThreadId_ = {};
  callbacks_.clear();
  pushBlocksQueued_ = 0;
  state_.store(NMI_STATE_IDLE);
  started_ = false;
  return NMI_OK;
}

int Core::CleanUp() {
  {
    std::lock_guard lock(mu_);
    if (OnOwnThread()) return NMI_ERR_IN_CALLBACK;
  }
  Stop(false);
  std::lock_guard lock(mu_);
  initialised_ = false;
  loginRecord_.assign(loginRecord_.size(), '\0');
  loginRecord_.clear();
  servers_.clear();
  proxy_.Wipe();
  proxy_ = Proxy{};
  security_.reset();
  cfg_ = Config{};
  return NMI_OK;
}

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
    if (!tlslink::ReadLinkSecurity(path, security->settings, error) ||
        !security->credentials.LoadTrust(security->settings.caFile, error)) {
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

const char* Core::LostWhy(int rc) {
  return rc == NMI_ERR_FRAME_TOO_LARGE ? "frame too large"
         : rc == NMI_ERR_PROTOCOL      ? "protocol error"
                                       : "connection closed";
}

// ---- link thread ----

void Core::SetStateLocked(int state) {
  int old = state_.exchange(state);
  if (old == state) return;
  CallbackEvent e;
  e.isStatus = true;
  e.oldState = static_cast<uint32_t>(old);
  e.newState = static_cast<uint32_t>(state);
  callbacks_.push_back(std::move(e));
  cbCv_.notify_one();
}

void Core::CompleteLocked(int rc, std::string reply) {
  cmd_.done = true;
  cmd_.rc = rc;
  cmd_.reply = std::move(reply);
  SignalEventFd(doneFd_);
}

bool Core::InterruptedLocked() const {
  if (stopping_) return true;
  return (cmd_.kind == CmdKind::Open || cmd_.kind == CmdKind::Close) && !cmd_.started;
}

int Core::ConnectDirect(const Server& server) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.port);
  if (inet_pton(AF_INET, server.host.c_str(), &addr.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(server.host.c_str(), nullptr, &hints, &found) != 0 || !found) return -1;
    addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
    if (p[1].revents & POLLIN) DrainEventFd(wakeFd_);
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

bool Core::SendBytes(Conn& conn, const char* data, size_t size) {
  const char* p = data;
  size_t left = size;
  int64_t deadline = NowMs() + cfg_.callTimeoutMs;
  while (left > 0) {
    ssize_t n;
    bool wouldBlock = false;
    if (conn.tls) {
      n = conn.tls->Send(p, left);
      wouldBlock = n == -1;
    } else {
      n = send(conn.fd, p, left, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (wouldBlock) {
      int64_t wait = deadline - NowMs();
      if (wait <= 0) return false;
      pollfd pf{conn.fd, POLLOUT, 0};
      poll(&pf, 1, static_cast<int>(wait));
      continue;
    }
    return false;
  }
  return true;
}

bool Core::SendFrame(Conn& conn, FrameType type, uint32_t id, std::string_view payload) {
  std::string bytes = wire::EncodeFrame(type, 0, id, payload);
  bool ok = SendBytes(conn, bytes.data(), bytes.size());
  // The frame may hold a password: leave no copy behind.
  std::memset(bytes.data(), 0, bytes.size());
  if (ok) lastSendMs_ = NowMs();
  return ok;
}

int Core::Connect(const Server& server, const Proxy& proxy, bool& proxyFailed) {
  proxyFailed = false;
  if (!proxy.use) return ConnectDirect(server);
  Conn conn;
  conn.fd = ConnectDirect(proxy.server);
  if (conn.fd >= 0 && Tunnel(conn, server, proxy)) {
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
    credentials.assign(credentials.size(), '\0');
    encoded.assign(encoded.size(), '\0');
  }
  request += "\r\n";
  bool sent = SendBytes(conn, request.data(), request.size());
  request.assign(request.size(), '\0');
  if (!sent) return false;
  std::string answer;
  int64_t deadline = NowMs() + cfg_.connectTimeoutMs;
  while (answer.size() < 8192) {
    if (answer.size() >= 4 && answer.compare(answer.size() - 4, 4, "\r\n\r\n") == 0) break;
    int64_t left = deadline - NowMs();
    if (left <= 0 || Interrupted()) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char c;
    ssize_t n = recv(fd, &c, 1, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    if (n == 1) answer += c;
  }
  // "HTTP/1.x 2xx ..."
  bool ok = answer.size() > 12 && answer.compare(0, 7, "HTTP/1.") == 0 && answer[8] == ' ' && answer[9] == '2';
  if (!ok) {
    std::string status = answer.substr(0, answer.find('\r'));
    Log("proxy %s:%u refused the tunnel: %.80s", proxy.server.host.c_str(), proxy.server.port, status.c_str());
  }
  return ok;
}

LoginResult Core::Login(Conn& conn, const std::string& login, int64_t timeoutMs) {
  LoginResult result;
  uint32_t id;
  {
    std::lock_guard lock(mu_);
    id = NextIdLocked();
  }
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
    poll(p, 2, buffered ? 0 : static_cast<int>(left));
    if (p[1].revents & POLLIN) DrainEventFd(wakeFd_);
    if (p[0].revents || buffered) {
      ssize_t n = ConnRecv(conn, chunk, sizeof chunk);
      if (n == 0 || n == -2) return result;
      if (n > 0) {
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
  std::string key = server.host + ":" + std::to_string(server.port);
  auto ticket = tickets_.find(key);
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
    if (left <= 0 || Interrupted()) {
      Log("TLS handshake with %s:%u: no answer in time", server.host.c_str(), server.port);
      return left <= 0 ? NMI_ERR_TLS_HANDSHAKE : NMI_ERR_STOPPED;
    }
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
  conn.tls = std::move(tls);
  return NMI_OK;
}

void Core::KeepTicket() {
  if (ticketKept_ || !conn_.tls) return;
  std::string data = conn_.tls->ResumptionData();
  if (data.empty()) return;
  std::string& slot = tickets_[connKey_];
  slot.assign(slot.size(), '\0');
  slot = std::move(data);
  ticketKept_ = true;
}

void Core::ForgetTickets() {
  for (auto& [key, data] : tickets_) data.assign(data.size(), '\0');
  tickets_.clear();
}

void Core::CloseSocket(bool goodbye) {  // connMu_ held
  if (conn_.fd < 0) return;
  if (goodbye) SendFrame(conn_, FrameType::Close, 0, {});
  conn_.Close();
}

void Core::DoOpen() {
  {
    std::lock_guard io(connMu_);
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
    linkFailRc_ = 0;  // of the connection just closed
    servers = cmd_.servers;
    proxy = cmd_.proxy;
    security = cmd_.security;
    login = cmd_.login;
    replyTimeout = cmd_.replyTimeoutMs;
    SetStateLocked(NMI_STATE_CONNECTING);
  }
  ForgetTickets();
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
      if (securityRc == NMI_OK) securityRc = secured;
      continue;
    }
    LoginResult r = Login(conn, login, replyTimeout);
    if (r.outcome == LoginOutcome::Accepted) {
      {
        std::lock_guard io(connMu_);
        conn_ = std::move(conn);
        connKey_ = server.host + ":" + std::to_string(server.port);
        ticketKept_ = false;
        KeepTicket();
        lastRecvMs_ = lastSendMs_ = NowMs();
      }
      Log("connected to %s:%u, logged in", server.host.c_str(), server.port);
      std::lock_guard lock(mu_);
      loginRecord_.assign(loginRecord_.size(), '\0');
      loginRecord_ = login;
      servers_ = servers;
      proxy_.Wipe();
      proxy_ = proxy;
      proxy.Wipe();
      security_ = security;
      SetStateLocked(NMI_STATE_CONNECTED);
      CompleteLocked(NMI_OK, std::move(r.reply));
      login.assign(login.size(), '\0');
      return;
    }
    conn.Close();
    if (r.outcome == LoginOutcome::Refused) {
      Log("login refused by %s:%u", server.host.c_str(), server.port);
      std::lock_guard lock(mu_);
      SetStateLocked(NMI_STATE_IDLE);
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
  if (securityRc != NMI_OK && rc != NMI_ERR_STOPPED) rc = securityRc;
  login.assign(login.size(), '\0');
  proxy.Wipe();
  std::lock_guard lock(mu_);
  SetStateLocked(NMI_STATE_IDLE);
  CompleteLocked(rc);
}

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
  CloseSocket(false);
  bool reconnect;
  {
    std::lock_guard lock(mu_);
    if (cmd_.kind == CmdKind::Send && !cmd_.done) CompleteLocked(rc);
    linkFailRc_ = 0;
    reconnect = ReconnectsLocked();
    reconnectPending_ = reconnect;
    SetStateLocked(reconnect ? NMI_STATE_RECONNECTING : NMI_STATE_IDLE);
  }
  Log("link lost (%s)%s", why, reconnect ? ", reconnecting" : "");
}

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
  if (!security) security = std::make_shared<Security>();
  for (uint32_t round = 1; round <= rounds; ++round) {
    for (const auto& server : servers) {
      if (Interrupted()) return;
      bool proxyFailed = false;
      Conn conn;
      conn.fd = Connect(server, proxy, proxyFailed);
      if (conn.fd < 0) continue;
      if (Secure(conn, server, proxy.use, *security) != NMI_OK) {
        conn.Close();
        continue;
      }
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

bool Core::HandleFrame(wire::Frame& frame, int& rc) {
  switch (frame.type) {
    case FrameType::Reply: {
      // Read by the calling thread itself (a call holds the connection until
      // it ends), which looks at cmd_ after every read: nothing to wake.
      std::lock_guard lock(mu_);
      if (cmd_.kind == CmdKind::Send && cmd_.sent && !cmd_.done && frame.id == cmd_.id) {
        cmd_.done = true;
        if (frame.payload.size() > wire::kMaxRecordBytes) {
          cmd_.rc = NMI_ERR_REPLY_TOO_LONG;
        } else {
          cmd_.rc = NMI_OK;
          cmd_.reply.assign(frame.payload.c_str());
        }
      }
      return true;  // otherwise a reply to an abandoned call: dropped
    }
    case FrameType::Push: {
      size_t dropped = 0;
      std::vector<std::string> blocks;
      if (!frame.payload.empty() && frame.payload.size() <= NMI_PUSH_BLOCK_MAX && frame.payload.back() == '\0') {
        blocks.push_back(std::move(frame.payload));  // already one block of whole texts
      } else {
        blocks = wire::SplitPushPayload(frame.payload, NMI_PUSH_BLOCK_MAX, &dropped);
      }
      if (dropped) Log("%zu pushed record(s) longer than a block dropped", dropped);
      bool overflow = false;
      {
        std::lock_guard lock(mu_);
        if (!cfg_.onData) return true;
        for (auto& b : blocks) {
          CallbackEvent e;
          e.block = std::move(b);
          callbacks_.push_back(std::move(e));
          ++pushBlocksQueued_;
        }
        overflow = pushBlocksQueued_ > cfg_.pushBacklogLimit;
        cbCv_.notify_one();
      }
      if (overflow) {
        rc = NMI_ERR_LINK_LOST;
        Log("pushed records are not taken: backlog above its limit");
        return false;
      }
      return true;
    }
    case FrameType::Error:
      Log("the server ends the connection: %s", frame.payload.c_str());
      rc = NMI_ERR_LINK_LOST;
      return false;
    case FrameType::Pong:
    default:
      return true;
  }
}

bool Core::DrainDecoder(int& rc) {
  for (;;) {
    wire::Frame frame;
    auto r = decoder_.Next(frame);
    if (r == wire::FrameDecoder::Result::NeedMore) return true;
    if (r == wire::FrameDecoder::Result::Failed) {
      if (decoder_.error() == wire::DecodeError::TooLarge) {
        Log("frame of %u bytes from the server refused (limit %zu), connection closed", decoder_.refusedLength(),
            cfg_.maxFramePayload);
        rc = NMI_ERR_FRAME_TOO_LARGE;
      } else {
        Log("%s from the server, connection closed", wire::DecodeErrorName(decoder_.error()));
        rc = NMI_ERR_PROTOCOL;
      }
      return false;
    }
    if (!HandleFrame(frame, rc)) return false;
  }
}

bool Core::ReadFrames(int& rc) {
  char chunk[16384];
  for (;;) {
    ssize_t n = ConnRecv(conn_, chunk, sizeof chunk);
    if (n == 0 || n == -2) {
      if (n == -2 && conn_.tls) Log("TLS read failed: %s", conn_.tls->LastError().c_str());
      rc = NMI_ERR_LINK_LOST;
      return false;
    }
    if (n < 0) return true;
    lastRecvMs_ = NowMs();
    decoder_.Append(chunk, static_cast<size_t>(n));
    if (!DrainDecoder(rc)) return false;
    // A short plain read emptied the socket; TLS reads one record at a time
    // and goes on until nothing is left.
    if (!conn_.tls && static_cast<size_t>(n) < sizeof chunk) return true;
  }
}

void Core::StandAside(int64_t ms) {
  pollfd p{wakeFd_, POLLIN, 0};
  poll(&p, 1, static_cast<int>(ms));
  if (p.revents & POLLIN) DrainEventFd(wakeFd_);
}

// How long the link thread stays off the connection after a call ended: the
// next call of a multi-row query follows within microseconds, and a link
// thread waiting on the socket would wake for every reply the caller reads.
// Pushes that come between calls wait at most this long.
constexpr int64_t kCallerGraceMs = 2;

// One turn of the connected link between calls: take down a link a caller
// found broken, keep the heartbeat, wait for bytes, a command or the next
// heartbeat, and read what came (pushes, late replies).
void Core::ServeConnected() {
  // (A link a caller found broken has left the connected state: no pause.)
  if (state_.load() == NMI_STATE_CONNECTED &&
      (callerActive_.load() || NowMs() - lastCallEndMs_.load() < kCallerGraceMs)) {
    StandAside(kCallerGraceMs);
    return;
  }
  std::unique_lock io(connMu_, std::try_to_lock);
  if (!io.owns_lock()) {  // a call has just begun
    StandAside(kCallerGraceMs);
    return;
  }
  {
    int failRc;
    const char* why;
    {
      std::lock_guard lock(mu_);
      failRc = linkFailRc_;
      why = linkFailWhy_;
      linkFailRc_ = 0;
    }
    if (failRc != 0) {
      LinkLost(failRc, why);
      return;
    }
  }
  {
    // Frames that came in with the login reply.
    int rc = NMI_ERR_LINK_LOST;
    if (decoder_.buffered() > 0 && !DrainDecoder(rc)) {
      LinkLost(rc, LostWhy(rc));
      return;
    }
  }
  int64_t now = NowMs();
  int64_t wait = -1;
  if (cfg_.heartbeatOn) {
    int64_t h = cfg_.HeartbeatMs();
    if (now - lastRecvMs_.load() >= h * cfg_.heartbeatMisses) {
      LinkLost(NMI_ERR_LINK_LOST, "no answer to heartbeats");
      return;
    }
    if (now - lastSendMs_.load() >= h) {
      if (!SendFrame(conn_, FrameType::Ping, 0, {})) {
        LinkLost(NMI_ERR_LINK_LOST, "cannot write");
        return;
      }
      now = NowMs();
    }
    int64_t nextPing = lastSendMs_.load() + h;
    int64_t silenceEnd = lastRecvMs_.load() + h * cfg_.heartbeatMisses;
    wait = std::max<int64_t>(0, std::min(nextPing, silenceEnd) - now);
  }
  // A session ticket a caller's read took in is kept here.
  if (!ticketKept_) KeepTicket();
  bool buffered = conn_.Buffered();
  // The wait is made without the I/O lock, so a call can begin at once;
  // conn_ stays open meanwhile (only this thread closes it).
  io.unlock();
  pollfd p[2] = {{conn_.fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  poll(p, 2, buffered ? 0 : static_cast<int>(wait));
  if (p[1].revents & POLLIN) DrainEventFd(wakeFd_);
  if (p[0].revents || buffered) {
    if (!io.try_lock()) return;  // a call reads it
    int rc = NMI_ERR_LINK_LOST;
    if (!ReadFrames(rc)) {
      LinkLost(rc, LostWhy(rc));
    } else {
      KeepTicket();
    }
  }
}

void Core::LinkLoop() {
  for (;;) {
    CmdKind todo = CmdKind::None;
    bool reconnect = false;
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      if ((cmd_.kind == CmdKind::Open || cmd_.kind == CmdKind::Close) && !cmd_.started) {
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
    CloseSocket(!kill);
  }
  ForgetTickets();
  std::lock_guard lock(mu_);
  if (cmd_.kind != CmdKind::None && !cmd_.done) CompleteLocked(NMI_ERR_STOPPED);
  reconnectPending_ = false;
}

void Core::CallbackLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cbCv_.wait(lock, [this] { return stopping_ || !callbacks_.empty(); });
    if (stopping_) return;
    CallbackEvent e = std::move(callbacks_.front());
    callbacks_.pop_front();
    if (!e.isStatus) {
      if (pushBlocksQueued_ > 0) --pushBlocksQueued_;
      // Blocks that queued up behind this one while the client was busy go
      // with it, as long as they fit one block: one callback (and one window
      // message) for many frames when pushes come faster than the client
      // takes them, none held back when they do not. A status change keeps
      // its place between them.
      while (!callbacks_.empty() && !callbacks_.front().isStatus &&
             e.block.size() + callbacks_.front().block.size() <= NMI_PUSH_BLOCK_MAX) {
        e.block += callbacks_.front().block;
        callbacks_.pop_front();
        if (pushBlocksQueued_ > 0) --pushBlocksQueued_;
      }
    }
    NmiStatusCallback onStatus = cfg_.onStatus;
    NmiDataCallback onData = cfg_.onData;
    lock.unlock();
    if (e.isStatus) {
      if (onStatus) onStatus(0, e.oldState, e.newState);
    } else if (onData) {
      onData(0, e.block.c_str(), static_cast<uint32_t>(e.block.size()));
    }
    lock.lock();
  }
}

Core& TheCore() {
  // Never destroyed: threads may still be running while the process exits.
  static Core* core = new Core;
  return *core;
}

template <typename F>
int Guard(F&& f) {
  try {
    return f();
  } catch (...) {
    return NMI_ERR_BAD_ARGUMENT;
  }
}

}  // namespace
}  // namespace vk::netmid

using vk::netmid::Guard;
using vk::netmid::TheCore;

extern "C" {

int NMI_InitSystem(const NmiInitRecord* init) {
  return Guard([&] { return TheCore().Init(init); });
}

int NMI_Start(void) {
  return Guard([&] { return TheCore().Start(); });
}

int NMI_Stop(void) {
  return Guard([&] { return TheCore().Stop(false); });
}

int NMI_Kill(void) {
  return Guard([&] { return TheCore().Stop(true); });
}

int NMI_CleanUp(void) {
  return Guard([&] { return TheCore().CleanUp(); });
}

int NMI_Open(int channel, const NmiOpenRecord* open, int /*application*/, int /*arg4*/, int /*arg5*/,
             const char* loginRequest, char* reply, int /*arg8*/, int timeout) {
  if (channel != 0) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] { return TheCore().Open(open, loginRequest, reply, timeout); });
}

int NMI_SetSettingsFile(const char* hostPath) {
  return Guard([&] { return TheCore().SetSettingsFile(hostPath); });
}

int NMI_SetReloginRecord(int channel, const char* loginRequest) {
  if (channel != 0) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] { return TheCore().SetRelogin(loginRequest); });
}

int NMI_Close(int channel) {
  if (channel != 0) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] { return TheCore().Close(); });
}

int NMI_Send(int channel, int functionNo, const char* request, char* reply, NmiAbortHandle abort, int timeout) {
  if (channel != 0) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] { return TheCore().Send(functionNo, request, reply, abort, timeout); });
}

int NMI_GetLinkState(int channel) {
  if (channel != 0) return NMI_STATE_IDLE;
  return TheCore().State();
}

int NMI_GetErrorText(int code, char* text, int size) {
  if (!text || size <= 0) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] {
    std::string t = vk::netmid::ErrorText(code);
    size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
    // Never cut a GBK character in two.
    size_t i = 0;
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(t[i]);
      size_t step = (c >= 0x81 && c <= 0xFE) ? 2 : 1;
      if (i + step > n) break;
      i += step;
    }
    std::memcpy(text, t.data(), i);
    text[i] = '\0';
    return NMI_OK;
  });
}

int NMI_GetMacAddress(char* text256) {
  if (!text256) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] {
    std::string mac = vk::netmid::ChooseMac(vk::netmid::ListCards());
    std::snprintf(text256, 256, "%s", mac.c_str());
    return NMI_OK;
  });
}

int NMI_GetClientId(char* text256) {
  if (!text256) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] {
    std::string mac(text256, strnlen(text256, 255));
    if (mac.empty()) mac = vk::netmid::ChooseMac(vk::netmid::ListCards());
    std::string id = vk::netmid::ClientIdText(mac, TheCore().ClientVersion());
    std::snprintf(text256, 256, "%s", id.c_str());
    return NMI_OK;
  });
}

}  // extern "C"
