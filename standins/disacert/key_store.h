// The key directory behind DisaCert.
//
//   root.der    the root certificate (DER), as provisioned
//   cert.der    the customer's certificate (DER), as provisioned
//   secret.dat  the PIN check and the encrypted private key (layout below)
//
// The PIN is never stored: secret.dat holds a PBKDF2-HMAC-SHA256 hash of it
// under its own random salt. The private key is sealed with AES-256-GCM under
// a key derived from the PIN by PBKDF2-HMAC-SHA256 with a second, different
// salt, so the stored hash never equals the sealing key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace disacert {

inline constexpr size_t kMaxObjectSize = 2048;  // certificate or key, bytes
inline constexpr size_t kMaxPinLength = 8;
inline constexpr uint32_t kDefaultIterations = 100000;
inline constexpr uint32_t kMaxIterations = 10000000;

enum class Object { kRootCert, kCert, kPrivateKey };

// secret.dat, all numbers big-endian.
namespace secret_layout {
inline constexpr size_t kMagic = 0;        // 4  "DSK1"
inline constexpr size_t kIterations = 4;   // 4  PBKDF2 iteration count
inline constexpr size_t kPinSalt = 8;      // 16
inline constexpr size_t kPinHash = 24;     // 32
inline constexpr size_t kKeySalt = 56;     // 16
inline constexpr size_t kNonce = 72;       // 12 GCM nonce
inline constexpr size_t kSealedSize = 84;  // 4  n, at most kMaxObjectSize
inline constexpr size_t kSealed = 88;      // n  sealed private key, then a 16-byte tag
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kFixedSize = kSealed + kTagSize;
static_assert(kPinHash == kPinSalt + 16 && kKeySalt == kPinHash + 32 && kNonce == kKeySalt + 16 &&
              kSealedSize == kNonce + 12 && kSealed == kSealedSize + 4);
}  // namespace secret_layout

struct SecretFile {
  uint32_t iterations = 0;
  uint8_t pinSalt[16] = {};
  uint8_t pinHash[32] = {};
  uint8_t keySalt[16] = {};
  uint8_t nonce[12] = {};
  std::vector<uint8_t> sealed;  // ciphertext, same length as the key
  uint8_t tag[16] = {};
};

// Byte buffer that wipes itself when it goes away (plain private key bytes).
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t n) : bytes_(n) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes();
  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Result codes (the same numbers as DISA_* in disacert.h).
inline constexpr int kOk = 0, kNoKey = 1, kBadPin = 2, kBufferTooSmall = 3, kBadArgument = 4,
                     kStorageError = 5, kPinFormat = 6;

// The key directory: $DISACERT_KEY_DIR, else "usbkey" under the data root.
std::string KeyDirectory();

bool ParseSecretFile(std::span<const uint8_t> data, SecretFile& out);
std::vector<uint8_t> SerialiseSecretFile(const SecretFile& secret);

// True when the directory holds all three files.
bool KeyPresent(const std::string& dir);
// kOk, kNoKey, kBadPin or kStorageError.
int CheckPin(const std::string& dir, std::string_view pin);
// Checks the PIN and returns the object's bytes (the private key decrypted).
int ReadObject(const std::string& dir, Object which, std::string_view pin, SecretBytes& out);
int ChangePin(const std::string& dir, std::string_view oldPin, std::string_view newPin);
// Writes a new key directory (created when missing). The private key must
// be a DER RSAPrivateKey; each object at most kMaxObjectSize bytes.
// `message` explains a refusal.
int Provision(const std::string& dir, std::span<const uint8_t> rootCert, std::span<const uint8_t> cert,
              std::span<const uint8_t> privateKey, std::string_view pin, uint32_t iterations,
              std::string* message = nullptr);

}  // namespace disacert
