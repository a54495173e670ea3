/*
 * Builds the five conditional-order requests (query, place, modify, delete, change state) and
 * turns their replies into CondOrderInfo records kept in process-wide statics. Each request
 * function claims a request batch and sends text built by RequestText or BodyText, registering
 * RowCallback for the list query and SingleCallback for the rest. Both callbacks pick their
 * ReplyFlow by the slot's function number. The query clears CondOrderList before sending and
 * appends one record per reply row under CondOrderListMutex. Place, modify and state change
 * overwrite CondOrderReply, delete overwrites DeletedCondOrderNo, and each flow's onDone hands a
 * pointer to that static to the completion.
 */
#include "client/conditional/cond_orders.h"

#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "client/requests/request_builder.h"
#include "client/requests/trading_records.h"
#include "platform/gbk.h"
#include "protocol/functions.h"
#include "protocol/price.h"
#include "protocol/record.h"

namespace vk {
namespace {

using C = CondOrderInfo;

// These labels name the request batches and start the busy and error messages, as in the
// state-change refusal text the page test expects.
const std::string& QueryLabel() { return GBK("查询条件单"); }
const std::string& PlaceLabel() { return GBK("条件下单"); }
const std::string& ModifyLabel() { return GBK("修改条件单"); }
const std::string& DeleteLabel() { return GBK("删除条件单"); }
const std::string& StateLabel() { return GBK("修改条件单状态"); }

// Record field k read from field k + first.
CondOrderInfo CondOrderAt(std::string_view text, int first) {
  // Each field is trimmed and then normalized, so open/close codes and prices come back in one
  // form whichever reply layout they were read from.
  RecordReader r(text);
  CondOrderInfo c;
  for (int k = 0; k < static_cast<int>(C::kFields); ++k) c.f[static_cast<size_t>(k)] = r.TrimmedText(k + first);
  NormalizeCondOrder(c);
  return c;
}

ReplyFlow QueryFlow() {
  ReplyFlow f = LabelledQueryFlow(QueryLabel());
  f.logNoData = true;
  // Runs once per reply row and appends under the same mutex that IndexOfCondOrder and
  // FindCondOrder take.
  f.onReply = [](RequestSlot& slot) {
    CondOrderInfo c = CondOrderFromRow(slot.replyText);
    std::lock_guard lock(CondOrderListMutex());
    CondOrderList().push_back(std::move(c));
  };
  // The completion receives the whole list, which was cleared when the query started, so it holds
  // only this query's rows.
  f.onDone = [](RequestSlot&) -> void* { return &CondOrderList(); };
  return f;
}

// Place, modify and change state: the whole record comes back.
ReplyFlow RecordFlow(const std::string& label) {
  ReplyFlow f = LabelledFlow(label);
  // All three record flows share one CondOrderReply, so a later place, modify or state-change
  // reply replaces the previous one.
  f.onDone = [](RequestSlot& slot) -> void* {
    CondOrderReply() = CondOrderFromReply(slot.replyText);
    return &CondOrderReply();
  };
  return f;
}

ReplyFlow DeleteFlow() {
  ReplyFlow f = LabelledDeleteFlow(DeleteLabel());
  f.onDone = [](RequestSlot& slot) -> void* {
    DeletedCondOrderNo() = GetTrimmedField(slot.replyText, C::kDeleteReplyCondNo);
    return &DeletedCondOrderNo();
  };
  return f;
}

// The flows are built once, on the first call. Any function number not listed, the delete function
// included, falls through to the delete flow.
const ReplyFlow& FlowOf(int functionNo) {
  static const ReplyFlow query = QueryFlow();
  static const ReplyFlow place = RecordFlow(PlaceLabel());
  static const ReplyFlow modify = RecordFlow(ModifyLabel());
  static const ReplyFlow state = RecordFlow(StateLabel());
  static const ReplyFlow remove = DeleteFlow();
  switch (functionNo) {
    case kFnQueryCondOrders: return query;
    case kFnPlaceCondOrder: return place;
    case kFnModifyCondOrder: return modify;
    case kFnChangeCondOrderState: return state;
    default: return remove;
  }
}

// The query answers in many rows; the other four answer with a single reply.
int RowCallback(RequestSlot* s) { return HandleRowReply(*s, FlowOf(s->functionNo)); }
int SingleCallback(RequestSlot* s) { return HandleSingleReply(*s, FlowOf(s->functionNo)); }

// Every field gets a trailing '|', empty ones too, so field positions stay fixed. An empty body
// yields just the RequestText header.
std::string BodyText(int functionNo, const std::vector<std::string>& body) {
  std::string text = RequestText(functionNo, {});
  for (const auto& field : body) {
    text += field;
    text += '|';
  }
  return text;
}

// Empty text is never negative; otherwise the parsed value is compared with a default-constructed
// Price.
bool Negative(const std::string& text) { return !text.empty() && Price::Parse(text) < Price(); }

}  // namespace

bool CondOrderInfo::triggersBelow() const {
  // Decides from both trigger fields together with the kNoBelowTrigger sentinel. In the page test,
  // a below value of 99999 with above 3200 is shown as ">=3200".
  return UsesBelowTrigger(Price::Parse(f[kTriggerBelow]), Price::Parse(f[kTriggerAbove]), Price::FromWhole(kNoBelowTrigger));
}

std::vector<CondOrderInfo>& CondOrderList() {
  static std::vector<CondOrderInfo> list;
  return list;
}

std::mutex& CondOrderListMutex() {
  static std::mutex m;
  return m;
}

CondOrderInfo& CondOrderReply() {
  static CondOrderInfo c;
  return c;
}

std::string& DeletedCondOrderNo() {
  static std::string no;
  return no;
}

// Returns the index of the first entry with that number, or -1 when there is none.
int IndexOfCondOrder(std::string_view condOrderNo) {
  std::lock_guard lock(CondOrderListMutex());
  const auto& list = CondOrderList();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].condOrderNo() == condOrderNo) return static_cast<int>(i);
  return -1;
}

