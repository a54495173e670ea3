/*
 * Unit tests for the protocol layer, each driving one step of a verification on its own. The steps
 * covered are key derivation from the password, DES block decryption with its per-half byte
 * reversal, the 19-byte packet header, cutting a message into packets, building the request,
 * reassembling a reply from a byte stream, and turning the raw reply into a result code and text.
 * MemoryReader lets ReceiveReply read fixed byte strings where a socket would be. Finish calls
 * FinishVerification with a buffer of exactly kMaxReply bytes. The settings test writes its ini
 * file in a fresh temporary folder and removes the folder at the end.
 */
#include "otpgate/otp_protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "otpgate/otp_exchange.h"
#include "otpgate/test_verify_server.h"

namespace vk::otp {
namespace {

// Renders bytes as uppercase hex, two digits per byte with the high nibble first; for example
// {0x54, 0x0F} gives "540F".
std::string Hex(const uint8_t* b, size_t n) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

// A reader over bytes in memory, as the socket reader behaves: exact reads,
// failure at the end of the data.
ReadExact MemoryReader(const std::string& data, size_t& pos) {
  // The lambda captures data and pos by reference, so both must outlive the reader. pos advances
  // on success, so the next read continues where the last one stopped. A read longer than what
  // remains fails and leaves pos unchanged: with 5 bytes left, n = 6 returns false.
  return [&data, &pos](char* dst, size_t n) {
    if (data.size() - pos < n) return false;
    std::memcpy(dst, data.data() + pos, n);
    pos += n;
    return true;
  };
}

// Each case checks both the library's DeriveKeyText and the test server's KeyHexFor against one
// expected text. The password is padded on the right with zeros to ten digits, its low 32 bits are
// written in hex, and that hex is written twice. An empty password pads to all zeros.
TEST(OtpKey, PadsToTenDigitsAndKeepsLow32Bits) {
  struct Case {
    const char* password;
    const char* key;
  } cases[] = {
      {"123456", "4995E4004995E400"},      // 1234560000
      {"12", "47868C0047868C00"},          // 1200000000
      {"9999999999", "540BE3FF540BE3FF"},  // 9999999999 - 2 * 2^32
      {"4294967295", "FFFFFFFFFFFFFFFF"},
      {"4294967296", "0000000000000000"},  // 2^32: nothing left in the low 32 bits
      {"", "0000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeriveKeyText(c.password), c.key) << c.password;
    EXPECT_EQ(otptest::KeyHexFor(c.password), c.key) << c.password;
  }
}

TEST(OtpCipher, DesKnownAnswerInTheProtocolByteOrder) {
  // FIPS 46 example: key 133457799BBCDFF1 turns 0123456789ABCDEF into
  // 85E813540F0AB405. On the wire each 4-byte half is byte-reversed, so the
  // block 5413E885 05B40A0F decrypts to 67452301 EFCDAB89.
  uint8_t key[8];
  // KeyBytes turns 16 hex digits into 8 key bytes; the last two checks show it refuses 15 digits
  // and a non-hex character.
  ASSERT_TRUE(KeyBytes("133457799BBCDFF1", key));
  const uint8_t wire[16] = {0x54, 0x13, 0xE8, 0x85, 0x05, 0xB4, 0x0A, 0x0F,
                            0x54, 0x13, 0xE8, 0x85, 0x05, 0xB4, 0x0A, 0x0F};
  uint8_t out[16];
  // The two identical input blocks decrypt to the same output, so blocks are decrypted
  // independently with no chaining between them.
  DecryptBlocks(key, wire, out, 2);
  EXPECT_EQ(Hex(out, 16), "67452301EFCDAB8967452301EFCDAB89");
  // In place, as the reply is decrypted.
  uint8_t inPlace[8];
  std::memcpy(inPlace, wire, 8);
  DecryptBlocks(key, inPlace, inPlace, 1);
  EXPECT_EQ(Hex(inPlace, 8), "67452301EFCDAB89");

  EXPECT_FALSE(KeyBytes("133457799BBCDFF", key));
  EXPECT_FALSE(KeyBytes("133457799BBCDFFG", key));
}

TEST(OtpFraming, HeaderFormatAndParse) {
  // Header columns are 12 for the connection number, 2 for the count, 2 for the index and 3 for
  // the length, each right-aligned with blanks. Values of full width, such as 123456789012, 99, 98
  // and 480, fill their columns exactly.
  EXPECT_EQ(FormatHeader({7, 1, 0, 39}), "           7 1 0 39");
  EXPECT_EQ(FormatHeader({123456789012, 99, 98, 480}), "123456789012999848" "0");

  // ParseHeader accepts leading blanks or zeros in a field and a minus sign in the connection
  // number only. It rejects a blank field, a blank between digits, a non-digit and a header
  // shorter than 19 bytes.
  struct Case {
    const char* bytes;
    bool ok;
    PacketHeader h;
  } cases[] = {
      {"           7 1 0 39", true, {7, 1, 0, 39}},
      {"          -1 2 1  0", true, {-1, 2, 1, 0}},
      {"000000000042020148" "0", true, {42, 2, 1, 480}},
      {"           7 1 0999", true, {7, 1, 0, 999}},  // parsed; the receiver refuses it
      {"             1 0 39", false, {}},             // blank connection number
      {"           7   0 39", false, {}},             // blank count
      {"           7 1 0 3x", false, {}},
      {"           7-1 0 39", false, {}},             // sign only in the connection number
      {"          7  1 0 39", false, {}},             // blank inside a field
      {"           7 1 0 3", false, {}},              // 18 bytes
  };
  for (const auto& c : cases) {
    PacketHeader h;
    EXPECT_EQ(ParseHeader(c.bytes, h), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(h.connection, c.h.connection) << c.bytes;
      EXPECT_EQ(h.count, c.h.count) << c.bytes;
      EXPECT_EQ(h.index, c.h.index) << c.bytes;
      EXPECT_EQ(h.length, c.h.length) << c.bytes;
    }
  }
}

TEST(OtpFraming, CutsMessagesIntoAtMost99PacketsOf480Bytes) {
  std::string message(1000, 'x');
  message[480] = 'y';
  std::vector<std::string> packets;
  // 1,000 bytes split as 480 + 480 + 40, so each of the three packets announces count 3. The 'y'
  // at offset 480 shows the second payload starts exactly there.
  ASSERT_TRUE(FramePackets(message, 5, packets));
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[0].substr(0, 19), "           5 3 0480");
  EXPECT_EQ(packets[1].substr(0, 20), "           5 3 1480y");
  EXPECT_EQ(packets[2].substr(0, 19), "           5 3 2 40");
  EXPECT_EQ(packets[2].size(), 19u + 40);

  // An empty message still yields one packet, with a zero-length payload.
  ASSERT_TRUE(FramePackets("", 5, packets));
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0], "           5 1 0  0");

