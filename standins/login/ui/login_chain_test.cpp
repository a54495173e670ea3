// The login chain end to end: DoLogin of the built libLogin.so, driven with
// keys on the offscreen platform, loads Otpgate, Keyseal, Certplug and
// Holdview from the data root's Dlls folder, verifies against the broker's
// own dynamic-password and key authentication servers, and the login record
// it hands back is sent to the broker as the client sends it (5001).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libtasn1.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/gbk.h"
#include "protocol/login_proof.h"
#include "protocol/record.h"
#include "simbroker/key_auth_server.h"
#include "simbroker/login_proofs.h"
#include "simbroker/otp_server.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "simbroker/totp.h"
#include "standins/disacert/key_store.h"
#include "standins/login/login_module.h"
#include "standins/safeengine/test_pki.h"

namespace vk::login {
namespace {

namespace fs = std::filesystem;
using sim::SecondFactor;

constexpr char kSecret[] = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
constexpr char kPin[] = "246810";

// What one DoLogin call gave back.
struct Attempt {
  int result = -1;
  QString error;  // the text of the error box, if one was shown
  std::string customerNo, password;
};

class LoginChainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "login_chain_test";
    static char* argv[] = {name, nullptr};
    // The waiting box would open on the shared test display, where the
    // waiting box's own test reads pixels: here it has none (and stays
    // quiet, as without a display).
    unsetenv("DISPLAY");
    app_ = new QApplication(argc, argv);
    env_ = new Environment();
  }
  static void TearDownTestSuite() {
    delete env_;
    env_ = nullptr;
    delete app_;
    app_ = nullptr;
  }

  // The data root with the libraries, the settings, the keys; the broker
  // with its two servers.
  struct Environment {
    fs::path oldCwd = fs::current_path(), root;
    testpki::Key rootKey, customerKey, otherKey;
    testpki::Bytes rootCert;
    std::string password = sim::test::RandomPassword();
    std::string seedPath;
    std::shared_ptr<sim::LoginProofs> proofs = std::make_shared<sim::LoginProofs>();
    std::atomic<int64_t> now{1700000000};
    std::unique_ptr<sim::SimBroker> broker;
    std::unique_ptr<sim::OtpServer> otp;
    std::unique_ptr<sim::KeyAuthServer> auth;

    testpki::Bytes CustomerCert(const std::string& customerNo, const testpki::Key& key, const testpki::Bytes& issuer,
                                const testpki::Key& issuerKey) {
      testpki::CertOptions o;
      o.commonName = "Customer " + customerNo;
      o.serial = {0x1A, static_cast<uint8_t>(customerNo.back())};
      o.extensionOid = sim::kCustomerNoOid;
      o.extensionValue = testpki::DerString(ASN1_ETYPE_PRINTABLE_STRING, customerNo);
      return testpki::MakeCert(key, o, issuer, issuerKey);
    }
    void Provision(const std::string& dir, const testpki::Bytes& cert, const testpki::Key& key) {
      testpki::Bytes keyDer = key.Der();
      ASSERT_EQ(disacert::Provision((root / dir).string(), rootCert, cert, keyDer, kPin, 1000), disacert::kOk);
    }

