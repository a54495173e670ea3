// The simulated broker: one process serving many client sessions over
// Netmid's wire protocol (standins/netmid/wire.h).
//
// One event-loop thread accepts connections, reads frames, runs the
// function handlers and writes replies and pushes. Other threads (tests,
// the market simulator of later work) talk to it through the thread-safe
// calls below: Push, fault injection, dropping sessions, Stop.
//
// Function handlers are registered by function number. A handler gets a
// RequestContext: the request text and its fields, the session (its
// logged-in customer), the account store, the database and the push hub,
// and answers with exactly one of Reply, ReplyOk, Refuse or ReplyRows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol/functions.h"
#include "protocol/record.h"
#include "simbroker/accounts.h"
#include "simbroker/database.h"
#include "simbroker/login_gate.h"
#include "simbroker/trading.h"

namespace vk::tlslink {
class Credentials;
class TicketKey;
}  // namespace vk::tlslink

namespace vk::sim {

// Refusal codes of the back end (reply field 5).
using vk::kCodeLinkError;                  // 999: failure between middleware and back end
constexpr int kCodeLoginFailed = 1001;     // customer number or password wrong, or too many logins at once
constexpr int kCodeUnknownFunction = 9001; // function number not served
constexpr int kCodeMalformed = 9002;       // request not a well-formed record
constexpr int kCodeNotLoggedIn = 9003;     // session has no login
constexpr int kCodeWrongCustomer = 9004;   // header customer number not the session's
constexpr int kCodeNoMoreRows = 9005;      // continuation without a row left
constexpr int kCodeBusy = 9006;            // the password threads are all taken
constexpr int kCodeInternal = 9009;        // handler failed

struct SessionInfo {
  uint64_t id = 0;
  std::string peerIp;
  bool loggedIn = false;
  std::string customerNo;  // of the login (empty before)
};

class PushHub;
class SimBroker;

// Password work a request needs before its handler runs, done on the
// broker's hashing threads so the event loop never hashes: the secrets the
// request carries checked against their stored hashes, and new secrets
// hashed. The function's preparation fills `checks` and `toHash` on the
// loop (it reads the stored hashes); the handler then reads `right` and
// `hashes`. The typed secrets are wiped once the work is done.
struct SecretWork {
  struct Check {
    std::string secret;  // as typed (GBK)
    std::string stored;  // the stored hash ("" : never right)
  };
  std::vector<Check> checks;
  std::vector<std::string> toHash;  // new secrets (GBK)
  std::vector<bool> right;          // one per check
  std::vector<std::string> hashes;  // one per new secret
  ~SecretWork();
};

class RequestContext {
 public:
  // The request record (GBK) and its function number (field 4).
  const std::string& request() const { return request_; }
  int functionNo() const { return functionNo_; }
  // Field n of the request, raw or trimmed.
  std::string Field(int n) const;
  std::string TrimmedField(int n) const;
  const SessionInfo& session() const { return session_; }
  // The customer of this session's login (empty before login).
  const std::string& customerNo() const { return session_.customerNo; }

  AccountStore& accounts();
  Database& db();
  PushHub& push();
  TradingCore& trading();
  SimBroker& broker() { return broker_; }
  // The password work of a function registered with a preparation (null
  // otherwise), done before the handler runs.
  const SecretWork* secrets() const { return secrets_; }

  // Answers. `text` is a whole reply record (GBK).
  void Reply(std::string text);
  // "A|||Y|" followed by each value closed by '|'. Values are GBK; a
  // character holding '|' is replaced (see WireText).
  void ReplyOk(const std::vector<std::string>& gbkValues);
  // "A|||N|<code>|<text>|".
  void Refuse(int code, std::string_view gbkText);
  // Multi-row answer: head "A|||Y|<n>|" now, then one row per continuation.
  // Each row is a whole record text.
  void ReplyRows(std::vector<std::string> rows);

  // Login bookkeeping (the login handler): the session belongs to this
  // customer from now on; the reply to the login frame is marked accepted.
  void MarkLoggedIn(const std::string& customerNo);
  void MarkLoggedOut();