  // 99 packets is the limit: 99 * 480 bytes frame, and one byte more fails.
  EXPECT_TRUE(FramePackets(std::string(99 * 480, 'x'), 5, packets));
  EXPECT_EQ(packets.size(), 99u);
  EXPECT_FALSE(FramePackets(std::string(99 * 480 + 1, 'x'), 5, packets));
}

TEST(OtpRequest, LayoutAndSizeLimit) {
  std::string req;
  ASSERT_TRUE(BuildRequest("880001", "123456", req));
  // The request is "DACKD", then the account, a carriage return and the password.
  EXPECT_EQ(req, "DACKD880001\r123456");
  // 5 + 23 + 1 + 10 = 39 bytes fit; one more account character does not.
  EXPECT_TRUE(BuildRequest(std::string(23, 'a'), "1234567890", req));
  EXPECT_EQ(req.size(), 39u);
  EXPECT_FALSE(BuildRequest(std::string(24, 'a'), "1234567890", req));
  // Only the 39-byte total counts: 5 + 27 + 1 + 6 = 39 fits.
  EXPECT_TRUE(BuildRequest(std::string(27, 'a'), "123456", req));
  // A carriage return inside the account is refused, as it is the separator before the password.
  EXPECT_FALSE(BuildRequest("88\r0001", "123456", req));
}

