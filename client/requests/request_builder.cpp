/*
 * Shared steps that every request goes through. BeginRequest takes the batch. RequestText,
 * FillSlot and AddressSlot prepare a slot. StartRequest or RunSyncRequest launches it.
 * HandleSingleReply and HandleRowReply turn the worker's callbacks into a result, driven by a
 * ReplyFlow. The Labelled*Flow builders only compose the texts, and the handlers read them. Each
 * handler path that ends the answer goes through CompleteSlot, either directly or through Fail.
 */
#include "client/requests/request_builder.h"

#include <cstring>

#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "platform/gbk.h"

namespace vk {
namespace {

// Marks the slot failed with `status`. It builds the message through LabelMessage with an empty
// label, because the formats built in these files already begin with their label. It logs the
// message only when the flow asks, then clears the result and completes the slot.
void Fail(RequestSlot& slot, const ReplyFlow& flow, int16_t status, std::string_view format, std::string_view arg) {
  slot.status = status;
  SetSlotMessage(slot, LabelMessage("", format, arg));
  if (flow.logFailures) WriteLogLine("%s", slot.message);
  slot.result = nullptr;
  CompleteSlot(slot);
}

}  // namespace

RequestSlot* BeginRequest(std::string_view label, int count, std::string& message) {
  RequestSlot* slots = AcquireRequestBatch(label, count);
  if (!slots) ReportLinkBusy(label, message);
  return slots;
}

// Each body field is closed by '|', so an empty field still adds one separator. For example,
// RequestText(n, {"", "x"}) gives the header followed by "|x|".
std::string RequestText(int functionNo, std::initializer_list<std::string_view> body) {
  std::string text = BuildRequestHeader(std::to_string(functionNo));
  for (auto field : body) {
    text += field;
    text += '|';
  }
  return text;
}

void FillSlot(RequestSlot& slot, int functionNo, ReplyCallback callback, const std::string& text) {
  slot.functionNo = static_cast<uint16_t>(functionNo);
  slot.callback = callback;
  // A text that does not fit fills the whole area without its NUL, which
  // the worker refuses as too long instead of sending a cut request.
  size_t len = std::min(text.size(), sizeof slot.requestText);
  std::memcpy(slot.requestText, text.data(), len);
  if (len < sizeof slot.requestText) slot.requestText[len] = '\0';
}

void AddressSlot(RequestSlot& slot, MessageTarget* window, unsigned message, uint16_t tag) {
  slot.notifyWindow = window;
  slot.notifyMessage = static_cast<uint16_t>(message);
  slot.callerTag = tag;
}

ReplyFlow LabelledFlow(const std::string& label) {
  ReplyFlow f;
  f.errorFormat = label + GBK("时，发生错误：%s");
  f.refusalFormat = label + GBK("时，出错：%s");
  f.logFailures = true;
  return f;
}

ReplyFlow LabelledQueryFlow(const std::string& label) {
  ReplyFlow f = LabelledFlow(label);
  // A refusal in a multi-row query reads like a link error, not with the "出错" wording.
  f.refusalFormat = f.errorFormat;
  f.noDataText = label + GBK("时，没有数据！");
  return f;
}

ReplyFlow LabelledDeleteFlow(const std::string& label) {
  ReplyFlow f;
  f.errorFormat = label + GBK("，发生错误：%s");
  f.refusalFormat = label + GBK("，出错：%s");
  f.logFailures = true;
  return f;
}

int StartRequest(RequestSlot* slots, int functionNo, ReplyCallback callback, const std::string& text,
                 MessageTarget* window, unsigned msg, uint16_t tag) {
  FillSlot(slots[0], functionNo, callback, text);
  AddressSlot(slots[0], window, msg, tag);
  RunRequestBatch();
  // Assumes BeginRequest already succeeded, so it always reports 1.
  return 1;
}

int RunSyncRequest(RequestSlot* slots, std::string& message) {
  RunBatchAndWait(slots, 1);
  if (slots[0].status == kSlotOk) return 1;
  message = slots[0].message;
  return 0;
}

int HandleSingleReply(RequestSlot& slot, const ReplyFlow& flow) {
  if (slot.status != kSlotOk) {
    Fail(slot, flow, slot.status, flow.errorFormat, slot.message);
    return 0;
  }
  // The link worked but the reply itself says no. Reply field 6 carries the text that fills the
  // refusal format.
  if (!IsReplySuccess(slot.replyText)) {
    Fail(slot, flow, kSlotRefused, flow.refusalFormat, GetField(slot.replyText, 6));
    return 0;
  }
  if (flow.onReply) flow.onReply(slot);
  // A flow without onDone completes with a null result, even on success.
  slot.result = flow.onDone ? flow.onDone(slot) : nullptr;
  CompleteSlot(slot);
  // A single reply never asks the worker for more, so every path returns 0.
  return 0;
}

int HandleRowReply(RequestSlot& slot, const ReplyFlow& flow) {
  auto end = [&] {
    if (flow.onEnd) flow.onEnd(slot);
  };
  if (slot.status != kSlotOk) {
    // onEnd runs before Fail, so the flow's clean-up is done before the caller is notified.
    end();
    Fail(slot, flow, slot.status, flow.errorFormat, slot.message);
    return 0;
  }
  if (slot.rowsTaken == 0) {
    // The head: refusal, no rows, or the row count (the worker's rule).
    if (TakeMultiRowHead(slot, "", flow.refusalFormat, flow.noDataText)) return 1;
    // On no data or a refusal the message is logged when the flow logs every failure. A plain
    // no-data answer is logged only when logNoData is set.
    if (flow.logFailures || (slot.status == kSlotNoData && flow.logNoData)) WriteLogLine("%s", slot.message);
    slot.result = nullptr;
    end();
    CompleteSlot(slot);
    return 0;
  }
  if (flow.onReply) flow.onReply(slot);
  // Returning 1 keeps the slot open for the next row. onDone runs only after the last row.
  if (NextRowFollows(slot)) return 1;
  slot.result = flow.onDone ? flow.onDone(slot) : nullptr;
  end();
  CompleteSlot(slot);
  return 0;
}

}  // namespace vk
