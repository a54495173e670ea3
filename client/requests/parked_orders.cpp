#include "client/requests/parked_orders.h"

#include "client/link/message_record.h"
#include "client/requests/request_builder.h"
#include "platform/gbk.h"

namespace vk {
namespace {

const std::string& ParkLabel() { return GBK("预埋下单"); }

const ReplyFlow& ParkFlow() {
  static const ReplyFlow flow = [] {
    ReplyFlow f;
    f.errorFormat = ParkLabel() + GBK("时，发生错误：%s");
    f.refusalFormat = ParkLabel() + GBK("时，出错：%s");
    f.logFailures = true;
    f.onDone = [](RequestSlot& slot) -> void* {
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
    ReplyFlow f;
    f.errorFormat = QueryLabel() + GBK("时，发生错误：%s");
    f.refusalFormat = f.errorFormat;
    f.noDataText = QueryLabel() + GBK("时，没有数据！");
    f.logFailures = true;
    f.onReply = [](RequestSlot& slot) { ParkedOrderList().push_back(ParkedOrderFromRow(slot.replyText)); };
    f.onDone = [](RequestSlot&) -> void* { return &ParkedOrderList(); };
    return f;
  }();
  return flow;
}

int QueryCallback(RequestSlot* s) { return HandleRowReply(*s, QueryFlow()); }

ParkedOrderInfo FromFields(std::string_view record, int first) {
  ParkedOrderInfo p;
  RecordReader r(record);
  for (size_t k = 0; k < ParkedOrderInfo::kFields; ++k) p.f[k] = r.Trimmed(static_cast<int>(k) + first);
  p.f[ParkedOrderInfo::kOpenClose] = NormalizeOpenClose(p.f[ParkedOrderInfo::kOpenClose]);
  return p;
}

}  // namespace

std::vector<ParkedOrderInfo>& ParkedOrderList() {
  static std::vector<ParkedOrderInfo> list;
  return list;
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
  RequestSlot* slots = BeginRequest(QueryLabel(), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnQueryParkedOrders, QueryCallback, RequestText(kFnQueryParkedOrders, {"", ""}));
  AddressSlot(slots[0], window, msg, tag);
  ParkedOrderList().clear();
  RunRequestBatch();
  return 1;
}

int ParkOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const OrderRequest& o) {
  RequestSlot* slots = BeginRequest(ParkLabel(), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnPlaceParkedOrder, ParkCallback,
           RequestText(kFnPlaceParkedOrder, {o.exchange, o.seat, o.tradeCode, o.contract, o.buySell, o.openClose,
                                             o.hedge, o.quantity, o.price, ""}));
  AddressSlot(slots[0], window, msg, tag);
  RunRequestBatch();
  return 1;
}

}  // namespace vk