    Environment() {
      char tmpl[] = "/tmp/vk_login_chain_XXXXXX";
      root = mkdtemp(tmpl);
      fs::create_directories(root / "Dlls");
      fs::create_directories(root / "res");
      for (const char* lib : {"libOtpgate.so", "libKeyseal.so", "libDisaCert.so", "libCertplug.so",
                              "libSafeEngine.so", "libHoldview.so"}) {
        fs::copy_file(fs::path(VK_BINARY_DIR) / "bin" / lib, root / "Dlls" / lib);
      }
      testpki::CertOptions ca;
      ca.commonName = "Broker Root";
      ca.ca = true;
      rootCert = testpki::MakeSelfSigned(rootKey, ca);
      // Keys: 80002 (USB key), 80003 (certificate), one whose certificate
      // another authority signed.
      testpki::Bytes cert2 = CustomerCert("80002", customerKey, rootCert, rootKey);
      testpki::Bytes cert3 = CustomerCert("80003", customerKey, rootCert, rootKey);
      testpki::CertOptions other = ca;
      other.commonName = "Other Root";
      testpki::Bytes otherRoot = testpki::MakeSelfSigned(otherKey, other);
      Provision("key80002", cert2, customerKey);
      Provision("key80003", cert3, customerKey);
      Provision("keyUntrusted", CustomerCert("80002", customerKey, otherRoot, otherKey), customerKey);
      // The certificate authority's files: the authority, its revocation
      // list and the certificate on device usb1.
      fs::create_directories(root / "SafeEngine" / "devices" / "usb1");
      testpki::WriteFile((root / "SafeEngine" / "ca.der").string(), rootCert);
      testpki::WriteFile((root / "SafeEngine" / "ca.crl").string(), testpki::MakeCrl(rootCert, rootKey, {}));
      testpki::WriteFile((root / "SafeEngine" / "devices" / "usb1" / "cert.der").string(), cert3);
      setenv("SAFEENGINE_HOME", (root / "SafeEngine").c_str(), 1);

      seedPath = sim::test::WriteSeed("[account 80001]\npassword = " + password + "\nsecond_factor = otp\notp_secret = " +
                                      kSecret + "\n[account 80002]\npassword = " + password +
                                      "\nsecond_factor = key\n[account 80003]\npassword = " + password +
                                      "\nsecond_factor = cert\n");
      sim::BrokerOptions o;
      o.seedPath = seedPath;
      o.passwordRounds = sim::test::kTestPasswordRounds;
      o.loginBackoffMs = 1;
      o.loginBackoffMaxMs = 2;
      o.loginProofs = proofs;
      broker = std::make_unique<sim::SimBroker>(o);
      std::string error;
      EXPECT_TRUE(broker->Start(error)) << error;
      auto lookup = [this](const std::string& no) { return broker->accounts().GetLoginFactor(no); };
      otp = std::make_unique<sim::OtpServer>(lookup, *proofs, nullptr, [this] { return now.load(); });
      auth = std::make_unique<sim::KeyAuthServer>(lookup, *proofs);
      auth->SetRoot(rootCert, rootKey.Der());
      EXPECT_TRUE(otp->Start("127.0.0.1", 0, error)) << error;
      EXPECT_TRUE(auth->Start("127.0.0.1", 0, error)) << error;

      std::ofstream(root / "xftemp.ini") << "[CLNTTOSERV]\nSERV_ADDR1=127.0.0.1\nSERV_ADDR2=127.0.0.1\nPORT="
                                         << otp->Port() << "\nCONNECT_TIMEOUT_MS=2000\nREPLY_TIMEOUT_MS=3000\n";
      std::ofstream(root / "res" / "Login.ini") << "[Default]\nAddress1=127.0.0.1\nPort1=" << broker->Port()
                                                << "\n[KeyAuth]\nAddress=127.0.0.1\nPort=" << auth->Port() << "\n";
      fs::current_path(root);
    }
    ~Environment() {
      otp.reset();
      auth.reset();
      broker.reset();
      fs::current_path(oldCwd);
      fs::remove_all(root);
      fs::remove_all(fs::path(seedPath).parent_path());
    }
  };

  void TearDown() override {
    if (module_) dlclose(module_);
    module_ = nullptr;
  }

  static std::string Code(int64_t secondsAgo = 0) {
    return sim::TotpCode(*sim::DecodeBase32(kSecret), sim::TotpStep(env_->now.load() - secondsAgo));
  }
  static void UseKey(const char* dir) { setenv("DISACERT_KEY_DIR", (env_->root / dir).c_str(), 1); }

