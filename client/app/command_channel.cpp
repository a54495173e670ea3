/*
 * Uses per-user Unix sockets in a private folder to let a running instance take commands from
 * later launches and to let windows receive message frames. ChannelFolder yields a folder that the
 * effective user owns with mode 0700, or an empty string. Listener binds a socket there and runs
 * one thread that accepts peers one at a time, refuses any whose uid differs, and passes each
 * connection to a serve callback. The command path sends a fixed-size record and waits for a
 * one-byte ack. The controller path sends each Frame, a little-endian header ending at byte 28
 * followed by its data, over a fresh connection queued by SocketController's background thread.
 * ResolvePassword reads a secret line from a terminal with echo off or from a numbered descriptor.
 */
#include "client/app/command_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vk::cmdline {
namespace {

// A peer that stops sending mid-record is dropped after this long.
constexpr int kPeerTimeoutMs = 5000;

// lstat does not follow a symlink. The path must be a real directory owned by the effective user
// with mode exactly 0700, so 0755 is refused.
bool SafeFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

bool MakeSafeFolder(const std::string& path) {
  // An existing folder is accepted here and then checked exactly like a new one.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return SafeFolder(path);
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // Using >= keeps at least one zeroed byte after the path, so sun_path stays terminated.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

bool PeerUid(int fd, uid_t& uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // On Linux, SO_PEERCRED gives the uid of the process at the other end.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  uid = cred.uid;
  return true;
}

void SetTimeouts(int fd) {
  // 5000 ms becomes 5 seconds and 0 microseconds.
  timeval tv{kPeerTimeoutMs / 1000, (kPeerTimeoutMs % 1000) * 1000};
  // With these timeouts a stalled peer makes read or send fail, which ends ReadAll or WriteAll and
  // frees the single serving thread.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool ReadAll(int fd, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    // End of file before n bytes counts as failure, so a truncated record is never used.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* buf, size_t n) {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Connects to a socket of ours; the listening side must be the same user.
// A listener whose queue is full (it stopped accepting) makes a blocking
// connect wait for ever: the connect is tried without blocking, again every
// few milliseconds, for at most the peer time-out.
int ConnectOwn(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  bool connected = false;
  // About 501 tries, 10 ms apart. EAGAIN means the listener's queue is full; any other error, such
  // as no socket file or connection refused, ends the loop at once.
  for (int waited = 0; waited <= kPeerTimeoutMs; waited += 10) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      connected = true;
      break;
    }
    if (errno != EAGAIN && errno != EINTR) break;
    poll(nullptr, 0, 10);
  }
  uid_t uid = 0;
  // F_SETFL 0 clears O_NONBLOCK, so later reads and writes block up to the timeouts instead of
  // failing at once.
  if (!connected || !PeerUid(fd, uid) || uid != geteuid() || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return -1;
  }
  SetTimeouts(fd);
  return fd;
}

void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  // Least significant byte first: 0x0102 in 4 bytes gives 02 01 00 00.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint64_t GetLe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Largest copy-data accepted from the client (a trading-code list).
constexpr uint32_t kMaxFrameData = 1u << 20;

bool ReadFrame(int fd, Frame& f) {
  uint8_t h[kFrameHeaderSize];
  if (!ReadAll(fd, h, sizeof h)) return false;
  f.kind = static_cast<uint32_t>(GetLe(h, 4));
  f.number = static_cast<int32_t>(GetLe(h + 4, 4));
  f.first = static_cast<int64_t>(GetLe(h + 8, 8));
  f.second = static_cast<int64_t>(GetLe(h + 16, 8));
  uint32_t length = static_cast<uint32_t>(GetLe(h + 24, 4));
  // The length is checked before resize, so a bad header cannot make the buffer larger than 1 MiB.
  if (length > kMaxFrameData) return false;
  f.data.resize(length);
  return length == 0 || ReadAll(fd, f.data.data(), length);
}

bool SendFrame(const std::string& folder, int32_t window, const Frame& f) {
  // Each frame uses its own connection, because the listener reads one frame per connection.
  int fd = ConnectOwn(ControllerSocketPath(folder, window));
  if (fd < 0) return false;
  std::vector<uint8_t> bytes = EncodeFrame(f);
  bool ok = WriteAll(fd, bytes.data(), bytes.size());
  close(fd);
  return ok;
}

bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c;
  for (;;) {
    ssize_t r = read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    // End of file ends a line the same way '\n' does, so a last line without a newline, even an
    // empty one, is accepted.
    if (r == 0 || c == '\n') break;
    line += c;
    // The check comes after appending, so 257 characters fail. A trailing '\r' is then dropped so
    // CRLF input reads the same as LF.
    if (line.size() > 256) return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

std::string ChannelFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base;
  // The runtime directory is used only when it is absolute and itself passes SafeFolder. Otherwise
  // a /tmp folder named with the uid keeps users apart.
  if (runtime && *runtime == '/' && SafeFolder(runtime)) {
    base = std::string(runtime) + "/velkora60";
  } else {
    base = "/tmp/velkora60-" + std::to_string(geteuid());
  }
  // An empty string is the failure result; callers must check for it.
  return MakeSafeFolder(base) ? base : std::string();
}

std::string InstanceSocketPath(const std::string& folder) { return folder + "/instance.sock"; }
std::string ControllerSocketPath(const std::string& folder, int32_t window) {
  return folder + "/ctl-" + std::to_string(window) + ".sock";
}

std::vector<uint8_t> EncodeFrame(const Frame& f) {
  std::vector<uint8_t> out;
  out.reserve(kFrameHeaderSize + f.data.size());
  PutLe(out, f.kind, 4);
  PutLe(out, static_cast<uint32_t>(f.number), 4);
  PutLe(out, static_cast<uint64_t>(f.first), 8);
  PutLe(out, static_cast<uint64_t>(f.second), 8);
  PutLe(out, f.data.size(), 4);
  out.insert(out.end(), f.data.begin(), f.data.end());
  return out;
}

Listener::~Listener() { Close(); }

bool Listener::Open(const std::string& path, Serve serve, uid_t allowedUid) {
  sockaddr_un addr;
  // A Listener that is already open refuses a second Open.
  if (fd_ >= 0 || !FillAddress(path, addr)) return false;
  // A socket file left by an instance that died is replaced; one somebody
  // answers on belongs to a running instance.
  int probe = ConnectOwn(path);
  // Someone answering means another instance owns the path, so Open fails and leaves that
  // instance's file alone.
  if (probe >= 0) {
    close(probe);
    return false;
  }
  struct stat st;
  // Only a socket file is removed; any other file at the path makes bind fail.
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The wake pipe is made here so that Close can interrupt Run's poll.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    close(fd);
    return false;
  }
  chmod(path.c_str(), 0600);
  fd_ = fd;
  path_ = path;
  serve_ = std::move(serve);
  allowedUid_ = allowedUid;
  // The thread starts last because Run reads fd_, serve_ and allowedUid_.
  thread_ = std::thread([this] { Run(); });
  return true;
}

