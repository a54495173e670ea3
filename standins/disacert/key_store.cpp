/*
 * Keeps a key directory of three files: two certificates stored as given, and secret.dat, which
 * holds a salted PBKDF2 hash of the PIN and the private key sealed with AES-256-GCM under a
 * PIN-derived key with a second salt. Every public read first checks that all three files are
 * regular files, loads and parses secret.dat, and compares the PIN hash; only then does it return
 * a certificate file or unseal the key. Provision and ChangePin seal with fresh random salts and
 * nonce from getrandom and replace files whole through vk::ReplaceFile. Derived keys, GCM contexts
 * and plain key bytes are zeroed once they are no longer needed.
 */
#include "standins/disacert/key_store.h"

#include <fcntl.h>
#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <nettle/pbkdf2.h>
#include <nettle/rsa.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/byte_order.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace disacert {
namespace {

namespace L = secret_layout;

constexpr char kMagic[4] = {'D', 'S', 'K', '1'};
// Associated data of the seal: ties the ciphertext to this file format.
constexpr char kSealContext[] = "DisaCert private key v1";

// The final empty name is reached only for a value outside the enum.
const char* FileName(Object which) {
  switch (which) {
    case Object::kRootCert: return "root.der";
    case Object::kCert: return "cert.der";
    case Object::kPrivateKey: return "secret.dat";
  }
  return "";
}

std::string PathOf(const std::string& dir, const char* name) { return dir + "/" + name; }

// Reads a whole regular file of at most `maxSize` bytes.
bool ReadFile(const std::string& path, size_t maxSize, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad() || out.size() > maxSize) {
    out.clear();
    return false;
  }
  return true;
}

