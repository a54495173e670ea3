// The password page (settings tab "&4修改密码"): changes the trading
// password (5013) or the funds password (5014). After a successful
// trading-password change the new password becomes the login password of
// the request headers and of the middleware's re-login.
#pragma once

#include <string>
#include <vector>

#include "client/funds/funds_requests.h"
#include "client/funds/money_page.h"

namespace vk {

class PasswordPage {
 public:
  enum class Focus { kNone, kType, kOld, kNew, kConfirmation, kConfirm };
  static const std::vector<std::string>& TypeEntries();  // "1.交易密码", "2.资金密码"
  static Focus Next(Focus f);
  static Focus Previous(Focus f);

  explicit PasswordPage(MoneyPageHooks hooks) : hooks_(std::move(hooks)) {}

  int type = 0;  // 0 trading password, 1 funds password
  std::string oldPassword, newPassword, confirmation;
  Focus focus() const { return focus_; }

  // "确认". After the checks pass the boxes are emptied and the type goes
  // back to the trading password, whether or not the request could go.
  void Confirm();
  // Selecting the tab resets the page.
  void Reset();
  void OnRequestDone(RequestSlot& slot);

 private:
  void Wipe();

  MoneyPageHooks hooks_;
  Focus focus_ = Focus::kNone;
};

}  // namespace vk
