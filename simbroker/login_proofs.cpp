/*
 * Keeps one-use second-factor proofs and the client bindings they create in two ordered maps
 * guarded by one mutex. Issue stores a random proof text for a customer, and Redeem later consumes
 * it, recording a binding for that customer and client so that the client's next logins pass
 * without a proof. Every public call except Unbind first runs Prune with the clock from nowMs_, so
 * expired proofs and bindings are gone before any lookup. Unbind removes bindings by key prefix,
 * which works because both maps are ordered by key.
 */
#include "simbroker/login_proofs.h"

#include <sys/random.h>

#include <chrono>
#include <cstdio>

namespace vk::sim {
namespace {

// A steady clock, so expiry times are unaffected by changes to the wall clock.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// getrandom may return fewer bytes than asked for, so the loop keeps filling from the first
// missing byte until all n are written.
void RandomBytes(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r > 0) got += static_cast<size_t>(r);
  }
}

std::string Hex(const uint8_t* b, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    // High nibble first: the byte 0xa7 becomes "a7".
    out += kDigits[b[i] >> 4];
    out += kDigits[b[i] & 15];
  }
  return out;
}

// With a client of the form "peer\nident", the key becomes "customer\npeer\nident", which Unbind
// matches on its first two parts.
std::string BindingKey(const std::string& customerNo, const std::string& client) { return customerNo + '\n' + client; }

// Live proofs are few (one per verification in the last two minutes); past
// this many something is flooding the servers and old ones go first.
constexpr size_t kMaxLiveProofs = 100000;

}  // namespace

bool ParseSecondFactor(std::string_view text, SecondFactor& out) {
  // On an unknown text, `out` is left as it was.
  if (text.empty() || text == "none") out = SecondFactor::kNone;
  else if (text == "otp") out = SecondFactor::kOtp;
  else if (text == "key") out = SecondFactor::kKey;
  else if (text == "cert") out = SecondFactor::kCert;
  else return false;
  return true;
}

const char* SecondFactorName(SecondFactor f) {
  switch (f) {
    case SecondFactor::kOtp: return "otp";
    case SecondFactor::kKey: return "key";
    case SecondFactor::kCert: return "cert";
    // kNone falls here and gets the empty name.
    default: return "";
  }
}

// Every factor other than kOtp, kNone included, maps to the key server.
ProofSource SourceFor(SecondFactor f) { return f == SecondFactor::kOtp ? ProofSource::kOtpServer : ProofSource::kKeyServer; }

// An empty function selects SteadyMs; a caller can pass its own millisecond clock instead.
LoginProofs::LoginProofs(std::function<int64_t()> nowMs) : nowMs_(nowMs ? std::move(nowMs) : SteadyMs) {}

bool LoginProofs::HandleOf(std::string_view proof, uint32_t& handle) {
  if (!IsProofText(proof) || proof[0] != 'K') return false;
  uint32_t v = 0;
  for (char c : proof.substr(1)) {
    // Each character after the 'K' is read as one lowercase hex digit, most significant first:
    // "K1a" gives 0x1a, which is 26.
    v = v << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  handle = v;
  return true;
}

std::string LoginProofs::Issue(const std::string& customerNo, ProofSource source) {
  std::lock_guard lock(mutex_);
  int64_t now = nowMs_();
  Prune(now);
  for (;;) {
    std::string text;
    if (source == ProofSource::kKeyServer) {
      uint32_t handle = 0;
      RandomBytes(reinterpret_cast<uint8_t*>(&handle), sizeof handle);
      // Drawing again until the handle is nonzero keeps every key-server proof nonzero.
      if (handle == 0) continue;  // 0 means "no handle" to the key client
      text = KeyProofText(handle);
    } else {
      uint8_t bytes[16];
      RandomBytes(bytes, sizeof bytes);
      // An otp-server proof is "O" followed by 32 hex characters.
      text = "O" + Hex(bytes, sizeof bytes);
    }
    // A text that matches a live proof is drawn again, so two live proofs never share a text.
    if (proofs_.count(text)) continue;
    proofs_[text] = Proof{customerNo, source, now + kProofLifetimeMs};
    return text;
  }
}

LoginProofs::Verdict LoginProofs::Redeem(const std::string& customerNo, std::string_view proof, ProofSource source,
                                         const std::string& client) {
  std::lock_guard lock(mutex_);
  int64_t now = nowMs_();
  Prune(now);
  const std::string key = BindingKey(customerNo, client);
  // An empty proof skips the lookup and is never treated as fresh.
  auto it = proof.empty() ? proofs_.end() : proofs_.find(std::string(proof));
  // A proof issued by the other server is not fresh, so it falls through to kBound, or to kInvalid
  // when this client holds no binding.
  bool fresh = it != proofs_.end() && it->second.source == source;
  if (fresh && it->second.customerNo != customerNo) {
    // Not used up: it still belongs to the customer it was made for.
    return bindings_.count(key) ? Verdict::kBound : Verdict::kOtherCustomer;
  }
  if (fresh) {
    proofs_.erase(it);
    // Each accepted proof resets the binding to a full lifetime from now; kBound results leave the
    // expiry unchanged.
    bindings_[key] = now + kBindingLifetimeMs;
    return Verdict::kAccepted;
  }
  if (bindings_.count(key)) return Verdict::kBound;
  return proof.empty() ? Verdict::kMissing : Verdict::kInvalid;
}

void LoginProofs::Unbind(const std::string& customerNo, const std::string& peerIp) {
  std::lock_guard lock(mutex_);
  const std::string prefix = BindingKey(customerNo, peerIp) + '\n';
  for (auto it = bindings_.lower_bound(prefix); it != bindings_.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
    it = bindings_.erase(it);
}

size_t LoginProofs::LiveProofs() {
  std::lock_guard lock(mutex_);
  Prune(nowMs_());
  return proofs_.size();
}

void LoginProofs::Prune(int64_t now) {
  // An entry whose expiry equals `now` already counts as expired.
  for (auto it = proofs_.begin(); it != proofs_.end();) it = it->second.expiresMs <= now ? proofs_.erase(it) : std::next(it);
  for (auto it = bindings_.begin(); it != bindings_.end();) it = it->second <= now ? bindings_.erase(it) : std::next(it);
  // Prune leaves at most kMaxLiveProofs - 1 proofs, so the one Issue adds next keeps the total at
  // or below kMaxLiveProofs. The proofs with the earliest expiry go first.
  while (proofs_.size() >= kMaxLiveProofs) {
    auto oldest = proofs_.begin();
    for (auto it = proofs_.begin(); it != proofs_.end(); ++it)
      if (it->second.expiresMs < oldest->second.expiresMs) oldest = it;
    proofs_.erase(oldest);
  }
}

}  // namespace vk::sim
