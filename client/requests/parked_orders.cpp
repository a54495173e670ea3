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
  ParkedOrderInfo p;
  RecordReader r(reply);
  for (size_t k = 0; k < ParkedOrderInfo::kFields; ++k)
    p.f[k] = r.Trimmed(static_cast<int>(k) + ParkedOrderInfo::kParkReplyFirst);
  p.f[ParkedOrderInfo::kOpenClose] = NormalizeOpenClose(p.f[ParkedOrderInfo::kOpenClose]);
  return p;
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
