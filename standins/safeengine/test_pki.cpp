/*
 * Builds real test PKI material with GnuTLS and libtasn1: RSA keys, X.509 certificates, revocation
 * lists, MD5 signatures and DER-encoded strings. It also provides temporary folders and file
 * writing for test homes. Each GnuTLS failure is turned into a std::runtime_error naming the step,
 * so tests fail loudly instead of using half-built data. Buffers that GnuTLS allocates are copied
 * out and freed through Take.
 */
#include "standins/safeengine/test_pki.h"

#include <libtasn1.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testpki {
namespace {

// GnuTLS reports failure with a negative code; this throws with the step name and the library's
// error text.
void Check(int rc, const char* what) {
  if (rc < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(rc));
}

// Owns one certificate object for the scope; Import throws if the DER does not parse.
struct CrtHolder {
  gnutls_x509_crt_t crt = nullptr;
  CrtHolder() { Check(gnutls_x509_crt_init(&crt), "crt_init"); }
  ~CrtHolder() { gnutls_x509_crt_deinit(crt); }
  void Import(const Bytes& der) {
    gnutls_datum_t d{const_cast<uint8_t*>(der.data()), static_cast<unsigned>(der.size())};
    Check(gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER), "crt_import");
  }
};

// Copies a GnuTLS-allocated buffer into a vector and frees the original, so no caller has to free
// it.
Bytes Take(gnutls_datum_t& d) {
  Bytes out(d.data, d.data + d.size);
  gnutls_free(d.data);
  return out;
}

}  // namespace

Key::Key(unsigned bits) {
  Check(gnutls_x509_privkey_init(&key_), "privkey_init");
  Check(gnutls_x509_privkey_generate(key_, GNUTLS_PK_RSA, bits, 0), "privkey_generate");
}

Key::~Key() { gnutls_x509_privkey_deinit(key_); }

Bytes Key::Der() const {
  gnutls_datum_t d;
  Check(gnutls_x509_privkey_export2(key_, GNUTLS_X509_FMT_DER, &d), "privkey_export");
  return Take(d);
}

// Wraps the x509 key in an abstract private key for signing; it is released before Check, so a
// failed signature does not leak it.
Bytes Key::SignMd5(std::span<const uint8_t> data) const {
  gnutls_privkey_t pk;
  Check(gnutls_privkey_init(&pk), "privkey_init");
  Check(gnutls_privkey_import_x509(pk, key_, 0), "privkey_import");
  gnutls_datum_t in{const_cast<uint8_t*>(data.data()), static_cast<unsigned>(data.size())}, sig;
  int rc = gnutls_privkey_sign_data(pk, GNUTLS_DIG_MD5, 0, &in, &sig);
  gnutls_privkey_deinit(pk);
  Check(rc, "sign_data");
  return Take(sig);
}

// Dates are offsets from now, in seconds. An empty issuerDer signs the certificate with itself as
// issuer using issuerKey; otherwise the issuer certificate is parsed and used for the issuer name.
Bytes MakeCert(const Key& subjectKey, const CertOptions& o, const Bytes& issuerDer, const Key& issuerKey) {
  CrtHolder c;
  const time_t now = std::time(nullptr);
  Check(gnutls_x509_crt_set_version(c.crt, 3), "set_version");
  Check(gnutls_x509_crt_set_serial(c.crt, o.serial.data(), o.serial.size()), "set_serial");
  Check(gnutls_x509_crt_set_activation_time(c.crt, now + o.notBefore), "set_activation");
  Check(gnutls_x509_crt_set_expiration_time(c.crt, now + o.notAfter), "set_expiration");
  Check(gnutls_x509_crt_set_dn_by_oid(c.crt, GNUTLS_OID_X520_COMMON_NAME, 0, o.commonName.data(),
                                      static_cast<unsigned>(o.commonName.size())),
        "set_dn");
  Check(gnutls_x509_crt_set_key(c.crt, subjectKey.get()), "set_key");
  // The -1 leaves the path length constraint unset; only the CA flag differs between authority and
  // customer certificates.
  Check(gnutls_x509_crt_set_basic_constraints(c.crt, o.ca ? 1 : 0, -1), "set_basic_constraints");
  Check(gnutls_x509_crt_set_key_usage(c.crt, o.ca ? (GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN)
                                                  : GNUTLS_KEY_DIGITAL_SIGNATURE),
        "set_key_usage");
  // The extension is added only when an identifier is given, so a default CertOptions has none.
  if (!o.extensionOid.empty()) {
    Check(gnutls_x509_crt_set_extension_by_oid(c.crt, o.extensionOid.c_str(), o.extensionValue.data(),
                                               o.extensionValue.size(), 0),
          "set_extension");
  }
  if (issuerDer.empty()) {
    Check(gnutls_x509_crt_sign2(c.crt, c.crt, issuerKey.get(), GNUTLS_DIG_SHA256, 0), "sign");
  } else {
    CrtHolder issuer;
    issuer.Import(issuerDer);
    Check(gnutls_x509_crt_sign2(c.crt, issuer.crt, issuerKey.get(), GNUTLS_DIG_SHA256, 0), "sign");
  }
  gnutls_datum_t d;
  Check(gnutls_x509_crt_export2(c.crt, GNUTLS_X509_FMT_DER, &d), "crt_export");
  return Take(d);
}

