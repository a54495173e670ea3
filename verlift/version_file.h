// The version file and the version rules behind the Verlift exports, as
// plain functions the exports, the file-making tool and the tests share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "verlift/verlift.h"

namespace vk::verlift {

// The version file: 8 key bytes (the release date "YYYYMMDD") followed by
// one 32-byte block encrypted with single DES in ECB mode under them.
constexpr size_t kVersionFileSize = 40;
constexpr size_t kKeySize = 8;
constexpr size_t kBlockSize = 32;
// Inside the decrypted block.
constexpr size_t kAppNameAt = 0, kAppNameSize = 21;
constexpr size_t kDateAt = 21;
constexpr size_t kMajorAt = 30, kMinorAt = 31;

// Single DES, ECB, whole 8-byte blocks (`size` a multiple of 8). The key
// bytes are used as they are: their parity bits take no part.
void DesEncrypt(const uint8_t key[8], const uint8_t* in, uint8_t* out, size_t size);
void DesDecrypt(const uint8_t key[8], const uint8_t* in, uint8_t* out, size_t size);

// Makes the 40 bytes of a version file. False when the application name
// does not fit (at most 20 bytes) or the date is not 8 bytes.
bool MakeVersionFile(std::string_view appName, std::string_view releaseDate, unsigned major, unsigned minor,
                     std::string& bytes);

enum class VersionFileCheck { kOk, kBadDate, kBadAppName };

// Checks the bytes of a version file (40 or more; only the first 40 count)
// for `appName` and fills `entry` on success. A file shorter than 40 bytes
// fails the date check.
VersionFileCheck ReadVersionFile(std::string_view bytes, std::string_view appName, VersionEntry& entry);

// The integer value of the leading digits of an issue text (0 without any).
long long IssueNumber(const VersionEntry& entry);

// The 16-bit comparison code of CheckVersion.
uint16_t CompareVersions(const VersionEntry& installed, const VersionEntry announced[4]);

// Limits of the upgrade start: the program path and the command line.
constexpr size_t kMaxProgramPath = 255;
constexpr size_t kMaxCommandLine = 1023;

// "Upgrade|" followed by the 14 fields, each closed by '|'. False when the
// result would be longer than kMaxCommandLine.
bool BuildUpgradeCommandLine(const std::array<std::string_view, 14>& fields, std::string& commandLine);

}  // namespace vk::verlift
