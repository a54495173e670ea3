// Netmid's inside, shared by its source files: the one process-wide link
// (Core), its connection, the commands a caller hands the link thread and
// the events the callback thread delivers.
//
// Threads:
//  - the caller's thread (the client's request worker) runs NMI_Open,
//    NMI_Send and NMI_Close (netmid_calls.cpp). Open and close are commands
//    handed to the link thread; the caller waits for their completion. A
//    send is done by the caller itself: under the connection's I/O lock it
//    writes the request frame and reads the connection until its reply is
//    there (pushes read on the way are queued for the callback thread in
//    order), watching its abort handle, its time-out and the heartbeat. No
//    thread hand-over lies on a call's path;
//  - the link thread owns the connection's life (the socket and its TLS
//    session, netmid_connection.cpp): it connects, secures the connection,
//    logs in, reads the frames that come while no call is open (pushes) and
//    keeps the heartbeat (netmid_heartbeat.cpp), notices a lost link (or
//    takes down one a caller found broken) and reconnects. Only it opens or
//    closes the connection, under the I/O lock;
//  - the callback thread calls the client's status and data callbacks, in
//    the order the link thread queued them, never with a lock held
//    (netmid_pushes.cpp).
// Frames on the connection: netmid_frames.cpp.
#pragma once

#include <sys/eventfd.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "standins/netmid/netmid.h"
#include "standins/netmid/tls_link.h"
#include "standins/netmid/wire.h"

namespace vk::netmid {

using SteadyClock = std::chrono::steady_clock;
using wire::FrameType;

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

inline void DrainEventFd(int fd) {
  uint64_t v;
  while (read(fd, &v, sizeof v) > 0) {
  }
}

inline void SignalEventFd(int fd) {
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
inline constexpr const char* kSettingsClientPath = ".\\res\\Netmid.ini";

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
ssize_t ConnRecv(Conn& c, char* buffer, size_t size);

// Whether the connected peer is a loopback address (127.0.0.0/8).
bool IsLoopbackPeer(int fd);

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
  // A push frame: its blocks go to the callback queue; false when the
  // client has stopped taking them (rc set).
  bool QueuePush(wire::Frame& frame, int& rc);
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

}  // namespace vk::netmid
