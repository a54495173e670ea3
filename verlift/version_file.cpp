/*
 * Makes and reads the 40-byte version file: the release date is stored in clear as the DES key,
 * followed by a 32-byte block holding the name, date, major and minor numbers, encrypted under
 * that key. Reading decrypts the block, then requires the decrypted date to equal the clear key
 * text and the name to equal the caller's. IssueNumber turns an issue text into a number, and
 * CompareVersions tests it against four announced numbers to produce the CheckVersion code.
 * BuildUpgradeCommandLine joins the upgrade fields.
 */
#include "verlift/version_file.h"

#include <nettle/des.h>

#include <cstring>

namespace vk::verlift {
namespace {

// A zero-terminated text inside a fixed area: never reads past the area.
std::string_view BoundedText(const uint8_t* at, size_t size) {
  const char* p = reinterpret_cast<const char*>(at);
  return std::string_view(p, strnlen(p, size));
}

}  // namespace

void DesEncrypt(const uint8_t key[8], const uint8_t* in, uint8_t* out, size_t size) {
  des_ctx ctx;
  des_set_key(&ctx, key);  // a weak key is still a key: the file decides, not us
  // nettle processes `size` bytes as independent 8-byte blocks, which is ECB.
  des_encrypt(&ctx, size, out, in);
}

void DesDecrypt(const uint8_t key[8], const uint8_t* in, uint8_t* out, size_t size) {
  des_ctx ctx;
  des_set_key(&ctx, key);
  des_decrypt(&ctx, size, out, in);
}

bool MakeVersionFile(std::string_view appName, std::string_view releaseDate, unsigned major, unsigned minor,
                     std::string& bytes) {
  // A name shorter than 21 bytes leaves a zero in its 21-byte area, and an 8-byte date ends at
  // offset 29, which stays zero.
  if (appName.empty() || appName.size() >= kAppNameSize || releaseDate.size() != kKeySize || major > 255 || minor > 255) return false;
  // An embedded zero would cut the text short when the file is read back.
  if (appName.find('\0') != std::string_view::npos || releaseDate.find('\0') != std::string_view::npos) return false;
  uint8_t key[kKeySize];
  std::memcpy(key, releaseDate.data(), kKeySize);
  uint8_t block[kBlockSize] = {};
  std::memcpy(block + kAppNameAt, appName.data(), appName.size());
  std::memcpy(block + kDateAt, releaseDate.data(), kKeySize);
  block[kMajorAt] = static_cast<uint8_t>(major);
  block[kMinorAt] = static_cast<uint8_t>(minor);
  uint8_t cipher[kBlockSize];
  DesEncrypt(key, block, cipher, kBlockSize);
  // The file is the key in clear followed by the cipher.
  bytes.assign(reinterpret_cast<const char*>(key), kKeySize);
  bytes.append(reinterpret_cast<const char*>(cipher), kBlockSize);
  return true;
}

VersionFileCheck ReadVersionFile(std::string_view bytes, std::string_view appName, VersionEntry& entry) {
  if (bytes.size() < kVersionFileSize) return VersionFileCheck::kBadDate;
  uint8_t key[kKeySize];
  std::memcpy(key, bytes.data(), kKeySize);
  uint8_t block[kBlockSize];
  DesDecrypt(key, reinterpret_cast<const uint8_t*>(bytes.data()) + kKeySize, block, kBlockSize);

  std::string_view keyText = BoundedText(key, kKeySize);
  std::string_view date = BoundedText(block + kDateAt, kBlockSize - kDateAt);
  // The date is checked before the name, so any garbled decryption is reported as a date error.
  if (date != keyText) return VersionFileCheck::kBadDate;
  std::string_view name = BoundedText(block + kAppNameAt, kAppNameSize);
  if (name != appName) return VersionFileCheck::kBadAppName;

  VersionEntry out{};
  std::memcpy(out.issueText, date.data(), date.size());  // at most 8 bytes: it equals the key text
  out.majorVersion = block[kMajorAt];
  out.minorVersion = block[kMinorAt];
  entry = out;
  return VersionFileCheck::kOk;
}

long long IssueNumber(const VersionEntry& entry) {
  long long v = 0;
  for (size_t i = 0; i < sizeof entry.issueText; ++i) {
    char c = entry.issueText[i];
    if (c < '0' || c > '9') break;
    // Stops at the first non-digit or after 9 bytes; "2004" gives 2004, and text with no leading
    // digit gives 0.
    v = v * 10 + (c - '0');
  }
  return v;
}

uint16_t CompareVersions(const VersionEntry& installed, const VersionEntry announced[4]) {
  const long long c = IssueNumber(installed);
  const long long latest = IssueNumber(announced[0]);
  const long long minimum = IssueNumber(announced[1]);
  const long long boundary = IssueNumber(announced[2]);
  const long long oldest = IssueNumber(announced[3]);
  // At or above latest means up to date, whatever the other three numbers are.
  if (c >= latest) return 0;
  unsigned low = c < minimum ? 2 : 1;
  unsigned high = c >= boundary ? 0 : (c >= oldest ? 1 : 2);
  return static_cast<uint16_t>(high << 8 | low);
}

bool BuildUpgradeCommandLine(const std::array<std::string_view, 14>& fields, std::string& commandLine) {
  std::string out = "Upgrade|";
  for (auto f : fields) {
    out.append(f);
    out += '|';
    // Checked after each field, so a line of exactly kMaxCommandLine bytes is still accepted.
    if (out.size() > kMaxCommandLine) return false;
  }
  commandLine = std::move(out);
  return true;
}

}  // namespace vk::verlift
