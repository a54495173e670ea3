#include "client/link/request_worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/trace_log.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

struct Worker {
  // Events exist before the thread starts (no batch can be lost).
  Event stop{Event::Reset::Auto};
  Event go{Event::Reset::Auto};
  FdEvent abort;

  // The busy lock guards busy, name and count.
  std::mutex busyMutex;
  bool busy = false;
  std::string busyName;
  int count = 0;

  // Held by the worker while it walks a batch, and by AcquireRequestBatch
  // while it clears the slots: a batch released by its last callback is not
  // cleared under the worker's feet. Recursive, because a callback on the
  // worker may release its batch and take the next one.
  std::recursive_mutex runMutex;
  // Advances whenever a batch is taken: the worker stops walking a batch
  // as soon as one of its callbacks has handed the slots to a new one.
  std::atomic<uint32_t> generation{0};

  // Set while the link stops: no further slot or row is sent and no
  // completion is sent to a window any more.
  std::atomic<bool> stopping{false};
  std::atomic<bool> finished{false};

  // The window a completion is being sent to, so a window that goes away
  // can wait until that send has returned (DetachRequestWindow).
  std::mutex notifyMutex;
  std::condition_variable notifyDone;
  MessageTarget* sendingTo = nullptr;

  std::unique_ptr<RequestSlot[]> slots{new RequestSlot[kBatchCapacity]()};
  std::thread thread;
  std::thread::id threadId;
};

Worker& W() {
  static Worker worker;
  return worker;
}

// The busy lock is taken by polling: sleep 10 ms, then wait for the mutex.
std::unique_lock<std::mutex> TakeBusyLock() {
  std::this_thread::sleep_for(10ms);
  return std::unique_lock<std::mutex>(W().busyMutex);
}

void CopyCut(char* out, size_t size, std::string_view text) {
  size_t len = GbkSafePrefix(text, size - 1);
  if (len) std::memcpy(out, text.data(), len);
  out[len] = '\0';
}

// One middleware call for the slot's route; the reply (or the error text)
// lands in replyText. On failure: status 2, message = the middleware's text.
bool CallForSlot(RequestSlot& s, Route route) {
  bool ok = false;
  switch (route) {
    case Route::Login:
      ok = OpenWithLogin(s.requestText, s.replyText, sizeof s.replyText);
      break;
    case Route::Logout:
      ok = CloseWithLogout(s.requestText, s.replyText, sizeof s.replyText);
      break;
    default:
      ok = SendRequest(s.functionNo, s.requestText, s.replyText, sizeof s.replyText);
      break;
  }
  if (ok) {
    s.status = kSlotOk;
  } else {
    s.status = kSlotLinkError;
    CopyCut(s.message, sizeof s.message, s.replyText);
  }
  return ok;
}

int Callback(RequestSlot& s) { return s.callback ? s.callback(&s) : 0; }

