// Money and passwords: bank-futures transfers (5301 transfer, 5303 the
// day's transfers, 5402 withdrawable funds), reserved withdrawals (5307
// file, 5308 cancel, 5309 list) and password changes (5013 trading, 5014
// funds). The passwords they carry are checked against their salted hashes
// (and new ones hashed) on the broker's hashing threads before the handler
// runs; they are never logged.
#include <chrono>

#include "platform/gbk.h"
#include "platform/secret.h"
#include "protocol/layouts.h"
#include "protocol/record_writer.h"
#include "simbroker/handlers.h"
#include "simbroker/login_gate.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

std::string KindText(const std::string& kind) {
  if (kind == kTransferIn) return GBK("银行卡转保证金");
  if (kind == kTransferOut) return GBK("保证金转银行卡");
  return GBK("查询银行余额");
}

// The client's money reference of field n, cut to what is kept.
std::string ReferenceOf(RequestContext& ctx, int n) {
  std::string r = ctx.TrimmedField(n);
  return r.substr(0, GbkSafePrefix(r, kMaxMoneyReferenceBytes));
}

TransferAsk AskOf(RequestContext& ctx) {
  return {ctx.TrimmedField(RequestHeader::kSecret),     ctx.TrimmedField(TransferRequest::kBankPassword),
          ctx.TrimmedField(TransferRequest::kAmount),   ctx.TrimmedField(TransferRequest::kKind),
          ctx.TrimmedField(TransferRequest::kBankCode), ctx.TrimmedField(TransferRequest::kBankAccount),
          ReferenceOf(ctx, TransferRequest::kReference)};
}

bool FirstCheckRight(RequestContext& ctx) {
  const SecretWork* w = ctx.secrets();
  return w && !w->right.empty() && w->right[0];
}

// Wrong funds, bank and old passwords are slowed down as logins are: after
// the n-th wrong one in a row, the customer's next password counts no
// earlier than the login back-off allows; one arriving sooner is refused
// whatever it is, so guessing gains nothing. A right one clears the
// back-off. False (and refused with `code`) when the request may not count.
bool PasswordAdmitted(RequestContext& ctx, int code) {
  LoginBackoff& gate = ctx.broker().secretBackoff();
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
  int64_t due = gate.Due(ctx.customerNo(), ctx.session().peerIp, now);
  if (due > now) {
    ctx.Refuse(code, Format(GBK("密码错误次数过多，请%s秒后再试"), std::to_string((due - now + 999) / 1000)));
    return false;
  }
  if (FirstCheckRight(ctx))
    gate.Succeeded(ctx.customerNo(), ctx.session().peerIp);
  else
    gate.Failed(ctx.customerNo(), ctx.session().peerIp, now);
  return true;
}

// Money out is checked against the funds password, everything else
// against the bank's password.
void TransferSecrets(RequestContext& ctx, SecretWork& w) {
  TransferAsk ask = AskOf(ctx);
  w.checks.push_back({ask.kindCode == kTransferOut ? ask.fundsPassword : ask.bankPassword,
                      ctx.trading().bank().TransferPasswordHash(ctx.customerNo(), ask)});
  WipeSecret(ask.fundsPassword);
  WipeSecret(ask.bankPassword);
}

// Reply: 5 customer number, 6 serial number, 7 bank name, 8 bank code,
// 9 bank account, 10 time, 11 kind, 12 amount, 13 status, 14 result.
void Transfer(RequestContext& ctx) {
  if (!PasswordAdmitted(ctx, kCodeMoneyRefused)) return;
  TransferAsk ask = AskOf(ctx);
  WipeSecret(ask.fundsPassword);
  WipeSecret(ask.bankPassword);
  TransferRow row;
  int code = 0;
  std::string text;
  if (!ctx.trading().bank().Transfer(ctx.customerNo(), ask, FirstCheckRight(ctx), row, code, text))
    return ctx.Refuse(code, text);
  ctx.ReplyOk({ctx.customerNo(), std::to_string(row.serial), Utf8ToGbk(row.bankNameUtf8), row.bankCode, row.bankAccount,
               row.operTime, KindText(row.kindCode), FormatCents(row.amount), Utf8ToGbk(row.statusUtf8),
               Utf8ToGbk(row.resultUtf8)});
}

