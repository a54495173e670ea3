/*
 * Tests LoginForm and its helpers with GoogleTest. A table of single changes to a valid form
 * checks that Validate reports the first failing field and its message. Separate tests cover IPv4
 * texts, the 79-byte cut of output buffers at a GBK character boundary, the proof behind the
 * password, prefilled buffers without a NUL, and the byte offsets of the link record. A fixture
 * writes settings into a temporary directory to check what SaveSettings keeps and how LoadSettings
 * falls back to [Default]. A last test traces InitialFocus through settings and prefills.
 */
#include "standins/login/login_form.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "platform/gbk.h"
#include "platform/profile.h"

namespace vk::login {
namespace {

// A form that passes every check.
void MakeValid(LoginForm& f) {
  f.customerNo = "80001234";
  f.password = "secret";
  f.systemCode = "svelkora";
  f.servers[0] = {"10.0.0.1", "17990"};
}

// One table row: change is applied to a form MakeValid prepared, ok and field are the expected
// verdict, and message is compared only when non-empty.
struct ValidationCase {
  const char* name;
  std::function<void(LoginForm&)> change;
  bool ok;
  Field field;
  std::string message;  // GBK; empty: not compared
};

TEST(LoginFormValidate, FirstFailingFieldWithItsMessage) {
  // Each change alters the valid form, so the expected field is the first check the change trips.
  // Cases that break two fields pin down the order of the checks.
  const std::vector<ValidationCase> cases = {
      {"valid", [](LoginForm&) {}, true, Field::kNone, ""},
      {"customer empty", [](LoginForm& f) { f.customerNo.clear(); }, false, Field::kCustomerNo,
       GBK("请输入客户号！")},
      {"customer blanks", [](LoginForm& f) { f.customerNo = "  "; }, false, Field::kCustomerNo, ""},
      {"password empty", [](LoginForm& f) { f.password.clear(); }, false, Field::kPassword, GBK("请输入密码！")},
      {"system code empty", [](LoginForm& f) { f.systemCode.clear(); }, false, Field::kSystemCode,
       GBK("请输入系统代码！")},
      // The second factor's entry of the chosen method.
      {"dynamic password empty", [](LoginForm& f) { f.method = Method::kOtp; }, false, Field::kDynamicPassword,
       GBK("请输入动态密码！")},
      {"dynamic password not digits",
       [](LoginForm& f) {
         f.method = Method::kOtp;
         f.dynamicPassword = "12a456";
       },
       false, Field::kDynamicPassword, GBK("动态密码只能由数字组成！")},
      {"PIN empty", [](LoginForm& f) { f.method = Method::kCert; }, false, Field::kKeyPin,
       GBK("请输入USB Key的PIN码！")},
      {"password leaving no room for the proof",
       [](LoginForm& f) {
         f.method = Method::kKey;
         f.keyPin = "1234";
         // 46 bytes, one over kMaxPasswordWithProof; the expected message names the limit, 45.
         f.password = std::string(kMaxPasswordWithProof + 1, 'p');
       },
       false, Field::kPassword, GBK("使用动态密码、USB Key或数字证书登录时，密码不能超过45个字符！")},
      {"longest password with a method",
       [](LoginForm& f) {
         f.method = Method::kKey;
         f.keyPin = "1234";
         // Exactly 45 bytes passes, so the limit itself is allowed.
         f.password = std::string(kMaxPasswordWithProof, 'p');
       },
       true, Field::kNone, ""},
      {"customer checked before servers",
       [](LoginForm& f) {
         f.customerNo.clear();
         // Both the customer number and the only server are emptied, and the customer number is
         // reported because it comes first.
         f.servers[0] = {};
       },
       false, Field::kCustomerNo, ""},
      // '|' would shift the password out of its field in every record.
      {"customer with |", [](LoginForm& f) { f.customerNo = "8000|1234"; }, false, Field::kCustomerNo,
       GBK("客户号中不能有字符“|”！")},
      {"password with |", [](LoginForm& f) { f.password = "se|cret"; }, false, Field::kPassword,
       GBK("密码中不能有字符“|”！")},
      {"password with a GBK character ending in |", [](LoginForm& f) { f.password = "ab\x81\x7c"; }, false,
       Field::kPassword, ""},
      {"system code with |", [](LoginForm& f) { f.systemCode = "|svelkora"; }, false, Field::kSystemCode,
       GBK("系统代码中不能有字符“|”！")},
      {"no server", [](LoginForm& f) { f.servers[0] = {}; }, false, Field::kServerAddress1,
       GBK("请至少填写一个服务器的地址和端口！")},
      {"only the third server", [](LoginForm& f) { f.servers = {ServerRow{}, {}, {"192.168.1.20", "80"}}; },
       true, Field::kNone, ""},
      {"blanks around address and port", [](LoginForm& f) { f.servers[0] = {" 10.0.0.1 ", " 17990 "}; }, true,
       Field::kNone, ""},
      {"address with three parts", [](LoginForm& f) { f.servers[1] = {"10.0.0", "1"}; }, false,
       Field::kServerAddress2, GBK("服务器2的地址不是有效的IP地址（例如127.0.0.1）！")},
      {"address part over 255", [](LoginForm& f) { f.servers[0].address = "256.1.1.1"; }, false,
       Field::kServerAddress1, ""},
      {"host name", [](LoginForm& f) { f.servers[2] = {"localhost", "80"}; }, false, Field::kServerAddress3, ""},
      {"port only", [](LoginForm& f) { f.servers[2] = {"", "80"}; }, false, Field::kServerAddress3,
       GBK("服务器3的地址未填写！")},
      {"port missing", [](LoginForm& f) { f.servers[0].port.clear(); }, false, Field::kServerPort1,
       GBK("服务器1的端口应为1到65535之间的数字！")},
      {"port 0", [](LoginForm& f) { f.servers[0].port = "0"; }, false, Field::kServerPort1, ""},
      {"port 65536", [](LoginForm& f) { f.servers[0].port = "65536"; }, false, Field::kServerPort1, ""},
      {"port 65535", [](LoginForm& f) { f.servers[0].port = "65535"; }, true, Field::kNone, ""},
      {"port 1", [](LoginForm& f) { f.servers[0].port = "1"; }, true, Field::kNone, ""},
      {"port with letters", [](LoginForm& f) { f.servers[0].port = "80a"; }, false, Field::kServerPort1, ""},
      {"negative port", [](LoginForm& f) { f.servers[0].port = "-1"; }, false, Field::kServerPort1, ""},
      {"bad second row after a good first", [](LoginForm& f) { f.servers[1] = {"10.0.0.2", "99999"}; }, false,
       Field::kServerPort2, ""},
      {"proxy fields ignored while off",
       [](LoginForm& f) {
         // Invalid proxy texts do not matter while the proxy is off, because Validate checks them
         // only under useProxy.
         f.useProxy = false;
         f.proxyAddress = "nonsense";
         f.proxyPort = "x";
       },
       true, Field::kNone, ""},
      {"proxy on without address", [](LoginForm& f) { f.useProxy = true; }, false, Field::kProxyAddress,
       GBK("请输入代理服务器地址！")},
      {"proxy address invalid",
       [](LoginForm& f) {
         f.useProxy = true;
         // Only two parts, which inet_pton rejects.
         f.proxyAddress = "10.1";
         f.proxyPort = "8080";
       },
       false, Field::kProxyAddress, ""},
      {"proxy port invalid",
       [](LoginForm& f) {
         f.useProxy = true;
         f.proxyAddress = "10.0.0.9";
         // Port 0 lies outside 1..65535, so ParsePort returns 0 for it.
         f.proxyPort = "0";
       },
       false, Field::kProxyPort, GBK("代理服务器端口应为1到65535之间的数字！")},
      {"proxy without user and password",
       [](LoginForm& f) {
         // User and password may both be empty, since only their lengths are checked.
         f.useProxy = true;
         f.proxyAddress = "10.0.0.9";
         f.proxyPort = "8080";
       },
       true, Field::kNone, ""},
      {"proxy user of 79 bytes fits",
       [](LoginForm& f) {
         f.useProxy = true;
         f.proxyAddress = "10.0.0.9";
         f.proxyPort = "8080";
         // 79 bytes plus the NUL fill the 80-byte field, the longest user that fits.
         f.proxyUser = std::string(79, 'u');
       },
       true, Field::kNone, ""},
      {"proxy user of 80 bytes",
       [](LoginForm& f) {
         f.useProxy = true;
         f.proxyAddress = "10.0.0.9";
         f.proxyPort = "8080";
         // 80 bytes leave no room for the NUL in the same field.
         f.proxyUser = std::string(80, 'u');
       },
       false, Field::kProxyUser, GBK("代理用户名太长！")},
      {"proxy password of 88 bytes",
       [](LoginForm& f) {
         f.useProxy = true;
         f.proxyAddress = "10.0.0.9";
         f.proxyPort = "8080";
         // 88 bytes is the full size of the proxy password field, which spans 188 to 276 in the
         // offset test, so it is rejected.
         f.proxyPassword = std::string(88, 'p');
       },
       false, Field::kProxyPassword, GBK("代理密码太长！")},
  };
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh form for each case, so no change carries into the next.
    LoginForm f;
    MakeValid(f);
    c.change(f);
    Verdict v = f.Validate();
    EXPECT_EQ(v.ok, c.ok);
    EXPECT_EQ(v.field, c.field);
    // A message is present exactly when the verdict fails.
    EXPECT_EQ(v.message.empty(), c.ok);
    if (!c.message.empty()) {
      EXPECT_EQ(v.message, c.message);
    }
  }
}

TEST(LoginFormValidate, Ipv4Texts) {
  for (const char* good : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "10.20.30.40"}) EXPECT_TRUE(IsValidIpv4(good)) << good;
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.256", "a.b.c.d", "1.2.3.4 ", "1..3.4",
                          "255.255.255.2555", "1.2.3.-4"})
    EXPECT_FALSE(IsValidIpv4(bad)) << bad;
}

