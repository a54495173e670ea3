#pragma once
// Numbers in fixed byte layouts, whatever the host's order: the middleware's
// frame header, the USB-key authentication message and the key files are
// big-endian; WAV files and the dynamic-password reply are little-endian.
// The functions take any byte pointer (char, unsigned char, uint8_t) and
// read or write exactly the bytes named, so they are safe at any alignment.
#include <cstdint>

namespace vk {

namespace byte_order_detail {
inline const unsigned char* Bytes(const void* p) { return static_cast<const unsigned char*>(p); }
inline unsigned char* Bytes(void* p) { return static_cast<unsigned char*>(p); }
}  // namespace byte_order_detail

inline uint16_t ReadBigEndian16(const void* p) {
  const unsigned char* b = byte_order_detail::Bytes(p);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

inline uint32_t ReadBigEndian32(const void* p) {
  const unsigned char* b = byte_order_detail::Bytes(p);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

inline void WriteBigEndian16(void* p, uint16_t v) {
  unsigned char* b = byte_order_detail::Bytes(p);
  b[0] = static_cast<unsigned char>(v >> 8);
  b[1] = static_cast<unsigned char>(v);
}

inline void WriteBigEndian32(void* p, uint32_t v) {
  unsigned char* b = byte_order_detail::Bytes(p);
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
}

inline uint16_t ReadLittleEndian16(const void* p) {
  const unsigned char* b = byte_order_detail::Bytes(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline uint32_t ReadLittleEndian32(const void* p) {
  const unsigned char* b = byte_order_detail::Bytes(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

inline void WriteLittleEndian16(void* p, uint16_t v) {
  unsigned char* b = byte_order_detail::Bytes(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}

inline void WriteLittleEndian32(void* p, uint32_t v) {
  unsigned char* b = byte_order_detail::Bytes(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace vk
