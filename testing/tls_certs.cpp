/*
 * Generates a throwaway certificate authority and a server certificate it signs. Writes both
 * certificates and the server key as PEM files and returns their paths with a public-key pin of
 * the server certificate. Key and Cert wrap GnuTLS handles and release them when they go out of
 * scope. Fill sets the fields both certificates share, and Check turns any negative GnuTLS result
 * into an abort. The CA is self-signed before it signs the server certificate.
 */
#include "testing/tls_certs.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "standins/netmid/tls_link.h"

namespace vk::testing {
namespace {

// GnuTLS reports errors as negative codes, and any of them ends the program with the failing step
// named.
void Check(int rc, const char* what) {
  if (rc < 0) {
    std::fprintf(stderr, "test certificates: %s: %s\n", what, gnutls_strerror(rc));
    std::abort();
  }
}

// Each Key is a new ECDSA P-256 private key, freed by the destructor.
struct Key {
  gnutls_x509_privkey_t key = nullptr;
  Key() {
    Check(gnutls_x509_privkey_init(&key), "privkey_init");
    Check(gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
          "privkey_generate");
  }
  ~Key() { gnutls_x509_privkey_deinit(key); }
};

struct Cert {
  gnutls_x509_crt_t crt = nullptr;
  Cert() { Check(gnutls_x509_crt_init(&crt), "crt_init"); }
  ~Cert() { gnutls_x509_crt_deinit(crt); }
};

// notBefore and notAfter are seconds from now: -3600 puts the start an hour back. The serial is a
// single byte.
void Fill(Cert& c, Key& key, const char* commonName, unsigned char serial, long long notBefore, long long notAfter,
          bool ca) {
  time_t now = time(nullptr);
  Check(gnutls_x509_crt_set_version(c.crt, 3), "set_version");
  Check(gnutls_x509_crt_set_serial(c.crt, &serial, 1), "set_serial");
  Check(gnutls_x509_crt_set_activation_time(c.crt, now + notBefore), "set_activation");
  Check(gnutls_x509_crt_set_expiration_time(c.crt, now + notAfter), "set_expiration");
  Check(gnutls_x509_crt_set_dn_by_oid(c.crt, GNUTLS_OID_X520_COMMON_NAME, 0, commonName,
                                      static_cast<unsigned>(std::char_traits<char>::length(commonName))),
        "set_dn");
  Check(gnutls_x509_crt_set_key(c.crt, key.key), "set_key");
  // -1 sets no path-length limit. Only the CA is marked as one.
  Check(gnutls_x509_crt_set_basic_constraints(c.crt, ca ? 1 : 0, -1), "set_basic_constraints");
  // The CA may only sign certificates, and the server key may only make signatures.
  Check(gnutls_x509_crt_set_key_usage(c.crt, ca ? GNUTLS_KEY_KEY_CERT_SIGN : GNUTLS_KEY_DIGITAL_SIGNATURE),
        "set_key_usage");
}

void WritePem(const std::string& path, const gnutls_datum_t& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data), data.size);
  if (!out) {
    std::fprintf(stderr, "test certificates: cannot write %s\n", path.c_str());
    std::abort();
  }
}

}  // namespace

TlsFiles MakeServerCertificate(const std::string& dir, const std::string& name, const CertOptions& options) {
  TlsFiles files;
  files.caFile = dir + "/" + name + "-ca.pem";
  files.certFile = dir + "/" + name + "-cert.pem";
  files.keyFile = dir + "/" + name + "-key.pem";

  Key caKey, serverKey;
  Cert ca, server;
  // The CA is valid from one day before now to 30 days after, no matter what the options say.
  Fill(ca, caKey, ("CA " + name).c_str(), 1, -86400, 30 * 86400LL, true);
  Check(gnutls_x509_crt_sign2(ca.crt, ca.crt, caKey.key, GNUTLS_DIG_SHA256, 0), "sign ca");
  Fill(server, serverKey, name.c_str(), 2, options.notBefore, options.notAfter, false);
  // Only IPv4 is handled: the address is packed as 4 bytes, and anything inet_pton does not take
  // aborts.
  if (!options.ipAddress.empty()) {
    unsigned char ip[4];
    if (inet_pton(AF_INET, options.ipAddress.c_str(), ip) != 1) std::abort();
    Check(gnutls_x509_crt_set_subject_alt_name(server.crt, GNUTLS_SAN_IPADDRESS, ip, 4, GNUTLS_FSAN_APPEND),
          "set_san ip");
  }
  if (!options.dnsName.empty()) {
    Check(gnutls_x509_crt_set_subject_alt_name(server.crt, GNUTLS_SAN_DNSNAME, options.dnsName.data(),
                                               static_cast<unsigned>(options.dnsName.size()), GNUTLS_FSAN_APPEND),
          "set_san dns");
  }
  Check(gnutls_x509_crt_set_key_purpose_oid(server.crt, GNUTLS_KP_TLS_WWW_SERVER, 0), "set_key_purpose");
  Check(gnutls_x509_crt_sign2(server.crt, ca.crt, caKey.key, GNUTLS_DIG_SHA256, 0), "sign server");

  // pem is reused for all three files, and its buffer is freed after each write.
  gnutls_datum_t pem{nullptr, 0};
  Check(gnutls_x509_crt_export2(ca.crt, GNUTLS_X509_FMT_PEM, &pem), "export ca");
  WritePem(files.caFile, pem);
  gnutls_free(pem.data);
  Check(gnutls_x509_crt_export2(server.crt, GNUTLS_X509_FMT_PEM, &pem), "export cert");
  WritePem(files.certFile, pem);
  gnutls_free(pem.data);
  Check(gnutls_x509_privkey_export2(serverKey.key, GNUTLS_X509_FMT_PEM, &pem), "export key");
  WritePem(files.keyFile, pem);
  gnutls_free(pem.data);

  // The pin is taken from the DER form of the server certificate.
  gnutls_datum_t der{nullptr, 0};
  Check(gnutls_x509_crt_export2(server.crt, GNUTLS_X509_FMT_DER, &der), "export der");
  files.pin = "pin-sha256:" + tlslink::PublicKeyPin(der);
  gnutls_free(der.data);
  return files;
}

// Writes a CRLF "[Link]" header, then lines exactly as given, with no check on the write.
void WriteLinkSettings(const std::string& path, const std::string& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "[Link]\r\n" << lines;
}

}  // namespace vk::testing
