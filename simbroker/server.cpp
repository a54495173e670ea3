/*
 * Runs the simulated broker on one event-loop thread. Start opens the store, seeds accounts and
 * the trading core, registers the handlers, binds a non-blocking listener and launches Loop; Stop
 * wakes and joins that thread and then releases everything. Each turn of the loop polls the wake
 * eventfd, the listener and every session. It runs commands other threads posted under mutex_,
 * accepts connections, decodes frames and dispatches requests to the registered handlers, then
 * sends delayed replies, closes idle sessions and steps the market. Output made during a turn is
 * held behind each session's heldFrom until EndTurn has synced the database, and dead sessions are
 * erased only after that; sessionView_ mirrors session info for readers on other threads.
 */
#include "simbroker/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>

#include "platform/byte_order.h"
#include "platform/secret.h"
#include "protocol/functions.h"
#include "simbroker/handlers.h"
#include "simbroker/seed.h"
#include "simbroker/server_internal.h"

namespace vk::sim {

// ---- SimBroker ----

SimBroker::SimBroker(BrokerOptions options) : options_(std::move(options)) {}

// Stop returns at once when the broker never started, so destroying an unstarted broker is cheap;
// a running one has its loop thread joined here.
SimBroker::~SimBroker() { Stop(); }

void SimBroker::Log(const std::string& line) {
  if (options_.log) options_.log(line);
}

// The steps run in order: store, schema, optional seed, trading core, handlers, TLS identity, then
// the listener. Any failure returns false with `error` filled and leaves started_ false, so a
// second Start is refused only after a successful one.
bool SimBroker::Start(std::string& error) {
  if (started_) {
    error = "already started";
    return false;
  }
  if (!db_.Open(options_.dbPath, error)) return false;
  if (!accounts_.CreateSchema(error)) return false;
  std::vector<SeedAccount> seeded;
  // `seeded` collects the seed file's accounts so that ImportSeed below can give them to the
  // trading core as well.
  if (!options_.seedPath.empty() && !LoadSeedFile(options_.seedPath, accounts_, error, &seeded, options_.passwordRounds)) return false;
  TradingOptions trading;
  trading.marketSeed = options_.marketSeed;
  trading.tradingDate = options_.tradingDate;
  if (!trading_.Open(trading, error) || !trading_.ImportSeed(seeded, error)) return false;
  RegisterBuiltins();

  // Setting either TLS path turns TLS on, and then both paths are required.
  if (!options_.tlsCertFile.empty() || !options_.tlsKeyFile.empty()) {
    if (options_.tlsCertFile.empty() || options_.tlsKeyFile.empty()) {
      error = "TLS needs both a certificate and its key";
      return false;
    }
    auto identity = std::make_unique<tlslink::Credentials>();
    if (!identity->LoadIdentity(options_.tlsCertFile, options_.tlsKeyFile, error)) return false;
    tlsIdentity_ = std::move(identity);
    // One ticket key per Start is handed to every session's InitServer, which lets clients resume
    // earlier TLS sessions.
    tlsTickets_ = std::make_unique<tlslink::TicketKey>();
  }

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options_.port);
  // inet_pton returns 1 only for a dotted IPv4 literal, so host names such as "localhost" are
  // refused here.
  if (inet_pton(AF_INET, options_.host.c_str(), &addr.sin_addr) != 1) {
    error = "listen address must be a numeric IPv4 address: " + options_.host;
    return false;
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  // SO_REUSEADDR lets a restarted broker bind a port whose old connections are still in TIME_WAIT.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 64) != 0) {
    error = std::string("cannot listen on ") + options_.host + ":" + std::to_string(options_.port) + ": " +
            std::strerror(errno);
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // With port 0 the kernel picks an ephemeral port; getsockname reads the real one back so that
  // Port() reports it.
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_.store(ntohs(addr.sin_port));
  // Post writes this eventfd so that a poll blocked in Loop returns; Loop drains it before running
  // the commands.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // This descriptor is held in reserve and given up by ShedConnection when the process runs out of
  // descriptors.
  spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  backoff_ = LoginBackoff(options_.loginBackoffMs, options_.loginBackoffMaxMs);
  secretBackoff_ = LoginBackoff(options_.loginBackoffMs, options_.loginBackoffMaxMs);
  // hardware_concurrency may return 0, so the max with 1 keeps at least one hashing thread.
  int hashThreads = options_.hashThreads > 0 ? options_.hashThreads
                                             : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // The login queue has room for at least one entry even when maxQueuedLogins is 0 or negative.
  hashPool_ = std::make_unique<HashPool>(hashThreads, static_cast<size_t>(std::max(options_.maxQueuedLogins, 1)));
  stopping_.store(false);
  started_ = true;
  // From here on the loop makes each turn's commits durable together.
  db_.GroupCommits(true);
  // The loop thread starts last, once every field it reads has been set.
  loop_ = std::thread([this] { Loop(); });
  Log("listening on " + options_.host + ":" + std::to_string(port_.load()) +
      (tlsIdentity_ ? ", TLS 1.3 with " + options_.tlsCertFile : ", plain TCP (not encrypted)"));
  return true;
}

// The order matters. stopping_ is set first, and the eventfd wakes a poll that may be blocked for
// up to a second. After the join, no other thread touches sessions_, delayed_ or heldLogins_. A
// second call returns at once because started_ is cleared at the end.
void SimBroker::Stop() {
  if (!started_) return;
  stopping_.store(true);
  SignalFd(wakeFd_);
  loop_.join();
  db_.GroupCommits(false);
  // Checks still running post their results, which are dropped below.
  hashPool_->Stop();
  hashPool_.reset();
  // The loop no longer runs its end-of-turn sweep, so every session's socket is closed here.
  for (auto& [id, s] : sessions_) close(s->fd);
  sessions_.clear();
  delayed_.clear();
  heldLogins_.clear();
  {
    // sessionView_ and commands_ are shared with other threads, so they are cleared under the
    // lock.
    std::lock_guard lock(mutex_);
    sessionView_.clear();
    commands_.clear();
  }
  close(listenFd_);
  close(wakeFd_);
  if (spareFd_ >= 0) close(spareFd_);
  listenFd_ = wakeFd_ = spareFd_ = -1;
  started_ = false;
}

// Each group adds its function numbers to handlers_; Dispatch looks them up per request.
void SimBroker::RegisterBuiltins() {
  RegisterLoginHandlers(*this);
  RegisterReferenceHandlers(*this);
  RegisterOrderHandlers(*this);
  RegisterQueryHandlers(*this);
  RegisterQuoteHandlers(*this);
  RegisterStartupHandlers(*this);
  RegisterMoneyHandlers(*this);
  RegisterStopOrderHandlers(*this);
  RegisterCondOrderHandlers(*this);
  RegisterParkedOrderHandlers(*this);
}

// The function runs directly before Start or on the loop thread itself, because waiting on the
// loop from inside the loop would never return. Otherwise it is posted as a Run command and the
// caller blocks until it has run. An exception thrown by fn reaches the caller through
// finished.get(). Capturing fn by reference holds only because the caller waits.
void SimBroker::WithTrading(const std::function<void(TradingCore&)>& fn) {
  if (!started_ || std::this_thread::get_id() == loop_.get_id()) {
    fn(trading_);
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  Command c;
  c.kind = Command::Kind::Run;
  c.run = [this, &fn, done] {
    try {
      fn(trading_);
    } catch (...) {
      done->set_exception(std::current_exception());
      return;
    }
    done->set_value();
  };
  Post(std::move(c));
  finished.get();
}

// Every step runs inside one loop-thread call, so no request is served between the steps; steps <=
// 0 steps nothing.
void SimBroker::Tick(int steps) {
  WithTrading([steps](TradingCore& t) {
    for (int i = 0; i < steps; ++i) t.Tick();
  });
}

// A day that could not be stored is only logged; the caller is not told.
void SimBroker::RollDay() {
  WithTrading([this](TradingCore& t) {
    if (!t.RollDay()) Log("end of day " + t.tradingDate() + " not stored: " + t.database().LastError());
  });
}

int SimBroker::TlsHandshakes() const {
  std::lock_guard lock(mutex_);
  return tlsHandshakes_;
}

int SimBroker::ResumedHandshakes() const {
  std::lock_guard lock(mutex_);
  return resumedHandshakes_;
}

// An unknown number returns 0 without inserting into the map.
int SimBroker::RequestCount(int functionNo) const {
  std::lock_guard lock(mutex_);
  auto it = requestCounts_.find(functionNo);
  return it == requestCounts_.end() ? 0 : it->second;
}

// An empty customer counts every connection, including ones not logged in; otherwise only
// logged-in sessions of that customer are counted.
size_t SimBroker::SessionCount(const std::string& customerNo) const {
  std::lock_guard lock(mutex_);
  if (customerNo.empty()) return sessionView_.size();
  size_t n = 0;
  for (const auto& [id, info] : sessionView_) {
    if (info.loggedIn && info.customerNo == customerNo) ++n;
  }
  return n;
}

int SimBroker::LoginCount(const std::string& customerNo) const {
  std::lock_guard lock(mutex_);
  auto it = loginCounts_.find(customerNo);
  return it == loginCounts_.end() ? 0 : it->second;
}

// pred is checked before the clock, so a predicate that already holds returns true even with a
// zero timeout.
bool SimBroker::WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The command is queued under the lock and the eventfd is signalled after it is released. Before
// Start, wakeFd_ is -1 and the command just waits in the queue.
void SimBroker::Post(Command command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  if (wakeFd_ >= 0) SignalFd(wakeFd_);
}

// Swapping the queue out lets the commands run without holding mutex_, which some of them take
// again. Commands posted meanwhile wait for the next wake-up.
void SimBroker::RunCommands() {
  std::vector<Command> todo;
  {
    std::lock_guard lock(mutex_);
    todo.swap(commands_);
  }
  for (auto& c : todo) {
    if (c.kind == Command::Kind::Run) {
      c.run();
      continue;
    }
    // A report burst cut short: the customer's sessions end once this many
    // reports went out (none of a later push reaches them).
    bool cutAfter = false;
    // Only report pushes aimed at one customer count toward DropAfterReports. Example: after
    // DropAfterReports(c, 2), the first report leaves 1 and is sent normally; the second reaches
    // 0, is sent, and the customer's sessions then close. An entry already at 0 turns the push
    // into a Drop, so nothing is sent. The entry is erased when it fires.
    if (c.kind == Command::Kind::Push && c.report && !c.all && c.sessionId == 0) {
      std::lock_guard lock(mutex_);
      auto it = dropAfterReports_.find(c.customerNo);
      if (it != dropAfterReports_.end()) {
        if (it->second == 0) {
          cutAfter = true;
          c.kind = Command::Kind::Drop;
        } else if (--it->second == 0) {
          cutAfter = true;
        }
        if (cutAfter) dropAfterReports_.erase(it);
      }
    }
    for (auto& [id, s] : sessions_) {
      if (s->dead) continue;
      // A non-zero sessionId targets that session alone; otherwise `all` or a matching customer
      // number selects the session.
      bool match = c.sessionId ? id == c.sessionId : c.all || s->info.customerNo == c.customerNo;
      if (c.kind == Command::Kind::Push) {
        // Pushes reach only logged-in sessions that are not already closing.
        if (match && s->info.loggedIn && !s->closing) {
          SendFrame(*s, static_cast<uint8_t>(FrameType::Push), 0, 0, c.payload);
          if (cutAfter && !s->dead) {
            Log("session " + std::to_string(id) + ": fault: closed after a burst of reports");
            // With closing set, FlushSession closes the session once its output has drained, so
            // the reports just queued still go out.
            s->closing = true;
            FlushSession(*s);
          }
        }
      } else if (match) {
        // A Drop command, or a report cut off before sending, closes the matching sessions whether
        // or not they are logged in.
        CloseSession(*s, cutAfter ? "fault: closed before a report" : "dropped by request");
      }
    }
  }
}

// The listener is non-blocking, so the loop takes every waiting connection until accept reports
// EAGAIN.
void SimBroker::AcceptAll() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // A waiting connection that cannot be taken keeps the listening socket
      // readable and the loop spinning. Out of descriptors: take it with the
      // spare one and close it, so its client learns at once (accept fails
      // so even when nothing waits: go on only while connections are shed).
      int error = errno;
      // The loop goes on only while ShedConnection both shed a connection and got its spare
      // descriptor back; otherwise accepting pauses.
      if ((error == EMFILE || error == ENFILE) && ShedConnection()) continue;
      // Otherwise (or nothing shed) stop listening for a moment.
      acceptPausedUntilMs_ = NowMs() + 100;
      // Accept failures, refusals and shed connections share one log line per second.
      if (NowMs() - lastAcceptLogMs_ >= 1000) {
        lastAcceptLogMs_ = NowMs();
        Log(std::string("accept failed: ") + std::strerror(error) + "; accepting paused for 100 ms");
      }
      return;
    }
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
    std::string refusal;
    // Sessions that are marked dead but not yet erased still count. A negative maxSessions is
    // treated as 0, which refuses every connection.
    if (sessions_.size() >= static_cast<size_t>(std::max(options_.maxSessions, 0))) {
      refusal = "too many sessions (" + std::to_string(options_.maxSessions) + ")";
    } else if (PendingFrom(ip) >= options_.maxPendingPerAddress) {
      refusal = "too many connections from " + std::string(ip) + " without a login (" +
                std::to_string(options_.maxPendingPerAddress) + ")";
    }
    if (!refusal.empty()) {
      // A plain client reads why; a TLS client only sees the connection end.
      if (!tlsIdentity_) {
        std::string frame = wire::EncodeFrame(FrameType::Error, 0, 0, refusal);
        (void)!send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
      }
      close(fd);
      if (NowMs() - lastAcceptLogMs_ >= 1000) {
        lastAcceptLogMs_ = NowMs();
        Log("connection refused: " + refusal);
      }
      continue;
    }
    int one = 1;
    // TCP_NODELAY sends small reply frames at once instead of waiting to coalesce them.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto s = std::make_unique<Session>();
    s->fd = fd;
    if (tlsIdentity_) {
      s->tls = std::make_unique<tlslink::Session>();
      std::string error;
      // When InitServer fails, the socket is closed before the session is registered, so nothing
      // else refers to it.
      if (!s->tls->InitServer(*tlsIdentity_, tlsTickets_.get(), fd, error)) {
        Log("TLS session cannot start: " + error);
        close(fd);
        continue;
      }
      s->handshaking = true;
      // The handshake gets at least 1 ms, even when the timeout option is 0 or negative.
      s->handshakeDeadlineMs = NowMs() + std::max(options_.tlsHandshakeTimeoutMs, 1);
    }
    // Ids start at 1 and only grow, which leaves 0 free to mean "no single session" in a Command.
    s->info.id = nextSessionId_++;
    s->info.peerIp = ip;
    {
      std::lock_guard lock(mutex_);
      // A copy of the info is published under the lock for SessionCount on other threads.
      sessionView_[s->info.id] = s->info;
    }
    Log("session " + std::to_string(s->info.id) + " from " + s->info.peerIp);
    // A deadline of 0 means the login timer is off.
    s->loginDeadlineMs = options_.loginTimeoutMs > 0 ? NowMs() + options_.loginTimeoutMs : 0;
    sessions_[s->info.id] = std::move(s);
  }
}

