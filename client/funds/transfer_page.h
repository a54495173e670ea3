// The bank-futures transfer page (F6): the registered bank accounts, the
// amount that may be transferred out of the chosen one (5402), the
// transfer itself (5301, also the bank balance query) and the day's
// transfers (5303). The Qt page (ui/transfer_page_view.h) copies its boxes
// into this class before an action and shows what it holds afterwards.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "client/funds/bank_accounts.h"
#include "client/funds/funds_requests.h"
#include "client/funds/money_page.h"

namespace vk {

class TransferPage {
 public:
  // The controls that take the focus, in the order Enter and Down walk.
  enum class Focus { kNone, kAccountList, kKind, kFundsPassword, kBankPassword, kAmount, kSend };

  struct Kind {
    std::string entry;      // "1.银行卡->保证金"
    std::string operation;  // "银行卡转保证金"
    std::string code;       // "01"
  };
  static const std::vector<Kind>& Kinds();
  // Enter / Down and Up between the kind box and "发送".
  static Focus Next(Focus f);
  static Focus Previous(Focus f);

  explicit TransferPage(MoneyPageHooks hooks) : hooks_(std::move(hooks)) {}

  // Boxes (GBK). Passwords live here only between the copy from the boxes
  // and the end of the action.
  std::string bankCode, bankName, bankAccount, transferable;
  int kind = 0;
  std::string fundsPassword, bankPassword, amount;

  // The bank account list: the store loaded at start-up.
  const std::vector<BankAccountInfo>& accounts() const { return BankAccounts(); }
  // The transfer list.
  const std::vector<TransferInfo>& rows() const { return rows_; }
  Focus focus() const { return focus_; }
  // True once after a successful transfer: the page empties its password
  // and amount boxes and the bank boxes.
  bool TakeClearBoxes() { return std::exchange(clearBoxes_, false); }

  // Double click inside the selected row of the bank account list.
  void ChooseAccount(int row);
  // "发送" (or Enter on it).
  void Submit();
  // "查询转帐".
  void QueryTransfers();
  // The completion message of a request started here.
  void OnRequestDone(RequestSlot& slot);
  // The page's 1-second timer: while a transfer's outcome is unknown and
  // the link is back and free, the day's transfers are read again (every
  // few ticks), which settles it.
  void Tick();

 private:
  void Fail(const std::string& text, Focus focus);
  void WipePasswords();

  MoneyPageHooks hooks_;
  std::vector<TransferInfo> rows_;
  Focus focus_ = Focus::kNone;
  bool clearBoxes_ = false;
  int settleWait_ = 0;
};

}  // namespace vk
