#include "simbroker/login_gate.h"

#include <algorithm>

#include "platform/secret.h"
#include "protocol/login_proof.h"
#include "simbroker/server_internal.h"

namespace vk::sim {
namespace {

// Keys are kept short: a customer number from the wire may be long junk.
constexpr size_t kMaxKeyBytes = 64;
// Above this many keys, keys whose wait has passed are dropped.
constexpr size_t kMaxKeys = 50000;

// A customer's failures count per address they came from: guessing from one
// address never delays the customer's own login from another.
std::string CustomerKey(const std::string& customerNo, const std::string& peer) {
  return "c:" + customerNo.substr(0, kMaxKeyBytes) + "@" + peer.substr(0, kMaxKeyBytes);
}
std::string PeerKey(const std::string& peer) { return "p:" + peer.substr(0, kMaxKeyBytes); }

}  // namespace

int64_t LoginBackoff::Delay(int failures) const {
  if (failures <= 0) return 0;
  int64_t d = baseMs_;
  for (int i = 1; i < failures && d < maxMs_; ++i) d *= 2;
  return std::min(d, maxMs_);
}

LoginBackoff::State* LoginBackoff::Get(const std::string& key, int64_t nowMs) {
  auto it = keys_.find(key);
  if (it == keys_.end()) return nullptr;
  if (nowMs - it->second.touchedMs > forgetMs_ && it->second.notBeforeMs <= nowMs) {
    keys_.erase(it);
    return nullptr;
  }
  return &it->second;
}

int64_t LoginBackoff::Due(const std::string& customerNo, const std::string& peer, int64_t nowMs) {
  int64_t due = nowMs;
  for (State* s : {Get(CustomerKey(customerNo, peer), nowMs), Get(PeerKey(peer), nowMs)}) {
    if (s) due = std::max(due, s->notBeforeMs);
  }
  return due;
}

int64_t LoginBackoff::Reserve(const std::string& customerNo, const std::string& peer, int64_t nowMs) {
  int64_t due = Due(customerNo, peer, nowMs);
  State* keys[] = {Get(CustomerKey(customerNo, peer), nowMs), Get(PeerKey(peer), nowMs)};
  // Attempts waiting behind a back-off are let through one per back-off.
  for (State* s : keys) {
    if (s && s->failures > 0) {
      s->notBeforeMs = due + Delay(s->failures);
      s->touchedMs = nowMs;
    }
  }
  return due;
}

int LoginBackoff::Failed(const std::string& customerNo, const std::string& peer, int64_t nowMs) {
  if (keys_.size() >= kMaxKeys) Prune(nowMs);
  int customerFailures = 0;
  for (const std::string& key : {CustomerKey(customerNo, peer), PeerKey(peer)}) {
    State* s = Get(key, nowMs);
    if (!s) s = &keys_[key];
    ++s->failures;
    s->notBeforeMs = std::max(s->notBeforeMs, nowMs + Delay(s->failures));
    s->touchedMs = nowMs;
    if (key[0] == 'c') customerFailures = s->failures;
  }
  return customerFailures;
}

void LoginBackoff::Succeeded(const std::string& customerNo, const std::string& peer) {
  keys_.erase(CustomerKey(customerNo, peer));
  keys_.erase(PeerKey(peer));
}

void LoginBackoff::Prune(int64_t nowMs) {
  for (auto it = keys_.begin(); it != keys_.end();) {
    bool expired = nowMs - it->second.touchedMs > forgetMs_ && it->second.notBeforeMs <= nowMs;
    it = expired ? keys_.erase(it) : std::next(it);
  }
  if (keys_.size() < kMaxKeys) return;
  // Still full (someone tries many customer numbers): keep only the keys
  // that hold a wait now.
  for (auto it = keys_.begin(); it != keys_.end();) {
    it = it->second.notBeforeMs <= nowMs ? keys_.erase(it) : std::next(it);
  }
}

HashPool::HashPool(int threads, size_t maxQueued) : maxQueued_(maxQueued) {
  threads = std::max(threads, 1);
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

HashPool::~HashPool() { Stop(); }

bool HashPool::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= maxQueued_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void HashPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void HashPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

// ---- the broker's login path ----

// The preparation reads the stored hashes on the loop; a hashing thread
// checks and hashes; back on the loop the handler runs with the results.
bool SimBroker::BeginSecretWork(Session& s, bool isLogin, uint32_t id, const std::string& record, int fn,
                                const HandlerRegistry::Entry& entry, int delayMs) {
  auto work = std::make_shared<SecretWork>();
  {
    RequestContext prep(*this, s.info, record, fn);
    entry.secrets(prep, *work);
  }
  uint64_t sessionId = s.info.id;
  uint32_t rounds = options_.passwordRounds;
  auto job = [this, work, rounds, sessionId, isLogin, id, record, fn, entry, delayMs] {
    for (const auto& c : work->checks) work->right.push_back(!c.stored.empty() && VerifyPassword(c.secret, c.stored));
    for (const auto& t : work->toHash) work->hashes.push_back(HashPassword(t, rounds));
    for (auto& c : work->checks) WipeSecret(c.secret);
    for (auto& t : work->toHash) WipeSecret(t);
    Command c;
    c.kind = Command::Kind::Run;
    c.run = [this, work, sessionId, isLogin, id, record, fn, entry, delayMs] {
      auto it = sessions_.find(sessionId);
      if (it == sessions_.end() || it->second->dead) return;
      Session& session = *it->second;
      session.loginPending = false;
      RunHandler(session, isLogin, id, record, fn, entry, delayMs, work.get());
      ReadSession(session);
    };
    Post(std::move(c));
  };
  s.loginPending = true;  // reads nothing else meanwhile, as during a login
  if (!hashPool_->Submit(std::move(job))) {
    s.loginPending = false;
    SendReply(s, id, RefusalText(kCodeBusy, GBK("服务器忙，请稍后再试")), false, delayMs);
    return false;
  }
  return true;
}

// A login is checked in three steps: a wait while failed logins of the same
// customer or peer hold a back-off (RunHeldLogins), the password check on a
// hashing thread (CheckPassword), and back on the loop the handler's reply
// (FinishLogin). The session reads nothing else meanwhile.
void SimBroker::BeginLogin(Session& s, bool isLogin, uint32_t id, const std::string& record, int delayMs) {
  PendingLogin login;
  login.sessionId = s.info.id;
  login.peerIp = s.info.peerIp;
  login.isLogin = isLogin;
  login.frameId = id;
  login.delayMs = delayMs;
  login.record = record;
  int64_t now = NowMs();
  login.dueMs = backoff_.Reserve(GetTrimmedField(record, RequestHeader::kCustomerNo), s.info.peerIp, now);
  s.loginPending = true;
  if (login.dueMs > now) {
    heldLogins_.push_back(std::move(login));
    return;
  }
  CheckPassword(s, std::move(login));
}

void SimBroker::RunHeldLogins() {
  if (heldLogins_.empty()) return;
  int64_t now = NowMs();
  std::vector<PendingLogin> due;
  for (auto it = heldLogins_.begin(); it != heldLogins_.end();) {
    if (it->dueMs <= now) {
      due.push_back(std::move(*it));
      it = heldLogins_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& login : due) {
    auto it = sessions_.find(login.sessionId);
    if (it == sessions_.end() || it->second->dead) continue;
    // Refused at once: the session goes on with what it sent after.
    if (!CheckPassword(*it->second, std::move(login))) ReadSession(*it->second);
  }
}

bool SimBroker::CheckPassword(Session& s, PendingLogin login) {
  std::string customerNo = GetTrimmedField(login.record, RequestHeader::kCustomerNo);
  std::string stored = accounts_.PasswordHash(customerNo);
  uint32_t rounds = options_.passwordRounds;
  auto job = [this, login, stored, rounds]() mutable {
    // A second factor's proof may follow the password (login_proof.h).
    std::string password = SplitPasswordField(GetTrimmedField(login.record, RequestHeader::kSecret)).password;
    std::call_once(dummyHashOnce_, [this, rounds] { dummyHash_ = HashPassword("", rounds); });
    bool right = VerifyPassword(password, stored.empty() ? dummyHash_ : stored) && !stored.empty();
    // A hash made with fewer iterations than today's is replaced while the
    // password is at hand.
    std::string newHash;
    if (right && PasswordHashIterations(stored) < rounds) newHash = HashPassword(password, rounds);
    WipeSecret(password);
    Command c;
    c.kind = Command::Kind::Run;
    c.run = [this, login, right, stored, newHash] { FinishLogin(login, right, stored, newHash); };
    Post(std::move(c));
  };
  if (!hashPool_->Submit(std::move(job))) {
    s.loginPending = false;
    Log("session " + std::to_string(s.info.id) + " from " + s.info.peerIp + ": login of " + LogSafe(customerNo) +
        " refused: too many logins waiting");
    SendReply(s, login.frameId, RefusalText(kCodeLoginFailed, GBK("登录请求过多，请稍后再试")), false, login.delayMs);
    return false;
  }
  return true;
}

void SimBroker::FinishLogin(PendingLogin login, bool passwordRight, const std::string& storedHash,
                            const std::string& newHash) {
  std::string customerNo = GetTrimmedField(login.record, RequestHeader::kCustomerNo);
  auto it = sessions_.find(login.sessionId);
  Session* s = it == sessions_.end() || it->second->dead ? nullptr : it->second.get();
  if (!passwordRight) {
    int failures = backoff_.Failed(customerNo, login.peerIp, NowMs());
    Log("session " + std::to_string(login.sessionId) + " from " + login.peerIp + ": login of " +
        LogSafe(customerNo) + " refused: wrong customer number or password (" + std::to_string(failures) +
        " in a row)");
    if (!s) return;
    s->loginPending = false;
    SendReply(*s, login.frameId, RefusalText(kCodeLoginFailed, GBK("客户号或密码错误")), false, login.delayMs);
    ReadSession(*s);
    return;
  }
  backoff_.Succeeded(customerNo, login.peerIp);
  if (!newHash.empty()) accounts_.ReplacePasswordHash(customerNo, storedHash, newHash);
  if (!s) return;
  s->loginPending = false;
  HandlerRegistry::Entry entry;
  if (handlers_.Find(kFnLogin, entry)) {
    RunHandler(*s, login.isLogin, login.frameId, login.record, kFnLogin, entry, login.delayMs);
  } else {
    SendReply(*s, login.frameId, UnknownFunctionRefusal(std::to_string(kFnLogin)), false, login.delayMs);
  }
  ReadSession(*s);
}

}  // namespace vk::sim
