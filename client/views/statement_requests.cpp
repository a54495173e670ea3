/*
 * Runs three start-up requests, each as a one-slot synchronous request: the settlement statement
 * query, the statement confirmation and the important notices query. Each request has a lazily
 * built ReplyFlow that holds its message wordings and, for the two queries, a reply handler. The
 * handlers write into shared state that the request function clears before the run and reads once
 * RunSyncRequest returns: StatementLines for the statement, g_noticeText for the notice.
 */
#include "client/views/statement_requests.h"

#include "client/link/message_record.h"
#include "client/requests/request_builder.h"
#include "platform/gbk.h"
#include "protocol/functions.h"

namespace vk {
namespace {

std::string g_noticeText;  // reply field 5 of the last 5470, read after the wait

const ReplyFlow& StatementFlow() {
  static const ReplyFlow flow = [] {
    ReplyFlow s;
    // Both formats carry the same wording, so a refusal reads like a link error.
    s.errorFormat = GBK("查询结算单时，发生错误：%s");
    s.refusalFormat = GBK("查询结算单时，发生错误：%s");
    s.noDataText = GBK("查询结算单时，没有数据！");
    s.logFailures = true;  // the no-data text too: the list is empty then
    // Appends field 4 of the reply untouched, spaces included; with several row replies the lines
    // follow in arrival order.
    s.onReply = [](RequestSlot& slot) { StatementLines().push_back(GetField(slot.replyText, 4)); };
    return s;
  }();
  return flow;
}

const ReplyFlow& ConfirmFlow() {
  static const ReplyFlow flow = [] {
    ReplyFlow s;
    s.errorFormat = GBK("确认结算单时，发生错误：%s");
    s.refusalFormat = GBK("确认结算单时，出错：%s");
    s.logFailures = true;
    return s;
  }();
  return flow;
}

const ReplyFlow& NoticeFlow() {
  static const ReplyFlow flow = [] {
    ReplyFlow s;
    s.errorFormat = GBK("查询重要通知时，发生错误：%s");
    s.refusalFormat = GBK("查询重要通知时，出错：%s");
    s.logFailures = true;
    s.onReply = [](RequestSlot& slot) { g_noticeText = GetField(slot.replyText, 5); };
    return s;
  }();
  return flow;
}

int StatementCallback(RequestSlot* s) { return HandleRowReply(*s, StatementFlow()); }

}  // namespace

std::vector<std::string>& StatementLines() {
  static std::vector<std::string> lines;
  return lines;
}

int QueryStatement(const std::string& kind, std::string& message) {
  const std::string& label = GBK("查询结算单");
  RequestSlot* slots = BeginRequest(label, 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnQueryStatement, StatementCallback, RequestText(kFnQueryStatement, {kind, ""}));
  // Cleared after the slot is filled but before the run, so afterwards the list holds only this
  // query's lines and is empty when the reply had no data.
  StatementLines().clear();
  return RunSyncRequest(slots, message);
}

int ConfirmStatement(std::string& message) {
  RequestSlot* slots = BeginRequest(GBK("确认结算单"), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnConfirmStatement, [](RequestSlot* s) { return HandleSingleReply(*s, ConfirmFlow()); },
           RequestText(kFnConfirmStatement, {}));
  return RunSyncRequest(slots, message);
}

int QueryNotices(std::string& text, std::string& message) {
  RequestSlot* slots = BeginRequest(GBK("查询重要通知"), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnQueryNotices, [](RequestSlot* s) { return HandleSingleReply(*s, NoticeFlow()); },
           RequestText(kFnQueryNotices, {}));
  // Cleared before the run; `text` is written only on success, so a failed call leaves the
  // caller's text as it was.
  g_noticeText.clear();
  if (!RunSyncRequest(slots, message)) return 0;
  text = g_noticeText;
  return 1;
}

}  // namespace vk
