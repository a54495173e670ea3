/*
 * Concrete client requests: login, version, logout, reference tables, order placing and
 * cancelling, and account queries. The synchronous requests take a batch, fill it and wait in
 * RunSyncRequest. The others start through StartAsync, or set up their own batch, and finish in a
 * reply callback. Callbacks look up a per-function ReplyFlow built once in FlowOf or
 * RowsOnlyFlowOf. They append rows to shared lists and tables, whose address becomes the slot's
 * result. The place and cancel callbacks record requests whose outcome is unknown, and placing
 * reports each outcome through the hook set by SetOrderOutcomeHook.
 */
#include "client/requests/requests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "client/requests/order_list.h"
#include "client/requests/order_outcomes.h"
#include "client/requests/request_builder.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "protocol/price.h"

namespace vk {
namespace {

// Guards g_outcomeHook, which SetOrderOutcomeHook writes and ReportOrderOutcome reads.
std::mutex g_hookMutex;
OrderOutcomeHook g_outcomeHook;

// ---- labels and texts ----------------------------------------------------

const std::string& LabelOf(int functionNo) {
  // Any function number not listed falls to the default label, which is the one the quantity
  // request uses.
  switch (functionNo) {
    case kFnLogin: return GBK("客户登录");
    case kFnServerVersion: return GBK("查询版本信息");
    case kFnLogout: return GBK("客户登出");
    case kFnQueryContracts: return GBK("查询合约");
    case kFnQueryTradeCodes: return GBK("查询交易编码");
    case kFnPlaceOrder: return GBK("委托下单");
    case kFnCancelOrder: return GBK("撤销委托");
    case kFnQueryOrders: return GBK("查询委托");
    case kFnQueryTrades: return GBK("查询当日成交");
    case kFnQueryHistoryTrades: return GBK("查询历史成交");
    case kFnQueryPositions: return GBK("查询持仓");
    case kFnQueryFunds: return GBK("查询资金");
    case kFnQueryCashFlows: return GBK("查询出入金");
    default: return GBK("查询可用、可开、可平、可平今手数");
  }
}
const std::string& CancelAllLabel() { return GBK("撤销全部委托"); }
const std::string& ErrorSuffix() { return GBK("时，发生错误：%s"); }
const std::string& RefusedSuffix() { return GBK("时，出错：%s"); }

// ---- reply callbacks -----------------------------------------------------

void AppendRow(RequestSlot& s) {
  // Each row is parsed into the container of the slot's function. Trade and position rows are
  // parsed before their list's mutex is taken, so only the push_back happens under the lock.
  std::string_view row = s.replyText;
  switch (s.functionNo) {
    case kFnQueryContracts: ContractTable().push_back(ContractFromRow(row)); break;
    case kFnQueryTradeCodes: TradeCodeTable().push_back(TradeCodeFromRow(row)); break;
    case kFnQueryOrders: AddQueriedOrder(OrderFromRow(row)); break;
    case kFnQueryTrades: {
      TradeInfo t = TradeFromRow(row);
      std::lock_guard lock(TradeListMutex());
      TradeList().push_back(std::move(t));
      break;
    }
    case kFnQueryPositions: {
      PositionInfo p = PositionFromRow(row);
      std::lock_guard lock(PositionListMutex());
      PositionList().push_back(std::move(p));
      break;
    }
    case kFnQueryCashFlows: CashFlowList().push_back(CashFlowFromRow(row)); break;
    case kFnQueryHistoryTrades: {
      HistoryTradeInfo h = HistoryTradeFromRow(row);
      HistoryTradeList().push_back(h);
      // A history row is kept twice: as-is in the list, and merged into the groups by
      // MergeHistoryGroup.
      MergeHistoryGroup(HistoryTradeGroups(), h);
      break;
    }
    default: break;
  }
}

// The container a finished multi-row query hands back as the slot's result. Any other function
// gets null.
void* ResultOf(int functionNo) {
  switch (functionNo) {
    case kFnQueryOrders: return &OrderList();
    case kFnQueryTrades: return &TradeList();
    case kFnQueryPositions: return &PositionList();
    case kFnQueryCashFlows: return &CashFlowList();
    case kFnQueryHistoryTrades: return &HistoryTradeList();
    case kFnQueryContracts: return &ContractTable();
    case kFnQueryTradeCodes: return &TradeCodeTable();
    default: return nullptr;
  }
}

// The reply flow of a function: single replies refuse with "出错", the
// multi-row queries of this file with the link-error wording "发生错误".
const ReplyFlow& FlowOf(int functionNo) {
  // Built on first use as a function-local static. flows.at throws std::out_of_range for a
  // function that has no entry here.
  static const std::map<int, ReplyFlow> flows = [] {
    std::map<int, ReplyFlow> m;
    for (int fn : {kFnLogin, kFnServerVersion, kFnLogout, kFnCancelOrder, kFnQueryFunds}) {
      ReplyFlow f;
      f.errorFormat = LabelOf(fn) + ErrorSuffix();
      f.refusalFormat = LabelOf(fn) + RefusedSuffix();
      m[fn] = f;
    }
    // Copies the nine trimmed reply fields starting at kReplyOrderNo into CancelResult, in order.
    // Element 0 comes from kReplyOrderNo and element 8 from kReplyOrderNo + 8.
    m[kFnCancelOrder].onDone = [](RequestSlot& slot) -> void* {
      auto& r = CancelResult();
      RecordReader reply(slot.replyText);
      for (size_t i = 0; i < r.size(); ++i) r[i] = reply.Trimmed(static_cast<int>(i) + CancelOrderRequest::kReplyOrderNo);
      return &r;
    };
    m[kFnQueryFunds].onDone = [](RequestSlot& slot) -> void* {
      FundRecord() = FundFromReply(slot.replyText);
      return &FundRecord();
    };
    for (int fn : {kFnQueryContracts, kFnQueryTradeCodes, kFnQueryOrders, kFnQueryTrades, kFnQueryHistoryTrades, kFnQueryPositions, kFnQueryCashFlows}) {
      ReplyFlow f;
      f.errorFormat = LabelOf(fn) + ErrorSuffix();
      f.refusalFormat = f.errorFormat;
      f.noDataText = LabelOf(fn) + GBK("时，没有数据！");
      f.logNoData = fn == kFnQueryContracts || fn == kFnQueryTradeCodes;  // the table is empty at this point
      f.onReply = AppendRow;
      // Only the order query has an end hook. It pairs with BeginOrderRefill, which QueryOrders
      // passes as the clear step.
      if (fn == kFnQueryOrders) f.onEnd = [](RequestSlot&) { EndOrderRefill(); };
      f.onDone = [](RequestSlot& slot) -> void* {
        // A history page that returns fewer rows than the page size held in callerValue is the
        // last page. For example, with a page size of 50 and 37 rows, the last row's next-page key
        // is emptied, but with 50 rows it is kept.
        if (slot.functionNo == kFnQueryHistoryTrades && slot.rowTotal < slot.callerValue && !HistoryTradeList().empty())
          HistoryTradeList().back().f[HistoryTradeInfo::kNextPageKey].clear();  // no further page
        return ResultOf(slot.functionNo);
      };
      m[fn] = f;
    }
    return m;
  }();
  return flows.at(functionNo);
}

int SingleReplyCallback(RequestSlot* s) { return HandleSingleReply(*s, FlowOf(s->functionNo)); }
int MultiRowCallback(RequestSlot* s) { return HandleRowReply(*s, FlowOf(s->functionNo)); }

// 5009 and 5003 into the side containers: the texts of the list queries,
// the rows kept apart from the lists.
const ReplyFlow& RowsOnlyFlowOf(int functionNo) {
  static const std::map<int, ReplyFlow> flows = [] {
    std::map<int, ReplyFlow> m;
    // Starts from FlowOf's flow, so the texts and logging are the same and only the row handling
    // differs.
    for (int fn : {kFnQueryOrders, kFnQueryTrades}) {
      ReplyFlow f = FlowOf(fn);
      f.onEnd = nullptr;  // the lists are not refilled
      f.onReply = [](RequestSlot& slot) {
        if (slot.functionNo == kFnQueryOrders) {
          QueriedOrderRows().push_back(OrderFromRow(slot.replyText));
        } else {
          QueriedTradeRows().push_back(TradeFromRow(slot.replyText));
        }
      };
      f.onDone = [](RequestSlot& slot) -> void* {
        return slot.functionNo == kFnQueryOrders ? static_cast<void*>(&QueriedOrderRows())
                                                 : static_cast<void*>(&QueriedTradeRows());
      };
      m[fn] = f;
    }
    return m;
  }();
  return flows.at(functionNo);
}

int RowsOnlyCallback(RequestSlot* s) { return HandleRowReply(*s, RowsOnlyFlowOf(s->functionNo)); }

std::string NowText() { return FormatLocalNow("%H:%M:%S"); }

// The order a 5011 request text carries.
OrderRequest OrderOfRequest(const RequestSlot& s) {
  // Reads the order's fields back from the sent request text, plus the caller's note, so an order
  // whose reply was lost can be recorded.
  RecordReader r(s.requestText);
  using P = PlaceOrderRequest;
  OrderRequest o;
  o.exchange = r.Trimmed(P::kExchange);
  o.contract = r.Trimmed(P::kContract);
  o.buySell = r.Trimmed(P::kBuySell);
  o.openClose = r.Trimmed(P::kOpenClose);
  o.hedge = r.Trimmed(P::kHedge);
  o.quantity = r.Trimmed(P::kQuantity);
  o.price = r.Trimmed(P::kPrice);
  o.tradeCode = r.Trimmed(P::kTradeCode);
  o.seat = r.Trimmed(P::kSeat);
  o.note = s.callerNote;
  return o;
}

// Records a 5012 whose outcome is unknown; its message becomes the
// unknown-cancel text.
void RecordUnknownCancel(RequestSlot& s, const std::string& reason) {
  // Sets kSlotLinkError and the unknown-cancel message but does not complete the slot. Each caller
  // decides that for itself.
  RecordReader r(s.requestText);
  UnknownOutcome u;
  u.kind = UnknownOutcome::Kind::kCancel;
  u.orderNo = r.Trimmed(CancelOrderRequest::kOrderNo);
  u.seat = r.Trimmed(CancelOrderRequest::kSeat);
  u.callerTag = s.callerTag;
  u.time = NowText();
  u.reason = reason;
  AddUnknownOutcome(u);
  s.status = kSlotLinkError;
  SetSlotMessage(s, CancelUnknownText(reason, u.orderNo));
  WriteLogLine("%s", s.message);
}

int CancelOrderCallback(RequestSlot* s) {
  std::string reason;
  // When the outcome is known, the standard single-reply flow handles both failure and success.
  if (!OutcomeUnknown(*s, reason)) return HandleSingleReply(*s, FlowOf(kFnCancelOrder));
  RecordUnknownCancel(*s, reason);
  s->result = nullptr;
  CompleteSlot(*s);
  return 0;
}

int PlaceOrderCallback(RequestSlot* s) {
  const std::string& label = LabelOf(kFnPlaceOrder);
  // Cleared first, so every path except the success path completes with no result.
  s->result = nullptr;
  std::string reason;
  // Checked before FailedBeforeReply, so a request that may have reached the broker is recorded as
  // unknown rather than reported as failed.
  if (OutcomeUnknown(*s, reason)) {
    // Never a refusal: the order may be live at the broker. Held until the
    // account has been read again.
    UnknownOutcome u;
    u.kind = UnknownOutcome::Kind::kPlace;
    u.reference = OrderReferenceOfRequest(s->requestText);
    u.order = OrderOfRequest(*s);
    u.callerTag = s->callerTag;
    u.time = NowText();
    u.reason = reason;
    AddUnknownOutcome(u);
    s->status = kSlotLinkError;
    SetSlotMessage(*s, PlaceUnknownText(reason));
    WriteLogLine("%s", s->message);
    // Each branch reports exactly one outcome, and the slot is completed once after it.
    ReportOrderOutcome(kOutcomeUnknown, s->callerNote);
  } else if (FailedBeforeReply(*s, label)) {
    ReportOrderOutcome(kOutcomeFailed, s->callerNote);
  } else if (RefusedReply(*s, label)) {
    ReportOrderOutcome(kOutcomeFailed, s->callerNote);
  } else {
    OrderInfo& r = PlaceOrderResult();
    r = OrderFromPlaceReply(s->replyText);
    r.f[OrderInfo::kCallerNote] = s->callerNote;
    s->result = &r;
    ReportOrderOutcome(kOutcomePlaced, s->callerNote);
  }
  CompleteSlot(*s);
  return 0;
}

// Runs once per slot of the cancel-all batch. It completes the batch only on the last slot or on a
// link error.
int CancelAllCallback(RequestSlot* s) {
  const std::string& label = CancelAllLabel();
  // Captured before OutcomeUnknown and the branches below can rewrite the status. The status seen
  // at entry is what may end the batch early.
  bool linkError = s->status == kSlotLinkError;
  std::string reason;
  if (OutcomeUnknown(*s, reason)) {
    // That order's cancel may have reached the broker: settled once the
    // account has been read again.
    RecordUnknownCancel(*s, reason);
    // After recording the unknown cancel, the slot's status goes back to kSlotOk.
    s->status = kSlotOk;
  } else if (s->status != kSlotOk) {
    FailedBeforeReply(*s, label);
    WriteLogLine("%s", s->message);
    s->status = kSlotOk;
  } else if (!IsReplySuccess(s->replyText)) {
    SetSlotMessage(*s, LabelMessage(label, RefusedSuffix(), GetField(s->replyText, ReplyLayout::kText)));
    WriteLogLine("%s", s->message);
  } else {
    RecordReader reply(s->replyText);
    std::string_view orderNo = reply.Trimmed(CancelOrderRequest::kReplyOrderNo);
    std::string_view seat = reply.Trimmed(CancelOrderRequest::kReplySeat);
    // The reply names the order by number and seat. Only the first matching entry in OrderList is
    // updated.
    std::lock_guard lock(OrderListMutex());
    for (auto& o : OrderList()) {
      if (o.f[OrderInfo::kOrderNo] != orderNo || o.f[OrderInfo::kSeat] != seat) continue;
      // Reply fields 8..14 in order.
      static const int kTargets[7] = {OrderInfo::kStatus,      OrderInfo::kStatusName, OrderInfo::kLots,
                                      OrderInfo::kRemainingLots, OrderInfo::kFilledLots, OrderInfo::kAvgFillPrice,
                                      OrderInfo::kCancelTime};
      for (int i = 0; i < 7; ++i)
        o.f[static_cast<size_t>(kTargets[i])] = reply.Trimmed(CancelOrderRequest::kReplyStatus + i);
      break;
    }
  }
  // For example, in a batch of 3 slots only slot index 2 completes, unless a slot arrived with a
  // link error first.
  if (s->slotIndex + 1 == GetBatchSlotCount() || linkError) {
    s->result = nullptr;
    CompleteSlot(*s);
  }
  return 0;
}

int QuantityCallback(RequestSlot* s) {
  const std::string& label = LabelOf(kFnQueryOpenableLots);
  auto& q = QuantityInfo();
  if (FailedBeforeReply(*s, label)) {
    s->result = nullptr;
    CompleteSlot(*s);
    return 0;
  }
  if (s->functionNo == kFnQueryOpenableLots) {
    if (RefusedReply(*s, label)) {
      s->result = nullptr;
      CompleteSlot(*s);
      return 0;
    }
    // The openable count goes to q[1]. The slot is not completed here because the closable slot
    // follows in the same batch.
    q[1] = GetTrimmedField(s->replyText, OpenableRequest::kReplyLots);
    return 0;  // the worker goes on with 5468
  }
  if (s->rowsTaken == 0) {
    // The refusal of the closable query uses the link-error wording, and its no-data text names
    // only the closable counts.
    if (TakeMultiRowHead(*s, label, ErrorSuffix(), GBK("查询可用、可平、可平今手数时，没有数据！"))) return 1;
    s->result = nullptr;
    CompleteSlot(*s);
    return 0;
  }
  // Only the first row fills q[0] (available), q[2] (closable) and q[3] (closable today). Later
  // rows are consumed without being read.
  if (s->rowsTaken == 1) {
    RecordReader row(s->replyText);
    q[0] = row.Trimmed(ClosableRequest::kRowAvailable);
    q[2] = row.Trimmed(ClosableRequest::kRowClosable);
    q[3] = row.Trimmed(ClosableRequest::kRowClosableToday);
  }
  if (NextRowFollows(*s)) return 1;
  s->result = &q;
  CompleteSlot(*s);
  return 0;
}

// Starts an asynchronous one-slot request.
int StartAsync(int functionNo, ReplyCallback callback, const std::string& text, MessageTarget* window, unsigned msg,
               uint16_t tag, std::string& message, void (*clear)() = nullptr, int32_t callerValue = 0) {
  // The clear step runs only after the batch was obtained and filled, so a busy link leaves the
  // previous results intact. callerValue carries the history page size.
  RequestSlot* slots = BeginRequest(LabelOf(functionNo), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], functionNo, callback, text);
  AddressSlot(slots[0], window, msg, tag);
  slots[0].callerValue = callerValue;
  if (clear) clear();
  RunRequestBatch();
  return 1;
}

// The version query carries no common header: "R|||3001|<system code>|".
std::string VersionQueryText(const std::string& systemCode) {
  return "R|||" + std::to_string(kFnServerVersion) + "|" + systemCode + "|";
}

std::string Today() { return FormatLocalNow("%Y%m%d"); }

}  // namespace

