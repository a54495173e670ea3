// A scripted middleware for tests: each send, continuation, open or close
// takes the next scripted answer (result code and reply text); calls are
// recorded. A scripted answer can also block until the call's abort handle
// is signalled.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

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

}  // namespace vk
