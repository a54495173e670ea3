// The login dialog's state and rules, without any screen code: the fields,
// what is prefilled, where the focus starts, the checks with their messages,
// the remembered settings and the filling of the caller's buffers and link
// record. The Qt dialog (ui/) only binds widgets to this class.
//
// All texts are GBK.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <vector>

#include "standins/login/login_chain.h"
#include "standins/login/login_module.h"

namespace vk {
class ProfileFile;
}

namespace vk::login {

// The fields of the dialog, in tab order.
enum class Field {
  kNone,
  kMethod,
  kCustomerNo,
  kPassword,
  kDynamicPassword,
  kKeyPin,
  kSystemCode,
  kServerAddress1,
  kServerPort1,
  kServerAddress2,
  kServerPort2,
  kServerAddress3,
  kServerPort3,
  kUseProxy,
  kProxyAddress,
  kProxyPort,
  kProxyUser,
  kProxyPassword,
};

// True for the fields of the communication settings section.
bool IsCommunicationField(Field field);
Field ServerAddressField(int index);  // index 0..2
Field ServerPortField(int index);

struct ServerRow {
  std::string address;
  std::string port;  // as typed
};

// The outcome of the checks: ok, or the message and the field to fix.
struct Verdict {
  bool ok = true;
  std::string message;
  Field field = Field::kNone;
};

// Settings file of the module and its keys (documented in standins/login/README.md).
inline constexpr char kSettingsPath[] = ".\\res\\Login.ini";

class LoginForm {
 public:
  LoginForm() = default;
  ~LoginForm();
  LoginForm(const LoginForm&) = delete;
  LoginForm& operator=(const LoginForm&) = delete;

  // Takes the prefilled texts from the caller's buffers (each read up to
  // its first NUL or kLoginTextSize - 1 bytes; a null buffer reads as
  // empty). A non-empty customer number wins over the remembered one.
  void LoadBuffers(const char* customerNo, const char* password, const char* systemCode);

  // Remembered servers, proxy settings (no password) and last customer
  // number. When the file names no server, the servers of its [Default]
  // section are taken. Call before LoadBuffers.
  void LoadSettings(const ProfileFile& profile);
  // Writes what LoadSettings reads; never a password.
  void SaveSettings(ProfileFile& profile) const;

  // The first empty field of customer number, password and system code;
  // the first server address when no server is filled in; else password.
  Field InitialFocus() const;
  // True when the communication section should start open (no server yet).
  bool ShowCommunicationAtStart() const;

  // The checks, in field order; the first failure wins.
  Verdict Validate() const;

  // What the verification of `method` needs from the fields.
  VerifyInput VerificationInput() const;
  // The dynamic password or PIN field the method shows (kNone: neither).
  Field SecondFactorField() const;

  // Copies the texts into the three kLoginTextSize-byte buffers (cut at a
  // GBK character boundary) and fills `record` (zeroed first). A proof goes
  // into the password buffer behind the password. Call after a successful
  // Validate (and verification).
  void FillOutputs(char* customerNo, char* password, char* systemCode, LinkRecord* record) const;

  // Field values.
  Method method = Method::kPassword;
  std::vector<Method> methods = {Method::kPassword};  // offered, password first
  std::string customerNo;
  std::string password;
  std::string dynamicPassword;
  std::string keyPin;
  std::string systemCode;
  std::array<ServerRow, kServerCount> servers;
  bool useProxy = false;
  std::string proxyAddress;
  std::string proxyPort;
  std::string proxyUser;
  std::string proxyPassword;
  // The key authentication server ([KeyAuth] of the settings).
  std::string authAddress;
  std::string authPort;
  // The proof of the verification, once made.
  std::string proof;
};

// The longest password that still leaves room for a proof in the
// 80-byte password buffer.
inline constexpr size_t kMaxPasswordWithProof = kLoginTextSize - 1 - 1 - 33;

// Checks used by Validate, exposed for tests.
bool IsValidIpv4(std::string_view text);
// Port text "1".."65535" (blanks around allowed); 0 when invalid.
int ParsePort(std::string_view text);
// Copies `text` into `dest` of `size` bytes, NUL-terminated, cut at a GBK
// character boundary.
void CopyGbkText(std::string_view text, char* dest, size_t size);
// `text` without leading and trailing blanks.
std::string Trimmed(std::string_view text);

}  // namespace vk::login
