// What the client asks for while it starts: important notices (5470), the
// settlement statement and its confirmation (5472, 5471), the bank accounts
// for transfers (5302) and for reserved withdrawals (5310).
#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "protocol/record_writer.h"
#include "simbroker/handlers.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

// A reply record holds 2,047 bytes: the notice is cut at a character
// boundary to fit.
constexpr size_t kMaxNoticeBytes = 1900;

// Reply: 5 the notice text (line breaks as they are).
void Notices(RequestContext& ctx) {
  std::string notice = SeparatorSafe(ctx.trading().NoticeText(ctx.customerNo()));
  notice.resize(GbkSafePrefix(notice, kMaxNoticeBytes));
  ctx.ReplyOk({notice});
}

// Request (StatementRequest): kind ("1" daily, "2" monthly), an empty
// field. Rows: one line each of the statement of the last settled day (or
// its month).
void StatementQuery(RequestContext& ctx) {
  std::string kind = ctx.TrimmedField(StatementRequest::kKind);
  if (kind != "1" && kind != "2") return ctx.Refuse(kCodeBadQuery, GBK("结算单类型无效，应为1（日）或2（月）"));
  std::vector<std::string> rows;
  for (const auto& line : ctx.trading().StatementLines(ctx.customerNo(), kind)) rows.push_back(RowRecord().Add(line).Take());
  ctx.ReplyRows(std::move(rows));
}

// Records that the customer confirmed the last statement.
void Confirm(RequestContext& ctx) {
  std::string text;
  if (!ctx.trading().ConfirmStatement(ctx.customerNo(), text)) return ctx.Refuse(kCodeNoStatement, text);
  ctx.ReplyOk({GBK("结算单已确认")});
}

// Rows: 4 customer number, 5 bank code, 6 bank name, 7 account, 8 currency,
// 9 status.
void BankAccounts(RequestContext& ctx) {
  std::vector<std::string> rows;
  for (const auto& a : ctx.trading().BankAccounts(ctx.customerNo())) {
    RecordWriter row = RowRecord();
    row.Add(ctx.customerNo());
    for (const auto& v : a) row.Add(v);
    rows.push_back(row.Take());
  }
  ctx.ReplyRows(std::move(rows));
}

// Rows: 4 customer number, 5 bank code, 6 bank name, 7 account, 8 opening bank.
void WithdrawalAccounts(RequestContext& ctx) {
  std::vector<std::string> rows;
  for (const auto& a : ctx.trading().WithdrawalAccounts(ctx.customerNo())) {
    RecordWriter row = RowRecord();
    for (const auto& v : a) row.Add(v);
    rows.push_back(row.Take());
  }
  ctx.ReplyRows(std::move(rows));
}

}  // namespace

void RegisterStartupHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(kFnQueryNotices)) reg.Register(kFnQueryNotices, Notices);
  if (!reg.Has(kFnQueryStatement)) reg.Register(kFnQueryStatement, StatementQuery);
  if (!reg.Has(kFnConfirmStatement)) reg.Register(kFnConfirmStatement, Confirm);
  if (!reg.Has(kFnQueryBankAccounts)) reg.Register(kFnQueryBankAccounts, BankAccounts);
  if (!reg.Has(kFnQueryWithdrawalAccounts)) reg.Register(kFnQueryWithdrawalAccounts, WithdrawalAccounts);
}

}  // namespace vk::sim
