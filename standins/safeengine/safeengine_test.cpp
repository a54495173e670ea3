/*
 * Tests the SafeEngine functions against real PKI material built with testpki. One authority, with
 * its keys, certificate and revocation list, is created once for the whole suite. Each test gets a
 * fresh temporary home folder named through SAFEENGINE_HOME with the authority files written into
 * it. A test may open a session, and TearDown clears it. The cases are set up so that every error
 * code can be told apart from the others.
 */
#include "standins/safeengine/safeengine.h"

#include <gtest/gtest.h>
#include <libtasn1.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/gbk.h"
#include "standins/safeengine/test_pki.h"

namespace {

using testpki::Bytes;

// The identifier under which Customer places the customer number as a certificate extension.
constexpr char kCustomerOid[] = "1.2.156.1.8888.167";

// One authority for the whole suite: its key, certificate and revocation
// list, plus certificates of every kind the checks must tell apart.
struct Authority {
  // RSA generation is slow, so the three keys are made once in SetUpTestSuite and shared by all
  // tests.
  testpki::Key caKey{1024};
  testpki::Key userKey{1024};
  testpki::Key otherKey{1024};
  Bytes caDer;
  Bytes crlDer;
  // The only serial on the suite's revocation list.
  const Bytes revokedSerial{0x66};

  Authority() {
    testpki::CertOptions ca;
    ca.commonName = "Test CA";
    ca.ca = true;
    caDer = testpki::MakeSelfSigned(caKey, ca);
    crlDer = testpki::MakeCrl(caDer, caKey, {revokedSerial});
  }

  // Every issued certificate uses userKey as subject key and is signed by the suite's authority.
  Bytes Issue(testpki::CertOptions o) const { return testpki::MakeCert(userKey, o, caDer, caKey); }

  // The default serial 0x10 is not on the revocation list, so these certificates pass unless the
  // test changes them.
  static testpki::CertOptions Customer(const std::string& number, Bytes serial = {0x10}) {
    testpki::CertOptions o;
    o.commonName = "Customer";
    o.serial = std::move(serial);
    o.extensionOid = kCustomerOid;
    o.extensionValue = testpki::DerString(ASN1_ETYPE_PRINTABLE_STRING, number);
    return o;
  }
};

class SafeEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ca_ = new Authority; }
  static void TearDownTestSuite() { delete ca_; }

  void SetUp() override {
    home_ = testpki::MakeTempDir("safeengine");
    // Must be set before Open, because the home folder is read when the session is created.
    setenv("SAFEENGINE_HOME", home_.c_str(), 1);
    RestoreAuthorityFiles();
  }
  void RestoreAuthorityFiles() {
    testpki::WriteFile(home_ + "/ca.der", ca_->caDer);
    testpki::WriteFile(home_ + "/ca.crl", ca_->crlDer);
  }
  void TearDown() override {
    // session_ is non-null only after a successful Open, so only opened sessions are cleared, and
    // clearing must succeed.
    if (session_) {
      EXPECT_EQ(0u, SEH_ClearSession(session_));
    }
    unsetenv("SAFEENGINE_HOME");
    testpki::RemoveTree(home_);
  }

  uint32_t Open() { return SEH_InitialSession(&session_, 2, "", "", 0, 2, "", ""); }

  uint32_t Verify(const Bytes& cert) {
    return SEH_VerifyCertificate(session_, cert.data(), static_cast<int>(cert.size()));
  }

  uint32_t ReadOid(const Bytes& cert, const char* oid, std::string& text, int capacity = 256) {
    // The buffer is pre-filled with 0x7f, so the check below sees a terminator the engine wrote,
    // not a zero left from before.
    std::string buf(static_cast<size_t>(capacity), '\x7f');
    int len = capacity;
    uint32_t rc = SEH_GetCertInfoByOID(session_, cert.data(), static_cast<int>(cert.size()), oid, buf.data(), &len);
    // On failure text holds the reported length as decimal, so a too-small buffer case can compare
    // against "257".
    text = rc == 0 ? std::string(buf.data(), static_cast<size_t>(len)) : std::to_string(len);
    if (rc == 0) {
      EXPECT_EQ('\0', buf[static_cast<size_t>(len)]);
    }
    return rc;
  }

  static Authority* ca_;
  std::string home_;
  SEH_SESSION session_ = nullptr;
};

Authority* SafeEngineTest::ca_ = nullptr;

