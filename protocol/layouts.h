// Field positions of the records client and broker share.
//
// Record fields (OrderLayout::kOrderNo ...) index the in-memory records of
// the client (OrderInfo::f) and the broker's field lists of the same
// records. Wire fields (kRowFirst, request fields ...) are record field
// numbers as the grammar counts them, from 1.
#pragma once

#include <cstddef>

namespace vk {

// ---- the common parts ---------------------------------------------------------

// Every request except the version query opens with these eight fields.
struct RequestHeader {
  enum Field : int {
    kMarker = 1,      // "R"
    kClientMac = 2,
    kSequence = 3,
    kFunction = 4,
    kSystemCode = 6,
    kCustomerNo = 7,
    kSecret = 8,      // the login password, or the request's own password
    kBody = 9,        // first field of the function's own data
  };
};

// The login module hands its texts (customer number, password, system
// code) over in 80-byte buffers: at most 79 bytes of each reach a login. A
// trading password longer than this could never be typed at login, so
// neither client nor broker takes one.
constexpr size_t kLoginTextBytes = 79;

// Replies: "A", two uninterpreted fields, the success flag, then either the
// refusal code and text or the data.
struct ReplyLayout {
  enum Field : int { kMarker = 1, kSuccess = 4, kCode = 5, kText = 6, kFirstData = 5, kRowCount = 5 };
};

// Pushed reports: "A|||<code>||<system>|<customer>||" then the data.
struct PushLayout {
  enum Field : int { kMarker = 1, kCode = 4, kSystemCode = 6, kCustomerNo = 7, kFirstData = 9 };
};

// ---- shared records -------------------------------------------------------------

// One contract (10 texts). 5008 rows carry them at the row fields below.
struct ContractLayout {
  enum Field : int {
    kExchange = 0, kExchangeName = 1, kProductCode = 2, kProductName = 3, kContract = 4, kContractName = 5,
    kLotSize = 6, kDeliveryPeriod = 7, kSeat = 8, kPriceTick = 9,
  };
  static constexpr size_t kFields = 10;
  // Row field of record field k.
  static constexpr int kRowField[kFields] = {4, 5, 14, 15, 6, 7, 8, 11, 17, 16};
  // Row fields the record does not keep.
  enum RowField : int {
    kRowLimitPercent = 9, kRowMarginRate = 10, kRowLastTradeDay = 12, kRowFee = 13, kRowMaxOrderLots = 18,
    kRowCloseRule = 19,  // non-zero: today's lots close as a plain close
  };
};

// One trading code of the account: 5300 rows.
struct TradeCodeLayout {
  enum RowField : int { kRowCustomerNo = 4, kRowExchange = 5, kRowTradeCode = 6, kRowIsDefault = 7, kRowSeat = 8 };
};

// One order (33 texts).
struct OrderLayout {
  enum Field : int {
    kExchange = 0, kExchangeName = 1, kOrderNo = 2, kContract = 3, kContractName = 4, kStatus = 5,
    kStatusName = 6, kBuySell = 7, kBuySellName = 8, kOpenClose = 9, kOpenCloseName = 10, kHedge = 11,
    kHedgeName = 12, kLots = 13, kPrice = 14, kFilledLots = 15, kAvgFillPrice = 16, kRemainingLots = 17,
    kSystemNo = 18, kTradeCode = 19, kCustomerNo = 20, kOrderTime = 21, kDeclareTime = 22, kTradingDate = 23,
    kChannel = 24, kCancelTime = 25, kFrozen = 26, kSeat = 27, kDeliveryPeriod = 28, kUpdateStamp = 29,
    kNote = 30, kCallerNote = 31, kParkedNote = 32,
  };
  static constexpr size_t kFields = 33;
  // 5009 rows: record fields 0..28 at row fields 4..32, then the note and
  // the update stamp.
  static constexpr int kRowFirst = 4;
  static constexpr int kRowLastDirect = kDeliveryPeriod;
  static constexpr int kRowNote = 33;
  static constexpr int kRowStamp = 34;
  // 5011 reply: 5 order number, 6 exchange, 7 exchange name, then record
  // fields 3..28 from field 8 on.
  static constexpr int kPlaceReplyOrderNo = 5;
  static constexpr int kPlaceReplyExchange = 6;
  static constexpr int kPlaceReplyExchangeName = 7;
  static constexpr int kPlaceReplyOffset = 5;  // record field k at reply field k + 5
  // Order (15002) and cancel (15004) reports: 9 order number, 10 exchange,
  // 11 exchange name, record fields 3..28 from field 12 on, 38 unused,
  // 39 update stamp, 40 note, 41 the cancel result (cancel reports).
  static constexpr int kReportOrderNo = 9;
  static constexpr int kReportExchange = 10;
  static constexpr int kReportExchangeName = 11;
  static constexpr int kReportOffset = 9;  // record field k at push field k + 9
  static constexpr int kReportStamp = 39;
  static constexpr int kReportNote = 40;
  static constexpr int kReportCancelResult = 41;
};

// One fill of today (21 texts): 5003 rows carry record field k at row
// field k + 4.
struct TradeLayout {
  enum Field : int {
    kExchange = 0, kExchangeName = 1, kOrderNo = 2, kContract = 3, kContractName = 4, kBuySell = 5,
    kBuySellName = 6, kOpenClose = 7, kOpenCloseName = 8, kHedge = 9, kHedgeName = 10, kLots = 11, kPrice = 12,
    kTurnover = 13, kTradeCode = 14, kSystemNo = 15, kTradeNo = 16, kDeliveryPeriod = 17, kTradeTime = 18,
    kSeat = 19, kFee = 20,
  };
  static constexpr size_t kFields = 21;
  static constexpr int kRowFirst = 4;
  // Trade report (15005): 9 exchange, 10 exchange name, 11 order number,
  // 12/13 the order's new status flag and name, 14 contract, 15..21 record
  // fields 4..10, 22 lots, 23 the order's unfilled lots, 24 price, 25 the
  // order's average fill price, 26..33 record fields 13..20, 34 the order's
  // lots, 35 the order's update stamp.
  enum ReportField : int {
    kReportExchange = 9, kReportExchangeName = 10, kReportOrderNo = 11, kReportOrderStatus = 12,
    kReportOrderStatusName = 13, kReportContract = 14, kReportContractName = 15, kReportLots = 22,
    kReportOrderRemaining = 23, kReportPrice = 24, kReportOrderAvgPrice = 25, kReportTurnover = 26,
    kReportTradeNo = 29, kReportTradeTime = 31, kReportSeat = 32, kReportFee = 33, kReportOrderLots = 34,
    kReportOrderStamp = 35,
  };
};

// One fill of an earlier day (24 texts): 5403 rows, record field k at row
// field k + 4.
struct HistoryTradeLayout {
  enum Field : int {
    kOrderNo = 2, kContract = 3, kBuySell = 5, kOpenClose = 7, kHedge = 9, kLots = 11, kPrice = 12,
    kFee = 17, kOtherFee = 18, kNextPageKey = 23,
  };
  static constexpr size_t kFields = 24;
  static constexpr int kRowFirst = 4;
};

// One position line (24 texts): 5004 rows, record field k at row field k + 4.
struct PositionLayout {
  enum Field : int {
    kExchange = 0, kExchangeName = 1, kContract = 2, kHedge = 3, kLongLots = 4, kShortLots = 6,
    kLastPrice = 10, kHedgeName = 11, kFloatingPnl = 12, kTradeCode = 13, kTodayLong = 17,
    kTodayShort = 18, kAvgPositionPrice = 19, kAvgOpenPrice = 20, kBuySell = 21, kDeliveryPeriod = 22,
    kSeat = 23,
  };
  static constexpr size_t kFields = 24;
  static constexpr int kRowFirst = 4;
};

// The account's funds (24 texts): 5002 reply, record fields 1..23 at reply
// fields 6..28, record field 0 at reply field 29.
struct FundLayout {
  enum Field : int {
    kCurrency = 0, kPreviousBalance = 1, kAvailable = 8, kDynamicEquity = 9, kDynamicRisk = 10,
    kRiskLevel = 11, kFees = 12, kFloatingPnl = 13, kClosePnl = 14, kInTransit = 15, kTodayCash = 17,
    kFrozenFees = 18, kFrozenFunds = 19, kMargin = 20, kPledged = 22, kCredit = 23,
  };
  static constexpr size_t kFields = 24;
  static constexpr int kReplyCustomerNo = 5;
  static constexpr int kReplyOffset = 5;  // record field k (1..23) at reply field k + 5
  static constexpr int kReplyCurrency = 29;
};

// One deposit or withdrawal (11 texts): 5006 rows, record field k at row
// field k + 4.
struct CashFlowLayout {
  enum Field : int { kDate = 0, kSerial = 1, kWithdrawal = 2, kDeposit = 3, kSummary = 4, kCurrency = 6, kBank = 9 };
  static constexpr size_t kFields = 11;
  static constexpr int kRowFirst = 4;
};

// One quote: 5007 replies carry its values from field 5, 15001 pushes from
// field 9, in the same order.
struct QuoteLayout {
  enum Value : int {
    kExchange = 0, kExchangeName = 1, kContract = 2, kContractName = 3, kOpen = 4, kHigh = 5, kLow = 6,
    kPreSettle = 7, kLast = 8, kVolume = 9, kTurnover = 10, kChange = 11, kBid = 12, kAsk = 13, kBidVolume = 14,
    kAskVolume = 15, kUpper = 16, kLower = 17, kPreClose = 18, kAverage = 20, kUpdateTime = 21,
    kOpenInterest = 22,
  };
  static constexpr size_t kValues = 23;
  static constexpr int kReplyFirst = 5;
  static constexpr int kPushFirst = 9;
};

// One stop-loss/take-profit order (24 texts). Fields 4, 5, 8, 9, 11 and 14
// are the back end's own: carried, never shown.
struct StopOrderLayout {
  enum Field : int {
    kStopNo = 0, kOpenOrderNo = 1, kStopLoss = 2, kTakeProfit = 3, kCloseMethod = 6, kReverseTicks = 7,
    kTriggerTime = 10, kState = 12, kCondOrderNo = 13, kExchange = 15, kSeat = 16, kTradeCode = 17,
    kContract = 18, kBuySell = 19, kOpenClose = 20, kHedge = 21, kOpenLots = 22, kOpenPrice = 23,
  };
  static constexpr size_t kFields = 24;
  // 5474 rows: field 0 at row field 4, fields 1..23 at row fields 8..30.
  static constexpr int kRowStopNo = 4;
  static constexpr int kRowOffset = 7;  // record field k (k >= 1) at row field k + 7
  // 5473 and 5475 replies: field 0 at reply field 5, fields 1..23 at reply
  // fields 9..31. 5476 reply: the deleted stop-order number at field 5.
  static constexpr int kReplyStopNo = 5;
  static constexpr int kReplyOffset = 8;  // record field k (k >= 1) at reply field k + 8
  static constexpr int kDeleteReplyStopNo = 5;
  // States (field 12).
  static constexpr const char* kWaiting = "0";    // waiting for the trigger
  static constexpr const char* kOrderSent = "1";  // triggered: became a closing order
  static constexpr const char* kCondOrder = "2";  // triggered: became a conditional order
  static constexpr const char* kDeleted = "d";
  // Close methods (field 6): market at the opposite price limit, or limit a
  // number of ticks beyond the trigger price.
  static constexpr const char* kCloseAtLimit = "0";
  static constexpr const char* kCloseTicksBeyond = "1";
};

// One conditional order (34 texts): an order the broker holds and places
// itself once its reference price crosses the trigger. 5478 rows carry
// record field k at row field k + 4; the 5477, 5479 and 5481 replies carry
// it at reply field k + 5. The 5480 reply: the deleted number at field 5.
struct CondOrderLayout {
  enum Field : int {
    kCondOrderNo = 0, kOrderNo = 1, kExchange = 2, kSeat = 3, kContract = 4, kOrderStatus = 5, kOpenClose = 6,
    kHedgeFlag = 7, kBuySell = 8, kPrice = 9, kQuantity = 10, kDeleteTime = 14, kTradeCode = 15, kCondState = 18,
    kErrorText = 19, kTriggerPriceType = 22, kTriggerBelow = 23, kTriggerAbove = 24,
  };
  static constexpr size_t kFields = 34;
  static constexpr int kRowFirst = 4;          // 5478 rows: record field k at row field k + 4
  static constexpr int kReplyFirst = 5;        // 5477/5479/5481 replies: record field k at reply field k + 5
  static constexpr int kDeleteReplyCondNo = 5; // 5480 reply: the deleted number
  // States (field 18).
  static constexpr const char* kActive = "1";
  static constexpr const char* kPaused = "0";
  static constexpr const char* kDeleted = "d";
  // Reference prices (field 22).
  static constexpr const char* kRefLast = "0";
  static constexpr const char* kRefBid = "1";
  static constexpr const char* kRefAsk = "2";
  // A triggerBelow at or above this value means "use triggerAbove".
  static constexpr int kNoBelowTrigger = 99999;
  // Which comparison a conditional order uses: "reference <= triggerBelow" when triggerBelow is under
  // 99999, and also when it is above 99999 with no ">=" price, since nickel and tin trade above 99999;
  // otherwise "reference >= triggerAbove". Broker and client read a row the same way through this.
  template <class P>
  static constexpr bool UsesBelowTrigger(P below, P above, P noBelow) {
    return below < noBelow || (below != noBelow && above == P{});
  }
};

// ---- request bodies (field numbers after the header) -----------------------------

// 5011 place order. The client's order reference (unique to the customer
// and the trading day) trails the order; a broker that does not know it
// ignores it.
struct PlaceOrderRequest {
  enum Field : int {
    kExchange = 9, kContract = 10, kBuySell = 11, kOpenClose = 12, kHedge = 13, kQuantity = 14, kPrice = 15,
    kTradeCode = 16, kSeat = 17, kReference = 18,
  };
};

// 5012 cancel order: seven empty fields, the order number, two empty
// fields, the seat. Reply: 5 text, 6 order number, 7 seat, 8 status flag,
// 9 status name, 10 order lots, 11 unfilled lots, 12 filled lots, 13 average
// fill price, 14 cancel time.
struct CancelOrderRequest {
  enum Field : int { kOrderNo = 16, kSeat = 19 };
  enum ReplyField : int {
    kReplyText = 5, kReplyOrderNo = 6, kReplySeat = 7, kReplyStatus = 8, kReplyStatusName = 9, kReplyLots = 10,
    kReplyRemaining = 11, kReplyFilled = 12, kReplyAvgPrice = 13, kReplyCancelTime = 14,
  };
  static constexpr int kEmptyBefore = 7;  // empty fields between the header and the order number
  static constexpr int kEmptyBetween = 2; // empty fields between the order number and the seat
};

// 5473 place (opening order number first), 5475 modify (stop-order number
// first): the number, stop-loss, take-profit, close method, reverse ticks.
// 5476 delete: the stop-order number and an empty field. 5474 query: two
// filter fields, sent empty.
struct StopOrderRequest {
  enum Field : int { kNumber = 9, kStopLoss = 10, kTakeProfit = 11, kCloseMethod = 12, kReverseTicks = 13 };
};

// 5477 place and 5479 modify a conditional order: contract, exchange, seat,
// trading code, buy/sell, open/close, hedge, quantity, price, reference
// price, triggerBelow ("99999" when unused), triggerAbove ("0" when
// unused), four fixed fields ("0", "-1", "-1", "0") and an empty one; 5479
// adds the conditional order number. 5480 delete: the number. 5481 change
// state: the number and the new state ("0" pause, "1" activate). 5478
// query: two selection fields, sent empty.
struct CondOrderRequest {
  enum Field : int {
    kContract = 9, kExchange = 10, kSeat = 11, kTradeCode = 12, kBuySell = 13, kOpenClose = 14, kHedge = 15,
    kQuantity = 16, kPrice = 17, kTriggerPriceType = 18, kTriggerBelow = 19, kTriggerAbove = 20, kFixed1 = 21,
    kFixed2 = 22, kFixed3 = 23, kFixed4 = 24, kSpare = 25, kModifyCondOrderNo = 26,
  };
  enum StateField : int { kCondOrderNo = 9, kNewState = 10 };
  static constexpr int kPlaceFields = 17;  // body fields of 5477
};

// 5001 login: the client identification text, then two fields "1"; field 10
// names the channel the client logs in through.
struct LoginRequest {
  enum Field : int { kClientId = 9, kChannel = 10 };
  static constexpr int kReplyFirst = 5;  // the account's fields 5..19
};

// 5009 orders, 5003 trades: start and end date (the trading date).
// 5403 history trades: start, end, page key, page size, flag.
// 5006 deposits and withdrawals: start, end, two empty, direction, text.
struct DateRangeRequest {
  enum Field : int { kStartDate = 9, kEndDate = 10 };
};
struct HistoryTradeRequest {
  enum Field : int { kStartDate = 9, kEndDate = 10, kPageKey = 11, kPageSize = 12, kFlag = 13 };
};
struct CashFlowRequest {
  enum Field : int { kStartDate = 9, kEndDate = 10, kDirection = 13, kText = 14 };
};

// 5304 openable lots: contract, exchange, price, buy/sell, hedge; reply 5
// the lots. 5468 closable lots: contract, exchange, buy/sell, hedge, seat,
// trading code; one row: 4 contract, 5 exchange, 6 available funds, 7
// closable lots, 8 closable-today lots.
struct OpenableRequest {
  enum Field : int { kContract = 9, kExchange = 10, kPrice = 11, kBuySell = 12, kHedge = 13 };
  static constexpr int kReplyLots = 5;
};
struct ClosableRequest {
  enum Field : int { kContract = 9, kExchange = 10, kBuySell = 11, kHedge = 12, kSeat = 13, kTradeCode = 14 };
  enum RowField : int { kRowContract = 4, kRowExchange = 5, kRowAvailable = 6, kRowClosable = 7, kRowClosableToday = 8 };
};

// 5007 quote query: exchange, contract. 5450 registrations: items, form, "1".
struct QuoteRequest {
  enum Field : int { kExchange = 9, kContract = 10 };
};
struct RegisterQuotesRequest {
  enum Field : int { kItems = 9, kForm = 10, kFlag = 11 };
};

// One parked order (16 texts): the 5464 reply carries record field k at
// reply field k + 5, 5465 rows at row field k + 4.
struct ParkedOrderLayout {
  enum Field : int {
    kParkedOrderNo = 0, kExchange = 1, kSeat = 2, kTradeCode = 3, kContract = 4, kBuySell = 5, kBuySellText = 6,
    kOpenClose = 7, kOpenCloseText = 8, kHedgeFlag = 9, kHedgeText = 10, kQuantity = 11, kPrice = 12,
    kDeliveryPeriod = 13, kUnused = 14, kSentFlag = 15,
  };
  static constexpr size_t kFields = 16;
  static constexpr int kParkReplyFirst = 5;
  static constexpr int kRowFirst = 4;
};

// 5464 park an order: exchange, seat, trading code, contract, buy/sell,
// open/close, hedge, quantity, price and an empty tenth field.
struct ParkOrderRequest {
  enum Field : int {
    kExchange = 9, kSeat = 10, kTradeCode = 11, kContract = 12, kBuySell = 13, kOpenClose = 14, kHedge = 15,
    kQuantity = 16, kPrice = 17, kSpare = 18,
  };
};

// 5466 delete a parked order: its number. Reply: "Y" and nothing the
// client reads.
struct DeleteParkedOrderRequest {
  enum Field : int { kParkedOrderNo = 9 };
};

// 5467 send a parked order: its number, the price and the quantity to send
// it with. Reply: the new order as the 5011 reply carries it.
struct SendParkedOrderRequest {
  enum Field : int { kParkedOrderNo = 9, kPrice = 10, kQuantity = 11 };
};

// 5472 statement query: kind ("1" daily, "2" monthly). Rows: 4 one line.
struct StatementRequest {
  enum Field : int { kKind = 9 };
  static constexpr int kRowLine = 4;
};

// 5301 transfer: the funds password in the header's secret field; bank
// password, amount, kind ("01" bank -> futures, "02" futures -> bank, "05"
// bank balance), bank code, bank account. Reply: 5 the transfer's field 1,
// 6 serial number, 7 bank name, 8 bank code, 9 bank account, 10..14 time,
// kind, amount, processing status, processing result.
// Field 14, behind the account, is the client's money reference: the
// broker answers a transfer sent again with the same reference with the
// first one's result and moves nothing again.
struct TransferRequest {
  enum Field : int { kBankPassword = 9, kAmount = 10, kKind = 11, kBankCode = 12, kBankAccount = 13, kReference = 14 };
  enum ReplyField : int {
    kReplyOther = 5, kReplySerial = 6, kReplyBankName = 7, kReplyBankCode = 8, kReplyBankAccount = 9,
    kReplyTime = 10, kReplyKind = 11, kReplyAmount = 12, kReplyStatus = 13, kReplyResult = 14,
  };
};

// One transfer of the day (12 texts): 5303 rows, record field k at row
// field k + 4. Fields 1, 4 and 5 are carried, not shown. A trailing row
// field 16 carries the client's money reference of the transfer.
struct TransferLayout {
  enum Field : int {
    kSerialNo = 0, kOther = 1, kBankName = 2, kBankAccount = 3, kOperTime = 6, kOperKind = 7, kAmount = 8,
    kProcStatus = 9, kProcResult = 10, kBankCode = 11,
  };
  static constexpr size_t kFields = 12;
  static constexpr int kRowFirst = 4;
  static constexpr int kRowReference = 16;
};

// 5402 withdrawable funds: bank code, currency; reply 5 the amount.
struct TransferableRequest {
  enum Field : int { kBankCode = 9, kCurrency = 10 };
  static constexpr int kReplyAmount = 5;
};

// 5307 file a reservation: amount, bank account, bank code (funds password
// in the header). 5308 cancel: serial number. Both reply 5 a text.
// 5309 query: start date, end date, serial number, kind ("1" current, "2"
// a date range).
// 5307 field 12, behind the bank code, is the client's money reference (as
// for 5301).
struct ReservationRequest {
  enum Field : int { kAmount = 9, kBankAccount = 10, kBankCode = 11, kReference = 12 };
  enum CancelField : int { kSerialNo = 9 };
  enum QueryField : int { kStartDate = 9, kEndDate = 10, kQuerySerial = 11, kQueryKind = 12 };
  static constexpr int kReplyText = 5;
};

// One reservation (9 texts): 5309 rows, record field k at row field k + 4.
struct ReservationLayout {
  enum Field : int {
    kSerialNo = 0, kCustomerNo = 1, kBankName = 2, kBankAccount = 3, kAmount = 4, kProcStatus = 5,
    kProcResult = 6, kOperDate = 7, kOperTime = 8,
  };
  static constexpr size_t kFields = 9;
  static constexpr int kRowFirst = 4;
  static constexpr int kRowReference = 13;  // trailing: the client's money reference
};

// 5013 / 5014 password change: the old password in the header's secret
// field, the new one in field 9.
struct PasswordChangeRequest {
  enum Field : int { kNewPassword = 9 };
};

}  // namespace vk