// A buffer with guard bytes behind the 80 the module may write.
struct GuardedBuffer {
  // 16 guard bytes sit behind the kLoginTextSize bytes FillOutputs may write. All are set to 0x5A,
  // so any write past byte 80 shows.
  char bytes[kLoginTextSize + 16];
  GuardedBuffer() { std::memset(bytes, 0x5A, sizeof bytes); }
  bool GuardIntact() const {
    // Only the bytes from kLoginTextSize on are checked; the first 80 are the output.
    for (size_t i = kLoginTextSize; i < sizeof bytes; ++i)
      if (bytes[i] != 0x5A) return false;
    return true;
  }
};

TEST(LoginFormOutputs, TextsAreCutAt79BytesOnACharacterBoundary) {
  const std::string zhong = GBK("中");  // two bytes
  ASSERT_EQ(zhong.size(), 2u);
  std::string forty;
  // forty is 80 bytes, one more than the 79 a buffer holds before its NUL.
  for (int i = 0; i < 40; ++i) forty += zhong;  // 80 bytes

  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"short", "8000", "8000"},
      {"79 bytes fit", std::string(79, 'a'), std::string(79, 'a')},
      {"80 bytes lose one", std::string(80, 'b'), std::string(79, 'b')},
      {"a character across the limit is dropped whole", forty, forty.substr(0, 78)},
      {"odd start ends exactly at 79", "a" + forty, "a" + forty.substr(0, 78)},
  };
  // The same text goes into all three buffers, so the cut is checked for each one. A character
  // that would cross byte 79 is dropped whole, giving 78 bytes, while "a" followed by 39
  // characters ends exactly at 79.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginForm f;
    MakeValid(f);
    f.customerNo = c.text;
    f.password = c.text;
    f.systemCode = c.text;
    GuardedBuffer customer, password, system;
    // A null record, so only the text buffers are written.
    f.FillOutputs(customer.bytes, password.bytes, system.bytes, nullptr);
    for (const GuardedBuffer* b : {&customer, &password, &system}) {
      EXPECT_TRUE(b->GuardIntact());
      EXPECT_EQ(std::string(b->bytes), c.expected);
    }
  }
}