// Each step runs only if the previous ones succeeded, so the list is freed on every path before
// Check throws.
Bytes MakeCrl(const Bytes& caDer, const Key& caKey, const std::vector<Bytes>& revokedSerials, long long thisUpdate,
              long long nextUpdate) {
  CrtHolder ca;
  ca.Import(caDer);
  gnutls_x509_crl_t crl;
  Check(gnutls_x509_crl_init(&crl), "crl_init");
  const time_t now = std::time(nullptr);
  int rc = gnutls_x509_crl_set_version(crl, 2);
  if (rc >= 0) rc = gnutls_x509_crl_set_this_update(crl, now + thisUpdate);
  if (rc >= 0) rc = gnutls_x509_crl_set_next_update(crl, now + nextUpdate);
  for (const Bytes& serial : revokedSerials) {
    // Every serial is marked as revoked one minute ago.
    if (rc >= 0) rc = gnutls_x509_crl_set_crt_serial(crl, serial.data(), serial.size(), now - 60);
  }
  if (rc >= 0) rc = gnutls_x509_crl_sign2(crl, ca.crt, caKey.get(), GNUTLS_DIG_SHA256, 0);
  gnutls_datum_t d{nullptr, 0};
  if (rc >= 0) rc = gnutls_x509_crl_export2(crl, GNUTLS_X509_FMT_DER, &d);
  gnutls_x509_crl_deinit(crl);
  Check(rc, "crl");
  return Take(d);
}

// A parse failure of certDer throws through Import, while a failed key import or a bad signature
// returns false.
bool VerifyMd5(const Bytes& certDer, std::span<const uint8_t> data, std::span<const uint8_t> signature) {
  CrtHolder c;
  c.Import(certDer);
  gnutls_pubkey_t pub;
  Check(gnutls_pubkey_init(&pub), "pubkey_init");
  int rc = gnutls_pubkey_import_x509(pub, c.crt, 0);
  gnutls_datum_t in{const_cast<uint8_t*>(data.data()), static_cast<unsigned>(data.size())};
  gnutls_datum_t sig{const_cast<uint8_t*>(signature.data()), static_cast<unsigned>(signature.size())};
  // MD5 is refused by default as too weak; the protocol under test uses it.
  if (rc >= 0) rc = gnutls_pubkey_verify_data2(pub, GNUTLS_SIGN_RSA_MD5, GNUTLS_VERIFY_ALLOW_BROKEN, &in, &sig);
  gnutls_pubkey_deinit(pub);
  return rc >= 0;
}

// libtasn1 produces only the tag and length; the raw text bytes are appended after them. For
// example, a PrintableString "8001" becomes a 2-byte header followed by the 4 characters.
Bytes DerString(unsigned etype, std::string_view text) {
  unsigned char tl[ASN1_MAX_TL_SIZE];
  unsigned tlLen = sizeof tl;
  if (asn1_encode_simple_der(etype, reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<unsigned>(text.size()), tl, &tlLen) != ASN1_SUCCESS) {
    throw std::runtime_error("asn1_encode_simple_der");
  }
  Bytes out(tl, tl + tlLen);
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::string MakeTempDir(const char* prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in place and creates the folder, so the returned path is the
  // actual one.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

void RemoveTree(const std::string& path) {
  // Errors go into ec and are ignored, so cleanup in TearDown never throws.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void WriteFile(const std::string& path, std::span<const uint8_t> data) {
  // Parent folders are created first, so paths such as devices/usb1/cert.der can be written into a
  // fresh home.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testpki
