/*
 * Answers key-authentication requests. Serve reads one length-prefixed request from a connection,
 * and Answer checks its header layout. Check then verifies the certificate against the loaded
 * root, the challenge signature and the customer's login method. The reply carries the result and,
 * on success, the handle of a newly issued login proof, signed with the root key. LoadRoot or
 * SetRoot must supply the root before Start accepts connections.
 */
#include "simbroker/key_auth_server.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <libtasn1.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <type_traits>

#include "keyseal/auth_message.h"
#include "keyseal/key_crypto.h"
#include "platform/byte_order.h"

namespace vk::sim {
namespace {

struct CrtDeleter {
  void operator()(gnutls_x509_crt_t c) const { gnutls_x509_crt_deinit(c); }
};
using Crt = std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CrtDeleter>;

Crt ImportCrt(std::span<const uint8_t> der) {
  gnutls_x509_crt_t crt = nullptr;
  // Empty input or a failed init returns null; a failed import frees the handle here because
  // nothing owns it yet.
  if (der.empty() || gnutls_x509_crt_init(&crt) < 0) return nullptr;
  gnutls_datum_t d{const_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size())};
  if (gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) < 0) {
    gnutls_x509_crt_deinit(crt);
    return nullptr;
  }
  return Crt(crt);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Empty files and files larger than a message are refused, so a zero-byte root counts as
  // unreadable.
  return !out.empty() && out.size() <= keyseal::kMaxMessageSize;
}

// The customer number is a short text of letters and digits.
bool PlainCustomerNo(const std::string& text) {
  // Accepts 1 to 30 ASCII letters, digits, underscores and hyphens; anything else makes
  // CertificateCustomerNo return an empty text.
  if (text.empty() || text.size() > 30) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-'))
      return false;
  return true;
}

}  // namespace

std::string CertificateCustomerNo(std::span<const uint8_t> certDer) {
  Crt crt = ImportCrt(certDer);
  if (!crt) return {};
  std::string text;
  gnutls_datum_t value{};
  // An extension of that identifier, else a subject attribute.
  if (gnutls_x509_crt_get_extension_by_oid2(crt.get(), kCustomerNoOid, 0, &value, nullptr) >= 0) {
    unsigned char cls = 0;
    int tagLen = 0;
    unsigned long tag = 0;
    const unsigned char* str = nullptr;
    unsigned strLen = 0;
    unsigned etype = 0;
    // Only universal UTF8, numeric, printable and IA5 string tags are decoded; any other tag
    // leaves etype 0 and the text empty.
    if (asn1_get_tag_der(value.data, static_cast<int>(value.size), &cls, &tagLen, &tag) == ASN1_SUCCESS &&
        cls == ASN1_CLASS_UNIVERSAL) {
      etype = tag == 12 ? ASN1_ETYPE_UTF8_STRING
              : tag == 18 ? ASN1_ETYPE_NUMERIC_STRING
              : tag == 19 ? ASN1_ETYPE_PRINTABLE_STRING
              : tag == 22 ? ASN1_ETYPE_IA5_STRING
                          : 0;
    }
    if (etype && asn1_decode_simple_der(etype, value.data, value.size, &str, &strLen) == ASN1_SUCCESS)
      text.assign(reinterpret_cast<const char*>(str), strLen);
    // GnuTLS allocates the extension value, and it is freed whether or not it decoded.
    gnutls_free(value.data);
  } else {
    char buf[64];
    size_t size = sizeof buf;
    // The attribute text must fit the 64-byte buffer; a longer one fails the lookup and leaves the
    // text empty.
    if (gnutls_x509_crt_get_dn_by_oid(crt.get(), kCustomerNoOid, 0, 0, buf, &size) >= 0) text.assign(buf, size);
  }
  return PlainCustomerNo(text) ? text : std::string();
}

KeyAuthServer::KeyAuthServer(FactorLookup lookup, LoginProofs& proofs, std::function<void(const std::string&)> log)
    : lookup_(std::move(lookup)), proofs_(proofs), log_(std::move(log)) {}

KeyAuthServer::~KeyAuthServer() {
  listener_.Stop();
  if (!rootKey_.empty()) explicit_bzero(rootKey_.data(), rootKey_.size());
}

