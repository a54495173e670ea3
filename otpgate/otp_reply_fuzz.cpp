// libFuzzer target: reply reassembly and decryption from arbitrary bytes.
// The first input byte picks the dynamic password; the rest is the byte
// stream the server would send.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "otpgate/otp_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vk::otp;
  if (size < 1) return 0;
  static const char* const kPasswords[] = {"123456", "9999999999", "0", "4294967296"};
  const std::string password = kPasswords[data[0] % 4];
  const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);

  size_t pos = 0;
  std::string raw;
  bool ok = ReceiveReply(
      [&](char* dst, size_t n) {
        if (stream.size() - pos < n) return false;
        std::memcpy(dst, stream.data() + pos, n);
        pos += n;
        return true;
      },
      raw);
  if (!ok) return 0;
  if (raw.size() > kMaxReply) __builtin_trap();

  // Exactly the 2,000 bytes the caller promises, so any write past them is caught.
  std::unique_ptr<char[]> out(new char[kMaxReply]);
  std::memset(out.get(), 0, kMaxReply);
  int result = FinishVerification(raw, password, out.get());
  if (raw.compare(0, 5, "ERROR") == 0 && result != 0) __builtin_trap();
  if (result != 0) {
    // A verified reply is a text of at most 158 bytes.
    if (memchr(out.get(), 0, kMaxPlainLength + 1) == nullptr) __builtin_trap();
    if (std::strncmp(out.get(), "ERROR", 5) == 0) __builtin_trap();
  }
  return 0;
}