  // One DoLogin: chooses the method in the drop-down with the keyboard,
  // types customer number, password and the method's entry, presses Enter.
  // An error box is read and closed; then Escape gives up.
  Attempt Login(const QString& method, const QString& customerNo, const std::string& password,
                const QString& secondEntry = {}) {
    Attempt a;
    if (!module_) module_ = dlopen((std::string(VK_BINARY_DIR) + "/bin/libLogin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto doLogin = module_ ? reinterpret_cast<DoLoginFunction>(dlsym(module_, kDoLoginEntry)) : nullptr;
    EXPECT_NE(doLogin, nullptr);
    if (!doLogin) return a;
    bool driven = false;
    // Error boxes come up inside the Enter below: a timer of their own.
    QTimer boxes;
    boxes.setInterval(10);
    QObject::connect(&boxes, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        a.error = box->text();
        box->close();
      }
    });
    boxes.start();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (driven || !d || d->objectName() != QStringLiteral("loginDialog")) return;
      driven = true;
      d->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(d));
      auto* combo = d->findChild<QComboBox*>("method");
      combo->setFocus();
      QTest::keyClick(combo, Qt::Key_Home);
      for (int i = 0; i < combo->count() && combo->currentText() != method; ++i) QTest::keyClick(combo, Qt::Key_Down);
      EXPECT_EQ(combo->currentText(), method);
      auto type = [d](const char* name, const QString& text) {
        auto* e = d->findChild<QLineEdit*>(name);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
      };
      type("customerNo", customerNo);
      type("password", QString::fromStdString(password));
      if (!secondEntry.isEmpty()) type(method == QStringLiteral("密码+动态密码") ? "dynamicPassword" : "keyPin", secondEntry);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      // Still open after a refusal: give up.
      if (d->isVisible()) QTest::keyClick(d, Qt::Key_Escape);
    });
    poll.start();
    char no[kLoginTextSize] = "", pw[kLoginTextSize] = "", system[kLoginTextSize] = "svelkora";
    LinkRecord link{};
    a.result = doLogin(".\\res\\Login.bmp", ".\\res\\LCDPRES.ICO", "login", 1, no, pw, system, &link, 0, 0);
    EXPECT_TRUE(driven);
    a.customerNo = no;
    a.password = pw;
    return a;
  }

  // The login record of a DoLogin result, sent as the client sends it.
  static std::string Send5001(sim::test::TestClient& c, const Attempt& a, const std::string& clientId = "NMI1;Linux;x") {
    if (!c.Connect(env_->broker->Port())) return "no connection";
    return c.Call(wire::FrameType::Login,
                  "R|00-16-3E-AA-BB-CC|1|5001||svelkora|" + a.customerNo + "|" + a.password + "|" + clientId + "|1|1|");
  }
  static std::string Logout(sim::test::TestClient& c, const Attempt& a) {
    return c.Call(wire::FrameType::Request, "R|00-16-3E-AA-BB-CC|2|5461||svelkora|" + a.customerNo + "|x|10|");
  }
  static QString Refusal(const std::string& reply) { return QString::fromStdString(GbkToUtf8(GetField(reply, 6))); }

  static inline QApplication* app_ = nullptr;
  static inline Environment* env_ = nullptr;
  void* module_ = nullptr;
};

const QString kOtp = QStringLiteral("密码+动态密码");
const QString kKey = QStringLiteral("密码+USB Key");
const QString kCert = QStringLiteral("密码+数字证书");
const QString kPassword = QStringLiteral("密码");

TEST_F(LoginChainTest, DynamicPasswordRightWrongPreviousWindowAndAReplayedProof) {
  // A wrong code: the server's text, no login.
  std::string wrong = Code() == "000000" ? "000001" : "000000";
  Attempt a = Login(kOtp, "80001", env_->password, QString::fromStdString(wrong));
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.error, QStringLiteral("动态密码错误！"));
  // Two steps old: refused as well.
  a = Login(kOtp, "80001", env_->password, QString::fromStdString(Code(60)));
  EXPECT_EQ(a.error, QStringLiteral("动态密码错误！"));

  // The right code: the proof rides behind the password, the broker logs in.
  a = Login(kOtp, "80001", env_->password, QString::fromStdString(Code()));
  ASSERT_EQ(a.result, 1) << a.error.toStdString();
  EXPECT_TRUE(a.error.isEmpty());
  PasswordField field = SplitPasswordField(a.password);
  EXPECT_EQ(field.password, env_->password);
  EXPECT_TRUE(IsProofText(field.proof) && field.proof[0] == 'O') << field.proof;
  sim::test::TestClient client;
  std::string reply = Send5001(client, a);
  EXPECT_TRUE(IsReplySuccess(reply)) << reply;
  EXPECT_TRUE(IsReplySuccess(Logout(client, a)));
  // The proof again, after the logout or from another client: refused.
  sim::test::TestClient replay, elsewhere;
  EXPECT_EQ(Refusal(Send5001(replay, a)), QStringLiteral("登录验证已失效或已用过，请重新验证！"));
  EXPECT_EQ(Refusal(Send5001(elsewhere, a, "NMI1;Linux;other")), QStringLiteral("登录验证已失效或已用过，请重新验证！"));
  // The same code once more is refused by the server.
  a = Login(kOtp, "80001", env_->password, QString::fromStdString(Code()));
  EXPECT_EQ(a.error, QStringLiteral("该动态密码已使用过，请等待下一个动态密码！"));

  // Two steps on: the code of the step before (typed as it turned) still
  // serves; it was never used.
  env_->now += 60;
  a = Login(kOtp, "80001", env_->password, QString::fromStdString(Code(30)));
  EXPECT_EQ(a.result, 1) << a.error.toStdString();
  // Over 10 digits: the library's own text.
  a = Login(kOtp, "80001", env_->password, QStringLiteral("12345678901"));
  EXPECT_EQ(a.error, QStringLiteral("The dynamic password must not exceed 10 chars"));
}

