/*
 * Reads the [Link] settings into LinkSecurity, wraps GnuTLS certificate credentials, ticket keys
 * and sessions, and checks a server's certificate. A client fills Credentials with LoadTrust and a
 * server with LoadIdentity; a Session is then set up with InitClient or InitServer on a
 * non-blocking socket and driven by Handshake until Done. After that, Recv and Send move data and
 * return -1 when the socket would block, leaving the wait to the caller. CheckPeer, once the
 * handshake is Done, applies the CA, name, pin and validity rules. ResumptionData and
 * SetResumptionData carry a server ticket into a later session.
 */
#include "standins/netmid/tls_link.h"

#include <arpa/inet.h>
#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/x509.h>
#include <nettle/base64.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/paths.h"
#include "platform/profile.h"

namespace vk::tlslink {
namespace {

// TLS 1.3 only, GnuTLS's normal ciphers and groups.
constexpr const char* kPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3";

// Strips only spaces and tabs from both ends; an empty or all-blank text gives an empty string.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Accepts literal IPv4 or IPv6 addresses; the 16-byte buffer holds either form. InitClient uses it
// so that SNI is sent only for names.
bool IsIpAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// A pin names 32 bytes: 44 base64 characters ending in '='.
bool ValidPin(const std::string& pin) {
  // 32 bytes are 256 bits, which take 43 base64 characters plus one '=' pad, so any other size or
  // last character is rejected before decoding.
  if (pin.size() != 44 || pin[43] != '=') return false;
  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  uint8_t out[BASE64_DECODE_LENGTH(44)];
  size_t n = sizeof out;
  // base64_decode_final fails on input that stops mid-group, and the decoded count must then be
  // exactly 32.
  if (!base64_decode_update(&ctx, &n, out, pin.size(), pin.data()) || !base64_decode_final(&ctx)) return false;
  return n == 32;
}

}  // namespace

namespace {

// The whole settings file; false with the reason when it is there but
// cannot be read. A missing file reads as empty.
bool ReadSettingsText(const std::string& hostPath, std::string& text, std::string& error) {
  // Cleared first so that a missing file yields an empty text and so the defaults.
  text.clear();
  // O_NONBLOCK keeps the open from waiting on a FIFO; the regular-file check below then refuses
  // it.
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only ENOENT counts as a missing file; any other failure, such as no permission, is an error,
    // so pins are never dropped silently.
    if (errno == ENOENT) return true;
    error = "cannot be opened: " + std::string(std::strerror(errno));
    return false;
  }
  struct stat st {};
  // Directories and other non-regular files are refused; the read loop is then skipped, but the
  // descriptor is still closed below.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) error = "is not a regular file";
  char buffer[4096];
  while (ok) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = "cannot be read: " + std::string(std::strerror(errno));
      ok = false;
    }
  }
  close(fd);
  return ok;
}

}  // namespace

SettingsRead ReadLinkSecurity(const std::string& hostPath, LinkSecurity& out, std::string& error) {
  // Reset first, so every return path leaves defaults or partly read values, and allowPlain is
  // false unless the file sets it.
  out = LinkSecurity{};
  std::string text;
  if (!ReadSettingsText(hostPath, text, error)) return SettingsRead::Unreadable;
  ProfileFile file;
  file.SetText(text);
  std::string ca = file.GetString("Link", "CAFile");
  if (!ca.empty()) {
    // A path starting with '/' is used unchanged; any other path goes through ResolvePath, and a
    // false result from it makes the settings Unusable.
    if (ca[0] == '/') {
      out.caFile = ca;
    } else if (!ResolvePath(ca, out.caFile)) {
      error = "CAFile is outside the installation folder: " + ca;
      return SettingsRead::Unusable;
    }
  }
  std::string pins = file.GetString("Link", "PinSha256");
  size_t pos = 0;
  // Using <= handles the piece after the last comma; pos becomes size+1 after it, ending the loop.
  // Example "A, ,B" gives "A", a blank piece that is skipped, and "B"; an empty setting gives one
  // empty piece and no pins.
  while (pos <= pins.size()) {
    size_t end = pins.find(',', pos);
    if (end == std::string::npos) end = pins.size();
    std::string pin = Trim(pins.substr(pos, end - pos));
    pos = end + 1;
    if (pin.empty()) continue;
    // "pin-sha256:" is 11 characters and is removed only at the front.
    if (pin.rfind("pin-sha256:", 0) == 0) pin.erase(0, 11);
    // A single bad pin makes the whole settings Unusable rather than being skipped.
    if (!ValidPin(pin)) {
      error = "PinSha256 holds a value that is not a base64 SHA-256";
      return SettingsRead::Unusable;
    }
    out.pins.push_back(pin);
  }
  out.serverName = Trim(file.GetString("Link", "ServerName"));
  // Only exactly 1 allows plain TCP; any other value, or none, leaves it off.
  out.allowPlain = file.GetInt("Link", "AllowPlain", 0) == 1;
  return SettingsRead::Ok;
}

