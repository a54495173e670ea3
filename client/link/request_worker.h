// The request worker and the single request batch.
//
// All traffic with the back end runs on one worker thread. A caller takes
// the one batch (AcquireRequestBatch), fills up to 256 slots with a function
// number, a request text and a reply callback, and wakes the worker
// (RunRequestBatch). The worker sends the slots in order through the
// middleware, puts each reply into its slot and calls the slot's callback on
// the worker thread. A request longer than its area, or whose header is not
// the one BuildRequestHeader makes from the login values, is refused unsent
// (link error status with a text saying why). Only one batch exists: the
// link is idle or busy with one named operation, and a caller that finds it
// busy reports link busy with the name of the running operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/event.h"
#include "platform/message_target.h"
#include "protocol/functions.h"

namespace vk {

constexpr int kBatchCapacity = 256;
constexpr unsigned kWmRequestDone = kWmUser + 3;  // completion message of asynchronous requests

enum SlotStatus : int16_t {
  kSlotOk = 0,
  kSlotUndefined = 1,  // function number not defined
  kSlotLinkError = 2,  // the middleware call failed
  kSlotNoData = 3,     // a multi-row query returned no rows
  kSlotRefused = 4,    // reply field 4 not "Y"
};

struct RequestSlot;
// Reply callback: runs on the worker thread; non-zero asks for the next row.
using ReplyCallback = int (*)(RequestSlot* slot);

struct RequestSlot {
  int16_t status;
  uint16_t functionNo;
  uint16_t slotIndex;
  char message[2048];
  char requestText[2048];
  char replyText[2048];
  uint16_t rowTotal;
  uint16_t rowsTaken;
  ReplyCallback callback;
  MessageTarget* notifyWindow;
  uint16_t notifyMessage;
  uint16_t callerTag;
  Event* doneEvent;
  void* result;
  int32_t callerValue;
  char callerNote[128];
};

// The route of a function number (RouteOf) is the protocol's routing table.
using Route = FunctionRoute;

// Starts only the worker thread (StartRequestWorker in link.h starts the
// thread and then the link). The stop/go/abort events exist before the
// thread runs, so no batch can be lost.
void StartRequestWorkerThread();
// Signals the stop event and aborts the running call; the batch ends with a
// link error at its current slot or row (nothing further is sent) and its
// callbacks no longer notify windows. Joins the thread unless called from
// it; while waiting it calls `pump` (when given) so that a completion
// already on its way to a window of this thread is handled.
void StopRequestWorker(const std::function<void()>& pump = {});

RequestSlot* AcquireRequestBatch(std::string_view operationName, int slotCount);
void SetBatchSlotCount(int count);
int GetBatchSlotCount();
void RunRequestBatch();
void ReleaseRequestBatch();
// When busy: "通讯忙：正在<name>" into `text` (also logged) and true.
bool IsLinkBusy(std::string& text);
// Whether a batch is taken, without a text or a log line (a page that waits
// for the release of the batch whose reply it has just handled).
bool IsBatchHeld();
void AbortCurrentCall();

// The name of the operation that holds (or last held) the batch.
std::string BusyOperationName();

// What the busy wait needs from the screen: the wait cursor, a pass of the
// client's own messages (WM_USER+1 ... WM_USER+100) and the waiting dialog
// (returns 1 when the link became free, 2 when cancelled).
class BusyWaitUi {
 public:
  virtual ~BusyWaitUi() = default;
  virtual void SetWaitCursor(bool on) = 0;
  virtual void PumpClientMessages() = 0;
  virtual int ShowWaitDialog(const std::string& busyText) = 0;
};
// Returns 1 when the link is (or became) free, otherwise the dialog's result.
int WaitWhileLinkBusy(std::string& text, BusyWaitUi& ui);

// The reply the worker gives the version query (kFnServerVersion) itself.
const std::string& BuiltInVersionReply();

// ---- helpers for request builders and reply callbacks -------------------

// label + "时，通讯忙：正在%s" with the busy name, written to `message` and
// the trace log. For builders whose AcquireRequestBatch returned null.
void ReportLinkBusy(std::string_view label, std::string& message);

// Formats into a slot's message area, cut at a GBK character boundary.
void SetSlotMessage(RequestSlot& slot, std::string_view text);
// label + suffix with `arg` for %s, e.g. label + "时，出错：%s".
std::string LabelMessage(std::string_view label, std::string_view suffixFormat, std::string_view arg);

// Callback entry rule: a non-zero status means the call never got a reply
// (link error or undefined function): message becomes
// label + "时，发生错误：%s" with the old message. Returns true then.
bool FailedBeforeReply(RequestSlot& slot, std::string_view label);
// Refusal rule: reply field 4 not "Y" -> status 4 and label + `suffix`
// (default "时，出错：%s") with reply field 6. Returns true when refused.
bool RefusedReply(RequestSlot& slot, std::string_view label, std::string_view suffixFormat = {});
// Head reply of a multi-row query (rowsTaken 0): refusal (status 4, label +
// `refusalFormat` with reply field 6), no rows (status 3, `noDataText`, by
// default label + "时，没有数据！") or the row count into rowTotal. Returns
// true when rows follow (rowsTaken is then 1).
bool TakeMultiRowHead(RequestSlot& slot, std::string_view label, std::string_view refusalFormat = {},
                      std::string_view noDataText = {});
// After a row has been handled: advances rowsTaken and tells whether more
// rows follow.
bool NextRowFollows(RequestSlot& slot);

// Ends a slot as its caller expects: synchronous (doneEvent set) -> signal
// the event; asynchronous -> send notifyMessage to notifyWindow with the
// slot as parameter, then release the batch.
void CompleteSlot(RequestSlot& slot);

// A window that started asynchronous requests calls this before it goes
// away: the batch's slots forget it, and a completion being sent to it
// right now is waited for, calling `pump` meanwhile (it must let the
// window's thread answer or drop that message). Afterwards nothing is sent
// to the window.
void DetachRequestWindow(MessageTarget* window, const std::function<void()>& pump);

// Synchronous use: runs the batch, waits for the callback, releases the
// batch. The first `count` slots get the caller's event. Called from a
// callback on the worker thread (after it released its own batch and took
// a new one) the batch runs at once on that thread.
void RunBatchAndWait(RequestSlot* slots, int count);

}  // namespace vk