void SetOrderOutcomeHook(OrderOutcomeHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_outcomeHook = std::move(hook);
}

// The hook is copied under the lock and called outside it, so a hook may call SetOrderOutcomeHook
// itself.
void ReportOrderOutcome(int outcome, const std::string& note) {
  OrderOutcomeHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_outcomeHook;
  }
  if (hook) hook(outcome, note);
}

// ---- login and reference data --------------------------------------------

VersionEntry ParseVersionText(std::string_view text) {
  VersionEntry v{};
  text = TrimBlanks(text);
  size_t dot1 = text.find('.');
  v.majorVersion = static_cast<unsigned char>(std::strtol(std::string(text.substr(0, dot1)).c_str(), nullptr, 10));
  if (dot1 == std::string_view::npos) return v;
  std::string_view rest = text.substr(dot1 + 1);
  size_t dot2 = rest.find('.');
  v.minorVersion = static_cast<unsigned char>(std::strtol(std::string(rest.substr(0, dot2)).c_str(), nullptr, 10));
  if (dot2 == std::string_view::npos) return v;
  std::string_view issue = rest.substr(dot2 + 1);
  issue = issue.substr(0, issue.find('.'));
  size_t n = std::min(issue.size(), sizeof v.issueText - 1);
  std::memcpy(v.issueText, issue.data(), n);
  return v;
}