 private:
  friend class SimBroker;
  RequestContext(SimBroker& broker, SessionInfo& session, std::string request, int functionNo)
      : broker_(broker), session_(session), request_(std::move(request)), reader_(request_), functionNo_(functionNo) {}

  SimBroker& broker_;
  SessionInfo& session_;
  std::string request_;
  RecordReader reader_;  // over request_: the separators are found once per request
  int functionNo_;
  bool answered_ = false;
  std::string reply_;
  bool hasRows_ = false;
  std::vector<std::string> rows_;
  bool loginAccepted_ = false;
  const SecretWork* secrets_ = nullptr;
};

// The order fields of a request (place, park), trimmed; the layout `L`
// numbers them.
template <class L>
OrderRequest OrderRequestOf(const RequestContext& ctx) {
  OrderRequest r;
  r.exchange = ctx.TrimmedField(L::kExchange);
  r.contract = ctx.TrimmedField(L::kContract);
  r.buySell = ctx.TrimmedField(L::kBuySell);
  r.openClose = ctx.TrimmedField(L::kOpenClose);
  r.hedge = ctx.TrimmedField(L::kHedge);
  r.quantity = ctx.TrimmedField(L::kQuantity);
  r.price = ctx.TrimmedField(L::kPrice);
  r.tradeCode = ctx.TrimmedField(L::kTradeCode);
  r.seat = ctx.TrimmedField(L::kSeat);
  return r;
}

using Handler = std::function<void(RequestContext&)>;

// Function number -> handler.
class HandlerRegistry {
 public:
  // Prepares a request's password work on the loop (see SecretWork).
  using SecretPrep = std::function<void(RequestContext&, SecretWork&)>;
  struct Entry {
    Handler handler;
    bool needsLogin = true;
    SecretPrep secrets;
  };
  void Register(int functionNo, Handler handler, bool needsLogin = true, SecretPrep secrets = {});
  bool Has(int functionNo) const;
  // Copy of the entry (handlers may be registered while serving).
  bool Find(int functionNo, Entry& out) const;

 private:
  mutable std::mutex mutex_;
  std::map<int, Entry> entries_;
};

// Sends pushed records to the sessions of a customer (thread-safe).
class PushHub {
 public:
  explicit PushHub(SimBroker& broker) : broker_(broker) {}
  // One push frame with these GBK texts to every logged-in session of the
  // customer; returns the number of sessions reached.
  size_t Push(const std::string& customerNo, const std::vector<std::string>& texts);
  size_t PushAll(const std::vector<std::string>& texts);
  // One push frame to one session (when it is logged in).
  void PushToSession(uint64_t sessionId, const std::vector<std::string>& texts);

 private:
  SimBroker& broker_;
};

// Faults a test sets per function number (0: the continuation of a
// multi-row answer).
struct Fault {
  int delayMs = 0;             // answer this much later (the session keeps serving)
  bool refuse = false;         // refuse with code/text instead of running the handler
  int code = 0;                // refusal code (999: link failure behind the middleware)
  std::string text;            // refusal text (GBK)
  bool dropSession = false;    // close the connection instead of answering
  uint32_t oversizedFrame = 0; // answer with a frame header announcing this many bytes, then close
  // The handler runs first and what it did stays (an order placed is
  // stored and reported); only then does the refusal or the drop replace
  // its answer: the back end accepted, the client never hears it.
  bool afterHandler = false;
  int skip = 0;                // requests that pass untouched before it hits (rows of a query, for 0)
  int times = -1;              // how many requests it hits (-1: until cleared)
};

struct BrokerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: an ephemeral port (read it with Port())
  std::string dbPath = ":memory:";
  std::string seedPath;  // optional seed file
  // TLS 1.3 on every connection with this certificate and key (PEM files,
  // both or neither); neither: plain TCP.
  std::string tlsCertFile;
  std::string tlsKeyFile;
  // Where the broker's own lines go (no secrets are ever written); null: nowhere.
  std::function<void(const std::string&)> log;
  // Market simulator: seed of its random walk, and a step every `tickMs`
  // (0: only when a test calls Tick).
  uint64_t marketSeed = 20240709;
  int tickMs = 0;
  // Trading date YYYYMMDD ("": the stored one, else today).
  std::string tradingDate;

