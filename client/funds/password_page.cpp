/*
 * Holds the password-change form as a type index, three password strings and a focus, checks them
 * on Confirm and sends one change request, then handles that request's completion in
 * OnRequestDone. The held passwords are wiped on each exit from Confirm. On a trading-password
 * success the new password is taken out of the request slot and stored as the re-login record.
 */
#include "client/funds/password_page.h"

#include "client/link/link.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "platform/secret.h"
#include "protocol/functions.h"

namespace vk {

const std::vector<std::string>& PasswordPage::TypeEntries() {
  static const std::vector<std::string> entries = {GBK("1.交易密码"), GBK("2.资金密码")};
  return entries;
}

// Walks forward through type, old, new, confirmation and the confirm button; the last stop and
// kNone map to themselves, so focus never wraps round.
PasswordPage::Focus PasswordPage::Next(Focus f) {
  switch (f) {
    case Focus::kType: return Focus::kOld;
    case Focus::kOld: return Focus::kNew;
    case Focus::kNew: return Focus::kConfirmation;
    case Focus::kConfirmation: return Focus::kConfirm;
    default: return f;
  }
}

PasswordPage::Focus PasswordPage::Previous(Focus f) {
  switch (f) {
    case Focus::kConfirm: return Focus::kConfirmation;
    case Focus::kConfirmation: return Focus::kNew;
    case Focus::kNew: return Focus::kOld;
    case Focus::kOld: return Focus::kType;
    default: return f;
  }
}

void PasswordPage::Wipe() {
  WipeSecret(oldPassword);
  WipeSecret(newPassword);
  WipeSecret(confirmation);
}

void PasswordPage::Reset() {
  Wipe();
  type = 0;
  focus_ = Focus::kType;
}

void PasswordPage::Confirm() {
  auto fail = [this](const std::string& text, Focus focus) {
    GetPrompts().Message(text, GBK("错误"), PromptIcon::Error);
    focus_ = focus;
    Wipe();  // the boxes keep what was typed; this copy goes
  };
  if (oldPassword.empty()) return fail(GBK("原密码为空"), Focus::kOld);
  if (newPassword.empty()) return fail(GBK("新密码为空"), Focus::kNew);
  if (confirmation.empty()) return fail(GBK("确认密码为空"), Focus::kConfirmation);
  // A mismatch sends the focus back to the new-password box, not to the confirmation box.
  if (newPassword != confirmation) return fail(GBK("新密码与确认密码不一致"), Focus::kNew);
  std::string message;
  // Type 1 gives purpose 2; 0 or any other value gives 1.
  int purpose = type == 1 ? 2 : 1;
  int sent = ChangePassword(hooks_.window, kWmRequestDone, 0, message, purpose, oldPassword, newPassword);
  // Runs whether or not the request started, so even a failed send clears the passwords and
  // returns type to 0 and focus to the type box.
  Reset();
  if (!sent) GetPrompts().Message(message, GBK("系统信息"));
}

void PasswordPage::OnRequestDone(RequestSlot& slot) {
  if (slot.status != kSlotOk) {
    // A failed change still wipes the password the slot held.
    WipeHeldPassword(slot);
    RaiseMoneyAlert(hooks_, slot.message, kMoneyAlertKind);
    return;
  }
  if (slot.functionNo == kFnChangeTradingPassword) {
    // Headers and the re-login after a reconnection use the new password.
    std::string password = NewPasswordOf(slot);
    // The slot's copy is wiped as soon as the local copy is taken, and the local copy right after
    // it is recorded.
    WipeHeldPassword(slot);
    SetReloginRecord(password);
    WipeSecret(password);
    GetPrompts().Message(GBK("修改交易密码成功！"), GBK("系统信息"));
  } else {
    WipeHeldPassword(slot);
    GetPrompts().Message(GBK("修改资金密码成功！"), GBK("系统信息"));
  }
}

}  // namespace vk
