/*
 * Drives the bank-futures transfer form: choosing a bank account fills the bank boxes and queries
 * its transferable amount, Submit checks the boxes by transfer kind, asks for confirmation and
 * sends one transfer, and OnRequestDone applies each completion. Passwords are wiped on each exit
 * from Submit. A successful transfer is appended to the shared transfer store and the visible
 * rows, the form is reset, and clearBoxes_ tells the view once to empty its boxes. Tick re-reads
 * the day's transfers, spaced by settleWait_, while an unknown transfer awaits settlement.
 */
#include "client/funds/transfer_page.h"

#include "client/funds/money_outcomes.h"

#include "platform/fill_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "platform/secret.h"
#include "protocol/functions.h"
#include "protocol/layouts.h"

namespace vk {
const std::vector<TransferPage::Kind>& TransferPage::Kinds() {
  // kind indexes this list; code is the value sent, and Submit's checks key on it.
  static const std::vector<Kind> kinds = {
      {GBK("1.银行卡->保证金"), GBK("银行卡转保证金"), "01"},
      {GBK("2.保证金->银行卡"), GBK("保证金转银行卡"), "02"},
      {GBK("3.查询银行余额"), GBK("查询银行余额"), "05"},
  };
  return kinds;
}

// kNone, kAccountList and kSend map to themselves, so the walk stays between the kind box and the
// send button.
TransferPage::Focus TransferPage::Next(Focus f) {
  switch (f) {
    case Focus::kKind: return Focus::kFundsPassword;
    case Focus::kFundsPassword: return Focus::kBankPassword;
    case Focus::kBankPassword: return Focus::kAmount;
    case Focus::kAmount: return Focus::kSend;
    default: return f;
  }
}

TransferPage::Focus TransferPage::Previous(Focus f) {
  switch (f) {
    case Focus::kSend: return Focus::kAmount;
    case Focus::kAmount: return Focus::kBankPassword;
    case Focus::kBankPassword: return Focus::kFundsPassword;
    case Focus::kFundsPassword: return Focus::kKind;
    default: return f;
  }
}

void TransferPage::ChooseAccount(int row) {
  const auto& list = accounts();
  // A row outside the list changes nothing and sends no query.
  if (row < 0 || static_cast<size_t>(row) >= list.size()) return;
  const BankAccountInfo& a = list[static_cast<size_t>(row)];
  bankCode = a.f[0];
  bankName = a.f[1];
  bankAccount = a.f[2];
  std::string message;
  // The account's fourth field goes with the bank code; focus moves to the kind box only when the
  // query started.
  if (QueryTransferable(hooks_.window, kWmRequestDone, 0, message, a.f[0], a.f[3])) {
    focus_ = Focus::kKind;
  } else {
    GetPrompts().Message(message, GBK("系统信息"));
  }
}

void TransferPage::Fail(const std::string& text, Focus focus) {
  GetPrompts().Message(text, GBK("错误"), PromptIcon::Error);
  focus_ = focus;
  WipePasswords();
}

void TransferPage::WipePasswords() {
  WipeSecret(fundsPassword);
  WipeSecret(bankPassword);
}

void TransferPage::Submit() {
  // An out-of-range kind falls back to the first entry.
  if (kind < 0 || static_cast<size_t>(kind) >= Kinds().size()) kind = 0;
  const Kind& k = Kinds()[static_cast<size_t>(kind)];
  // Code 01 needs only the bank password and 02 only the funds password; code 05 skips both these
  // and the amount check, so kind 2 with all three boxes empty goes straight to the bank check.
  if (k.code == "01" && bankPassword.empty()) return Fail(GBK("银行密码为空"), Focus::kBankPassword);
  if (k.code == "02" && fundsPassword.empty()) return Fail(GBK("资金密码为空"), Focus::kFundsPassword);
  if (k.code != "05" && amount.empty()) return Fail(GBK("转帐金额为空"), Focus::kAmount);
  if (bankCode.empty() || bankAccount.empty()) return Fail(GBK("没有选择银行"), Focus::kAccountList);
  std::string question = FillText(GBK("操作方式：%s\n银行简称：%s\n银行帐号：%s\n转帐金额：%s"),
                                    {k.operation, bankName, bankAccount, amount});
  // Declining wipes the passwords and sends nothing.
  if (!GetPrompts().AskYesNo(question, GBK("银期转帐确认"))) {
    WipePasswords();
    return;
  }
  TransferOrder order{fundsPassword, bankPassword, amount, k.code, bankCode, bankAccount};
  std::string message;
  int sent = SendTransfer(hooks_.window, kWmRequestDone, 0, message, order);
  // The order holds its own copies, so they are wiped apart from the page's fields.
  WipeSecret(order.fundsPassword);
  WipeSecret(order.bankPassword);
  WipePasswords();
  if (!sent) GetPrompts().Message(message, GBK("系统信息"));
}

void TransferPage::QueryTransfers() {
  rows_.clear();
  std::string message;
  if (!vk::QueryTransfers(hooks_.window, kWmRequestDone, 0, message)) GetPrompts().Message(message, GBK("系统信息"));
}

void TransferPage::Tick() {
  if (settleWait_ > 0) --settleWait_;
  if (settleWait_ > 0 || !MoneySettleDue(UnknownMoney::Kind::kTransfer)) return;
  settleWait_ = kMoneySettleTicks;
  std::string message;
  if (vk::QueryTransfers(hooks_.window, kWmRequestDone, 0, message)) rows_.clear();
}

void TransferPage::OnRequestDone(RequestSlot& slot) {
  // Settlement runs before the status check so that an empty (NoData) list can settle an unknown
  // transfer too.
  if (slot.functionNo == kFnQueryTransfers && (slot.status == kSlotOk || slot.status == kSlotNoData)) {
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& t : Transfers()) listed.emplace_back(t.reference, t.f[TransferLayout::kSerialNo]);
    for (const auto& m : SettleUnknownMoney(UnknownMoney::Kind::kTransfer, listed))
      RaiseMoneyAlert(hooks_, SettledMoneyText(m), 0);
  }
  if (slot.status != kSlotOk) {
    RaiseMoneyAlert(hooks_, slot.message, kMoneyAlertKind);
    return;
  }
  switch (slot.functionNo) {
    case kFnQueryTransferable:
      transferable = static_cast<TextResult*>(slot.result)->text;
      break;
    case kFnTransfer: {
      const TransferInfo& t = static_cast<TransferResult*>(slot.result)->record;
      GetPrompts().Message(FillText(GBK("操作成功！\n操作流水号：%s"), {t.f[TransferLayout::kSerialNo]}),
                           GBK("系统信息"));
      // Both the store and the visible rows get the record, so the list shows it without a new
      // query.
      Transfers().push_back(t);
      rows_.push_back(t);
      bankCode.clear();
      bankName.clear();
      bankAccount.clear();
      transferable.clear();
      amount.clear();
      WipePasswords();
      kind = 0;
      focus_ = Focus::kAccountList;
      clearBoxes_ = true;
      break;
    }
    case kFnQueryTransfers:
      // A query replaces the visible rows with the whole store.
      rows_ = Transfers();
      break;
    default:
      break;
  }
}

}  // namespace vk