std::string VersionText(const VersionEntry& v) {
  // One byte longer than issueText, so a completely full issue text is still terminated before
  // formatting.
  char issue[sizeof v.issueText + 1] = {0};
  std::memcpy(issue, v.issueText, sizeof v.issueText);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d.%d.%s", v.majorVersion, v.minorVersion, issue);
  return buf;
}

void LoginInfoFromReply(std::string_view reply, LoginInfo& info, const std::string& today) {
  // Reply field of each LoginInfo field (0: derived below).
  static const int kSource[LoginInfo::kFields] = {5, 6, 7, 8, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  RecordReader r(reply);
  for (size_t i = 0; i < LoginInfo::kFields; ++i)
    if (kSource[i]) info.f[i] = r.Field(kSource[i]);
  // A reply without a trading date takes the local date passed in as `today`.
  if (info.f[LoginInfo::kTradingDate].empty()) info.f[LoginInfo::kTradingDate] = today;
  const std::string& code = info.f[LoginInfo::kStateCode];
  // A back-office version starting with "V5" reads the state code as a client status. Any other
  // version reads it as a risk level. An unlisted code shows as normal in both cases.
  if (info.f[LoginInfo::kBackOfficeVersion].compare(0, 2, "V5") == 0) {
    info.f[LoginInfo::kStateLabel] = GBK("客户状态");
    info.f[LoginInfo::kStateText] = code == "1" ? GBK("有风险") : code == "6" ? GBK("冻结") : code == "7" ? GBK("销户") : GBK("正常");
  } else {
    info.f[LoginInfo::kStateLabel] = GBK("风险级别");
    info.f[LoginInfo::kStateText] = code == "1" ? GBK("追保") : code == "2" ? GBK("强平") : code == "3" ? GBK("穿仓") : GBK("正常");
  }
}

int RequestLogin(const std::string& clientIdText, LoginInfo& info, std::string& message) {
  RequestSlot* slots = BeginRequest(LabelOf(kFnLogin), 1, message);
  if (!slots) return 0;
  std::string text = BuildRequestHeader(kFnLogin) + clientIdText + "|1|1|";
  FillSlot(slots[0], kFnLogin, SingleReplyCallback, text);
  std::fill(text.begin(), text.end(), '\0');  // held the password
  if (!RunSyncRequest(slots, message)) return 0;
  LoginInfoFromReply(slots[0].replyText, info, Today());
  return 1;
}

int RequestServerVersion(const std::string& systemCode, ServerVersionInfo& info, std::string& message) {
  RequestSlot* slots = BeginRequest(LabelOf(kFnServerVersion), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnServerVersion, SingleReplyCallback, VersionQueryText(systemCode));
  if (!RunSyncRequest(slots, message)) return 0;
  RecordReader r(slots[0].replyText);
  // Reply fields 5 to 17 in order: the name, four version texts, three numbers, the address, the
  // port, two flags and the notes.
  info.systemName = r.Trimmed(5);
  for (int i = 0; i < 4; ++i) info.versions[i] = ParseVersionText(r.Field(6 + i));
  for (int i = 0; i < 3; ++i) info.numbers[i] = static_cast<int>(r.Number(10 + i));
  info.serverAddress = r.Trimmed(13);
  info.serverPort = static_cast<int>(r.Number(14));
  info.flags[0] = r.Trimmed(15);
  info.flags[1] = r.Trimmed(16);
  info.upgradeNotes = r.Trimmed(17);
  return 1;
}

int RequestLogout(const std::string& durationText, std::string* replyOut, std::string& message) {
  RequestSlot* slots = BeginRequest(LabelOf(kFnLogout), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnLogout, SingleReplyCallback, RequestText(kFnLogout, {durationText}));
  if (!RunSyncRequest(slots, message)) return 0;
  // replyOut is optional. The first data field of the reply is copied only when a target is given.
  if (replyOut) *replyOut = GetField(slots[0].replyText, ReplyLayout::kFirstData);
  return 1;
}

int QueryContracts(std::string& message) {
  RequestSlot* slots = BeginRequest(LabelOf(kFnQueryContracts), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnQueryContracts, MultiRowCallback, RequestText(kFnQueryContracts, {""}));
  // Emptied after the slot is filled and before the batch runs. AppendRow then refills the table
  // row by row.
  ContractTable().clear();
  return RunSyncRequest(slots, message);
}

int QueryTradeCodes(std::string& message) {
  RequestSlot* slots = BeginRequest(LabelOf(kFnQueryTradeCodes), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnQueryTradeCodes, MultiRowCallback, RequestText(kFnQueryTradeCodes, {""}));
  TradeCodeTable().clear();
  return RunSyncRequest(slots, message);
}

// ---- orders and account queries -------------------------------------------

OrderInfo& PlaceOrderResult() { static OrderInfo r; return r; }

OrderInfo OrderFromPlaceReply(std::string_view text) {
  OrderInfo r;
  RecordReader reply(text);
  r.f[OrderInfo::kOrderNo] = reply.Trimmed(OrderInfo::kPlaceReplyOrderNo);
  r.f[OrderInfo::kExchange] = reply.Trimmed(OrderInfo::kPlaceReplyExchange);
  r.f[OrderInfo::kExchangeName] = reply.Trimmed(OrderInfo::kPlaceReplyExchangeName);
  for (int k = OrderInfo::kContract; k <= OrderInfo::kRowLastDirect; ++k)
    r.f[static_cast<size_t>(k)] = reply.Trimmed(k + OrderInfo::kPlaceReplyOffset);
  r.f[OrderInfo::kOpenClose] = NormalizeOpenClose(r.f[OrderInfo::kOpenClose]);
  return r;
}
std::array<std::string, 9>& CancelResult() { static std::array<std::string, 9> r; return r; }
std::array<std::string, 4>& QuantityInfo() { static std::array<std::string, 4> r; return r; }

int PlaceOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const OrderRequest& o) {
  RequestSlot* slots = BeginRequest(LabelOf(kFnPlaceOrder), 1, message);
  if (!slots) {
    // A busy link still reports a failed outcome, so the hook hears about this order as well.
    ReportOrderOutcome(kOutcomeFailed, o.note);
    return 0;
  }
  // The reference trails the order: the broker recognises a resent order by
  // it, and the resync finds the order by it after a lost reply.
  FillSlot(slots[0], kFnPlaceOrder, PlaceOrderCallback,
       RequestText(kFnPlaceOrder, {o.exchange, o.contract, o.buySell, o.openClose, o.hedge, o.quantity, o.price, o.tradeCode,
                      o.seat, NextOrderReference()}));
  AddressSlot(slots[0], window, msg, tag);
  // The note is cut to a GBK-safe prefix that leaves one byte of the buffer free.
  size_t n = GbkSafePrefix(o.note, sizeof slots[0].callerNote - 1);
  std::memcpy(slots[0].callerNote, o.note.data(), n);
  RunRequestBatch();
  return 1;
}

