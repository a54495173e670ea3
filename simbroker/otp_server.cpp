/*
 * Serves the dynamic-password check through a side listener. Each connection is read as one framed
 * request, and the account and code are split out of it. Verify decides the outcome, and the reply
 * text is encrypted under a key derived from the typed code before being framed and sent back.
 * Verify keeps per-account state behind a mutex: the highest accepted time step, a failure count
 * and the time its window began. The decoded seed, the code, the request and the reply text are
 * wiped once used.
 */
#include "simbroker/otp_server.h"

#include <string.h>

#include <ctime>
#include <vector>

#include "otpgate/otp_protocol.h"
#include "platform/gbk.h"
#include "platform/secret.h"
#include "simbroker/totp.h"

namespace vk::sim {
namespace {

constexpr char kRequestPrefix[] = "DACKD";

// The reply body: N (2 bytes, little-endian) and the encrypted blocks.
std::string EncryptedReply(const std::string& text, const std::string& code) {
  uint8_t key[8];
  std::string body;
  // If no key can be derived from the code, the reply is the plain, unencrypted text "ERROR".
  if (!otp::KeyBytes(otp::DeriveKeyText(code), key)) return "ERROR";
  // The text is zero-padded to a multiple of 8 bytes, while the length prefix keeps the true size.
  // Example: a 13-byte text fills 16 bytes (two blocks) and the prefix carries 13 as 0x0D, 0x00.
  std::vector<uint8_t> plain((text.size() + 7) / 8 * 8, 0);
  std::copy(text.begin(), text.end(), plain.begin());
  std::vector<uint8_t> cipher(plain.size());
  otp::EncryptBlocks(key, plain.data(), cipher.data(), plain.size() / 8);
  body += static_cast<char>(text.size() & 0xFF);
  body += static_cast<char>(text.size() >> 8);
  body.append(cipher.begin(), cipher.end());
  // The padded plaintext copy is zeroed before it goes out of scope.
  std::fill(plain.begin(), plain.end(), 0);
  return body;
}

}  // namespace

// Keeps at most the first 30 characters and turns each one outside digits, ASCII letters, '_' and
// '-' into '?', so wire bytes such as line breaks reach the log only as '?'.
std::string LogSafeAccount(std::string_view account) {
  std::string out;
  for (char c : account.substr(0, 30)) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
    out += plain ? c : '?';
  }
  return out;
}

OtpServer::OtpServer(FactorLookup lookup, LoginProofs& proofs, std::function<void(const std::string&)> log,
                     Clock unixNow)
    : lookup_(std::move(lookup)),
      proofs_(proofs),
      log_(std::move(log)),
      unixNow_(unixNow ? std::move(unixNow) : [] { return static_cast<int64_t>(std::time(nullptr)); }) {}

bool OtpServer::Start(const std::string& host, uint16_t port, std::string& error) {
  return listener_.Start(host, port, [this](int fd) { Serve(fd); }, error);
}