TEST(LoginFormOutputs, AProofGoesBehindThePasswordInItsBuffer) {
  LoginForm f;
  MakeValid(f);
  f.method = Method::kOtp;
  f.dynamicPassword = "123456";
  // 45 password bytes, one separator byte and the 33-byte proof make 79 bytes, the whole buffer
  // before its NUL.
  f.password = std::string(kMaxPasswordWithProof, 'p');
  f.proof = "O" + std::string(32, 'a');
  ASSERT_TRUE(f.Validate().ok);
  GuardedBuffer customer, password, system;
  f.FillOutputs(customer.bytes, password.bytes, system.bytes, nullptr);
  EXPECT_TRUE(password.GuardIntact());
  // kProofSeparator is expected to be the byte 0x1F.
  EXPECT_EQ(std::string(password.bytes), f.password + '\x1F' + f.proof);  // all 79 bytes
  EXPECT_EQ(std::strlen(password.bytes), kLoginTextSize - 1);
}

TEST(LoginFormOutputs, PrefilledBuffersAreReadWithinTheirSize) {
  // No NUL in the 80 bytes: read 79 at most, never half a character.
  char full[kLoginTextSize];
  // 80 bytes of 'x' and no NUL, so BufferText must stop at kLoginTextSize and keep 79.
  std::memset(full, 'x', sizeof full);
  std::string zhong = GBK("中");
  char split[kLoginTextSize];
  // Forty two-byte characters and no NUL: keeping 79 bytes would split the last character, so 78
  // are kept.
  for (size_t i = 0; i < sizeof split; i += 2) std::memcpy(split + i, zhong.data(), 2);
  LoginForm f;
  f.LoadBuffers(full, split, "svelkora");
  EXPECT_EQ(f.customerNo, std::string(79, 'x'));
  EXPECT_EQ(f.password.size(), 78u);
  EXPECT_EQ(f.systemCode, "svelkora");
  // Null buffers read as empty text, which replaces the password.
  f.LoadBuffers(nullptr, nullptr, nullptr);
  EXPECT_EQ(f.customerNo, std::string(79, 'x'));  // an empty prefill keeps what was there
  EXPECT_EQ(f.password, "");
}

