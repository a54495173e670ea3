// The shared trading records and their process-wide containers.
//
// Each record is an ordered array of GBK texts, one per reply field (a few
// converted on arrival); the index of a text in its record is how every
// screen and the order engine address it. The worker thread writes a
// container only inside the reply callbacks of its request while it holds
// the batch; the screen reads it after the completion message or the
// synchronous wait.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// One futures contract: ten texts and the close rule.
struct ContractInfo {
  enum Field {
    kExchange = 0, kExchangeName = 1, kContract = 4, kContractName = 5, kLotSize = 6,
    kDeliveryPeriod = 7, kSeat = 8, kPriceTick = 9,
  };
  std::array<std::string, 10> f;
  long closeRule = 0;  // non-zero: a close of today's lots is sent as a plain close
  const std::string& contract() const { return f[kContract]; }
};

struct TradeCodeInfo {
  std::string tradeCode;
  std::string seat;
  std::string exchange;
  bool isDefault = false;
};

// One order: 33 texts.
struct OrderInfo {
  enum Field {
    kExchange = 0, kExchangeName = 1, kOrderNo = 2, kContract = 3, kStatus = 5, kStatusName = 6,
    kBuySell = 7, kBuySellName = 8, kOpenClose = 9, kOpenCloseName = 10, kHedge = 11, kHedgeName = 12,
    kLots = 13, kPrice = 14, kFilledLots = 15, kAvgFillPrice = 16, kRemainingLots = 17, kSystemNo = 18,
    kTradeCode = 19, kOrderTime = 21, kDeclareTime = 22, kCancelTime = 25, kSeat = 27, kUpdateStamp = 29,
    kNote = 30, kCallerNote = 31, kParkedNote = 32,
  };
  static constexpr size_t kFields = 33;
  std::array<std::string, kFields> f;
};

// One fill of today: 21 texts.
struct TradeInfo {
  enum Field {
    kExchange = 0, kExchangeName = 1, kOrderNo = 2, kContract = 3, kBuySell = 5, kBuySellName = 6,
    kOpenClose = 7, kOpenCloseName = 8, kHedge = 9, kHedgeName = 10, kLots = 11, kPrice = 12,
    kTradeCode = 14, kSystemNo = 15, kTradeNo = 16, kDeliveryPeriod = 17, kTradeTime = 18, kSeat = 19,
  };
  static constexpr size_t kFields = 21;
  std::array<std::string, kFields> f;
};

// One fill of an earlier day: 24 texts.
struct HistoryTradeInfo {
  enum Field {
    kOrderNo = 2, kContract = 3, kBuySell = 5, kOpenClose = 7, kHedge = 9, kLots = 11, kPrice = 12,
    kFee = 17, kOtherFee = 18, kNextPageKey = 23,
  };
  static constexpr size_t kFields = 24;
  std::array<std::string, kFields> f;
};

// One position line: 24 texts.
struct PositionInfo {
  enum Field {
    kExchange = 0, kExchangeName = 1, kContract = 2, kHedge = 3, kLongLots = 4, kShortLots = 6,
    kLastPrice = 10, kHedgeName = 11, kFloatingPnl = 12, kTradeCode = 13, kTodayLong = 17,
    kTodayShort = 18, kAvgPositionPrice = 19, kAvgOpenPrice = 20, kBuySell = 21, kDeliveryPeriod = 22,
    kSeat = 23,
  };
  static constexpr size_t kFields = 24;
  std::array<std::string, kFields> f;
};

// The account's funds: 24 texts.
struct FundInfo {
  enum Field {
    kPreviousBalance = 1, kAvailable = 8, kDynamicEquity = 9, kDynamicRisk = 10, kRiskLevel = 11,
    kFees = 12, kFloatingPnl = 13, kClosePnl = 14, kInTransit = 15, kTodayCash = 17, kFrozenFees = 18,
    kFrozenFunds = 19, kMargin = 20, kPledged = 22, kCredit = 23,
  };
  static constexpr size_t kFields = 24;
  std::array<std::string, kFields> f;
};

// One deposit or withdrawal: 11 texts.
struct CashFlowInfo {
  static constexpr size_t kFields = 11;
  std::array<std::string, kFields> f;
};

// Process-wide containers, ordered by arrival.
std::vector<ContractInfo>& ContractTable();
std::vector<TradeCodeInfo>& TradeCodeTable();
std::vector<OrderInfo>& OrderList();
std::vector<TradeInfo>& TradeList();
std::vector<HistoryTradeInfo>& HistoryTradeList();
std::vector<HistoryTradeInfo>& HistoryTradeGroups();
std::vector<PositionInfo>& PositionList();
std::vector<CashFlowInfo>& CashFlowList();
FundInfo& FundRecord();

// Lookups: 1 and a copy, or 0.
int FindContract(std::string_view contract, ContractInfo& out);  // code compared without regard to case
int GetContractAt(size_t index, ContractInfo& out);
int FindOrder(std::string_view orderNo, OrderInfo& out);

// Display texts of the flag codes.
const std::string& BuySellText(std::string_view code);    // "0" 买, else 卖
const std::string& OpenCloseText(std::string_view code);  // "0" 开仓, "1" 平仓, else 平今
const std::string& HedgeText(std::string_view code);      // "0" 投机, else 保值
// Name of an order status flag ("未知状态" for an unknown flag).
const std::string& OrderStatusName(std::string_view flag);
// Orders with flag n, p or a may be cancelled.
bool IsCancellable(std::string_view flag);

// ---- arrival rules -------------------------------------------------------

// "0", "1", anything else "2".
std::string NormalizeOpenClose(std::string_view code);
// The leading decimal number of a price text, written with the price tick's
// precision of `contract` when the contract table has it, else with its own
// digits ("3120.50" -> "3120.5", "" -> "0"; tick 0.02: "480.5" -> "480.50").
std::string PriceText(std::string_view text, std::string_view contract);
// value x 10^decimals, plus 0.5, rounded down, divided back; written with
// `decimals` (2 or 4) digits after the point. Exact and locale-independent.
std::string RoundedAmount(std::string_view text, int decimals);

// Row parsers: the record a reply row fills.
ContractInfo ContractFromRow(std::string_view row);       // 5008
TradeCodeInfo TradeCodeFromRow(std::string_view row);     // 5300
OrderInfo OrderFromRow(std::string_view row);             // 5009
TradeInfo TradeFromRow(std::string_view row);             // 5003
HistoryTradeInfo HistoryTradeFromRow(std::string_view row);  // 5403
PositionInfo PositionFromRow(std::string_view row);       // 5004
FundInfo FundFromReply(std::string_view reply);           // 5002
CashFlowInfo CashFlowFromRow(std::string_view row);       // 5006

}  // namespace vk
