// Certificates and RSA/MD5 signatures of the authentication exchange.
// Certificates are X.509 DER (decoded with GnuTLS); private keys are DER
// "RSAPrivateKey"; signatures are RSA PKCS#1 v1.5 with MD5 (nettle, over
// GMP numbers), 128 bytes long: the keys are 1024-bit.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "keyseal/auth_message.h"

namespace keyseal {

struct CertIdentity {
  std::string commonName;  // subject common name, GBK, at most 32 bytes
  std::string serialText;  // "x" + lower-case hex serial, no leading zeros, at most 32 characters
};

inline constexpr size_t kIdentityTextMax = 32;

// False when the certificate cannot be decoded (the identity stays empty).
bool DecodeCustomerCert(std::span<const uint8_t> der, CertIdentity& out);

// A fresh challenge from the system's cryptographic generator.
bool MakeChallenge(Challenge& out);

// Signs `data` with the private key; false when the key does not decode or
// its signatures are not 128 bytes.
bool SignMd5(std::span<const uint8_t> privateKeyDer, std::span<const uint8_t> data,
             std::span<uint8_t, kSignatureSize> signature);

// Checks a signature over `data` with the certificate's RSA public key.
bool VerifyMd5WithCertificate(std::span<const uint8_t> certificateDer, std::span<const uint8_t> data,
                              std::span<const uint8_t, kSignatureSize> signature);

}  // namespace keyseal
