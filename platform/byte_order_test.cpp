/*
 * A table-driven test that runs every big- and little-endian reader and writer, at both widths,
 * over values with and without the high bit set, and checks the exact byte layout as well as the
 * round trip.
 */
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vk {
namespace {

// Each number written at an odd offset (no alignment assumed) must give
// exactly these bytes and read back unchanged; the bytes around it stay.
TEST(ByteOrder, WritesAndReadsTheNamedOrderAtAnyOffset) {
  struct Case {
    const char* name;
    uint32_t value;
    size_t width;
    bool big;
    unsigned char bytes[4];
  };
  const Case cases[] = {
      {"be32", 0x12345678u, 4, true, {0x12, 0x34, 0x56, 0x78}},
      {"be32 high bit", 0xFEDCBA98u, 4, true, {0xFE, 0xDC, 0xBA, 0x98}},
      {"le32", 0x12345678u, 4, false, {0x78, 0x56, 0x34, 0x12}},
      {"le32 high bit", 0xFEDCBA98u, 4, false, {0x98, 0xBA, 0xDC, 0xFE}},
      {"be16", 0xA1B2u, 2, true, {0xA1, 0xB2}},
      {"le16", 0xA1B2u, 2, false, {0xB2, 0xA1}},
  };
  for (const Case& c : cases) {
    // The buffer is filled with 0x55 and written at offset 1, so each write is misaligned and any
    // stray byte on either side changes a sentinel; e.g. a 2-byte case must leave buffer[0] and
    // buffer[3] at 0x55.
    char buffer[8];
    std::memset(buffer, 0x55, sizeof buffer);
    char* at = buffer + 1;
    if (c.width == 4) {
      c.big ? WriteBigEndian32(at, c.value) : WriteLittleEndian32(at, c.value);
      EXPECT_EQ(c.big ? ReadBigEndian32(at) : ReadLittleEndian32(at), c.value) << c.name;
    } else {
      c.big ? WriteBigEndian16(at, static_cast<uint16_t>(c.value))
            : WriteLittleEndian16(at, static_cast<uint16_t>(c.value));
      EXPECT_EQ(c.big ? ReadBigEndian16(at) : ReadLittleEndian16(at), c.value) << c.name;
    }
    EXPECT_EQ(std::memcmp(at, c.bytes, c.width), 0) << c.name;
    EXPECT_EQ(buffer[0], 0x55) << c.name;
    EXPECT_EQ(buffer[1 + c.width], 0x55) << c.name;
  }
}

}  // namespace
}  // namespace vk
