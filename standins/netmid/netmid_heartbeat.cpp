// The connected link between calls, on the link thread: the heartbeat
// (a ping after an interval without sending, silence watched) and the
// frames that come while no call is open.
#include "standins/netmid/netmid_core.h"

#include <poll.h>

namespace vk::netmid {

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

}  // namespace vk::netmid
