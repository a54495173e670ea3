// Netmid: the middleware's exported operations over one process-wide link,
// and the link's set-up and end (init, start, stop, clean-up). How the link
// works inside: netmid_core.h.
#include "standins/netmid/netmid_core.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "standins/netmid/netmid_util.h"

namespace vk::netmid {

// The callback is copied under mu_ and called after the lock is released, so the callback runs
// without mu_ held. The output starts with the 8-character "Netmid: " prefix. vsnprintf writes
// after it with the remaining 1016 bytes and cuts longer text short.
void Core::Log(const char* format, ...) {
  NmiLogTextCallback cb;
  {
    std::lock_guard lock(mu_);
    cb = cfg_.onLogText;
  }
  if (!cb) return;
  char line[1024];
  std::strcpy(line, "Netmid: ");
  va_list args;
  va_start(args, format);
  std::vsnprintf(line + 8, sizeof line - 8, format, args);
  va_end(args);
  cb(line);
}

int Core::Init(const NmiInitRecord* init) {
  // The size field must equal this build's record size, which rejects callers built against a
  // different layout. Init is refused while started but may be repeated before Start, each call
  // replacing the whole configuration.
  if (!init || init->size != sizeof(NmiInitRecord)) return NMI_ERR_BAD_ARGUMENT;
  std::lock_guard lock(mu_);
  if (started_) return NMI_ERR_ALREADY;
  Config c;
  // A zero in any of these fields selects the default: 15000 ms per call, 5 s (5000 ms) to
  // connect, 1 reconnect round and 3 heartbeat misses.
  c.callTimeoutMs = init->callTimeoutMs ? init->callTimeoutMs : 15000;
  c.connectTimeoutMs = (init->connectTimeoutSec ? init->connectTimeoutSec : 5) * 1000u;
  c.reconnectRounds = init->reconnectRounds ? init->reconnectRounds : 1;
  c.heartbeatMisses = init->heartbeatMisses ? init->heartbeatMisses : 3;
  c.heartbeatOn = init->heartbeatOn != 0;
  // For example, 0 gives 64 KiB = 65536 bytes, 2 is raised to 4 (4096 bytes), and 5000 is lowered
  // to 1024 (1048576 bytes).
  uint32_t kib = init->maxFrameKiB ? init->maxFrameKiB : 64;
  if (kib < 4) kib = 4;
  if (kib > 1024) kib = 1024;
  c.maxFramePayload = static_cast<size_t>(kib) * 1024;
  // The backlog limit is the depth times 64, so the default depth of 64 gives 4096.
  c.pushBacklogLimit = static_cast<size_t>(init->pushQueueDepth ? init->pushQueueDepth : 64) * 64;
  c.autoReconnect = init->autoReconnect != 0;
  c.autoRelogin = init->autoRelogin != 0;
  c.logCalls = init->logCalls != 0;
  // strnlen bounds the read, so a version array filled to the end without a terminating NUL is
  // still copied safely.
  c.clientVersion.assign(init->clientVersion, strnlen(init->clientVersion, sizeof init->clientVersion));
  c.onStatus = init->onStatus;
  c.onData = init->onData;
  c.onLogText = init->onLogText;
  cfg_ = c;
  initialised_ = true;
  return NMI_OK;
}

int Core::Start() {
  std::lock_guard lock(mu_);
  if (!initialised_) return NMI_ERR_NOT_INITIALISED;
  if (started_) return NMI_ERR_ALREADY;
  if (wakeFd_ < 0 || doneFd_ < 0) return NMI_ERR_NOT_INITIALISED;
  // Everything left from an earlier run is reset here, and the stale wake signals are drained,
  // before any thread can see it.
  stopping_ = false;
  killing_ = false;
  cmd_ = Command{};
  callbacks_.clear();
  pushBlocksQueued_ = 0;
  reconnectPending_ = false;
  linkFailRc_ = 0;
  decoder_ = wire::FrameDecoder(wire::Direction::ToClient, cfg_.maxFramePayload);
  DrainEventFd(wakeFd_);
  started_ = true;
  try {
    // If either thread cannot be created, the catch path below undoes the start.
    linkThread_ = std::thread([this] { LinkLoop(); });
    callbackThread_ = std::thread([this] { CallbackLoop(); });
  } catch (...) {
    // No thread could be made: undo what was started.
    stopping_ = true;
    SignalEventFd(wakeFd_);
    cbCv_.notify_all();
    // mu_ is released while the link thread is joined so that thread can take the lock on its way
    // out. It is locked again because the lock_guard still owns it and will unlock it on return.
    mu_.unlock();
    if (linkThread_.joinable()) linkThread_.join();
    mu_.lock();
    started_ = false;
    return NMI_ERR_NOT_STARTED;
  }
  // These ids let OnOwnThread refuse Stop and CleanUp from the link and callback threads, since a
  // thread cannot join itself.
  linkThreadId_ = linkThread_.get_id();
  callbackThreadId_ = callbackThread_.get_id();
  return NMI_OK;
}

int Core::Stop(bool kill) {
  {
    std::lock_guard lock(mu_);
    if (!started_) return NMI_ERR_NOT_STARTED;
    if (OnOwnThread()) return NMI_ERR_IN_CALLBACK;
    // The stopping_ flag lets only one caller do the joins; a second concurrent caller gets
    // NMI_ERR_NOT_STARTED.
    if (stopping_) return NMI_ERR_NOT_STARTED;  // another thread is stopping
    stopping_ = true;
    killing_ = kill;
  }
  // The wake fd, the done fd and the condition variable are all signalled so that each thread
  // leaves whatever wait it is in. The joins happen without mu_ held so the threads can still take
  // it while finishing.
  SignalEventFd(wakeFd_);
  SignalEventFd(doneFd_);  // a caller reading the connection for its call
  cbCv_.notify_all();
  linkThread_.join();
  callbackThread_.join();
  std::lock_guard lock(mu_);
  linkThreadId_ = {};
  callbackThreadId_ = {};
  callbacks_.clear();
  pushBlocksQueued_ = 0;
  state_.store(NMI_STATE_IDLE);
  started_ = false;
  return NMI_OK;
}

int Core::CleanUp() {
  {
    std::lock_guard lock(mu_);
    if (OnOwnThread()) return NMI_ERR_IN_CALLBACK;
  }
  // Stop's result is ignored, so CleanUp also works when the link was never started or is already
  // stopped.
  Stop(false);
  std::lock_guard lock(mu_);
  initialised_ = false;
  // The login record is overwritten with zeros before clear, because clear keeps the buffer's
  // storage and would otherwise leave the old bytes in memory.
  loginRecord_.assign(loginRecord_.size(), '\0');
  loginRecord_.clear();
  servers_.clear();
  proxy_.Wipe();
  proxy_ = Proxy{};
  security_.reset();
  cfg_ = Config{};
  return NMI_OK;
}

namespace {

Core& TheCore() {
  // Never destroyed: threads may still be running while the process exits.
  static Core* core = new Core;
  return *core;
}

// Any exception is turned into NMI_ERR_BAD_ARGUMENT, so no exception crosses the C interface.
template <typename F>
int Guard(F&& f) {
  try {
    return f();
  } catch (...) {
    return NMI_ERR_BAD_ARGUMENT;
  }
}

}  // namespace

}  // namespace vk::netmid

