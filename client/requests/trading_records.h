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
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/flags.h"
#include "protocol/layouts.h"

namespace vk {

// One futures contract: ten texts and the close rule.
struct ContractInfo : ContractLayout {
  std::array<std::string, kFields> f;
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
struct OrderInfo : OrderLayout {
  std::array<std::string, kFields> f;
};

// One fill of today: 21 texts.
struct TradeInfo : TradeLayout {
  std::array<std::string, kFields> f;
};

// One fill of an earlier day: 24 texts.
struct HistoryTradeInfo : HistoryTradeLayout {
  std::array<std::string, kFields> f;
};

// One position line: 24 texts.
struct PositionInfo : PositionLayout {
  std::array<std::string, kFields> f;
};

// The account's funds: 24 texts.
struct FundInfo : FundLayout {
  std::array<std::string, kFields> f;
};

// One deposit or withdrawal: 11 texts.
struct CashFlowInfo : CashFlowLayout {
  std::array<std::string, kFields> f;
};

// Process-wide containers, ordered by arrival.
std::vector<ContractInfo>& ContractTable();
std::vector<TradeCodeInfo>& TradeCodeTable();
std::vector<OrderInfo>& OrderList();
std::vector<TradeInfo>& TradeList();
// Held by whoever touches TradeList: the trade query's reply callback on the
// worker thread appends to it while pushed fills join it on the
// user-interface thread.
std::mutex& TradeListMutex();
// The same for OrderList: the order query's and the cancel-all's reply
// callbacks change it on the worker thread while order updates merge into
// it on the user-interface thread. Never held across a call that waits.
std::mutex& OrderListMutex();
std::vector<HistoryTradeInfo>& HistoryTradeList();
std::vector<HistoryTradeInfo>& HistoryTradeGroups();
std::vector<PositionInfo>& PositionList();
// Held by whoever touches PositionList: the position query's reply callback
// refills it on the worker thread (also during the resync after a
// reconnection) while the positions page draws, sorts and double-clicks.
std::mutex& PositionListMutex();
std::vector<CashFlowInfo>& CashFlowList();
FundInfo& FundRecord();

// Lookups: 1 and a copy, or 0.
int FindContract(std::string_view contract, ContractInfo& out);  // code compared without regard to case
int GetContractAt(size_t index, ContractInfo& out);
int FindOrder(std::string_view orderNo, OrderInfo& out);  // takes OrderListMutex()

// The display texts of the flag codes and the order status names are in
// protocol/flags.h (BuySellText, OpenCloseText, HedgeText, OrderStatusName,
// IsCancellable).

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
