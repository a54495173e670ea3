// How instances and the controlling program reach each other on this host.
//
// Everything lives in one private folder: "$XDG_RUNTIME_DIR/velkora60" (or
// "/tmp/velkora60-<uid>" without a usable runtime folder), mode 0700 and
// owned by the user; anything else there is refused.
//
// - The first instance listens on "instance.sock". A later instance connects
//   and writes the 796-byte command record as it is; the first instance
//   answers one byte (1) once it has the whole record.
// - The controlling program's "window" (field 13 of the command, a number)
//   is its own socket "ctl-<window>.sock" in the same folder. The client
//   connects to it for every message and writes one frame, little-endian:
//       u32 kind (1 message, 2 copy-data), i32 number (message or data
//       number), i64 first parameter, i64 second parameter, u32 length,
//       then `length` bytes (copy-data only).
// Both ends check the peer's user id (SO_PEERCRED): only the same user can
// hand the client a command or hear from it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/app/command_line.h"

namespace vk::cmdline {

// Exit statuses of velkora60-ctl (its README lists them); a later client
// instance whose command did not reach the first one exits with
// kExitClientFailed.
enum CtlExit : int {
  kExitDone = 0,            // done: start ended normally with every order placed; order/quit handed over
  kExitToolFailed = 1,      // the tool could not do its part (runtime folder, listening, starting the client)
  kExitUsage = 2,           // wrong verb, options or values (a value holding '|')
  kExitRunning = 3,         // start: a client already runs, nothing was started; order/quit: no client runs
  kExitClientFailed = 4,    // start: the client ended without its end message; order/quit: not handed over
  kExitNotPlaced = 5,       // start: an order was reported not placed
  kExitUnknown = 6,         // start: an order's outcome was still unknown when the client ended
};

constexpr uint32_t kFrameMessage = 1;
constexpr uint32_t kFrameCopyData = 2;
constexpr size_t kFrameHeaderSize = 28;

// The private folder (made when missing); empty when it cannot be had
// safely (not ours, not 0700, a symbolic link).
std::string ChannelFolder();
std::string InstanceSocketPath(const std::string& folder);
std::string ControllerSocketPath(const std::string& folder, int32_t window);

struct Frame {
  uint32_t kind = 0;
  int32_t number = 0;
  int64_t first = 0, second = 0;
  std::vector<uint8_t> data;
};
std::vector<uint8_t> EncodeFrame(const Frame& frame);

// A listening socket whose accepted peers must carry `allowedUid`; each
// accepted peer is handed to `serve` on the listener's thread.
class Listener {
 public:
  using Serve = std::function<void(int fd)>;
  Listener() = default;
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // Binds `path` (a stale socket nobody answers on is replaced; a live one
  // is left alone and Open fails) and starts the thread.
  bool Open(const std::string& path, Serve serve, uid_t allowedUid);
  void Close();
  // Peers turned away by the user-id check so far.
  int refused() const { return refused_.load(); }

 private:
  void Run();
  std::string path_;
  Serve serve_;
  uid_t allowedUid_ = 0;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<int> refused_{0};
};

// The first instance's end: every whole record received goes to `onCommand`
// (on the listener's thread).
bool ListenForCommands(Listener& listener, const std::string& folder,
                       std::function<void(const CommandRecord&)> onCommand, uid_t allowedUid);
// Whether a first instance listens (same user) in the folder.
bool FirstInstanceAnswers(const std::string& folder);
// A later instance's end: true once the first instance has the record.
bool SendCommandToFirstInstance(const std::string& folder, const CommandRecord& record);

// The controlling program's end: each frame received goes to `onFrame`.
bool ListenAsController(Listener& listener, const std::string& folder, int32_t window,
                        std::function<void(const Frame&)> onFrame, uid_t allowedUid);

// The client's side of the controlling program. The messages are sent by a
// thread of its own, in the order they were given: the caller (the request
// worker reporting an order's outcome) never waits for the controlling
// program, which may be slow, stuck or gone. SendMessage and SendCopyData
// only queue (false when the queue is full: the message is dropped and
// counted). Each message is one connection, given up after the peer
// time-out. The destructor waits a little for the queue to drain, so the
// end message leaves before the client exits.
class SocketController : public Controller {
 public:
  explicit SocketController(std::string folder);
  ~SocketController() override;
  SocketController(const SocketController&) = delete;
  SocketController& operator=(const SocketController&) = delete;
  bool SendMessage(int32_t window, int32_t message, int64_t first, int64_t second) override;
  bool SendCopyData(int32_t window, int64_t sender, int32_t dataNumber, const std::vector<uint8_t>& data) override;
  // Waits until every queued message has been sent (or given up); false
  // on time-out.
  bool Flush(int timeoutMs);
  // Messages dropped so far (queue full, or the controller did not take them).
  int dropped() const;

  static constexpr size_t kMaxQueued = 1024;
  static constexpr int kFlushMs = 3000;

 private:
  bool Queue(int32_t window, Frame f);
  void Run();

  std::string folder_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::pair<int32_t, Frame>> queue_;
  bool sending_ = false;
  bool stopping_ = false;
  int dropped_ = 0;
  std::thread thread_;
};

// The password field may name a safer source than the command line:
// "@stdin" (one line of standard input) or "@fd:N" (one line of the
// inherited descriptor N, closed afterwards). Other texts are the password
// itself. False when the source cannot be read.
constexpr char kPasswordFromStdin[] = "@stdin";
constexpr char kPasswordFromFd[] = "@fd:";
bool ResolvePassword(const std::string& field, std::string& password);
// How "@stdin" reads its line from `fd`: from a terminal it first writes
// the prompt "Password: " and reads with the echo off (the terminal is set
// back afterwards); from a pipe or file it just reads.
bool ReadSecretLine(int fd, std::string& line);

}  // namespace vk::cmdline
