// What a function handler sees of the broker: the request, its answers,
// the handler registry and the push hub.
#include "platform/secret.h"
#include "simbroker/server_internal.h"

namespace vk::sim {

// ---- RequestContext ----

std::string RequestContext::Field(int n) const { return std::string(reader_.Field(n)); }
// Reads field n through the reader with surrounding blanks removed; Field above returns it
// untrimmed.
std::string RequestContext::TrimmedField(int n) const { return reader_.TrimmedText(n); }
AccountStore& RequestContext::accounts() { return broker_.accounts(); }
Database& RequestContext::db() { return broker_.db(); }
PushHub& RequestContext::push() { return broker_.push(); }
TradingCore& RequestContext::trading() { return broker_.trading(); }

// Each answer replaces any earlier one, so the last Reply, Refuse or ReplyRows of a handler is
// what counts; clearing hasRows_ marks the answer as a single record.
void RequestContext::Reply(std::string text) {
  answered_ = true;
  hasRows_ = false;
  reply_ = std::move(text);
}

// Values are appended to a success record in the order given. If they do not fit in one record,
// the answer becomes an internal-error refusal that is logged, not a cut-off record.
void RequestContext::ReplyOk(const std::vector<std::string>& gbkValues) {
  RecordWriter w = SuccessReply();
  for (const auto& v : gbkValues) w.Add(v);
  if (w.overflowed()) {
    broker_.Log("function " + std::to_string(functionNo_) + ": reply longer than a record, refused");
    return Refuse(kCodeInternal, GBK("服务器内部错误"));
  }
  Reply(w.Take());
}

void RequestContext::Refuse(int code, std::string_view gbkText) { Reply(RefusalText(code, gbkText)); }

void RequestContext::ReplyRows(std::vector<std::string> rows) {
  answered_ = true;
  hasRows_ = true;
  // The first record carries only the row count; the rows themselves are kept apart in rows_.
  reply_ = SuccessReply().Add(static_cast<long long>(rows.size())).Take();
  rows_ = std::move(rows);
}

// loginAccepted_ is set beside the session state; MarkLoggedOut clears only loggedIn.
void RequestContext::MarkLoggedIn(const std::string& customerNo) {
  session_.loggedIn = true;
  session_.customerNo = customerNo;
  loginAccepted_ = true;
}

void RequestContext::MarkLoggedOut() { session_.loggedIn = false; }

// ---- HandlerRegistry ----

void HandlerRegistry::Register(int functionNo, Handler handler, bool needsLogin, SecretPrep secrets) {
  std::lock_guard lock(mutex_);
  // Registering a number a second time replaces its entry, which is why RegisterReferenceHandlers
  // checks Has first and leaves an existing handler in place.
  entries_[functionNo] = Entry{std::move(handler), needsLogin, std::move(secrets)};
}

// Clear-text secrets gathered for checking or hashing are wiped when the work object goes away, on
// every return path.
SecretWork::~SecretWork() {
  for (auto& c : checks) WipeSecret(c.secret);
  for (auto& t : toHash) WipeSecret(t);
}

bool HandlerRegistry::Has(int functionNo) const {
  std::lock_guard lock(mutex_);
  return entries_.count(functionNo) != 0;
}

bool HandlerRegistry::Find(int functionNo, Entry& out) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(functionNo);
  if (it == entries_.end()) return false;
  // The entry is copied out under the lock, so the caller can run the handler without holding
  // mutex_.
  out = it->second;
  return true;
}

// ---- PushHub ----

size_t PushHub::Push(const std::string& customerNo, const std::vector<std::string>& texts) {
  // The command is marked as a report if any text's field 4 is an order, cancel or trade report
  // code. The count is taken from sessionView_ when the call is made, while delivery happens later
  // through Post, so it is the number of matching sessions at queueing time.
  SimBroker::Command c;
  c.kind = SimBroker::Command::Kind::Push;
  c.customerNo = customerNo;
  c.payload = wire::EncodePushTexts(texts);
  for (const auto& t : texts) {
    long code = GetFieldNumber(t, 4);
    c.report = c.report || code == kPushOrderReport || code == kPushCancelReport || code == kPushTradeReport;
  }
  size_t n = 0;
  {
    std::lock_guard lock(broker_.mutex_);
    for (const auto& [id, info] : broker_.sessionView_) {
      if (info.loggedIn && info.customerNo == customerNo) ++n;
    }
  }
  broker_.Post(std::move(c));
  return n;
}

// Same as Push, but every logged-in session is counted and the report mark stays unset.
size_t PushHub::PushAll(const std::vector<std::string>& texts) {
  SimBroker::Command c;
  c.kind = SimBroker::Command::Kind::Push;
  c.all = true;
  c.payload = wire::EncodePushTexts(texts);
  size_t n = 0;
  {
    std::lock_guard lock(broker_.mutex_);
    for (const auto& [id, info] : broker_.sessionView_) {
      if (info.loggedIn) ++n;
    }
  }
  broker_.Post(std::move(c));
  return n;
}

// Goes to one session by id, with no count and no report mark.
void PushHub::PushToSession(uint64_t sessionId, const std::vector<std::string>& texts) {
  SimBroker::Command c;
  c.kind = SimBroker::Command::Kind::Push;
  c.sessionId = sessionId;
  c.payload = wire::EncodePushTexts(texts);
  broker_.Post(std::move(c));
}

}  // namespace vk::sim
