// The wire protocol between Netmid and the broker's back end.
//
// TCP, a stream of frames. Every frame is a 12-byte header and a payload:
//
//   offset 0  2 bytes  magic "NM"
//          2  u8       frame type (FrameType)
//          3  u8       flags (kFlagLoginAccepted on the reply to a login)
//          4  u32      call id, big-endian: a reply carries the id of its request
//          8  u32      payload length in bytes, big-endian
//
// Payloads are GBK record texts without a terminating NUL, except pushes:
// a push payload is one or more NUL-terminated texts back to back.
//
// A receiver checks the header before it keeps a single payload byte: a bad
// magic, a type the receiver does not take, or a length above its limit ends
// the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk::wire {

constexpr size_t kHeaderSize = 12;
constexpr char kMagic0 = 'N';
constexpr char kMagic1 = 'M';

enum class FrameType : uint8_t {
  // client -> server
  Login = 0x01,    // login record (function 5001); opens the session
  Request = 0x02,  // one request record
  Next = 0x03,     // continuation record: next row of the session's cursor
  Close = 0x04,    // the client closes the session (no payload)
  Ping = 0x05,     // heartbeat (no payload)
  // server -> client
  Reply = 0x81,  // the reply record of the request with the same id
  Push = 0x82,   // pushed records: NUL-terminated texts back to back
  Error = 0x83,  // a text saying why the server ends the connection
  Pong = 0x85,   // answer to a heartbeat (same id)
};

constexpr uint8_t kFlagLoginAccepted = 0x01;

// Largest record a request or reply may carry: 2,048 bytes with the NUL.
constexpr size_t kMaxRecordBytes = 2047;
// Largest frame payload the server takes from a client.
constexpr size_t kMaxClientPayload = 8192;

enum class Direction { ToServer, ToClient };

struct Frame {
  FrameType type = FrameType::Ping;
  uint8_t flags = 0;
  uint32_t id = 0;
  std::string payload;
};

// Header plus payload, appended to `out`.
void AppendFrame(std::string& out, FrameType type, uint8_t flags, uint32_t id, std::string_view payload);
std::string EncodeFrame(FrameType type, uint8_t flags, uint32_t id, std::string_view payload);

// True when `type` is one a receiver in `dir` takes.
bool IsKnownType(uint8_t type, Direction dir);

enum class DecodeError {
  None,
  BadMagic,     // not our protocol
  UnknownType,  // a type this side does not take
  TooLarge,     // payload length above the receiver's limit
};

// Reassembles frames from the bytes of a stream. Bytes are appended as they
// arrive; Next() hands out whole frames. After an error the decoder stays
// failed: the connection is to be closed.
class FrameDecoder {
 public:
  FrameDecoder(Direction dir, size_t maxPayload) : dir_(dir), maxPayload_(maxPayload) {}

  // Adds bytes read from the stream. Callers read in bounded chunks and
  // take every frame out with Next() before they read again, so the buffer
  // never holds more than one checked frame and one chunk.
  void Append(const char* data, size_t n);

  enum class Result { NeedMore, Frame, Failed };
  // Takes the next whole frame out of the buffer. Each header is checked as
  // soon as its 12 bytes are there, before its payload has arrived. Failed
  // sets error().
  Result Next(Frame& out);

  DecodeError error() const { return error_; }
  // Declared length of the refused frame (TooLarge).
  uint32_t refusedLength() const { return refusedLength_; }
  size_t buffered() const { return buffer_.size() - start_; }

 private:
  bool CheckHeader();
  void Compact();

  Direction dir_;
  size_t maxPayload_;
  std::string buffer_;
  size_t start_ = 0;
  DecodeError error_ = DecodeError::None;
  uint32_t refusedLength_ = 0;
};

const char* DecodeErrorName(DecodeError e);

// Push payloads.
std::string EncodePushTexts(const std::vector<std::string>& texts);
// Splits a push payload into blocks of whole NUL-terminated texts, each block
// at most `maxBlock` bytes with its NULs. A last text without its NUL gets
// one. A single text that cannot fit a block is left out and counted in
// `dropped`. Empty texts are kept.
std::vector<std::string> SplitPushPayload(std::string_view payload, size_t maxBlock, size_t* dropped);

}  // namespace vk::wire
