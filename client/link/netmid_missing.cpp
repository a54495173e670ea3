// Used when the build has no Netmid library: every call fails with a clear
// text, so a client built this way starts and reports the missing middleware.
#include <cstring>

#include "client/link/middleware.h"
#include "platform/gbk.h"

namespace vk {
namespace {

constexpr int kMissing = 1;
int Fail() { return kMissing; }
int FailOpen(int, const NmiOpenRecord*, int, int, int, const char*, char*, int, int) { return kMissing; }
int FailChannelText(int, const char*) { return kMissing; }
int FailChannel(int) { return kMissing; }
int FailSend(int, int, const char*, char*, NmiAbortHandle, int) { return kMissing; }
int NotConnected(int) { return 0; }
int ErrorText(int, char* text, int size) {
  if (size <= 0) return 0;
  const std::string& msg = GBK("通讯中间件不可用");
  std::strncpy(text, msg.c_str(), static_cast<size_t>(size) - 1);
  text[size - 1] = '\0';
  return 0;
}
int FailText(char*) { return kMissing; }
int FailInit(const NmiInitRecord*) { return kMissing; }

const MiddlewareApi kMissingApi = {FailInit, Fail,        Fail,  Fail,         Fail,      FailOpen, FailChannelText,
                                   FailChannel, FailSend, NotConnected, ErrorText, FailText, FailText};

}  // namespace

const MiddlewareApi* NetmidApi() { return &kMissingApi; }

}  // namespace vk
