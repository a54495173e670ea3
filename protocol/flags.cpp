/*
 * Maps the flag codes of trading records to their GBK display names. Codes it does not recognise
 * get a fixed unknown name or the last listed choice.
 */
#include "protocol/flags.h"

#include "platform/gbk.h"

namespace vk {

const std::string& OrderStatusName(char flag) {
  switch (flag) {
    case kStatusWaiting: return GBK("等待报入");
    case kStatusSending: return GBK("正在报入");
    case kStatusAccepted: return GBK("已经报入");
    case kStatusPartFilled: return GBK("部分成交");
    case kStatusFilled: return GBK("全部成交");
    case kStatusCancelPending: return GBK("等待撤除");
    case kStatusPartCancelled: return GBK("部分撤单");
    case kStatusCancelled: return GBK("全部撤单");
    case kStatusExchangeCancelled: return GBK("交易所撤单");
    case kStatusError: return GBK("错误委托");
    default: return GBK("未知状态");
  }
}

const std::string& OrderStatusName(std::string_view flag) {
  // A flag of any length other than one, empty included, is unknown.
  return flag.size() == 1 ? OrderStatusName(flag[0]) : GBK("未知状态");
}

bool IsCancellable(std::string_view flag) {
  static constexpr char kCancellable[] = {kStatusWaiting, kStatusPartFilled, kStatusAccepted};
  // A multi-letter flag is found only as a run inside the table, such as "pa"; a one-letter flag
  // is found when it is n, p or a.
  return std::string_view(kCancellable, sizeof kCancellable).find(flag) != std::string_view::npos;
}

const std::string& BuySellText(std::string_view code) { return code == kBuy ? GBK("买") : GBK("卖"); }

const std::string& OpenCloseText(std::string_view code) {
  if (code == kOpen) return GBK("开仓");
  if (code == kClose) return GBK("平仓");
  return GBK("平今");
}

const std::string& HedgeText(std::string_view code) { return code == kSpeculation ? GBK("投机") : GBK("保值"); }

}  // namespace vk
