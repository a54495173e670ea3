// Proofs of a second factor, from the broker's verification servers to its
// login (5001).
//
// When the dynamic-password server or the key authentication server has
// verified a customer, it issues a proof: a random text bound to that
// customer, good for one login within kProofLifetimeMs. It travels behind
// the password in the login record's password field (protocol/login_proof.h).
//
// A login that used a proof binds the customer to the client that made it
// (peer address and client identification text) until that client logs out
// or kBindingLifetimeMs pass: the middleware's own re-login after a lost link,
// which sends the same login record again (or one with a changed password),
// is taken without a new verification. Anything else needs a fresh proof.
//
// Thread-safe: the servers issue on their own threads, the login redeems on
// the broker's loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "protocol/login_proof.h"

namespace vk::sim {

inline constexpr int64_t kProofLifetimeMs = 120 * 1000;
inline constexpr int64_t kBindingLifetimeMs = 12 * 3600 * 1000LL;

// How an account proves its second factor (seed key `second_factor`).
enum class SecondFactor { kNone, kOtp, kKey, kCert };
// "otp", "key", "cert", "none" or "" (none); false for any other text.
bool ParseSecondFactor(std::string_view text, SecondFactor& out);
const char* SecondFactorName(SecondFactor f);

// Which server made a proof.
enum class ProofSource { kOtpServer, kKeyServer };
// The source an account's factor needs (certificate logins prove possession
// of the key through the key authentication server, as USB-key logins do).
ProofSource SourceFor(SecondFactor f);

class LoginProofs {
 public:
  enum class Verdict {
    kAccepted,       // a fresh proof of this customer, now used up
    kBound,          // no usable proof, but this client holds the customer's binding
    kMissing,        // no proof carried
    kInvalid,        // unknown, used, expired or from the wrong server
    kOtherCustomer,  // a live proof made for another customer
  };

  explicit LoginProofs(std::function<int64_t()> nowMs = {});

  // A new proof for `customerNo` from `source`. The key server's proofs are
  // 32-bit handles (the authentication message has room for no more).
  std::string Issue(const std::string& customerNo, ProofSource source);
  // The handle of a key-server proof (the number its text was made from).
  static bool HandleOf(std::string_view proof, uint32_t& handle);

  // At login, after the password was found right. `client` names the
  // client: peer address, '\n', identification text.
  Verdict Redeem(const std::string& customerNo, std::string_view proof, ProofSource source,
                 const std::string& client);
  // A client of `peerIp` logged out: the customer's bindings to clients at
  // that address end.
  void Unbind(const std::string& customerNo, const std::string& peerIp);

  size_t LiveProofs();

 private:
  struct Proof {
    std::string customerNo;
    ProofSource source;
    int64_t expiresMs;
  };
  void Prune(int64_t now);

  std::function<int64_t()> nowMs_;
  std::mutex mutex_;
  std::map<std::string, Proof> proofs_;
  std::map<std::string, int64_t> bindings_;  // customer + '\n' + client -> expiry
};

}  // namespace vk::sim
