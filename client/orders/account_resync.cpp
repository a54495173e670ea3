/*
 * Drives the account resync as a small state machine: step_ is the query whose reply is awaited,
 * and pending_ is the query still to be sent once the link is free. Start sends the orders query.
 * Each OnReply records that step's rows and calls Next, which posts a continue message so the next
 * query leaves only after the worker releases the link; Continue or Tick then sends it through
 * StartStep. A failed reply clears both steps, marks the resync due and sets a countdown that Tick
 * runs down. Finish redraws the lists, settles earlier unknown outcomes and raises an alert for
 * what changed.
 */
#include "client/orders/account_resync.h"

#include <utility>

#include "client/link/link.h"
#include "client/link/trace_log.h"
#include "client/shell/alerts.h"
#include "client/views/account_read.h"
#include "client/views/order_feed.h"
#include "platform/clock.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"
#include "protocol/flags.h"
#include "protocol/functions.h"

namespace vk {
namespace {

using OF = OrderInfo::Field;

enum AlertKind { kInfo = 0, kOrderError = 3, kFill = 6, kCancelled = 7 };

// Ticks to wait after a resync failed on the link before the next try.
constexpr int kRetryTicks = 5;

bool IsCancelledStatus(const std::string& status) {
  return status.size() == 1 && (status[0] == kStatusCancelled || status[0] == kStatusPartCancelled ||
                                status[0] == kStatusExchangeCancelled);
}

void Trace(const std::string& line) { WriteLogLine("%s", line.c_str()); }

// "HH:MM:SS" -> seconds since midnight; -1 for anything else.
int SecondsOf(const std::string& t) {
  // Only the exact eight-character form with colons at positions 2 and 5 is read; for example
  // "09:30:05" gives 9*3600 + 30*60 + 5 = 34205.
  if (t.size() != 8 || t[2] != ':' || t[5] != ':') return -1;
  for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
    if (t[i] < '0' || t[i] > '9') return -1;
  return ((t[0] - '0') * 10 + (t[1] - '0')) * 3600 + ((t[3] - '0') * 10 + (t[4] - '0')) * 60 + (t[6] - '0') * 10 +
         (t[7] - '0');
}

int NowSeconds() {
  std::tm t = LocalNow();
  return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

}  // namespace

AccountResync::AccountResync(MessageTarget* window, Hooks hooks)
    : window_(window), hooks_(std::move(hooks)), since_(NowSeconds()) {}

bool AccountResync::SinceStart(const std::string& time) const {
  int t = SecondsOf(time);
  // A time that cannot be read counts as since start, so its row is counted as news rather than
  // skipped.
  if (t < 0) return true;
  // Within twelve hours after the start: a night session runs past midnight.
  return (t - since_ + 86400) % 86400 < 43200;
}

void AccountResync::Alert(const std::string& text, int kind) {
  if (hooks_.alert) {
    hooks_.alert(text, kind);
  } else {
    shell::RaiseAlert(text, kind);
  }
}

void AccountResync::OnLinkReconnected() {
  if (hooks_.reregisterQuotes) hooks_.reregisterQuotes();
  // Clearing the countdown lets the read after a reconnection start at once, even if a failed read
  // was still waiting to retry.
  retryIn_ = 0;
  Start();
}

bool AccountResync::Start() {
  if (running()) {
    // The link dropped again while the account was being read: read it
    // once more when this read is over.
    due_ = true;
    return false;
  }
  // The report being built and the order rows are reset only when a read really starts, not when
  // one is merely marked due.
  building_ = ResyncReport{};
  orderRows_.clear();
  Trace(GBK("重新核对账户：查询委托、成交、持仓、资金。"));
  return StartStep(Step::kOrders);
}

bool AccountResync::StartStep(Step step) {
  std::string message;
  int sent = 0;
  switch (step) {
    case Step::kOrders:
      // The serial is taken before the order query is sent. Only unknown outcomes recorded before
      // then are settled from these rows; later ones wait for the next resync.
      settleUpTo_ = LastUnknownSerial();
      sent = QueryOrderRows(window_, kWmRequestDone, kTagResync, message);
      break;
    case Step::kTrades: sent = QueryTradeRows(window_, kWmRequestDone, kTagResync, message); break;
    case Step::kPositions: sent = QueryPositions(window_, kWmRequestDone, kTagResync, message); break;
    case Step::kFunds: sent = QueryFunds(window_, kWmRequestDone, kTagResync, message, ""); break;
    case Step::kIdle: return false;
  }
  if (!sent) {
    // The link is busy: this step goes out on a later tick.
    pending_ = step;
    step_ = Step::kIdle;
    return false;
  }
  pending_ = Step::kIdle;
  step_ = step;
  due_ = false;
  return true;
}

void AccountResync::Continue() {
  if (step_ != Step::kIdle || pending_ == Step::kIdle) return;
  StartStep(pending_);
}

void AccountResync::Tick() {
  if (step_ != Step::kIdle) return;  // a reply is awaited
  if (pending_ != Step::kIdle) {
    std::string busy;
    if (!IsLinkBusy(busy)) Continue();
    return;
  }
  // With nothing pending, a read starts only when it is due or unknown outcomes exist, after the
  // failure countdown has run out, while GetLinkState() returns 1 and the link is not busy.
  if (!due_ && !HasUnknownOutcomes()) return;
  if (retryIn_ > 0) {
    --retryIn_;
    return;
  }
  if (GetLinkState() != 1) return;  // the reconnection starts it
  std::string busy;
  if (IsLinkBusy(busy)) return;
  Start();
}

bool AccountResync::OnReply(RequestSlot& slot) {
  if (slot.callerTag != kTagResync) return false;
  if (step_ == Step::kIdle) return true;  // not ours any more
  // No rows is an answer too (no orders, no fills, no positions).
  if (slot.status != kSlotOk && slot.status != kSlotNoData) {
    Fail(slot.message);
    return true;
  }
  switch (step_) {
    case Step::kOrders: {
      orderRows_ = QueriedOrderRows();
      building_.ordersQueried = static_cast<int>(orderRows_.size());
      for (const OrderInfo& row : orderRows_) {
        OrderInfo before;
        // The listed copy is read before the merge replaces it, so the cancel check below can tell
        // a cancel already known from one first seen here.
        bool listed = views::FindListedOrder(row.f[OF::kOrderNo], before);
        views::MergeOrderUpdate(row, views::UnknownOrder::kAppend);
        // Orders of the day from before this session that no page had
        // loaded are not news.
        if (!listed && SinceStart(row.f[OF::kOrderTime])) ++building_.newOrders;
        if (IsCancelledStatus(row.f[OF::kStatus]) && (!listed || !IsCancelledStatus(before.f[OF::kStatus])) &&
            SinceStart(row.f[OF::kCancelTime]))
          ++building_.newCancels;
      }
      Next(Step::kTrades);
      break;
    }
    case Step::kTrades: {
      const std::vector<TradeInfo> rows = QueriedTradeRows();
      building_.tradesQueried = static_cast<int>(rows.size());
      for (const TradeInfo& t : rows)
        if (views::AddTrade(t) && SinceStart(t.f[TradeInfo::kTradeTime])) ++building_.newFills;
      Next(Step::kPositions);
      break;
    }
    // Nothing from the positions or funds replies is read in this method; a successful reply only
    // moves the read on to the next step.
    case Step::kPositions: Next(Step::kFunds); break;
    case Step::kFunds: Finish(); break;
    case Step::kIdle: break;
  }
  return true;
}

void AccountResync::Next(Step step) {
  // The worker still holds the link while the window handles this reply:
  // the next query goes out once it has been released.
  step_ = Step::kIdle;
  pending_ = step;
  // Without a window no continue is posted. The step stays pending, and Tick sends it through
  // Continue once the link is free.
  if (window_) window_->Post(kWmRequestDone, kResyncContinue, 0);
}

void AccountResync::Fail(const std::string& message) {
  step_ = Step::kIdle;
  pending_ = Step::kIdle;
  due_ = true;
  retryIn_ = kRetryTicks;
  const std::string text = FillText(GBK("重新核对账户未完成：%s"), {message});
  Trace(text);
  // failedBefore_ stays set until a resync finishes, so repeated failures are traced each time but
  // raise only one alert.
  if (!failedBefore_) Alert(text, kOrderError);
  failedBefore_ = true;
}

void AccountResync::Finish() {
  step_ = Step::kIdle;
  pending_ = Step::kIdle;
  failedBefore_ = false;
  // The link is still held by this reply: nothing refills the lists while
  // the pages redraw from them.
  views::TellAccountRead();
  if (hooks_.accountRead) hooks_.accountRead();
  SettleUnknowns();
  if (hooks_.reread) hooks_.reread();
  ResyncReport& r = building_;
  if (r.newFills || r.newCancels || r.newOrders) {
    r.summary = FillText(GBK("账户已重新核对：断线期间新成交%s笔，撤单%s笔，新委托%s笔。"),
                         {std::to_string(r.newFills), std::to_string(r.newCancels), std::to_string(r.newOrders)});
    // The alert kind follows the first nonzero count among fills, cancels and orders; for example,
    // 2 fills and 1 cancel alert as a fill.
    Alert(r.summary, r.newFills ? kFill : r.newCancels ? kCancelled : kInfo);
  }
  Trace(FillText(GBK("重新核对账户完成：委托%s条，成交%s条。"),
                 {std::to_string(r.ordersQueried), std::to_string(r.tradesQueried)}));
  report_ = std::move(building_);
  building_ = ResyncReport{};
  orderRows_.clear();
  ++completed_;
}

void AccountResync::SettleUnknowns() {
  for (const UnknownOutcome& u : TakeUnknownOutcomesUpTo(settleUpTo_)) {
    std::string text;
    if (u.kind == UnknownOutcome::Kind::kPlace) {
      const OrderInfo* found = nullptr;
      // A placement is matched by the reference carried in the order row's note. When several rows
      // match the last one wins, and an empty reference never matches.
      if (!u.reference.empty())
        for (const OrderInfo& row : orderRows_)
          if (OrderReferenceOfNote(row.f[OF::kNote]) == u.reference) found = &row;
      if (found) {
        const std::string& number = found->f[OF::kOrderNo];
        text = FillText(GBK("委托结果已核实：委托已报入，委托号%s，%s。"), {number, found->f[OF::kStatusName]});
        ReportOrderOutcome(kOutcomePlaced, u.order.note);
        if (hooks_.settled) hooks_.settled(u, true, number);
        Alert(text, kInfo);
      } else {
        const OrderRequest& o = u.order;
        text = FillText(GBK("委托结果已核实：委托未报入（%s/%s/%s/价格%s/数量%s），可重新下单。"),
                        {o.contract, BuySellText(o.buySell), OpenCloseText(o.openClose), o.price, o.quantity});
        ReportOrderOutcome(kOutcomeFailed, u.order.note);
        if (hooks_.settled) hooks_.settled(u, false, std::string());
        Alert(text, kOrderError);
      }
    } else {
      std::string status = GBK("未找到该委托");
      for (const OrderInfo& row : orderRows_)
        if (row.f[OF::kOrderNo] == u.orderNo && (u.seat.empty() || row.f[OF::kSeat] == u.seat))
          status = row.f[OF::kStatusName];
      text = FillText(GBK("撤单结果已核实：委托单%s，%s。"), {u.orderNo, status});
      Alert(text, kInfo);
    }
    Trace(text);
    building_.settled.push_back(text);
  }
}

}  // namespace vk