using vk::netmid::Guard;
using vk::netmid::TheCore;

extern "C" {

int NMI_InitSystem(const NmiInitRecord* init) {
  return Guard([&] { return TheCore().Init(init); });
}

int NMI_Start(void) {
  return Guard([&] { return TheCore().Start(); });
}

int NMI_Stop(void) {
  return Guard([&] { return TheCore().Stop(false); });
}

int NMI_Kill(void) {
  return Guard([&] { return TheCore().Stop(true); });
}

int NMI_CleanUp(void) {
  return Guard([&] { return TheCore().CleanUp(); });
}

int NMI_Open(int channel, const NmiOpenRecord* open, int /*application*/, int /*arg4*/, int /*arg5*/,
             const char* loginRequest, char* reply, int /*arg8*/, int timeout) {
  // Only channel 0 exists, and the int arguments left unnamed are not used.
  if (channel != 0) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] { return TheCore().Open(open, loginRequest, reply, timeout); });
}

int NMI_SetSettingsFile(const char* hostPath) {
  return Guard([&] { return TheCore().SetSettingsFile(hostPath); });
}

int NMI_SetReloginRecord(int channel, const char* loginRequest) {
  if (channel != 0) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] { return TheCore().SetRelogin(loginRequest); });
}

int NMI_Close(int channel) {
  if (channel != 0) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] { return TheCore().Close(); });
}

int NMI_Send(int channel, int functionNo, const char* request, char* reply, NmiAbortHandle abort, int timeout) {
  if (channel != 0) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] { return TheCore().Send(functionNo, request, reply, abort, timeout); });
}

int NMI_GetLinkState(int channel) {
  // This call is not wrapped in Guard. Unknown channels report the idle state rather than an error
  // code.
  if (channel != 0) return NMI_STATE_IDLE;
  return TheCore().State();
}

int NMI_GetErrorText(int code, char* text, int size) {
  if (!text || size <= 0) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] {
    std::string t = vk::netmid::ErrorText(code);
    // The scan steps over each two-byte GBK character as a whole, so a trail byte is never taken
    // for a lead byte. For example, with two GBK characters (4 bytes) and size 4, n is 3: i goes 0
    // to 2, then the next step would reach 4 and the loop stops, so 2 bytes and a NUL are copied.
    size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
    // Never cut a GBK character in two.
    size_t i = 0;
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(t[i]);
      size_t step = (c >= 0x81 && c <= 0xFE) ? 2 : 1;
      if (i + step > n) break;
      i += step;
    }
    std::memcpy(text, t.data(), i);
    text[i] = '\0';
    return NMI_OK;
  });
}

int NMI_GetMacAddress(char* text256) {
  if (!text256) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] {
    std::string mac = vk::netmid::ChooseMac(vk::netmid::ListCards());
    std::snprintf(text256, 256, "%s", mac.c_str());
    return NMI_OK;
  });
}

int NMI_GetClientId(char* text256) {
  if (!text256) return NMI_ERR_BAD_ARGUMENT;
  return Guard([&] {
    // The buffer is both input and output: up to 255 bytes of MAC text are read from it. An empty
    // string selects the MAC of the chosen card, and the identifier then overwrites the buffer,
    // cut to 255 characters.
    std::string mac(text256, strnlen(text256, 255));
    if (mac.empty()) mac = vk::netmid::ChooseMac(vk::netmid::ListCards());
    std::string id = vk::netmid::ClientIdText(mac, TheCore().ClientVersion());
    std::snprintf(text256, 256, "%s", id.c_str());
    return NMI_OK;
  });
}

}  // extern "C"