// memcpy reads the value without an alignment requirement, in host byte order.
uint32_t U32At(const unsigned char* p, size_t offset) {
  uint32_t v;
  std::memcpy(&v, p + offset, 4);
  return v;
}
uint16_t U16At(const unsigned char* p, size_t offset) {
  uint16_t v;
  std::memcpy(&v, p + offset, 2);
  return v;
}
// Reads up to the first NUL from offset.
std::string TextAt(const unsigned char* p, size_t offset) { return reinterpret_cast<const char*>(p + offset); }
// True when every byte in [from, to) is zero.
bool ZeroRange(const unsigned char* p, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(LoginFormOutputs, LinkRecordAtItsOffsets) {
  LoginForm f;
  MakeValid(f);
  // Row 1 has blanks around its texts, row 2 is empty and row 3 has a 15-character address with
  // the top port.
  f.servers = {ServerRow{" 10.0.0.1", "17990 "}, {}, {"255.255.255.255", "65535"}};
  f.useProxy = true;
  f.proxyAddress = "192.168.0.9";
  f.proxyPort = "8080";
  f.proxyUser = GBK("代理用户");
  f.proxyPassword = "proxy-pw";

  unsigned char raw[sizeof(LinkRecord)];
  std::memset(raw, 0xCC, sizeof raw);  // whatever the caller left there
  char c[80], p[80], s[80];
  // FillOutputs zeroes the record first, so the 0xCC fill exposes any byte it does not write.
  f.FillOutputs(c, p, s, reinterpret_cast<LinkRecord*>(raw));

  // As read here, bytes 0 to 80 stay zero and the 4 bytes at 80 hold 1 with the proxy on. The
  // proxy address follows at 88, its port at 104, the user at 108 and the password at 188.
  EXPECT_TRUE(ZeroRange(raw, 0, 80));
  EXPECT_EQ(U32At(raw, 80), 1u);
  EXPECT_TRUE(ZeroRange(raw, 84, 88));
  EXPECT_EQ(TextAt(raw, 88), "192.168.0.9");
  EXPECT_EQ(U16At(raw, 104), 8080);
  EXPECT_EQ(TextAt(raw, 108), GBK("代理用户"));
  EXPECT_EQ(TextAt(raw, 188), "proxy-pw");
  // Server 1 at 276, server 2 (empty) at 300, server 3 at 324.
  EXPECT_EQ(U32At(raw, 276), 1u);
  // The address is stored trimmed, and the port as a 16-bit number at 296.
  EXPECT_EQ(TextAt(raw, 280), "10.0.0.1");
  EXPECT_EQ(U16At(raw, 296), 17990);
  // Row 2 was empty, so its 24 bytes stay zero, and row 3 stays at 324 instead of moving up behind
  // row 1.
  EXPECT_TRUE(ZeroRange(raw, 300, 324));
  EXPECT_EQ(U32At(raw, 324), 1u);
  EXPECT_EQ(TextAt(raw, 328), "255.255.255.255");  // 15 characters and the NUL fill the field
  EXPECT_EQ(raw[343], 0);
  EXPECT_EQ(U16At(raw, 344), 65535);
  // The two bytes after the port stay zero.
  EXPECT_TRUE(ZeroRange(raw, 346, 348));

  // Without the proxy its fields stay zero.
  f.useProxy = false;
  std::memset(raw, 0xCC, sizeof raw);
  f.FillOutputs(c, p, s, reinterpret_cast<LinkRecord*>(raw));
  // With the proxy off everything before the servers stays zero, the 1 at offset 80 included.
  EXPECT_TRUE(ZeroRange(raw, 0, 276));
  EXPECT_EQ(U32At(raw, 276), 1u);
}

class LoginFormSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vk_login_form_XXXXXX";
    // mkdtemp makes a unique directory by replacing the X's in tmpl; the settings file inside it
    // is created by each test.
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/Login.ini";
  }
  // Removes the directory and everything in it after each test.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Binary mode writes the text byte for byte.
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_, path_;
};

