// SafeEngine stand-in: sessions over the SafeEngine home folder, certificate
// checks with GnuTLS against the authority's certificate and revocation list.
#include "standins/safeengine/safeengine.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <libtasn1.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "platform/paths.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A cap on every file and DER input; it also keeps sizes small enough for the unsigned and int
// casts below.
constexpr size_t kMaxFileSize = 64 * 1024;

// Deleters that let unique_ptr release GnuTLS certificate and revocation-list objects on every
// return path.
struct CrtDeleter {
  void operator()(gnutls_x509_crt_int* c) const { gnutls_x509_crt_deinit(c); }
};
struct CrlDeleter {
  void operator()(gnutls_x509_crl_int* c) const { gnutls_x509_crl_deinit(c); }
};
using Crt = std::unique_ptr<gnutls_x509_crt_int, CrtDeleter>;
using Crl = std::unique_ptr<gnutls_x509_crl_int, CrlDeleter>;

// Returns null for null, empty or oversize input, and when GnuTLS cannot parse the bytes as a DER
// certificate; on a failed import the half-built object is freed by Crt.
Crt ImportCrt(const unsigned char* der, size_t size) {
  if (!der || size == 0 || size > kMaxFileSize) return nullptr;
  gnutls_x509_crt_t raw = nullptr;
  if (gnutls_x509_crt_init(&raw) < 0) return nullptr;
  Crt crt(raw);
  gnutls_datum_t d{const_cast<unsigned char*>(der), static_cast<unsigned>(size)};
  if (gnutls_x509_crt_import(crt.get(), &d, GNUTLS_X509_FMT_DER) < 0) return nullptr;
  return crt;
}

// ImportCrl applies no size cap of its own; its only caller passes the output of ReadFile, which
// is already bounded by kMaxFileSize.
Crl ImportCrl(const Bytes& der) {
  if (der.empty()) return nullptr;
  gnutls_x509_crl_t raw = nullptr;
  if (gnutls_x509_crl_init(&raw) < 0) return nullptr;
  Crl crl(raw);
  gnutls_datum_t d{const_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size())};
  if (gnutls_x509_crl_import(crl.get(), &d, GNUTLS_X509_FMT_DER) < 0) return nullptr;
  return crl;
}

// Per-session state. configured is true only after SEH_SetConfiguration has loaded authority and
// revocations and checked them against each other.
struct Session {
  std::string home;
  bool configured = false;
  Crt authority;
  Crl revocations;
};

// Live sessions: a handle that was never opened, or is already closed, is
// refused instead of being followed.
std::mutex g_sessionsLock;
// Holds raw Session pointers owned by the set: they are inserted in SEH_InitialSession and erased
// and deleted in SEH_ClearSession.
std::set<Session*> g_sessions;

// Looks the pointer up under the lock, so a forged or cleared handle yields null instead of being
// dereferenced.
Session* Find(SEH_SESSION handle) {
  std::lock_guard<std::mutex> lock(g_sessionsLock);
  auto* s = static_cast<Session*>(handle);
  return g_sessions.count(s) ? s : nullptr;
}

// A non-empty SAFEENGINE_HOME wins. An unset or empty one falls back to the data root, and it is
// read each time a session opens.
std::string HomeFolder() {
  const char* home = std::getenv("SAFEENGINE_HOME");
  if (home && *home) return home;
  return vk::GetDataRoot() + "/SafeEngine";
}

// Accepts only regular files of 1 to kMaxFileSize bytes, so directories, empty files and large
// files fail before any read.
bool ReadFile(const std::string& path, Bytes& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<size_t>(st.st_size) > kMaxFileSize) {
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The size is checked again after reading, because the file can change between stat and read.
  return !in.bad() && !out.empty() && out.size() <= kMaxFileSize;
}

// A device name is a plain folder name: it never walks out of devices/.
bool DeviceNameOk(const char* device) {
  if (!device) return false;
  // Names of 1 to 32 characters from letters, digits, '_' and '-' only; '/' and '.' are excluded,
  // so "..", "usb1/../usb1" and "../devices/usb1" fail.
  size_t n = std::strlen(device);
  if (n == 0 || n > 32) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = device[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) {
      return false;
    }
  }
  return true;
}

