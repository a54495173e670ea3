// Feeds arbitrary bytes to the frame decoder in both directions, in chunks
// the input chooses, and checks that every frame handed out respects the
// limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "standins/netmid/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t step = (data[0] % 31) + 1;
  for (auto dir : {vk::wire::Direction::ToClient, vk::wire::Direction::ToServer}) {
    vk::wire::FrameDecoder d(dir, 256);
    for (size_t pos = 1; pos < size; pos += step) {
      size_t n = size - pos < step ? size - pos : step;
      d.Append(reinterpret_cast<const char*>(data + pos), n);
      vk::wire::Frame f;
      vk::wire::FrameDecoder::Result r;
      while ((r = d.Next(f)) == vk::wire::FrameDecoder::Result::Frame) {
        if (f.payload.size() > 256) std::abort();
        if (!vk::wire::IsKnownType(static_cast<uint8_t>(f.type), dir)) std::abort();
        if (f.type == vk::wire::FrameType::Push) {
          size_t dropped = 0;
          for (const auto& b : vk::wire::SplitPushPayload(f.payload, 64, &dropped)) {
            if (b.size() > 64 || b.empty() || b.back() != '\0') std::abort();
          }
        }
      }
      if (r == vk::wire::FrameDecoder::Result::Failed) break;
      if (d.buffered() > 12 + 256 + step) std::abort();
    }
  }
  return 0;
}
