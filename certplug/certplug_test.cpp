// Certplug's exports with the real SafeEngine: an authority, its revocation
// list and the certificate on device "usb1", all made by the test.
#include "certplug/certplug.h"

#include <gtest/gtest.h>
#include <libtasn1.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "platform/gbk.h"
#include "standins/safeengine/test_pki.h"

namespace {

using testpki::Bytes;

TEST(CertplugProperties, CaptionIsCutToSizeMinusOne) {
  const std::string caption = GBK("上海ECA数字证书认证");
  ASSERT_EQ(19u, caption.size());
  struct Case {
    uint16_t size;
    int32_t copied;
  };
  // Each case pairs a buffer size with the bytes expected. Size 1 has room only for the zero, 19
  // drops the last byte, and 20 or more copies all 19.
  for (Case c : {Case{1, 0}, Case{2, 1}, Case{5, 4}, Case{19, 18}, Case{20, 19}, Case{64, 19}}) {
    char buf[80];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(c.copied, GetCaption(buf, c.size)) << c.size;
    EXPECT_EQ(caption.substr(0, static_cast<size_t>(c.copied)), std::string(buf)) << c.size;
    // The '#' at buf[size] shows that nothing is written at or past the given size.
    EXPECT_EQ('#', buf[c.size]) << c.size;
  }
  // A 5-byte buffer holds the first 4 bytes: two whole characters.
  char five[5];
  EXPECT_EQ(4, GetCaption(five, 5));
  EXPECT_EQ(GBK("上海"), std::string(five));
  char untouched = '#';
  EXPECT_EQ(0, GetCaption(&untouched, 0));
  EXPECT_EQ('#', untouched);
}

TEST(CertplugProperties, ChannelCodeNeedsEightBytes) {
  for (uint16_t size : {0, 1, 7}) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(0, GetWTFS(buf, size)) << size;
    EXPECT_EQ('#', buf[0]) << size;
  }
  // Any size from 8 up gets the same 8 bytes; buf[8] staying '#' shows the size is never used to
  // write more.
  for (uint16_t size : {8, 9, 255}) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(1, GetWTFS(buf, size)) << size;
    EXPECT_STREQ("conCert", buf);
    EXPECT_EQ('#', buf[8]);
  }
  EXPECT_EQ(0, UsePassword());
  EXPECT_EQ(1, DefaultIP());
}

class CertplugTest : public ::testing::Test {
 protected:
  // The keys, the authority and its revocation list are made once and shared by all tests; each
  // test only writes them into its own folder.
  static void SetUpTestSuite() {
    caKey_ = new testpki::Key(1024);
    userKey_ = new testpki::Key(1024);
    testpki::CertOptions ca;
    ca.commonName = "Shanghai Test CA";
    ca.ca = true;
    caDer_ = new Bytes(testpki::MakeSelfSigned(*caKey_, ca));
    // The revocation list names serial 0x66, which only the revoked case uses. Customer
    // certificates otherwise carry serial 0x21.
    crlDer_ = new Bytes(testpki::MakeCrl(*caDer_, *caKey_, {{0x66}}));
  }
  static void TearDownTestSuite() {
    delete crlDer_;
    delete caDer_;
    delete userKey_;
    delete caKey_;
  }

  void SetUp() override {
    home_ = testpki::MakeTempDir("certplug");
    // The SDK finds its files through SAFEENGINE_HOME. Pointing it at a missing folder makes
    // initialisation fail, as ReportsWhatIsMissing shows.
    setenv("SAFEENGINE_HOME", home_.c_str(), 1);
    testpki::WriteFile(home_ + "/ca.der", *caDer_);
    testpki::WriteFile(home_ + "/ca.crl", *crlDer_);
  }
  void TearDown() override {
    unsetenv("SAFEENGINE_HOME");
    testpki::RemoveTree(home_);
  }

  static testpki::CertOptions Customer(const std::string& number) {
    testpki::CertOptions o;
    o.commonName = "Customer";
    o.serial = {0x21};
    // The customer number goes into this extension as a PrintableString; the plug-in compares it
    // with the number typed.
    o.extensionOid = "1.2.156.1.8888.167";
    o.extensionValue = testpki::DerString(ASN1_ETYPE_PRINTABLE_STRING, number);
    return o;
  }
  // Puts a certificate issued by the authority on the USB key.
  void PlugIn(const testpki::CertOptions& o) {
    testpki::WriteFile(home_ + "/devices/usb1/cert.der", testpki::MakeCert(*userKey_, o, *caDer_, *caKey_));
  }

  // Runs UsrCertVerifyFromUsb; returns the message as UTF-8.
  static std::string Verify(const char* customerNo, bool expected) {
    char msg[256];
    // Filling with '#' lets the memchr check catch a message that has no zero within its 256
    // bytes.
    std::memset(msg, '#', sizeof msg);
    EXPECT_EQ(expected, UsrCertVerifyFromUsb(customerNo, msg));
    EXPECT_NE(nullptr, std::memchr(msg, '\0', sizeof msg));
    // The GBK message is turned into UTF-8 so it can be compared with the UTF8_TEXT literals.
    return vk::GbkToUtf8(msg);
  }

