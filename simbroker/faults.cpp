// Fault injection: faults set per function number, answers they replace,
// sessions dropped on request and report bursts cut short.
#include <algorithm>

#include "platform/byte_order.h"
#include "simbroker/server_internal.h"

namespace vk::sim {

void SimBroker::SetFault(int functionNo, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[functionNo] = std::move(fault);
}

void SimBroker::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

bool SimBroker::TakeFault(int functionNo, Fault& out) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(functionNo);
  if (it == faults_.end() || it->second.times == 0) return false;
  if (it->second.skip > 0) {
    --it->second.skip;
    return false;
  }
  out = it->second;
  if (it->second.times > 0) --it->second.times;
  return true;
}

size_t SimBroker::DropSessions(const std::string& customerNo) {
  Command c;
  c.kind = Command::Kind::Drop;
  c.all = customerNo.empty();
  c.customerNo = customerNo;
  size_t n = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, info] : sessionView_) {
      if (c.all || info.customerNo == customerNo) ++n;
    }
  }
  Post(std::move(c));
  return n;
}

void SimBroker::DropAfterReports(const std::string& customerNo, int reports) {
  std::lock_guard lock(mutex_);
  dropAfterReports_[customerNo] = std::max(reports, 0);
}

// A fault set for the request's function: true when it took the request
// (dropped, refused, answered with an oversized frame); otherwise `delay`
// holds the answer's delay, and a fault after the handler is noted on the
// session for RunHandler.
bool SimBroker::FaultBeforeHandler(Session& s, int fn, uint32_t id, int& delay) {
  Fault fault;
  s.answerFaulted = false;
  bool faulted = TakeFault(fn, fault);
  if (faulted && fault.afterHandler) {
    // Served as usual; RunHandler replaces the answer.
    s.answerFaulted = true;
    s.answerFault = fault;
  } else if (faulted) {
    if (fault.dropSession) {
      CloseSession(s, "fault: drop on function " + std::to_string(fn));
      return true;
    }
    if (fault.oversizedFrame > 0) {
      // A header announcing more than any client takes, then a few bytes.
      std::string bytes = wire::EncodeFrame(FrameType::Reply, 0, id, "");
      WriteBigEndian32(bytes.data() + 8, fault.oversizedFrame);
      bytes += std::string(64, 'x');
      s.out += bytes;
      s.closing = true;
      FlushSession(s);
      return true;
    }
    if (fault.refuse) {
      SendReply(s, id, RefusalText(fault.code, fault.text), false, fault.delayMs);
      return true;
    }
    delay = fault.delayMs;
  }
  return false;
}

// A fault on the continuation of a multi-row answer (function 0).
bool SimBroker::FaultOnContinuation(Session& s, uint32_t id, int& delay) {
  Fault fault;
  if (TakeFault(0, fault)) {
    if (fault.dropSession) {
      CloseSession(s, "fault: drop on continuation");
      return true;
    }
    if (fault.refuse) {
      SendReply(s, id, RefusalText(fault.code, fault.text), false, fault.delayMs);
      return true;
    }
    delay = fault.delayMs;
  }
  return false;
}

}  // namespace vk::sim
