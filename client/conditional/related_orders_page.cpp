/*
 * Builds the related-orders page's ten texts and three button states from the orders list, the
 * stop-order list and the conditional-order store, and runs a two-step refresh. ShowLinks goes
 * from the opening order to its stop order and splits that stop order's link text into two
 * conditional order numbers. It then follows those numbers to the closing order they placed.
 * Refresh sends the stop-order query; its completion refills the stop-order page and posts
 * kStartCondQuery, whose handler sends the conditional-order query, and that completion calls
 * ShowLinks. The buttons look their order up again at click time and hand a copy to the ticket
 * callbacks.
 */
#include "client/conditional/related_orders_page.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "client/conditional/cond_orders.h"
#include "client/link/request_worker.h"
#include "client/orders/stop_order_page.h"
#include "client/shell/alerts.h"
#include "client/views/orders_page.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"

namespace vk {
namespace {

using S = StopOrderInfo;

// Stops at the first NUL or at the end of the fixed-size array, whichever comes first, so a
// message that fills the array is still bounded.
std::string SlotMessage(const RequestSlot& slot) {
  return std::string(slot.message, strnlen(slot.message, sizeof slot.message));
}

// Strips spaces only, not tabs; an all-space string gives an empty one, e.g. "  O1 " gives "O1".
std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// An order can still be cancelled: its status letter is one of "npa" (an
// empty letter is not).
bool Cancellable(const std::string& letter) {
  // The empty check is needed because string_view::find of an empty string returns 0, which would
  // count as found.
  return !letter.empty() && std::string_view("npa").find(letter) != std::string_view::npos;
}

const std::string& StopStateText(const std::string& state) {
  // "D" is a deleted stop order too (the stop-order page hides both).
  return IsDeletedStopOrder(state) ? GBK("删除") : StopOrderStateName(state);
}

}  // namespace

// A digit starts a run taken to its last digit; anything else is skipped as a whole GBK character,
// so the scan stays on character boundaries, and it stops after two runs. Example "zy:0 zs:22":
// the run "0" is cleared, leaving takeProfit empty with runs 1, then "22" becomes stopLoss with
// runs 2.
StopOrderLinks LinksOfStopOrder(const std::string& linkText) {
  StopOrderLinks links;
  std::string* next[] = {&links.takeProfit, &links.stopLoss};
  for (size_t i = 0; i < linkText.size() && links.runs < 2;) {
    if (linkText[i] >= '0' && linkText[i] <= '9') {
      size_t end = i;
      while (end < linkText.size() && linkText[end] >= '0' && linkText[end] <= '9') ++end;
      std::string run = linkText.substr(i, end - i);
      if (run.find_first_not_of('0') == std::string::npos) run.clear();  // no such leg
      *next[links.runs++] = run;
      i = end;
    } else {
      i += GbkCharLength(linkText, i);
    }
  }
  return links;
}

const std::string& RelatedOrdersPage::Label(Text t) {
  switch (t) {
    case kOpeningNo: return GBK("开仓委托单号");
    case kClosingNo: return GBK("平仓委托单号");
    case kStopNo: return GBK("止损止盈单号");
    case kLossNo: return GBK("止损条件单号");
    case kProfitNo: return GBK("止盈条件单号");
    default: return GBK("状态");
  }
}

const std::string& RelatedOrdersPage::ButtonText(Button b) {
  switch (b) {
    case kCancelOpening: return GBK("撤销开仓委托单");
    case kCancelClosing: return GBK("撤销平仓委托单");
    default: return GBK("修改止损止盈单");
  }
}

const std::string& RelatedOrdersPage::RefreshText() { return GBK("刷新"); }
const std::string& RelatedOrdersPage::ClearText() { return GBK("清空"); }

// alert starts as the alert center's function, so the page can report before anyone sets it;
// window_ receives the query completions and the page's own post.
RelatedOrdersPage::RelatedOrdersPage(MessageTarget* window) : alert(shell::RaiseAlert), window_(window) {}

void RelatedOrdersPage::Changed() {
  if (changed) changed();
}

void RelatedOrdersPage::MoveFocus(Focus f) {
  if (focus) focus(f);
}

void RelatedOrdersPage::Clear() {
  texts_.fill(std::string());
  enabled_.fill(false);
}

void RelatedOrdersPage::SetOpeningNo(const std::string& no) { texts_[kOpeningNo] = no; }

void RelatedOrdersPage::ClearAll() {
  Clear();
  Changed();
  MoveFocus(Focus::kOpeningEdit);
}

// On false, neither output is written; orderNo may come back blank or all spaces, which callers
// test with Trimmed.
bool RelatedOrdersPage::CondOrderLink(const std::string& condNo, std::string& state, std::string& orderNo) const {
  CondOrderInfo c;
  if (!FindCondOrder(condNo, c)) return false;
  // Named as the conditional-order page names it (a leg refused when it
  // fired reads "错误" on both).
  state = CondStateName(c.condState());
  orderNo = c.f[CondOrderInfo::kOrderNo];
  return true;
}

void RelatedOrdersPage::ShowLinks(const std::string& orderNo) {
  if (orderNo.empty()) return;
  texts_[kOpeningNo] = orderNo;
  OrderInfo opening;
  // The number stays shown and nothing else is written, so after OnShowLinksMessage the rest of
  // the page stays cleared.
  if (!FindOrder(orderNo, opening)) {
    Changed();
    alert(FillText(GBK("开仓委托单号：%s，不存在！"), {orderNo}), shell::kAlertInformation);
    return;
  }
  texts_[kOpeningState] = opening.f[OrderInfo::kStatusName];
  enabled_[kCancelOpening] = Cancellable(opening.f[OrderInfo::kStatus]);

  StopOrderInfo stop;
  StopOrderLinks links;
  if (FindStopOrderOfOrder(orderNo, stop)) {
    const std::string& state = stop.state();
    texts_[kStopNo] = stop.stopNo();
    texts_[kStopState] = StopStateText(state);
    enabled_[kChangeStop] = state == S::kWaiting || state == S::kCondOrder;
    // Only these two states have conditional order numbers to follow; for any other state links
    // stays empty and both conditional rows stay blank.
    if (state == S::kCondOrder || state == S::kOrderSent) {
      links = LinksOfStopOrder(stop.f[S::kCondOrderNo]);
      // A single run names no conditional order on screen; it still leads
      // to the take-profit one below.
      if (links.runs == 2) {
        texts_[kLossNo] = links.stopLoss;
        texts_[kProfitNo] = links.takeProfit;
      }
    }
  }

  std::string closingNo, state, placed;
  // The stop-loss leg is read first so its placed order wins: with stop-loss placing C1 and
  // take-profit C2, the closing row shows C1. state and placed are reused; CondOrderLink
  // overwrites both whenever it returns true.
  if (!links.stopLoss.empty() && CondOrderLink(links.stopLoss, state, placed)) {
    texts_[kLossState] = state;
    closingNo = placed;
  }
  if (!links.takeProfit.empty() && CondOrderLink(links.takeProfit, state, placed)) {
    texts_[kProfitState] = state;
    // The take-profit order is used only when the stop-loss leg placed nothing, including a number
    // of only spaces.
    if (Trimmed(closingNo).empty()) closingNo = placed;
  }

  OrderInfo closing;
  // The closing row appears only when that order is in the orders list; the number is looked up
  // and shown untrimmed.
  if (!Trimmed(closingNo).empty() && FindOrder(closingNo, closing)) {
    texts_[kClosingNo] = closingNo;
    texts_[kClosingState] = closing.f[OrderInfo::kStatusName];
    enabled_[kCancelClosing] = Cancellable(closing.f[OrderInfo::kStatus]);
  }
  Changed();
}

void RelatedOrdersPage::OnShowLinksMessage(const std::string& orderNo) {
  Clear();
  ShowLinks(orderNo);
  Changed();
  MoveFocus(Focus::kRefresh);
}

void RelatedOrdersPage::Refresh() {
  // Only the trimmed number is kept, so the page redraws cleared at once and the later completion
  // shows links for that same number.
  std::string no = Trimmed(texts_[kOpeningNo]);
  Clear();
  texts_[kOpeningNo] = no;
  Changed();
  if (no.empty()) {
    MoveFocus(Focus::kOpeningEdit);
    return;
  }
  std::string message;
  if (!QueryStopOrders(window_, kWmRequestDone, kStopQueryTag, message)) alert(message, shell::kAlertOrderError);
}

void RelatedOrdersPage::OnPosted(uintptr_t wparam) {
  if (wparam != kStartCondQuery) return;
  // The worker lets the stop-order query's batch go right after its
  // completion was handled; this post may come first.
  for (int i = 0; i < 1000 && IsBatchHeld(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string message;
  if (!QueryCondOrders(window_, kWmRequestDone, kCondQueryTag, message)) alert(message, shell::kAlertInformation);
}

void RelatedOrdersPage::OnCompletion(const RequestSlot& slot) {
  if (slot.callerTag == kStopQueryTag) {
    // No rows is an answer too: the customer has no stop orders, and the
    // links of the opening order are still worth showing.
    if (slot.status != kSlotOk && slot.status != kSlotNoData) {
      alert(SlotMessage(slot), shell::kAlertOrderError);
      return;
    }
    if (refillStopOrders) refillStopOrders();
    // Posted rather than queried here, so the conditional-order query goes out from a later
    // message, after this completion has been handled.
    window_->Post(kWmRequestDone, kStartCondQuery, 0);
    return;
  }
  if (slot.callerTag == kCondQueryTag) {
    // A failed conditional-order query still shows what the lists hold.
    if (slot.status == kSlotOk && refillCondOrders) refillCondOrders();
    ShowLinks(texts_[kOpeningNo]);
    MoveFocus(Focus::kRefresh);
    return;
  }
  alert(SlotMessage(slot), shell::kAlertOrderError);
}

bool RelatedOrdersPage::AlertIfBusy() {
  std::string busy;
  if (!IsLinkBusy(busy)) return false;
  alert(busy, shell::kAlertOrderError);
  return true;
}

// Looks the order up again at click time, so an order gone from the list since it was shown gives
// missingText, with the number in its %s, instead of a ticket.
void RelatedOrdersPage::CancelOrderOf(const std::string& no, const char* missingText) {
  if (AlertIfBusy()) return;
  OrderInfo order;
  if (!FindOrder(no, order)) {
    alert(FillText(missingText, {no}), shell::kAlertInformation);
    return;
  }
  if (openCancelTicket) openCancelTicket(order);
}

void RelatedOrdersPage::CancelOpening() { CancelOrderOf(texts_[kOpeningNo], GBK("开仓委托单号：%s，不存在！").c_str()); }

void RelatedOrdersPage::CancelClosing() { CancelOrderOf(texts_[kClosingNo], GBK("平仓委托单号：%s，不存在！").c_str()); }

void RelatedOrdersPage::ChangeStopOrder() {
  if (AlertIfBusy()) return;
  const std::string& no = texts_[kStopNo];
  StopOrderInfo copy;
  if (!FindStopOrder(no, copy)) {
    alert(FillText(GBK("止损止盈单号：%s，不存在！"), {no}), shell::kAlertInformation);
    return;
  }
  // Only the local copy goes through TakeFillPriceOfOpening; its result tells the ticket whether
  // the opening order has fills.
  bool filled = TakeFillPriceOfOpening(copy);
  if (openStopTicket) openStopTicket(copy, filled);
}

}  // namespace vk
