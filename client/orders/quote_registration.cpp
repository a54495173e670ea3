/*
 * Sends the three forms of the order-quote registration request, each synchronously through a
 * single slot. Run takes the batch, fills it with the item text, the mode and a trailing "1", and
 * waits for the reply. Each form has its own ReplyFlow, built once, whose label starts its error
 * and refusal texts.
 */
#include "client/orders/quote_registration.h"

#include "client/requests/request_builder.h"
#include "platform/gbk.h"
#include "protocol/functions.h"

namespace vk {
namespace {

ReplyFlow Flow(const std::string& label) {
  ReplyFlow s;
  s.errorFormat = label + GBK("时，发生错误：%s");
  s.refusalFormat = label + GBK("时，出错：%s");
  s.logFailures = true;
  return s;
}

const ReplyFlow& RegisterFlow() { static const ReplyFlow s = Flow(GBK("注册委托行情")); return s; }
const ReplyFlow& UnregisterFlow() { static const ReplyFlow s = Flow(GBK("注销委托行情")); return s; }
const ReplyFlow& ListFlow() { static const ReplyFlow s = Flow(GBK("注册委托行情(多条)")); return s; }

int Run(const std::string& batchName, const std::string& busyLabel, ReplyCallback callback, const std::string& items,
        const char* mode, std::string& message) {
  // The list form's busy text is that of a single registration.
  RequestSlot* slots = AcquireRequestBatch(batchName, 1);
  // When another batch holds the link, nothing is sent: the call returns 0 with the busy text in
  // `message`.
  if (!slots) {
    ReportLinkBusy(busyLabel, message);
    return 0;
  }
  FillSlot(slots[0], kFnRegisterOrderQuotes, callback, RequestText(kFnRegisterOrderQuotes, {items, mode, "1"}));
  // The wait's result is passed back unchanged; on failure `message` holds the flow's error or
  // refusal text.
  return RunSyncRequest(slots, message);
}

}  // namespace

int RegisterOrderQuote(const std::string& exchange, const std::string& contract, std::string& message) {
  return Run(GBK("注册委托行情"), GBK("注册委托行情"),
             [](RequestSlot* s) { return HandleSingleReply(*s, RegisterFlow()); }, exchange + "," + contract, "-2",
             message);
}

int UnregisterOrderQuote(const std::string& exchange, const std::string& contract, std::string& message) {
  return Run(GBK("注销委托行情"), GBK("注销委托行情"),
             [](RequestSlot* s) { return HandleSingleReply(*s, UnregisterFlow()); }, exchange + "," + contract,
             "-3", message);
}

int RegisterOrderQuoteList(const std::vector<std::pair<std::string, std::string>>& items, std::string& message) {
  std::string list;
  // Every item ends with ";", so two items give "SHFE,CU2701;DCE,M2705;" and an empty list gives
  // an empty text.
  for (const auto& [exchange, contract] : items) list += exchange + "," + contract + ";";
  return Run(GBK("注册委托行情(多条)"), GBK("注册委托行情"),
             [](RequestSlot* s) { return HandleSingleReply(*s, ListFlow()); }, list, "-1", message);
}

}  // namespace vk