// Copies the first matching entry into out and returns 1; returns 0 and leaves out untouched when
// nothing matches.
int FindCondOrder(std::string_view condOrderNo, CondOrderInfo& out) {
  std::lock_guard lock(CondOrderListMutex());
  for (const auto& c : CondOrderList()) {
    if (c.condOrderNo() == condOrderNo) {
      out = c;
      return 1;
    }
  }
  return 0;
}

void NormalizeCondOrder(CondOrderInfo& c) {
  // Prices are reformatted through PriceText for this record's own contract, so the contract is
  // read before the loop.
  c.f[C::kOpenClose] = NormalizeOpenClose(c.f[C::kOpenClose]);
  const std::string contract = c.f[C::kContract];
  for (int k : {C::kPrice, C::kTriggerBelow, C::kTriggerAbove})
    c.f[static_cast<size_t>(k)] = PriceText(c.f[static_cast<size_t>(k)], contract);
  // Fields 27 and 28 are cleared when they hold a negative value and kept as they are when empty.
  for (size_t k : {size_t{27}, size_t{28}})
    if (Negative(c.f[k])) c.f[k].clear();
}

CondOrderInfo CondOrderFromRow(std::string_view row) { return CondOrderAt(row, C::kRowFirst); }
CondOrderInfo CondOrderFromReply(std::string_view reply) { return CondOrderAt(reply, C::kReplyFirst); }

const std::string& CondStateName(std::string_view state) {
  // Any state other than the three known codes, such as "x" in the page test, gets the error name.
  if (state == C::kDeleted) return GBK("删除");
  if (state == C::kPaused) return GBK("暂停");
  if (state == C::kActive) return GBK("激活");
  return GBK("错误");
}

const std::string& TriggerPriceTypeName(std::string_view type) {
  // Any type other than bid or ask is named as the last price.
  if (type == C::kRefBid) return GBK("买入价");
  if (type == C::kRefAsk) return GBK("卖出价");
  return GBK("最新价");
}

std::string TriggerText(const CondOrderInfo& c) {
  // For example, below "3100" gives "<=3100"; otherwise the above price follows ">=".
  return c.triggersBelow() ? "<=" + c.f[C::kTriggerBelow] : ">=" + c.f[C::kTriggerAbove];
}

std::vector<std::string> CondOrderBody(const CondOrderEntry& e) {
  // The encoding triggersBelow reads back: a below trigger sends its price in the below slot and
  // "0" above; an above trigger sends the sentinel below and the price above.
  std::string below = e.triggerBelow ? e.triggerPrice : std::to_string(C::kNoBelowTrigger);
  std::string above = e.triggerBelow ? std::string("0") : e.triggerPrice;
  return {e.contract, e.exchange, e.seat,          e.tradeCode, e.buySell, e.openClose, e.hedge, e.quantity, e.price,
          e.triggerPriceType, below, above, "0", "-1", "-1", "0", ""};
}

int QueryCondOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message) {
  // The list is cleared only after a batch has been obtained, so a busy link leaves the previous
  // list in place.
  RequestSlot* slots = BeginRequest(QueryLabel(), 1, message);
  if (!slots) return 0;
  {
    std::lock_guard lock(CondOrderListMutex());
    CondOrderList().clear();
  }
  return StartRequest(slots, kFnQueryCondOrders, RowCallback, RequestText(kFnQueryCondOrders, {"", ""}), window, msg,
                      tag);
}

int PlaceCondOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const CondOrderEntry& e) {
  RequestSlot* slots = BeginRequest(PlaceLabel(), 1, message);
  if (!slots) return 0;
  return StartRequest(slots, kFnPlaceCondOrder, SingleCallback, BodyText(kFnPlaceCondOrder, CondOrderBody(e)), window,
                      msg, tag);
}

int ModifyCondOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const CondOrderEntry& e,
                    const std::string& condOrderNo) {
  RequestSlot* slots = BeginRequest(ModifyLabel(), 1, message);
  if (!slots) return 0;
  std::vector<std::string> body = CondOrderBody(e);
  // The modified order's number follows the 17 entry fields.
  body.push_back(condOrderNo);
  return StartRequest(slots, kFnModifyCondOrder, SingleCallback, BodyText(kFnModifyCondOrder, body), window, msg, tag);
}

int DeleteCondOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                    const std::string& condOrderNo) {
  // Takes the batch directly rather than through BeginRequest, building and logging the busy text
  // itself. The page test expects the delete label followed by the busy operation's name.
  RequestSlot* slots = AcquireRequestBatch(DeleteLabel(), 1);
  if (!slots) {
    message = LabelMessage(DeleteLabel(), GBK("，通讯忙：正在%s"), BusyOperationName());
    WriteLogLine("%s", message.c_str());
    return 0;
  }
  return StartRequest(slots, kFnDeleteCondOrder, SingleCallback, RequestText(kFnDeleteCondOrder, {condOrderNo}), window,
                      msg, tag);
}

int ChangeCondOrderState(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                         const std::string& condOrderNo, const std::string& state) {
  // The body is the number followed by the new state; the page test checks "6|0|"-style text,
  // number then state, each ending in '|'.
  RequestSlot* slots = BeginRequest(StateLabel(), 1, message);
  if (!slots) return 0;
  return StartRequest(slots, kFnChangeCondOrderState, SingleCallback,
                      RequestText(kFnChangeCondOrderState, {condOrderNo, state}), window, msg, tag);
}

}  // namespace vk
