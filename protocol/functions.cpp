/*
 * Classifies each back-end function number by how its request travels, and names the requests that
 * carry a second password in the body field.
 */
#include "protocol/functions.h"

namespace vk {

FunctionRoute RouteOf(int functionNo) {
  switch (functionNo) {
    case kFnServerVersion:
      return FunctionRoute::Local;
    case kFnLogin:
      return FunctionRoute::Login;
    case kFnLogout:
      return FunctionRoute::Logout;
    case kFnQueryFunds: case kFnQueryQuote: case kFnPlaceOrder: case kFnCancelOrder:
    case kFnChangeTradingPassword: case kFnChangeFundsPassword: case kFnTransfer: case kFnQueryOpenableLots:
    case kFnPlaceReservation: case kFnCancelReservation: case kFnQueryTransferable: case kFnRegisterOrderQuotes:
    case kFnPlaceParkedOrder: case kFnDeleteParkedOrder: case kFnSendParkedOrder: case kFnQueryNotices:
    case kFnConfirmStatement: case kFnPlaceStopOrder: case kFnModifyStopOrder: case kFnDeleteStopOrder:
    case kFnPlaceCondOrder: case kFnModifyCondOrder: case kFnDeleteCondOrder: case kFnChangeCondOrderState:
      // Requests answered by one reply: single queries, orders and cancellations, password changes
      // and transfers.
      return FunctionRoute::Single;
    case kFnQueryTrades: case kFnQueryPositions: case kFnQueryCashFlows: case kFnQueryContracts:
    case kFnQueryOrders: case kFnQueryTradeCodes: case kFnQueryBankAccounts: case kFnQueryTransfers:
    case kFnQueryReservations: case kFnQueryWithdrawalAccounts: case kFnQueryHistoryTrades:
    case kFnQueryParkedOrders: case kFnQueryClosableLots: case kFnQueryStatement: case kFnQueryStopOrders:
    case kFnQueryCondOrders:
      return FunctionRoute::MultiRow;
    default:
      // Any number not listed is Undefined, including the continuation number 0 and the push
      // codes.
      return FunctionRoute::Undefined;
  }
}

bool CarriesSecondSecret(int functionNo) {
  // Only these three numbers. A 5307 reservation, whose password travels in the header, returns
  // false.
  return functionNo == kFnChangeTradingPassword || functionNo == kFnChangeFundsPassword || functionNo == kFnTransfer;
}

}  // namespace vk
