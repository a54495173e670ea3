/*
 * Tests the crypto helpers against an independent GnuTLS-based implementation, with one 1024-bit
 * key shared by the whole suite. Signatures made here must verify there and the reverse, and any
 * changed bit must fail. Only a 1024-bit key may sign. The certificate identity must come out
 * converted and cut as the header states.
 */
#include "keyseal/key_crypto.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "standins/safeengine/test_pki.h"

namespace keyseal {
namespace {

using testpki::Bytes;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class KeyCryptoTest : public ::testing::Test {
 protected:
  // Generating a key is slow, so one key is made for the whole suite and deleted after it.
  static void SetUpTestSuite() { key_ = new testpki::Key(1024); }
  static void TearDownTestSuite() { delete key_; }
  static testpki::Key* key_;
};
testpki::Key* KeyCryptoTest::key_ = nullptr;

TEST_F(KeyCryptoTest, SignatureInteroperatesWithGnuTls) {
  testpki::CertOptions o;
  Bytes cert = testpki::MakeSelfSigned(*key_, o);
  const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
  std::array<uint8_t, kSignatureSize> sig{};
  ASSERT_TRUE(SignMd5(key_->Der(), data, sig));
  // Checked by an independent implementation.
  EXPECT_TRUE(testpki::VerifyMd5(cert, data, sig));
  EXPECT_TRUE(VerifyMd5WithCertificate(cert, data, sig));

  // A signature made by GnuTLS verifies here; any change breaks it.
  Bytes theirs = key_->SignMd5(data);
  ASSERT_EQ(kSignatureSize, theirs.size());
  std::array<uint8_t, kSignatureSize> t;
  std::copy(theirs.begin(), theirs.end(), t.begin());
  EXPECT_TRUE(VerifyMd5WithCertificate(cert, data, t));
  Bytes other = data;
  other[7] ^= 1;
  EXPECT_FALSE(VerifyMd5WithCertificate(cert, other, t));
  // Flipping one bit in the middle of the signature must fail.
  t[64] ^= 0x80;
  EXPECT_FALSE(VerifyMd5WithCertificate(cert, data, t));
  // 300 bytes of 0x30 do not decode as a certificate; the empty input is refused before import.
  EXPECT_FALSE(VerifyMd5WithCertificate(Bytes(300, 0x30), data, sig));
  EXPECT_FALSE(VerifyMd5WithCertificate(Bytes(), data, sig));
}

TEST_F(KeyCryptoTest, SigningNeedsA1024BitRsaKey) {
  std::array<uint8_t, kSignatureSize> sig{};
  const Bytes data{1};
  EXPECT_FALSE(SignMd5(Bytes(), data, sig));
  // 600 bytes of 0x30 do not decode as an RSAPrivateKey.
  EXPECT_FALSE(SignMd5(Bytes(600, 0x30), data, sig));
  testpki::Key big(2048);
  // A 2048-bit key decodes, but its 256-byte signatures do not fit, so signing is refused.
  EXPECT_FALSE(SignMd5(big.Der(), data, sig));
}

TEST_F(KeyCryptoTest, IdentityFromCertificate) {
  struct Case {
    Bytes serial;
    std::string name;  // UTF-8
    std::string serialText;
    std::string commonName;  // GBK
  };
  const Case cases[] = {
      {{0x1A, 0x2B}, "Zhang", "x1a2b", "Zhang"},
      {{0x00, 0x0F}, UTF8_TEXT("张三"), "xf", GBK("张三")},
      {{0x00, 0xFF, 0xEE}, "n", "xffee", "n"},
      // 20 serial bytes give 40 digits: cut to 32 characters with the "x".
      {Bytes(20, 0x7C), "n", "x" + Repeat("7c", 20).substr(0, 31), "n"},
      // 40 characters cut to 32 bytes.
      {{1}, std::string(40, 'A'), "x1", std::string(32, 'A')},
      // 11 Chinese characters are 22 GBK bytes: no cut.
      {{1}, UTF8_TEXT("一二三四五六七八九十百"), "x1", GBK("一二三四五六七八九十百")},
  };
  for (const Case& c : cases) {
    testpki::CertOptions o;
    o.serial = c.serial;
    o.commonName = c.name;
    CertIdentity id;
    // Each case builds a self-signed certificate with the given serial and name, and both decoded
    // texts are compared.
    ASSERT_TRUE(DecodeCustomerCert(testpki::MakeSelfSigned(*key_, o), id)) << c.serialText;
    EXPECT_EQ(c.serialText, id.serialText);
    EXPECT_EQ(c.commonName, id.commonName);
  }
  // A cut never splits a GBK character: "A" + 16 Chinese characters is 33
  // bytes, cut to 31.
  testpki::CertOptions o;
  o.commonName = "A" + std::string(UTF8_TEXT("一二三四五六七八一二三四五六七八"));
  CertIdentity id;
  ASSERT_TRUE(DecodeCustomerCert(testpki::MakeSelfSigned(*key_, o), id));
  // Keeping 32 bytes would end on the first half of the sixteenth character, so that whole
  // character is dropped.
  EXPECT_EQ(31u, id.commonName.size());
  EXPECT_EQ(GBK("A一二三四五六七八一二三四五六七"), id.commonName);

  // The failed decode also clears the fields that the previous successful call set.
  EXPECT_FALSE(DecodeCustomerCert(Bytes(100, 0x30), id));
  EXPECT_TRUE(id.commonName.empty());
  EXPECT_TRUE(id.serialText.empty());
}

TEST(Challenge, FreshEachTime) {
  Challenge a{}, b{};
  ASSERT_TRUE(MakeChallenge(a));
  ASSERT_TRUE(MakeChallenge(b));
  // Two independent 8-byte random draws match with negligible chance, so equality would mean the
  // generator is not fresh.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace keyseal
