// Life of the link to the back end: the trace log file, the middleware's
// start and stop, the instance number, the client identity values, and the
// queue that carries pushed records to the main window.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/message_target.h"

namespace vk {

constexpr unsigned kWmPushedRecords = kWmUser + 4;  // the main window's message for pushed records
constexpr unsigned kWmLinkReconnected = kWmUser + 5;

// The logging library as the link uses it. The real one writes day files
// through Jotlog's CLog; tests put their own behind it.
class LogBackend {
 public:
  virtual ~LogBackend() = default;
  // Non-zero on success.
  virtual int SetFileMode(const std::string& directory, const std::string& prefix, const std::string& extension,
                          int keep, int limit) = 0;
  virtual int OpenLogFile(const std::string& name) = 0;
  virtual void WriteLine(std::string_view line) = 0;  // one line, written as data
  virtual void WriteData(const void* data, size_t length) = 0;
  virtual void Flush() = 0;
};
// Null restores the Jotlog backend.
void SetLogBackend(LogBackend* backend);
// The Jotlog backend itself (the one StartLink sets up when no other is set).
LogBackend* DefaultLogBackend();

// Installed version for the init record ("%d.%d"); set before StartLink.
void SetClientVersion(int major, int minor);

// Starts the trace log and the middleware; 1 started, 0 failed.
int StartLink();
// Starts the worker thread, then the link; returns StartLink's result.
int StartRequestWorker();
// Stops the worker and the middleware; releases the instance number. A call
// still running is aborted first (see StopRequestWorker for `pump`).
void StopLink(const std::function<void()>& pump = {});

// Instance number taken by StartLink (-1 before) and the log file prefix.
int GetInstanceNumber();
std::string GetLogPrefix();

// 1 connected (middleware state 5), 2 reconnecting (6), 0 otherwise.
int GetLinkState();
// Ordinal 18 into `text256`; logs the result. 1 on success.
int ReadClientMac(char* text256);
// Ordinal 20 on the same buffer; 1 when it returned 0.
int CheckClientId(char* text256);
// Stores the new login password and hands the middleware the login record
// it uses when it logs in again after a reconnect.
int SetReloginRecord(const std::string& newPassword);

// The pushed-record queue. Pushed blocks are appended as they come, texts
// back to back, each closed by a NUL; the window is told with one posted
// message when the queue goes from empty to non-empty, so a window that is
// busy finds many blocks waiting on its next turn instead of one message per
// block. Nothing is dropped: when more than kPushQueueLimitBytes wait, the
// middleware's callback waits for the window to take them.
constexpr size_t kPushQueueLimitBytes = 4u << 20;
void RegisterPushWindow(MessageTarget* window, unsigned message);
// Deliveries that took the registered window and have not returned yet.
// After unregistering, a window lets these land (pumping its own messages)
// before it goes away.
int PushDeliveriesInFlight();
// The oldest queued text.
bool TakePushedRecord(std::string& text);
// Every queued text at once, in order: `batch` (its old content dropped,
// its memory reused) receives the texts, each closed by a NUL. False when
// nothing was queued.
bool TakePushedRecords(std::string& batch);
// Calls `each` with every text of a batch, in order (empty texts skipped).
template <class Each>
void ForEachPushedText(std::string_view batch, Each&& each) {
  size_t pos = 0;
  while (pos < batch.size()) {
    size_t end = batch.find('\0', pos);
    if (end == std::string_view::npos) end = batch.size();
    if (end > pos) each(batch.substr(pos, end - pos));
    pos = end + 1;
  }
}
void SetStatusWindow(MessageTarget* window);

// The middleware's data callback (exposed for tests): a block of
// NUL-terminated texts, back to back.
void DeliverPushedBlock(const char* data, size_t length);
void OnLinkStatusChanged(unsigned oldState, unsigned newState);

}  // namespace vk
