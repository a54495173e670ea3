// Building blocks shared by every request of the client: taking the batch,
// filling a slot, running a synchronous request, and the two standard reply
// flows (single reply, multi-row) driven by a description of the request's
// texts and what it does with its reply.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "client/link/request_worker.h"

namespace vk {

// Takes the batch for `label`; on a busy link writes label + "时，通讯忙：正在%s"
// into `message` (and the log) and returns null.
RequestSlot* BeginRequest(std::string_view label, int count, std::string& message);
// Header for `functionNo` followed by the body fields, each closed by '|'.
std::string RequestText(int functionNo, std::initializer_list<std::string_view> body);
// Function number, callback and request text. A text longer than 2,047
// bytes is not cut: the worker refuses it unsent.
void FillSlot(RequestSlot& slot, int functionNo, ReplyCallback callback, const std::string& text);
void AddressSlot(RequestSlot& slot, MessageTarget* window, unsigned message, uint16_t tag);
// Runs a one-slot batch, waits for its callback, releases the batch; on
// failure copies the slot's message into `message`. 1 or 0.
int RunSyncRequest(RequestSlot* slots, std::string& message);

// How a request reports and what it does with its reply.
struct ReplyFlow {
  std::string errorFormat;    // link error, e.g. "查询结算单时，发生错误：%s"
  std::string refusalFormat;  // reply field 4 not "Y", formatted with field 6
  std::string noDataText;     // multi-row: the head announces 0 rows
  bool logFailures = false;   // write every failure text to the trace log
  bool logNoData = false;     // write the no-data text to the trace log
  // Multi-row: called for each row reply. Single reply: called on success.
  void (*onReply)(RequestSlot& slot) = nullptr;
  // Called once on success, after the last row; returns the slot's result.
  void* (*onDone)(RequestSlot& slot) = nullptr;
  // Multi-row: called once when the answer is over (after the last row, or
  // on no rows, a refusal or a failure), before the caller is told.
  void (*onEnd)(RequestSlot& slot) = nullptr;
};

// The texts of a request named by `label` (e.g. "条件下单"): a link error
// reads "<label>时，发生错误：%s", a refusal "<label>时，出错：%s"; every
// failure is logged.
ReplyFlow LabelledFlow(const std::string& label);
// A multi-row query: a refusal is worded like a link error, and an empty
// answer reads "<label>时，没有数据！".
ReplyFlow LabelledQueryFlow(const std::string& label);
// A delete request's texts, which have no "时" after the label:
// "<label>，发生错误：%s" and "<label>，出错：%s".
ReplyFlow LabelledDeleteFlow(const std::string& label);

// Fills and addresses the first slot of a one-slot batch taken with
// BeginRequest and starts it; the reply arrives through `callback`. 1.
int StartRequest(RequestSlot* slots, int functionNo, ReplyCallback callback, const std::string& text,
                 MessageTarget* window, unsigned msg, uint16_t tag);

// Standard flows; each ends the slot with CompleteSlot (signal or notify +
// release) and returns what the worker expects.
int HandleSingleReply(RequestSlot& slot, const ReplyFlow& flow);
int HandleRowReply(RequestSlot& slot, const ReplyFlow& flow);

}  // namespace vk