// Replaces the file whole (synced, unpredictable temporary name, writer lock):
// a reader sees either the old or the new file, never a half-written one.
bool WriteFileAtomic(const std::string& path, std::span<const uint8_t> data) {
  return vk::ReplaceFile(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// getrandom may deliver fewer bytes than asked, so it loops until n bytes are filled; EINTR
// retries, and any other error fails the call.
bool RandomBytes(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::getrandom(out + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// The same PIN and salt always give the same 32 bytes, so the PIN hash and the sealing key differ
// only through their separate salts.
void Derive(std::string_view pin, const uint8_t salt[16], uint32_t iterations, uint8_t out[32]) {
  pbkdf2_hmac_sha256(pin.size(), reinterpret_cast<const uint8_t*>(pin.data()), iterations, 16, salt, 32, out);
}

// Counts bytes: "12345678" passes, while "123456789" and "" fail.
bool PinFormatOk(std::string_view pin) { return !pin.empty() && pin.size() <= kMaxPinLength; }

bool LoadSecret(const std::string& dir, SecretFile& secret) {
  std::vector<uint8_t> data;
  // The cap is 104 fixed bytes plus 2048 sealed bytes, 2152 in all; ParseSecretFile then demands
  // the exact length.
  if (!ReadFile(PathOf(dir, FileName(Object::kPrivateKey)), L::kFixedSize + kMaxObjectSize, data)) return false;
  return ParseSecretFile(data, secret);
}

bool PinMatches(const SecretFile& secret, std::string_view pin) {
  uint8_t hash[32];
  Derive(pin, secret.pinSalt, secret.iterations, hash);
  bool same = memeql_sec(hash, secret.pinHash, sizeof hash) != 0;
  explicit_bzero(hash, sizeof hash);
  return same;
}

// Seals `key` under `pin` with fresh salts and nonce.
bool Seal(std::span<const uint8_t> key, std::string_view pin, uint32_t iterations, SecretFile& out) {
  // The count is stored with the file, so ChangePin can reseal with the same count the old file
  // used.
  out.iterations = iterations;
  if (!RandomBytes(out.pinSalt, sizeof out.pinSalt) || !RandomBytes(out.keySalt, sizeof out.keySalt) ||
      !RandomBytes(out.nonce, sizeof out.nonce)) {
    return false;
  }
  Derive(pin, out.pinSalt, iterations, out.pinHash);
  uint8_t sealKey[32];
  Derive(pin, out.keySalt, iterations, sealKey);
  gcm_aes256_ctx ctx;
  gcm_aes256_set_key(&ctx, sealKey);
  gcm_aes256_set_iv(&ctx, sizeof out.nonce, out.nonce);
  // The associated data leaves out the terminating NUL, and Unseal must feed the same bytes or the
  // tag will never match.
  gcm_aes256_update(&ctx, sizeof kSealContext - 1, reinterpret_cast<const uint8_t*>(kSealContext));
  // GCM adds no padding, so the ciphertext is exactly as long as the key.
  out.sealed.resize(key.size());
  gcm_aes256_encrypt(&ctx, key.size(), out.sealed.data(), key.data());
  gcm_aes256_digest(&ctx, sizeof out.tag, out.tag);
  explicit_bzero(sealKey, sizeof sealKey);
  explicit_bzero(&ctx, sizeof ctx);
  return true;
}

// Opens the seal; false when the tag does not match (wrong PIN or damage).
bool Unseal(const SecretFile& secret, std::string_view pin, SecretBytes& out) {
  uint8_t sealKey[32];
  Derive(pin, secret.keySalt, secret.iterations, sealKey);
  gcm_aes256_ctx ctx;
  gcm_aes256_set_key(&ctx, sealKey);
  gcm_aes256_set_iv(&ctx, sizeof secret.nonce, secret.nonce);
  gcm_aes256_update(&ctx, sizeof kSealContext - 1, reinterpret_cast<const uint8_t*>(kSealContext));
  // Decryption writes the plaintext before the tag is known; on a mismatch the bytes are wiped and
  // cleared, so the caller never holds unverified key bytes.
  out.bytes().resize(secret.sealed.size());
  gcm_aes256_decrypt(&ctx, secret.sealed.size(), out.bytes().data(), secret.sealed.data());
  uint8_t tag[16];
  gcm_aes256_digest(&ctx, sizeof tag, tag);
  explicit_bzero(sealKey, sizeof sealKey);
  explicit_bzero(&ctx, sizeof ctx);
  if (!memeql_sec(tag, secret.tag, sizeof tag)) {
    explicit_bzero(out.bytes().data(), out.bytes().size());
    out.bytes().clear();
    return false;
  }
  return true;
}

// Only a successful nettle parse into both the public and the private part counts; both structures
// are cleared either way.
bool IsRsaPrivateKey(std::span<const uint8_t> der) {
  rsa_public_key pub;
  rsa_private_key priv;
  rsa_public_key_init(&pub);
  rsa_private_key_init(&priv);
  bool ok = rsa_keypair_from_der(&pub, &priv, 0, der.size(), der.data()) != 0;
  rsa_public_key_clear(&pub);
  rsa_private_key_clear(&priv);
  return ok;
}

}  // namespace

SecretBytes::~SecretBytes() {
  // Wipes the bytes before the vector releases its storage.
  if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
}

std::string KeyDirectory() {
  const char* dir = std::getenv("DISACERT_KEY_DIR");
  // An empty value counts as unset and falls back to the data root.
  if (dir && *dir) return dir;
  return vk::GetDataRoot() + "/usbkey";
}

bool ParseSecretFile(std::span<const uint8_t> data, SecretFile& out) {
  // The size is checked before the magic, so memcmp never reads past a short buffer.
  if (data.size() < L::kFixedSize || memcmp(data.data() + L::kMagic, kMagic, sizeof kMagic) != 0) return false;
  const uint32_t iterations = vk::ReadBigEndian32(data.data() + L::kIterations);
  const uint32_t sealedSize = vk::ReadBigEndian32(data.data() + L::kSealedSize);
  if (iterations == 0 || iterations > kMaxIterations) return false;
  // The length must match exactly: 40 sealed bytes require 104 + 40 = 144 bytes in total, so
  // trailing or missing bytes are refused.
  if (sealedSize == 0 || sealedSize > kMaxObjectSize || data.size() != L::kFixedSize + sealedSize) return false;
  out.iterations = iterations;
  memcpy(out.pinSalt, data.data() + L::kPinSalt, sizeof out.pinSalt);
  memcpy(out.pinHash, data.data() + L::kPinHash, sizeof out.pinHash);
  memcpy(out.keySalt, data.data() + L::kKeySalt, sizeof out.keySalt);
  memcpy(out.nonce, data.data() + L::kNonce, sizeof out.nonce);
  out.sealed.assign(data.begin() + L::kSealed, data.begin() + L::kSealed + sealedSize);
  memcpy(out.tag, data.data() + L::kSealed + sealedSize, sizeof out.tag);
  return true;
}

std::vector<uint8_t> SerialiseSecretFile(const SecretFile& secret) {
  std::vector<uint8_t> data(L::kFixedSize + secret.sealed.size());
  memcpy(data.data() + L::kMagic, kMagic, sizeof kMagic);
  vk::WriteBigEndian32(data.data() + L::kIterations, secret.iterations);
  memcpy(data.data() + L::kPinSalt, secret.pinSalt, sizeof secret.pinSalt);
  memcpy(data.data() + L::kPinHash, secret.pinHash, sizeof secret.pinHash);
  memcpy(data.data() + L::kKeySalt, secret.keySalt, sizeof secret.keySalt);
  memcpy(data.data() + L::kNonce, secret.nonce, sizeof secret.nonce);
  // The cast cannot lose bits for the sizes Seal produces, which are at most kMaxObjectSize.
  vk::WriteBigEndian32(data.data() + L::kSealedSize, static_cast<uint32_t>(secret.sealed.size()));
  if (!secret.sealed.empty()) memcpy(data.data() + L::kSealed, secret.sealed.data(), secret.sealed.size());
  memcpy(data.data() + L::kSealed + secret.sealed.size(), secret.tag, sizeof secret.tag);
  return data;
}

bool KeyPresent(const std::string& dir) {
  for (Object o : {Object::kRootCert, Object::kCert, Object::kPrivateKey}) {
    struct stat st;
    // stat follows symbolic links; a directory or other non-regular entry under one of the names
    // means no key.
    if (::stat(PathOf(dir, FileName(o)).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  }
  return true;
}

int CheckPin(const std::string& dir, std::string_view pin) {
  if (!KeyPresent(dir)) return kNoKey;
  SecretFile secret;
  if (!LoadSecret(dir, secret)) return kStorageError;
  // No format check here, so an over-long or empty PIN just fails the hash comparison.
  return PinMatches(secret, pin) ? kOk : kBadPin;
}

int ReadObject(const std::string& dir, Object which, std::string_view pin, SecretBytes& out) {
  if (!KeyPresent(dir)) return kNoKey;
  SecretFile secret;
  if (!LoadSecret(dir, secret)) return kStorageError;
  if (!PinMatches(secret, pin)) return kBadPin;
  // Certificates are plain files, but the key must be unsealed; a tag failure after the PIN
  // matched means damage and is reported as a storage error.
  if (which == Object::kPrivateKey) return Unseal(secret, pin, out) ? kOk : kStorageError;
  return ReadFile(PathOf(dir, FileName(which)), kMaxObjectSize, out.bytes()) ? kOk : kStorageError;
}

int ChangePin(const std::string& dir, std::string_view oldPin, std::string_view newPin) {
  if (!KeyPresent(dir)) return kNoKey;
  SecretFile secret;
  if (!LoadSecret(dir, secret)) return kStorageError;
  if (!PinMatches(secret, oldPin)) return kBadPin;
  // The format is checked only after the old PIN matched, so a caller that gives a wrong old PIN
  // learns nothing about the new one.
  if (!PinFormatOk(newPin)) return kPinFormat;
  SecretBytes key;
  if (!Unseal(secret, oldPin, key)) return kStorageError;
  SecretFile resealed;
  // Resealing draws new salts and nonce, but the iteration count stays that of the old file.
  if (!Seal(key.bytes(), newPin, secret.iterations, resealed)) return kStorageError;
  // Only secret.dat is rewritten; the certificate files stay as they were.
  return WriteFileAtomic(PathOf(dir, FileName(Object::kPrivateKey)), SerialiseSecretFile(resealed)) ? kOk
                                                                                                   : kStorageError;
}

int Provision(const std::string& dir, std::span<const uint8_t> rootCert, std::span<const uint8_t> cert,
              std::span<const uint8_t> privateKey, std::string_view pin, uint32_t iterations, std::string* message) {
  auto refuse = [message](int code, const char* why) {
    if (message) *message = why;
    return code;
  };
  // The order of the checks decides which code and message a caller sees when several inputs are
  // bad.
  if (!PinFormatOk(pin)) return refuse(kPinFormat, "the PIN must have 1 to 8 characters");
  if (iterations == 0 || iterations > kMaxIterations) return refuse(kBadArgument, "iteration count out of range");
  for (auto obj : {rootCert, cert, privateKey}) {
    if (obj.empty() || obj.size() > kMaxObjectSize) {
      return refuse(kBadArgument, "each certificate and the key must have 1 to 2048 bytes");
    }
  }
  if (!IsRsaPrivateKey(privateKey)) return refuse(kBadArgument, "the private key is not a DER RSAPrivateKey");
  SecretFile secret;
  // Sealing happens before anything touches the disk, so every refusal up to here leaves the
  // directory as it was.
  if (!Seal(privateKey, pin, iterations, secret)) return refuse(kStorageError, "no random bytes");
  // The folders above the key are ordinary; the key folder itself is the
  // owner's alone.
  if (!vk::MakeParentDirs(dir) || (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)) {
    return refuse(kStorageError, "cannot create the key directory");
  }
  // Each file is replaced atomically on its own; if a later write fails, the earlier files have
  // already been replaced.
  if (!WriteFileAtomic(PathOf(dir, FileName(Object::kRootCert)), rootCert) ||
      !WriteFileAtomic(PathOf(dir, FileName(Object::kCert)), cert) ||
      !WriteFileAtomic(PathOf(dir, FileName(Object::kPrivateKey)), SerialiseSecretFile(secret))) {
    return refuse(kStorageError, "cannot write the key files");
  }
  return kOk;
}

}  // namespace disacert