TEST_F(SafeEngineTest, VerifyTellsEachFaultApart) {
  ASSERT_EQ(0u, Open());
  ASSERT_EQ(0u, SEH_SetConfiguration(session_, 1));

  auto expired = Authority::Customer("1");
  // Offsets are seconds from now: this certificate was valid from two days ago until one day ago.
  expired.notBefore = -2 * 86400;
  expired.notAfter = -86400;
  auto future = Authority::Customer("1");
  future.notBefore = 86400;
  future.notAfter = 2 * 86400;
  Bytes badSignature = ca_->Issue(Authority::Customer("1"));
  // Flipping the last bit damages the signature while the certificate still parses.
  badSignature.back() ^= 0x01;
  // Same issuer name, different key: not the authority's.
  testpki::CertOptions fakeCa;
  fakeCa.commonName = "Test CA";
  fakeCa.ca = true;
  Bytes fakeCaDer = testpki::MakeSelfSigned(ca_->otherKey, fakeCa);
  // The issuer name matches the real authority, so only the signature check can reject it.
  Bytes foreign = testpki::MakeCert(ca_->userKey, Authority::Customer("1"), fakeCaDer, ca_->otherKey);
  auto revokedExpired = Authority::Customer("1", ca_->revokedSerial);
  // Revoked and expired at once must report SE_ERR_REVOKED, because revocation is checked before
  // the dates.
  revokedExpired.notAfter = -60;

  struct Case {
    const char* what;
    Bytes cert;
    uint32_t expected;
  };
  const Case cases[] = {
      {"good", ca_->Issue(Authority::Customer("1")), 0},
      {"expired", ca_->Issue(expired), SE_ERR_EXPIRED},
      {"not yet valid", ca_->Issue(future), SE_ERR_EXPIRED},
      {"revoked", ca_->Issue(Authority::Customer("1", ca_->revokedSerial)), SE_ERR_REVOKED},
      {"revoked and expired", ca_->Issue(revokedExpired), SE_ERR_REVOKED},
      {"bad signature", badSignature, SE_ERR_VERIFY},
      {"other authority", foreign, SE_ERR_VERIFY},
      {"not a certificate", Bytes(200, 0x30), SE_ERR_VERIFY},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Verify(c.cert)) << c.what;
  // A null certificate is an input error and fails before any parsing.
  EXPECT_EQ(SE_ERR_READ_CERT, SEH_VerifyCertificate(session_, nullptr, 10));
}

TEST_F(SafeEngineTest, ConfigurationNeedsTheAuthorityAndItsOwnList) {
  testpki::CertOptions otherCa;
  otherCa.commonName = "Test CA";
  otherCa.ca = true;
  Bytes otherCaDer = testpki::MakeSelfSigned(ca_->otherKey, otherCa);
  struct Case {
    const char* what;
    const char* file;
    Bytes content;  // empty: remove the file
    uint32_t expected;
  };
  const Case cases[] = {
      {"no authority certificate", "ca.der", {}, SE_ERR_CONFIG},
      {"damaged authority certificate", "ca.der", Bytes(64, 0x30), SE_ERR_CONFIG},
      {"no revocation list", "ca.crl", {}, SE_ERR_CRL_FILE},
      {"damaged revocation list", "ca.crl", Bytes(64, 0x30), SE_ERR_CRL_FILE},
      {"list of another key", "ca.crl", testpki::MakeCrl(otherCaDer, ca_->otherKey, {}), SE_ERR_CRL_FILE},
  };
  ASSERT_EQ(0u, Open());
  for (const Case& c : cases) {
    std::string path = home_ + "/" + c.file;
    if (c.content.empty()) {
      std::remove(path.c_str());
    } else {
      testpki::WriteFile(path, c.content);
    }
    EXPECT_EQ(c.expected, SEH_SetConfiguration(session_, 1)) << c.what;
    // An unconfigured session verifies nothing.
    EXPECT_EQ(SE_ERR_INIT, Verify(ca_->Issue(Authority::Customer("1")))) << c.what;
    // Restores both files so each case breaks exactly one thing.
    RestoreAuthorityFiles();
  }
  // Option 7 is unknown and is refused as an argument error; the final call shows the session can
  // still be configured.
  EXPECT_EQ(SE_ERR_INIT, SEH_SetConfiguration(session_, 7));
  EXPECT_EQ(0u, SEH_SetConfiguration(session_, 1));
}

TEST_F(SafeEngineTest, ReadsTheDeviceCertificate) {
  Bytes cert = ca_->Issue(Authority::Customer("1"));
  testpki::WriteFile(home_ + "/devices/usb1/cert.der", cert);
  ASSERT_EQ(0u, Open());
  Bytes buf(2048);
  int len = 2048;
  ASSERT_EQ(0u, SEH_GetSelfCertificate(session_, 9, "usb1", "", buf.data(), &len));
  EXPECT_EQ(cert, Bytes(buf.begin(), buf.begin() + len));

  // One byte short: the call must fail and report the full certificate size.
  len = static_cast<int>(cert.size()) - 1;
  EXPECT_EQ(SE_ERR_BUFFER_TOO_SMALL, SEH_GetSelfCertificate(session_, 9, "usb1", "", buf.data(), &len));
  EXPECT_EQ(static_cast<int>(cert.size()), len);

  // A readable file outside devices/ makes sure a traversing name would find something if it were
  // not refused.
  testpki::WriteFile(home_ + "/secret.der", cert);
  for (const char* device : {"usb2", "", "../devices/usb1", "..", "usb1/../usb1"}) {
    len = 2048;
    EXPECT_EQ(SE_ERR_READ_CERT, SEH_GetSelfCertificate(session_, 9, device, "", buf.data(), &len)) << device;
  }
  len = 2048;
  EXPECT_EQ(SE_ERR_READ_CERT, SEH_GetSelfCertificate(session_, 8, "usb1", "", buf.data(), &len));
  EXPECT_EQ(SE_ERR_READ_CERT, SEH_GetSelfCertificate(session_, 9, nullptr, "", buf.data(), &len));
}