void Listener::Close() {
  if (fd_ < 0) return;
  char c = 0;
  (void)!write(wake_[1], &c, 1);
  if (thread_.joinable()) thread_.join();
  close(fd_);
  close(wake_[0]);
  close(wake_[1]);
  fd_ = -1;
  wake_[0] = wake_[1] = -1;
  // After fd_ is reset a second Close does nothing. Removing the file lets the next Open's probe
  // find no listener.
  unlink(path_.c_str());
}

void Listener::Run() {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is checked before accepting, so Close wins even while connections are waiting.
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    uid_t uid = 0;
    // Refused peers are counted in refused_. Accepted ones are served inline, so a second peer
    // waits until the first is done.
    if (!PeerUid(peer, uid) || uid != allowedUid_) {
      refused_.fetch_add(1);
      close(peer);
      continue;
    }
    SetTimeouts(peer);
    serve_(peer);
    close(peer);
  }
}

bool ListenForCommands(Listener& listener, const std::string& folder,
                       std::function<void(const CommandRecord&)> onCommand, uid_t allowedUid) {
  return listener.Open(
      InstanceSocketPath(folder),
      [onCommand = std::move(onCommand)](int fd) {
        CommandRecord record;
        // A short read drops the connection without an ack. The ack goes out before onCommand
        // runs, so the sender does not wait for the command's work.
        if (!ReadAll(fd, record.data(), record.size())) return;
        const uint8_t ack = 1;
        WriteAll(fd, &ack, 1);
        onCommand(record);
      },
      allowedUid);
}

