// Function numbers of the back-end services and codes of the pushed records,
// by name. Every request is written with these names on both sides, so one
// search for a name finds a request's whole path: builder, worker route,
// broker handler, reply layout.
#pragma once

namespace vk {

// ---- requests --------------------------------------------------------------

// Login and reference data.
constexpr int kFnServerVersion = 3001;       // answered by the client itself
constexpr int kFnLogin = 5001;
constexpr int kFnLogout = 5461;
constexpr int kFnQueryContracts = 5008;
constexpr int kFnQueryTradeCodes = 5300;

// Orders and account queries.
constexpr int kFnPlaceOrder = 5011;
constexpr int kFnCancelOrder = 5012;
constexpr int kFnQueryOrders = 5009;
constexpr int kFnQueryTrades = 5003;
constexpr int kFnQueryHistoryTrades = 5403;
constexpr int kFnQueryPositions = 5004;
constexpr int kFnQueryFunds = 5002;
constexpr int kFnQueryCashFlows = 5006;
constexpr int kFnQueryOpenableLots = 5304;   // first half of the quantity query
constexpr int kFnQueryClosableLots = 5468;   // second half: available funds, closable, closable today

// Quotes.
constexpr int kFnQueryQuote = 5007;
constexpr int kFnRegisterOrderQuotes = 5450;

// Stop-loss/take-profit orders.
constexpr int kFnPlaceStopOrder = 5473;
constexpr int kFnQueryStopOrders = 5474;
constexpr int kFnModifyStopOrder = 5475;
constexpr int kFnDeleteStopOrder = 5476;

// Settlement statement and notices.
constexpr int kFnQueryNotices = 5470;
constexpr int kFnConfirmStatement = 5471;
constexpr int kFnQueryStatement = 5472;

// Conditional orders.
constexpr int kFnPlaceCondOrder = 5477;
constexpr int kFnQueryCondOrders = 5478;
constexpr int kFnModifyCondOrder = 5479;
constexpr int kFnDeleteCondOrder = 5480;
constexpr int kFnChangeCondOrderState = 5481;

// Parked orders.
constexpr int kFnPlaceParkedOrder = 5464;
constexpr int kFnQueryParkedOrders = 5465;
constexpr int kFnDeleteParkedOrder = 5466;
constexpr int kFnSendParkedOrder = 5467;

// Bank-futures transfers.
constexpr int kFnTransfer = 5301;
constexpr int kFnQueryBankAccounts = 5302;
constexpr int kFnQueryTransfers = 5303;
constexpr int kFnQueryTransferable = 5402;

// Reserved withdrawals.
constexpr int kFnPlaceReservation = 5307;
constexpr int kFnCancelReservation = 5308;
constexpr int kFnQueryReservations = 5309;
constexpr int kFnQueryWithdrawalAccounts = 5310;

// Password changes.
constexpr int kFnChangeTradingPassword = 5013;
constexpr int kFnChangeFundsPassword = 5014;

// A continuation record of a multi-row query carries this function number.
constexpr int kFnContinuation = 0;

// ---- commands between client instances (command line) ----------------------

constexpr int kCmdStartAndOrder = 1001;  // start, log in, hand over an order
constexpr int kCmdQuit = 1002;

// ---- pushed records (field 4) ------------------------------------------------

constexpr int kPushQuote = 15001;
constexpr int kPushOrderReport = 15002;
constexpr int kPushCancelReport = 15004;
constexpr int kPushTradeReport = 15005;
constexpr int kPushNotice = 15006;
constexpr int kPushMessage = 15007;

// ---- reply codes -------------------------------------------------------------

// Code 999 in field 5 of a refused reply: the link between the middleware
// and the back end failed.
constexpr int kCodeLinkError = 999;

// ---- routes ------------------------------------------------------------------

// How a request travels: answered by the client itself, through the
// middleware's open (login) or close (logout) call, as one reply, or as a
// head reply followed by one continuation call per row.
enum class FunctionRoute { Undefined, Local, Login, Single, MultiRow, Logout };
FunctionRoute RouteOf(int functionNo);

// Requests whose field 9 holds a second secret (a new password, the bank
// password): masked in traces like the header's password.
bool CarriesSecondSecret(int functionNo);

}  // namespace vk
