// The dynamic-password verification server the broker hosts
// (`simbroker --otp-listen HOST:PORT`), speaking the dynamic-password
// client's packets: a request "DACKD" account CR code, a reply of a 2-byte
// length and DES blocks under the key derived from the typed code.
//
// Codes are RFC 6238 time-based passwords of the account's seed secret. The
// current 30-second step and the one before it (a code typed just before
// the step turned) are taken; a step once accepted for an account is not
// taken again, nor any before it. After kMaxOtpFailures wrong codes within
// kOtpFailureWindowSeconds the account's codes are refused until the window
// has passed.
//
// Decrypted reply texts: "A" + proof (verified; see login_proofs.h), else a
// letter and the refusal text shown to the customer:
//   B 动态密码错误！   C 该动态密码已使用过，请等待下一个动态密码！
//   D 该客户未开通动态密码！   E 动态密码错误次数过多，请稍后再试！
// A request that cannot be read gets the raw reply "ERROR".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "simbroker/accounts.h"
#include "simbroker/login_proofs.h"
#include "simbroker/side_listener.h"

namespace vk::sim {

inline constexpr int kMaxOtpFailures = 5;
inline constexpr int64_t kOtpFailureWindowSeconds = 300;

// A customer number from the wire as it may go to the log.
std::string LogSafeAccount(std::string_view account);

class OtpServer {
 public:
  using FactorLookup = std::function<LoginFactor(const std::string& customerNo)>;
  using Clock = std::function<int64_t()>;  // Unix seconds

  OtpServer(FactorLookup lookup, LoginProofs& proofs, std::function<void(const std::string&)> log = {},
            Clock unixNow = {});
  bool Start(const std::string& host, uint16_t port, std::string& error);
  void Stop() { listener_.Stop(); }
  uint16_t Port() const { return listener_.Port(); }

  // The decrypted reply text for one request (account and code as sent).
  std::string Verify(const std::string& account, const std::string& code);

 private:
  struct AccountState {
    int64_t lastStep = -1;  // highest step accepted
    int failures = 0;
    int64_t firstFailure = 0;
  };
  void Serve(int fd);

  FactorLookup lookup_;
  LoginProofs& proofs_;
  std::function<void(const std::string&)> log_;
  Clock unixNow_;
  std::mutex mutex_;
  std::map<std::string, AccountState> state_;
  SideListener listener_;
};

}  // namespace vk::sim