  // Connections served at once; one more is told so and closed.
  int maxSessions = 1000;
  // Connections from one address that are not logged in (TLS handshakes
  // included); one more from that address is told so and closed, so one
  // address cannot take the places of everyone else.
  int maxPendingPerAddress = 32;
  // A TLS handshake not done this long after connecting is closed.
  int tlsHandshakeTimeoutMs = 10000;
  // A connection that has not logged in this long after connecting (or
  // after its logout) is closed.
  int loginTimeoutMs = 30000;
  // Iterations of the password hashes made now (seed import, re-hashing a
  // weaker stored hash after a login). Tests lower it to stay fast.
  uint32_t passwordRounds = kPasswordIterations;
  // Threads that check passwords (0: one per core), and the logins that may
  // wait for one (beyond that a login is refused at once as too many). A
  // session has at most one login waiting, so the default never refuses a
  // customer while session places are left.
  int hashThreads = 0;
  int maxQueuedLogins = 1000;
  // Back-off after failed logins, per customer number and address and per
  // address:
  // base * 2^(failures-1), at most max.
  int loginBackoffMs = 1000;
  int loginBackoffMaxMs = 8000;
  // Proofs of the verification servers (login_proofs.h); without them an
  // account that needs a second factor cannot log in.
  std::shared_ptr<LoginProofs> loginProofs;
};

class SimBroker {
 public:
  explicit SimBroker(BrokerOptions options);
  ~SimBroker();
  SimBroker(const SimBroker&) = delete;
  SimBroker& operator=(const SimBroker&) = delete;

  // Opens the database, imports the seed, registers the built-in handlers,
  // listens and starts the event loop.
  bool Start(std::string& error);
  void Stop();
  uint16_t Port() const { return port_.load(); }
  // Iterations of the password hashes made now.
  uint32_t passwordRounds() const { return options_.passwordRounds; }
  LoginProofs* loginProofs() const { return options_.loginProofs.get(); }

  HandlerRegistry& handlers() { return handlers_; }
  // The back-off of the passwords requests carry besides the login's (funds,
  // bank, old passwords): the handlers slow wrong ones down as logins are.
  // Loop thread only.
  LoginBackoff& secretBackoff() { return secretBackoff_; }
  AccountStore& accounts() { return accounts_; }
  Database& db() { return db_; }
  PushHub& push() { return push_; }
  // The trading core belongs to the event-loop thread: reach it from other
  // threads through WithTrading.
  TradingCore& trading() { return trading_; }

  // Runs `fn` on the event-loop thread and waits for it (directly when
  // called on that thread or before Start).
  void WithTrading(const std::function<void(TradingCore&)>& fn);
  // Market steps and end of day, on the loop thread.
  void Tick(int steps = 1);
  void RollDay();

  // Fault injection.
  void SetFault(int functionNo, Fault fault);
  void ClearFaults();
  // Closes every connection of a customer ("" : every connection); returns
  // how many were closed.
  size_t DropSessions(const std::string& customerNo = {});
  // Closes the customer's sessions right after their next `reports` pushed
  // order, cancel or trade reports (a burst cut short: what follows is not
  // sent to them). Other pushes (quotes, notices) do not count.
  void DropAfterReports(const std::string& customerNo, int reports);

  // Observation for tests.
  size_t SessionCount(const std::string& customerNo = {}) const;  // logged-in sessions ("" : all connections)
  int LoginCount(const std::string& customerNo) const;           // accepted logins so far
  int RequestCount(int functionNo) const;                        // requests that reached dispatch
  int TlsHandshakes() const;                                     // TLS sessions set up, resumed ones included
  int ResumedHandshakes() const;                                 // of those, resumed from a ticket
  // Waits until pred() holds (checked every few ms); false on time-out.
  static bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

 private:
  friend class RequestContext;
  friend class PushHub;
  struct Session;
  struct Delayed;
  struct Command;
  struct PendingLogin;