TEST(OtpReassembly, TakesAnnouncedPacketsOfTheFirstConnection) {
  using otptest::Packet;
  // The first packet read fixes the connection number and the count. Packets with other numbers
  // are skipped, and payloads are appended in arrival order whatever their index. Reading stops
  // after the announced count. The message may total at most 2,000 bytes, and every packet,
  // foreign ones included, at most 480. A count of zero, a stream that ends early or a bad header
  // fails.
  struct Case {
    const char* name;
    std::string stream;
    bool ok;
    std::string reply;
  } cases[] = {
      {"one packet", Packet(9, 1, 0, "hello"), true, "hello"},
      {"split with a foreign packet between", otptest::Framed("abcdefghij", 9, 3, 4), true, "abcdefghij"},
      {"arrival order, not index order", Packet(9, 2, 1, "ab") + Packet(9, 2, 0, "cd"), true, "abcd"},
      {"extra bytes after the message stay unread", Packet(9, 1, 0, "x") + "garbage", true, "x"},
      {"foreign packet first fixes the number",
       Packet(3, 1, 0, "first") + Packet(9, 1, 0, "second"), true, "first"},
      {"empty payloads count", Packet(9, 2, 0, "") + Packet(9, 2, 1, "z"), true, "z"},
      {"a message of 2,000 bytes", Packet(9, 5, 0, std::string(480, 'a')) + Packet(9, 5, 1, std::string(480, 'a')) +
                                       Packet(9, 5, 2, std::string(480, 'a')) +
                                       Packet(9, 5, 3, std::string(480, 'a')) + Packet(9, 5, 4, std::string(80, 'a')),
       true, std::string(2000, 'a')},
      {"a message of 2,001 bytes", Packet(9, 5, 0, std::string(480, 'a')) + Packet(9, 5, 1, std::string(480, 'a')) +
                                       Packet(9, 5, 2, std::string(480, 'a')) +
                                       Packet(9, 5, 3, std::string(480, 'a')) + Packet(9, 5, 4, std::string(81, 'a')),
       false, ""},
      {"a packet announcing 481 bytes", "           9 1 0481" + std::string(481, 'a'), false, ""},
      {"a foreign packet announcing 481 bytes",
       Packet(9, 2, 0, "a") + "           3 1 0481" + std::string(481, 'a') + Packet(9, 2, 1, "b"), false, ""},
      {"first packet announcing no packets", Packet(9, 0, 0, "a"), false, ""},
      {"stream ends before the last packet", Packet(9, 2, 0, "a"), false, ""},
      {"stream ends inside a payload", Packet(9, 1, 0, "abcdef").substr(0, 22), false, ""},
      {"malformed header", std::string("    nine     1 0  1a"), false, ""},
      {"nothing", std::string(), false, ""},
  };
  for (const auto& c : cases) {
    // A fresh pos per case, so each stream is read from its start.
    size_t pos = 0;
    std::string reply;
    EXPECT_EQ(ReceiveReply(MemoryReader(c.stream, pos), reply), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(reply, c.reply) << c.name;
    }
  }
}

// FinishVerification writes into a buffer of exactly 2,000 bytes, so the
// sanitizer catches a write past the caller's buffer.
struct Finished {
  int result;
  std::string text;  // up to the first zero byte
};
// Zeroing first means the text ends at the first zero byte after whatever FinishVerification
// wrote; strnlen stops at kMaxReply if no zero is found.
Finished Finish(const std::string& raw, const std::string& password) {
  auto buf = std::make_unique<char[]>(kMaxReply);
  std::memset(buf.get(), 0, kMaxReply);
  int r = FinishVerification(raw, password, buf.get());
  return {r, std::string(buf.get(), strnlen(buf.get(), kMaxReply))};
}

TEST(OtpReply, ResultFromTheDecryptedReply) {
  using otptest::ReplyBody;
  // The reply buffer as a C string: what the caller reads.
  auto cstr = [](const std::string& s) { return std::string(s.c_str()); };
  // ReplyBody stores N low byte first, so 257 starts with bytes 0x01 0x01; the case shows this N
  // is refused even though its low byte alone is small.
  const std::string n257 = ReplyBody("1", "A" + std::string(256, 'q'), 257);
  // N = 21 needs three 8-byte blocks, but only two follow the 2-byte length, so the reply stays
  // raw.
  const std::string short21 = ReplyBody("1", "A" + std::string(20, 'q'), 21).substr(0, 2 + 16);
  // N from 1 to 127 decrypts. N of 0, or 128 and up, leaves the raw bytes, read up to the first
  // zero. For N = 128 that is 0x80 followed by the zero high byte. The result is the first
  // plaintext character minus 64, and text starting with ERROR gives 0 but is still copied out.
  struct Case {
    const char* name;
    std::string raw;
    std::string password;
    int result;
    std::string text;
  } cases[] = {
      {"A verifies", ReplyBody("123456", "A:ok", 4), "123456", 1, "A:ok"},
      {"B gives 2", ReplyBody("123456", "B", 1), "123456", 2, "B"},
      {"text ends at N", ReplyBody("123456", "Abcdefgh", 2), "123456", 1, "Ab"},
      {"decrypted ERROR", ReplyBody("123456", "ERROR:bad code", 14), "123456", 0, "ERROR:bad code"},
      {"raw ERROR stays raw", "ERROR:no such account", "123456", 0, "ERROR:no such account"},
      {"N = 127", ReplyBody("1", "A" + std::string(126, 'q'), 127), "1", 1, "A" + std::string(126, 'q')},
      {"N = 0", ReplyBody("1", "", 0), "1", 0, ""},
      {"N = 128", ReplyBody("1", "A" + std::string(127, 'q'), 128), "1", 0, "\x80"},
      {"N = 158", ReplyBody("1", "A" + std::string(157, 'q'), 158), "1", 0, "\x9E"},
      {"N = 257 (low byte positive) is not decrypted", n257, "1", 0, cstr(n257)},
      {"blocks missing for N", short21, "1", 0, cstr(short21)},
      {"one byte only", "\x05", "1", 0, "\x05"},
      {"empty reply", "", "1", 0, ""},
  };
  for (const auto& c : cases) {
    Finished f = Finish(c.raw, c.password);
    EXPECT_EQ(f.result, c.result) << c.name;
    EXPECT_EQ(f.text, c.text) << c.name;
  }
  // A reply encrypted under another password's key does not verify.
  EXPECT_NE(Finish(ReplyBody("654321", "A", 1), "123456").text, "A");
}

