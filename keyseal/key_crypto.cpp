/*
 * Wraps GnuTLS certificate decoding and nettle RSA/MD5 over GMP numbers in RAII holders, so every
 * early return releases what it allocated. ImportCertificate feeds both DecodeCustomerCert and
 * VerifyMd5WithCertificate. DecodeCustomerCert turns the subject name into GBK and the serial into
 * "x" plus hex. VerifyMd5WithCertificate rebuilds a nettle public key from the certificate's
 * modulus and exponent. SignMd5 works from a DER private key and insists on a 128-byte modulus, so
 * its output fits the message.
 */
#include "keyseal/key_crypto.h"

#include <gmp.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <nettle/bignum.h>
#include <nettle/md5.h>
#include <nettle/rsa.h>

#include <memory>
#include <vector>

#include "platform/gbk.h"

namespace keyseal {
namespace {

struct CrtDeleter {
  void operator()(gnutls_x509_crt_int* c) const { gnutls_x509_crt_deinit(c); }
};
using Crt = std::unique_ptr<gnutls_x509_crt_int, CrtDeleter>;

Crt ImportCertificate(std::span<const uint8_t> der) {
  // Empty input, and anything longer than a whole message of 2,048 bytes, is refused before GnuTLS
  // sees it.
  if (der.empty() || der.size() > kMaxMessageSize) return nullptr;
  gnutls_x509_crt_t raw = nullptr;
  if (gnutls_x509_crt_init(&raw) < 0) return nullptr;
  // Owned right after init, so a failed import below still deinitialises the certificate.
  Crt crt(raw);
  gnutls_datum_t d{const_cast<uint8_t*>(der.data()), static_cast<unsigned>(der.size())};
  if (gnutls_x509_crt_import(crt.get(), &d, GNUTLS_X509_FMT_DER) < 0) return nullptr;
  return crt;
}

// Owns the GMP numbers of a nettle RSA key pair.
struct RsaKeyPair {
  rsa_public_key pub;
  rsa_private_key priv;
  RsaKeyPair() {
    rsa_public_key_init(&pub);
    rsa_private_key_init(&priv);
  }
  ~RsaKeyPair() {
    rsa_public_key_clear(&pub);
    rsa_private_key_clear(&priv);
  }
};

struct RsaPublicKey {
  rsa_public_key pub;
  RsaPublicKey() { rsa_public_key_init(&pub); }
  ~RsaPublicKey() { rsa_public_key_clear(&pub); }
};

struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  ~Mpz() { mpz_clear(v); }
};

// Randomness for RSA blinding; remembers a failure of the generator.
void BlindingRandom(void* ctx, size_t length, uint8_t* dst) {
  // nettle's random callback cannot return an error, so a failure is recorded in the bool passed
  // as ctx and checked after signing.
  if (gnutls_rnd(GNUTLS_RND_NONCE, dst, length) != 0) *static_cast<bool*>(ctx) = false;
}

}  // namespace

bool DecodeCustomerCert(std::span<const uint8_t> der, CertIdentity& out) {
  // Cleared first, so a certificate that does not import leaves both fields empty.
  out = CertIdentity{};
  Crt crt = ImportCertificate(der);
  if (!crt) return false;

  char name[256];
  size_t nameSize = sizeof name;
  // Index 0 takes the first common name. If it is absent or does not fit 256 bytes, the name stays
  // empty and the serial is still tried.
  if (gnutls_x509_crt_get_dn_by_oid(crt.get(), GNUTLS_OID_X520_COMMON_NAME, 0, 0, name, &nameSize) >= 0) {
    // Names arrive as UTF-8; the login module works in GBK. A cut never
    // splits a GBK character.
    std::string gbk = vk::Utf8ToGbk(std::string_view(name, nameSize));
    out.commonName = gbk.substr(0, vk::GbkSafePrefix(gbk, kIdentityTextMax));
  }

  uint8_t serial[64];
  size_t serialSize = sizeof serial;
  if (gnutls_x509_crt_get_serial(crt.get(), serial, &serialSize) >= 0) {
    Mpz n;
    // The serial is read as an unsigned big-endian number, which drops leading zero bytes: 00 0F
    // becomes "xf".
    nettle_mpz_set_str_256_u(n.v, serialSize, serial);
    // The two extra bytes leave room for a sign and the terminating null that mpz_get_str may
    // write.
    std::vector<char> hex(mpz_sizeinbase(n.v, 16) + 2);
    mpz_get_str(hex.data(), 16, n.v);
    // The cut counts the "x", so a 20-byte serial's 40 hex digits keep only their first 31.
    out.serialText = ("x" + std::string(hex.data())).substr(0, kIdentityTextMax);
  }
  return true;
}

bool MakeChallenge(Challenge& out) { return gnutls_rnd(GNUTLS_RND_NONCE, out.data(), out.size()) == 0; }

bool SignMd5(std::span<const uint8_t> privateKeyDer, std::span<const uint8_t> data,
             std::span<uint8_t, kSignatureSize> signature) {
  if (privateKeyDer.empty()) return false;
  RsaKeyPair key;
  if (!rsa_keypair_from_der(&key.pub, &key.priv, 0, privateKeyDer.size(), privateKeyDer.data())) return false;
  // The public key's size is its modulus length in bytes. Only a 1024-bit key gives 128, so a
  // 2048-bit key is refused before any signing.
  if (key.pub.size != kSignatureSize) return false;
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, data.size(), data.data());
  Mpz s;
  bool randomOk = true;
  // Signing uses random blinding. A generator failure during signing is treated as failure even
  // when nettle reports success.
  if (!rsa_md5_sign_tr(&key.pub, &key.priv, &randomOk, BlindingRandom, &md5, s.v) || !randomOk) return false;
  // Written big-endian and zero-padded on the left to exactly 128 bytes.
  nettle_mpz_get_str_256(kSignatureSize, signature.data(), s.v);
  return true;
}

bool VerifyMd5WithCertificate(std::span<const uint8_t> certificateDer, std::span<const uint8_t> data,
                              std::span<const uint8_t, kSignatureSize> signature) {
  Crt crt = ImportCertificate(certificateDer);
  if (!crt || gnutls_x509_crt_get_pk_algorithm(crt.get(), nullptr) != GNUTLS_PK_RSA) return false;
  gnutls_datum_t m{nullptr, 0}, e{nullptr, 0};
  if (gnutls_x509_crt_get_pk_rsa_raw(crt.get(), &m, &e) < 0) return false;
  RsaPublicKey key;
  // GnuTLS hands out its own buffers for modulus and exponent; they are loaded into GMP and freed
  // straight after.
  nettle_mpz_set_str_256_u(key.pub.n, m.size, m.data);
  nettle_mpz_set_str_256_u(key.pub.e, e.size, e.data);
  gnutls_free(m.data);
  gnutls_free(e.data);
  // Preparing computes the key size and fails on a modulus too small to use, so such keys stop
  // here.
  if (!rsa_public_key_prepare(&key.pub)) return false;
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, data.size(), data.data());
  Mpz s;
  // The 128 signature bytes are read as an unsigned big-endian number, the inverse of the write in
  // SignMd5.
  nettle_mpz_set_str_256_u(s.v, signature.size(), signature.data());
  return rsa_md5_verify(&key.pub, &md5, s.v) != 0;
}

}  // namespace keyseal
