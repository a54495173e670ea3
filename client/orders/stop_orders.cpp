/*
 * Keeps the client's stop-order list and sends the four stop-order requests, routing each reply to
 * where its result is kept. Query, place and modify get their request slot from BeginRequest;
 * delete takes the request batch itself. Each request is started with a callback that picks the
 * ReplyFlow matching the slot's function number. A query empties the list and then appends rows on
 * the worker thread. A place or modify reply overwrites StopOrderReply(), and a delete reply
 * overwrites DeletedStopOrderNo(). Every reader and editor of the list goes through
 * StopOrderListMutex(), and the lookups hand out copies.
 */
#include "client/orders/stop_orders.h"

#include <mutex>
#include <utility>

#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "client/requests/request_builder.h"
#include "client/requests/trading_records.h"
#include "platform/gbk.h"
#include "protocol/functions.h"
#include "protocol/record.h"

namespace vk {
namespace {

// These labels name the operations for the busy-link messages; StopOrderListFilling matches the
// query label against BusyOperationName().
const std::string& QueryLabel() { return GBK("查询止损止盈单"); }
const std::string& PlaceLabel() { return GBK("止损止盈下单"); }
const std::string& ModifyLabel() { return GBK("修改止损止盈单"); }
const std::string& DeleteLabel() { return GBK("删除止损止盈单"); }

// Record field k (k >= 1) read from field k + offset, field 0 from `first`.
StopOrderInfo StopOrderAt(std::string_view text, int first, int offset) {
  RecordReader r(text);
  StopOrderInfo s;
  s.f[0] = r.TrimmedText(first);
  for (int k = 1; k < static_cast<int>(StopOrderInfo::kFields); ++k)
    s.f[static_cast<size_t>(k)] = r.TrimmedText(k + offset);
  s.f[StopOrderInfo::kOpenClose] = NormalizeOpenClose(s.f[StopOrderInfo::kOpenClose]);
  return s;
}

// Each row is copied into the list under the mutex, on the worker thread. When the query is done,
// the slot's result points at the whole list.
ReplyFlow QueryFlow() {
  ReplyFlow f = LabelledQueryFlow(QueryLabel());
  f.logNoData = true;
  f.onReply = [](RequestSlot& slot) {
    StopOrderInfo row = StopOrderFromRow(slot.replyText);
    std::lock_guard lock(StopOrderListMutex());
    StopOrderList().push_back(std::move(row));
  };
  f.onDone = [](RequestSlot&) -> void* { return &StopOrderList(); };
  return f;
}

// Place and modify share this flow and differ only in their label. The last successful reply
// overwrites StopOrderReply().
ReplyFlow ChangeFlow(const std::string& label) {
  ReplyFlow f = LabelledFlow(label);
  f.onDone = [](RequestSlot& slot) -> void* {
    StopOrderReply() = StopOrderFromReply(slot.replyText);
    return &StopOrderReply();
  };
  return f;
}

// Only the stop number of the delete reply is kept.
ReplyFlow DeleteFlow() {
  ReplyFlow f = LabelledDeleteFlow(DeleteLabel());
  f.onDone = [](RequestSlot& slot) -> void* {
    DeletedStopOrderNo() = GetTrimmedField(slot.replyText, StopOrderInfo::kDeleteReplyStopNo);
    return &DeletedStopOrderNo();
  };
  return f;
}

// The four flows are built once, on the first call. Any function number other than query, place or
// modify gets the delete flow.
const ReplyFlow& FlowOf(int functionNo) {
  static const ReplyFlow query = QueryFlow();
  static const ReplyFlow place = ChangeFlow(PlaceLabel());
  static const ReplyFlow modify = ChangeFlow(ModifyLabel());
  static const ReplyFlow remove = DeleteFlow();
  switch (functionNo) {
    case kFnQueryStopOrders: return query;
    case kFnPlaceStopOrder: return place;
    case kFnModifyStopOrder: return modify;
    default: return remove;
  }
}

// A query reply arrives row by row; the other three replies are a single record.
int RowCallback(RequestSlot* s) { return HandleRowReply(*s, FlowOf(s->functionNo)); }
int SingleCallback(RequestSlot* s) { return HandleSingleReply(*s, FlowOf(s->functionNo)); }

}  // namespace

// Function-local statics are created on first use, so every caller shares one list.
std::vector<StopOrderInfo>& StopOrderList() {
  static std::vector<StopOrderInfo> list;
  return list;
}

StopOrderInfo& StopOrderReply() {
  static StopOrderInfo s;
  return s;
}

std::string& DeletedStopOrderNo() {
  static std::string no;
  return no;
}

// The list counts as filling only while a batch is held and the busy operation is the stop-order
// query. A busy link running anything else returns false.
bool StopOrderListFilling() { return IsBatchHeld() && BusyOperationName() == QueryLabel(); }

std::mutex& StopOrderListMutex() {
  static std::mutex m;
  return m;
}

// The copy is taken under the lock, so callers can iterate it without holding the mutex.
std::vector<StopOrderInfo> StopOrdersNow() {
  std::lock_guard lock(StopOrderListMutex());
  return StopOrderList();
}

// Only the first stop order whose opening order number matches is copied out.
int FindStopOrderOfOrder(std::string_view orderNo, StopOrderInfo& out) {
  std::lock_guard lock(StopOrderListMutex());
  for (const auto& s : StopOrderList()) {
    if (s.openOrderNo() == orderNo) {
      out = s;
      return 1;
    }
  }
  return 0;
}

namespace {
// Caller holds the lock.
long IndexOfStopOrder(std::string_view stopNo) {
  const auto& list = StopOrderList();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].stopNo() == stopNo) return static_cast<long>(i);
  return -1;
}
}  // namespace

