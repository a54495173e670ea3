// The reserved-withdrawal page (settings tab "&5预约出金"): its first tab
// files (5307), cancels (5308) and lists (5309 kind "1") reservations and
// shows the withdrawable amount (5402); its second tab lists the
// reservations of a date range (5309 kind "2"). Both tabs show the one
// reservation store. The Qt page (ui/reservation_page_view.h) copies its
// boxes into this class before an action and shows what it holds after.
#pragma once

#include <string>
#include <vector>

#include "client/funds/bank_accounts.h"
#include "client/funds/funds_requests.h"
#include "client/funds/money_page.h"

namespace vk {

class ReservationPage {
 public:
  enum class Focus {
    kNone, kFundsPassword, kAmount, kBankCode, kBankAccount, kAccountList, kConfirm, kStartDate, kEndDate, kSerial, kQueryButton
  };

  // `customerNo`: the logged-in customer; `today`: "YYYYMMDD" for both dates.
  ReservationPage(MoneyPageHooks hooks, std::string customerNo, const std::string& today);

  // Amounts of the form the back end takes: digits and dots, at most two
  // digits after the last dot when that dot is not the first character,
  // and not "." alone.
  static bool AmountWellFormed(const std::string& text);
  // Read-only boxes show a negative value in RGB 255, 0, 128.
  static bool IsNegative(const std::string& text);

  // ---- first tab ----
  const std::string& customerNo() const { return customerNo_; }
  std::string fundsPassword, amount, bankCode, bankAccount, withdrawable;
  const std::vector<WithdrawalAccountInfo>& accounts() const { return WithdrawalAccounts(); }
  const std::string& selectedSerial() const { return selectedSerial_; }

  // Double click in the withdrawal account list (-1: outside any row).
  void DoubleClickAccount(int row);
  // A click on a row of the reservation list.
  void ClickReservation(int row);
  void RefreshWithdrawable();  // "刷新可提金额"
  void Confirm();              // "确认"
  void Revoke();               // "撤销"
  void Refresh();              // "刷新"

  // ---- second tab ----
  std::string startDate, endDate, serialNo;
  void QueryRange();  // "查询预约出金"

  // The reservation list of each tab (rows of the store after a query).
  const std::vector<ReservationInfo>& rows() const { return rows_; }
  const std::vector<ReservationInfo>& rangeRows() const { return rangeRows_; }
  // The list to scroll to its end after a refill (0 none, 1 first tab, 2
  // second), taken once.
  int TakeScrollToEnd() { int n = scroll_; scroll_ = 0; return n; }
  Focus focus() const { return focus_; }

  void OnRequestDone(RequestSlot& slot);
  // kWmMoneyFollowUp: the list refresh after a filing or cancellation.
  void OnFollowUp();
  // The page's 1-second timer: while a filing's outcome is unknown and the
  // link is back and free, the current reservations are read again (every
  // few ticks), which settles it.
  void Tick();

 private:
  void Fail(const std::string& text, Focus focus);
  void Busy(const std::string& message);

  MoneyPageHooks hooks_;
  std::string customerNo_;
  std::string selectedSerial_;
  std::vector<ReservationInfo> rows_, rangeRows_;
  int scroll_ = 0;
  Focus focus_ = Focus::kNone;
  int settleWait_ = 0;
};

}  // namespace vk
