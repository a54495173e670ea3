/*
 * Drives the reserved-withdrawal form: its public strings are checked, then each action starts one
 * asynchronous request aimed at this window, and OnRequestDone fills the page from the shared
 * reservation store when it completes. Current-list queries carry tag 1 and range queries tag 2,
 * so one completion handler can tell which list to refill. A filing or cancellation finishes by
 * posting kWmMoneyFollowUp, whose OnFollowUp refreshes the current list once the request batch is
 * released. Tick re-reads the current list, spaced by settleWait_, while an unknown filing awaits
 * settlement.
 */
#include "client/funds/reservation_page.h"

#include "client/funds/money_outcomes.h"

#include <chrono>
#include <thread>

#include "platform/gbk.h"
#include "platform/prompts.h"
#include "platform/secret.h"
#include "protocol/functions.h"
#include "protocol/layouts.h"

namespace vk {
namespace {

// Caller tags of 5309: which tab asked.
constexpr uint16_t kTagCurrent = 1;
constexpr uint16_t kTagRange = 2;

}  // namespace

ReservationPage::ReservationPage(MoneyPageHooks hooks, std::string customerNo, const std::string& today)
    : startDate(today), endDate(today), hooks_(std::move(hooks)), customerNo_(std::move(customerNo)) {}

// Example: "100.5" passes; "12.345" fails, its dot at index 2 leaving three digits after it;
// ".123" passes because a dot at index 0 is not checked. An empty string passes, so Confirm tests
// emptiness first.
bool ReservationPage::AmountWellFormed(const std::string& text) {
  for (char c : text)
    if (!(c >= '0' && c <= '9') && c != '.') return false;
  if (text == ".") return false;
  size_t p = text.rfind('.');
  if (p != std::string::npos && p > 0 && text.size() - p - 1 > 2) return false;
  return true;
}

// Example: " -12" is negative; "-0.00" is not, since no nonzero digit follows the minus sign.
bool ReservationPage::IsNegative(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  return i != std::string::npos && text[i] == '-' && text.find_first_of("123456789", i) != std::string::npos;
}

// Every validation failure also wipes the funds password box copy.
void ReservationPage::Fail(const std::string& text, Focus focus) {
  GetPrompts().Message(text, GBK("错误"), PromptIcon::Error);
  focus_ = focus;
  WipeSecret(fundsPassword);
}

void ReservationPage::Busy(const std::string& message) { GetPrompts().Message(message, GBK("系统信息")); }

// An in-range row of another customer is ignored entirely; a matching row copies its bank code and
// account and clears the stale withdrawable amount; -1 or any out-of-range row keeps the current
// boxes and only re-queries.
void ReservationPage::DoubleClickAccount(int row) {
  const auto& list = accounts();
  if (row >= 0 && static_cast<size_t>(row) < list.size()) {
    const WithdrawalAccountInfo& a = list[static_cast<size_t>(row)];
    if (a.f[0] != customerNo_) return;
    bankCode = a.f[1];
    bankAccount = a.f[3];
    withdrawable.clear();
  }
  RefreshWithdrawable();
}

void ReservationPage::ClickReservation(int row) {
  if (row >= 0 && static_cast<size_t>(row) < rows_.size()) selectedSerial_ = rows_[static_cast<size_t>(row)].f[0];
}

void ReservationPage::RefreshWithdrawable() {
  if (bankCode.empty()) return Fail(GBK("银行代码为空"), Focus::kBankCode);
  std::string message;
  if (!QueryTransferable(hooks_.window, kWmRequestDone, 0, message, bankCode, "")) return Busy(message);
  // Focus moves on only when the query actually started.
  focus_ = Focus::kFundsPassword;
}

void ReservationPage::Confirm() {
  if (bankCode.empty()) return Fail(GBK("银行代码为空"), Focus::kBankCode);
  if (bankAccount.empty()) return Fail(GBK("银行帐号为空"), Focus::kBankAccount);
  if (fundsPassword.empty()) return Fail(GBK("资金密码为空"), Focus::kFundsPassword);
  if (amount.empty()) return Fail(GBK("出金金额为空"), Focus::kAmount);
  if (!AmountWellFormed(amount)) return Fail(GBK("转账金额或者格式不对!"), Focus::kAmount);
  std::string message;
  int sent = PlaceReservation(hooks_.window, kWmRequestDone, 0, message, fundsPassword, amount, bankAccount, bankCode);
  // Wiped whether or not the request was sent.
  WipeSecret(fundsPassword);
  if (!sent) Busy(message);
}

void ReservationPage::Revoke() {
  if (fundsPassword.empty()) return Fail(GBK("资金密码为空"), Focus::kFundsPassword);
  std::string message;
  int sent = CancelReservation(hooks_.window, kWmRequestDone, 0, message, fundsPassword, selectedSerial_);
  WipeSecret(fundsPassword);
  if (!sent) Busy(message);
}

void ReservationPage::Refresh() {
  // Emptied first so stale rows do not show until the completion refills the list.
  rows_.clear();
  std::string message;
  if (!QueryReservations(hooks_.window, kWmRequestDone, kTagCurrent, message, "", "", "", "1")) return Busy(message);
  focus_ = Focus::kFundsPassword;
}

void ReservationPage::QueryRange() {
  if (startDate.empty()) return Fail(GBK("开始日期为空"), Focus::kStartDate);
  if (endDate.empty()) return Fail(GBK("结束日期为空"), Focus::kEndDate);
  // Only the length is checked, not that the eight characters are digits.
  if (startDate.size() != 8) return Fail(GBK("开始日期格式错误! 应为YYYYMMDD"), Focus::kStartDate);
  if (endDate.size() != 8) return Fail(GBK("结束格式错误! 应为YYYYMMDD"), Focus::kEndDate);
  rangeRows_.clear();
  std::string message;
  if (!QueryReservations(hooks_.window, kWmRequestDone, kTagRange, message, startDate, endDate, serialNo, "2"))
    Busy(message);
}

// Example: with settleWait_ at 0 and settlement due, the first tick queries at once and sets the
// wait to kMoneySettleTicks; later ticks count it down before the next query. rows_ is cleared
// only when the query started.
void ReservationPage::Tick() {
  if (settleWait_ > 0) --settleWait_;
  if (settleWait_ > 0 || !MoneySettleDue(UnknownMoney::Kind::kReservation)) return;
  settleWait_ = kMoneySettleTicks;
  std::string message;
  if (QueryReservations(hooks_.window, kWmRequestDone, kTagCurrent, message, "", "", "", "1")) rows_.clear();
}

void ReservationPage::OnRequestDone(RequestSlot& slot) {
  // The current reservations list every one filed today: what an unknown
  // filing became.
  if (slot.functionNo == kFnQueryReservations && slot.callerTag == kTagCurrent &&
      (slot.status == kSlotOk || slot.status == kSlotNoData)) {
    // This runs before the status check so that a NoData result, an empty list, can settle an
    // unknown filing too; each entry pairs a store reference with its serial number.
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& r : Reservations()) listed.emplace_back(r.reference, r.f[ReservationLayout::kSerialNo]);
    for (const auto& m : SettleUnknownMoney(UnknownMoney::Kind::kReservation, listed))
      RaiseMoneyAlert(hooks_, SettledMoneyText(m), 0);
  }
  if (slot.status != kSlotOk) {
    RaiseMoneyAlert(hooks_, slot.message, kMoneyAlertKind);
    return;
  }
  switch (slot.functionNo) {
    case kFnQueryTransferable:
      // The text result is shown as is in the read-only withdrawable box.
      withdrawable = static_cast<TextResult*>(slot.result)->text;
      break;
    case kFnPlaceReservation:
    case kFnCancelReservation:
      RaiseMoneyAlert(hooks_, static_cast<TextResult*>(slot.result)->text, kMoneyAlertKind);
      // The batch is released only after this returns: the refresh runs
      // from the window's queue.
      if (hooks_.window) hooks_.window->Post(kWmMoneyFollowUp, 0, 0);
      break;
    case kFnQueryReservations:
      (slot.callerTag == kTagRange ? rangeRows_ : rows_) = Reservations();
      // Records which list was refilled; the view takes it once through TakeScrollToEnd.
      scroll_ = slot.callerTag == kTagRange ? 2 : 1;
      break;
    default:
      break;
  }
}

// Polls in 1 ms steps for at most about a second until the batch is released, then refreshes
// whether or not it was.
void ReservationPage::OnFollowUp() {
  // The worker lets the batch go right after the completion was handled.
  for (int i = 0; i < 1000 && IsBatchHeld(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Refresh();
}

}  // namespace vk