// Rows: 4 serial number, 5 customer number, 6 bank name, 7 bank account,
// 8 and 9 empty, 10 time, 11 kind, 12 amount, 13 status, 14 result, 15 bank
// code: the transfers of the trading day.
void Transfers(RequestContext& ctx) {
  std::vector<std::string> rows;
  TradingCore& t = ctx.trading();
  for (const TransferRow& r : t.bank().TransfersOf(ctx.customerNo(), t.tradingDate())) {
    RecordWriter w = RowRecord();
    w.Add(std::to_string(r.serial)).Add(r.customerNo).Add(Utf8ToGbk(r.bankNameUtf8)).Add(r.bankAccount).Add("").Add("");
    w.Add(r.operTime).Add(KindText(r.kindCode)).Add(FormatCents(r.amount)).Add(Utf8ToGbk(r.statusUtf8));
    w.Add(Utf8ToGbk(r.resultUtf8)).Add(r.bankCode).Add(r.reference);
    rows.push_back(w.Take());
  }
  ctx.ReplyRows(std::move(rows));
}

// Reply: 5 what may be withdrawn now (reservations held back).
void Transferable(RequestContext& ctx) {
  ctx.ReplyOk({FormatCents(ctx.trading().Funds(ctx.customerNo()).withdrawable)});
}

// Filing and cancelling a reservation: the funds password in the header.
void FundsPasswordSecret(RequestContext& ctx, SecretWork& w) {
  w.checks.push_back({ctx.TrimmedField(RequestHeader::kSecret), ctx.trading().bank().FundsPasswordHash(ctx.customerNo())});
}

void PlaceReservation(RequestContext& ctx) {
  if (!PasswordAdmitted(ctx, kCodeMoneyRefused)) return;
  ReservationRow row;
  int code = 0;
  std::string text;
  if (!ctx.trading().bank().Reserve(ctx.customerNo(), FirstCheckRight(ctx), ctx.TrimmedField(ReservationRequest::kAmount),
                                    ctx.TrimmedField(ReservationRequest::kBankAccount),
                                    ctx.TrimmedField(ReservationRequest::kBankCode),
                                    ReferenceOf(ctx, ReservationRequest::kReference), row, code, text))
    return ctx.Refuse(code, text);
  ctx.ReplyOk({Format(GBK("预约出金已受理，流水号：%s"), std::to_string(row.serial))});
}

void CancelReservation(RequestContext& ctx) {
  if (!PasswordAdmitted(ctx, kCodeMoneyRefused)) return;
  int code = 0;
  std::string text;
  if (!ctx.trading().bank().Cancel(ctx.customerNo(), FirstCheckRight(ctx), ctx.TrimmedField(ReservationRequest::kSerialNo),
                                   code, text))
    return ctx.Refuse(code, text);
  ctx.ReplyOk({GBK("预约出金已撤销")});
}

// Rows: 4 serial number, 5 customer number, 6 bank name, 7 bank account,
// 8 amount, 9 status, 10 result, 11 date, 12 time.
void Reservations(RequestContext& ctx) {
  std::string kind = ctx.TrimmedField(ReservationRequest::kQueryKind);
  std::string start = ctx.TrimmedField(ReservationRequest::kStartDate);
  std::string end = ctx.TrimmedField(ReservationRequest::kEndDate);
  if (kind != "1" && kind != "2") return ctx.Refuse(kCodeBadQuery, GBK("查询类别无效，应为1或2"));
  if (kind == "2" && (!ValidDate(start) || !ValidDate(end)))
    return ctx.Refuse(kCodeBadQuery, GBK("日期格式错误，应为YYYYMMDD"));
  std::vector<std::string> rows;
  for (const ReservationRow& r : ctx.trading().bank().Reservations(
           ctx.customerNo(), kind, start, end, ctx.TrimmedField(ReservationRequest::kQuerySerial))) {
    RecordWriter w = RowRecord();
    w.Add(std::to_string(r.serial)).Add(r.customerNo).Add(Utf8ToGbk(r.bankNameUtf8)).Add(r.bankAccount);
    w.Add(FormatCents(r.amount)).Add(Utf8ToGbk(ReservationStateText(r.state))).Add(Utf8ToGbk(r.resultUtf8));
    w.Add(r.operDate).Add(r.operTime).Add(r.reference);
    rows.push_back(w.Take());
  }
  ctx.ReplyRows(std::move(rows));
}

