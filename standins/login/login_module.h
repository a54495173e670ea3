// The login module's contract with the client.
//
// The client loads the module (".\Dlls\Login.Dll", libLogin.so on this host)
// once per login attempt, looks up `DoLogin` and calls it. The module shows
// the login dialog and, when the customer wants to log in, hands back the
// customer number, password and system code and fills the link record with
// the proxy settings and up to three server addresses.
//
// This header is all the client needs: it has no dependency on the module's
// code, and the module does not link the client.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk::login {

// Size of each of the three text buffers, terminating NUL included.
inline constexpr size_t kLoginTextSize = 80;
// Number of server entries in the link record.
inline constexpr int kServerCount = 3;
// Name of the entry the client looks up.
inline constexpr char kDoLoginEntry[] = "DoLogin";

#pragma pack(push, 1)
// One server of the link record. `inUse` non-zero marks a valid entry.
struct ServerEntry {
  int32_t inUse;
  char address[16];  // dotted IPv4 text, NUL-terminated
  uint16_t port;
  uint8_t unused22[2];
};

// The 348-byte link record the module fills and the client's login call
// reads. Texts are GBK and NUL-terminated within their fields.
struct LinkRecord {
  uint8_t loginModule[80];  // the module's own; the module leaves it zero
  int32_t proxySwitch;      // > 0: connect through the proxy
  uint8_t unused84[4];
  char proxyAddress[16];
  uint16_t proxyPort;
  uint8_t unused106[2];
  char proxyUser[80];
  char proxyPassword[88];
  ServerEntry servers[kServerCount];
};
#pragma pack(pop)

static_assert(offsetof(ServerEntry, address) == 4);
static_assert(offsetof(ServerEntry, port) == 20);
static_assert(sizeof(ServerEntry) == 24);
static_assert(offsetof(LinkRecord, proxySwitch) == 80);
static_assert(offsetof(LinkRecord, proxyAddress) == 88);
static_assert(offsetof(LinkRecord, proxyPort) == 104);
static_assert(offsetof(LinkRecord, proxyUser) == 108);
static_assert(offsetof(LinkRecord, proxyPassword) == 188);
static_assert(offsetof(LinkRecord, servers) == 276);
static_assert(sizeof(LinkRecord) == 348);

// DoLogin(picturePath, iconPath, title, one, customerNo, password,
//         systemCode, linkRecord, 0, 0)
//
//  picturePath  the login picture (client path, e.g. ".\res\Login.bmp")
//  iconPath     the window icon (client path, e.g. ".\res\LCDPRES.ICO")
//  title        window title (GBK)
//  one          1; not otherwise used
//  customerNo, password, systemCode
//               kLoginTextSize-byte GBK buffers, in/out: prefilled texts are
//               shown; after a non-zero return each holds a NUL-terminated
//               text cut at a GBK character boundary
//  linkRecord   a LinkRecord (out), filled after a non-zero return
//  arg9, arg10  0; not used
//
// Returns non-zero when the customer entered credentials and wants to log
// in, 0 when the customer gave up (or no dialog could be shown). Paths are
// resolved under the working directory, as the client runs from its
// installation folder. Never throws.
using DoLoginFunction = int (*)(const char* picturePath, const char* iconPath, const char* title, int one,
                                char* customerNo, char* password, char* systemCode, void* linkRecord,
                                int arg9, int arg10);

}  // namespace vk::login

extern "C" int DoLogin(const char* picturePath, const char* iconPath, const char* title, int one,
                       char* customerNo, char* password, char* systemCode, void* linkRecord, int arg9,
                       int arg10);