int CancelOrder(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const std::string& orderNo,
                const std::string& seat) {
  // Eleven body fields, with the order number eighth and the seat eleventh. The other fields are
  // left empty.
  return StartAsync(kFnCancelOrder, CancelOrderCallback, RequestText(kFnCancelOrder, {"", "", "", "", "", "", "", orderNo, "", "", seat}),
                    window, msg, tag, message);
}

int CancelAllOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message) {
  const std::string& label = CancelAllLabel();
  // Takes the full batch capacity, then fills one slot per cancellable order, up to that capacity.
  RequestSlot* slots = BeginRequest(label, kBatchCapacity, message);
  if (!slots) return 0;
  int n = 0;
  std::unique_lock lock(OrderListMutex());
  for (const auto& o : OrderList()) {
    if (n == kBatchCapacity) break;
    if (!IsCancellable(o.f[OrderInfo::kStatus])) continue;
    RequestSlot& s = slots[n];
    FillSlot(s, kFnCancelOrder, CancelAllCallback,
         RequestText(kFnCancelOrder, {"", "", "", "", "", "", "", o.f[OrderInfo::kOrderNo], "", "", o.f[OrderInfo::kSeat]}));
    s.slotIndex = static_cast<uint16_t>(n);
    AddressSlot(s, window, msg, tag);
    ++n;
  }
  // Unlocked before the batch runs, because CancelAllCallback takes the same mutex for each reply.
  lock.unlock();
  // With nothing to cancel, the batch taken above is released and no request is sent.
  if (n == 0) {
    message = label + GBK("时，没有可撤的委托！");
    WriteLogLine("%s", message.c_str());
    ReleaseRequestBatch();
    return 0;
  }
  // The count that CancelAllCallback compares slotIndex with to recognise the last reply.
  SetBatchSlotCount(n);
  RunRequestBatch();
  return 1;
}

