// A small certificate authority for tests: RSA keys, certificates and
// revocation lists made at run time with GnuTLS, so no private key is ever
// stored in the repository.
#pragma once

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testpki {

using Bytes = std::vector<uint8_t>;

class Key {
 public:
  explicit Key(unsigned bits = 1024);
  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  gnutls_x509_privkey_t get() const { return key_; }
  // DER "RSAPrivateKey" (PKCS#1).
  Bytes Der() const;
  // RSA PKCS#1 v1.5 signature with MD5 over `data`.
  Bytes SignMd5(std::span<const uint8_t> data) const;

 private:
  gnutls_x509_privkey_t key_ = nullptr;
};

struct CertOptions {
  std::string commonName = "Test";
  Bytes serial = {0x01};
  long long notBefore = -3600;         // seconds from now
  long long notAfter = 365LL * 86400;  // seconds from now
  bool ca = false;
  std::string extensionOid;  // empty: no extra extension
  Bytes extensionValue;      // DER value of that extension
};

// Certificate signed by `issuerKey`; `issuerDer` empty means self-signed.
Bytes MakeCert(const Key& subjectKey, const CertOptions& options, const Bytes& issuerDer, const Key& issuerKey);
inline Bytes MakeSelfSigned(const Key& key, const CertOptions& options) { return MakeCert(key, options, {}, key); }

// Revocation list of `caDer`, listing `revokedSerials`.
Bytes MakeCrl(const Bytes& caDer, const Key& caKey, const std::vector<Bytes>& revokedSerials,
              long long thisUpdate = -3600, long long nextUpdate = 30LL * 86400);

// Checks an RSA/MD5 PKCS#1 v1.5 signature with the certificate's public key.
bool VerifyMd5(const Bytes& certDer, std::span<const uint8_t> data, std::span<const uint8_t> signature);

// DER encoding of a string value (etype: ASN1_ETYPE_* of libtasn1).
Bytes DerString(unsigned etype, std::string_view text);

// Files and folders.
std::string MakeTempDir(const char* prefix);
void RemoveTree(const std::string& path);
void WriteFile(const std::string& path, std::span<const uint8_t> data);

}  // namespace testpki
