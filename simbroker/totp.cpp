/*
 * Decodes Base32 secrets and computes six-digit one-time codes from an HMAC-SHA1 of a step
 * counter.
 */
#include "simbroker/totp.h"

#include <nettle/hmac.h>

#include <cstdio>

namespace vk::sim {

std::optional<std::vector<uint8_t>> DecodeBase32(std::string_view text) {
  std::vector<uint8_t> out;
  uint32_t buffer = 0;
  int bits = 0;
  bool padding = false;
  // Letters are accepted in either case, spaces and tabs are skipped, and the first '=' starts the
  // padding.
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    if (padding) return std::nullopt;  // data after the padding
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a';
    else if (c >= '2' && c <= '7') v = c - '2' + 26;
    else return std::nullopt;
    buffer = (buffer << 5) | static_cast<uint32_t>(v);
    bits += 5;
    // Each byte is emitted once 8 bits are buffered, so at most 12 bits are ever held.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  // For example, "MY" gives 10 bits, 0110011000: that makes byte 0x66 with two leftover zero bits.
  // An empty text decodes to an empty vector.
  if (buffer != 0) return std::nullopt;  // left-over bits must be zero
  return out;
}

std::string TotpCode(const std::vector<uint8_t>& secret, int64_t step) {
  uint8_t counter[8];
  // The step is written as an 8-byte big-endian counter.
  for (int i = 7; i >= 0; --i) {
    counter[i] = static_cast<uint8_t>(step & 0xFF);
    step >>= 8;
  }
  hmac_sha1_ctx ctx;
  hmac_sha1_set_key(&ctx, secret.size(), secret.data());
  hmac_sha1_update(&ctx, sizeof counter, counter);
  uint8_t mac[SHA1_DIGEST_SIZE];
  hmac_sha1_digest(&ctx, sizeof mac, mac);
  // Dynamic truncation (RFC 4226 5.3).
  int offset = mac[SHA1_DIGEST_SIZE - 1] & 0x0F;
  uint32_t value = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) | (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                   (static_cast<uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  char code[16];
  // The value is below 2^31; it is reduced modulo 10^6 and zero-padded, so 1234 gives "001234".
  std::snprintf(code, sizeof code, "%06u", value % 1000000u);
  return code;
}

}  // namespace vk::sim