int QueryOrders(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message) {
  std::string d = GetTradingDate();
  // Queries only the current trading date, used as both the start and the end date.
  return StartAsync(kFnQueryOrders, MultiRowCallback, RequestText(kFnQueryOrders, {d, d, "", "", ""}), window, msg, tag, message,
                    BeginOrderRefill);
}

int QueryTrades(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message) {
  std::string d = GetTradingDate();
  return StartAsync(kFnQueryTrades, MultiRowCallback, RequestText(kFnQueryTrades, {d, d, "0", "", "", "", "", ""}), window, msg, tag,
                    message, [] {
                      std::lock_guard lock(TradeListMutex());
                      TradeList().clear();
                    });
}

int QueryHistoryTrades(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                       const std::string& startDate, const std::string& endDate, const std::string& pageKey,
                       const std::string& pageSize, const std::string& flag) {
  // Only the first page (empty pageKey) clears the list and the groups. Later pages append. The
  // unary + turns the lambda into a function pointer so that both branches have the same type.
  auto clear = pageKey.empty() ? +[] {
    HistoryTradeList().clear();
    HistoryTradeGroups().clear();
  } : nullptr;
  return StartAsync(kFnQueryHistoryTrades, MultiRowCallback, RequestText(kFnQueryHistoryTrades, {startDate, endDate, pageKey, pageSize, flag, "", "", ""}),
                    window, msg, tag, message, clear,
                    static_cast<int32_t>(std::strtol(pageSize.c_str(), nullptr, 10)));
}

