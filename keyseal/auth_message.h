// The authentication message exchanged with the authentication server.
//
//   offset size
//        0    2  message type (request: 1)
//        2    2  second type field (request: 0)
//        4    4  total length: 144 + body length, at most 2,048
//        8    8  request: the challenge; reply: result (4) then handle (4)
//       16  128  signature
//      144    n  body; request: the customer certificate (DER); reply: unused
//
// All numbers big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace keyseal {

struct AuthMessageHeader {
  uint8_t type[2];
  uint8_t subType[2];
  uint8_t totalLength[4];
  uint8_t data[8];
  uint8_t signature[128];
};
static_assert(offsetof(AuthMessageHeader, type) == 0);
static_assert(offsetof(AuthMessageHeader, subType) == 2);
static_assert(offsetof(AuthMessageHeader, totalLength) == 4);
static_assert(offsetof(AuthMessageHeader, data) == 8);
static_assert(offsetof(AuthMessageHeader, signature) == 16);
static_assert(sizeof(AuthMessageHeader) == 144);

inline constexpr size_t kHeaderSize = sizeof(AuthMessageHeader);
inline constexpr size_t kMaxMessageSize = 2048;
inline constexpr size_t kMaxCertificateSize = kMaxMessageSize - kHeaderSize;  // 1,904
inline constexpr size_t kChallengeSize = 8;
inline constexpr size_t kSignatureSize = 128;
inline constexpr uint16_t kRequestType = 1;

using Challenge = std::array<uint8_t, kChallengeSize>;

// The request: header with the challenge and its signature, then the
// certificate. The certificate must be at most kMaxCertificateSize bytes.
std::vector<uint8_t> BuildRequest(const Challenge& challenge, std::span<const uint8_t, kSignatureSize> signature,
                                  std::span<const uint8_t> certificate);

struct Reply {
  uint8_t resultBytes[4] = {};  // as received
  int32_t result = -1;
  uint32_t handle = 0;
  uint8_t signature[kSignatureSize] = {};
  uint32_t totalLength = 0;
};

enum class ReplyStatus {
  kOk,
  kShort,              // fewer bytes than a header
  kLengthBelowHeader,  // the length field cannot cover its own header
  kLengthAboveMax,     // the length field exceeds 2,048
};

ReplyStatus ParseReply(std::span<const uint8_t> received, Reply& out);

// The 12 bytes the server signs: its 4 result bytes, then the challenge.
std::array<uint8_t, 12> ReplySignedBytes(const Reply& reply, const Challenge& challenge);

}  // namespace keyseal