TEST_F(LoginFormSettings, RemembersServersProxyAndCustomerButNoPassword) {
  // A [Default] section written beforehand, to check that SaveSettings leaves it alone.
  Write("[Default]\nAddress1=127.0.0.1\nPort1=17990\n");
  LoginForm f;
  MakeValid(f);
  // Saved trimmed and loaded back as "80001234".
  f.customerNo = " 80001234 ";
  f.password = "login-secret";
  f.servers = {ServerRow{"10.0.0.1", "17990"}, {"10.0.0.2", "17991"}, {}};
  f.useProxy = true;
  f.proxyAddress = "192.168.0.9";
  f.proxyPort = "8080";
  f.proxyUser = GBK("代理用户");
  f.proxyPassword = "proxy-secret";
  ProfileFile profile(path_);
  f.SaveSettings(profile);
  // SaveSettings only changes the profile; Save writes the file.
  ASSERT_TRUE(profile.Save());

  const std::string text = Read();
  // Neither password text, nor any key named Password, appears in the file.
  EXPECT_EQ(text.find("login-secret"), std::string::npos);
  EXPECT_EQ(text.find("proxy-secret"), std::string::npos);
  EXPECT_EQ(text.find("Password"), std::string::npos);
  EXPECT_EQ(ReadProfileString(path_, "Default", "Address1"), "127.0.0.1");  // left as it was

  LoginForm g;
  // A second form reads the file back.
  g.LoadSettings(ProfileFile(path_));
  EXPECT_EQ(g.customerNo, "80001234");
  // The login password is not remembered, and neither is the proxy password checked below.
  EXPECT_EQ(g.password, "");
  EXPECT_EQ(g.servers[0].address, "10.0.0.1");
  EXPECT_EQ(g.servers[0].port, "17990");
  EXPECT_EQ(g.servers[1].address, "10.0.0.2");
  EXPECT_EQ(g.servers[1].port, "17991");
  EXPECT_EQ(g.servers[2].address, "");
  EXPECT_TRUE(g.useProxy);
  EXPECT_EQ(g.proxyAddress, "192.168.0.9");
  EXPECT_EQ(g.proxyPort, "8080");
  EXPECT_EQ(g.proxyUser, GBK("代理用户"));
  EXPECT_EQ(g.proxyPassword, "");
  // The proxy needs its password again: the section opens for it.
  EXPECT_TRUE(g.ShowCommunicationAtStart());
}

