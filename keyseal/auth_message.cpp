#include "keyseal/auth_message.h"

#include <cstring>

namespace keyseal {
namespace {

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t GetU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

std::vector<uint8_t> BuildRequest(const Challenge& challenge, std::span<const uint8_t, kSignatureSize> signature,
                                  std::span<const uint8_t> certificate) {
  std::vector<uint8_t> message(kHeaderSize + certificate.size());
  AuthMessageHeader h{};
  PutU16(h.type, kRequestType);
  PutU16(h.subType, 0);
  PutU32(h.totalLength, static_cast<uint32_t>(message.size()));
  std::memcpy(h.data, challenge.data(), kChallengeSize);
  std::memcpy(h.signature, signature.data(), kSignatureSize);
  std::memcpy(message.data(), &h, kHeaderSize);
  if (!certificate.empty()) std::memcpy(message.data() + kHeaderSize, certificate.data(), certificate.size());
  return message;
}

ReplyStatus ParseReply(std::span<const uint8_t> received, Reply& out) {
  out = Reply{};
  if (received.size() < kHeaderSize) return ReplyStatus::kShort;
  AuthMessageHeader h;
  std::memcpy(&h, received.data(), kHeaderSize);
  out.totalLength = GetU32(h.totalLength);
  if (out.totalLength < kHeaderSize) return ReplyStatus::kLengthBelowHeader;
  if (out.totalLength > kMaxMessageSize) return ReplyStatus::kLengthAboveMax;
  std::memcpy(out.resultBytes, h.data, 4);
  out.result = static_cast<int32_t>(GetU32(h.data));
  out.handle = GetU32(h.data + 4);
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