// Requests that carry a secret of their own in header field 8.
bool CarriesOwnSecret(int functionNo) {
  return functionNo == kFnChangeTradingPassword || functionNo == kFnChangeFundsPassword ||
         functionNo == kFnTransfer || functionNo == kFnPlaceReservation || functionNo == kFnCancelReservation;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The header as BuildRequestHeader makes it from the current login values.
// Anything else (a value that held a separator, a missing header) would put
// another field where the trace mask expects the secret.
bool HasExpectedHeader(std::string_view text, int functionNo) {
  if (FindSeparator(text, kFieldSeparator, 8) < 0) return false;
  auto field = [&](int n) { return FieldView(text, kFieldSeparator, n); };
  LoginValues login = GetLoginValues();
  bool ok = field(1) == "R" && field(2) == login.clientMac && AllDigits(field(3)) &&
            field(4) == std::to_string(functionNo) && field(5).empty() && field(6) == login.systemCode &&
            field(7) == login.customerNo && (CarriesOwnSecret(functionNo) || field(8) == login.loginPassword);
  std::fill(login.loginPassword.begin(), login.loginPassword.end(), '\0');
  return ok;
}

// Why a request must not go out, or an empty text when it may.
std::string RefusalBeforeSending(RequestSlot& s) {
  if (strnlen(s.requestText, sizeof s.requestText) == sizeof s.requestText) {
    // Longer than the area: sending a cut copy would end it inside a field
    // (or a character). It is refused whole.
    s.requestText[sizeof s.requestText - 1] = '\0';
    return GBK("请求内容超过2047字节，未发送！");
  }
  if (!HasExpectedHeader(s.requestText, s.functionNo)) return GBK("请求格式不正确，未发送！");
  if (W().stopping) return GBK("通讯正在停止，未发送！");
  return {};
}

// True once a callback has released the batch and a new one was taken: the
// slots are no longer this walk's.
bool HandedOver(uint32_t generation) { return W().generation.load() != generation; }

void RunBatch() {
  Worker& w = W();
  std::lock_guard run(w.runMutex);
  int count;
  uint32_t generation;
  {
    auto lock = TakeBusyLock();
    count = std::clamp(w.count, 0, kBatchCapacity);
    generation = w.generation.load();
  }
  for (int i = 0; i < count; ++i) {
    RequestSlot& s = w.slots[i];
    bool error = false;
    Route route = RouteOf(s.functionNo);
    switch (route) {
      case Route::Local:
        CopyCut(s.replyText, sizeof s.replyText, BuiltInVersionReply());
        s.status = kSlotOk;
        Callback(s);
        break;
      case Route::Undefined: {
        s.status = kSlotUndefined;
        std::string text = LabelMessage("", GBK("功能号：%s，该功能接口没有定义！"), std::to_string(s.functionNo));
        CopyCut(s.message, sizeof s.message, text);
        Callback(s);
        break;
      }
      default: {
        std::string refusal = RefusalBeforeSending(s);
        if (!refusal.empty()) {
          s.status = kSlotLinkError;
          CopyCut(s.message, sizeof s.message, refusal);
          WriteLogLine("%s", refusal.c_str());
          error = true;
          Callback(s);
          break;
        }
        TraceRecord(s.requestText);
        error = !CallForSlot(s, route);
        TraceRecord(s.replyText);
        CheckLinkErrorReply(s.replyText, sizeof s.replyText);
        int more = Callback(s);
        if (HandedOver(generation)) return;
        if (route != Route::MultiRow) break;
        while (more && !error) {
          if (w.stopping) {
            s.status = kSlotLinkError;
            CopyCut(s.message, sizeof s.message, GBK("通讯正在停止，未发送！"));
            error = true;
          } else if (!QueryNext(s.replyText, sizeof s.replyText)) {
            s.status = kSlotLinkError;
            CopyCut(s.message, sizeof s.message, s.replyText);
            error = true;
          }
          if (!w.stopping) TraceRecord(s.replyText);
          more = Callback(s);
          if (HandedOver(generation)) return;
        }
        break;
      }
    }
    if (HandedOver(generation)) return;
    if (error || s.status != kSlotOk) break;
  }
}

void WorkerMain() {
  Worker& w = W();
  for (;;) {
    int which = Event::WaitAny(w.stop, w.go, 1000ms);
    if (which == 0) break;
    if (which == 1) RunBatch();
  }
  w.finished = true;
}

bool OnWorkerThread() { return std::this_thread::get_id() == W().threadId; }

}  // namespace

void StartRequestWorkerThread() {
  Worker& w = W();
  if (w.thread.joinable()) return;
  SetAbortEvent(&w.abort);
  w.stopping = false;
  w.finished = false;
  w.thread = std::thread(WorkerMain);
  w.threadId = w.thread.get_id();
}

void StopRequestWorker(const std::function<void()>& pump) {
  Worker& w = W();
  w.stopping = true;
  w.stop.Set();
  if (!w.thread.joinable() || OnWorkerThread()) return;
  // The running call is aborted (again and again: each call resets the
  // abort event when it starts); the batch's callbacks then see a link
  // error and no further row or slot is sent.
  while (!w.finished) {
    AbortCurrentCall();
    if (pump) pump();
    std::this_thread::sleep_for(5ms);
  }
  w.thread.join();
  w.stop.ResetEvent();
  w.abort.ResetEvent();
  w.stopping = false;
}

RequestSlot* AcquireRequestBatch(std::string_view operationName, int slotCount) {
  Worker& w = W();
  auto lock = TakeBusyLock();
  if (w.busy) {
    lock.unlock();
    std::this_thread::sleep_for(100ms);
    lock = TakeBusyLock();
    if (w.busy) return nullptr;
  }
  w.count = std::clamp(slotCount, 0, kBatchCapacity);
  w.busyName.assign(operationName);
  w.busy = true;
  ++w.generation;
  lock.unlock();
  // The batch is ours now; clear it once the worker has left the previous one
  // (the busy lock is never held together with the run lock here).
  std::lock_guard run(w.runMutex);
  std::lock_guard notify(w.notifyMutex);
  std::memset(static_cast<void*>(w.slots.get()), 0, sizeof(RequestSlot) * kBatchCapacity);
  return w.slots.get();
}

void SetBatchSlotCount(int count) {
  auto lock = TakeBusyLock();
  W().count = std::clamp(count, 0, kBatchCapacity);
}

int GetBatchSlotCount() {
  auto lock = TakeBusyLock();
  return W().count;
}

void RunRequestBatch() { W().go.Set(); }

void ReleaseRequestBatch() {
  {
    auto lock = TakeBusyLock();
    W().busy = false;
  }
  std::this_thread::sleep_for(50ms);
}

std::string BusyOperationName() {
  auto lock = TakeBusyLock();
  return W().busyName;
}

bool IsBatchHeld() {
  auto lock = TakeBusyLock();
  return W().busy;
}

bool IsLinkBusy(std::string& text) {
  bool busy;
  std::string name;
  {
    auto lock = TakeBusyLock();
    busy = W().busy;
    name = W().busyName;
  }
  if (!busy) {
    text.clear();
    return false;
  }
  text = GBK("通讯忙：正在") + name;
  WriteLogLine("%s", text.c_str());
  return true;
}