// Raw replies of 1,999 and 2,000 bytes must still leave a zero inside the 2,000-byte buffer, so
// the copy never fills it end to end.
TEST(OtpReply, BufferAlwaysHoldsItsClosingZero) {
  std::string decryptable = otptest::ReplyBody("1", "A", 1);
  // Bytes past the blocks that N needs are ignored, so this one-byte reply padded with 'p' still
  // gives 1.
  decryptable.resize(kMaxReply, 'p');
  struct Case { const char* name; std::string raw; int result; } cases[] = {
      {"raw ERROR of 2,000 bytes", "ERROR:" + std::string(kMaxReply - 6, 'e'), 0},
      {"undecryptable, 2,000 bytes", "\xF0" + std::string(kMaxReply - 1, 'z'), 0},
      {"decryptable, padded to 2,000 bytes", decryptable, 1},
      {"1,999 bytes", "ERROR:" + std::string(kMaxReply - 7, 'e'), 0},
  };
  for (const auto& c : cases) {
    auto buf = std::make_unique<char[]>(kMaxReply);
    std::memset(buf.get(), 0, kMaxReply);
    EXPECT_EQ(FinishVerification(c.raw, "1", buf.get()), c.result) << c.name;
    EXPECT_NE(std::memchr(buf.get(), 0, kMaxReply), nullptr) << c.name;
  }
}

TEST(OtpReply, DecryptsAReplyPaddedTo2000Bytes) {
  // N = 126 (16 blocks) followed by padding up to the 2,000-byte limit.
  std::string plain = "C" + std::string(125, 'r');
  // The key uses only the low 32 bits of 9999999999, and the leading 'C' makes the result 3.
  std::string raw = otptest::ReplyBody("9999999999", plain, 126);
  raw.resize(kMaxReply, '\x7f');
  Finished f = Finish(raw, "9999999999");
  EXPECT_EQ(f.result, 3);
  EXPECT_EQ(f.text, plain);
}

}  // namespace
}  // namespace vk::otp

namespace vk::otp {
namespace {

// ReadSettings falls back to defaults when the file is missing. Section and key names match in any
// case, blanks around '=' are dropped, and keys outside [clnttoserv] are ignored, as PORT=1 in
// [other] shows. A connect time-out that is not positive takes the default, and a reply time-out
// above kMaxTimeoutMs is clamped to it.
TEST(OtpSettings, KeysDefaultsAndTimeOutLimits) {
  char tmpl[] = "/tmp/otp_settings_XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so tmpl then names the new folder.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/xftemp.ini";

  OtpSettings d = ReadSettings(path);  // no file
  EXPECT_EQ(d.address1, kDefaultServerAddress);
  EXPECT_EQ(d.address2, kDefaultServerAddress);
  EXPECT_EQ(d.port, "1234");
  EXPECT_EQ(d.connectTimeoutMs, kDefaultConnectTimeoutMs);
  EXPECT_EQ(d.replyTimeoutMs, kDefaultReplyTimeoutMs);

  {
    std::ofstream f(path, std::ios::binary);
    f << "[other]\r\nPORT=1\r\n[clnttoserv]\r\nserv_addr1 = 10.1.2.3\r\nSERV_ADDR2=10.1.2.4\r\nPORT=8001\r\n"
         "CONNECT_TIMEOUT_MS=0\r\nREPLY_TIMEOUT_MS=999999999\r\n";
  }
  OtpSettings s = ReadSettings(path);
  EXPECT_EQ(s.address1, "10.1.2.3");
  EXPECT_EQ(s.address2, "10.1.2.4");
  EXPECT_EQ(s.port, "8001");
  EXPECT_EQ(s.connectTimeoutMs, kDefaultConnectTimeoutMs);  // not positive: the default
  EXPECT_EQ(s.replyTimeoutMs, kMaxTimeoutMs);

  std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace vk::otp