TEST_F(LoginChainTest, UsbKeyRightAndWrongPinAndAnUntrustedCertificate) {
  UseKey("key80002");
  Attempt a = Login(kKey, "80002", env_->password, QStringLiteral("000000"));
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.error, QStringLiteral("USB Key的PIN码错误！"));

  a = Login(kKey, "80002", env_->password, QString::fromLatin1(kPin));
  ASSERT_EQ(a.result, 1) << a.error.toStdString();
  EXPECT_EQ(SplitPasswordField(a.password).proof[0], 'K');
  sim::test::TestClient client;
  std::string reply = Send5001(client, a);
  EXPECT_TRUE(IsReplySuccess(reply)) << reply;

  // The key's certificate was signed by another authority.
  UseKey("keyUntrusted");
  a = Login(kKey, "80002", env_->password, QString::fromLatin1(kPin));
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.error, QStringLiteral("USB Key认证未通过：证书不受信任！"));

  // The key of another customer: the proof is made, but for that customer.
  UseKey("key80003");
  a = Login(kKey, "80002", env_->password, QString::fromLatin1(kPin));
  ASSERT_EQ(a.result, 1) << a.error.toStdString();
  sim::test::TestClient other;
  EXPECT_EQ(Refusal(Send5001(other, a, "NMI1;Linux;other key")), QStringLiteral("登录验证不是为该客户做的，请重新验证！"));
}

TEST_F(LoginChainTest, CertificateLoginChecksTheCustomerNumberAndProvesTheKey) {
  UseKey("key80003");
  // The certificate names 80003; 80002 typed.
  Attempt a = Login(kCert, "80002", env_->password, QString::fromLatin1(kPin));
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.error, QStringLiteral("证书用户号与登陆用户号不同!"));

  a = Login(kCert, "80003", env_->password, QString::fromLatin1(kPin));
  ASSERT_EQ(a.result, 1) << a.error.toStdString();
  sim::test::TestClient client;
  std::string reply = Send5001(client, a);
  EXPECT_TRUE(IsReplySuccess(reply)) << reply;
}

TEST_F(LoginChainTest, PasswordAloneIsRefusedForAnAccountWithASecondFactor) {
  for (const char* customer : {"80001", "80002", "80003"}) {
    Attempt a = Login(kPassword, customer, env_->password);
    ASSERT_EQ(a.result, 1);
    EXPECT_EQ(a.password, env_->password);  // nothing behind it
    sim::test::TestClient client;
    QString refusal = Refusal(Send5001(client, a, std::string("NMI1;Linux;") + customer));
    EXPECT_EQ(refusal, customer == std::string("80001")   ? QStringLiteral("该客户需要使用动态密码登录！")
                       : customer == std::string("80002") ? QStringLiteral("该客户需要使用USB Key登录！")
                                                          : QStringLiteral("该客户需要使用数字证书登录！"));
  }
}

}  // namespace
}  // namespace vk::login