void AbortCurrentCall() { W().abort.Set(); }

int WaitWhileLinkBusy(std::string& text, BusyWaitUi& ui) {
  std::string busyText;
  if (!IsLinkBusy(busyText)) return 1;
  if (busyText == GBK("通讯忙：正在查询可用、可开、可平、可平今手数")) AbortCurrentCall();
  ui.SetWaitCursor(true);
  for (int pass = 0; pass < 200; ++pass) {
    ui.PumpClientMessages();
    std::this_thread::sleep_for(10ms);
    if (!IsLinkBusy(busyText)) {
      ui.SetWaitCursor(false);
      return 1;
    }
  }
  ui.SetWaitCursor(false);
  text = busyText;
  return ui.ShowWaitDialog(text);
}

const std::string& BuiltInVersionReply() {
  static const std::string reply = "A|||Y|svelkora|6.1.20040709|6.1.20040101|6.1.20040709|6.1.2004.0709|"
                                   "1024|1024|1024|10.10.10.10|9999|1|1|" +
                                   GBK("内容：\n1、自动升级；\n2、增强委托。") + "|";
  return reply;
}

void ReportLinkBusy(std::string_view label, std::string& message) {
  message = LabelMessage(label, GBK("时，通讯忙：正在%s"), BusyOperationName());
  WriteLogLine("%s", message.c_str());
}

std::string LabelMessage(std::string_view label, std::string_view suffixFormat, std::string_view arg) {
  return std::string(label) + FillText(suffixFormat, {arg});
}

void SetSlotMessage(RequestSlot& slot, std::string_view text) { CopyCut(slot.message, sizeof slot.message, text); }

bool FailedBeforeReply(RequestSlot& slot, std::string_view label) {
  if (slot.status == kSlotOk) return false;
  SetSlotMessage(slot, LabelMessage(label, GBK("时，发生错误：%s"), slot.message));
  return true;
}

bool RefusedReply(RequestSlot& slot, std::string_view label, std::string_view suffixFormat) {
  if (IsReplySuccess(slot.replyText)) return false;
  slot.status = kSlotRefused;
  std::string_view suffix = suffixFormat.empty() ? std::string_view(GBK("时，出错：%s")) : suffixFormat;
  SetSlotMessage(slot, LabelMessage(label, suffix, GetField(slot.replyText, 6)));
  return true;
}

bool TakeMultiRowHead(RequestSlot& slot, std::string_view label, std::string_view refusalFormat,
                      std::string_view noDataText) {
  if (RefusedReply(slot, label, refusalFormat)) return false;
  long rows = GetFieldNumber(slot.replyText, 5);
  slot.rowTotal = static_cast<uint16_t>(std::clamp(rows, 0L, 65535L));
  if (slot.rowTotal == 0) {
    slot.status = kSlotNoData;
    SetSlotMessage(slot, noDataText.empty() ? std::string(label) + GBK("时，没有数据！") : std::string(noDataText));
    return false;
  }
  slot.rowsTaken = 1;
  return true;
}

bool NextRowFollows(RequestSlot& slot) {
  ++slot.rowsTaken;
  return slot.rowsTaken <= slot.rowTotal;
}

void CompleteSlot(RequestSlot& slot) {
  if (slot.doneEvent) {
    slot.doneEvent->Set();
    return;
  }
  Worker& w = W();
  MessageTarget* window = nullptr;
  {
    // The window is read under the notify lock, where DetachRequestWindow
    // clears it; once the link stops, windows are no longer told.
    std::lock_guard lock(w.notifyMutex);
    if (!w.stopping) window = slot.notifyWindow;
    w.sendingTo = window;
  }
  if (window) {
    window->Send(slot.notifyMessage, 0, reinterpret_cast<intptr_t>(&slot));
    std::lock_guard lock(w.notifyMutex);
    w.sendingTo = nullptr;
    w.notifyDone.notify_all();
  }
  ReleaseRequestBatch();
}

void DetachRequestWindow(MessageTarget* window, const std::function<void()>& pump) {
  if (!window) return;
  Worker& w = W();
  std::unique_lock lock(w.notifyMutex);
  for (int i = 0; i < kBatchCapacity; ++i)
    if (w.slots[i].notifyWindow == window) w.slots[i].notifyWindow = nullptr;
  while (w.sendingTo == window) {
    lock.unlock();
    if (pump) pump();
    lock.lock();
    w.notifyDone.wait_for(lock, 2ms, [&] { return w.sendingTo != window; });
  }
}

void RunBatchAndWait(RequestSlot* slots, int count) {
  Event done(Event::Reset::Auto);
  for (int i = 0; i < count; ++i) slots[i].doneEvent = &done;
  if (OnWorkerThread()) {
    // A callback's own synchronous request: the worker is busy in that
    // callback, so the batch runs right here.
    RunBatch();
  } else {
    RunRequestBatch();
  }
  done.Wait();
  ReleaseRequestBatch();
}

}  // namespace vk