  static testpki::Key* caKey_;
  static testpki::Key* userKey_;
  static Bytes* caDer_;
  static Bytes* crlDer_;
  std::string home_;
};

testpki::Key* CertplugTest::caKey_ = nullptr;
testpki::Key* CertplugTest::userKey_ = nullptr;
Bytes* CertplugTest::caDer_ = nullptr;
Bytes* CertplugTest::crlDer_ = nullptr;

TEST_F(CertplugTest, VerifiesTheCustomerOnTheKey) {
  PlugIn(Customer("80012345"));
  EXPECT_EQ(UTF8_TEXT("验证成功!"), Verify("80012345", true));
  char msg[64];
  // The same certificate passes through the other export, with its message left in GBK.
  EXPECT_EQ(1, IdendifyArgument(nullptr, nullptr, "80012345", nullptr, 0, nullptr, nullptr, msg, sizeof msg));
  EXPECT_EQ(GBK("验证成功!"), std::string(msg));
}

TEST_F(CertplugTest, RefusesEachKindOfBadCertificate) {
  auto expired = Customer("80012345");
  // The validity runs from ten days before now to one day before now, so the certificate has
  // expired.
  expired.notBefore = -10 * 86400;
  expired.notAfter = -86400;
  auto revoked = Customer("80012345");
  revoked.serial = {0x66};
  struct Case {
    const char* what;
    testpki::CertOptions cert;
    const char* typed;
    const char* message;
  };
  const Case cases[] = {
      {"other customer", Customer("80012346"), "80012345", UTF8_TEXT("证书用户号与登陆用户号不同!")},
      {"expired", expired, "80012345", UTF8_TEXT("证书已经超过有效期!")},
      {"revoked", revoked, "80012345", UTF8_TEXT("验证黑名单错误，黑名单已废除!")},
  };
  // All cases share one folder; PlugIn overwrites cert.der, so each case sees only its own
  // certificate.
  for (const Case& c : cases) {
    PlugIn(c.cert);
    EXPECT_EQ(c.message, Verify(c.typed, false)) << c.what;
    char msg[100];
    EXPECT_EQ(0, IdendifyArgument(nullptr, nullptr, c.typed, nullptr, 0, nullptr, nullptr, msg, sizeof msg));
    EXPECT_EQ(vk::Utf8ToGbk(c.message), std::string(msg)) << c.what;
  }
  // A certificate whose signature was altered.
  Bytes tampered = testpki::MakeCert(*userKey_, Customer("80012345"), *caDer_, *caKey_);
  // A byte three from the end lies in the signature value, so the certificate is still read but
  // fails verification.
  tampered[tampered.size() - 3] ^= 0x10;
  testpki::WriteFile(home_ + "/devices/usb1/cert.der", tampered);
  EXPECT_EQ(UTF8_TEXT("证书验证错误!"), Verify("80012345", false));
}

TEST_F(CertplugTest, ReportsWhatIsMissing) {
  PlugIn(Customer("80012345"));
  // Files are removed in the reverse of the order they are checked: revocation list, then
  // authority, then the key's certificate, then the whole home. Each step therefore reports the
  // next thing missing.
  std::remove((home_ + "/ca.crl").c_str());
  EXPECT_EQ(UTF8_TEXT("黑名单文件错误!"), Verify("80012345", false));
  std::remove((home_ + "/ca.der").c_str());
  EXPECT_EQ(UTF8_TEXT("读取配置文件错误!"), Verify("80012345", false));
  std::remove((home_ + "/devices/usb1/cert.der").c_str());
  EXPECT_EQ(UTF8_TEXT("读取证书失败!"), Verify("80012345", false));
  setenv("SAFEENGINE_HOME", (home_ + "/nowhere").c_str(), 1);
  EXPECT_EQ(UTF8_TEXT("初始化错误!"), Verify("80012345", false));
}

TEST_F(CertplugTest, ProxyRefusalFitsTheBuffer) {
  // No certificate on the key at all: the refusal must not need one.
  const std::string refusal = GBK("上海ECA数字证书认证不支持代理服务器!");
  char msg[120];
  std::memset(msg, '#', sizeof msg);
  // Proxy flag 1 is refused before any certificate is read, so this works with an empty key.
  EXPECT_EQ(0, IdendifyArgument(nullptr, nullptr, "80012345", nullptr, 1, nullptr, nullptr, msg, sizeof msg));
  EXPECT_EQ(refusal, std::string(msg));
  // Nine bytes leave room for 8: "上海ECA" is 7 and the next character
  // would be split, so it is left out.
  std::memset(msg, '#', sizeof msg);
  EXPECT_EQ(0, IdendifyArgument(nullptr, nullptr, "80012345", nullptr, 1, nullptr, nullptr, msg, 9));
  EXPECT_EQ(GBK("上海ECA"), std::string(msg));
  EXPECT_EQ('#', msg[8]);
  // A result message is cut the same way.
  PlugIn(Customer("80012345"));
  // Size 5 leaves 4 bytes, exactly two GBK characters, so nothing is split.
  EXPECT_EQ(1, IdendifyArgument(nullptr, nullptr, "80012345", nullptr, 0, nullptr, nullptr, msg, 5));
  EXPECT_EQ(GBK("验证"), std::string(msg));
}

}  // namespace
