// The certificate-login rules against a recording SafeEngine fake: exact
// arguments, the message of each code, and the session closed on every path.
#include "certplug/cert_login.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gbk.h"

namespace certplug {
namespace {

// Listed in VerifyFromUsb's call order, so a failing step after kInit leaves its value plus two
// calls: its predecessors, itself and the clear.
enum class Step { kInit, kGetCert, kConfigure, kVerify, kGetAttribute, kNone };

// Global state read by every fake function and reset before each case; failAt together with code
// chooses the single step that returns an error.
struct Fake {
  Step failAt = Step::kNone;
  uint32_t code = 0;
  std::string attribute = "80012345";
  std::vector<std::string> calls;
  // Raised on each successful init and lowered on each clear, so 0 at the end means every opened
  // session was closed exactly once.
  int sessionsOpen = 0;
  int token = 0;  // the session handle points here
  // 700 bytes, below the 2048-byte buffer, so the copy into buf stays inside it.
  std::vector<unsigned char> cert = std::vector<unsigned char>(700, 0x30);
} g_fake;

// Returns the configured code at the chosen step and 0 at every other; a code of 0 never fails
// anything.
uint32_t Fail(Step s) { return g_fake.failAt == s ? g_fake.code : 0; }

uint32_t FakeInit(SEH_SESSION* s, int a, const char* b, const char* c, int d, int e, const char* f, const char* g) {
  // Records the arguments as one string so tests can compare whole runs against kFullRun.
  g_fake.calls.push_back("init " + std::to_string(a) + "|" + b + "|" + c + "|" + std::to_string(d) + "|" +
                         std::to_string(e) + "|" + f + "|" + g);
  if (uint32_t rc = Fail(Step::kInit)) return rc;
  *s = &g_fake.token;
  ++g_fake.sessionsOpen;
  return 0;
}
uint32_t FakeGetCert(SEH_SESSION s, int type, const char* device, const char* pass, unsigned char* buf, int* len) {
  // Logs the capacity passed in, before *len is overwritten, and flags any handle other than the
  // one init gave out.
  g_fake.calls.push_back("cert " + std::to_string(type) + "|" + device + "|" + pass + "|" + std::to_string(*len) +
                         (s == &g_fake.token ? "" : " BAD SESSION"));
  if (uint32_t rc = Fail(Step::kGetCert)) return rc;
  std::memcpy(buf, g_fake.cert.data(), g_fake.cert.size());
  *len = static_cast<int>(g_fake.cert.size());
  return 0;
}
uint32_t FakeConfigure(SEH_SESSION, int option) {
  g_fake.calls.push_back("config " + std::to_string(option));
  return Fail(Step::kConfigure);
}
uint32_t FakeVerify(SEH_SESSION, const unsigned char* cert, int len) {
  // Shows whether VerifyFromUsb passed back exactly the bytes and length the fake delivered.
  bool same = len == static_cast<int>(g_fake.cert.size()) && std::memcmp(cert, g_fake.cert.data(), len) == 0;
  g_fake.calls.push_back(std::string("verify ") + (same ? "same" : "different"));
  return Fail(Step::kVerify);
}
uint32_t FakeGetAttribute(SEH_SESSION, const unsigned char* cert, int len, const char* oid, char* value, int* vlen) {
  bool same = len == static_cast<int>(g_fake.cert.size()) && std::memcmp(cert, g_fake.cert.data(), len) == 0;
  // "dirty" means the value buffer arrived holding non-zero bytes.
  bool empty = std::all_of(value, value + *vlen, [](char c) { return c == 0; });
  g_fake.calls.push_back(std::string("attr ") + (same ? "same" : "different") + "|" + oid + "|" +
                         std::to_string(*vlen) + (empty ? "|empty" : "|dirty"));
  if (uint32_t rc = Fail(Step::kGetAttribute)) return rc;
  std::memcpy(value, g_fake.attribute.data(), g_fake.attribute.size());
  // Both terminated and given a length, so VerifyFromUsb takes the reported-length path.
  value[g_fake.attribute.size()] = '\0';
  *vlen = static_cast<int>(g_fake.attribute.size());
  return 0;
}
uint32_t FakeClear(SEH_SESSION s) {
  g_fake.calls.push_back(s == &g_fake.token ? "clear" : "clear BAD SESSION");
  --g_fake.sessionsOpen;
  return 0;
}

// Same order as SafeEngineApi's fields.
const SafeEngineApi kFake{FakeInit, FakeGetCert, FakeConfigure, FakeVerify, FakeGetAttribute, FakeClear};

class CertLoginTest : public ::testing::Test {
 protected:
  void SetUp() override { g_fake = Fake{}; }
};

// The complete successful sequence; 2048 and 256 are the buffer capacities the caller passes in.
const std::vector<std::string> kFullRun = {"init 2|||0|2||", "cert 9|usb1||2048", "config 1", "verify same",
                                           "attr same|1.2.156.1.8888.167|256|empty", "clear"};

TEST_F(CertLoginTest, SuccessCallsEachOperationWithItsArguments) {
  Outcome out = VerifyFromUsb(kFake, "80012345");
  EXPECT_TRUE(out.verified);
  EXPECT_EQ(GBK("验证成功!"), out.message.value_or("none"));
  EXPECT_EQ(kFullRun, g_fake.calls);
  EXPECT_EQ(0, g_fake.sessionsOpen);
}

TEST_F(CertLoginTest, EveryFailureHasItsTextAndClosesTheSession) {
  const Step steps[] = {Step::kGetCert, Step::kConfigure, Step::kVerify, Step::kGetAttribute};
  struct Code {
    uint32_t code;
    const char* text;  // UTF-8
  };
  const Code codes[] = {
      {0x82040000u, UTF8_TEXT("装载动态库出错!")},   {0x82040006u, UTF8_TEXT("读取证书失败!")},
      {0x82040009u, UTF8_TEXT("分配的缓冲区不够长!")}, {0x8204000Au, UTF8_TEXT("初始化错误!")},
      {0x8204000Fu, UTF8_TEXT("证书验证错误!")},     {0x82040012u, UTF8_TEXT("证书已经超过有效期!")},
      {0x82040016u, UTF8_TEXT("验证黑名单错误，黑名单已废除!")},
      {0x82040017u, UTF8_TEXT("黑名单文件错误!")},   {0x8204002Eu, UTF8_TEXT("错误的扩展信息!")},
      {0x82040035u, UTF8_TEXT("读取配置文件错误!")},
  };
  for (Step step : steps) {
    for (const Code& c : codes) {
      // Reset for every case, because the fixture's SetUp runs once per test, not once per loop
      // pass.
      g_fake = Fake{};
      g_fake.failAt = step;
      g_fake.code = c.code;
      Outcome out = VerifyFromUsb(kFake, "80012345");
      EXPECT_FALSE(out.verified);
      // The expected text is written in UTF-8 and converted to GBK before the comparison.
      EXPECT_EQ(vk::Utf8ToGbk(c.text), out.message.value_or("none")) << std::hex << c.code;
      EXPECT_EQ("clear", g_fake.calls.back());
      EXPECT_EQ(0, g_fake.sessionsOpen);
      // Nothing runs after the failing step but the close.
      EXPECT_EQ(static_cast<size_t>(step) + 2, g_fake.calls.size());
    }
  }
}

TEST_F(CertLoginTest, SessionThatNeverOpenedIsNotClosed) {
  g_fake.failAt = Step::kInit;
  g_fake.code = SE_ERR_INIT;
  Outcome out = VerifyFromUsb(kFake, "80012345");
  EXPECT_FALSE(out.verified);
  EXPECT_EQ(GBK("初始化错误!"), out.message.value_or("none"));
  // Only the init call: no clear, as no session exists.
  EXPECT_EQ(1u, g_fake.calls.size());
}

TEST_F(CertLoginTest, CodeWithoutTextLeavesNoMessage) {
  g_fake.failAt = Step::kVerify;
  // A code absent from MessageForCode's table.
  g_fake.code = 0x82040001u;
  Outcome out = VerifyFromUsb(kFake, "80012345");
  EXPECT_FALSE(out.verified);
  EXPECT_FALSE(out.message.has_value());
  EXPECT_EQ("clear", g_fake.calls.back());
}

TEST_F(CertLoginTest, CustomerNumberMustMatchExactly) {
  struct Case {
    std::string attribute;
    const char* typed;
    bool verified;
  };
  // The match is exact: a case change, a shorter prefix or a trailing space fails, a null customer
  // number fails against ab12, and empty matches empty.
  const Case cases[] = {
      {"ab12", "ab12", true}, {"ab12", "AB12", false}, {"ab12", "ab1", false},
      {"ab12", "ab12 ", false}, {"ab12", nullptr, false}, {"", "", true},
  };
  for (const Case& c : cases) {
    g_fake = Fake{};
    g_fake.attribute = c.attribute;
    Outcome out = VerifyFromUsb(kFake, c.typed);
    EXPECT_EQ(c.verified, out.verified) << c.attribute << " / " << (c.typed ? c.typed : "(null)");
    EXPECT_EQ(c.verified ? GBK("验证成功!") : GBK("证书用户号与登陆用户号不同!"), out.message.value_or("none"));
    EXPECT_EQ("clear", g_fake.calls.back());
  }
}

TEST_F(CertLoginTest, ProxyIsRefusedWithoutTouchingTheKey) {
  // Any nonzero flag, negative ones included, is refused.
  for (int32_t flag : {1, -1, 2}) {
    Outcome out = Identify(kFake, "80012345", flag);
    EXPECT_FALSE(out.verified);
    EXPECT_EQ(GBK("上海ECA数字证书认证不支持代理服务器!"), out.message.value_or("none"));
  }
  // No SafeEngine call was made for any refused flag; flag 0 then runs the full sequence.
  EXPECT_TRUE(g_fake.calls.empty());
  EXPECT_TRUE(Identify(kFake, "80012345", 0).verified);
  EXPECT_EQ(kFullRun, g_fake.calls);
}

TEST(CertLoginMessage, CopyCutsWithoutSplittingACharacter) {
  const std::string text = GBK("证书ab");  // 4 + 2 bytes
  struct Case {
    size_t size;
    std::string expected;
  };
  // Size n allows n - 1 bytes: size 2 allows 1 byte, half of the first character, so nothing is
  // copied; 6 allows 5, two characters and "a"; 7 or more takes all six.
  const Case cases[] = {{1, ""}, {2, ""}, {3, GBK("证")}, {4, GBK("证")}, {6, GBK("证书a")}, {7, text}, {100, text}};
  for (const Case& c : cases) {
    char buf[120];
    // Filled with # so that any write past the terminator shows.
    std::memset(buf, '#', sizeof buf);
    CopyMessage(text, buf, c.size);
    EXPECT_EQ(c.expected, std::string(buf)) << c.size;
    EXPECT_EQ('#', buf[c.size]) << c.size;  // nothing past the buffer
  }
  char buf[4] = {'#', '#', '#', '#'};
  // Size 0 writes nothing, not even a terminator.
  CopyMessage(text, buf, 0);
  EXPECT_EQ('#', buf[0]);
}

}  // namespace
}  // namespace certplug
