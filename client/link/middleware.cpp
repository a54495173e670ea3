/*
 * Reaches the middleware through one function table, which falls back to NetmidApi() the first
 * time it is used when none was installed. Each call wrapper takes the reply through a local area
 * of NMI_REPLY_CAPACITY bytes and then copies it into the caller's buffer. On failure the
 * middleware's error text goes into that buffer instead, so the buffer always holds text to log.
 * Send and continuation calls share the abort event given to SetAbortEvent and reset it before
 * each call. The open record is built from the process-wide link record.
 */
#include "client/link/middleware.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "protocol/functions.h"

namespace vk {
namespace {

std::atomic<const MiddlewareApi*> g_api{nullptr};
// While null, calls pass the abort handle -1.
std::atomic<FdEvent*> g_abort{nullptr};
LinkRecord g_linkRecord{};

// Copies a middleware reply into the caller's area: the middleware promises
// at most NMI_REPLY_CAPACITY bytes; a larger caller area is cut there.
void CopyText(char* out, size_t size, const char* text) {
  // A zero-size area cannot even hold the NUL, so nothing is written.
  if (size == 0) return;
  // Bounded by size-1 so the NUL always fits: with size 4, "abcdef" becomes "abc".
  size_t len = strnlen(text, size - 1);
  std::memmove(out, text, len);
  out[len] = '\0';
}

NmiAbortHandle ResetAbort() {
  FdEvent* e = g_abort.load();
  if (!e) return -1;
  // Clears any earlier signal so it cannot cancel this new call.
  e->ResetEvent();
  return e->fd();
}

// The middleware's send takes no size: it always gets a full reply area and
// the text is copied into the caller's buffer afterwards.
bool CallSend(int functionNo, const char* request, char* reply, size_t size) {
  char area[NMI_REPLY_CAPACITY];
  area[0] = '\0';
  NmiAbortHandle abort = ResetAbort();
  int rc = Middleware().send(0, functionNo, request, area, abort, -2);
  if (rc != 0) {
    // On failure the caller's reply holds the error text for this code.
    MiddlewareErrorText(rc, reply, size);
    return false;
  }
  // Forces a NUL so CopyText's strnlen stays inside the area.
  area[sizeof area - 1] = '\0';
  CopyText(reply, size, area);
  return true;
}

}  // namespace

void SetMiddlewareApi(const MiddlewareApi* api) { g_api.store(api); }

const MiddlewareApi& Middleware() {
  const MiddlewareApi* api = g_api.load();
  if (!api) {
    api = NetmidApi();
    g_api.store(api);
  }
  return *api;
}

void SetAbortEvent(FdEvent* event) { g_abort.store(event); }

LinkRecord& GetLinkRecord() { return g_linkRecord; }

NmiOpenRecord BuildOpenRecord(const LinkRecord& link) {
  NmiOpenRecord open;
  std::memset(&open, 0, sizeof open);
  int used = 0;
  for (const auto& entry : link.servers) {
    // Skipped entries close the gap: if entries 0 and 2 are in use, they fill positions 0 and 1.
    if (entry.inUse == 0) continue;
    NmiServerEntry& out = open.servers[used++];
    // Cut to one byte short of the field; the memset supplies the NUL.
    std::memcpy(out.address, entry.address, std::min(sizeof out.address - 1, strnlen(entry.address, sizeof entry.address)));
    out.port = entry.port;
  }
  // With the switch at 0 or below, the proxy fields stay zero from the memset.
  if (link.proxySwitch > 0) {
    open.useProxy = 1;
    std::memcpy(open.proxyAddress, link.proxyAddress, strnlen(link.proxyAddress, sizeof link.proxyAddress));
    open.proxyPort = link.proxyPort;
    std::memcpy(open.proxyUser, link.proxyUser, strnlen(link.proxyUser, sizeof link.proxyUser));
    std::memcpy(open.proxyPassword, link.proxyPassword, strnlen(link.proxyPassword, sizeof link.proxyPassword));
  }
  return open;
}

void MiddlewareErrorText(int code, char* text, size_t size) {
  if (size == 0) return;
  char area[1024] = {0};
  Middleware().errorText(code, area, static_cast<int>(sizeof area));
  area[sizeof area - 1] = '\0';
  CopyText(text, size, area);
}

bool OpenWithLogin(const char* loginRequest, char* reply, size_t size) {
  NmiOpenRecord open = BuildOpenRecord(GetLinkRecord());
  char area[NMI_REPLY_CAPACITY];
  area[0] = '\0';
  int rc = Middleware().open(0, &open, 1257, 0, 0, loginRequest, area, 0, -2);
  std::memset(&open, 0, sizeof open);  // holds the proxy password
  bool ok = rc == 0;
  if (ok) {
    area[sizeof area - 1] = '\0';
    CopyText(reply, size, area);
  } else {
    MiddlewareErrorText(rc, reply, size);
  }
  // Logs success and failure the same way, since reply holds either the reply or the error text.
  WriteLogLine("NMI_Open return:[%s]", reply);
  return ok;
}

bool SendRequest(int functionNo, const char* request, char* reply, size_t size) {
  bool ok = CallSend(functionNo, request, reply, size);
  WriteLogLine("SendToServer return:[%s]", reply);
  return ok;
}

bool QueryNext(char* reply, size_t size) {
  // The "0" header repeats the current sequence number instead of taking a new one.
  std::string continuation = BuildRequestHeader("0");
  bool ok = CallSend(0, continuation.c_str(), reply, size);
  WriteLogLine("QueryNext return:[%s]", reply);
  return ok;
}

bool CloseWithLogout(const char* logoutRequest, char* reply, size_t size) {
  // Close is attempted only after the logout send succeeds; otherwise reply holds the send's error
  // text and the link stays open.
  if (!SendRequest(kFnLogout, logoutRequest, reply, size)) return false;
  int rc = Middleware().close(0);
  char text[1024];
  // The close code's text is looked up for the log even when the code is 0.
  MiddlewareErrorText(rc, text, sizeof text);
  WriteLogLine("NMI_Close return:[%s]", text);
  return rc == 0;
}

}  // namespace vk