// Password changes: the old password (header) checked against the stored
// hash, the new one (field 9) hashed, both off the loop.
void NewPasswordSecrets(RequestContext& ctx, SecretWork& w, std::string stored) {
  w.checks.push_back({ctx.TrimmedField(RequestHeader::kSecret), std::move(stored)});
  std::string next = ctx.TrimmedField(PasswordChangeRequest::kNewPassword);
  if (!next.empty()) w.toHash.push_back(std::move(next));
}

bool NewPasswordGiven(RequestContext& ctx) {
  const SecretWork* w = ctx.secrets();
  return w && !w->hashes.empty();
}

void ChangeTradingPassword(RequestContext& ctx) {
  if (!PasswordAdmitted(ctx, kCodePasswordRefused)) return;
  const SecretWork* w = ctx.secrets();
  if (!FirstCheckRight(ctx)) return ctx.Refuse(kCodePasswordRefused, GBK("原交易密码错误"));
  if (!NewPasswordGiven(ctx)) return ctx.Refuse(kCodePasswordRefused, GBK("新密码不能为空"));
  // Login takes at most this much of a typed password: a longer one would
  // lock the account out.
  if (ctx.TrimmedField(PasswordChangeRequest::kNewPassword).size() > kLoginTextBytes)
    return ctx.Refuse(kCodePasswordRefused, Format(GBK("新密码不能超过%s个字节"), std::to_string(kLoginTextBytes)));
  // The hash is replaced only while it is still the one checked.
  if (!ctx.accounts().ReplacePasswordHash(ctx.customerNo(), w->checks[0].stored, w->hashes[0]))
    return ctx.Refuse(kCodePasswordRefused, GBK("交易密码保存失败"));
  ctx.ReplyOk({GBK("交易密码修改成功")});
}

void ChangeFundsPassword(RequestContext& ctx) {
  if (!PasswordAdmitted(ctx, kCodePasswordRefused)) return;
  const SecretWork* w = ctx.secrets();
  if (FirstCheckRight(ctx) && !NewPasswordGiven(ctx)) return ctx.Refuse(kCodePasswordRefused, GBK("新密码不能为空"));
  std::string text;
  if (!ctx.trading().bank().ChangeFundsPassword(ctx.customerNo(), w ? w->checks[0].stored : "", FirstCheckRight(ctx),
                                                NewPasswordGiven(ctx) ? w->hashes[0] : "", text))
    return ctx.Refuse(kCodePasswordRefused, text);
  ctx.ReplyOk({GBK("资金密码修改成功")});
}

}  // namespace

void RegisterMoneyHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  struct Entry {
    int fn;
    Handler handler;
    HandlerRegistry::SecretPrep secrets;
  };
  const Entry entries[] = {
      {kFnTransfer, Transfer, TransferSecrets},
      {kFnQueryTransfers, Transfers, {}},
      {kFnQueryTransferable, Transferable, {}},
      {kFnPlaceReservation, PlaceReservation, FundsPasswordSecret},
      {kFnCancelReservation, CancelReservation, FundsPasswordSecret},
      {kFnQueryReservations, Reservations, {}},
      {kFnChangeTradingPassword, ChangeTradingPassword,
       [](RequestContext& ctx, SecretWork& w) { NewPasswordSecrets(ctx, w, ctx.accounts().PasswordHash(ctx.customerNo())); }},
      {kFnChangeFundsPassword, ChangeFundsPassword,
       [](RequestContext& ctx, SecretWork& w) {
         NewPasswordSecrets(ctx, w, ctx.trading().bank().FundsPasswordHash(ctx.customerNo()));
       }},
  };
  for (const auto& e : entries)
    if (!reg.Has(e.fn)) reg.Register(e.fn, e.handler, true, e.secrets);
}

}  // namespace vk::sim
