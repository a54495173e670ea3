/* Verlift: the version library of the trading client.
 *
 *   GetCurrentVersion  reads and checks the protected version file
 *   CheckVersion       compares the installed version with the announced ones
 *   StartAutoUpgrade   starts the upgrade program with its command line
 *
 * Texts are GBK. Every error buffer belongs to the caller and must hold at
 * least VERLIFT_MESSAGE_SIZE bytes; longer texts are cut to fit. No function
 * keeps state between calls, creates a thread or throws. Client paths
 * (".\res\version.dat", "<dir>\Refitter.exe") are resolved against the
 * working directory at the time of the call.
 */
#ifndef VERLIFT_VERLIFT_H
#define VERLIFT_VERLIFT_H

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#else
#include <stddef.h>
#endif

#define VERLIFT_MESSAGE_SIZE 512

/* One version: issue text (for an installed version the release date
 * "YYYYMMDD"), major and minor number. Shown as "%d.%d.%s". 11 bytes. */
#pragma pack(push, 1)
typedef struct VersionEntry {
  char issueText[9];
  unsigned char majorVersion;
  unsigned char minorVersion;
} VersionEntry;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(VersionEntry) == 11, "VersionEntry is an 11-byte record");
static_assert(offsetof(VersionEntry, majorVersion) == 9, "major number at 9");
static_assert(offsetof(VersionEntry, minorVersion) == 10, "minor number at 10");
#endif

#define VERLIFT_API __attribute__((visibility("default")))

/* 1 and `entry` filled when the 40-byte version file at `path` was made for
 * `appName`; 0 and the reason in `error` otherwise. */
VERLIFT_API int GetCurrentVersion(const char* appName, const char* path, VersionEntry* entry, char* error);

/* The comparison code in the low 16 bits: 0 up to date; low byte 1 still
 * usable / 2 no longer usable; high byte 0 upgrade kind "1", 1 kind "2",
 * 2 too old for the upgrade program. `announced` holds four entries:
 * latest, oldest usable, kind boundary, oldest upgradable. */
VERLIFT_API int CheckVersion(const VersionEntry* installed, const VersionEntry* announced);

/* Starts "<workDir>\<upgradeProgram>" in `workDir` with the command line
 * "Upgrade|" and 14 fields; does not wait for it. 1 when it started, 0 and
 * "启动客户端自动升级程序时出错！" in `error` otherwise. */
VERLIFT_API int StartAutoUpgrade(const char* systemCode, const char* installedVersion, const char* latestVersion,
                                 const char* upgradeKind, const char* serverAddress, const char* serverPort,
                                 const char* firstOption, const char* secondOption, const char* spare1,
                                 const char* spare2, const char* clientDir, const char* clientProgram,
                                 const char* workDir, const char* upgradeProgram, const char* clientTitle,
                                 const char* upgradeTitle, char* error);

#ifdef __cplusplus
}
#endif

#endif
