// The rules of the certificate login, over a table of SafeEngine operations
// (the real SDK in the library, a recording fake in tests).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "standins/safeengine/safeengine.h"

namespace certplug {

struct SafeEngineApi {
  uint32_t (*initialSession)(SEH_SESSION*, int, const char*, const char*, int, int, const char*, const char*);
  uint32_t (*getSelfCertificate)(SEH_SESSION, int, const char*, const char*, unsigned char*, int*);
  uint32_t (*setConfiguration)(SEH_SESSION, int);
  uint32_t (*verifyCertificate)(SEH_SESSION, const unsigned char*, int);
  uint32_t (*getCertInfoByOid)(SEH_SESSION, const unsigned char*, int, const char*, char*, int*);
  uint32_t (*clearSession)(SEH_SESSION);
};

inline constexpr char kChannelCode[] = "conCert";
inline constexpr char kCustomerNumberOid[] = "1.2.156.1.8888.167";
inline constexpr char kUsbDevice[] = "usb1";
inline constexpr int kCertificateBufferSize = 2048;
inline constexpr int kAttributeBufferSize = 256;
inline constexpr size_t kMessageMax = 255;  // characters written by UsrCertVerifyFromUsb

const std::string& Caption();  // GBK

// The text of a SafeEngine error code; none for a code without one.
std::optional<std::string> MessageForCode(uint32_t code);

struct Outcome {
  bool verified = false;
  std::optional<std::string> message;  // GBK; none: leave the caller's buffer alone
};

// Opens a session, reads, verifies and compares; the session is closed on
// every path after it was opened.
Outcome VerifyFromUsb(const SafeEngineApi& api, const char* customerNo);

// The proxy refusal, or VerifyFromUsb.
Outcome Identify(const SafeEngineApi& api, const char* customerNo, int32_t proxyFlag);

// Copies `text` into a buffer of `size` bytes: at most size - 1 bytes, not
// splitting a GBK character, zero-terminated. Nothing when size is 0.
void CopyMessage(const std::string& text, char* buffer, size_t size);

}  // namespace certplug