int QueryPositions(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message) {
  return StartAsync(kFnQueryPositions, MultiRowCallback, RequestText(kFnQueryPositions, {GetTradingDate(), "", ""}), window, msg, tag, message,
                    [] {
                      std::lock_guard lock(PositionListMutex());
                      PositionList().clear();
                    });
}

int QueryFunds(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const std::string& text) {
  return StartAsync(kFnQueryFunds, SingleReplyCallback, RequestText(kFnQueryFunds, {"", text}), window, msg, tag, message);
}

int QueryCashFlows(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                   const std::string& startDate, const std::string& endDate, const std::string& direction,
                   const std::string& text) {
  return StartAsync(kFnQueryCashFlows, MultiRowCallback, RequestText(kFnQueryCashFlows, {startDate, endDate, "", "", direction, text}), window, msg,
                    tag, message, [] { CashFlowList().clear(); });
}

int QueryQuantities(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                    const std::string& exchange, const std::string& seat, const std::string& tradeCode,
                    const std::string& contract, const std::string& buySell, const std::string& hedge,
                    const std::string& price) {
  // Two slots in one batch: the openable query first, then the closable query. Both share
  // QuantityCallback and the same notify target.
  RequestSlot* slots = BeginRequest(LabelOf(kFnQueryOpenableLots), 2, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnQueryOpenableLots, QuantityCallback, RequestText(kFnQueryOpenableLots, {contract, exchange, price, buySell, hedge}));
  FillSlot(slots[1], kFnQueryClosableLots, QuantityCallback, RequestText(kFnQueryClosableLots, {contract, exchange, buySell, hedge, seat, tradeCode}));
  for (int i = 0; i < 2; ++i) {
    AddressSlot(slots[i], window, msg, tag);
    slots[i].slotIndex = static_cast<uint16_t>(i);
  }
  // Emptied before the run, so a count the replies never set stays an empty string.
  QuantityInfo().fill(std::string());
  RunRequestBatch();
  return 1;
}