// The string inside a DER-encoded extension value, as GBK text.
bool DecodeStringValue(const gnutls_datum_t& der, std::string& text) {
  // An empty or oversize value is refused before libtasn1 sees it.
  if (der.size == 0 || der.size > kMaxFileSize) return false;
  unsigned char cls = 0;
  int tagLen = 0;
  unsigned long tag = 0;
  if (asn1_get_tag_der(der.data, static_cast<int>(der.size), &cls, &tagLen, &tag) != ASN1_SUCCESS ||
      cls != ASN1_CLASS_UNIVERSAL) {
    return false;
  }
  unsigned etype = 0;
  // Only these universal string and octet-string tags are accepted. Any other type, such as an
  // INTEGER, is reported as not text.
  switch (tag) {
    case 4: etype = ASN1_ETYPE_OCTET_STRING; break;
    case 12: etype = ASN1_ETYPE_UTF8_STRING; break;
    case 18: etype = ASN1_ETYPE_NUMERIC_STRING; break;
    case 19: etype = ASN1_ETYPE_PRINTABLE_STRING; break;
    case 22: etype = ASN1_ETYPE_IA5_STRING; break;
    case 26: etype = ASN1_ETYPE_VISIBLE_STRING; break;
    default: return false;
  }
  const unsigned char* str = nullptr;
  unsigned strLen = 0;
  if (asn1_decode_simple_der(etype, der.data, der.size, &str, &strLen) != ASN1_SUCCESS) return false;
  // The value is exactly one string: nothing may follow it.
  if (str < der.data || static_cast<size_t>(str - der.data) + strLen != der.size) return false;
  std::string raw(reinterpret_cast<const char*>(str), strLen);
  // Only UTF-8 strings are converted to GBK; every other accepted type is passed through byte for
  // byte.
  text = etype == ASN1_ETYPE_UTF8_STRING ? vk::Utf8ToGbk(raw) : raw;
  return true;
}

// Checks run in a fixed order, and the first failure sets the code: signature/issuer, then
// revocation, then dates. So a revoked and expired certificate reports SE_ERR_REVOKED.
uint32_t VerifyAgainstAuthority(const Session& s, gnutls_x509_crt_t crt) {
  gnutls_x509_crt_t ca = s.authority.get();
  unsigned status = 0;
  // Signature and issuer first: a certificate that does not verify says
  // nothing trustworthy about its own dates.
  if (gnutls_x509_crt_verify(crt, &ca, 1, GNUTLS_VERIFY_DISABLE_TIME_CHECKS, &status) < 0 || status != 0) {
    return SE_ERR_VERIFY;
  }
  gnutls_x509_crl_t crl = s.revocations.get();
  // GnuTLS returns negative on error, positive when the serial is listed, and 0 otherwise.
  int revoked = gnutls_x509_crt_check_revocation(crt, &crl, 1);
  if (revoked < 0) return SE_ERR_CRL_FILE;
  if (revoked > 0) return SE_ERR_REVOKED;
  time_t now = std::time(nullptr);
  time_t from = gnutls_x509_crt_get_activation_time(crt);
  time_t until = gnutls_x509_crt_get_expiration_time(crt);
  // -1 means GnuTLS could not read the date, which counts as outside the period. Both ends are
  // inclusive: now equal to until still passes.
  if (from == static_cast<time_t>(-1) || until == static_cast<time_t>(-1) || now < from || now > until) {
    return SE_ERR_EXPIRED;
  }
  return 0;
}

}  // namespace

