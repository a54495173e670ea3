/*
 * Builds the parked-order requests, decodes their replies into ParkedOrderInfo records and keeps
 * the process-wide list and result objects they fill. A single request reserves a slot with
 * BeginRequest and hands it to StartRequest with a callback. The callback runs a ReplyFlow built
 * once; its onDone stores the decoded reply in a static result and returns that address as the
 * slot's result. The batch calls fill one slot per marked list entry under ParkedOrderListMutex(),
 * set the slot count and run the batch. Their callbacks end it on an error or at the last slot.
 */
#include "client/requests/parked_orders.h"

#include <cstring>

#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "client/requests/request_builder.h"
#include "platform/gbk.h"

namespace vk {
namespace {

const std::string& ParkLabel() { return GBK("预埋下单"); }

const ReplyFlow& ParkFlow() {
  // The flow is built on the first call by an immediately invoked lambda; function-local static
  // initialisation runs once even when threads race.
  static const ReplyFlow flow = [] {
    ReplyFlow f = LabelledFlow(ParkLabel());
    f.onDone = [](RequestSlot& slot) -> void* {
      // Each successful park reply overwrites the one shared ParkedOrderResult(), so an earlier
      // result pointer now sees the newer order.
      ParkedOrderResult() = ParkedOrderFromReply(slot.replyText);
      return &ParkedOrderResult();
    };
    return f;
  }();
  return flow;
}

int ParkCallback(RequestSlot* s) { return HandleSingleReply(*s, ParkFlow()); }

const std::string& QueryLabel() { return GBK("查询预埋单"); }

const ReplyFlow& QueryFlow() {
  static const ReplyFlow flow = [] {
    ReplyFlow f = LabelledQueryFlow(QueryLabel());
    // Runs once per row on the worker thread; the row is decoded before the lock is taken, so the
    // lock covers only the append.
    f.onReply = [](RequestSlot& slot) {
      ParkedOrderInfo p = ParkedOrderFromRow(slot.replyText);
      std::lock_guard lock(ParkedOrderListMutex());
      ParkedOrderList().push_back(std::move(p));
    };
    // The result is the list itself, not a copy; readers on the user-interface thread must still
    // take ParkedOrderListMutex().
    f.onDone = [](RequestSlot&) -> void* { return &ParkedOrderList(); };
    return f;
  }();
  return flow;
}

int QueryCallback(RequestSlot* s) { return HandleRowReply(*s, QueryFlow()); }

const std::string& DeleteLabel() { return GBK("删除预埋单"); }
const std::string& SendLabel() { return GBK("发送预埋单"); }
const std::string& DeleteAllLabel() { return GBK("删除全部预埋单"); }
const std::string& SendAllLabel() { return GBK("发送全部预埋单"); }

ReplyFlow SingleFlow(const std::string& label, void* (*onDone)(RequestSlot&)) {
  ReplyFlow f = LabelledFlow(label);
  f.onDone = onDone;
  return f;
}

int DeleteCallback(RequestSlot* s) {
  static const ReplyFlow flow = SingleFlow(DeleteLabel(), [](RequestSlot& slot) -> void* {
    // callerNote holds the number CarryNumber copied in before the request was sent, so the result
    // is the number sent, cut short if it did not fit.
    ParkedOrderNoResult() = slot.callerNote;
    return &ParkedOrderNoResult();
  });
  return HandleSingleReply(*s, flow);
}

int SendCallback(RequestSlot* s) {
  static const ReplyFlow flow = SingleFlow(SendLabel(), [](RequestSlot& slot) -> void* {
    OrderInfo& r = PlaceOrderResult();
    r = OrderFromPlaceReply(slot.replyText);
    // The parked order number travels back through callerNote into the parked-note field of the
    // new order.
    r.f[OrderInfo::kParkedNote] = slot.callerNote;
    return &r;
  });
  return HandleSingleReply(*s, flow);
}

// Ends the batch at this slot: the window hears of it, the batch is freed.
int EndBatch(RequestSlot& s, void* result) {
  s.result = result;
  CompleteSlot(s);
  return 0;
}

// slotIndex counts from 0: with 3 slots only index 2 passes (2 + 1 >= 3), so only the last slot
// delivers success.
bool LastSlot(const RequestSlot& s) { return s.slotIndex + 1 >= GetBatchSlotCount(); }

int DeleteAllCallback(RequestSlot* s) {
  // A link error or refusal on any slot, not only the last, ends the batch with a null result.
  if (FailedBeforeReply(*s, DeleteAllLabel()) || RefusedReply(*s, DeleteAllLabel())) {
    WriteLogLine("%s", s->message);
    return EndBatch(*s, nullptr);
  }
  // Earlier successful slots deliver nothing.
  if (!LastSlot(*s)) return 0;
  ParkedOrderNoResult() = s->callerNote;
  return EndBatch(*s, &ParkedOrderNoResult());
}

int SendAllCallback(RequestSlot* s) {
  // Reset to {n, 0, 0} when the batch was built; each slot adds to it.
  ParkedSendCounts& counts = ParkedSendResult();
  if (FailedBeforeReply(*s, SendAllLabel())) {
    WriteLogLine("%s", s->message);
    return EndBatch(*s, nullptr);
  }
  if (RefusedReply(*s, SendAllLabel())) {
    ++counts.failures;
    WriteLogLine("%s", s->message);
    // callerValue is 0 when the batch was started without errorContinue.
    if (s->callerValue == 0) return EndBatch(*s, nullptr);
    s->status = kSlotOk;  // ErrorContinue: counted, and the batch goes on
  } else {
    ++counts.successes;
  }
  if (!LastSlot(*s)) return 0;
  return EndBatch(*s, &counts);
}

void CarryNumber(RequestSlot& slot, const std::string& parkedNo) {
  // Keeps at most one byte less than callerNote's size so the terminator always fits.
  size_t n = std::min(parkedNo.size(), sizeof slot.callerNote - 1);
  std::memcpy(slot.callerNote, parkedNo.data(), n);
  slot.callerNote[n] = '\0';
}

// One slot per marked entry (at most a batch), each entry's mark cleared as
// it is taken; `fill` builds the slot's request. The number of slots.
template <class Fill>
int FillMarkedSlots(RequestSlot* slots, MessageTarget* window, unsigned msg, uint16_t tag, Fill fill) {
  int n = 0;
  // Held for the whole fill, so a query's rows cannot be appended while marks are read and
  // cleared.
  std::lock_guard lock(ParkedOrderListMutex());
  for (auto& p : ParkedOrderList()) {
    // Entries past capacity keep their mark for a later batch.
    if (n == kBatchCapacity) break;
    if (!p.batchMark) continue;
    p.batchMark = false;
    RequestSlot& s = slots[n];
    fill(s, p);
    s.slotIndex = static_cast<uint16_t>(n);
    AddressSlot(s, window, msg, tag);
    CarryNumber(s, p.f[ParkedOrderInfo::kParkedOrderNo]);
    ++n;
  }
  return n;
}

int NothingMarked(const std::string& text, std::string& message) {
  message = text;
  WriteLogLine("%s", message.c_str());
  // Nothing will run, so the slots reserved by BeginRequest are given back; the 0 matches the busy
  // answer.
  ReleaseRequestBatch();
  return 0;
}

ParkedOrderInfo FromFields(std::string_view record, int first) {
  ParkedOrderInfo p;
  RecordReader r(record);
  // Field k comes from record position k + first, since a park reply and a query row hold the same
  // sixteen fields at different offsets.
  for (size_t k = 0; k < ParkedOrderInfo::kFields; ++k) p.f[k] = r.Trimmed(static_cast<int>(k) + first);
  p.f[ParkedOrderInfo::kOpenClose] = NormalizeOpenClose(p.f[ParkedOrderInfo::kOpenClose]);
  return p;
}

}  // namespace

std::vector<ParkedOrderInfo>& ParkedOrderList() {
  static std::vector<ParkedOrderInfo> list;
  return list;
}

std::mutex& ParkedOrderListMutex() {
  static std::mutex m;
  return m;
}

std::string& ParkedOrderNoResult() {
  static std::string r;
  return r;
}

ParkedSendCounts& ParkedSendResult() {
  static ParkedSendCounts r;
  return r;
}

ParkedOrderInfo& ParkedOrderResult() {
  static ParkedOrderInfo r;
  return r;
}

ParkedOrderInfo ParkedOrderFromReply(std::string_view reply) {
  return FromFields(reply, ParkedOrderInfo::kParkReplyFirst);
}

ParkedOrderInfo ParkedOrderFromRow(std::string_view row) { return FromFields(row, ParkedOrderInfo::kRowFirst); }

int QueryParkedOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message) {
  // A null slot means busy, with the text already in `message`.
  RequestSlot* slots = BeginRequest(QueryLabel(), 1, message);
  if (!slots) return 0;
  {
    // The list is emptied only after a slot was obtained, so a busy refusal leaves the previous
    // list intact; the scope releases the lock before the request starts.
    std::lock_guard lock(ParkedOrderListMutex());
    ParkedOrderList().clear();
  }
  return StartRequest(slots, kFnQueryParkedOrders, QueryCallback, RequestText(kFnQueryParkedOrders, {"", ""}), window,
                      msg, tag);
}

int ParkOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const OrderRequest& o) {
  RequestSlot* slots = BeginRequest(ParkLabel(), 1, message);
  if (!slots) return 0;
  return StartRequest(slots, kFnPlaceParkedOrder, ParkCallback,
                      RequestText(kFnPlaceParkedOrder, {o.exchange, o.seat, o.tradeCode, o.contract, o.buySell,
                                                        o.openClose, o.hedge, o.quantity, o.price, ""}),
                      window, msg, tag);
}

int DeleteParkedOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                      const std::string& parkedNo) {
  RequestSlot* slots = BeginRequest(DeleteLabel(), 1, message);
  if (!slots) return 0;
  // DeleteCallback reports this copy back as the deleted number.
  CarryNumber(slots[0], parkedNo);
  return StartRequest(slots, kFnDeleteParkedOrder, DeleteCallback, RequestText(kFnDeleteParkedOrder, {parkedNo}),
                      window, msg, tag);
}

int SendParkedOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                    const std::string& parkedNo, const std::string& price, const std::string& quantity) {
  RequestSlot* slots = BeginRequest(SendLabel(), 1, message);
  if (!slots) return 0;
  CarryNumber(slots[0], parkedNo);
  return StartRequest(slots, kFnSendParkedOrder, SendCallback,
                      RequestText(kFnSendParkedOrder, {parkedNo, price, quantity}), window, msg, tag);
}

int DeleteMarkedParkedOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message) {
  RequestSlot* slots = BeginRequest(DeleteAllLabel(), kBatchCapacity, message);
  if (!slots) return 0;
  int n = FillMarkedSlots(slots, window, msg, tag, [](RequestSlot& s, const ParkedOrderInfo& p) {
    FillSlot(s, kFnDeleteParkedOrder, DeleteAllCallback,
             RequestText(kFnDeleteParkedOrder, {p.f[ParkedOrderInfo::kParkedOrderNo]}));
  });
  if (n == 0) return NothingMarked(DeleteAllLabel() + GBK("时，没有可删的预埋单！"), message);
  // Set before the batch runs, because LastSlot reads it in every callback.
  SetBatchSlotCount(n);
  RunRequestBatch();
  return 1;
}

int SendMarkedParkedOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                           bool errorContinue) {
  RequestSlot* slots = BeginRequest(SendAllLabel(), kBatchCapacity, message);
  if (!slots) return 0;
  int n = FillMarkedSlots(slots, window, msg, tag, [errorContinue](RequestSlot& s, const ParkedOrderInfo& p) {
    using P = ParkedOrderInfo;
    FillSlot(s, kFnSendParkedOrder, SendAllCallback,
             RequestText(kFnSendParkedOrder, {p.f[P::kParkedOrderNo], p.f[P::kPrice], p.f[P::kQuantity]}));
    // Each slot carries the errorContinue choice for SendAllCallback.
    s.callerValue = errorContinue ? 1 : 0;
  });
  if (n == 0) return NothingMarked(SendAllLabel() + GBK("时，没有可发送的预埋单！"), message);
  ParkedSendResult() = ParkedSendCounts{n, 0, 0};
  SetBatchSlotCount(n);
  RunRequestBatch();
  return 1;
}

}  // namespace vk
