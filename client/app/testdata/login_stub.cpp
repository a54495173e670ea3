// Stand-in login modules for the loader's tests. Built twice: with
// STUB_HAS_DOLOGIN it exports DoLogin, which answers from the prefilled
// customer number; without it the library has no DoLogin at all.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "standins/login/login_module.h"

namespace {
std::string g_lastArguments;
}

extern "C" __attribute__((visibility("default"))) const char* StubLastArguments() { return g_lastArguments.c_str(); }

#ifdef STUB_HAS_DOLOGIN
extern "C" __attribute__((visibility("default"))) int DoLogin(const char* picturePath, const char* iconPath,
                                                              const char* title, int one, char* customerNo,
                                                              char* password, char* systemCode, void* linkRecord,
                                                              int arg9, int arg10) {
  g_lastArguments = std::string(picturePath) + "|" + iconPath + "|" + title + "|" + std::to_string(one) + "|" +
                    customerNo + "|" + password + "|" + systemCode + "|" + std::to_string(arg9) + "|" +
                    std::to_string(arg10);
  const std::string prefilled = customerNo;
  if (prefilled == "GIVEUP") {
    std::strcpy(customerNo, "scribbled");
    return 0;
  }
  if (prefilled == "FULL") {
    std::memset(customerNo, 'x', vk::login::kLoginTextSize);  // no terminator inside the buffer
  } else {
    std::strcpy(customerNo, "80001234");
  }
  std::strcpy(password, "secret");
  std::strcpy(systemCode, "svelkora2");
  auto* record = static_cast<vk::login::LinkRecord*>(linkRecord);
  record->proxySwitch = 1;
  std::strcpy(record->proxyAddress, "10.0.0.8");
  record->proxyPort = 3128;
  record->servers[0].inUse = 1;
  std::strcpy(record->servers[0].address, "127.0.0.1");
  record->servers[0].port = 17990;
  record->servers[2].inUse = 1;
  std::strcpy(record->servers[2].address, "10.1.2.3");
  record->servers[2].port = 65535;
  return 7;  // any non-zero value means "log in"
}
#endif
