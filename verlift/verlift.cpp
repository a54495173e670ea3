// The exported functions of Verlift. Each one catches everything: nothing
// thrown may cross into the client.
#include "verlift/verlift.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "verlift/version_file.h"

namespace {

using namespace vk::verlift;

std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Copies a message into a caller's buffer of VERLIFT_MESSAGE_SIZE bytes,
// cut on a GBK character boundary.
void PutMessage(char* error, std::string_view text) {
  if (!error) return;
  size_t n = vk::GbkSafePrefix(text, VERLIFT_MESSAGE_SIZE - 1);
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

// "<prefix><path><suffix>" as the messages about the version file read.
std::string FileMessage(std::string_view path, const std::string& suffix) {
  return GBK("版本信息文件：") + std::string(path) + suffix;
}

// Client paths are relative to the working directory of the moment, as the
// host's file functions treat ".\res\...".
void FollowWorkingDirectory() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf)) vk::SetDataRoot(buf);
}

int GetCurrentVersionImpl(const char* appName, const char* path, VersionEntry* entry, char* error) {
  FollowWorkingDirectory();
  std::string_view clientPath = Text(path);
  std::string hostPath;
  std::string bytes;
  bool opened = false;
  if (vk::ResolvePath(clientPath, hostPath)) {
    std::ifstream in(hostPath, std::ios::binary);
    if (in) {
      opened = true;
      bytes.resize(kVersionFileSize);
      in.read(bytes.data(), static_cast<std::streamsize>(kVersionFileSize));
      bytes.resize(static_cast<size_t>(in.gcount()));
    }
  }
  if (!opened) {
    PutMessage(error, FileMessage(clientPath, GBK("，不存在！")));
    return 0;
  }
  VersionEntry found{};
  switch (ReadVersionFile(bytes, Text(appName), found)) {
    case VersionFileCheck::kBadDate:
      PutMessage(error, FileMessage(clientPath, GBK("，发布日期校验错！")));
      return 0;
    case VersionFileCheck::kBadAppName:
      PutMessage(error, FileMessage(clientPath, GBK("，应用程序名校验错！")));
      return 0;
    case VersionFileCheck::kOk:
      break;
  }
  if (!entry) return 0;
  *entry = found;
  return 1;
}

bool StartUpgradeProgram(const std::array<std::string_view, 16>& a) {
  FollowWorkingDirectory();
  // Program path "<working directory>\<program file>", at most 255 bytes.
  std::string programPath = std::string(a[12]) + "\\" + std::string(a[13]);
  if (programPath.size() > kMaxProgramPath) return false;
  std::string commandLine;
  if (!BuildUpgradeCommandLine({a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[14],
                                a[15]},
                               commandLine))
    return false;
  std::string hostProgram;
  if (!vk::ResolvePath(programPath, hostProgram)) return false;
  // The command line is the program's one argument; the program is not waited for.
  return vk::StartProcess(hostProgram, {hostProgram, commandLine}, std::string(a[12]));
}

}  // namespace

extern "C" {

int GetCurrentVersion(const char* appName, const char* path, VersionEntry* entry, char* error) {
  try {
    return GetCurrentVersionImpl(appName, path, entry, error);
  } catch (...) {
    PutMessage(error, "");
    return 0;
  }
}

int CheckVersion(const VersionEntry* installed, const VersionEntry* announced) {
  if (!installed || !announced) return 0;
  return CompareVersions(*installed, announced);
}

int StartAutoUpgrade(const char* systemCode, const char* installedVersion, const char* latestVersion,
                     const char* upgradeKind, const char* serverAddress, const char* serverPort,
                     const char* firstOption, const char* secondOption, const char* spare1, const char* spare2,
                     const char* clientDir, const char* clientProgram, const char* workDir, const char* upgradeProgram,
                     const char* clientTitle, const char* upgradeTitle, char* error) {
  bool started = false;
  try {
    started = StartUpgradeProgram({Text(systemCode), Text(installedVersion), Text(latestVersion), Text(upgradeKind),
                                   Text(serverAddress), Text(serverPort), Text(firstOption), Text(secondOption),
                                   Text(spare1), Text(spare2), Text(clientDir), Text(clientProgram), Text(workDir),
                                   Text(upgradeProgram), Text(clientTitle), Text(upgradeTitle)});
  } catch (...) {
    started = false;
  }
  if (started) return 1;
  try {
    PutMessage(error, GBK("启动客户端自动升级程序时出错！"));
  } catch (...) {
    PutMessage(error, "");
  }
  return 0;
}

}  // extern "C"
