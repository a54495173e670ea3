// The dynamic-password verification protocol, without sockets:
//  - packet framing: a 19-character ASCII header ("%12d%2d%2d%3d": sender's
//    connection number, packet count, packet index, payload length) and at
//    most 480 payload bytes; a message has at most 99 packets;
//  - the request payload "DACKD" account CR password (at most 39 bytes);
//  - reply reassembly by connection number (at most 2,000 bytes);
//  - the key derived from the dynamic password and the reply cipher: single
//    DES in ECB mode with each 4-byte half of a block byte-reversed on the way
//    in and on the way out;
//  - the final result of a verification from the raw reply bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::otp {

inline constexpr size_t kHeaderSize = 19;
inline constexpr size_t kMaxPayload = 480;
inline constexpr int kMaxPackets = 99;
inline constexpr size_t kMaxPacket = kHeaderSize + kMaxPayload;  // 499
inline constexpr size_t kMaxRequest = 39;
inline constexpr size_t kMaxReply = 2000;     // the caller's reply buffer
inline constexpr size_t kMaxPassword = 10;    // digits of a dynamic password
inline constexpr size_t kCipherBuffer = 160;  // 20 blocks: the decryption buffer
inline constexpr int kMaxPlainLength = 158;   // largest N whose blocks fit the buffer after the 2 length bytes

inline constexpr char kPasswordTooLong[] = "The dynamic password must not exceed 10 chars";

struct PacketHeader {
  long connection = 0;  // sender's connection number (the client writes its socket number)
  int count = 0;        // packets in the message
  int index = 0;        // this packet's index, from 0
  int length = 0;       // payload bytes of this packet
};

// "%12d%2d%2d%3d". The fields must fit their widths (the caller keeps count
// and index below 100 and length at most 480).
std::string FormatHeader(const PacketHeader& h);

// Parses exactly 19 header bytes. Each field is right-aligned decimal padded
// with blanks; only the connection number may carry a minus sign. False on
// anything else (the exchange then fails).
bool ParseHeader(std::string_view bytes, PacketHeader& out);

// Cuts `message` into packets of at most `maxPayload` bytes, each with its
// header. An empty message is one packet with no payload. False when it would
// take more than 99 packets.
bool FramePackets(std::string_view message, long connection, std::vector<std::string>& packets,
                  size_t maxPayload = kMaxPayload);

// "DACKD" + account + CR + password. False when it would exceed 39 bytes, or
// when the account holds a carriage return (the request could not be read
// back unambiguously).
bool BuildRequest(std::string_view account, std::string_view password, std::string& request);

// True when every character is a decimal digit (true for an empty text).
bool AllDigits(std::string_view text);

// Reads exactly `n` bytes into `dst`; false on end of stream, error or time-out.
using ReadExact = std::function<bool(char* dst, size_t n)>;

// Receives one reply message: packet by packet (header, then exactly the
// announced payload). The first packet fixes the connection number and the
// packet count; payloads of packets with that number are appended in arrival
// order until as many were taken as announced; other packets are skipped.
// Fails on a read failure, a malformed header, a packet announcing more than
// 480 bytes, a first packet announcing no packets, or a reply above 2,000
// bytes.
bool ReceiveReply(const ReadExact& read, std::string& reply);

// The 16 upper-case hexadecimal digits of the reply key: the password padded
// with "0" to 10 digits, read as a decimal number, its low 32 bits as "%08lX",
// written twice. `password` must be at most 10 decimal digits.
std::string DeriveKeyText(std::string_view password);

// 16 hexadecimal digits -> 8 key bytes, most significant digit first. False
// on a wrong length or a non-hexadecimal digit.
bool KeyBytes(std::string_view hex, uint8_t key[8]);

// DES-ECB decryption of `blocks` 8-byte blocks in this protocol's byte order.
// `in` and `out` may be the same buffer.
void DecryptBlocks(const uint8_t key[8], const uint8_t* in, uint8_t* out, size_t blocks);

// The verification server's side: DES-ECB encryption in the same byte order.
void EncryptBlocks(const uint8_t key[8], const uint8_t* in, uint8_t* out, size_t blocks);
// Finishes a verification once the exchange delivered `raw` (at most 2,000
// bytes). `out` is the caller's reply buffer of at least 2,000 bytes, already
// cleared. Copies the raw reply to `out`; when the reply verifies (first
// byte positive and no "ERROR"), decrypts it in place into the reply text and
// returns the result letter minus 64. Returns 0 for "ERROR" replies, for
// replies whose first byte is not positive, for an announced length above
// 158 and for a reply too short to hold the blocks it announces (`out` then
// keeps the raw bytes).
int FinishVerification(std::string_view raw, std::string_view password, char* out);

}  // namespace vk::otp