bool KeyAuthServer::LoadRoot(const std::string& caDir, std::string& error) {
  std::vector<uint8_t> cert, key;
  if (!ReadFile(caDir + "/root.der", cert) || !ImportCrt(cert)) {
    error = "cannot read the root certificate " + caDir + "/root.der";
    return false;
  }
  if (!ReadFile(caDir + "/root-key.der", key)) {
    error = "cannot read the root key " + caDir + "/root-key.der";
    return false;
  }
  // The key must be able to sign what its certificate verifies.
  uint8_t probe[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t sig[keyseal::kSignatureSize];
  // Signing a fixed probe and verifying it with root.der shows the key and certificate belong
  // together; on a mismatch the key bytes are wiped before returning.
  if (!keyseal::SignMd5(key, probe, sig) || !keyseal::VerifyMd5WithCertificate(cert, probe, sig)) {
    explicit_bzero(key.data(), key.size());
    error = "the root key in " + caDir + " is not the key of root.der (or not a 1024-bit RSA key)";
    return false;
  }
  SetRoot(std::move(cert), std::move(key));
  return true;
}

void KeyAuthServer::SetRoot(std::vector<uint8_t> rootCertDer, std::vector<uint8_t> rootKeyDer) {
  rootCert_ = std::move(rootCertDer);
  rootKey_ = std::move(rootKeyDer);
}

bool KeyAuthServer::Start(const std::string& host, uint16_t port, std::string& error) {
  if (rootCert_.empty() || rootKey_.empty()) {
    error = "the key authentication server has no root certificate and key";
    return false;
  }
  return listener_.Start(host, port, [this](int fd) { Serve(fd); }, error);
}

int32_t KeyAuthServer::Check(std::span<const uint8_t> challenge, std::span<const uint8_t> signature,
                             std::span<const uint8_t> cert, std::string& customerNo) {
  Crt crt = ImportCrt(cert);
  Crt root = ImportCrt(rootCert_);
  if (!crt || !root) return kKeyAuthUntrusted;
  gnutls_x509_crt_t ca = root.get();
  unsigned status = 0;
  // Signature, issuer and validity period.
  if (gnutls_x509_crt_verify(crt.get(), &ca, 1, 0, &status) < 0 || status != 0) return kKeyAuthUntrusted;
  // The checks run in result order: an untrusted certificate is reported before a bad signature,
  // and the customer number is read only once both pass.
  if (signature.size() != keyseal::kSignatureSize ||
      !keyseal::VerifyMd5WithCertificate(cert, challenge, signature.first<keyseal::kSignatureSize>()))
    return kKeyAuthBadSignature;
  customerNo = CertificateCustomerNo(cert);
  if (customerNo.empty()) return kKeyAuthNoCustomerNo;
  // customerNo stays filled even when the account has neither the key nor the certificate method,
  // so the log names it.
  SecondFactor method = lookup_(customerNo).method;
  if (method != SecondFactor::kKey && method != SecondFactor::kCert) return kKeyAuthNotKeyAccount;
  return kKeyAuthOk;
}

std::vector<uint8_t> KeyAuthServer::Answer(std::span<const uint8_t> request) {
  // Byte 0 must be zero, byte 1 the request type, and the length at offset 4 must equal the
  // received size; anything else gets no reply.
  if (request.size() < keyseal::kHeaderSize || ReadBigEndian32(request.data() + 4) != request.size() ||
      request[0] != 0 || request[1] != keyseal::kRequestType) {
    return {};
  }
  auto challenge = request.subspan(8, keyseal::kChallengeSize);
  std::string customerNo;
  // The challenge starts at offset 8, the signature at offset 16, and the certificate follows the
  // header.
  int32_t result = Check(challenge, request.subspan(16, keyseal::kSignatureSize),
                         request.subspan(keyseal::kHeaderSize), customerNo);
  uint32_t handle = 0;
  // A proof is issued only for result 0; otherwise the handle stays 0.
  if (result == kKeyAuthOk) LoginProofs::HandleOf(proofs_.Issue(customerNo, ProofSource::kKeyServer), handle);
  if (log_) {
    log_("key authentication" + (customerNo.empty() ? std::string() : " of " + customerNo) + ": result " +
         std::to_string(result));
  }

  std::vector<uint8_t> reply(keyseal::kHeaderSize, 0);
  // Reply header: 2 at offset 0, total size at 4, result at 8, handle at 12, then the root
  // signature from 16.
  WriteBigEndian16(reply.data(), 2);
  WriteBigEndian32(reply.data() + 4, static_cast<uint32_t>(reply.size()));
  WriteBigEndian32(reply.data() + 8, static_cast<uint32_t>(result));
  WriteBigEndian32(reply.data() + 12, handle);
  uint8_t signedBytes[12];
  // The signed bytes are the four result bytes followed by the request's challenge, which ties the
  // signed result to this request.
  std::copy(reply.begin() + 8, reply.begin() + 12, signedBytes);
  std::copy(challenge.begin(), challenge.end(), signedBytes + 4);
  if (!keyseal::SignMd5(rootKey_, signedBytes, std::span<uint8_t, keyseal::kSignatureSize>(reply.data() + 16, 128)))
    return {};
  return reply;
}

void KeyAuthServer::Serve(int fd) {
  // One deadline covers both reads, so a slow sender cannot stretch the connection past it.
  const int64_t deadline = SideListener::NowMs() + kConnectionDeadlineMs;
  std::vector<uint8_t> request(8);
  if (!listener_.ReadExact(fd, request.data(), 8, deadline)) return;
  uint32_t total = ReadBigEndian32(request.data() + 4);
  // The declared length is checked before resizing, so a header claiming too little or too much is
  // dropped without further reads.
  if (total < keyseal::kHeaderSize || total > keyseal::kMaxMessageSize) return;
  request.resize(total);
  if (!listener_.ReadExact(fd, request.data() + 8, total - 8, deadline)) return;
  std::vector<uint8_t> reply = Answer(request);
  if (!reply.empty()) SideListener::SendAll(fd, reply.data(), reply.size());
}

}  // namespace vk::sim