bool FirstInstanceAnswers(const std::string& folder) {
  int fd = ConnectOwn(InstanceSocketPath(folder));
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool SendCommandToFirstInstance(const std::string& folder, const CommandRecord& record) {
  int fd = ConnectOwn(InstanceSocketPath(folder));
  if (fd < 0) return false;
  uint8_t ack = 0;
  // A short write, a missing ack or an ack other than 1 each count as failure.
  bool ok = WriteAll(fd, record.data(), record.size()) && ReadAll(fd, &ack, 1) && ack == 1;
  close(fd);
  return ok;
}

bool ListenAsController(Listener& listener, const std::string& folder, int32_t window,
                        std::function<void(const Frame&)> onFrame, uid_t allowedUid) {
  return listener.Open(
      ControllerSocketPath(folder, window),
      [onFrame = std::move(onFrame)](int fd) {
        Frame f;
        // A frame that fails ReadFrame is dropped without a call.
        if (ReadFrame(fd, f)) onFrame(f);
      },
      allowedUid);
}

SocketController::SocketController(std::string folder) : folder_(std::move(folder)) {
  thread_ = std::thread([this] { Run(); });
}

SocketController::~SocketController() {
  // Waits up to kFlushMs for queued frames to go out before the thread is stopped.
  Flush(kFlushMs);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool SocketController::Queue(int32_t window, Frame f) {
  {
    std::lock_guard lock(mutex_);
    // Frames beyond kMaxQueued, or queued while stopping, are refused and counted in dropped_.
    if (stopping_ || queue_.size() >= kMaxQueued) {
      ++dropped_;
      return false;
    }
    queue_.push_back({window, std::move(f)});
  }
  wake_.notify_all();
  return true;
}

void SocketController::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;  // what the flush did not send is given up
    auto [window, frame] = std::move(queue_.front());
    queue_.pop_front();
    // sending_ marks a frame in flight while the lock is released, so Flush does not report idle
    // between the pop and the end of the send.
    sending_ = true;
    lock.unlock();
    bool ok = SendFrame(folder_, window, frame);
    lock.lock();
    sending_ = false;
    if (!ok) ++dropped_;
    // Waiters are woken after every send; Flush's predicate decides whether it is done.
    idle_.notify_all();
  }
}

bool SocketController::Flush(int timeoutMs) {
  std::unique_lock lock(mutex_);
  // Returns false when the timeout passes before the queue is empty and nothing is being sent.
  return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return queue_.empty() && !sending_; });
}

int SocketController::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

bool SocketController::SendMessage(int32_t window, int32_t message, int64_t first, int64_t second) {
  Frame f;
  f.kind = kFrameMessage;
  f.number = message;
  f.first = first;
  f.second = second;
  return Queue(window, std::move(f));
}

bool SocketController::SendCopyData(int32_t window, int64_t sender, int32_t dataNumber,
                                    const std::vector<uint8_t>& data) {
  Frame f;
  f.kind = kFrameCopyData;
  f.number = dataNumber;
  f.first = sender;
  f.data = data;
  return Queue(window, std::move(f));
}

bool ReadSecretLine(int fd, std::string& line) {
  termios saved{};
  // Echo is turned off and the prompt shown only when fd is a terminal whose attributes can be
  // read; otherwise the line is simply read.
  bool tty = isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (tty) {
    // Echo off before asking: nothing typed after the prompt shows.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter still moves the cursor on
    tcsetattr(fd, TCSANOW, &quiet);
    static constexpr char kPrompt[] = "Password: ";
    // The prompt goes to the terminal descriptor itself, falling back to stderr.
    if (write(fd, kPrompt, sizeof kPrompt - 1) < 0 && write(STDERR_FILENO, kPrompt, sizeof kPrompt - 1) < 0) {
      // nowhere to ask: read anyway
    }
  }
  bool ok = ReadLine(fd, line);
  // Echo is restored even when the read failed.
  if (tty) tcsetattr(fd, TCSANOW, &saved);
  return ok;
}

bool ResolvePassword(const std::string& field, std::string& password) {
  if (field == kPasswordFromStdin) return ReadSecretLine(STDIN_FILENO, password);
  // A field starting with kPasswordFromFd names a descriptor to read the password from.
  if (field.rfind(kPasswordFromFd, 0) == 0) {
    char* end = nullptr;
    const char* digits = field.c_str() + std::strlen(kPasswordFromFd);
    long fd = std::strtol(digits, &end, 10);
    // The rest of the field must be all decimal digits from 0 to 1023. An empty number or one
    // followed by other characters is refused.
    if (end == digits || *end != '\0' || fd < 0 || fd > 1023) return false;
    bool ok = ReadLine(static_cast<int>(fd), password);
    // The named descriptor is closed after the read, whether or not the read succeeded.
    close(static_cast<int>(fd));
    return ok;
  }
  // Any other field is taken as the password itself.
  password = field;
  return true;
}

}  // namespace vk::cmdline