// Closing the spare descriptor frees exactly one slot. The accept takes one waiting connection and
// closes it at once, so its client sees the connection end instead of waiting. The spare is then
// reopened. The result is true only when a connection was shed and the spare is back, which is
// what AcceptAll needs in order to keep going.
bool SimBroker::ShedConnection() {
  bool shed = false;
  if (spareFd_ >= 0) {
    close(spareFd_);
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      shed = true;
    }
    spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  if (shed && NowMs() - lastAcceptLogMs_ >= 1000) {
    lastAcceptLogMs_ = NowMs();
    Log("out of descriptors: a new connection was closed");
  }
  return shed && spareFd_ >= 0;
}

// This only marks the session dead and logs why; Loop closes the socket and erases the entry at
// the end of the turn. A second call for the same session does nothing.
void SimBroker::CloseSession(Session& s, const std::string& why) {
  if (s.dead) return;
  s.dead = true;
  Log("session " + std::to_string(s.info.id) + " closed: " + why);
}

// Writes as much of `out` as the socket takes. Example: with 100 bytes queued and heldFrom 60, at
// most 60 bytes may go; if 40 are written, `out` keeps 60 bytes and heldFrom becomes 20.
void SimBroker::FlushSession(Session& s) {
  if (s.handshaking) return;  // written once the handshake is done
  // Bytes behind `heldFrom` wait for the durable commit of this turn.
  auto sendable = [&] { return s.heldFrom == Session::kNotHeld ? s.out.size() : s.heldFrom; };
  auto sent = [&](size_t n) {
    s.out.erase(0, n);
    if (s.heldFrom != Session::kNotHeld) s.heldFrom -= n;
  };
  while (sendable() > 0 && !s.dead) {
    if (s.tls) {
      ssize_t n = s.tls->Send(s.out.data(), sendable());
      if (n > 0) {
        sent(static_cast<size_t>(n));
        continue;
      }
      // From TLS Send, -1 means wait for the socket to become writable; any other non-positive
      // result closes the session.
      if (n == -1) return;
      CloseSession(s, "TLS write failed: " + s.tls->LastError());
      return;
    }
    ssize_t n = send(s.fd, s.out.data(), sendable(), MSG_NOSIGNAL);
    if (n > 0) {
      sent(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    CloseSession(s, "write failed");
    return;
  }
  // A closing session ends only once everything is written; held bytes keep `out` non-empty until
  // EndTurn releases them.
  if (s.out.empty() && s.closing) CloseSession(s, "closed after its last frame");
}

// The first output of a turn marks the current end of `out`. Bytes before that mark come from
// earlier turns and are already durable, so they may still go; bytes after it wait for EndTurn.
// The session is listed once per turn because EndTurn resets heldFrom.
void SimBroker::HoldOutput(Session& s) {
  if (!holding_ || s.heldFrom != Session::kNotHeld) return;
  s.heldFrom = s.out.size();
  heldSessions_.push_back(s.info.id);
}

void SimBroker::SendFrame(Session& s, uint8_t type, uint8_t flags, uint32_t id, std::string_view payload) {
  if (s.dead) return;
  HoldOutput(s);
  wire::AppendFrame(s.out, static_cast<FrameType>(type), flags, id, payload);
  // Output above the session's OutLimit closes the session instead of buffering without bound.
  if (s.out.size() > s.OutLimit()) {
    CloseSession(s, "client does not read (" + std::to_string(s.out.size()) + " bytes unsent)");
    return;
  }
  FlushSession(s);
}

// A delayed reply is encoded now, login flag included, and queued by session id. Example: NowMs()
// reads 1000 at 1000.7 ms, so a 50 ms delay becomes due at 1051, never before a full 50 ms have
// passed.
void SimBroker::SendReply(Session& s, uint32_t id, std::string_view text, bool loginAccepted, int delayMs) {
  uint8_t flags = loginAccepted ? wire::kFlagLoginAccepted : 0;
  if (delayMs > 0) {
    Delayed d;
    // NowMs() drops the part of the current millisecond already gone; one
    // more keeps a delayed answer from going out before its full delay.
    d.dueMs = NowMs() + delayMs + 1;
    d.sessionId = s.info.id;
    d.frame = wire::EncodeFrame(FrameType::Reply, flags, id, text);
    delayed_.push_back(std::move(d));
    return;
  }
  SendFrame(s, static_cast<uint8_t>(FrameType::Reply), flags, id, text);
}

// Due entries are erased in place without advancing i. A frame whose session is gone or dead is
// simply dropped.
void SimBroker::RunDue() {
  int64_t now = NowMs();
  for (size_t i = 0; i < delayed_.size();) {
    if (delayed_[i].dueMs > now) {
      ++i;
      continue;
    }
    auto it = sessions_.find(delayed_[i].sessionId);
    if (it != sessions_.end() && !it->second->dead) {
      Session& s = *it->second;
      HoldOutput(s);
      s.out += delayed_[i].frame;
      FlushSession(s);
    }
    delayed_.erase(delayed_.begin() + static_cast<long>(i));
  }
}

// Serves what the session sent, within its share of this turn: at most
// kFramesPerTurn frames, and nothing while its output waits unread. What is
// left stays in the decoder (`backlog`) or the socket for the next turn.
void SimBroker::ReadSession(Session& s) {
  // Frames left in the decoder from an earlier turn are served before any new bytes are read.
  char chunk[16384];
  if (!ProcessFrames(s)) return;
  for (;;) {
    // While a login or password check is pending, nothing more is read, so requests stay in order
    // behind it.
    if (s.dead || s.closing || s.loginPending || s.handshaking) return;
    if (s.OutputFull() || s.framesLeft <= 0) {
      // backlog makes the next turn poll with a zero timeout and treat the session as readable, so
      // no bytes are lost waiting for socket readiness.
      s.backlog = true;
      return;
    }
    ssize_t n;
    if (s.tls) {
      n = s.tls->Recv(chunk, sizeof chunk);
      // From TLS Recv, -1 means no data yet and -2 means a failure; 0 falls through to the close
      // below.
      if (n == -1) return;
      if (n == -2) {
        CloseSession(s, "TLS read failed: " + s.tls->LastError());
        return;
      }
    } else {
      n = recv(s.fd, chunk, sizeof chunk, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) CloseSession(s, "read failed");
        return;
      }
    }
    if (n == 0) {
      CloseSession(s, "closed by the client");
      return;
    }
    s.decoder.Append(chunk, static_cast<size_t>(n));
    if (!ProcessFrames(s)) return;
  }
}

// Returns true only when the decoder needs more bytes, which tells ReadSession it may read again.
// Returns false when the session stopped or its share of frames for this turn is spent. Each
// decoded frame takes one from framesLeft.
bool SimBroker::ProcessFrames(Session& s) {
  for (;;) {
    if (s.dead || s.closing || s.loginPending) return false;
    if (s.OutputFull() || s.framesLeft <= 0) {
      s.backlog = true;
      return false;
    }
    wire::Frame f;
    auto r = s.decoder.Next(f);
    if (r == wire::FrameDecoder::Result::NeedMore) return true;
    if (r == wire::FrameDecoder::Result::Failed) {
      std::string why = std::string("frame refused: ") + wire::DecodeErrorName(s.decoder.error());
      SendFrame(s, static_cast<uint8_t>(FrameType::Error), 0, 0, why);
      // After a frame that cannot be decoded, the stream cannot be resynchronised, so the session
      // closes once the Error frame is written.
      s.closing = true;
      FlushSession(s);
      Log("session " + std::to_string(s.info.id) + ": " + why);
      return false;
    }
    --s.framesLeft;
    HandleFrame(s, static_cast<uint32_t>(f.type), f.flags, f.id, f.payload);
  }
}

// Frame types not listed here are ignored without an answer.
void SimBroker::HandleFrame(Session& s, uint32_t type, uint8_t /*flags*/, uint32_t id, const std::string& payload) {
  switch (static_cast<FrameType>(type)) {
    case FrameType::Ping:
      SendFrame(s, static_cast<uint8_t>(FrameType::Pong), 0, id, {});
      return;
    case FrameType::Close:
      // A Close frame logs the session out locally and ends it once its output has drained.
      s.info.loggedIn = false;
      s.closing = true;
      FlushSession(s);
      return;
    case FrameType::Login:
      Dispatch(s, true, id, payload);
      return;
    case FrameType::Request:
      Dispatch(s, false, id, payload);
      return;
    // A Next frame returns the following stored row of the last multi-row answer; the rows are
    // cleared after the last one, and a further Next gets the no-more-rows refusal.
    case FrameType::Next: {
      int delay = 0;
      if (FaultOnContinuation(s, id, delay)) return;
      if (s.nextRow < s.rows.size()) {
        SendReply(s, id, s.rows[s.nextRow++], false, delay);
        if (s.nextRow == s.rows.size()) {
          s.rows.clear();
          s.nextRow = 0;
        }
      } else {
        SendReply(s, id, RefusalText(kCodeNoMoreRows, GBK("没有更多数据")), false, delay);
      }
      return;
    }
    default:
      return;
  }
}

// The checks run in this order: size, NUL bytes, the "R" marker, a function field of 1 to 9
// digits, and for login frames the login function number. Nine digits fit in an int (at most
// 999999999), so stoi cannot overflow.
void SimBroker::Dispatch(Session& s, bool isLogin, uint32_t id, const std::string& record) {
  auto refuse = [&](int code, std::string_view text) { SendReply(s, id, RefusalText(code, text), false, 0); };
  if (record.size() > wire::kMaxRecordBytes) return refuse(kCodeMalformed, GBK("请求超过2048字节"));
  if (record.find('\0') != std::string::npos) return refuse(kCodeMalformed, GBK("请求格式错误：含有空字符"));
  RecordReader fields(record);
  if (fields.Trimmed(RequestHeader::kMarker) != "R") return refuse(kCodeMalformed, GBK("请求格式错误：不是请求记录"));
  std::string fnText = fields.TrimmedText(RequestHeader::kFunction);
  if (fnText.empty() || fnText.size() > 9 || fnText.find_first_not_of("0123456789") != std::string::npos) {
    return refuse(kCodeMalformed, GBK("请求格式错误：功能号无效"));
  }
  int fn = std::stoi(fnText);
  if (isLogin && fn != kFnLogin)
    return refuse(kCodeMalformed, GBK("请求格式错误：登录请求的功能号必须是") + std::to_string(kFnLogin));
  {
    std::lock_guard lock(mutex_);
    // Requests are counted before faults and lookup, so refused and unknown functions are counted
    // too.
    ++requestCounts_[fn];
  }

  int delay = 0;
  // A fault that answers or drops by itself returns true; otherwise it may only set a delay.
  if (FaultBeforeHandler(s, fn, id, delay)) return;

  HandlerRegistry::Entry entry;
  if (!handlers_.Find(fn, entry)) {
    return SendReply(s, id, UnknownFunctionRefusal(fnText), false, delay);
  }
  // Logins take the password path in BeginLogin rather than calling their handler directly.
  if (fn == kFnLogin) return BeginLogin(s, isLogin, id, record, delay);
  RunHandler(s, isLogin, id, record, fn, entry, delay);
}

// Functions that need a login are refused unless the session is logged in and the header's
// customer number is its own. A function with a preparation, reached with null secrets, is handed
// to BeginSecretWork and returns here; the handler runs only when `secrets` is set.
void SimBroker::RunHandler(Session& s, bool isLogin, uint32_t id, const std::string& record, int fn,
                           const HandlerRegistry::Entry& entry, int delay, const SecretWork* secrets) {
  if (entry.needsLogin) {
    if (!s.info.loggedIn) return SendReply(s, id, RefusalText(kCodeNotLoggedIn, GBK("尚未登录，请先登录")), false, delay);
    if (GetTrimmedField(record, RequestHeader::kCustomerNo) != s.info.customerNo) {
      return SendReply(s, id, RefusalText(kCodeWrongCustomer, GBK("客户号与登录客户不符")), false, delay);
    }
  }
  if (entry.secrets && !secrets) {
    BeginSecretWork(s, isLogin, id, record, fn, entry, delay);
    return;
  }
  bool wasLoggedIn = s.info.loggedIn;
  RequestContext ctx(*this, s.info, record, fn);
  ctx.secrets_ = secrets;
  // A handler that throws, or returns without answering, gets the internal-error refusal in place
  // of any partial reply.
  try {
    entry.handler(ctx);
  } catch (const std::exception& e) {
    Log("function " + std::to_string(fn) + " failed: " + e.what());
    ctx.answered_ = false;
  } catch (...) {
    ctx.answered_ = false;
  }
  if (!ctx.answered_) ctx.Refuse(kCodeInternal, GBK("服务器内部错误"));
  // Every answer replaces the stored rows, so a request without rows discards any continuation
  // still pending.
  if (ctx.hasRows_) {
    s.rows = std::move(ctx.rows_);
    s.nextRow = 0;
  } else {
    s.rows.clear();
    s.nextRow = 0;
  }
  if (!s.info.loggedIn) {
    s.rows.clear();
    s.nextRow = 0;
  }
  // A login clears the login timer; a logout restarts it, so a logged-out session must log in
  // again in time.
  if (s.info.loggedIn) {
    s.loginDeadlineMs = 0;
  } else if (wasLoggedIn && options_.loginTimeoutMs > 0) {
    s.loginDeadlineMs = NowMs() + options_.loginTimeoutMs;
  }
  // The shared view is rewritten only when the login state changed or a login was accepted, which
  // keeps the lock off the common path.
  if (wasLoggedIn != s.info.loggedIn || ctx.loginAccepted_) {
    std::lock_guard lock(mutex_);
    sessionView_[s.info.id] = s.info;
    if (ctx.loginAccepted_) ++loginCounts_[s.info.customerNo];
  }
  if (ctx.loginAccepted_) Log("session " + std::to_string(s.info.id) + ": login " + s.info.customerNo + " accepted");
  // An afterHandler fault keeps what the handler did; only its answer is dropped, replaced by a
  // refusal, or delayed.
  if (s.answerFaulted) {
    s.answerFaulted = false;
    const Fault& f = s.answerFault;
    if (f.dropSession) return CloseSession(s, "fault: drop after function " + std::to_string(fn) + " was served");
    if (f.refuse) return SendReply(s, id, RefusalText(f.code, f.text), false, f.delayMs);
    delay = f.delayMs;
  }
  // Only a reply to a login frame carries the login-accepted flag.
  SendReply(s, id, ctx.reply_, isLogin && ctx.loginAccepted_, delay);
}

// The handshake deadline is checked first; the login deadline applies only when it is set.
void SimBroker::CloseIdleSessions() {
  int64_t now = NowMs();
  for (auto& [id, s] : sessions_) {
    if (s->dead) continue;
    if (s->handshaking && now >= s->handshakeDeadlineMs) {
      CloseSession(*s, "TLS handshake not done within " + std::to_string(options_.tlsHandshakeTimeoutMs) + " ms");
    } else if (!s->info.loggedIn && s->loginDeadlineMs > 0 && now >= s->loginDeadlineMs) {
      CloseSession(*s, "no login within " + std::to_string(options_.loginTimeoutMs) + " ms");
    }
  }
}

// This is a linear scan over all sessions, run once per accepted connection.
int SimBroker::PendingFrom(const std::string& ip) const {
  int n = 0;
  for (const auto& [id, s] : sessions_) {
    if (!s->dead && !s->info.loggedIn && s->info.peerIp == ip) ++n;
  }
  return n;
}

// The end of a turn of the loop: what the turn stored is made durable with
// one sync, and only then does the turn's output go out (replies, pushes,
// refusals alike: none may tell of a write a crash could still take back).
// When the sync fails, nothing of the turn is sent: its sessions are closed,
// and their clients learn the outcome by asking again (an order re-sent
// with its reference is never placed twice).
void SimBroker::EndTurn() {
  // holding_ is cleared first so that the flushes below, and anything sent before the next poll,
  // go out directly. A turn with no held output and no unsynced writes skips the sync.
  holding_ = false;
  if (heldSessions_.empty() && !db_.Unsynced()) return;
  std::string error;
  bool durable = db_.Sync(error);
  if (!durable) Log("store not made durable: " + error + "; the answers of this turn are withheld");
  std::vector<uint64_t> held;
  held.swap(heldSessions_);
  for (uint64_t id : held) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) continue;
    Session& s = *it->second;
    if (s.heldFrom == Session::kNotHeld) continue;
    if (!durable) {
      // Only this turn's bytes are cut; the session is closed anyway, so its client asks again.
      s.out.resize(s.heldFrom);
      s.heldFrom = Session::kNotHeld;
      CloseSession(s, "answers withheld: the store could not be made durable");
      continue;
    }
    s.heldFrom = Session::kNotHeld;
    FlushSession(s);
  }
}

