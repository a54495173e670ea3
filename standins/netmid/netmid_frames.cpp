// Frames on the connection: writing whole frames, reading what the socket
// has into the decoder and handling each frame that comes out of it.
#include "standins/netmid/netmid_core.h"

#include <poll.h>
#include <sys/socket.h>
#include <cerrno>
#include <cstring>

namespace vk::netmid {

ssize_t ConnRecv(Conn& c, char* buffer, size_t size) {
  if (c.tls) return c.tls->Recv(buffer, size);
  for (;;) {
    ssize_t n = recv(c.fd, buffer, size, 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
  }
}

bool Core::SendBytes(Conn& conn, const char* data, size_t size) {
  const char* p = data;
  size_t left = size;
  int64_t deadline = NowMs() + cfg_.callTimeoutMs;
  while (left > 0) {
    ssize_t n;
    bool wouldBlock = false;
    if (conn.tls) {
      n = conn.tls->Send(p, left);
      wouldBlock = n == -1;
    } else {
      n = send(conn.fd, p, left, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (wouldBlock) {
      int64_t wait = deadline - NowMs();
      if (wait <= 0) return false;
      pollfd pf{conn.fd, POLLOUT, 0};
      poll(&pf, 1, static_cast<int>(wait));
      continue;
    }
    return false;
  }
  return true;
}

bool Core::SendFrame(Conn& conn, FrameType type, uint32_t id, std::string_view payload) {
  std::string bytes = wire::EncodeFrame(type, 0, id, payload);
  bool ok = SendBytes(conn, bytes.data(), bytes.size());
  // The frame may hold a password: leave no copy behind.
  std::memset(bytes.data(), 0, bytes.size());
  if (ok) lastSendMs_ = NowMs();
  return ok;
}

const char* Core::LostWhy(int rc) {
  return rc == NMI_ERR_FRAME_TOO_LARGE ? "frame too large"
         : rc == NMI_ERR_PROTOCOL      ? "protocol error"
                                       : "connection closed";
}

bool Core::HandleFrame(wire::Frame& frame, int& rc) {
  switch (frame.type) {
    case FrameType::Reply: {
      // Read by the calling thread itself (a call holds the connection until
      // it ends), which looks at cmd_ after every read: nothing to wake.
      std::lock_guard lock(mu_);
      if (cmd_.kind == CmdKind::Send && cmd_.sent && !cmd_.done && frame.id == cmd_.id) {
        cmd_.done = true;
        if (frame.payload.size() > wire::kMaxRecordBytes) {
          cmd_.rc = NMI_ERR_REPLY_TOO_LONG;
        } else {
          cmd_.rc = NMI_OK;
          cmd_.reply.assign(frame.payload.c_str());
        }
      }
      return true;  // otherwise a reply to an abandoned call: dropped
    }
    case FrameType::Push:
      return QueuePush(frame, rc);
    case FrameType::Error:
      Log("the server ends the connection: %s", frame.payload.c_str());
      rc = NMI_ERR_LINK_LOST;
      return false;
    case FrameType::Pong:
    default:
      return true;
  }
}

bool Core::DrainDecoder(int& rc) {
  for (;;) {
    wire::Frame frame;
    auto r = decoder_.Next(frame);
    if (r == wire::FrameDecoder::Result::NeedMore) return true;
    if (r == wire::FrameDecoder::Result::Failed) {
      if (decoder_.error() == wire::DecodeError::TooLarge) {
        Log("frame of %u bytes from the server refused (limit %zu), connection closed", decoder_.refusedLength(),
            cfg_.maxFramePayload);
        rc = NMI_ERR_FRAME_TOO_LARGE;
      } else {
        Log("%s from the server, connection closed", wire::DecodeErrorName(decoder_.error()));
        rc = NMI_ERR_PROTOCOL;
      }
      return false;
    }
    if (!HandleFrame(frame, rc)) return false;
  }
}

bool Core::ReadFrames(int& rc) {
  char chunk[16384];
  for (;;) {
    ssize_t n = ConnRecv(conn_, chunk, sizeof chunk);
    if (n == 0 || n == -2) {
      if (n == -2 && conn_.tls) Log("TLS read failed: %s", conn_.tls->LastError().c_str());
      rc = NMI_ERR_LINK_LOST;
      return false;
    }
    if (n < 0) return true;
    lastRecvMs_ = NowMs();
    decoder_.Append(chunk, static_cast<size_t>(n));
    if (!DrainDecoder(rc)) return false;
    // A short plain read emptied the socket; TLS reads one record at a time
    // and goes on until nothing is left.
    if (!conn_.tls && static_cast<size_t>(n) < sizeof chunk) return true;
  }
}

}  // namespace vk::netmid