// Imports the DER certificate, exports its public key as SubjectPublicKeyInfo DER, hashes it with
// SHA-256 and base64-encodes the 32 bytes with padding into 44 characters, the same form ValidPin
// accepts, so pins compare as plain strings. Any failure leaves the result empty.
std::string PublicKeyPin(const gnutls_datum_t& certDer) {
  gnutls_pubkey_t key = nullptr;
  if (gnutls_pubkey_init(&key) < 0) return {};
  std::string pin;
  gnutls_datum_t spki{nullptr, 0};
  if (gnutls_pubkey_import_x509_raw(key, &certDer, GNUTLS_X509_FMT_DER, 0) >= 0 &&
      gnutls_pubkey_export2(key, GNUTLS_X509_FMT_DER, &spki) >= 0) {
    uint8_t digest[32];
    if (gnutls_hash_fast(GNUTLS_DIG_SHA256, spki.data, spki.size, digest) >= 0) {
      pin.resize(BASE64_ENCODE_RAW_LENGTH(sizeof digest));
      base64_encode_raw(pin.data(), sizeof digest, digest);
    }
    // spki is freed only here, where the export has succeeded.
    gnutls_free(spki.data);
  }
  gnutls_pubkey_deinit(key);
  return pin;
}

const char* PeerCheckName(PeerCheck c) {
  switch (c) {
    case PeerCheck::Ok: return "certificate accepted";
    case PeerCheck::NoCertificate: return "the server sent no certificate";
    case PeerCheck::Untrusted: return "certificate not issued by a trusted authority";
    case PeerCheck::Expired: return "certificate expired or not yet valid";
    case PeerCheck::NameMismatch: return "certificate does not name the server";
    case PeerCheck::PinMismatch: return "public key matches no pin";
  }
  return "?";
}

// ---- Credentials ----

Credentials::Credentials() { gnutls_certificate_allocate_credentials(&cred_); }
Credentials::~Credentials() {
  if (cred_) gnutls_certificate_free_credentials(cred_);
}

// A null cred_ means allocation failed. An empty caFile adds no trust and still succeeds, which is
// the pin-only or plain case.
bool Credentials::LoadTrust(const std::string& caFile, std::string& error) {
  if (!cred_) {
    error = "no memory for credentials";
    return false;
  }
  if (caFile.empty()) return true;
  int n = gnutls_certificate_set_x509_trust_file(cred_, caFile.c_str(), GNUTLS_X509_FMT_PEM);
  // The call returns how many certificates were loaded; zero is a failure too, and the GnuTLS text
  // is added only for a negative code.
  if (n <= 0) {
    error = "no CA certificate could be read from " + caFile + (n < 0 ? std::string(": ") + gnutls_strerror(n) : "");
    return false;
  }
  return true;
}

bool Credentials::LoadIdentity(const std::string& certFile, const std::string& keyFile, std::string& error) {
  if (!cred_) {
    error = "no memory for credentials";
    return false;
  }
  // Loads the certificate chain and its private key from PEM files; a negative rc covers
  // unreadable files and a key that does not match.
  int rc = gnutls_certificate_set_x509_key_file(cred_, certFile.c_str(), keyFile.c_str(), GNUTLS_X509_FMT_PEM);
  if (rc < 0) {
    error = "cannot load the certificate " + certFile + " with its key " + keyFile + ": " + gnutls_strerror(rc);
    return false;
  }
  return true;
}

TicketKey::TicketKey() {
  // On failure key_ is reset to null, so ok() is false and InitServer offers no tickets; the
  // destructor zeroes the key before freeing it.
  if (gnutls_session_ticket_key_generate(&key_) < 0) key_ = {nullptr, 0};
}
TicketKey::~TicketKey() {
  if (key_.data) {
    gnutls_memset(key_.data, 0, key_.size);
    gnutls_free(key_.data);
  }
}