// fds[0] is the wake eventfd, fds[1] the listener, and fds[i+2] the session ids[i]. Sessions are
// looked up by id because sessions accepted during the turn are not in `ids`.
void SimBroker::Loop() {
  std::vector<pollfd> fds;
  std::vector<uint64_t> ids;
  int64_t nextTickMs = 0;
  while (!stopping_.load()) {
    fds.clear();
    ids.clear();
    int64_t now = NowMs();
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({listenFd_, static_cast<short>(now >= acceptPausedUntilMs_ ? POLLIN : 0), 0});
    int64_t wakeAt = now + 1000;
    // Frames waiting where poll does not see them: records TLS took off a
    // socket, or frames left over when a session's share of a turn ran out.
    bool buffered = false;
    for (auto& [id, s] : sessions_) {
      // Each turn grants every session kFramesPerTurn frames, so one busy client cannot starve the
      // rest.
      s->framesLeft = kFramesPerTurn;
      // Sessions that are closing, waiting on a login, or with full output are not read, which
      // pushes back on the client.
      short events = s->closing || s->loginPending || s->OutputFull() ? 0 : POLLIN;
      if (s->loginDeadlineMs > 0 && !s->info.loggedIn) wakeAt = std::min(wakeAt, s->loginDeadlineMs);
      if (s->handshaking) {
        // During a handshake, the session polls in the direction the TLS layer is waiting for.
        events = s->tls->WantsWrite() ? POLLOUT : POLLIN;
        wakeAt = std::min(wakeAt, s->handshakeDeadlineMs);
      } else {
        if (!s->out.empty()) events |= POLLOUT;
        if (events & POLLIN) buffered = buffered || s->backlog || (s->tls && s->tls->Pending());
      }
      fds.push_back({s->fd, events, 0});
      ids.push_back(id);
    }
    if (now < acceptPausedUntilMs_) wakeAt = std::min(wakeAt, acceptPausedUntilMs_);
    for (const auto& h : heldLogins_) wakeAt = std::min(wakeAt, h.dueMs);
    // Buffered input polls without waiting; otherwise the wait runs to the nearest deadline, at
    // most one second ahead.
    int timeout = buffered ? 0 : static_cast<int>(std::max<int64_t>(0, wakeAt - now));
    for (const auto& d : delayed_) {
      timeout = static_cast<int>(std::min<int64_t>(timeout, std::max<int64_t>(0, d.dueMs - now)));
    }
    if (options_.tickMs > 0) {
      // The first market step is scheduled one tickMs after the first turn.
      if (nextTickMs == 0) nextTickMs = now + options_.tickMs;
      timeout = static_cast<int>(std::min<int64_t>(timeout, std::max<int64_t>(0, nextTickMs - now)));
    }
    // The result of poll is not checked; on EINTR every revents is 0 and the turn simply runs its
    // timers.
    poll(fds.data(), fds.size(), timeout);
    // holding_ is set after poll, so everything this turn sends is held until EndTurn.
    holding_ = true;
    if (fds[0].revents & POLLIN) {
      DrainFd(wakeFd_);
      RunCommands();
    }
    if (fds[1].revents & POLLIN) AcceptAll();
    for (size_t i = 0; i < ids.size(); ++i) {
      auto it = sessions_.find(ids[i]);
      if (it == sessions_.end()) continue;
      Session& s = *it->second;
      short re = fds[i + 2].revents;
      if (s.handshaking) {
        if (re & (POLLIN | POLLOUT | POLLHUP | POLLERR)) ContinueHandshake(s);
        continue;
      }
      bool readable = !s.closing && !s.loginPending && !s.OutputFull();
      // Data already buffered in TLS or the decoder counts as readable even when the socket itself
      // reported nothing.
      if (readable && (s.backlog || (s.tls && s.tls->Pending()))) re |= POLLIN;
      s.backlog = false;
      if (re & POLLOUT) FlushSession(s);
      if (re & (POLLIN | POLLHUP | POLLERR)) {
        if (!readable) {
          // A session that is not being read can only report a hang-up or error here, and it is
          // closed.
          CloseSession(s, "hung up");
        } else {
          ReadSession(s);
        }
      }
    }
    RunDue();
    RunHeldLogins();
    CloseIdleSessions();
    // The market steps after the requests of the turn are served; a throwing step is logged so the
    // loop keeps running.
    if (options_.tickMs > 0 && NowMs() >= nextTickMs) {
      nextTickMs = NowMs() + options_.tickMs;
      try {
        trading_.Tick();
      } catch (const std::exception& e) {
        Log(std::string("market step failed: ") + e.what());
      }
    }
    // EndTurn runs before the sweep so that held output is settled while the sessions still exist.
    EndTurn();
    // Dead sessions are removed here: the trading core forgets them, their sockets are closed, and
    // the shared view drops them.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second->dead) {
        trading_.ForgetSession(it->first);
        close(it->second->fd);
        {
          std::lock_guard lock(mutex_);
          sessionView_.erase(it->first);
        }
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

}  // namespace vk::sim
