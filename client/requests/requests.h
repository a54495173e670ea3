// Requests of login, reference data, orders and account queries.
//
// Synchronous operations (login, version, logout, contracts, trading codes)
// wait for their reply and return 1 or 0 with the text to show in
// `message`. Asynchronous operations take the window, message number and
// caller tag that learn of the completion, return 1 once the batch is
// running (0 with the busy text otherwise), and their reply callbacks fill
// the shared containers or a result block before the window is told.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "client/link/request_worker.h"
#include "client/requests/session.h"
#include "client/requests/trading_records.h"
#include "verlift/verlift.h"

namespace vk {

// ---- login and reference data --------------------------------------------

struct LoginInfo {
  enum Field {
    kCustomerName = 0, kRiskDegree = 1, kStateCode = 3, kStateText = 4, kStateLabel = 5, kTradingDate = 6,
    kLastLoginIp = 7, kLastLoginDate = 8, kLastLoginTime = 9, kLastLoginChannel = 10, kSettlementMode = 11,
    kSettlementDone = 12, kNoticeFlag = 13, kLimitsText = 14, kRightsText = 15, kBackOfficeVersion = 16,
  };
  static constexpr size_t kFields = 17;
  std::array<std::string, kFields> f;
};

struct ServerVersionInfo {
  std::string systemName;
  VersionEntry versions[4];  // latest, oldest usable, kind boundary, oldest upgradable
  int numbers[3] = {0, 0, 0};
  std::string serverAddress;
  int serverPort = 0;
  std::string flags[2];
  std::string upgradeNotes;
};

// "6.1.2004.0709" -> major 6, minor 1, issue text "2004".
VersionEntry ParseVersionText(std::string_view text);
// "%d.%d.%s"
std::string VersionText(const VersionEntry& v);

// Fills LoginInfo from a 5001 reply (today's date, as "YYYYMMDD", when the
// reply has none) and derives the state text and label.
void LoginInfoFromReply(std::string_view reply, LoginInfo& info, const std::string& today);

int RequestLogin(const std::string& clientIdText, LoginInfo& info, std::string& message);
int RequestServerVersion(const std::string& systemCode, ServerVersionInfo& info, std::string& message);
// `replyOut` (may be null) receives reply field 5.
int RequestLogout(const std::string& durationText, std::string* replyOut, std::string& message);
int QueryContracts(std::string& message);
int QueryTradeCodes(std::string& message);

// ---- orders and account queries (asynchronous) ---------------------------

// Result of 5011 (shared with sending a parked order, which writes field 32).
OrderInfo& PlaceOrderResult();
// The order of a 5011 reply (also the reply of sending a parked order):
// fields 0 to 28, open/close normalised; fields 29 to 32 empty.
OrderInfo OrderFromPlaceReply(std::string_view reply);
// Result of 5012: order number, seat, status flag, status name, order lots,
// remaining lots, filled lots, average fill price, cancel time.
std::array<std::string, 9>& CancelResult();
// Result of the quantity query: available funds, openable, closable,
// closable-today lots.
std::array<std::string, 4>& QuantityInfo();

struct OrderRequest {
  std::string exchange, seat, tradeCode, contract, buySell, openClose, hedge, price, quantity;
  std::string note;  // travels in the slot, comes back in PlaceOrderResult
};

int PlaceOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const OrderRequest& order);
int CancelOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const std::string& orderNo,
                const std::string& seat);
int CancelAllOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message);
int QueryOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message);
int QueryTrades(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message);
int QueryHistoryTrades(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                       const std::string& startDate, const std::string& endDate, const std::string& pageKey,
                       const std::string& pageSize, const std::string& flag);
int QueryPositions(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message);
int QueryFunds(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const std::string& text);
int QueryCashFlows(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                   const std::string& startDate, const std::string& endDate, const std::string& direction,
                   const std::string& text);
int QueryQuantities(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                    const std::string& exchange, const std::string& seat, const std::string& tradeCode,
                    const std::string& contract, const std::string& buySell, const std::string& hedge,
                    const std::string& price);

// Tells a controlling program (the command-line interface) how an order it
// handed over ended: `outcome` is an OrderOutcome (order_outcomes.h): 0 not
// placed, 1 placed, 2 unknown until the account has been read again (then
// 0 or 1 follows). The command-line interface installs the hook; without
// one nothing happens.
using OrderOutcomeHook = std::function<void(int outcome, const std::string& note)>;
void SetOrderOutcomeHook(OrderOutcomeHook hook);
void ReportOrderOutcome(int outcome, const std::string& note);

// The account read again after a reconnection (client/orders
// AccountResync): 5009 and 5003 whose rows go into these containers instead
// of OrderList() and TradeList(), which stay as they are, so the caller
// merges the rows through the lists' single entries. Filled by the reply
// callbacks before the window is told; read while handling the message.
std::vector<OrderInfo>& QueriedOrderRows();
std::vector<TradeInfo>& QueriedTradeRows();
int QueryOrderRows(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message);
int QueryTradeRows(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message);

// Merges one 5403 row into the history groups (exposed for tests).
void MergeHistoryGroup(std::vector<HistoryTradeInfo>& groups, const HistoryTradeInfo& row);

}  // namespace vk
