// Flag codes of the shared trading records and their display names (GBK).
#pragma once

#include <string>
#include <string_view>

namespace vk {

// Order status flags (one letter).
constexpr char kStatusWaiting = 'n';           // 等待报入
constexpr char kStatusSending = 's';           // 正在报入
constexpr char kStatusAccepted = 'a';          // 已经报入
constexpr char kStatusPartFilled = 'p';        // 部分成交
constexpr char kStatusFilled = 'c';            // 全部成交
constexpr char kStatusCancelPending = 'f';     // 等待撤除
constexpr char kStatusPartCancelled = 'b';     // 部分撤单
constexpr char kStatusCancelled = 'd';         // 全部撤单
constexpr char kStatusExchangeCancelled = 'q'; // 交易所撤单
constexpr char kStatusError = 'e';             // 错误委托

// The one name table of the status flags: "未知状态" for any other flag.
const std::string& OrderStatusName(char flag);
const std::string& OrderStatusName(std::string_view flag);
// Orders with flag n, p or a may be cancelled. The flag is looked up as a
// text inside "npa", so an empty flag counts as cancellable too (the client
// has always treated a row without a flag that way).
bool IsCancellable(std::string_view flag);

// Buy/sell: "0" buy, anything else sell. Open/close: "0" open, "1" close,
// anything else close today. Speculation/hedge: "0" speculation, anything
// else hedge.
constexpr std::string_view kBuy = "0";
constexpr std::string_view kSell = "1";
constexpr std::string_view kOpen = "0";
constexpr std::string_view kClose = "1";
constexpr std::string_view kCloseToday = "2";
constexpr std::string_view kSpeculation = "0";
constexpr std::string_view kHedge = "1";

const std::string& BuySellText(std::string_view code);    // 买 / 卖
const std::string& OpenCloseText(std::string_view code);  // 开仓 / 平仓 / 平今
const std::string& HedgeText(std::string_view code);      // 投机 / 保值

}  // namespace vk
