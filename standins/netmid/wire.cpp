/*
 * Builds and parses the frames described in wire.h. Senders use AppendFrame or EncodeFrame. A
 * receiver feeds stream bytes to FrameDecoder::Append and calls Next until NeedMore; once it
 * fails, error_ stops every later Append and Next. Push payloads are built with EncodePushTexts
 * and cut into size-limited blocks by SplitPushPayload.
 */
#include "standins/netmid/wire.h"

#include <cstring>

#include "platform/byte_order.h"

namespace vk::wire {

// Example: a Ping with id 7 and no payload is 'N', 'M', 0x05, the flags, 00 00 00 07 and 00 00 00
// 00, 12 bytes in all.
void AppendFrame(std::string& out, FrameType type, uint8_t flags, uint32_t id, std::string_view payload) {
  char header[kHeaderSize];
  header[0] = kMagic0;
  header[1] = kMagic1;
  header[2] = static_cast<char>(type);
  header[3] = static_cast<char>(flags);
  WriteBigEndian32(header + 4, id);
  WriteBigEndian32(header + 8, static_cast<uint32_t>(payload.size()));
  out.append(header, kHeaderSize);
  out.append(payload.data(), payload.size());
}

std::string EncodeFrame(FrameType type, uint8_t flags, uint32_t id, std::string_view payload) {
  std::string out;
  out.reserve(kHeaderSize + payload.size());
  AppendFrame(out, type, flags, id, payload);
  return out;
}

bool IsKnownType(uint8_t type, Direction dir) {
  switch (static_cast<FrameType>(type)) {
    case FrameType::Login:
    case FrameType::Request:
    case FrameType::Next:
    case FrameType::Close:
    case FrameType::Ping:
      // Types are accepted only in their own direction; a value outside the enum falls through to
      // false.
      return dir == Direction::ToServer;
    case FrameType::Reply:
    case FrameType::Push:
    case FrameType::Error:
    case FrameType::Pong:
      return dir == Direction::ToClient;
  }
  return false;
}

const char* DecodeErrorName(DecodeError e) {
  switch (e) {
    case DecodeError::None: return "none";
    case DecodeError::BadMagic: return "bad magic";
    case DecodeError::UnknownType: return "unknown frame type";
    case DecodeError::TooLarge: return "frame too large";
  }
  return "?";
}

// Runs as soon as 12 bytes are buffered, so an oversized length is refused before any payload is
// kept; refusedLength_ keeps the length for messages.
bool FrameDecoder::CheckHeader() {
  const char* h = buffer_.data() + start_;
  if (h[0] != kMagic0 || h[1] != kMagic1) {
    error_ = DecodeError::BadMagic;
    return false;
  }
  if (!IsKnownType(static_cast<uint8_t>(h[2]), dir_)) {
    error_ = DecodeError::UnknownType;
    return false;
  }
  uint32_t len = ReadBigEndian32(h + 8);
  if (len > maxPayload_) {
    error_ = DecodeError::TooLarge;
    refusedLength_ = len;
    return false;
  }
  return true;
}

void FrameDecoder::Compact() {
  if (start_ == 0) return;
  // When everything has been consumed, clearing avoids moving bytes.
  if (start_ == buffer_.size()) {
    buffer_.clear();
  } else {
    buffer_.erase(0, start_);
  }
  start_ = 0;
}

void FrameDecoder::Append(const char* data, size_t n) {
  // Bytes after a failure are ignored; compacting first leaves only unconsumed bytes before the
  // new ones.
  if (error_ != DecodeError::None || n == 0) return;
  Compact();
  buffer_.append(data, n);
}

FrameDecoder::Result FrameDecoder::Next(Frame& out) {
  if (error_ != DecodeError::None) return Result::Failed;
  if (buffered() < kHeaderSize) return Result::NeedMore;
  if (!CheckHeader()) return Result::Failed;
  const char* h = buffer_.data() + start_;
  uint32_t len = ReadBigEndian32(h + 8);
  // Example: a header declaring 100 bytes waits until 112 bytes are buffered.
  if (buffered() < kHeaderSize + len) return Result::NeedMore;
  out.type = static_cast<FrameType>(static_cast<uint8_t>(h[2]));
  out.flags = static_cast<uint8_t>(h[3]);
  out.id = ReadBigEndian32(h + 4);
  out.payload.assign(h + kHeaderSize, len);
  start_ += kHeaderSize + len;
  if (start_ == buffer_.size()) Compact();
  return Result::Frame;
}

std::string EncodePushTexts(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) {
    // strnlen cuts each text at its first NUL, so an embedded NUL cannot split one text into two.
    out.append(t.data(), strnlen(t.data(), t.size()));
    out.push_back('\0');
  }
  return out;
}

std::vector<std::string> SplitPushPayload(std::string_view payload, size_t maxBlock, size_t* dropped) {
  std::vector<std::string> blocks;
  size_t lost = 0;
  std::string block;
  size_t pos = 0;
  while (pos < payload.size()) {
    size_t end = payload.find('\0', pos);
    if (end == std::string_view::npos) end = payload.size();
    std::string_view text = payload.substr(pos, end - pos);
    pos = end + 1;
    size_t need = text.size() + 1;
    // Example with maxBlock 10: "abc" and "defgh" need 4 and 6 and fill one block; "ij" needs 3
    // and starts the next; a 10-character text needs 11 and is dropped.
    if (need > maxBlock) {
      ++lost;
      continue;
    }
    // A block is flushed only when the next text would overflow it; an empty block always takes a
    // text that passed the check above.
    if (block.size() + need > maxBlock) {
      blocks.push_back(std::move(block));
      block.clear();
    }
    block.append(text.data(), text.size());
    block.push_back('\0');
  }
  if (!block.empty()) blocks.push_back(std::move(block));
  if (dropped) *dropped = lost;
  return blocks;
}

}  // namespace vk::wire
