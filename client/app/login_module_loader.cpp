#include "client/app/login_module_loader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string.h>
#include <type_traits>

#include "client/link/middleware.h"
#include "client/link/trace_log.h"
#include "standins/login/login_module.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/shared_library.h"

namespace vk {
namespace {

// The module fills the record the middleware binding reads: one type.
static_assert(std::is_same_v<login::LinkRecord, LinkRecord>);

constexpr size_t kTextSize = login::kLoginTextSize;

void ShowSystemText(const std::string& text) { GetPrompts().Message(text, GBK("系统信息")); }

// Prefills one of the module's 80-byte buffers, cut on a character boundary.
void Prefill(char (&buffer)[kTextSize], const std::string& text) {
  std::memset(buffer, 0, sizeof buffer);
  size_t n = GbkSafePrefix(text, kTextSize - 1);
  std::memcpy(buffer, text.data(), n);
}

// The NUL-terminated text of a buffer, never read past its 80 bytes.
std::string TakeText(const char (&buffer)[kTextSize]) { return std::string(buffer, strnlen(buffer, kTextSize)); }

}  // namespace

DllLoginModule::DllLoginModule(std::string clientPath) : clientPath_(std::move(clientPath)) {}

int DllLoginModule::DoLogin(const LoginModuleCall& call, std::string& customerNo, std::string& password,
                            std::string& systemCode, LinkRecord& link) {
  std::string hostPath;
  int code = 0;
  struct stat st;
  if (!ResolvePath(clientPath_, hostPath)) {
    code = ENOENT;
  } else if (stat(hostPath.c_str(), &st) != 0) {
    code = errno;
  }
  // The library stays open for this one call only.
  SharedLibrary module;
  std::string why;
  if (code == 0 && !module.Open(hostPath, why)) {
    WriteLogLine("dlopen %s: %s", hostPath.c_str(), why.c_str());
    code = ENOEXEC;
  }
  if (!module.IsOpen()) {
    char text[128];
    std::snprintf(text, sizeof text, GBKC("装入登录模块失败[%d]！"), code);
    WriteLogLine("%s", text);
    ShowSystemText(text);
    return 0;
  }
  auto entry = module.Function<login::DoLoginFunction>(login::kDoLoginEntry, why);
  if (!entry) {
    WriteLogLine("%s", GBKC("取得登录模块接口函数指针失败！"));
    ShowSystemText(GBK("取得登录模块接口函数指针失败！"));
    return 0;
  }

  char customerBuf[kTextSize], passwordBuf[kTextSize], systemBuf[kTextSize];
  Prefill(customerBuf, customerNo);
  Prefill(passwordBuf, password);
  Prefill(systemBuf, systemCode);
  login::LinkRecord record;
  std::memset(&record, 0, sizeof record);

  int result = entry(call.picturePath.c_str(), call.iconPath.c_str(), call.title.c_str(), 1, customerBuf,
                     passwordBuf, systemBuf, &record, 0, 0);
  if (result != 0) {
    customerNo = TakeText(customerBuf);
    password = TakeText(passwordBuf);
    systemCode = TakeText(systemBuf);
    link = record;
  }
  // No copy of a secret stays behind in these buffers.
  explicit_bzero(passwordBuf, sizeof passwordBuf);
  explicit_bzero(record.proxyPassword, sizeof record.proxyPassword);
  return result != 0 ? 1 : 0;
}

}  // namespace vk
