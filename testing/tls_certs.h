#pragma once
// Certificates for tests of the encrypted link, made at run time with
// GnuTLS (ECDSA P-256, quick to make), so no key is ever stored in the
// repository.
#include <string>

namespace vk::testing {

// A certificate authority and one server certificate it signed, as PEM files
// in `dir`: <name>-ca.pem, <name>-cert.pem, <name>-key.pem.
struct TlsFiles {
  std::string caFile, certFile, keyFile;
  std::string pin;  // "pin-sha256:<base64>" of the server's public key
};

struct CertOptions {
  long long notBefore = -3600;   // seconds from now
  long long notAfter = 86400;    // seconds from now
  std::string ipAddress = "127.0.0.1";  // subject alternative name
  std::string dnsName;                  // another one, when set
};

// Aborts the test program when GnuTLS fails (nothing a test could go on with).
TlsFiles MakeServerCertificate(const std::string& dir, const std::string& name, const CertOptions& options = {});

// Writes Netmid's security settings file (section [Link]) with these lines.
void WriteLinkSettings(const std::string& path, const std::string& lines);

}  // namespace vk::testing
