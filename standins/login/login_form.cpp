/*
 * Applies the login dialog's rules to the fields of LoginForm: it reads the prefilled caller
 * buffers and the settings file, picks the starting focus, checks the fields in a fixed order, and
 * writes the caller's three text buffers and the link record. LoadSettings runs before
 * LoadBuffers, so a non-empty prefilled customer number replaces the remembered one. FillOutputs
 * expects a form that Validate accepted: it writes addresses and ports without reporting errors.
 * Every text copy goes through GbkSafePrefix, so no buffer ends in half a GBK character. The
 * secret strings are zeroed with explicit_bzero when the form is destroyed.
 */
#include "standins/login/login_form.h"

#include <arpa/inet.h>
#include <string.h>

#include <cstring>

#include "platform/gbk.h"
#include "platform/profile.h"
#include "protocol/login_proof.h"

namespace vk::login {
namespace {

// Settings sections and keys.
constexpr char kServersSection[] = "Servers";
constexpr char kDefaultSection[] = "Default";
constexpr char kProxySection[] = "Proxy";
constexpr char kLoginSection[] = "Login";
constexpr char kKeyAuthSection[] = "KeyAuth";

// Keys count from 1 while row indexes count from 0, so row 0 uses Address1 and Port1, and row 2
// uses Address3 and Port3.
std::string AddressKey(int index) { return "Address" + std::to_string(index + 1); }
std::string PortKey(int index) { return "Port" + std::to_string(index + 1); }

// A prefilled buffer: up to its NUL, at most kLoginTextSize - 1 bytes, and
// never half a GBK character.
std::string BufferText(const char* buffer) {
  // strnlen stops at kLoginTextSize even when the caller's buffer has no NUL. The text is then cut
  // to kLoginTextSize - 1 bytes: 80 bytes of 'x' give 79, and 40 two-byte GBK characters give 78.
  if (!buffer) return {};
  std::string_view text(buffer, strnlen(buffer, kLoginTextSize));
  return std::string(text.substr(0, GbkSafePrefix(text, kLoginTextSize - 1)));
}

void Wipe(std::string& secret) {
  // explicit_bzero overwrites the bytes before clear(). clear() only sets the size to zero and
  // would leave the secret in the string's storage, and explicit_bzero is not dropped as a dead
  // store.
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

bool HoldsSeparatorByte(std::string_view text) { return text.find('|') != std::string_view::npos; }

Verdict Fail(std::string message, Field field) { return Verdict{false, std::move(message), field}; }

std::string ServerText(int index, const std::string& tail) {
  return GBK("服务器") + std::to_string(index + 1) + tail;
}

// Fills all kServerCount rows whatever it finds. It returns true only when at least one trimmed
// address is non-empty; ports alone do not count, so a section of empty rows, or of ports only,
// returns false.
bool ReadServers(const ProfileFile& profile, std::string_view section,
                 std::array<ServerRow, kServerCount>& rows) {
  bool any = false;
  for (int i = 0; i < kServerCount; ++i) {
    rows[i].address = Trimmed(profile.GetString(section, AddressKey(i)));
    rows[i].port = Trimmed(profile.GetString(section, PortKey(i)));
    if (!rows[i].address.empty()) any = true;
  }
  return any;
}

}  // namespace

// Returns true for an empty text, but Validate rules out an empty dynamic password before calling
// this.
static bool AllDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsCommunicationField(Field field) {
  // Relies on the enum order in the header: every field from kServerAddress1 through
  // kProxyPassword belongs to the communication section, kUseProxy included.
  return field >= Field::kServerAddress1 && field <= Field::kProxyPassword;
}

Field ServerAddressField(int index) {
  // Address and port fields alternate in the enum, so each row is two steps on. For example, index
  // 1 gives kServerAddress1 + 2, which is kServerAddress2.
  return static_cast<Field>(static_cast<int>(Field::kServerAddress1) + 2 * index);
}

Field ServerPortField(int index) {
  return static_cast<Field>(static_cast<int>(Field::kServerPort1) + 2 * index);
}

std::string Trimmed(std::string_view text) {
  // Only spaces and tabs count as blanks; newlines and other whitespace stay.
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

bool IsValidIpv4(std::string_view text) {
  // Strict dotted quad (four decimal parts, no leading zeros), which also
  // keeps it within the 15 characters of the record's address field.
  if (text.empty() || text.size() > 15) return false;
  // The zero-filled 16-byte copy gives inet_pton the NUL-terminated string it needs, since a
  // string_view need not end in one. The length check above keeps the text and its NUL inside buf,
  // and inet_pton returns 1 only for a parsed address.
  char buf[16] = {};
  std::memcpy(buf, text.data(), text.size());
  in_addr addr;
  return inet_pton(AF_INET, buf, &addr) == 1;
}

int ParsePort(std::string_view raw) {
  std::string text = Trimmed(raw);
  // Allowing at most five digits keeps the value below 100000, so it cannot overflow int. Signs,
  // inner blanks and letters give 0, as in "-1" and "80a", and the range test turns "65536" into 0
  // as well.
  if (text.empty() || text.size() > 5) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535 ? value : 0;
}

void CopyGbkText(std::string_view text, char* dest, size_t size) {
  if (!dest || size == 0) return;
  // n is at most size - 1, so the NUL always fits. With size 80, 81 bytes of ASCII copy 79, or 78
  // when a two-byte character would cross the limit.
  size_t n = GbkSafePrefix(text, size - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

LoginForm::~LoginForm() {
  // Each secret is zeroed before its string is freed; the customer number, system code and
  // settings fields are left as they are.
  Wipe(password);
  Wipe(proxyPassword);
  Wipe(dynamicPassword);
  Wipe(keyPin);
  Wipe(proof);
}

void LoginForm::LoadBuffers(const char* customerNoBuffer, const char* passwordBuffer,
                            const char* systemCodeBuffer) {
  std::string prefilled = BufferText(customerNoBuffer);
  // A blank or missing prefill keeps the customer number that LoadSettings read, whereas the
  // password and system code are always replaced, even by empty text.
  if (!Trimmed(prefilled).empty()) customerNo = std::move(prefilled);
  password = BufferText(passwordBuffer);
  systemCode = BufferText(systemCodeBuffer);
}

void LoginForm::LoadSettings(const ProfileFile& profile) {
  // The [Default] rows are read only when [Servers] names no address. The second ReadServers
  // overwrites every row, so a [Servers] section holding only ports is dropped.
  if (!ReadServers(profile, kServersSection, servers)) ReadServers(profile, kDefaultSection, servers);
  // Any positive UseProxy turns the proxy on; a missing or zero value leaves it off.
  useProxy = profile.GetInt(kProxySection, "UseProxy", 0) > 0;
  proxyAddress = Trimmed(profile.GetString(kProxySection, "Address"));
  proxyPort = Trimmed(profile.GetString(kProxySection, "Port"));
  proxyUser = profile.GetString(kProxySection, "User");
  customerNo = Trimmed(profile.GetString(kLoginSection, "CustomerNo"));
  Method remembered;
  // An unknown or missing Method key leaves the current method unchanged.
  if (MethodFromKey(Trimmed(profile.GetString(kLoginSection, "Method")), remembered)) method = remembered;
  authAddress = Trimmed(profile.GetString(kKeyAuthSection, "Address"));
  authPort = Trimmed(profile.GetString(kKeyAuthSection, "Port"));
}

void LoginForm::SaveSettings(ProfileFile& profile) const {
  for (int i = 0; i < kServerCount; ++i) {
    // Every row is written, empty ones too, so a cleared row is remembered as empty; the [Default]
    // section is not touched.
    profile.SetString(kServersSection, AddressKey(i), Trimmed(servers[i].address));
    profile.SetString(kServersSection, PortKey(i), Trimmed(servers[i].port));
  }
  profile.SetInt(kProxySection, "UseProxy", useProxy ? 1 : 0);
  profile.SetString(kProxySection, "Address", Trimmed(proxyAddress));
  profile.SetString(kProxySection, "Port", Trimmed(proxyPort));
  profile.SetString(kProxySection, "User", proxyUser);
  profile.SetString(kLoginSection, "CustomerNo", Trimmed(customerNo));
  profile.SetString(kLoginSection, "Method", MethodKey(method));
}

VerifyInput LoginForm::VerificationInput() const {
  VerifyInput in;
  in.customerNo = Trimmed(customerNo);
  in.dynamicPassword = dynamicPassword;
  in.keyPin = keyPin;
  in.useProxy = useProxy;
  in.authAddress = authAddress;
  // Becomes 0 when the text is not a port from 1 to 65535.
  in.authPort = ParsePort(authPort);
  return in;
}

Field LoginForm::SecondFactorField() const {
  switch (method) {
    case Method::kOtp: return Field::kDynamicPassword;
    case Method::kKey:
    case Method::kCert: return Field::kKeyPin;
    default: return Field::kNone;
  }
}

Field LoginForm::InitialFocus() const {
  if (Trimmed(customerNo).empty()) return Field::kCustomerNo;
  if (password.empty()) return Field::kPassword;
  // A method with a second factor sends the focus to that entry, filled or not, ahead of the
  // system code.
  if (SecondFactorField() != Field::kNone) return SecondFactorField();
  if (Trimmed(systemCode).empty()) return Field::kSystemCode;
  // Reached only when the credentials and system code are filled. A set server returns the focus
  // to the password; otherwise it goes to the first server address.
  for (const ServerRow& row : servers)
    if (!Trimmed(row.address).empty()) return Field::kPassword;
  return Field::kServerAddress1;
}

bool LoginForm::ShowCommunicationAtStart() const {
  bool anyServer = false;
  for (const ServerRow& row : servers)
    if (!Trimmed(row.address).empty()) anyServer = true;
  // A proxy that needs a password: the password is never remembered.
  bool proxyNeedsPassword = useProxy && !proxyUser.empty() && proxyPassword.empty();
  return !anyServer || proxyNeedsPassword;
}

// Each check returns at the first failure, in field order. For example, an empty customer number
// with no server reports the customer number, not the server.
Verdict LoginForm::Validate() const {
  if (Trimmed(customerNo).empty()) return Fail(GBK("请输入客户号！"), Field::kCustomerNo);
  if (password.empty()) return Fail(GBK("请输入密码！"), Field::kPassword);
  if (method == Method::kOtp && dynamicPassword.empty()) return Fail(GBK("请输入动态密码！"), Field::kDynamicPassword);
  if (method == Method::kOtp && !AllDigits(dynamicPassword))
    return Fail(GBK("动态密码只能由数字组成！"), Field::kDynamicPassword);
  // Key and certificate logins both need the PIN. The length check that follows counts bytes, not
  // characters, for every method but kPassword: kMaxPasswordWithProof is 80 - 1 - 1 - 33 = 45.
  if ((method == Method::kKey || method == Method::kCert) && keyPin.empty())
    return Fail(GBK("请输入USB Key的PIN码！"), Field::kKeyPin);
  // The proof travels behind the password in the same 80-byte buffer.
  if (method != Method::kPassword && password.size() > kMaxPasswordWithProof)
    return Fail(GBK("使用动态密码、USB Key或数字证书登录时，密码不能超过") + std::to_string(kMaxPasswordWithProof) +
                    GBK("个字符！"),
                Field::kPassword);
  if (Trimmed(systemCode).empty()) return Fail(GBK("请输入系统代码！"), Field::kSystemCode);
  // '|' closes a field of every record sent to the broker: a value holding
  // it (also as the second byte of a GBK character) would shift the fields
  // behind it, the password among them.
  if (HoldsSeparatorByte(customerNo)) return Fail(GBK("客户号中不能有字符“|”！"), Field::kCustomerNo);
  if (HoldsSeparatorByte(password)) return Fail(GBK("密码中不能有字符“|”！"), Field::kPassword);
  if (HoldsSeparatorByte(systemCode)) return Fail(GBK("系统代码中不能有字符“|”！"), Field::kSystemCode);

  bool anyServer = false;
  // A row with neither address nor port is skipped. A row fails at that row when it has a port but
  // no address, an address that is not a strict dotted quad, or a bad port; at least one full row
  // is required.
  for (int i = 0; i < kServerCount; ++i) {
    std::string address = Trimmed(servers[i].address);
    std::string port = Trimmed(servers[i].port);
    if (address.empty()) {
      if (!port.empty()) return Fail(ServerText(i, GBK("的地址未填写！")), ServerAddressField(i));
      continue;
    }
    if (!IsValidIpv4(address))
      return Fail(ServerText(i, GBK("的地址不是有效的IP地址（例如127.0.0.1）！")), ServerAddressField(i));
    if (ParsePort(port) == 0)
      return Fail(ServerText(i, GBK("的端口应为1到65535之间的数字！")), ServerPortField(i));
    anyServer = true;
  }
  if (!anyServer) return Fail(GBK("请至少填写一个服务器的地址和端口！"), Field::kServerAddress1);

  // Proxy fields are checked only while the proxy is on. Each value must be shorter than its
  // record field so that CopyGbkText can keep it whole with its NUL.
  if (useProxy) {
    std::string address = Trimmed(proxyAddress);
    if (address.empty()) return Fail(GBK("请输入代理服务器地址！"), Field::kProxyAddress);
    if (!IsValidIpv4(address))
      return Fail(GBK("代理服务器地址不是有效的IP地址（例如127.0.0.1）！"), Field::kProxyAddress);
    if (ParsePort(proxyPort) == 0)
      return Fail(GBK("代理服务器端口应为1到65535之间的数字！"), Field::kProxyPort);
    if (proxyUser.size() >= sizeof(LinkRecord::proxyUser))
      return Fail(GBK("代理用户名太长！"), Field::kProxyUser);
    if (proxyPassword.size() >= sizeof(LinkRecord::proxyPassword))
      return Fail(GBK("代理密码太长！"), Field::kProxyPassword);
  }
  return Verdict{};
}

void LoginForm::FillOutputs(char* customerNoBuffer, char* passwordBuffer, char* systemCodeBuffer,
                            LinkRecord* record) const {
  CopyGbkText(Trimmed(customerNo), customerNoBuffer, kLoginTextSize);
  // Without a proof the password goes alone. With one, the buffer gets password, kProofSeparator
  // and proof, and the combined copy is wiped afterwards; a 45-byte password and a 33-byte proof
  // fill exactly 79 bytes.
  if (proof.empty()) {
    CopyGbkText(password, passwordBuffer, kLoginTextSize);
  } else {
    std::string field = password + kProofSeparator + proof;
    CopyGbkText(field, passwordBuffer, kLoginTextSize);
    Wipe(field);
  }
  CopyGbkText(Trimmed(systemCode), systemCodeBuffer, kLoginTextSize);
  // A null record means only the three text buffers are filled.
  if (!record) return;

  // Zeroing first clears whatever the caller left there, so skipped rows and, with the proxy off,
  // all proxy fields stay zero.
  std::memset(record, 0, sizeof *record);
  for (int i = 0; i < kServerCount; ++i) {
    std::string address = Trimmed(servers[i].address);
    int port = ParsePort(servers[i].port);
    // Rows are rechecked here, and a row that fails is left zeroed. Each kept row stays at its own
    // index, so an empty row 2 leaves a zero entry between rows 1 and 3.
    if (address.empty() || !IsValidIpv4(address) || port == 0) continue;
    ServerEntry& entry = record->servers[i];
    entry.inUse = 1;
    CopyGbkText(address, entry.address, sizeof entry.address);
    // ParsePort returns at most 65535, so the narrowing to uint16_t keeps the value.
    entry.port = static_cast<uint16_t>(port);
  }
  if (useProxy) {
    record->proxySwitch = 1;
    CopyGbkText(Trimmed(proxyAddress), record->proxyAddress, sizeof record->proxyAddress);
    record->proxyPort = static_cast<uint16_t>(ParsePort(proxyPort));
    CopyGbkText(proxyUser, record->proxyUser, sizeof record->proxyUser);
    CopyGbkText(proxyPassword, record->proxyPassword, sizeof record->proxyPassword);
  }
}

}  // namespace vk::login