TEST_F(LoginFormSettings, DefaultServersOnlyWhenNoneIsRemembered) {
  struct Case {
    const char* name;
    std::string file;
    std::string address1, port1, address2;
  } cases[] = {
      {"no file", "", "", "", ""},
      {"defaults only", "[Default]\nAddress1=127.0.0.1\nPort1=17990\nAddress2=127.0.0.2\nPort2=17991\n",
       "127.0.0.1", "17990", "127.0.0.2"},
      {"remembered wins", "[Servers]\nAddress1=10.0.0.1\nPort1=1\n[Default]\nAddress1=127.0.0.1\nPort1=17990\n",
       "10.0.0.1", "1", ""},
      {"remembered rows all empty",
       "[Servers]\nAddress1=\nPort1=\nAddress2=\n[Default]\nAddress1=127.0.0.1\nPort1=17990\n", "127.0.0.1",
       "17990", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed before each case and written only when the case has text, so "no file"
    // reads a missing file. Rows that are all empty in [Servers] fall back to [Default] like a
    // missing section.
    std::filesystem::remove(path_);
    if (!c.file.empty()) Write(c.file);
    LoginForm f;
    f.LoadSettings(ProfileFile(path_));
    EXPECT_EQ(f.servers[0].address, c.address1);
    EXPECT_EQ(f.servers[0].port, c.port1);
    EXPECT_EQ(f.servers[1].address, c.address2);
    // The communication section opens exactly when no first address was loaded.
    EXPECT_EQ(f.ShowCommunicationAtStart(), c.address1.empty());
  }
}

TEST(LoginFormFocus, FirstEmptyFieldAndPrefills) {
  // A ProfileFile filled through SetString rather than read from a file.
  ProfileFile profile;
  profile.SetString("Login", "CustomerNo", "1001");
  profile.SetString("Servers", "Address1", "10.0.0.1");
  profile.SetString("Servers", "Port1", "17990");

  LoginForm remembered;
  remembered.LoadSettings(profile);
  // The empty customer prefill keeps the remembered 1001, and the empty password draws the focus.
  remembered.LoadBuffers("", "", "svelkora");
  EXPECT_EQ(remembered.customerNo, "1001");
  EXPECT_EQ(remembered.InitialFocus(), Field::kPassword);
  EXPECT_FALSE(remembered.ShowCommunicationAtStart());

  LoginForm commandLine;  // prefilled buffers win and are all shown
  commandLine.LoadSettings(profile);
  // Filled buffers replace the remembered customer number and fill every entry. With all entries
  // filled and a server remembered, the focus still falls on the password.
  commandLine.LoadBuffers("2002", "pw", "svelQHDH");
  EXPECT_EQ(commandLine.customerNo, "2002");
  EXPECT_EQ(commandLine.password, "pw");
  EXPECT_EQ(commandLine.systemCode, "svelQHDH");
  EXPECT_EQ(commandLine.InitialFocus(), Field::kPassword);
  EXPECT_TRUE(commandLine.Validate().ok);

  LoginForm fresh;
  // No settings loaded, so there is no server and the customer number is empty; the customer
  // number comes first.
  fresh.LoadBuffers("", "", "svelkora");
  EXPECT_EQ(fresh.InitialFocus(), Field::kCustomerNo);
  fresh.customerNo = "1";
  fresh.password = "p";
  EXPECT_EQ(fresh.InitialFocus(), Field::kServerAddress1);  // credentials there, no server yet
  // With the system code cleared, its check comes before the server check.
  fresh.systemCode.clear();
  EXPECT_EQ(fresh.InitialFocus(), Field::kSystemCode);
}

}  // namespace
}  // namespace vk::login