std::vector<OrderInfo>& QueriedOrderRows() { static std::vector<OrderInfo> rows; return rows; }
std::vector<TradeInfo>& QueriedTradeRows() { static std::vector<TradeInfo> rows; return rows; }

int QueryOrderRows(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message) {
  std::string d = GetTradingDate();
  return StartAsync(kFnQueryOrders, RowsOnlyCallback, RequestText(kFnQueryOrders, {d, d, "", "", ""}), window, msg, tag,
                    message, [] { QueriedOrderRows().clear(); });
}

int QueryTradeRows(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message) {
  std::string d = GetTradingDate();
  return StartAsync(kFnQueryTrades, RowsOnlyCallback, RequestText(kFnQueryTrades, {d, d, "0", "", "", "", "", ""}), window,
                    msg, tag, message, [] { QueriedTradeRows().clear(); });
}

void MergeHistoryGroup(std::vector<HistoryTradeInfo>& groups, const HistoryTradeInfo& row) {
  // kKey lists the fields that must all match for a row to join a group. kBlurred lists the fields
  // shown as "------" once the members of a group differ.
  static const int kKey[6] = {3, 5, 7, 9, 12, 16};
  static const int kBlurred[6] = {2, 13, 14, 15, 20, 21};
  for (auto& g : groups) {
    bool same = true;
    for (int k : kKey) same = same && g.f[static_cast<size_t>(k)] == row.f[static_cast<size_t>(k)];
    if (!same) continue;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld",
                  std::strtol(g.f[11].c_str(), nullptr, 10) + std::strtol(row.f[11].c_str(), nullptr, 10));
    g.f[11] = buf;
    for (size_t k : {size_t{17}, size_t{18}}) {
      // Fields 17 and 18 are summed as prices and rounded to 2 decimals.
      g.f[k] = RoundedAmount((Price::Parse(g.f[k]) + Price::Parse(row.f[k])).ToText(), 2);
    }
    for (int k : kBlurred)
      if (g.f[static_cast<size_t>(k)] != row.f[static_cast<size_t>(k)]) g.f[static_cast<size_t>(k)] = "------";
    return;
  }
  // A row that matches no group starts a new group as a copy of itself.
  groups.push_back(row);
}

}  // namespace vk
