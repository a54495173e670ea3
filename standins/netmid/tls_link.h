// TLS 1.3 under Netmid's frames (GnuTLS), shared by the middleware and the
// simulated broker: the client's trust settings, the check of the server's
// certificate, and a session over a non-blocking socket.
#pragma once

#include <gnutls/gnutls.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace vk::tlslink {

// How the client secures its connections (section [Link] of Netmid's
// settings file, res/Netmid.ini beside the login module's Login.ini):
//
//   CAFile=res\broker-ca.pem   certificates (PEM) the server's must chain to
//   PinSha256=pin-sha256:BASE64[,pin-sha256:...]
//                              accepted server public keys (SHA-256 of the
//                              SubjectPublicKeyInfo, base64; the prefix is optional)
//   ServerName=                name the certificate must carry with CAFile
//                              (default: the server's address, an IP SAN)
//   AllowPlain=0               1: plain TCP allowed while no CA or pin is set
//
// With a CA file or a pin every connection is TLS and is checked; without
// either, plain TCP is used only to a loopback address or with AllowPlain=1.
struct LinkSecurity {
  std::string caFile;  // host path
  std::vector<std::string> pins;  // base64 texts without the prefix
  std::string serverName;
  bool allowPlain = false;
  bool TlsRequired() const { return !caFile.empty() || !pins.empty(); }
};

// Reads the settings. A missing file gives the defaults; a file that is
// there but cannot be read (no permission, not a regular file, a read error)
// is Unreadable, never taken for a missing one: that would drop the pins
// silently. Unusable, with the reason, for a setting that cannot work: a CA
// file outside the data root or missing, a pin that is not a base64 SHA-256.
enum class SettingsRead { Ok, Unusable, Unreadable };
SettingsRead ReadLinkSecurity(const std::string& hostPath, LinkSecurity& out, std::string& error);

// Base64 of SHA-256 over the certificate's SubjectPublicKeyInfo; empty when
// the certificate cannot be read.
std::string PublicKeyPin(const gnutls_datum_t& certDer);

enum class PeerCheck { Ok, NoCertificate, Untrusted, Expired, NameMismatch, PinMismatch };
const char* PeerCheckName(PeerCheck c);

// Certificate credentials: the client's trust (CA file, possibly none) or
// the server's certificate and key.
class Credentials {
 public:
  Credentials();
  ~Credentials();
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;
  bool LoadTrust(const std::string& caFile, std::string& error);
  bool LoadIdentity(const std::string& certFile, const std::string& keyFile, std::string& error);
  gnutls_certificate_credentials_t get() const { return cred_; }

 private:
  gnutls_certificate_credentials_t cred_ = nullptr;
};

// Key of the server's session tickets (resumption), made at start.
class TicketKey {
 public:
  TicketKey();
  ~TicketKey();
  TicketKey(const TicketKey&) = delete;
  TicketKey& operator=(const TicketKey&) = delete;
  bool ok() const { return key_.data != nullptr; }
  const gnutls_datum_t* get() const { return &key_; }

 private:
  gnutls_datum_t key_{nullptr, 0};
};

// One TLS 1.3 session over a non-blocking socket. Not thread-safe: one
// thread drives it.
class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // `serverName` is sent as SNI when it is a name (not an IP address).
  bool InitClient(const Credentials& cred, int fd, const std::string& serverName, std::string& error);
  bool InitServer(const Credentials& cred, const TicketKey* tickets, int fd, std::string& error);

  enum class Step { Done, WantRead, WantWrite, Failed };
  // One step of the handshake; Failed sets LastError().
  Step Handshake();
  // > 0: bytes read; 0: the peer closed; -1: nothing now; -2: failed.
  ssize_t Recv(char* buffer, size_t size);
  // > 0: bytes of `data` written; -1: would block (call again with the same
  // front of the data); -2: failed. Writes at most one record per call.
  ssize_t Send(const char* data, size_t size);
  // Bytes already decrypted and waiting (poll does not see them).
  bool Pending() const;
  bool WantsWrite() const;
  bool Resumed() const;
  const std::string& LastError() const { return error_; }

  // Checks the server's certificate against the settings: the chain and name
  // when a CA file is set, the key against the pins when pins are set, and
  // the validity period always. `host` is the server's address.
  PeerCheck CheckPeer(const LinkSecurity& security, const std::string& host);

  // Resumption data of this session (a ticket the server sent); empty until
  // the server has sent one.
  std::string ResumptionData();
  bool SetResumptionData(const std::string& data);

 private:
  bool Init(unsigned flags, std::string& error);
  gnutls_session_t session_ = nullptr;
  bool sendPending_ = false;
  std::string error_;
};

}  // namespace vk::tlslink
