/*
 * Builds the request and decodes the reply of the authentication exchange. Both directions copy
 * fields through an AuthMessageHeader image and convert numbers to or from big-endian.
 * ReplySignedBytes then rebuilds the 12 bytes the reply's signature covers from a reply that
 * ParseReply has filled and the challenge that was sent.
 */
#include "keyseal/auth_message.h"

#include <cstring>

#include "platform/byte_order.h"

namespace keyseal {

std::vector<uint8_t> BuildRequest(const Challenge& challenge, std::span<const uint8_t, kSignatureSize> signature,
                                  std::span<const uint8_t> certificate) {
  // The vector is sized for header plus certificate, so the total length written below counts the
  // body too: a 300-byte certificate gives 444 (0x1BC).
  std::vector<uint8_t> message(kHeaderSize + certificate.size());
  AuthMessageHeader h{};
  vk::WriteBigEndian16(h.type, kRequestType);
  vk::WriteBigEndian16(h.subType, 0);
  vk::WriteBigEndian32(h.totalLength, static_cast<uint32_t>(message.size()));
  std::memcpy(h.data, challenge.data(), kChallengeSize);
  std::memcpy(h.signature, signature.data(), kSignatureSize);
  std::memcpy(message.data(), &h, kHeaderSize);
  if (!certificate.empty()) std::memcpy(message.data() + kHeaderSize, certificate.data(), certificate.size());
  return message;
}

ReplyStatus ParseReply(std::span<const uint8_t> received, Reply& out) {
  // Resetting first means every early return leaves result -1 and handle 0, so a refused reply
  // never carries values from an earlier one.
  out = Reply{};
  if (received.size() < kHeaderSize) return ReplyStatus::kShort;
  AuthMessageHeader h;
  std::memcpy(&h, received.data(), kHeaderSize);
  out.totalLength = vk::ReadBigEndian32(h.totalLength);
  if (out.totalLength < kHeaderSize) return ReplyStatus::kLengthBelowHeader;
  if (out.totalLength > kMaxMessageSize) return ReplyStatus::kLengthAboveMax;
  // The raw result bytes are kept as received because the signature check works on exactly these
  // bytes.
  std::memcpy(out.resultBytes, h.data, 4);
  out.result = static_cast<int32_t>(vk::ReadBigEndian32(h.data));
  out.handle = vk::ReadBigEndian32(h.data + 4);
  std::memcpy(out.signature, h.signature, kSignatureSize);
  return ReplyStatus::kOk;
}

std::array<uint8_t, 12> ReplySignedBytes(const Reply& reply, const Challenge& challenge) {
  std::array<uint8_t, 12> bytes{};
  std::memcpy(bytes.data(), reply.resultBytes, 4);
  std::memcpy(bytes.data() + 4, challenge.data(), kChallengeSize);
  return bytes;
}

}  // namespace keyseal
