/*
 * Implements the middleware C function table by forwarding each entry to the one FakeMiddleware
 * stored in current. The constructor registers the table and the destructor clears it, so the
 * entries are only valid while an instance lives. Lifecycle entries append a name and return a
 * settable code. Open, relogin and send go through Answer, which records the call and pops the
 * next scripted answer under the mutex.
 */
#include "client/link/fake_middleware.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "protocol/functions.h"

namespace vk {

// A second instance would overwrite this, and destroying either one nulls it.
FakeMiddleware* FakeMiddleware::current = nullptr;

FakeMiddleware::FakeMiddleware() {
  current = this;
  SetMiddlewareApi(Api());
}

FakeMiddleware::~FakeMiddleware() {
  SetMiddlewareApi(nullptr);
  current = nullptr;
}

// Script replaces the whole queue, while Push appends one answer to it.
void FakeMiddleware::Script(std::vector<FakeAnswer> answers) {
  std::lock_guard lock(mutex);
  answers_.assign(answers.begin(), answers.end());
}

void FakeMiddleware::Push(FakeAnswer answer) {
  std::lock_guard lock(mutex);
  answers_.push_back(std::move(answer));
}

std::vector<FakeCall> FakeMiddleware::Calls() {
  std::lock_guard lock(mutex);
  return calls_;
}

int FakeMiddleware::SendCount() {
  std::lock_guard lock(mutex);
  int n = 0;
  // Only "send" calls are counted; open and relogin calls are not.
  for (const auto& c : calls_) n += c.op == "send";
  return n;
}

int FakeMiddleware::Answer(const std::string& op, int functionNo, const char* request, char* reply,
                           NmiAbortHandle abort) {
  FakeAnswer a;
  {
    // The lock covers only the record and the pop, so before() and a blocking wait run unlocked
    // and can call Calls or Push without deadlocking on the non-recursive mutex.
    std::lock_guard lock(mutex);
    calls_.push_back({op, functionNo, request ? request : ""});
    if (answers_.empty()) {
      // The reply stays empty, so the caller's buffer receives "".
      a.rc = 99;  // unscripted call
    } else {
      a = answers_.front();
      answers_.pop_front();
    }
  }
  if (a.before) a.before();
  // The wait treats the abort handle as a poll descriptor and gives up after 10 s. It returns rc,
  // or 42 when rc is 0, and never writes the reply.
  if (a.blockUntilAbort) {
    pollfd p{abort, POLLIN, 0};
    poll(&p, 1, 10000);
    return a.rc ? a.rc : 42;
  }
  // The reply is truncated to NMI_REPLY_CAPACITY - 1 characters and always terminated.
  if (reply) {
    std::strncpy(reply, a.reply.c_str(), NMI_REPLY_CAPACITY - 1);
    reply[NMI_REPLY_CAPACITY - 1] = '\0';
  }
  return a.rc;
}

namespace {

FakeMiddleware& F() { return *FakeMiddleware::current; }

int Init(const NmiInitRecord* r) {
  F().lastInit = *r;
  F().lifecycle.push_back("init");
  return F().initRc;
}
int Start() { F().lifecycle.push_back("start"); return F().startRc; }
int Stop() { F().lifecycle.push_back("stop"); return F().stopRc; }
int Kill() { F().lifecycle.push_back("kill"); return F().killRc; }
int CleanUp() { F().lifecycle.push_back("cleanup"); return F().cleanUpRc; }
int Open(int, const NmiOpenRecord*, int, int, int, const char* login, char* reply, int, int) {
  // Open and Relogin pass -1 as the abort handle; Relogin also passes a null reply, so nothing is
  // written back.
  return F().Answer("open", kFnLogin, login, reply, -1);
}
int Relogin(int, const char* record) { return F().Answer("relogin", 0, record, nullptr, -1); }
// Close only records "close" and returns closeRc; it does not consume a scripted answer.
int Close(int) {
  F().lifecycle.push_back("close");
  return F().closeRc;
}
int Send(int, int fn, const char* request, char* reply, NmiAbortHandle abort, int) {
  return F().Answer("send", fn, request, reply, abort);
}
int State(int) { return F().linkState; }
int ErrorText(int code, char* text, int size) {
  // For example, code 7 gives "fake error 7", cut to size - 1 characters.
  std::string t = code == 0 ? "ok" : "fake error " + std::to_string(code);
  std::strncpy(text, t.c_str(), static_cast<size_t>(size) - 1);
  text[size - 1] = '\0';
  return 0;
}
int Mac(char* text) {
  std::strcpy(text, F().mac.c_str());
  return 0;
}
int ClientId(char* text) {
  // The text is appended to what the caller's buffer already holds, so the buffer must already be
  // terminated.
  std::strcat(text, "-cid");
  return 0;
}

// Aggregate initialization, so the entries must follow the field order of MiddlewareApi.
const MiddlewareApi kFakeApi = {Init, Start, Stop, Kill, CleanUp, Open, Relogin, Close, Send, State, ErrorText, Mac, ClientId};

}  // namespace

const MiddlewareApi* FakeMiddleware::Api() { return &kFakeApi; }

int FakeLogBackend::SetFileMode(const std::string& dir, const std::string& prefix, const std::string& ext, int keep,
                                int limit) {
  std::lock_guard lock(mutex);
  // The arguments are joined with '|', so ("logs", "app", "txt", 3, 10) gives "logs|app|txt|3|10".
  mode = dir + "|" + prefix + "|" + ext + "|" + std::to_string(keep) + "|" + std::to_string(limit);
  return modeResult;
}

void FakeLogBackend::WriteLine(std::string_view line) {
  std::lock_guard lock(mutex);
  lines.emplace_back(line);
}

std::vector<std::string> FakeLogBackend::Lines() {
  std::lock_guard lock(mutex);
  return lines;
}

// Compares whole lines for exact equality against a locked copy.
bool FakeLogBackend::Has(const std::string& line) {
  auto l = Lines();
  return std::find(l.begin(), l.end(), line) != l.end();
}

}  // namespace vk
