// Certplug exports over the certificate-login rules and the real SafeEngine.
#include "certplug/certplug.h"

#include <cstring>

#include "certplug/cert_login.h"

namespace {

// SDK entry points passed to every Identify and VerifyFromUsb call, so the login rules run against
// the real SafeEngine functions.
const certplug::SafeEngineApi kSafeEngine{SEH_InitialSession,  SEH_GetSelfCertificate, SEH_SetConfiguration,
                                          SEH_VerifyCertificate, SEH_GetCertInfoByOID,  SEH_ClearSession};

}  // namespace

extern "C" {

int32_t GetCaption(char* buffer, uint16_t size) {
  if (!buffer || size == 0) return 0;
  const std::string& caption = certplug::Caption();
  // At most size - 1 bytes are copied so the zero always fits. For the 19-byte caption, size 5
  // copies 4, size 19 copies 18, and size 20 or more copies all 19.
  size_t n = caption.size() < size ? caption.size() : size - 1u;
  std::memcpy(buffer, caption.data(), n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

int32_t GetWTFS(char* buffer, uint16_t size) {
  // sizeof counts the array's terminating zero, so either the whole code with its zero is written
  // or nothing is.
  if (!buffer || size < sizeof certplug::kChannelCode) return 0;
  std::memcpy(buffer, certplug::kChannelCode, sizeof certplug::kChannelCode);
  return 1;
}

int32_t UsePassword(void) { return 0; }
int32_t DefaultIP(void) { return 1; }

int32_t IdendifyArgument(const void*, const void*, const char* customerNo, const void*, int32_t proxyFlag,
                         const void*, const void*, char* message, uint16_t messageSize) {
  // No exception may cross the C boundary. Any failure reads as "not verified", and the message
  // buffer is left as it was.
  try {
    certplug::Outcome out = certplug::Identify(kSafeEngine, customerNo, proxyFlag);
    if (out.message) certplug::CopyMessage(*out.message, message, messageSize);
    return out.verified ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

bool UsrCertVerifyFromUsb(const char* customerNo, char* message) {
  try {
    certplug::Outcome out = certplug::VerifyFromUsb(kSafeEngine, customerNo);
    // No buffer size is passed in, so the message is cut to kMessageMax bytes plus the zero.
    if (out.message) certplug::CopyMessage(*out.message, message, certplug::kMessageMax + 1);
    return out.verified;
  } catch (...) {
    return false;
  }
}

}  // extern "C"