std::string OtpServer::Verify(const std::string& account, const std::string& code) {
  LoginFactor factor = lookup_(account);
  // A factor other than the one-time password and a seed that does not decode both get the D
  // refusal.
  auto secret = factor.method == SecondFactor::kOtp ? DecodeBase32(factor.otpSecret) : std::nullopt;
  if (!secret) return "D" + GBK("该客户未开通动态密码！");

  const int64_t now = unixNow_();
  const int64_t step = TotpStep(now);
  std::lock_guard lock(mutex_);
  AccountState& st = state_[account];
  // The window runs from the first failure. Example: with a 300-second window and the first
  // failure at t=1000, the count resets at any call from t=1300 on, even if later failures came at
  // t=1290.
  if (st.failures > 0 && now - st.firstFailure >= kOtpFailureWindowSeconds) st.failures = 0;
  // The lockout is tested before matching, so while it lasts even a correct code is refused, and
  // it is not counted.
  if (st.failures >= kMaxOtpFailures) return "E" + GBK("动态密码错误次数过多，请稍后再试！");

  int64_t matched = -1;
  // The current step is tried first, then the previous one. A code of the wrong length never
  // matches.
  for (int64_t s : {step, step - 1}) {
    if (code.size() == static_cast<size_t>(kTotpDigits) && TotpCode(*secret, s) == code) {
      matched = s;
      break;
    }
  }
  explicit_bzero(secret->data(), secret->size());
  // Replay guard: after step 100 is accepted, a code matching step 100 or 99 gets C. This refusal
  // does not count as a failure.
  if (matched >= 0 && matched <= st.lastStep) return "C" + GBK("该动态密码已使用过，请等待下一个动态密码！");
  if (matched < 0) {
    // The post-increment stamps the window start only when the count goes from 0 to 1.
    if (st.failures++ == 0) st.firstFailure = now;
    return "B" + GBK("动态密码错误！");
  }
  // Success advances lastStep and clears the failures before a proof is issued.
  st.lastStep = matched;
  st.failures = 0;
  return "A" + proofs_.Issue(account, ProofSource::kOtpServer);
}

void OtpServer::Serve(int fd) {
  // One deadline covers every read on the connection.
  const int64_t deadline = SideListener::NowMs() + kConnectionDeadlineMs;
  // The request: packets until the announced count; one short message.
  std::string request;
  int count = 1;
  long connection = 0;
  // Only the first packet's count and connection id are used. Packets from other connection ids
  // are read in full and skipped without counting toward the total.
  for (int taken = 0; taken < count; ++taken) {
    char header[otp::kHeaderSize];
    otp::PacketHeader h;
    if (!listener_.ReadExact(fd, header, sizeof header, deadline) ||
        !otp::ParseHeader(std::string_view(header, sizeof header), h) || h.length < 0 ||
        static_cast<size_t>(h.length) > otp::kMaxPayload || h.count < 1 || h.count > otp::kMaxPackets) {
      // An unreadable header, or a length or count out of range, ends the connection without any
      // reply.
      return;
    }
    if (taken == 0) {
      count = h.count;
      connection = h.connection;
    }
    std::string payload(static_cast<size_t>(h.length), '\0');
    if (h.length > 0 && !listener_.ReadExact(fd, payload.data(), payload.size(), deadline)) return;
    if (h.connection != connection) {
      --taken;  // another connection's packet: skipped
      continue;
    }
    request += payload;
    // Reading stops once the request passes the maximum, and the test below then answers ERROR.
    if (request.size() > otp::kMaxRequest) break;
  }

  std::string reply;
  size_t cr = request.find('\r');
  // A request shorter than the prefix fails the compare and also gets ERROR.
  if (request.size() > otp::kMaxRequest || request.compare(0, 5, kRequestPrefix) != 0 || cr == std::string::npos) {
    reply = "ERROR";
  } else {
    // The account is everything between the prefix and the first CR, and the code is everything
    // after that CR. Example: the prefix followed by "1001\r123456" gives account "1001" and code
    // "123456".
    std::string account = request.substr(5, cr - 5);
    std::string code = request.substr(cr + 1);
    if (code.empty() || code.size() > otp::kMaxPassword || !otp::AllDigits(code)) {
      reply = "ERROR";
    } else {
      std::string text = Verify(account, code);
      // Only the account and the outcome letter are logged: never the code
      // or the proof.
      if (log_) log_("dynamic password of " + LogSafeAccount(account) + ": " + text.substr(0, 1));
      reply = EncryptedReply(text, code);
      WipeSecret(text);
    }
    WipeSecret(code);
  }
  WipeSecret(request);
  std::vector<std::string> packets;
  // The reply is split into protocol packets, which are joined and sent in one call.
  otp::FramePackets(reply, fd, packets);
  std::string wire;
  for (const auto& p : packets) wire += p;
  SideListener::SendAll(fd, wire.data(), wire.size());
}

}  // namespace vk::sim
