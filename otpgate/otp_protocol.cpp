#include "otpgate/otp_protocol.h"

#include <nettle/des.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"

namespace vk::otp {
namespace {

// One right-aligned decimal field: blanks, an optional '-' where allowed,
// then at least one digit reaching the end of the field.
bool ParseField(std::string_view field, bool allowSign, long& value) {
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  if (allowSign && i < field.size() && field[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == field.size()) return false;
  long v = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    v = v * 10 + (field[i] - '0');  // at most 12 digits: no overflow in a 64-bit long
  }
  value = negative ? -v : v;
  return true;
}

bool StartsWithError(std::string_view bytes) { return bytes.substr(0, 5) == "ERROR"; }

// Reverses the bytes of each 4-byte half: b0..b7 -> b3 b2 b1 b0 b7 b6 b5 b4.
void SwapHalves(const uint8_t* in, uint8_t* out) {
  uint8_t t[8] = {in[3], in[2], in[1], in[0], in[7], in[6], in[5], in[4]};
  std::memcpy(out, t, 8);
}

}  // namespace

std::string FormatHeader(const PacketHeader& h) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%12ld%2d%2d%3d", h.connection, h.count, h.index, h.length);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

bool ParseHeader(std::string_view bytes, PacketHeader& out) {
  if (bytes.size() != kHeaderSize) return false;
  long conn = 0, count = 0, index = 0, length = 0;
  if (!ParseField(bytes.substr(0, 12), true, conn) || !ParseField(bytes.substr(12, 2), false, count) ||
      !ParseField(bytes.substr(14, 2), false, index) || !ParseField(bytes.substr(16, 3), false, length))
    return false;
  out.connection = conn;
  out.count = static_cast<int>(count);
  out.index = static_cast<int>(index);
  out.length = static_cast<int>(length);
  return true;
}

bool FramePackets(std::string_view message, long connection, std::vector<std::string>& packets,
                  size_t maxPayload) {
  packets.clear();
  if (maxPayload == 0 || maxPayload > kMaxPayload) return false;
  size_t count = message.empty() ? 1 : (message.size() + maxPayload - 1) / maxPayload;
  if (count > static_cast<size_t>(kMaxPackets)) return false;
  for (size_t i = 0; i < count; ++i) {
    std::string_view part = message.substr(i * maxPayload, maxPayload);
    PacketHeader h{connection, static_cast<int>(count), static_cast<int>(i), static_cast<int>(part.size())};
    packets.push_back(FormatHeader(h) + std::string(part));
  }
  return true;
}

bool BuildRequest(std::string_view account, std::string_view password, std::string& request) {
  request.clear();
  if (account.find('\r') != std::string_view::npos) return false;
  if (5 + account.size() + 1 + password.size() > kMaxRequest) return false;
  request.reserve(kMaxRequest);
  request += "DACKD";
  request += account;
  request += '\r';
  request += password;
  return true;
}

bool AllDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool ReceiveReply(const ReadExact& read, std::string& reply) {
  reply.clear();
  bool first = true;
  long connection = 0;
  int expected = 0;
  int taken = 0;
  char header[kHeaderSize];
  char payload[kMaxPayload];
  for (;;) {
    if (!read(header, kHeaderSize)) return false;
    PacketHeader h;
    if (!ParseHeader(std::string_view(header, kHeaderSize), h)) return false;
    if (h.length < 0 || static_cast<size_t>(h.length) > kMaxPayload) return false;
    if (h.length > 0 && !read(payload, static_cast<size_t>(h.length))) return false;
    if (first) {
      if (h.count < 1) return false;
      first = false;
      connection = h.connection;
      expected = h.count;
    }
    if (h.connection != connection) continue;  // a packet of another connection
    if (reply.size() + static_cast<size_t>(h.length) > kMaxReply) return false;
    reply.append(payload, static_cast<size_t>(h.length));
    if (++taken >= expected) return true;
  }
}

std::string DeriveKeyText(std::string_view password) {
  std::string digits(password.substr(0, kMaxPassword));
  digits.resize(kMaxPassword, '0');
  uint64_t value = 0;
  for (char c : digits) value = value * 10 + static_cast<uint64_t>(c >= '0' && c <= '9' ? c - '0' : 0);
  char half[9];
  std::snprintf(half, sizeof half, "%08lX", static_cast<unsigned long>(value & 0xFFFFFFFFu));
  return std::string(half, 8) + std::string(half, 8);
}

bool KeyBytes(std::string_view hex, uint8_t key[8]) {
  if (hex.size() != 16) return false;
  for (size_t i = 0; i < 8; ++i) {
    int v = 0;
    for (size_t j = 0; j < 2; ++j) {
      char c = hex[2 * i + j];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else
        return false;
      v = v * 16 + d;
    }
    key[i] = static_cast<uint8_t>(v);
  }
  return true;
}

namespace {

void CryptBlocks(const uint8_t key[8], const uint8_t* in, uint8_t* out, size_t blocks, bool encrypt) {
  des_ctx ctx;
  // Weak keys (a password of all zeros gives one) are still valid keys here:
  // the server encrypts with whatever the password yields.
  des_set_key(&ctx, key);
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t block[8];
    SwapHalves(in + 8 * b, block);
    if (encrypt) des_encrypt(&ctx, 8, block, block);
    else des_decrypt(&ctx, 8, block, block);
    SwapHalves(block, out + 8 * b);
  }
}

}  // namespace

void DecryptBlocks(const uint8_t key[8], const uint8_t* in, uint8_t* out, size_t blocks) {
  CryptBlocks(key, in, out, blocks, false);
}

void EncryptBlocks(const uint8_t key[8], const uint8_t* in, uint8_t* out, size_t blocks) {
  CryptBlocks(key, in, out, blocks, true);
}

int FinishVerification(std::string_view raw, std::string_view password, char* out) {
  if (raw.size() > kMaxReply) return 0;
  // The caller reads the buffer as a text: a reply of the full 2,000 bytes
  // keeps its first 1,999 and the zero byte after them.
  const size_t kept = std::min(raw.size(), kMaxReply - 1);
  std::memcpy(out, raw.data(), kept);
  out[kept] = '\0';
  if (raw.empty() || StartsWithError(raw)) return 0;
  if (static_cast<signed char>(raw[0]) < 1) return 0;

  // The first two bytes are the plain length N (little-endian), then the
  // encrypted blocks.
  if (raw.size() < 2) return 0;
  const int n = vk::ReadLittleEndian16(raw.data());
  if (n > kMaxPlainLength) return 0;
  const size_t blocks = (static_cast<size_t>(n) + 7) / 8;
  if (raw.size() < 2 + 8 * blocks) return 0;

  uint8_t key[8];
  if (!KeyBytes(DeriveKeyText(password), key)) return 0;
  uint8_t plain[kCipherBuffer];
  DecryptBlocks(key, reinterpret_cast<const uint8_t*>(raw.data()) + 2, plain, blocks);
  std::memcpy(out, plain, static_cast<size_t>(n));
  // The text ends at N: clear what is left of the last block and the byte after it.
  std::memset(out + n, 0, 8 * blocks - static_cast<size_t>(n) + 1);
  std::memset(plain, 0, sizeof plain);

  if (StartsWithError(std::string_view(out, static_cast<size_t>(n)))) return 0;
  return static_cast<signed char>(out[0]) - 64;
}

}  // namespace vk::otp
