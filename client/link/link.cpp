#include "client/link/link.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/request_worker.h"
#include "client/link/trace_log.h"
#include "platform/gbk.h"
#include "platform/named_lock.h"
#include "platform/paths.h"

namespace vk {

namespace {

constexpr const char* kProgramName = "Velkora60";

std::atomic<LogBackend*> g_backend{nullptr};
std::atomic<int> g_versionMajor{0}, g_versionMinor{0};

std::mutex g_instanceMutex;
std::unique_ptr<NamedLock> g_instanceLock;
int g_instance = -1;

// The pushed-record queue and the window told of new entries: the texts
// queued, each closed by a NUL, from g_queueRead on; whether a message is on
// its way to the window (then no other is posted).
std::mutex g_queueMutex;
std::condition_variable g_queueTaken;
std::string g_queue;
size_t g_queueRead = 0;
bool g_wakePending = false;
MessageTarget* g_pushWindow = nullptr;
unsigned g_pushMessage = 0;
std::atomic<MessageTarget*> g_statusWindow{nullptr};
std::atomic<int> g_deliveriesInFlight{0};

LogBackend& Backend() {
  LogBackend* b = g_backend.load();
  return b ? *b : *DefaultLogBackend();
}

void StatusCallback(uint32_t, uint32_t oldState, uint32_t newState) { OnLinkStatusChanged(oldState, newState); }
void DataCallback(uint32_t, const char* data, uint32_t length) { DeliverPushedBlock(data, length); }
void LogTextCallback(const char* text) {
  if (text) WriteLogLine("%s", text);
}
void LogDataCallback(const void* data, uint32_t length) {
  if (data) Backend().WriteData(data, length);
}

// The lowest free instance number: a name whose lock is held is skipped.
void TakeInstanceNumber() {
  std::lock_guard lock(g_instanceMutex);
  if (g_instanceLock) return;
  g_instance = 0;
  for (int n = 0; n < 1000; ++n) {
    std::string name = std::string(kProgramName) + "_" + std::to_string(n);
    if (NamedLock::Exists(name)) continue;
    g_instanceLock = NamedLock::Create(name);
    if (g_instanceLock) g_instance = n;
    return;  // created, or failed outright: no number held, prefix of instance 0
  }
}

std::string ErrorTextOf(int code) {
  char text[1024];
  MiddlewareErrorText(code, text, sizeof text);
  return text;
}

}  // namespace

void SetLogBackend(LogBackend* backend) { g_backend.store(backend); }

void SetClientVersion(int major, int minor) {
  g_versionMajor = major;
  g_versionMinor = minor;
}

int GetInstanceNumber() {
  std::lock_guard lock(g_instanceMutex);
  return g_instance;
}

std::string GetLogPrefix() {
  std::lock_guard lock(g_instanceMutex);
  if (g_instance >= 1) return std::string(kProgramName) + "_" + std::to_string(g_instance) + "_";
  return std::string(kProgramName) + "_";
}

int StartLink() {
  TakeInstanceNumber();
  std::string logDir = ResolvePath(".\\log");
  if (logDir.empty() || !MakeParentDirs(logDir + "/x")) return 0;
  LogBackend& log = Backend();
  if (!log.SetFileMode(logDir, GetLogPrefix(), ".jlg", 7, 30)) return 0;
  if (!log.OpenLogFile("")) return 0;
  SetLogSink([](std::string_view line) {
    LogBackend& b = Backend();
    b.WriteLine(line);
    b.Flush();
  });
  WriteLogLine("%s", GBKC("Velkora60：Starting..."));

  NmiInitRecord init = DefaultInitRecord(g_versionMajor.load(), g_versionMinor.load());
  init.onStatus = StatusCallback;
  init.onData = DataCallback;
  init.onLogText = LogTextCallback;
  init.onLogData = LogDataCallback;

  int rc = Middleware().initSystem(&init);
  if (rc != 0) {
    WriteLogLine("NMI_InitSystem error:%s", ErrorTextOf(rc).c_str());
    return 0;
  }
  WriteLogLine("NMI_InitSystem successed.");
  rc = Middleware().start();
  if (rc != 0) {
    WriteLogLine("NMI_Start error:%s", ErrorTextOf(rc).c_str());
    Middleware().cleanUp();
    return 0;
  }
  WriteLogLine("NMI_Start successed.");
  return 1;
}

int StartRequestWorker() {
  StartRequestWorkerThread();
  return StartLink();
}

void StopLink(const std::function<void()>& pump) {
  StopRequestWorker(pump);
  int rc = Middleware().stop();
  if (rc == 0) {
    WriteLogLine("NMI_Stop successed.");
  } else {
    WriteLogLine("NMI_Stop error:%s", ErrorTextOf(rc).c_str());
    rc = Middleware().kill();
    if (rc == 0) {
      WriteLogLine("NMI_Kill successed.");
    } else {
      WriteLogLine("NMI_Kill error:%s", ErrorTextOf(rc).c_str());
    }
  }
  rc = Middleware().cleanUp();
  if (rc == 0) {
    WriteLogLine("NMI_CleanUp successed.");
  } else {
    WriteLogLine("NMI_CleanUp error:%s", ErrorTextOf(rc).c_str());
  }
  std::lock_guard lock(g_instanceMutex);
  g_instanceLock.reset();
  g_instance = -1;
}

int GetLinkState() {
  int state = Middleware().linkState(0);
  if (state == NMI_STATE_CONNECTED) return 1;
  if (state == NMI_STATE_RECONNECTING) return 2;
  return 0;
}

int ReadClientMac(char* text256) {
  text256[0] = '\0';
  int rc = Middleware().getMacAddress(text256);
  text256[255] = '\0';
  if (rc == 0) {
    WriteLogLine("NMI_GetMacAddress:[%s]", text256);
    return 1;
  }
  WriteLogLine("NMI_GetMacAddress error:%s", ErrorTextOf(rc).c_str());
  return 0;
}

int CheckClientId(char* text256) {
  int rc = Middleware().getClientId(text256);
  text256[255] = '\0';
  return rc == 0 ? 1 : 0;
}

int SetReloginRecord(const std::string& newPassword) {
  // A '|' anywhere (also inside a GBK character) would split the record's
  // fields and put the password where no mask expects it: such a record is
  // never handed over.
  std::string header;
  if (!HoldsSeparator(newPassword)) {
    SetLoginPassword(newPassword);
    header = BuildRequestHeader(kFnLogin);
  }
  std::string clientId = GetLoginValues().clientIdText;
  if (header.empty() || HoldsSeparator(clientId)) {
    WriteLogLine("%s", GBKC("重新登录记录含有字符“|”，未设置。"));
    return 0;
  }
  std::string record = header + clientId + "|";
  int rc = Middleware().setRelogin(0, record.c_str());
  std::fill(record.begin(), record.end(), '\0');  // holds the password
  return rc == 0 ? 1 : 0;
}

void RegisterPushWindow(MessageTarget* window, unsigned message) {
  std::lock_guard lock(g_queueMutex);
  g_queue.clear();
  g_queueRead = 0;
  g_wakePending = false;
  g_pushWindow = window;
  g_pushMessage = message;
  g_queueTaken.notify_all();  // a delivery waiting for room gives up on the old window
}

bool TakePushedRecord(std::string& text) {
  std::lock_guard lock(g_queueMutex);
  // Empty texts are skipped as ForEachPushedText skips them.
  while (g_queueRead < g_queue.size() && g_queue[g_queueRead] == '\0') ++g_queueRead;
  if (g_queueRead >= g_queue.size()) {
    g_queue.clear();
    g_queueRead = 0;
    g_wakePending = false;
    g_queueTaken.notify_all();
    return false;
  }
  size_t end = g_queue.find('\0', g_queueRead);
  text.assign(g_queue, g_queueRead, end - g_queueRead);
  g_queueRead = end + 1;
  if (g_queueRead >= g_queue.size()) {
    g_queue.clear();
    g_queueRead = 0;
    g_wakePending = false;
    g_queueTaken.notify_all();
  }
  return true;
}

bool TakePushedRecords(std::string& batch) {
  batch.clear();
  std::lock_guard lock(g_queueMutex);
  if (g_queueRead > 0) g_queue.erase(0, g_queueRead);
  g_queueRead = 0;
  batch.swap(g_queue);  // the caller's old buffer becomes the next queue
  g_wakePending = false;
  g_queueTaken.notify_all();
  return !batch.empty();
}

void SetStatusWindow(MessageTarget* window) { g_statusWindow.store(window); }

int PushDeliveriesInFlight() { return g_deliveriesInFlight.load(); }

void DeliverPushedBlock(const char* data, size_t length) {
  MessageTarget* window;
  unsigned message;
  {
    // Counted under the queue lock: once a window has been unregistered,
    // every delivery that still holds it is in the count.
    std::lock_guard lock(g_queueMutex);
    window = g_pushWindow;
    message = g_pushMessage;
    if (window) ++g_deliveriesInFlight;
  }
  if (!window) return;
  struct Done {
    ~Done() { --g_deliveriesInFlight; }
  } done;
  if (!data || length == 0) return;
  bool post;
  {
    std::unique_lock lock(g_queueMutex);
    // Room for the block: a window that does not keep up holds the
    // middleware here (which then holds the link's own backlog) rather than
    // letting the queue grow without end. Nothing is dropped.
    g_queueTaken.wait(lock, [&] {
      return g_pushWindow != window || g_queue.size() - g_queueRead < kPushQueueLimitBytes;
    });
    if (g_pushWindow != window) return;  // unregistered meanwhile
    // The block is texts back to back, each closed by a NUL; a last text
    // without its NUL still counts. Appended as it is: one copy per block.
    g_queue.append(data, length);
    if (data[length - 1] != '\0') g_queue.push_back('\0');
    post = !g_wakePending;
    g_wakePending = true;
  }
  if (IsTraceEnabled()) {
    ForEachPushedText(std::string_view(data, length),
                      [](std::string_view t) { WriteLogLine("%.*s", static_cast<int>(t.size()), t.data()); });
  }
  // One message until the window has taken the queue; it takes every block
  // that came meanwhile on that turn.
  if (post) window->Post(message, 0, 0);
}

void OnLinkStatusChanged(unsigned oldState, unsigned newState) {
  WriteLogLine("Status changed from %d to %d.", static_cast<int>(oldState), static_cast<int>(newState));
  if (newState == NMI_STATE_CONNECTED) {
    if (MessageTarget* w = g_statusWindow.load()) w->Post(kWmLinkReconnected, 0, 0);
  }
}

}  // namespace vk