  void Loop();
  void Post(Command command);
  void Log(const std::string& line);
  void AcceptAll();
  bool ShedConnection();
  void ReadSession(Session& s);
  bool ProcessFrames(Session& s);
  void HandleFrame(Session& s, uint32_t type, uint8_t flags, uint32_t id, const std::string& payload);
  void Dispatch(Session& s, bool isLogin, uint32_t id, const std::string& record);
  void RunHandler(Session& s, bool isLogin, uint32_t id, const std::string& record, int fn,
                  const HandlerRegistry::Entry& entry, int delayMs, const SecretWork* secrets = nullptr);
  // A request with password work: the session reads nothing else until its
  // handler has run. False when the work could not be queued (refused).
  bool BeginSecretWork(Session& s, bool isLogin, uint32_t id, const std::string& record, int fn,
                       const HandlerRegistry::Entry& entry, int delayMs);
  void BeginLogin(Session& s, bool isLogin, uint32_t id, const std::string& record, int delayMs);
  // False when the login was refused at once (too many waiting).
  bool CheckPassword(Session& s, PendingLogin login);
  void FinishLogin(PendingLogin login, bool passwordRight, const std::string& storedHash,
                   const std::string& newHash);
  void RunHeldLogins();
  void CloseIdleSessions();
  void EndTurn();
  void HoldOutput(Session& s);
  int PendingFrom(const std::string& ip) const;
  void SendFrame(Session& s, uint8_t type, uint8_t flags, uint32_t id, std::string_view payload);
  void SendReply(Session& s, uint32_t id, std::string_view text, bool loginAccepted, int delayMs);
  void CloseSession(Session& s, const std::string& why);
  void ContinueHandshake(Session& s);
  void FlushSession(Session& s);
  bool TakeFault(int functionNo, Fault& out);
  bool FaultBeforeHandler(Session& s, int fn, uint32_t id, int& delay);
  bool FaultOnContinuation(Session& s, uint32_t id, int& delay);
  void RegisterBuiltins();
  void RunCommands();
  void RunDue();

  BrokerOptions options_;
  Database db_;
  AccountStore accounts_{db_};
  HandlerRegistry handlers_;
  PushHub push_{*this};
  TradingCore trading_{db_, push_};

  std::atomic<uint16_t> port_{0};
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int spareFd_ = -1;  // given up to accept-and-close when descriptors run out
  std::unique_ptr<HashPool> hashPool_;
  std::unique_ptr<tlslink::Credentials> tlsIdentity_;  // null: plain TCP
  std::unique_ptr<tlslink::TicketKey> tlsTickets_;
  // Checked against when the customer is unknown, so both cost the same.
  std::once_flag dummyHashOnce_;
  std::string dummyHash_;
  std::thread loop_;
  std::atomic<bool> stopping_{false};
  bool started_ = false;

  // Shared with other threads.
  mutable std::mutex mutex_;
  std::map<int, Fault> faults_;
  std::map<std::string, int> dropAfterReports_;  // customer -> reports still sent
  std::vector<Command> commands_;
  std::map<std::string, int> loginCounts_;
  std::map<int, int> requestCounts_;
  int tlsHandshakes_ = 0, resumedHandshakes_ = 0;
  std::map<uint64_t, SessionInfo> sessionView_;  // copy of every session's info

  // Loop thread only.
  std::map<uint64_t, std::unique_ptr<Session>> sessions_;
  std::vector<Delayed> delayed_;
  uint64_t nextSessionId_ = 1;
  LoginBackoff backoff_{1000, 8000};
  LoginBackoff secretBackoff_{1000, 8000};  // wrong funds, bank and old passwords
  std::vector<PendingLogin> heldLogins_;  // waiting out a back-off
  // While a turn of the loop runs, new output is held until the turn's
  // writes are durable (see EndTurn).
  bool holding_ = false;
  std::vector<uint64_t> heldSessions_;
  int64_t acceptPausedUntilMs_ = 0;
  int64_t lastAcceptLogMs_ = 0;
};

}  // namespace vk::sim