TEST_F(SafeEngineTest, ReadsTheCustomerNumberAsText) {
  ASSERT_EQ(0u, Open());
  auto withValue = [&](Bytes der) {
    auto o = Authority::Customer("");
    o.extensionValue = std::move(der);
    return ca_->Issue(o);
  };
  Bytes trailing = testpki::DerString(ASN1_ETYPE_PRINTABLE_STRING, "8001");
  trailing.push_back(0);
  struct Case {
    const char* what;
    Bytes cert;
    uint32_t expected;
    std::string text;
  };
  const Case cases[] = {
      {"printable", withValue(testpki::DerString(ASN1_ETYPE_PRINTABLE_STRING, "80012345")), 0, "80012345"},
      {"ia5", withValue(testpki::DerString(ASN1_ETYPE_IA5_STRING, "ab-12")), 0, "ab-12"},
      {"octets", withValue(testpki::DerString(ASN1_ETYPE_OCTET_STRING, "X9")), 0, "X9"},
      {"utf8 becomes GBK", withValue(testpki::DerString(ASN1_ETYPE_UTF8_STRING, UTF8_TEXT("客户7"))), 0,
       GBK("客户7")},
      {"255 characters fit", withValue(testpki::DerString(ASN1_ETYPE_IA5_STRING, std::string(255, '7'))), 0,
       std::string(255, '7')},
      {"256 do not", withValue(testpki::DerString(ASN1_ETYPE_IA5_STRING, std::string(256, '7'))),
       SE_ERR_BUFFER_TOO_SMALL, "257"},
      {"not a string", withValue(Bytes{0x02, 0x01, 0x05}), SE_ERR_EXTENSION, ""},
      {"bytes after the string", withValue(trailing), SE_ERR_EXTENSION, ""},
      {"embedded zero", withValue(testpki::DerString(ASN1_ETYPE_OCTET_STRING, std::string("80\0" "1", 4))),
       SE_ERR_EXTENSION, ""},
      {"no such extension", ca_->Issue(testpki::CertOptions{}), SE_ERR_EXTENSION, ""},
      {"not a certificate", Bytes(100, 0x30), SE_ERR_EXTENSION, ""},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(c.expected, ReadOid(c.cert, kCustomerOid, text)) << c.what;
    if (c.expected == 0 || c.expected == SE_ERR_BUFFER_TOO_SMALL) {
      EXPECT_EQ(c.text, text) << c.what;
    }
  }
  // Without such an extension the subject attribute of that identifier.
  std::string cn;
  // With no extension under the common-name identifier, the subject's common name is returned
  // instead.
  EXPECT_EQ(0u, ReadOid(ca_->Issue(Authority::Customer("1")), "2.5.4.3", cn));
  EXPECT_EQ("Customer", cn);
}

TEST_F(SafeEngineTest, SessionsAreCheckedHandles) {
  SEH_SESSION s = nullptr;
  EXPECT_EQ(SE_ERR_INIT, SEH_InitialSession(&s, 3, "", "", 0, 2, "", ""));
  // A rejected kind still leaves the output handle set to null.
  EXPECT_EQ(nullptr, s);
  EXPECT_EQ(SE_ERR_INIT, SEH_InitialSession(nullptr, 2, "", "", 0, 2, "", ""));
  // A home folder that does not exist makes session creation fail.
  setenv("SAFEENGINE_HOME", (home_ + "/missing").c_str(), 1);
  EXPECT_EQ(SE_ERR_INIT, SEH_InitialSession(&s, 2, "", "", 0, 2, "", ""));
  setenv("SAFEENGINE_HOME", home_.c_str(), 1);

  ASSERT_EQ(0u, SEH_InitialSession(&s, 2, "", "", 0, 2, "", ""));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0u, SEH_ClearSession(s));
  // A handle cleared once is no longer in the live set, so a second clear and any later use return
  // SE_ERR_INIT.
  EXPECT_EQ(SE_ERR_INIT, SEH_ClearSession(s));
  EXPECT_EQ(SE_ERR_INIT, SEH_SetConfiguration(s, 1));
  int dummy = 0;
  // A pointer that was never returned by SEH_InitialSession is refused, not freed.
  EXPECT_EQ(SE_ERR_INIT, SEH_ClearSession(&dummy));
}

}  // namespace
