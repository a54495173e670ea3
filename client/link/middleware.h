// The client's binding to the communication middleware.
//
// Every middleware operation is reached through one function table, so
// tests can put a scripted middleware behind the client. The real table
// points at Netmid's exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "standins/login/login_module.h"
#include "standins/netmid/netmid.h"
#include "platform/event.h"

namespace vk {

struct MiddlewareApi {
  int (*initSystem)(const NmiInitRecord* init);
  int (*start)();
  int (*stop)();
  int (*kill)();
  int (*cleanUp)();
  int (*open)(int channel, const NmiOpenRecord* open, int application, int arg4, int arg5, const char* login,
              char* reply, int arg8, int timeout);
  int (*setRelogin)(int channel, const char* loginRequest);
  int (*close)(int channel);
  int (*send)(int channel, int functionNo, const char* request, char* reply, NmiAbortHandle abort, int timeout);
  int (*linkState)(int channel);
  int (*errorText)(int code, char* text, int size);
  int (*getMacAddress)(char* text256);
  int (*getClientId)(char* text256);
};

// Installs the table the client uses (null restores the built-in Netmid one).
void SetMiddlewareApi(const MiddlewareApi* api);
const MiddlewareApi& Middleware();
// Netmid's own table; defined where the client links Netmid.
const MiddlewareApi* NetmidApi();

// Link record, filled by the login module: its contract's layout.
using LinkRecord = login::LinkRecord;
using LinkServerEntry = login::ServerEntry;

static_assert(sizeof(NmiServerEntry) == 24);
static_assert(offsetof(NmiOpenRecord, servers) == 4);
static_assert(offsetof(NmiOpenRecord, useProxy) == 76);
static_assert(offsetof(NmiOpenRecord, proxyAddress) == 80);
static_assert(offsetof(NmiOpenRecord, proxyPort) == 100);
static_assert(offsetof(NmiOpenRecord, proxyUser) == 104);
static_assert(offsetof(NmiOpenRecord, proxyPassword) == 204);
static_assert(sizeof(NmiOpenRecord) == 304);

static_assert(offsetof(NmiInitRecord, systemCode) == 4);
static_assert(offsetof(NmiInitRecord, clientVersion) == 34);
static_assert(offsetof(NmiInitRecord, reserved) == 64);
static_assert(offsetof(NmiInitRecord, autoReconnect) == 96);

// The init record the client hands the middleware: its system code and
// version, and the time-outs and switches it has always used. The callbacks
// are left null for the caller to fill in.
inline NmiInitRecord DefaultInitRecord(int versionMajor, int versionMinor) {
  NmiInitRecord init;
  std::memset(&init, 0, sizeof init);
  init.size = sizeof init;
  std::snprintf(init.systemCode, sizeof init.systemCode, "%s", "svelkora");
  std::snprintf(init.clientVersion, sizeof init.clientVersion, "%d.%d", versionMajor, versionMinor);
  init.reserved = 0;
  init.callTimeoutMs = 15000;
  init.connectTimeoutSec = 5;
  init.reconnectRounds = 3;
  init.heartbeatMisses = 3;
  init.heartbeatOn = 1;
  init.maxFrameKiB = 64;
  init.pushQueueDepth = 64;
  init.autoReconnect = 1;
  init.autoRelogin = 1;
  init.logCalls = 1;
  return init;
}

// The process-wide link record (the login module writes into it).
LinkRecord& GetLinkRecord();
// The open record made from the link record: valid server entries packed
// from the first position; the proxy fields only when the switch is on.
NmiOpenRecord BuildOpenRecord(const LinkRecord& link);

// Call wrappers used by the request worker. Each writes the reply (or the
// middleware's error text) into `reply` and logs it; true on success.
bool OpenWithLogin(const char* loginRequest, char* reply, size_t size);
bool SendRequest(int functionNo, const char* request, char* reply, size_t size);
bool QueryNext(char* reply, size_t size);
bool CloseWithLogout(const char* logoutRequest, char* reply, size_t size);

// Text of a middleware error code (ordinal 17) into `text`.
void MiddlewareErrorText(int code, char* text, size_t size);

// The abort event every send and continuation call gets (the worker's);
// each call resets it first.
void SetAbortEvent(FdEvent* event);

}  // namespace vk
