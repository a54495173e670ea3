// The key authentication server the broker hosts
// (`simbroker --auth-listen HOST:PORT --auth-ca DIR`), speaking the USB-key
// client's authentication message: the request carries a challenge, its
// signature with the customer's private key and the customer's certificate;
// the answer carries a result and a handle, signed with the root key over the
// result bytes and the challenge.
//
// DIR holds the root certificate `root.der` (the one on the customers' keys)
// and its private key `root-key.der` (DER RSAPrivateKey, 1024-bit).
//
// A certificate is trusted when the root signed it and it is within its
// validity period; the customer is the text of its attribute
// 1.2.156.1.8888.167 (the customer number the certificate authority writes).
// Results:
//   0 authenticated; the handle is the login proof (see login_proofs.h)
//   1 证书不受信任！           the certificate does not verify under the root
//   2 签名验证失败！           the challenge was not signed with the certificate's key
//   3 证书中没有客户号！       no customer-number attribute
//   4 该客户未开通USB Key登录！ the account logs in without a key
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "simbroker/accounts.h"
#include "simbroker/login_proofs.h"
#include "simbroker/side_listener.h"

namespace vk::sim {

inline constexpr char kCustomerNoOid[] = "1.2.156.1.8888.167";

enum KeyAuthResult : int32_t {
  kKeyAuthOk = 0,
  kKeyAuthUntrusted = 1,
  kKeyAuthBadSignature = 2,
  kKeyAuthNoCustomerNo = 3,
  kKeyAuthNotKeyAccount = 4,
};

// The customer-number attribute of a DER certificate, or "" when none.
std::string CertificateCustomerNo(std::span<const uint8_t> certDer);

class KeyAuthServer {
 public:
  using FactorLookup = std::function<LoginFactor(const std::string& customerNo)>;

  KeyAuthServer(FactorLookup lookup, LoginProofs& proofs, std::function<void(const std::string&)> log = {});
  ~KeyAuthServer();
  // Reads root.der and root-key.der from `caDir`.
  bool LoadRoot(const std::string& caDir, std::string& error);
  void SetRoot(std::vector<uint8_t> rootCertDer, std::vector<uint8_t> rootKeyDer);
  bool Start(const std::string& host, uint16_t port, std::string& error);
  void Stop() { listener_.Stop(); }
  uint16_t Port() const { return listener_.Port(); }

  // The whole reply message for a request message (empty: not answered).
  std::vector<uint8_t> Answer(std::span<const uint8_t> request);

 private:
  void Serve(int fd);
  int32_t Check(std::span<const uint8_t> challenge, std::span<const uint8_t> signature,
                std::span<const uint8_t> cert, std::string& customerNo);

  FactorLookup lookup_;
  LoginProofs& proofs_;
  std::function<void(const std::string&)> log_;
  std::vector<uint8_t> rootCert_, rootKey_;
  SideListener listener_;
};

}  // namespace vk::sim
