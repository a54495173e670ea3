/*
 * Follows orders after they leave the tickets. Pushed order, cancel and trade reports and request
 * replies are merged into the order and trade views and raised as alerts. Three follow-up lists
 * hold work that waits on them: a price change waits for its old order's cancel report, a reverse
 * opening for its closing order's complete fill, and a pending stop for its opening order's
 * number. A report or reply marks an entry ready, and then the handler or a later Tick sends it
 * once the link is free and erases it when the send succeeds. Each list has its own mutex, and the
 * resync settles requests whose outcome is unknown.
 */
#include "client/orders/order_engine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <thread>

#include "client/link/trace_log.h"
#include "client/orders/stop_orders.h"
#include "client/shell/alerts.h"
#include "client/shell/settings.h"
#include "client/views/order_feed.h"
#include "platform/clock.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "protocol/functions.h"
#include "protocol/price.h"
#include "protocol/record.h"

namespace vk {

namespace {

using OF = OrderInfo::Field;
using TF = TradeInfo::Field;

enum AlertKind { kInfo = 0, kOrderError = 3, kAccepted = 5, kFill = 6, kCancelled = 7 };

// "%02d:%02d:%02d" of the local time now.
std::string ClockText() {
  std::tm t = LocalNow();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

void Trace(const std::string& line) { WriteLogLine("%s", line.c_str()); }
const std::string& SystemCaption() { return GBK("系统信息"); }

// Paths that add or change entries take a list's lock by polling: try, and
// while it is held elsewhere sleep 10 ms and try again.
std::unique_lock<std::mutex> PollLock(std::mutex& m) {
  std::unique_lock<std::mutex> lock(m, std::try_to_lock);
  while (!lock.owns_lock()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // try_lock retries the same mutex through the unique_lock, so the lock that is returned owns
    // it.
    lock.try_lock();
  }
  return lock;
}

// strtol in base 10 gives 0 when there are no digits, so an empty lots text counts as 0.
long WholeNumber(std::string_view text) { return std::strtol(std::string(text).c_str(), nullptr, 10); }

// Read with the exact price reading of the records (never the locale's).
bool AboveZero(const std::string& price) { return Price::Parse(price).IsPositive(); }


}  // namespace

// Whole seconds since local midnight: 09:30:15 gives 34215. Entries are stamped with this when
// they are added or become ready.
int32_t SecondsSinceMidnight() {
  std::tm t = LocalNow();
  return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

OrderEngine::OrderEngine(MessageTarget* window, Hooks hooks)
    : window_(window), hooks_(std::move(hooks)), resync_(window) {
  // The resync reports through the engine: its alerts take the engine's alert path, and a settled
  // unknown outcome updates the follow-up lists.
  resync_.hooks().alert = [this](const std::string& text, int kind) { Alert(text, kind); };
  resync_.hooks().settled = [this](const UnknownOutcome& u, bool placed, const std::string& orderNo) {
    OnUnknownSettled(u, placed, orderNo);
  };
  // The reply that finishes the resync still holds the link, and a question
  // may have to be asked: the follow-ups are settled on the next tick.
  resync_.hooks().reread = [this] { followUpsDue_ = true; };
}

// The request's note is the localId of the follow-up entry it was sent for; requests without a
// follow-up carry no note and are ignored. Only an entry that is still unnumbered matches: if the
// request was placed the entry gets the broker's number, and if it was not placed the entry is
// removed.
void OrderEngine::OnUnknownSettled(const UnknownOutcome& u, bool placed, const std::string& orderNo) {
  const std::string& note = u.order.note;
  if (note.empty()) return;
  if (u.callerTag == kTagPlaceOrderWithStops) {
    bool numbered = false;
    {
      auto lock = PollLock(pendingStopsLock_);
      for (auto it = pendingStops_.begin(); it != pendingStops_.end(); ++it) {
        if (it->localId != note || !it->orderNo.empty()) continue;
        if (placed) {
          it->orderNo = orderNo;
          numbered = true;
        } else {
          pendingStops_.erase(it);  // its opening order was never placed
        }
        break;
      }
    }
    // Posted after the lock is released, so that PendingStopTick sends the stop from the message
    // loop.
    if (numbered && window_) window_->Post(kWmRequestDone, kProcessPendingStops, 0);
  } else if (u.callerTag == kTagCloseOrder) {
    auto lock = PollLock(reverseOpensLock_);
    for (auto it = reverseOpens_.begin(); it != reverseOpens_.end(); ++it) {
      if (it->localId != note || !it->closingOrderNo.empty()) continue;
      if (!placed) {
        reverseOpens_.erase(it);  // nothing to reverse: the close was never placed
        break;
      }
      it->closingOrderNo = orderNo;
      OrderInfo listed;
      // If the close already shows "c" in the orders list, its fill report came while
      // closingOrderNo was still empty and matched nothing, so the entry is made ready here.
      if (views::FindListedOrder(orderNo, listed) && listed.f[OF::kStatus] == "c") {
        it->state = "1";
        it->time = SecondsSinceMidnight();
      }
      break;
    }
  }
}

void OrderEngine::Alert(const std::string& text, int kind) {
  // A hook given to the engine takes the alerts; without one they go to the shell.
  if (hooks_.alert) {
    hooks_.alert(text, kind);
  } else {
    shell::RaiseAlert(text, kind);
  }
}

bool OrderEngine::AlertWhenBusy() {
  std::string text;
  // Returns true after alerting the busy text; callers then leave the send for a later tick.
  if (!IsLinkBusy(text)) return false;
  Alert(text, kOrderError);
  return true;
}

std::string OrderEngine::NextLocalId() {
  // A running counter, raised before use; the id travels as the order's note and comes back as the
  // reply's callerNote.
  ++localCounter_;
  return std::to_string(localCounter_);
}

// ---- the lists ------------------------------------------------------------------

void OrderEngine::AddPendingStop(const PendingStopEntry& entry) {
  auto lock = PollLock(pendingStopsLock_);
  pendingStops_.push_back(entry);
}

void OrderEngine::AddPriceChange(PriceChangeEntry entry) {
  // Every price change starts out waiting ("0") for its old order's cancel report.
  entry.state = "0";
  entry.time = SecondsSinceMidnight();
  auto lock = PollLock(priceChangesLock_);
  priceChanges_.push_back(std::move(entry));
}

void OrderEngine::AddReverseOpen(ReverseOpenEntry entry) {
  entry.time = SecondsSinceMidnight();
  auto lock = PollLock(reverseOpensLock_);
  reverseOpens_.push_back(std::move(entry));
}

std::vector<PendingStopEntry> OrderEngine::PendingStops() const {
  // Readers block on the lock and return a copy, so the caller can walk the list without holding
  // the lock.
  std::lock_guard lock(pendingStopsLock_);
  return pendingStops_;
}

std::vector<PriceChangeEntry> OrderEngine::PriceChanges() const {
  std::lock_guard lock(priceChangesLock_);
  return priceChanges_;
}

std::vector<ReverseOpenEntry> OrderEngine::ReverseOpens() const {
  std::lock_guard lock(reverseOpensLock_);
  return reverseOpens_;
}

// ---- report layouts -----------------------------------------------------------------

OrderInfo OrderEngine::OrderFromReport(std::string_view text, bool cancelReport) {
  RecordReader r(text);
  OrderInfo o;
  o.f[OF::kOrderNo] = r.TrimmedText(OrderInfo::kReportOrderNo);
  o.f[OF::kExchange] = r.TrimmedText(OrderInfo::kReportExchange);
  o.f[OF::kExchangeName] = r.TrimmedText(OrderInfo::kReportExchangeName);
  // Fields from kContract through kRowLastDirect sit in the report at their own index plus
  // kReportOffset.
  for (int k = OF::kContract; k <= OrderInfo::kRowLastDirect; ++k)
    o.f[static_cast<size_t>(k)] = r.TrimmedText(k + OrderInfo::kReportOffset);
  o.f[OF::kUpdateStamp] = r.TrimmedText(OrderInfo::kReportStamp);
  o.f[OF::kNote] = r.TrimmedText(OrderInfo::kReportNote);
  o.f[OF::kOpenClose] = NormalizeOpenClose(o.f[OF::kOpenClose]);
  const std::string& contract = o.f[OF::kContract];
  o.f[OF::kPrice] = PriceText(o.f[OF::kPrice], contract);
  // A cancel report's average fill price is kept as sent; only other reports have it reformatted
  // for the contract.
  if (!cancelReport) o.f[OF::kAvgFillPrice] = PriceText(o.f[OF::kAvgFillPrice], contract);
  return o;
}

TradeInfo OrderEngine::TradeFromReport(std::string_view text) {
  RecordReader r(text);
  TradeInfo t;
  t.f[TF::kExchange] = r.TrimmedText(TradeInfo::kReportExchange);
  t.f[TF::kExchangeName] = r.TrimmedText(TradeInfo::kReportExchangeName);
  t.f[TF::kOrderNo] = r.TrimmedText(TradeInfo::kReportOrderNo);
  t.f[TF::kContract] = r.TrimmedText(TradeInfo::kReportContract);
  for (int k = TF::kContractName; k <= TF::kHedgeName; ++k)
    t.f[static_cast<size_t>(k)] = r.TrimmedText(k + TradeInfo::kReportContractName - TF::kContractName);
  t.f[TF::kOpenClose] = NormalizeOpenClose(t.f[TF::kOpenClose]);
  t.f[TF::kLots] = r.TrimmedText(TradeInfo::kReportLots);
  t.f[TF::kPrice] = PriceText(r.Trimmed(TradeInfo::kReportPrice), t.f[TF::kContract]);
  for (int k = TF::kTurnover; k <= TF::kFee; ++k)
    t.f[static_cast<size_t>(k)] = r.TrimmedText(k + TradeInfo::kReportTurnover - TF::kTurnover);
  return t;
}

// ---- pushed reports -----------------------------------------------------------------

bool OrderEngine::OnPushedRecord(std::string_view record) {
  BoxesAfter boxes{*this};
  RecordReader r(record);
  // Returns false for any other record code, so the caller can hand that record elsewhere.
  switch (r.Number(PushLayout::kCode)) {
    case kPushOrderReport: OnOrderReport(record); return true;
    case kPushCancelReport: OnCancelReport(record); return true;
    case kPushTradeReport: OnTradeReport(record); return true;
    default: return false;
  }
}

void OrderEngine::OnOrderReport(std::string_view record) {
  OrderInfo o = OrderFromReport(record, false);
  views::MergeOrderUpdate(o);
  Alert(FillText(GBK("委托单：%s/%s/%s/%s/%s/%s/%s/%s"),
                 {o.f[OF::kOrderNo], o.f[OF::kStatusName], o.f[OF::kContract], o.f[OF::kBuySellName],
                  o.f[OF::kOpenCloseName], o.f[OF::kHedgeName], o.f[OF::kPrice], o.f[OF::kLots]}),
        kAccepted);
}

void OrderEngine::OnCancelReport(std::string_view record) {
  OrderInfo o = OrderFromReport(record, true);
  views::MergeOrderUpdate(o);
  const std::string& number = o.f[OF::kOrderNo];
  // A cancel result of "0" means the broker took the cancel.
  bool accepted = RecordReader(record).Trimmed(OrderInfo::kReportCancelResult) == "0";
  if (accepted) {
    Alert(FillText(GBK("委托单：%s, %s"), {number, o.f[OF::kStatusName]}), kCancelled);
    CancelConfirmed(number, o.f[OF::kStatus], o.f[OF::kFilledLots]);
  } else {
    Alert(FillText(GBK("委托单：%s, 撤单被拒绝。"), {number}), kOrderError);
    CancelRejected(number);
  }
}

// Finds the first price change for the old order that is still waiting and not held by a question.
// Callers must hold priceChangesLock_.
std::vector<PriceChangeEntry>::iterator OrderEngine::WaitingPriceChange(const std::string& oldOrderNo) {
  auto it = priceChanges_.begin();
  while (it != priceChanges_.end() && !(it->oldOrderNo == oldOrderNo && it->state == "0" && !it->asking)) ++it;
  return it;
}

// A refused cancel leaves the old order working, so its replacement is dropped.
void OrderEngine::CancelRejected(const std::string& number) {
  auto lock = PollLock(priceChangesLock_);
  auto it = WaitingPriceChange(number);
  if (it == priceChanges_.end()) return;
  priceChanges_.erase(it);
  Trace(FillText(GBK("委托单：%s，撤单拒绝，对应的改价单取消。时间：%s"), {number, ClockText()}));
  Alert(FillText(GBK("委托单：%s, 对应的改价单取消。"), {number}), kOrderError);
}

void OrderEngine::CancelConfirmed(const std::string& number, const std::string& status, const std::string& filled) {
  auto lock = PollLock(priceChangesLock_);
  auto it = WaitingPriceChange(number);
  if (it == priceChanges_.end()) return;
  // Status "d" (the trace calls it a complete cancel) makes the replacement ready and sends it
  // now. If the send fails, state "1" leaves it for PriceChangeTick.
  if (status == "d") {
    it->state = "1";
    it->time = SecondsSinceMidnight();
    Trace(FillText(GBK("委托单：%s，全部撤单成功。发出改价单时间：%s。"), {number, ClockText()}));
    if (SendPriceChange(*it)) priceChanges_.erase(it);
    return;
  }
  // Part of the order was filled: the user decides whether the replacement
  // still goes out. Until the answer the entry is not ready (the tick, which
  // runs on while the question is open, must not send it) and no other
  // report asks again; the list is not held while the question is open.
  it->asking = true;
  lock.unlock();
  bool yes =
      GetPrompts().AskYesNo(FillText(GBK("委托单：%s，撤单成功，已成交%s手。\n改价单是否还要发出？"), {number, filled}),
                            GBK("提示确认"), PromptIcon::Question);
  // The list may have changed during the question, so the entry is found again by its asking flag;
  // if another path removed it meanwhile, nothing more happens.
  lock = PollLock(priceChangesLock_);
  it = priceChanges_.begin();
  while (it != priceChanges_.end() && !(it->oldOrderNo == number && it->asking)) ++it;
  if (it == priceChanges_.end()) return;
  const std::string now = ClockText();
  if (!yes) {
    priceChanges_.erase(it);
    Trace(FillText(GBK("委托单：%s，撤单成功，已成交%s手。改价下单被人工取消。时间：%s"), {number, filled, now}));
    return;
  }
  it->asking = false;
  it->state = "1";
  it->time = SecondsSinceMidnight();
  Trace(FillText(GBK("委托单：%s，撤单成功，已成交%s手。改价下单被人工确认。时间：%s"), {number, filled, now}));
  if (SendPriceChange(*it)) priceChanges_.erase(it);
}

void OrderEngine::OnTradeReport(std::string_view record) {
  RecordReader r(record);
  TradeInfo trade = TradeFromReport(record);
  const std::string number = r.TrimmedText(TradeInfo::kReportOrderNo);
  const std::string status = r.TrimmedText(TradeInfo::kReportOrderStatus);

  OrderInfo order;
  // An order missing from the orders list is rebuilt from the trade's fields, so the fill can
  // still be listed with its order.
  bool found = views::FindListedOrder(number, order);
  if (!found) {
    order.f[OF::kExchange] = trade.f[TF::kExchange];
    order.f[OF::kExchangeName] = trade.f[TF::kExchangeName];
    order.f[OF::kOrderNo] = number;
    order.f[OF::kContract] = trade.f[TF::kContract];
    order.f[OF::kContractName] = trade.f[TF::kContractName];
    order.f[OF::kBuySell] = trade.f[TF::kBuySell];
    order.f[OF::kBuySellName] = trade.f[TF::kBuySellName];
    order.f[OF::kOpenClose] = trade.f[TF::kOpenClose];
    order.f[OF::kOpenCloseName] = trade.f[TF::kOpenCloseName];
    order.f[OF::kHedge] = trade.f[TF::kHedge];
    order.f[OF::kHedgeName] = trade.f[TF::kHedgeName];
    order.f[OF::kSystemNo] = trade.f[TF::kSystemNo];
    order.f[OF::kTradeCode] = trade.f[TF::kTradeCode];
    order.f[OF::kCustomerNo] = trade.f[TF::kDeliveryPeriod];
    order.f[OF::kSeat] = trade.f[TF::kSeat];
  }
  order.f[OF::kStatus] = status;
  order.f[OF::kStatusName] = r.TrimmedText(TradeInfo::kReportOrderStatusName);
  order.f[OF::kRemainingLots] = r.TrimmedText(TradeInfo::kReportOrderRemaining);
  order.f[OF::kAvgFillPrice] = PriceText(r.Trimmed(TradeInfo::kReportOrderAvgPrice), trade.f[TF::kContract]);
  order.f[OF::kUpdateStamp] = r.TrimmedText(TradeInfo::kReportOrderStamp);
  // Filled lots are recomputed only for a listed order, whose total is known: lots 10 with 4
  // remaining gives "6".
  if (found)
    order.f[OF::kFilledLots] =
        std::to_string(WholeNumber(order.f[OF::kLots]) - WholeNumber(order.f[OF::kRemainingLots]));

  // The same report pushed again changes nothing. A fill the trades list
  // holds from a query (a page's or the resync's) but that was not pushed
  // before is news to the engine: only the trades list skips it, the order
  // is merged, the alert raised and a complete fill followed up.
  if (!pushedFills_.insert(trade.f[TF::kOrderNo] + '\x1f' + trade.f[TF::kTradeNo]).second) return;
  views::AddTrade(trade);
  // An order first seen through one of its fills is listed, whatever its
  // status: the fill is real and the orders page must show its order.
  views::MergeOrderUpdate(order, found ? views::UnknownOrder::kByStatus : views::UnknownOrder::kAppend);
  Alert(FillText(GBK("委托单：%s/成交%s手/%s/%s/%s/%s/%s/%s"),
                 {number, trade.f[TF::kLots], trade.f[TF::kContract], trade.f[TF::kBuySellName],
                  trade.f[TF::kOpenCloseName], trade.f[TF::kHedgeName], order.f[OF::kPrice], order.f[OF::kLots]}),
        kFill);

  // Status "c" marks a complete fill, which can release a reverse opening.
  if (status == "c") FullyFilled(number);
}

void OrderEngine::FullyFilled(const std::string& number) {
  auto lock = PollLock(reverseOpensLock_);
  auto it = reverseOpens_.begin();
  while (it != reverseOpens_.end() && !(it->closingOrderNo == number && it->state == "0")) ++it;
  if (it == reverseOpens_.end()) return;
  it->state = "1";
  it->time = SecondsSinceMidnight();
  Trace(FillText(GBK("委托单：%s，全部成交。发出反向开仓单时间：%s。"), {number, ClockText()}));
  if (SendReverseOpen(*it)) reverseOpens_.erase(it);
}

// Checks each waiting entry against the orders list, because reports may have been lost. Numbers
// are collected under the lock and acted on afterwards, since CancelConfirmed, CancelRejected and
// FullyFilled take the locks themselves and CancelConfirmed may ask a question.
void OrderEngine::SettleFollowUps() {
  followUpsDue_ = false;
  auto statusOf = [](const std::string& number, OrderInfo& listed) {
    return views::FindListedOrder(number, listed) ? listed.f[OF::kStatus] : std::string();
  };
  // Price changes still waiting for their cancel report: the order as the
  // broker holds it now tells what the lost report said.
  std::vector<std::string> waiting;
  {
    auto lock = PollLock(priceChangesLock_);
    for (const auto& e : priceChanges_)
      if (e.state == "0" && !e.asking) waiting.push_back(e.oldOrderNo);
  }
  for (const std::string& number : waiting) {
    OrderInfo listed;
    const std::string status = statusOf(number, listed);
    // "b" and "q" count as a taken cancel just like "d"; with anything but "d", CancelConfirmed
    // asks whether the replacement still goes out.
    if (status == "d" || status == "b" || status == "q") {
      CancelConfirmed(number, status, listed.f[OF::kFilledLots]);
    } else if (status == "c" || status == "e") {
      CancelRejected(number);  // filled or refused: the cancel cannot have been taken
    }
    // Still working (or being cancelled): its report is yet to come.
  }
  // Reverse openings whose closing order was filled completely meanwhile.
  std::vector<std::string> closing;
  {
    auto lock = PollLock(reverseOpensLock_);
    for (const auto& e : reverseOpens_)
      if (e.state == "0" && !e.closingOrderNo.empty()) closing.push_back(e.closingOrderNo);
  }
  for (const std::string& number : closing) {
    OrderInfo listed;
    if (statusOf(number, listed) == "c") FullyFilled(number);
  }
}

// ---- replies --------------------------------------------------------------------

void OrderEngine::OnReply(RequestSlot& slot) {
  BoxesAfter boxes{*this};
  if (resync_.OnReply(slot)) return;
  uint16_t tag = slot.callerTag;
  if (slot.status != kSlotOk) {
    // Place and cancel failures go to a message box when OrderErrorBox is set; everything else,
    // and these too without that setting, becomes an alert.
    if ((tag == kTagPlaceOrder || tag == kTagCancelOrder) && shell::AppSettings().OrderErrorBox != 0) {
      GetPrompts().Message(slot.message, shell::AppSettings().programTitle);
    } else {
      Alert(slot.message, kOrderError);
    }
    // The broker refused the cancel: no cancel report is due, so a price
    // change waiting for one ends here (the broker's rejected cancel report
    // ends it too, whichever comes first). A cancel whose outcome is unknown
    // is settled by the resync instead.
    if (tag == kTagCancelOrder && slot.status == kSlotRefused)
      CancelRejected(std::string(RecordReader(slot.requestText).Trimmed(CancelOrderRequest::kOrderNo)));
    return;
  }
  // Merges the order from the place reply and brings the orders tab forward when a hook for that
  // is given.
  auto mergePlaced = [this] {
    views::MergePlacedOrder(PlaceOrderResult());
    if (hooks_.showOrdersTab) hooks_.showOrdersTab();
  };
  const OrderInfo& placed = PlaceOrderResult();
  const std::string note = slot.callerNote;
  switch (tag) {
    case kTagPlaceOrder:
      mergePlaced();
      Alert(FillText(GBK("委托指令已发出！委托号：%s"), {placed.f[OF::kOrderNo]}), kInfo);
      break;
    case kTagParkOrder: {
      std::string number = hooks_.parkedOrderAdded ? hooks_.parkedOrderAdded(slot) : std::string();
      Alert(FillText(GBK("预埋成功！预埋单号：%s"), {number}), kInfo);
      break;
    }
    case kTagCancelOrder: {
      const auto& c = CancelResult();
      OrderInfo o;
      // CancelResult gives nine values in this order; only these order fields are merged, and c[0]
      // is the order number.
      const OF targets[9] = {OF::kOrderNo,   OF::kSeat,       OF::kStatus,       OF::kStatusName, OF::kLots,
                             OF::kRemainingLots, OF::kFilledLots, OF::kAvgFillPrice, OF::kCancelTime};
      for (size_t i = 0; i < 9; ++i) o.f[targets[i]] = c[i];
      views::MergeOrderUpdate(o);
      Alert(FillText(GBK("委托单：%s\n撤单指令已发出！"), {c[0]}), kInfo);
      break;
    }
    case kTagPlaceOrderWithStops: {
      mergePlaced();
      // Without a note there is no pending stop waiting for this order's number.
      if (note.empty()) break;
      bool numbered = false;
      {
        auto lock = PollLock(pendingStopsLock_);
        for (auto& e : pendingStops_) {
          if (e.localId != note) continue;
          // The stop entry now holds the number its stop request needs; the message posted below
          // lets PendingStopTick send it.
          e.orderNo = placed.f[OF::kOrderNo];
          numbered = true;
          break;
        }
      }
      if (numbered && window_) window_->Post(kWmRequestDone, kProcessPendingStops, 0);
      break;
    }
    case kTagPlaceStopOrder: {
      const StopOrderInfo& stop = StopOrderReply();
      const size_t at = AppendStopOrder(stop);
      if (hooks_.stopOrderAdded) hooks_.stopOrderAdded(at);
      if (hooks_.showStopOrdersTab) hooks_.showStopOrdersTab();
      Alert(FillText(GBK("止损止盈委托成功！委托号：%s，止损止盈单号：%s"), {stop.openOrderNo(), stop.stopNo()}),
            kInfo);
      // Posted again because another pending stop may already be numbered, and PendingStopTick
      // sends only one per call.
      if (window_) window_->Post(kWmRequestDone, kProcessPendingStops, 0);
      break;
    }
    case kTagCloseOrder: {
      mergePlaced();
      const std::string number = placed.f[OF::kOrderNo];
      if (!note.empty()) {
        auto lock = PollLock(reverseOpensLock_);
        for (auto it = reverseOpens_.begin(); it != reverseOpens_.end(); ++it) {
          if (it->localId != note) continue;
          it->closingOrderNo = number;
          // The closing order may have been filled completely before its
          // reply came back (its reports travel apart from the reply): the
          // reverse opening is then due at once instead of waiting for good.
          // The link is still held by this reply, so the next tick sends it.
          OrderInfo listed;
          if (views::FindListedOrder(number, listed) && listed.f[OF::kStatus] == "c") {
            it->state = "1";
            it->time = SecondsSinceMidnight();
            Trace(FillText(GBK("委托单：%s，全部成交。发出反向开仓单时间：%s。"), {number, ClockText()}));
          }
          break;
        }
      }
      Alert(FillText(GBK("委托指令已发出！委托号：%s"), {number}), kInfo);
      break;
    }
    case kTagReverseOpen:
      mergePlaced();
      // The note is the closing order's number, which SendReverseOpen put there, so the alert
      // names both orders.
      Alert(FillText(GBK("委托成功！平仓委托号：%s，开仓委托号：%s"), {note, placed.f[OF::kOrderNo]}), kInfo);
      break;
    default:
      break;
  }
}

void OrderEngine::OnPosted(uintptr_t wparam) {
  BoxesAfter boxes{*this};
  if (wparam == kProcessPendingStops) PendingStopTick();
  if (wparam == kResyncContinue) resync_.Continue();
}

void OrderEngine::ShowBoxes() {
  std::vector<std::string> boxes;
  // Swapped out first, so the loop walks a stable list and boxes queued while one is showing wait
  // for the next call.
  boxes.swap(boxes_);
  for (const auto& text : boxes) GetPrompts().Message(text, SystemCaption());
}

// ---- sends -------------------------------------------------------------------------

bool OrderEngine::SendPriceChange(PriceChangeEntry& e) {
  if (AlertWhenBusy()) return false;
  OrderRequest order{e.exchange, e.seat, e.tradeCode, e.contract, e.buySell, e.openClose, e.hedge, e.price,
                     e.quantity, {}};
  uint16_t tag = kTagPlaceOrder;
  // Stops go with the replacement only for close methods "0" or "1" and at least one stop price
  // above zero. Example: method "D" with stop loss 3500 sends a plain order.
  bool withStops = (e.closeMethod == "0" || e.closeMethod == "1") && (AboveZero(e.stopLoss) || AboveZero(e.takeProfit));
  if (withStops) {
    order.note = NextLocalId();
    // The pending stop is in the list before the request goes out, keyed by the local id that the
    // reply's note will carry.
    AddPendingStop({order.note, {}, e.closeMethod, e.reverseTicks, e.stopLoss, e.takeProfit});
    tag = kTagPlaceOrderWithStops;
  }
  std::string message;
  bool sent = PlaceOrder(window_, kWmRequestDone, tag, message, order) != 0;
  if (sent) {
    Trace(FillText(GBK("委托单：%s，对应的改价单发出成功。时间：%s"), {e.oldOrderNo, ClockText()}));
  } else {
    ShowLater(message);
    Trace(FillText(GBK("委托单：%s，对应的改价单发出失败。时间：%s"), {e.oldOrderNo, ClockText()}));
  }
  return sent;
}

bool OrderEngine::SendReverseOpen(const ReverseOpenEntry& e) {
  if (AlertWhenBusy()) return false;
  // The closing order's number rides as the note, so the reply can name both orders.
  OrderRequest order{e.exchange, e.seat, e.tradeCode, e.contract, e.buySell, "0", e.hedge, e.price,
                     e.quantity, e.closingOrderNo};
  std::string message;
  bool sent = PlaceOrder(window_, kWmRequestDone, kTagReverseOpen, message, order) != 0;
  if (sent) {
    Trace(FillText(GBK("委托单：%s，对应的反向开仓单发出成功。时间：%s"), {e.closingOrderNo, ClockText()}));
  } else {
    ShowLater(message);
    Trace(FillText(GBK("委托单：%s，对应的反向开仓单发出失败。时间：%s"), {e.closingOrderNo, ClockText()}));
  }
  return sent;
}

bool OrderEngine::SendPendingStop(const PendingStopEntry& e) {
  if (AlertWhenBusy()) return false;
  std::string message;
  bool sent = PlaceStopOrder(window_, kWmRequestDone, kTagPlaceStopOrder, message, e.orderNo, e.stopLoss, e.takeProfit,
                             e.closeMethod, e.reverseTicks) != 0;
  if (sent) {
    Trace(FillText(GBK("委托单：%s，对应的止损止盈单发出成功。时间：%s"), {e.orderNo, ClockText()}));
  } else {
    ShowLater(message);
    Trace(FillText(GBK("委托单：%s，对应的止损止盈单发出失败。时间：%s"), {e.orderNo, ClockText()}));
  }
  return sent;
}

// ---- ticks -------------------------------------------------------------------------

void OrderEngine::Tick() {
  // Follow-ups marked due by the resync are settled first. Then each list gets at most one send,
  // and the resync runs last.
  if (followUpsDue_) {
    BoxesAfter boxes{*this};
    SettleFollowUps();
  }
  PriceChangeTick();
  ReverseOpenTick();
  PendingStopTick();
  resync_.Tick();
}

void OrderEngine::PriceChangeTick() {
  BoxesAfter boxes{*this};
  // Emptiness is checked under the lock. The lock is dropped for the busy check, which may raise
  // an alert, and taken again to send. The loop stops after the first ready entry whether or not
  // that entry went out.
  std::unique_lock lock(priceChangesLock_);
  if (priceChanges_.empty()) return;
  lock.unlock();
  if (AlertWhenBusy()) return;
  lock.lock();
  for (auto it = priceChanges_.begin(); it != priceChanges_.end(); ++it) {
    if (it->state != "1") continue;
    if (SendPriceChange(*it)) priceChanges_.erase(it);
    break;
  }
}

void OrderEngine::ReverseOpenTick() {
  BoxesAfter boxes{*this};
  std::unique_lock lock(reverseOpensLock_);
  if (reverseOpens_.empty()) return;
  lock.unlock();
  if (AlertWhenBusy()) return;
  lock.lock();
  for (auto it = reverseOpens_.begin(); it != reverseOpens_.end(); ++it) {
    if (it->state != "1") continue;
    if (SendReverseOpen(*it)) reverseOpens_.erase(it);
    break;
  }
}

void OrderEngine::PendingStopTick() {
  BoxesAfter boxes{*this};
  std::unique_lock lock(pendingStopsLock_);
  if (pendingStops_.empty()) return;
  lock.unlock();
  if (AlertWhenBusy()) return;
  lock.lock();
  for (auto it = pendingStops_.begin(); it != pendingStops_.end(); ++it) {
    // An entry without an order number is still waiting for its opening order's reply.
    if (it->orderNo.empty()) continue;
    if (SendPendingStop(*it)) pendingStops_.erase(it);
    break;
  }
}

}  // namespace vk