// ---- Session ----

Session::~Session() {
  if (session_) gnutls_deinit(session_);
}

// Shared by both sides. If setting the priorities fails, session_ is already allocated and is
// freed by the destructor.
bool Session::Init(unsigned flags, std::string& error) {
  // A write to a peer that has gone fails with an error instead of raising
  // SIGPIPE, which would end the whole process (the client with its unsaved
  // state, the broker with every session).
  int rc = gnutls_init(&session_, flags | GNUTLS_NO_SIGNAL);
  if (rc < 0) {
    // Set to null so the destructor never deinitialises a session that was not made.
    session_ = nullptr;
    error = gnutls_strerror(rc);
    return false;
  }
  rc = gnutls_priority_set_direct(session_, kPriorities, nullptr);
  if (rc < 0) {
    error = gnutls_strerror(rc);
    return false;
  }
  return true;
}

bool Session::InitClient(const Credentials& cred, int fd, const std::string& serverName, std::string& error) {
  if (!Init(GNUTLS_CLIENT, error)) return false;
  int rc = gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, cred.get());
  // SNI is sent only for a DNS name; an empty name or an IP literal sends none.
  if (rc >= 0 && !serverName.empty() && !IsIpAddress(serverName)) {
    rc = gnutls_server_name_set(session_, GNUTLS_NAME_DNS, serverName.data(), serverName.size());
  }
  if (rc < 0) {
    error = gnutls_strerror(rc);
    return false;
  }
  gnutls_transport_set_int(session_, fd);
  // A timeout of 0 turns off GnuTLS's own handshake time limit, so any limit is left to the
  // caller.
  gnutls_handshake_set_timeout(session_, 0);
  return true;
}

bool Session::InitServer(const Credentials& cred, const TicketKey* tickets, int fd, std::string& error) {
  if (!Init(GNUTLS_SERVER, error)) return false;
  int rc = gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, cred.get());
  // Tickets are optional: with a null or failed key the server offers no resumption.
  if (rc >= 0 && tickets && tickets->ok()) rc = gnutls_session_ticket_enable_server(session_, tickets->get());
  if (rc < 0) {
    error = gnutls_strerror(rc);
    return false;
  }
  // The server never asks the client for a certificate.
  gnutls_certificate_server_set_request(session_, GNUTLS_CERT_IGNORE);
  gnutls_transport_set_int(session_, fd);
  gnutls_handshake_set_timeout(session_, 0);
  return true;
}

Session::Step Session::Handshake() {
  for (;;) {
    int rc = gnutls_handshake(session_);
    if (rc == GNUTLS_E_SUCCESS) return Step::Done;
    if (rc == GNUTLS_E_INTERRUPTED) continue;
    // get_direction returns 1 when the blocked operation was a write, so the caller polls for
    // writability; otherwise it polls for readability.
    if (rc == GNUTLS_E_AGAIN) return gnutls_record_get_direction(session_) ? Step::WantWrite : Step::WantRead;
    // Non-fatal results such as warning alerts retry the handshake at once; only fatal ones fail.
    if (!gnutls_error_is_fatal(rc)) continue;
    error_ = gnutls_strerror(rc);
    return Step::Failed;
  }
}

ssize_t Session::Recv(char* buffer, size_t size) {
  for (;;) {
    ssize_t n = gnutls_record_recv(session_, buffer, size);
    if (n > 0) return n;
    // A peer that closes TCP without close_notify is reported as an ordinary close, the same as 0.
    if (n == 0 || n == GNUTLS_E_PREMATURE_TERMINATION) return 0;
    if (n == GNUTLS_E_INTERRUPTED) continue;
    // -1 asks the caller to wait for readability; bytes already decrypted show through Pending(),
    // not through poll.
    if (n == GNUTLS_E_AGAIN) return -1;
    if (!gnutls_error_is_fatal(static_cast<int>(n))) continue;  // a warning alert: read on
    error_ = gnutls_strerror(static_cast<int>(n));
    return -2;
  }
}