// The lookup and the copy happen under one lock, so the index stays valid while it is used.
int FindStopOrder(std::string_view stopNo, StopOrderInfo& out) {
  std::lock_guard lock(StopOrderListMutex());
  long at = IndexOfStopOrder(stopNo);
  if (at < 0) return 0;
  out = StopOrderList()[static_cast<size_t>(at)];
  return 1;
}

// The index comes from size() - 1 under the same lock that did the push, so a worker append cannot
// shift it in between.
size_t AppendStopOrder(const StopOrderInfo& stop) {
  std::lock_guard lock(StopOrderListMutex());
  StopOrderList().push_back(stop);
  return StopOrderList().size() - 1;
}

// The whole record is replaced, not single fields. When no entry has this number, the list stays
// unchanged and the result is -1.
long ReplaceStopOrder(const StopOrderInfo& stop) {
  std::lock_guard lock(StopOrderListMutex());
  long at = IndexOfStopOrder(stop.stopNo());
  if (at >= 0) StopOrderList()[static_cast<size_t>(at)] = stop;
  return at;
}

// Only the first entry with this number is erased.
bool RemoveStopOrder(std::string_view stopNo) {
  std::lock_guard lock(StopOrderListMutex());
  long at = IndexOfStopOrder(stopNo);
  if (at < 0) return false;
  StopOrderList().erase(StopOrderList().begin() + at);
  return true;
}

const std::string& StopOrderStateName(std::string_view state) {
  if (state == StopOrderInfo::kWaiting) return GBK("等待触发");
  if (state == StopOrderInfo::kOrderSent) return GBK("成委托单");
  if (state == StopOrderInfo::kCondOrder) return GBK("成条件单");
  if (state == StopOrderInfo::kDeleted) return GBK("删除");
  return GBK("未知");
}

// Only "d" and "D" count as deleted.
bool IsDeletedStopOrder(std::string_view state) { return state == "d" || state == "D"; }

// Rows get their three prices rewritten with the contract's tick precision. StopOrderFromReply
// leaves the reply's prices as they arrived.
StopOrderInfo StopOrderFromRow(std::string_view row) {
  StopOrderInfo s = StopOrderAt(row, StopOrderInfo::kRowStopNo, StopOrderInfo::kRowOffset);
  const std::string& contract = s.f[StopOrderInfo::kContract];
  for (int k : {StopOrderInfo::kStopLoss, StopOrderInfo::kTakeProfit, StopOrderInfo::kOpenPrice})
    s.f[static_cast<size_t>(k)] = PriceText(s.f[static_cast<size_t>(k)], contract);
  return s;
}

StopOrderInfo StopOrderFromReply(std::string_view reply) {
  return StopOrderAt(reply, StopOrderInfo::kReplyStopNo, StopOrderInfo::kReplyOffset);
}

// The list is cleared only after a slot was obtained. A busy link therefore returns 0 with the
// message set and leaves the old list in place.
int QueryStopOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message) {
  RequestSlot* slots = BeginRequest(QueryLabel(), 1, message);
  if (!slots) return 0;
  {
    std::lock_guard lock(StopOrderListMutex());
    StopOrderList().clear();
  }
  return StartRequest(slots, kFnQueryStopOrders, RowCallback, RequestText(kFnQueryStopOrders, {"", ""}), window, msg,
                      tag);
}

int PlaceStopOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                   const std::string& openOrderNo, const std::string& stopLoss, const std::string& takeProfit,
                   const std::string& closeMethod, const std::string& reverseTicks) {
  RequestSlot* slots = BeginRequest(PlaceLabel(), 1, message);
  if (!slots) return 0;
  return StartRequest(slots, kFnPlaceStopOrder, SingleCallback,
                      RequestText(kFnPlaceStopOrder, {openOrderNo, stopLoss, takeProfit, closeMethod, reverseTicks}),
                      window, msg, tag);
}

int ModifyStopOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const std::string& stopNo,
                    const std::string& stopLoss, const std::string& takeProfit, const std::string& closeMethod,
                    const std::string& reverseTicks) {
  RequestSlot* slots = BeginRequest(ModifyLabel(), 1, message);
  if (!slots) return 0;
  return StartRequest(slots, kFnModifyStopOrder, SingleCallback,
                      RequestText(kFnModifyStopOrder, {stopNo, stopLoss, takeProfit, closeMethod, reverseTicks}),
                      window, msg, tag);
}

// Delete takes the batch directly and builds its own busy message from the delete label and the
// running operation's name. It also writes that message to the trace log.
int DeleteStopOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                    const std::string& stopNo) {
  RequestSlot* slots = AcquireRequestBatch(DeleteLabel(), 1);
  if (!slots) {
    message = LabelMessage(DeleteLabel(), GBK("，通讯忙：正在%s"), BusyOperationName());
    WriteLogLine("%s", message.c_str());
    return 0;
  }
  return StartRequest(slots, kFnDeleteStopOrder, SingleCallback, RequestText(kFnDeleteStopOrder, {stopNo, ""}), window,
                      msg, tag);
}

}  // namespace vk
