// Second factors at the broker: TOTP codes, the proofs its verification
// servers issue, the two servers' answers, and the login (5001) that asks
// for a proof from an account with a second factor.
#include <gtest/gtest.h>
#include <libtasn1.h>

#include <filesystem>
#include <string>
#include <vector>

#include "keyseal/auth_message.h"
#include "keyseal/key_crypto.h"
#include "platform/byte_order.h"
#include "platform/gbk.h"
#include "protocol/record.h"
#include "simbroker/key_auth_server.h"
#include "simbroker/login_proofs.h"
#include "simbroker/otp_server.h"
#include "simbroker/seed.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "simbroker/totp.h"
#include "standins/safeengine/test_pki.h"

namespace vk::sim {
namespace {

using wire::FrameType;

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Each RFC time is turned into a step by TotpStep and coded from the decoded secret; with
// 30-second steps, time 59 falls in step 1 and gives "287082". The second half checks which
// spellings DecodeBase32 accepts and refuses.
TEST(TotpTest, Rfc6238VectorsAndBase32Secrets) {
  // RFC 6238 appendix B (SHA-1 secret "12345678901234567890"), cut to six digits.
  auto secret = DecodeBase32("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  // DecodeBase32 returns an empty result on bad input, so this must hold before the result is
  // dereferenced below.
  ASSERT_TRUE(secret);
  EXPECT_EQ(*secret, Bytes("12345678901234567890"));
  struct Case {
    int64_t time;
    const char* code;
  } cases[] = {{59, "287082"}, {1111111109, "081804"}, {1111111111, "050471"},
               {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
  // Streaming c.time names the failing vector in the message, since all cases share one loop.
  for (const auto& c : cases) EXPECT_EQ(TotpCode(*secret, TotpStep(c.time)), c.code) << c.time;

  EXPECT_EQ(DecodeBase32("mzxw6ytboi======"), Bytes("foobar"));  // lower case and padding
  EXPECT_EQ(DecodeBase32("MZXW 6YTB OI"), Bytes("foobar"));     // blanks as authenticators print them
  // Refused: '1' is outside the base32 alphabet, text after '=' padding is not allowed, and '!' is
  // no base32 character.
  for (const char* bad : {"MZXW1", "MZXW6YTBOI=A", "MZ!W"}) EXPECT_FALSE(DecodeBase32(bad)) << bad;
}

// Checks a proof's life: one redemption binds it to the client, the binding lets only that client
// back in, and both proofs and bindings expire with the injected clock.
TEST(LoginProofsTest, OneTimeBoundToTheCustomerAndShortLived) {
  int64_t now = 1000;
  // The clock lambda captures `now` by reference, so each later `now +=` moves the clock of the
  // proofs under test.
  LoginProofs proofs([&now] { return now; });
  // A client is "<peer address>\n<client identification>", the same shape ClientOf builds in the
  // login handler; the two differ only in the identification.
  const std::string client = "127.0.0.1\nNMI1;Linux;a", otherClient = "127.0.0.1\nNMI1;Linux;b";
  using V = LoginProofs::Verdict;

  std::string p = proofs.Issue("80001", ProofSource::kOtpServer);
  EXPECT_EQ(p.size(), 33u);
  // None of these three refusals uses the proof up: the right customer, kind and client are still
  // accepted with it below.
  EXPECT_EQ(proofs.Redeem("80002", p, ProofSource::kOtpServer, client), V::kOtherCustomer);
  EXPECT_EQ(proofs.Redeem("80001", p, ProofSource::kKeyServer, client), V::kInvalid);  // the other server's kind
  EXPECT_EQ(proofs.Redeem("80001", "", ProofSource::kOtpServer, client), V::kMissing);
  EXPECT_EQ(proofs.Redeem("80001", p, ProofSource::kOtpServer, client), V::kAccepted);
  // Used up: only the client that used it logs in again without a new one.
  EXPECT_EQ(proofs.Redeem("80001", p, ProofSource::kOtpServer, otherClient), V::kInvalid);
  // Once bound, that client passes with the used proof or with none at all.
  EXPECT_EQ(proofs.Redeem("80001", p, ProofSource::kOtpServer, client), V::kBound);
  EXPECT_EQ(proofs.Redeem("80001", "", ProofSource::kOtpServer, client), V::kBound);
  // Unbind takes the customer and the bare address; after it the used proof is only invalid.
  proofs.Unbind("80001", "127.0.0.1");
  EXPECT_EQ(proofs.Redeem("80001", p, ProofSource::kOtpServer, client), V::kInvalid);

  std::string k = proofs.Issue("80001", ProofSource::kKeyServer);
  uint32_t handle = 0;
  // A key-server proof carries a nonzero handle, and KeyProofText turns the handle back into the
  // same text: this is how a key-server reply's handle becomes a proof.
  ASSERT_TRUE(LoginProofs::HandleOf(k, handle));
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(KeyProofText(handle), k);
  // Exactly kProofLifetimeMs after issue the unredeemed proof is refused, and LiveProofs shows it
  // has been dropped.
  now += kProofLifetimeMs;
  EXPECT_EQ(proofs.Redeem("80001", k, ProofSource::kKeyServer, client), V::kInvalid);
  EXPECT_EQ(proofs.LiveProofs(), 0u);

  // A binding lasts a trading day at most.
  std::string q = proofs.Issue("80001", ProofSource::kKeyServer);
  EXPECT_EQ(proofs.Redeem("80001", q, ProofSource::kKeyServer, client), V::kAccepted);
  // After kBindingLifetimeMs the binding is gone, so an empty proof is again kMissing rather than
  // kBound.
  now += kBindingLifetimeMs;
  EXPECT_EQ(proofs.Redeem("80001", "", ProofSource::kKeyServer, client), V::kMissing);

  // The password field splits at the 0x1F byte; with no separator the whole field is the password
  // and the proof is empty.
  EXPECT_EQ(SplitPasswordField("pw\x1FOabc").password, "pw");
  EXPECT_EQ(SplitPasswordField("pw\x1FOabc").proof, "Oabc");
  EXPECT_EQ(SplitPasswordField("pw").proof, "");
}

// The same base32 secret as the RFC vectors, seeded for customer 80001 below.
constexpr char kSecret[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Serves as the factor lookup handed to both verification servers: 80001 uses codes, 80002 a key,
// 80003 a certificate, any other customer the default factor.
LoginFactor FactorOf(const std::string& customerNo) {
  if (customerNo == "80001") return {SecondFactor::kOtp, kSecret};
  if (customerNo == "80002") return {SecondFactor::kKey, ""};
  if (customerNo == "80003") return {SecondFactor::kCert, ""};
  return {};
}

// A reply's first letter is the verdict; after 'A' comes the proof, after the others a GBK
// message.
TEST(OtpServerTest, TakesTheCodeOfThisStepOrTheLastOnceAndLocksOutGuessing) {
  // Starts at an RFC vector time, so the codes here are those of known steps.
  int64_t now = 1111111111;
  LoginProofs proofs;
  OtpServer server(FactorOf, proofs, {}, [&now] { return now; });
  auto secret = *DecodeBase32(kSecret);
  // code(d) is the code for the step holding now + d seconds.
  auto code = [&](int64_t delta) { return TotpCode(secret, TotpStep(now + delta)); };
  auto letter = [&](const std::string& account, const std::string& c) { return server.Verify(account, c).substr(0, 1); };

  // The previous step's code is still taken, and its proof redeems for the same customer.
  std::string ok = server.Verify("80001", code(-30));  // typed as the step turned
  ASSERT_EQ(ok[0], 'A');
  EXPECT_EQ(proofs.Redeem("80001", ok.substr(1), ProofSource::kOtpServer, "c"), LoginProofs::Verdict::kAccepted);
  // A code once accepted is refused on reuse with 'C' and its message.
  EXPECT_EQ(server.Verify("80001", code(-30)), "C" + GBK("该动态密码已使用过，请等待下一个动态密码！"));
  EXPECT_EQ(letter("80001", code(0)), "A");
  EXPECT_EQ(letter("80001", code(0)), "C");  // the same code twice
  now += 30;
  // After 30 more seconds, code(-60) lies two steps back and is refused as wrong, as is the next
  // step's code.
  EXPECT_EQ(letter("80001", code(-60)), "B");  // two steps old
  EXPECT_EQ(letter("80001", code(30)), "B");   // the next step's code
  EXPECT_EQ(server.Verify("80002", code(0)), "D" + GBK("该客户未开通动态密码！"));
  EXPECT_EQ(letter("nobody", code(0)), "D");

  // Five wrong codes (two above) lock the account's codes out, the right
  // one too, until the window has passed.
  std::string wrong = code(0) == "000000" ? "111111" : "000000";
  // Three more wrong codes make five with the two above, so the next attempt is locked out even
  // with the right code.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(letter("80001", wrong), "B");
  EXPECT_EQ(server.Verify("80001", code(0)), "E" + GBK("动态密码错误次数过多，请稍后再试！"));
  // Once kOtpFailureWindowSeconds have passed, the lockout ends and the right code is taken again.
  now += kOtpFailureWindowSeconds;
  EXPECT_EQ(letter("80001", code(0)), "A");
}

// A root, a customer certificate carrying the customer number, and the
// request the USB-key client sends.
struct KeyPki {
  testpki::Key rootKey, customerKey, otherRootKey;
  testpki::Bytes rootCert, otherRootCert;
  // Both roots are self-signed CAs built from the same options, only the common name changed
  // between them.
  KeyPki() {
    testpki::CertOptions root;
    root.commonName = "Broker Root";
    root.ca = true;
    rootCert = testpki::MakeSelfSigned(rootKey, root);
    root.commonName = "Other Root";
    otherRootCert = testpki::MakeSelfSigned(otherRootKey, root);
  }
  // An empty customer number leaves out the extension carrying it; notAfter is 86400 by default,
  // and the expired case passes -60.
  testpki::Bytes Customer(const std::string& customerNo, bool fromOtherRoot = false, long long notAfter = 86400) {
    testpki::CertOptions o;
    o.commonName = "Customer";
    o.serial = {0x1A, 0x2B};
    o.notAfter = notAfter;
    if (!customerNo.empty()) {
      o.extensionOid = kCustomerNoOid;
      o.extensionValue = testpki::DerString(ASN1_ETYPE_PRINTABLE_STRING, customerNo);
    }
    return fromOtherRoot ? testpki::MakeCert(customerKey, o, otherRootCert, otherRootKey)
                         : testpki::MakeCert(customerKey, o, rootCert, rootKey);
  }
  std::vector<uint8_t> Request(const testpki::Bytes& cert, const keyseal::Challenge& challenge,
                               const testpki::Key& signer) {
    // The challenge is signed with MD5 by `signer`, which may differ from the certificate's key to
    // make a bad signature.
    testpki::Bytes sig = signer.SignMd5(challenge);
    // The span's fixed extent takes exactly the first 128 bytes of the signature.
    return keyseal::BuildRequest(challenge, std::span<const uint8_t, 128>(sig.data(), 128), cert);
  }
};

TEST(KeyAuthServerTest, AnswersEachCertificateWithItsResultSignedByTheRoot) {
  KeyPki pki;
  LoginProofs proofs;
  KeyAuthServer server(FactorOf, proofs);
  // Replies are signed with the root's key, so the test can verify every one against rootCert.
  server.SetRoot(pki.rootCert, pki.rootKey.Der());
  const keyseal::Challenge challenge = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* what;
    std::vector<uint8_t> request;
    int32_t result;
  } cases[] = {
      {"a key account", pki.Request(pki.Customer("80002"), challenge, pki.customerKey), kKeyAuthOk},
      {"a certificate account", pki.Request(pki.Customer("80003"), challenge, pki.customerKey), kKeyAuthOk},
      {"another authority", pki.Request(pki.Customer("80002", true), challenge, pki.customerKey), kKeyAuthUntrusted},
      {"expired", pki.Request(pki.Customer("80002", false, -60), challenge, pki.customerKey), kKeyAuthUntrusted},
      {"signed with another key", pki.Request(pki.Customer("80002"), challenge, pki.rootKey), kKeyAuthBadSignature},
      {"no customer number", pki.Request(pki.Customer(""), challenge, pki.customerKey), kKeyAuthNoCustomerNo},
      {"a dynamic-password account", pki.Request(pki.Customer("80001"), challenge, pki.customerKey),
       kKeyAuthNotKeyAccount},
  };
  // Each case is answered on its own; the scoped trace names the case in any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> reply = server.Answer(c.request);
    keyseal::Reply r;
    ASSERT_EQ(keyseal::ParseReply(reply, r), keyseal::ReplyStatus::kOk);
    EXPECT_EQ(r.result, c.result);
    // The signed bytes come from the reply together with the challenge, so a reply verifies only
    // for the challenge it answers.
    auto signedBytes = keyseal::ReplySignedBytes(r, challenge);
    EXPECT_TRUE(testpki::VerifyMd5(pki.rootCert, signedBytes, std::span<const uint8_t>(r.signature, 128)));
    if (c.result != kKeyAuthOk) {
      // A refusal carries handle 0, which no proof ever has.
      EXPECT_EQ(r.handle, 0u);
      continue;
    }
    // The handle is a proof for the certificate's customer.
    std::string customer = CertificateCustomerNo(std::vector<uint8_t>(c.request.begin() + 144, c.request.end()));
    EXPECT_EQ(proofs.Redeem(customer, KeyProofText(r.handle), ProofSource::kKeyServer, "c"),
              LoginProofs::Verdict::kAccepted);
  }
  // A message that is not a request is not answered.
  std::vector<uint8_t> bad = cases[0].request;
  // Changing the second byte makes the message no request; dropping the last byte cuts it short;
  // both get an empty answer.
  bad[1] = 7;
  EXPECT_TRUE(server.Answer(bad).empty());
  bad = cases[0].request;
  bad.pop_back();
  EXPECT_TRUE(server.Answer(bad).empty());
}

class SecondFactorLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seeds one account with a code factor, one with a key and one with none, all under one random
    // password.
    password_ = test::RandomPassword();
    seedPath_ = test::WriteSeed("[account 80001]\npassword = " + password_ +
                                "\nsecond_factor = otp\notp_secret = " + kSecret + "\n[account 80002]\npassword = " +
                                password_ + "\nsecond_factor = key\n[account 80009]\npassword = " + password_ + "\n");
    BrokerOptions o;
    o.seedPath = seedPath_;
    o.passwordRounds = test::kTestPasswordRounds;
    // A back-off of 1 to 2 ms keeps the refused logins in one test from delaying the ones after
    // them.
    o.loginBackoffMs = 1;
    o.loginBackoffMaxMs = 2;
    // The broker redeems from this shared store, so proofs issued by the test are the ones it
    // checks.
    o.loginProofs = proofs_;
    broker_ = std::make_unique<SimBroker>(o);
    std::string error;
    ASSERT_TRUE(broker_->Start(error)) << error;
  }
  void TearDown() override {
    broker_.reset();
    // WriteSeed puts the file in a directory of its own, which is removed whole.
    std::filesystem::remove_all(std::filesystem::path(seedPath_).parent_path());
  }
  // The login reply for `secret` in the password field, from client `clientId`.
  std::string Login(test::TestClient& c, const std::string& customer, const std::string& secret,
                    const std::string& clientId = "NMI1;Linux;00-16-3E-AA-BB-CC;6.1") {
    if (!c.Connect(broker_->Port())) return "no connection";
    // The customer, the password field and the client identification sit at fixed places of the
    // 5001 record.
    return c.Call(FrameType::Login,
                  "R|00-16-3E-AA-BB-CC|1|5001||svelkora|" + customer + "|" + secret + "|" + clientId + "|1|1|");
  }
  std::string Logout(test::TestClient& c, const std::string& customer) {
    return c.Call(FrameType::Request, "R|00-16-3E-AA-BB-CC|2|5461||svelkora|" + customer + "|x|10|");
  }
  // A password field holding the password, the separator and then the proof.
  std::string WithProof(const std::string& proof) { return password_ + kProofSeparator + proof; }

  std::shared_ptr<LoginProofs> proofs_ = std::make_shared<LoginProofs>();
  std::unique_ptr<SimBroker> broker_;
  std::string password_, seedPath_;
};

// Each case logs in under its own client identification (its description), so a binding made by
// one case lets no later case in.
TEST_F(SecondFactorLoginTest, AnAccountWithASecondFactorNeedsAFreshProofOfItsOwn) {
  struct Case {
    const char* what;
    std::string customer, secret;
    std::string refusal;  // empty: logged in
  } cases[] = {
      {"password alone, dynamic password", "80001", password_, GBK("该客户需要使用动态密码登录！")},
      {"password alone, USB key", "80002", password_, GBK("该客户需要使用USB Key登录！")},
      {"a made-up proof", "80001", WithProof("O0123456789abcdef0123456789abcdef"),
       GBK("登录验证已失效或已用过，请重新验证！")},
      {"another customer's proof", "80001", WithProof(proofs_->Issue("80002", ProofSource::kOtpServer)),
       GBK("登录验证不是为该客户做的，请重新验证！")},
      {"the key server's proof for a dynamic-password account", "80001",
       WithProof(proofs_->Issue("80001", ProofSource::kKeyServer)), GBK("登录验证已失效或已用过，请重新验证！")},
      {"a wrong password with a good proof", "80001",
       "x" + password_ + kProofSeparator + proofs_->Issue("80001", ProofSource::kOtpServer), GBK("客户号或密码错误")},
      {"no second factor", "80009", password_, ""},
      {"a dynamic-password proof", "80001", WithProof(proofs_->Issue("80001", ProofSource::kOtpServer)), ""},
      {"a key proof", "80002", WithProof(proofs_->Issue("80002", ProofSource::kKeyServer)), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestClient client;
    std::string reply = Login(client, c.customer, c.secret, std::string("NMI1;Linux;") + c.what);
    if (c.refusal.empty()) {
      EXPECT_TRUE(IsReplySuccess(reply)) << reply;
    } else {
      // On a refusal, field 6 of the reply holds the message.
      EXPECT_EQ(GetField(reply, 6), c.refusal) << reply;
    }
  }
}

TEST_F(SecondFactorLoginTest, AProofServesOneLoginAndItsClientsRelogins) {
  std::string proof = proofs_->Issue("80001", ProofSource::kOtpServer);
  test::TestClient first;
  ASSERT_TRUE(IsReplySuccess(Login(first, "80001", WithProof(proof))));
  // The link drops; the middleware logs in again with the same record, or
  // with the new password's record after a change: the same client.
  first.Disconnect();
  test::TestClient again;
  EXPECT_TRUE(IsReplySuccess(Login(again, "80001", WithProof(proof))));
  test::TestClient changed;
  // After a password change the client sends the password alone; the binding still lets it in.
  EXPECT_TRUE(IsReplySuccess(Login(changed, "80001", password_)));
  // Another client replaying the proof is refused.
  test::TestClient replay;
  // Only the identification differs, and the used proof is refused as invalid.
  EXPECT_EQ(GetField(Login(replay, "80001", WithProof(proof), "NMI1;Linux;elsewhere"), 6),
            GBK("登录验证已失效或已用过，请重新验证！"));
  // After the logout the client needs a new verification too.
  EXPECT_TRUE(IsReplySuccess(Logout(changed, "80001")));
  test::TestClient after;
  EXPECT_EQ(GetField(Login(after, "80001", WithProof(proof)), 6), GBK("登录验证已失效或已用过，请重新验证！"));
}

TEST(SecondFactorSeedTest, FactorsAreCheckedAndStored) {
  std::vector<SeedAccount> parsed;
  std::string error;
  struct Bad {
    const char* text;
    const char* why;
  } bad[] = {
      {"[account 1]\npassword = p\nsecond_factor = sms\n", "second_factor must be"},
      {"[account 1]\npassword = p\nsecond_factor = otp\n", "needs an otp_secret"},
      {"[account 1]\npassword = p\notp_secret = MZXW6YTBOI\n", "at least 128 bits"},
      {"[account 1]\npassword = p\notp_secret = GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJ1\n", "base32"},
  };
  // Refused: an unknown factor name, a code factor without a secret, a secret of only 48 bits and
  // a secret with a non-base32 character.
  for (const auto& b : bad) {
    EXPECT_FALSE(ParseSeed(b.text, parsed, error)) << b.text;
    EXPECT_NE(error.find(b.why), std::string::npos) << error;
  }
  ASSERT_TRUE(ParseSeed(std::string("[account 1]\npassword = p\nsecond_factor = otp\notp_secret = ") + kSecret +
                            "\n[account 2]\npassword = p\nsecond_factor = cert\n[account 3]\npassword = p\n",
                        parsed, error))
      << error;
  // Parsed accounts keep the seed's order, so indexes match the sections.
  EXPECT_EQ(parsed[0].loginFactor.method, SecondFactor::kOtp);
  EXPECT_EQ(parsed[1].loginFactor.method, SecondFactor::kCert);
  EXPECT_EQ(parsed[2].loginFactor.method, SecondFactor::kNone);

  // Stored with the account; a seed without the key takes the factor away.
  Database db;
  // The store under test lives in an in-memory database.
  ASSERT_TRUE(db.Open(":memory:", error)) << error;
  AccountStore store(db);
  ASSERT_TRUE(store.CreateSchema(error)) << error;
  std::string path = test::WriteSeed(std::string("[account 1]\npassword = p\nsecond_factor = otp\notp_secret = ") +
                                     kSecret + "\n");
  // Loading the seed stores the factor and its secret with the account.
  ASSERT_TRUE(LoadSeedFile(path, store, error, nullptr, test::kTestPasswordRounds)) << error;
  EXPECT_EQ(store.GetLoginFactor("1").method, SecondFactor::kOtp);
  EXPECT_EQ(store.GetLoginFactor("1").otpSecret, kSecret);
  std::string plain = test::WriteSeed("[account 1]\npassword = p\n");
  // Loading the account again without a factor resets it to kNone.
  ASSERT_TRUE(LoadSeedFile(plain, store, error, nullptr, test::kTestPasswordRounds)) << error;
  EXPECT_EQ(store.GetLoginFactor("1").method, SecondFactor::kNone);
  for (const auto& p : {path, plain}) std::filesystem::remove_all(std::filesystem::path(p).parent_path());
}

}  // namespace
}  // namespace vk::sim
