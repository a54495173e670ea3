// The TLS transport of the broker's sessions: the handshake of a new
// connection; records are read and written through the session's
// tlslink::Session once it is done.
#include "simbroker/server_internal.h"

namespace vk::sim {

void SimBroker::ContinueHandshake(Session& s) {
  auto step = s.tls->Handshake();
  if (step == tlslink::Session::Step::WantRead || step == tlslink::Session::Step::WantWrite) return;
  if (step == tlslink::Session::Step::Failed) {
    CloseSession(s, "TLS handshake failed: " + s.tls->LastError());
    return;
  }
  s.handshaking = false;
  bool resumed = s.tls->Resumed();
  {
    std::lock_guard lock(mutex_);
    ++tlsHandshakes_;
    if (resumed) ++resumedHandshakes_;
  }
  Log("session " + std::to_string(s.info.id) + ": TLS 1.3" + (resumed ? ", resumed" : ""));
  FlushSession(s);
  ReadSession(s);
}

}  // namespace vk::sim
