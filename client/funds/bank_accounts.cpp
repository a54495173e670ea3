/*
 * Loads the bank-transfer accounts and the reserved-withdrawal accounts with synchronous multi-row
 * queries. Each query clears its store and runs. For every reply row, its flow's onReply appends
 * five trimmed fields to that store. The flows are built once, as function statics.
 */
#include "client/funds/bank_accounts.h"

#include "client/link/message_record.h"
#include "client/requests/request_builder.h"
#include "platform/gbk.h"
#include "protocol/functions.h"

namespace vk {
namespace {

const ReplyFlow& BankFlow() {
  static const ReplyFlow flow = [] {
    ReplyFlow s;
    s.errorFormat = GBK("查询银行帐号时，发生错误：%s");
    s.refusalFormat = GBK("查询银行帐号时，发生错误：%s");
    s.noDataText = GBK("查询银行帐号时，没有数据！");
    s.logFailures = true;
    s.onReply = [](RequestSlot& slot) {
      BankAccountInfo a;
      // Bank rows take fields 5 to 9. For example, " 01 " in field 5 becomes "01".
      for (int i = 0; i < 5; ++i) a.f[static_cast<size_t>(i)] = GetTrimmedField(slot.replyText, 5 + i);
      BankAccounts().push_back(a);
    };
    return s;
  }();
  return flow;
}

const ReplyFlow& WithdrawalFlow() {
  static const ReplyFlow flow = [] {
    ReplyFlow s;
    s.errorFormat = GBK("查询预约出金账号时，发生错误：%s");
    s.refusalFormat = GBK("查询预约出金账号时，发生错误：%s");
    s.noDataText = GBK("查询预约出金帐号时，没有数据！");
    s.logFailures = true;
    s.onReply = [](RequestSlot& slot) {
      WithdrawalAccountInfo a;
      // Withdrawal rows start one field earlier, taking fields 4 to 8.
      for (int i = 0; i < 5; ++i) a.f[static_cast<size_t>(i)] = GetTrimmedField(slot.replyText, 4 + i);
      WithdrawalAccounts().push_back(a);
    };
    return s;
  }();
  return flow;
}

}  // namespace

std::vector<BankAccountInfo>& BankAccounts() {
  static std::vector<BankAccountInfo> v;
  return v;
}

std::vector<WithdrawalAccountInfo>& WithdrawalAccounts() {
  static std::vector<WithdrawalAccountInfo> v;
  return v;
}

int QueryBankAccounts(std::string& message) {
  RequestSlot* slots = BeginRequest(GBK("查询银行帐号"), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnQueryBankAccounts, [](RequestSlot* s) { return HandleRowReply(*s, BankFlow()); }, RequestText(kFnQueryBankAccounts, {}));
  // The store is cleared only once a slot was obtained. When the link is busy, BeginRequest fails
  // and the old rows stay.
  BankAccounts().clear();
  return RunSyncRequest(slots, message);
}

int QueryWithdrawalAccounts(std::string& message) {
  RequestSlot* slots = BeginRequest(GBK("预约出金账号查询"), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnQueryWithdrawalAccounts, [](RequestSlot* s) { return HandleRowReply(*s, WithdrawalFlow()); },
           RequestText(kFnQueryWithdrawalAccounts, {}));
  WithdrawalAccounts().clear();
  return RunSyncRequest(slots, message);
}

}  // namespace vk
