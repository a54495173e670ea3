/*
 * Checks the frame codec end to end: frames built with AppendFrame or EncodeFrame must come out of
 * FrameDecoder unchanged however the byte stream is cut. The decoder must judge a frame from its
 * 12-byte header alone, before any payload arrives, and once it fails it must stay failed.
 * SplitPushPayload must pack NUL-terminated texts into blocks no larger than a limit, dropping
 * texts that cannot fit any block.
 */
#include "standins/netmid/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk::wire {
namespace {

TEST(WireTest, FramesSurviveAnySplitOfTheStream) {
  std::string stream;
  // Header plus payload is 12 + 8 = 20 bytes; the second frame is also 20 and the empty Pong is
  // 12, so the stream is 52 bytes.
  AppendFrame(stream, FrameType::Reply, kFlagLoginAccepted, 7, "A|||Y|5|");
  AppendFrame(stream, FrameType::Push, 0, 0, std::string("one\0two\0", 8));
  AppendFrame(stream, FrameType::Pong, 0, 0xfffffffeu, "");
  // Header layout: magic, type, flags, id and length big-endian.
  EXPECT_EQ(stream.substr(0, 12), std::string("NM\x81\x01\0\0\0\x07\0\0\0\x08", 12));

  // Step 1 feeds byte by byte, 12 feeds exactly one header, 13 cuts every later header in two, and
  // 1000 hands over the whole 52-byte stream in one Append.
  for (size_t step : {1u, 5u, 12u, 13u, 1000u}) {
    // A payload limit of 64 is well above the largest payload here, which is 8 bytes, so only
    // splitting is under test.
    FrameDecoder d(Direction::ToClient, 64);
    std::vector<Frame> got;
    for (size_t pos = 0; pos < stream.size(); pos += step) {
      // The min keeps the last chunk inside the stream: with step 5 the chunk at offset 50 carries
      // only 2 bytes.
      d.Append(stream.data() + pos, std::min(step, stream.size() - pos));
      Frame f;
      while (d.Next(f) == FrameDecoder::Result::Frame) got.push_back(f);
    }
    ASSERT_EQ(got.size(), 3u) << "step " << step;
    EXPECT_EQ(got[0].type, FrameType::Reply);
    EXPECT_EQ(got[0].flags, kFlagLoginAccepted);
    EXPECT_EQ(got[0].id, 7u);
    EXPECT_EQ(got[0].payload, "A|||Y|5|");
    EXPECT_EQ(got[1].payload, std::string("one\0two\0", 8));
    EXPECT_EQ(got[2].type, FrameType::Pong);
    EXPECT_EQ(got[2].id, 0xfffffffeu);
    // Nothing may stay buffered after the final empty-payload Pong, so no trailing bytes are held
    // back.
    EXPECT_EQ(d.buffered(), 0u);
  }
}

TEST(WireTest, HeaderIsCheckedBeforeThePayloadArrives) {
  struct Case {
    std::string header;
    Direction dir;
    DecodeError error;
  };
  // Every case feeds at most a header, so a Failed result proves the check happens before the
  // payload is read.
  const std::vector<Case> cases = {
      {EncodeFrame(FrameType::Reply, 0, 1, std::string(65, 'x')).substr(0, 12), Direction::ToClient,
       DecodeError::TooLarge},
      {std::string("NM\x81\0\0\0\0\0\xff\xff\xff\xff", 12), Direction::ToClient, DecodeError::TooLarge},
      {std::string("XM\x81\0\0\0\0\0\0\0\0\0", 12), Direction::ToClient, DecodeError::BadMagic},
      {std::string("NM\x7f\0\0\0\0\0\0\0\0\0", 12), Direction::ToClient, DecodeError::UnknownType},
      // A request frame is not something a client takes, nor a reply a server.
      {EncodeFrame(FrameType::Request, 0, 1, ""), Direction::ToClient, DecodeError::UnknownType},
      {EncodeFrame(FrameType::Reply, 0, 1, ""), Direction::ToServer, DecodeError::UnknownType},
  };
  for (const auto& c : cases) {
    FrameDecoder d(c.dir, 64);
    d.Append(c.header.data(), c.header.size());
    Frame f;
    // Failure must be reported from the header alone, with no payload bytes supplied.
    EXPECT_EQ(d.Next(f), FrameDecoder::Result::Failed);
    EXPECT_EQ(d.error(), c.error);
    // Once failed, it stays failed and takes nothing more.
    std::string more = EncodeFrame(FrameType::Pong, 0, 0, "");
    d.Append(more.data(), more.size());
    EXPECT_EQ(d.Next(f), FrameDecoder::Result::Failed);
  }
  FrameDecoder d(Direction::ToClient, 64);
  std::string big = EncodeFrame(FrameType::Reply, 0, 1, std::string(70000, 'x'));
  // Only the 12 header bytes go in, yet the decoder reports the declared length of 70000, which
  // exceeds the limit of 64.
  d.Append(big.data(), 12);
  Frame f;
  EXPECT_EQ(d.Next(f), FrameDecoder::Result::Failed);
  EXPECT_EQ(d.refusedLength(), 70000u);

  // The limit is inclusive: a payload of exactly 64 bytes is accepted.
  FrameDecoder exact(Direction::ToClient, 64);
  std::string limit = EncodeFrame(FrameType::Reply, 0, 1, std::string(64, 'x'));
  exact.Append(limit.data(), limit.size());
  EXPECT_EQ(exact.Next(f), FrameDecoder::Result::Frame);
}

TEST(WireTest, PushPayloadSplitsIntoBlocksOfWholeTexts) {
  // Each text takes its length plus a NUL: "aaaa" needs 5, "bbb" 4 and "" 1, which fills a 10-byte
  // block exactly; the 20-byte text would need 21.
  std::string payload = EncodePushTexts({"aaaa", "bbb", "", "cc", std::string(20, 'z'), "dd"});
  // The 99 is set first so the test shows SplitPushPayload overwrites the count.
  size_t dropped = 99;
  auto blocks = SplitPushPayload(payload, 10, &dropped);
  EXPECT_EQ(dropped, 1u);  // the 20-byte text does not fit a 10-byte block
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], std::string("aaaa\0bbb\0\0", 10));
  // The second block gets "cc" (3 bytes) and "dd" (3 bytes) once the oversized text has been
  // skipped.
  EXPECT_EQ(blocks[1], std::string("cc\0dd\0", 6));

  // A last text without its NUL gets one; everything fits one block.
  blocks = SplitPushPayload(std::string("x\0y", 3), 8191, &dropped);
  EXPECT_EQ(dropped, 0u);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], std::string("x\0y\0", 4));
  // An empty payload gives no blocks at all, not one empty block.
  EXPECT_TRUE(SplitPushPayload("", 8191, &dropped).empty());
}

}  // namespace
}  // namespace vk::wire