extern "C" {

// Only kind 2 in both kind arguments is accepted. *session is cleared first, so every failure
// leaves the caller holding null.
uint32_t SEH_InitialSession(SEH_SESSION* session, int kind, const char* /*reserved1*/, const char* /*reserved2*/,
                            int /*reserved3*/, int kind2, const char* /*reserved4*/, const char* /*reserved5*/) {
  if (!session) return SE_ERR_INIT;
  *session = nullptr;
  if (kind != SE_SESSION_KIND || kind2 != SE_SESSION_KIND) return SE_ERR_INIT;
  try {
    auto s = std::make_unique<Session>();
    s->home = HomeFolder();
    struct stat st;
    // The home folder must already exist as a directory; returning here lets the unique_ptr free
    // the unregistered session.
    if (::stat(s->home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return SE_ERR_INIT;
    std::lock_guard<std::mutex> lock(g_sessionsLock);
    // The insert comes before release, so if the insert throws, the catch returns and the
    // unique_ptr still frees the session.
    g_sessions.insert(s.get());
    *session = s.release();
    return 0;
  } catch (...) {
    return SE_ERR_INIT;
  }
}

uint32_t SEH_GetSelfCertificate(SEH_SESSION session, int deviceType, const char* device, const char* /*password*/,
                                unsigned char* cert, int* length) {
  Session* s = Find(session);
  if (!s || !cert || !length || *length < 0) return SE_ERR_INIT;
  // Anything other than device type 9 or a valid plain name reads as an unreadable certificate,
  // not as an argument error.
  if (deviceType != SE_DEVICE_USBKEY || !DeviceNameOk(device)) return SE_ERR_READ_CERT;
  try {
    Bytes der;
    if (!ReadFile(s->home + "/devices/" + device + "/cert.der", der)) return SE_ERR_READ_CERT;
    // When the buffer is too small, the needed size is written back so the caller can retry with a
    // larger buffer.
    if (der.size() > static_cast<size_t>(*length)) {
      *length = static_cast<int>(der.size());
      return SE_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(cert, der.data(), der.size());
    *length = static_cast<int>(der.size());
    return 0;
  } catch (...) {
    return SE_ERR_READ_CERT;
  }
}

uint32_t SEH_SetConfiguration(SEH_SESSION session, int option) {
  Session* s = Find(session);
  if (!s || option != SE_CONFIG_CHECK_CRL) return SE_ERR_INIT;
  try {
    // Cleared first, so any failure below leaves the session refusing SEH_VerifyCertificate even
    // if an earlier load had succeeded.
    s->configured = false;
    Bytes caDer, crlDer;
    if (!ReadFile(s->home + "/ca.der", caDer)) return SE_ERR_CONFIG;
    Crt ca = ImportCrt(caDer.data(), caDer.size());
    if (!ca) return SE_ERR_CONFIG;
    // A missing or damaged list is a separate error (SE_ERR_CRL_FILE) from a bad authority
    // certificate (SE_ERR_CONFIG).
    if (!ReadFile(s->home + "/ca.crl", crlDer)) return SE_ERR_CRL_FILE;
    Crl crl = ImportCrl(crlDer);
    if (!crl) return SE_ERR_CRL_FILE;
    // The list counts only when the authority signed it.
    gnutls_x509_crt_t caRaw = ca.get();
    unsigned status = 0;
    if (gnutls_x509_crl_verify(crl.get(), &caRaw, 1, 0, &status) < 0 || status != 0) return SE_ERR_CRL_FILE;
    // Both objects are stored only after all checks pass, so authority and revocations always come
    // from the same successful load.
    s->authority = std::move(ca);
    s->revocations = std::move(crl);
    s->configured = true;
    return 0;
  } catch (...) {
    return SE_ERR_CONFIG;
  }
}

uint32_t SEH_VerifyCertificate(SEH_SESSION session, const unsigned char* cert, int length) {
  Session* s = Find(session);
  // An unconfigured session has no authority to check against, so it verifies nothing.
  if (!s || !s->configured) return SE_ERR_INIT;
  if (!cert || length <= 0) return SE_ERR_READ_CERT;
  Crt crt = ImportCrt(cert, static_cast<size_t>(length));
  // Bytes that do not parse as a certificate count as a verification failure.
  if (!crt) return SE_ERR_VERIFY;
  return VerifyAgainstAuthority(*s, crt.get());
}

uint32_t SEH_GetCertInfoByOID(SEH_SESSION session, const unsigned char* cert, int length, const char* oid,
                              char* value, int* valueLength) {
  Session* s = Find(session);
  // A capacity of 0 or less is an argument error, because at least the terminator must fit.
  if (!s || !oid || !value || !valueLength || *valueLength <= 0) return SE_ERR_INIT;
  if (!cert || length <= 0) return SE_ERR_READ_CERT;
  try {
    Crt crt = ImportCrt(cert, static_cast<size_t>(length));
    if (!crt) return SE_ERR_EXTENSION;
    std::string text;
    gnutls_datum_t ext{nullptr, 0};
    unsigned critical = 0;
    // A non-negative result means the extension exists; GnuTLS allocates ext.data, which is freed
    // at once whether or not decoding succeeds.
    int rc = gnutls_x509_crt_get_extension_by_oid2(crt.get(), oid, 0, &ext, &critical);
    if (rc >= 0) {
      bool ok = DecodeStringValue(ext, text);
      gnutls_free(ext.data);
      if (!ok) return SE_ERR_EXTENSION;
    } else {
      // No such extension: a subject attribute with that identifier.
      char buf[1024];
      // size goes in as the buffer capacity and comes back as the attribute's length in bytes.
      size_t size = sizeof buf;
      if (gnutls_x509_crt_get_dn_by_oid(crt.get(), oid, 0, 0, buf, &size) < 0) return SE_ERR_EXTENSION;
      text = vk::Utf8ToGbk(std::string_view(buf, size));
    }
    // Callers read the value as a zero-terminated string, so an embedded NUL would cut it short;
    // such values are refused.
    if (text.find('\0') != std::string::npos) return SE_ERR_EXTENSION;
    // Room is needed for the terminator: a 256-byte text in a 256-byte buffer fails and reports
    // 257.
    if (text.size() + 1 > static_cast<size_t>(*valueLength)) {
      *valueLength = static_cast<int>(text.size() + 1);
      return SE_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(value, text.data(), text.size());
    value[text.size()] = '\0';
    *valueLength = static_cast<int>(text.size());
    return 0;
  } catch (...) {
    return SE_ERR_EXTENSION;
  }
}

// The handle is taken out of the set under the lock and deleted after the lock is released, so a
// second clear of the same handle finds nothing and returns SE_ERR_INIT.
uint32_t SEH_ClearSession(SEH_SESSION session) {
  Session* s = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_sessionsLock);
    auto it = g_sessions.find(static_cast<Session*>(session));
    if (it == g_sessions.end()) return SE_ERR_INIT;
    s = *it;
    g_sessions.erase(it);
  }
  delete s;
  return 0;
}

}  // extern "C"
