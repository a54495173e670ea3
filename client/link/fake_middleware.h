// A scripted middleware for tests: each send, continuation, open or close
// takes the next scripted answer (result code and reply text); calls are
// recorded. A scripted answer can also block until the call's abort handle
// is signalled.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client/link/link.h"
#include "client/link/middleware.h"

namespace vk {

struct FakeCall {
  std::string op;  // "open", "send", "close", "relogin"
  int functionNo = 0;
  std::string request;
};

struct FakeAnswer {
  int rc = 0;
  std::string reply;
  bool blockUntilAbort = false;  // wait for the abort handle, then fail with rc
  // Runs on the calling (worker) thread before the answer is given: where a
  // test lets the user-interface thread act in the middle of a request.
  std::function<void()> before;
};

class FakeMiddleware {
 public:
  FakeMiddleware();
  ~FakeMiddleware();

  void Script(std::vector<FakeAnswer> answers);
  void Push(FakeAnswer answer);
  std::vector<FakeCall> Calls();
  int SendCount();

  int initRc = 0, startRc = 0, stopRc = 0, killRc = 0, cleanUpRc = 0, closeRc = 0;
  int linkState = 5;
  std::string mac = "00:16:3e:aa:bb:cc";
  std::vector<std::string> lifecycle;  // "init", "start", "stop", "kill", "cleanup"
  NmiInitRecord lastInit{};

  static FakeMiddleware* current;
  static const MiddlewareApi* Api();

  // Internal, used by the C entry points.
  int Answer(const std::string& op, int functionNo, const char* request, char* reply, NmiAbortHandle abort);
  std::mutex mutex;

 private:
  std::deque<FakeAnswer> answers_;
  std::vector<FakeCall> calls_;
};

// A log backend that keeps the lines in memory.
class FakeLogBackend : public LogBackend {
 public:
  int SetFileMode(const std::string& dir, const std::string& prefix, const std::string& ext, int keep,
                  int limit) override;
  int OpenLogFile(const std::string&) override { return openResult; }
  void WriteLine(std::string_view line) override;
  void WriteData(const void*, size_t n) override {
    std::lock_guard lock(mutex);
    dataBytes += n;
  }
  void Flush() override {
    std::lock_guard lock(mutex);
    ++flushes;
  }
  std::vector<std::string> Lines();
  bool Has(const std::string& line);

  std::mutex mutex;
  std::string mode;
  int modeResult = 1, openResult = 1;
  std::vector<std::string> lines;
  size_t dataBytes = 0;
  int flushes = 0;
};

}  // namespace vk