ssize_t Session::Send(const char* data, size_t size) {
  for (;;) {
    // A record cut short by a full socket is finished first, whatever the
    // caller passes (GnuTLS keeps it).
    ssize_t n = sendPending_ ? gnutls_record_send(session_, nullptr, 0)
                             : gnutls_record_send(session_, data, std::min<size_t>(size, 16384));
    if (n >= 0) {
      sendPending_ = false;
      return n;
    }
    if (n == GNUTLS_E_INTERRUPTED) continue;
    if (n == GNUTLS_E_AGAIN) {
      sendPending_ = true;
      return -1;
    }
    // Unlike Recv, every other error fails here, including a write to a closed peer, which
    // GNUTLS_NO_SIGNAL turns into an error instead of SIGPIPE.
    error_ = gnutls_strerror(static_cast<int>(n));
    return -2;
  }
}

bool Session::Pending() const { return gnutls_record_check_pending(session_) > 0; }
// True while a record is half sent or the last blocked operation was a write.
bool Session::WantsWrite() const { return sendPending_ || gnutls_record_get_direction(session_) == 1; }
bool Session::Resumed() const { return gnutls_session_is_resumed(session_) != 0; }

PeerCheck Session::CheckPeer(const LinkSecurity& security, const std::string& host) {
  unsigned count = 0;
  const gnutls_datum_t* chain = gnutls_certificate_get_peers(session_, &count);
  // chain[0] is the server's own certificate; every check below uses it.
  if (!chain || count == 0) return PeerCheck::NoCertificate;
  if (!security.caFile.empty()) {
    std::string name = security.serverName.empty() ? host : security.serverName;
    gnutls_typed_vdata_st data{};
    data.type = GNUTLS_DT_DNS_HOSTNAME;
    data.data = reinterpret_cast<unsigned char*>(name.data());
    unsigned status = 0;
    if (gnutls_certificate_verify_peers(session_, &data, 1, &status) < 0) return PeerCheck::Untrusted;
    // Status bits are tested in order: a validity-time problem first, then a wrong name, then any
    // other bit as Untrusted.
    if (status & (GNUTLS_CERT_EXPIRED | GNUTLS_CERT_NOT_ACTIVATED)) return PeerCheck::Expired;
    if (status & GNUTLS_CERT_UNEXPECTED_OWNER) return PeerCheck::NameMismatch;
    if (status != 0) return PeerCheck::Untrusted;
  }
  if (!security.pins.empty()) {
    std::string pin = PublicKeyPin(chain[0]);
    bool found = false;
    // An empty computed pin, from a certificate that cannot be read, never matches.
    for (const auto& p : security.pins) found = found || (!pin.empty() && p == pin);
    if (!found) return PeerCheck::PinMismatch;
  }
  // A pinned key still needs a certificate within its validity period.
  gnutls_x509_crt_t crt = nullptr;
  // This check also covers pin-only settings, where nothing else looks at time: an expired
  // certificate with a pinned key still gives Expired.
  if (gnutls_x509_crt_init(&crt) < 0) return PeerCheck::Untrusted;
  PeerCheck result = PeerCheck::Ok;
  if (gnutls_x509_crt_import(crt, &chain[0], GNUTLS_X509_FMT_DER) < 0) {
    result = PeerCheck::Untrusted;
  } else {
    time_t now = time(nullptr);
    // Expired when activation is after now or expiration is before now.
    if (gnutls_x509_crt_get_activation_time(crt) > now || gnutls_x509_crt_get_expiration_time(crt) < now)
      result = PeerCheck::Expired;
  }
  gnutls_x509_crt_deinit(crt);
  return result;
}

std::string Session::ResumptionData() {
  // Empty until the session carries a received ticket. The GnuTLS copy is wiped before it is freed
  // because it holds session secrets.
  if (!(gnutls_session_get_flags(session_) & GNUTLS_SFLAGS_SESSION_TICKET)) return {};
  gnutls_datum_t data{nullptr, 0};
  if (gnutls_session_get_data2(session_, &data) < 0) return {};
  std::string out(reinterpret_cast<const char*>(data.data), data.size);
  gnutls_memset(data.data, 0, data.size);
  gnutls_free(data.data);
  return out;
}

bool Session::SetResumptionData(const std::string& data) {
  // An empty text fails without touching the session. GnuTLS takes resumption data only before the
  // handshake, so this belongs between InitClient and Handshake; Resumed() tells afterwards
  // whether it was used.
  if (data.empty()) return false;
  return gnutls_session_set_data(session_, data.data(), data.size()) >= 0;
}

}  // namespace vk::tlslink
