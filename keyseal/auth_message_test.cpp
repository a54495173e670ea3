/*
 * Checks the message layout byte by byte. Request fields must land at their big-endian offsets,
 * and the largest certificate must fill exactly 2,048 bytes. ParseReply must accept or refuse a
 * reply by its received size and its length field, then expose result, handle, signature and the
 * 12 signed bytes.
 */
#include "keyseal/auth_message.h"

#include <gtest/gtest.h>

#include <numeric>

namespace keyseal {
namespace {

TEST(AuthMessage, RequestLayoutIsBigEndian) {
  Challenge challenge{1, 2, 3, 4, 5, 6, 7, 8};
  std::array<uint8_t, kSignatureSize> sig;
  std::iota(sig.begin(), sig.end(), 0x10);
  std::vector<uint8_t> cert(300, 0xAB);
  std::vector<uint8_t> m = BuildRequest(challenge, sig, cert);
  // 144 header bytes plus the 300-byte certificate give 444, which is 0x1BC and appears in the
  // length bytes checked next.
  ASSERT_EQ(444u, m.size());
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xBC}),
            std::vector<uint8_t>(m.begin(), m.begin() + 8));
  EXPECT_EQ(std::vector<uint8_t>(challenge.begin(), challenge.end()), std::vector<uint8_t>(m.begin() + 8, m.begin() + 16));
  EXPECT_EQ(std::vector<uint8_t>(sig.begin(), sig.end()), std::vector<uint8_t>(m.begin() + 16, m.begin() + 144));
  EXPECT_EQ(cert, std::vector<uint8_t>(m.begin() + 144, m.end()));

  std::vector<uint8_t> largest = BuildRequest(challenge, sig, std::vector<uint8_t>(kMaxCertificateSize, 1));
  EXPECT_EQ(kMaxMessageSize, largest.size());
  // 2,048 is 0x0800, so the low two bytes of the length field are 0x08 and 0x00.
  EXPECT_EQ(0x08, largest[6]);
  EXPECT_EQ(0x00, largest[7]);
}

// Builds `size` zero bytes and fills only the fields that fit. The length field goes at offset 4,
// result 0xFFFFFFFD (-3) and handle 0xDEADBEEF at 8, and marker bytes at the first and last
// signature byte.
std::vector<uint8_t> ReplyBytes(size_t size, uint32_t lengthField) {
  std::vector<uint8_t> r(size, 0);
  if (size >= 8) {
    r[4] = static_cast<uint8_t>(lengthField >> 24);
    r[5] = static_cast<uint8_t>(lengthField >> 16);
    r[6] = static_cast<uint8_t>(lengthField >> 8);
    r[7] = static_cast<uint8_t>(lengthField);
  }
  if (size >= 16) {
    const uint8_t data[8] = {0xFF, 0xFF, 0xFF, 0xFD, 0xDE, 0xAD, 0xBE, 0xEF};
    std::copy(data, data + 8, r.begin() + 8);
  }
  if (size >= 144) {
    r[16] = 0x5A;
    r[143] = 0xA5;
  }
  return r;
}

TEST(AuthMessage, ReplyChecksSizeAndLengthField) {
  struct Case {
    size_t received;
    uint32_t lengthField;
    ReplyStatus expected;
  };
  const Case cases[] = {
      {0, 144, ReplyStatus::kShort},
      {143, 144, ReplyStatus::kShort},
      {144, 0, ReplyStatus::kLengthBelowHeader},
      {144, 143, ReplyStatus::kLengthBelowHeader},
      {144, 144, ReplyStatus::kOk},
      {144, 2048, ReplyStatus::kOk},  // the unused body need not be received
      {2048, 2048, ReplyStatus::kOk},
      {144, 2049, ReplyStatus::kLengthAboveMax},
      {144, 0xFFFFFFFF, ReplyStatus::kLengthAboveMax},
  };
  // A fresh Reply for each case, so every case starts from the default values.
  for (const Case& c : cases) {
    Reply r;
    EXPECT_EQ(c.expected, ParseReply(ReplyBytes(c.received, c.lengthField), r))
        << c.received << " bytes, length " << c.lengthField;
  }
}

TEST(AuthMessage, ReplyFieldsAndSignedBytes) {
  Reply r;
  // Received size and length field are both 200, inside 144 to 2,048, so all fields decode.
  ASSERT_EQ(ReplyStatus::kOk, ParseReply(ReplyBytes(200, 200), r));
  EXPECT_EQ(-3, r.result);
  EXPECT_EQ(0xDEADBEEFu, r.handle);
  EXPECT_EQ(0x5A, r.signature[0]);
  EXPECT_EQ(0xA5, r.signature[127]);
  Challenge challenge{9, 8, 7, 6, 5, 4, 3, 2};
  auto bytes = ReplySignedBytes(r, challenge);
  // The raw result bytes 0xFFFFFFFD come first, then the challenge unchanged.
  EXPECT_EQ((std::array<uint8_t, 12>{0xFF, 0xFF, 0xFF, 0xFD, 9, 8, 7, 6, 5, 4, 3, 2}), bytes);
}

}  // namespace
}  // namespace keyseal
