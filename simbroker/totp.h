// Time-based one-time passwords (RFC 6238 over RFC 4226): HMAC-SHA1 of the
// 30-second step number under the account's secret, cut to 6 decimal digits.
// Any standard authenticator given the same base32 secret shows the same
// code (for example `oathtool --totp -b SECRET`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::sim {

inline constexpr int64_t kTotpStepSeconds = 30;
inline constexpr int kTotpDigits = 6;
// Shortest secret taken, in bytes (RFC 4226 asks for at least 128 bits).
inline constexpr size_t kMinTotpSecretBytes = 16;

// RFC 4648 base32 (A-Z, 2-7; lower case, blanks and '=' padding allowed).
// nullopt on any other character or a dangling partial byte of set bits.
std::optional<std::vector<uint8_t>> DecodeBase32(std::string_view text);

// The step number of a Unix time.
inline int64_t TotpStep(int64_t unixSeconds) { return unixSeconds / kTotpStepSeconds; }
// The 6-digit code of `step` under `secret`, with leading zeros.
std::string TotpCode(const std::vector<uint8_t>& secret, int64_t step);

}  // namespace vk::sim
