/*
 * Sends the funds requests through the request worker and turns their replies into results. These
 * cover transfers, the transferable amount, reservations and password changes. Each public call
 * rejects values holding the field separator, builds a header plus a pipe-terminated body, and
 * calls Start. Start picks the callback: multi-row queries refill Transfers or Reservations, while
 * transfers and placed reservations go through MoneyCallback, which records unsettled money.
 * FlowOf keeps each function's texts and handlers in a map built once. Single results sit in the
 * file statics g_transfer and g_text, which each reply overwrites. Texts with secrets are wiped,
 * and a new password waits in the slot's callerNote until WipeHeldPassword.
 */
#include "client/funds/funds_requests.h"

#include <cstring>
#include <map>

#include "client/funds/money_outcomes.h"
#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "client/requests/order_outcomes.h"
#include "client/requests/request_builder.h"
#include "platform/fill_text.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/secret.h"
#include "protocol/functions.h"
#include "protocol/layouts.h"
#include "protocol/record.h"

namespace vk {
namespace {

TransferResult g_transfer;  // 5301 reply, read by the window while the worker waits
TextResult g_text;          // 5402 amount, 5307/5308 text

// The default case labels the funds-password change and also any function not listed.
const std::string& LabelOf(int fn) {
  switch (fn) {
    case kFnTransfer: return GBK("银期转帐");
    case kFnQueryTransfers: return GBK("查询银期转帐");
    case kFnQueryTransferable: return GBK("查询可提资金");
    case kFnPlaceReservation: return GBK("确认预约出金");
    case kFnCancelReservation: return GBK("撤销预约出金");
    case kFnQueryReservations: return GBK("预约出金查询");
    case kFnChangeTradingPassword: return GBK("修改交易密码");
    default: return GBK("修改资金密码");
  }
}

// Placing and cancelling a reservation both answer with the text in the same reply field.
void* TextOfField5(RequestSlot& slot) {
  g_text.text = GetTrimmedField(slot.replyText, ReservationRequest::kReplyText);
  return &g_text;
}

// Texts and reply handling of each function.
const ReplyFlow& FlowOf(int fn) {
  // The map is built on the first call. at() throws for a function without a flow.
  static const std::map<int, ReplyFlow> flows = [] {
    std::map<int, ReplyFlow> m;
    // Refusals read "时，出错：%s", except for the queries, which word them
    // like link errors.
    auto base = [](int f, bool query) {
      ReplyFlow r = LabelledFlow(LabelOf(f));
      if (query) r.refusalFormat = r.errorFormat;
      return r;
    };
    // These names read as the `query` argument. "refused" keeps the refusal wording, and "failed"
    // words refusals like link errors.
    const bool refused = false, failed = true;
    for (int f : {kFnTransfer, kFnQueryTransferable, kFnPlaceReservation, kFnChangeTradingPassword,
                  kFnChangeFundsPassword})
      m[f] = base(f, refused);
    m[kFnQueryTransfers] = base(kFnQueryTransfers, failed);
    m[kFnQueryReservations] = base(kFnQueryReservations, failed);
    // A refused cancellation shows the back end's own text.
    m[kFnCancelReservation] = base(kFnCancelReservation, refused);
    m[kFnCancelReservation].refusalFormat = "%s";

    m[kFnTransfer].onDone = [](RequestSlot& slot) -> void* {
      RecordReader r(slot.replyText);
      TransferInfo& t = g_transfer.record;
      // The record is reset so no field from an earlier transfer reply survives.
      t = {};
      t.f[TransferLayout::kOther] = r.Trimmed(TransferRequest::kReplyOther);
      t.f[TransferLayout::kSerialNo] = r.Trimmed(TransferRequest::kReplySerial);
      t.f[TransferLayout::kBankName] = r.Trimmed(TransferRequest::kReplyBankName);
      t.f[TransferLayout::kBankCode] = r.Trimmed(TransferRequest::kReplyBankCode);
      t.f[TransferLayout::kBankAccount] = r.Trimmed(TransferRequest::kReplyBankAccount);
      // Five consecutive reply fields, starting at kReplyTime, fill the record from kOperTime on.
      for (int i = 0; i < 5; ++i)
        t.f[static_cast<size_t>(TransferLayout::kOperTime + i)] = r.Trimmed(TransferRequest::kReplyTime + i);
      return &g_transfer;
    };
    m[kFnQueryTransferable].onDone = [](RequestSlot& slot) -> void* {
      g_text.text = GetTrimmedField(slot.replyText, TransferableRequest::kReplyAmount);
      return &g_text;
    };
    m[kFnPlaceReservation].onDone = TextOfField5;
    m[kFnCancelReservation].onDone = TextOfField5;

    m[kFnQueryTransfers].noDataText = LabelOf(kFnQueryTransfers) + GBK("时，没有数据！");
    m[kFnQueryTransfers].onReply = [](RequestSlot& slot) {
      RecordReader r(slot.replyText);
      TransferInfo t;
      // Row fields are copied in order from kRowFirst, one for each element of `f`.
      for (size_t i = 0; i < t.f.size(); ++i) t.f[i] = r.Trimmed(TransferLayout::kRowFirst + static_cast<int>(i));
      t.reference = r.Trimmed(TransferLayout::kRowReference);
      Transfers().push_back(std::move(t));
    };
    m[kFnQueryTransfers].onDone = [](RequestSlot&) -> void* { return &Transfers(); };
    m[kFnQueryReservations].noDataText = LabelOf(kFnQueryReservations) + GBK("时，没有数据！");
    m[kFnQueryReservations].onReply = [](RequestSlot& slot) {
      RecordReader r(slot.replyText);
      ReservationInfo v;
      for (size_t i = 0; i < v.f.size(); ++i) v.f[i] = r.Trimmed(ReservationLayout::kRowFirst + static_cast<int>(i));
      v.reference = r.Trimmed(ReservationLayout::kRowReference);
      Reservations().push_back(std::move(v));
    };
    m[kFnQueryReservations].onDone = [](RequestSlot&) -> void* { return &Reservations(); };
    return m;
  }();
  return flows.at(fn);
}

int SingleCallback(RequestSlot* s) {
  // The request (with its secrets) has gone out: nothing needs it any more.
  WipeBytes(s->requestText, sizeof s->requestText);
  return HandleSingleReply(*s, FlowOf(s->functionNo));
}
int RowCallback(RequestSlot* s) { return HandleRowReply(*s, FlowOf(s->functionNo)); }

// What a 5301 or 5307 request text asks, with its reference.
UnknownMoney AskOfRequest(const RequestSlot& s) {
  RecordReader r(s.requestText);
  UnknownMoney u;
  // Only transfers and placed reservations reach here, so anything that is not a transfer is read
  // as a reservation.
  if (s.functionNo == kFnTransfer) {
    u.kind = UnknownMoney::Kind::kTransfer;
    u.kindCode = r.Trimmed(TransferRequest::kKind);
    u.amount = r.Trimmed(TransferRequest::kAmount);
    u.bankCode = r.Trimmed(TransferRequest::kBankCode);
    u.bankAccount = r.Trimmed(TransferRequest::kBankAccount);
    u.reference = r.Trimmed(TransferRequest::kReference);
  } else {
    u.kind = UnknownMoney::Kind::kReservation;
    u.amount = r.Trimmed(ReservationRequest::kAmount);
    u.bankCode = r.Trimmed(ReservationRequest::kBankCode);
    u.bankAccount = r.Trimmed(ReservationRequest::kBankAccount);
    u.reference = r.Trimmed(ReservationRequest::kReference);
  }
  return u;
}

// 5301 and 5307: money that may have moved. A call that failed on the link
// is recorded as unknown, never reported as an error; an answer settles
// the reference.
int MoneyCallback(RequestSlot* s) {
  // The ask is read before the wipe, because the wipe also erases the reference stored in the
  // request text.
  UnknownMoney ask = AskOfRequest(*s);
  WipeBytes(s->requestText, sizeof s->requestText);
  std::string reason;
  if (!OutcomeUnknown(*s, reason)) {
    // A successful answer forgets the reference. A refusal still settles the outcome but leaves
    // any recorded reference as it is.
    if (s->status == kSlotOk) ForgetUnknownMoney(ask.reference);
    return HandleSingleReply(*s, FlowOf(s->functionNo));
  }
  // For an unknown outcome, the callback records it, marks the slot as a link error, logs the text
  // and completes the slot itself without a result.
  ask.time = FormatLocalNow("%H:%M:%S");
  ask.reason = reason;
  bool transfer = ask.kind == UnknownMoney::Kind::kTransfer;
  AddUnknownMoney(ask);
  s->status = kSlotLinkError;
  SetSlotMessage(*s, transfer ? TransferUnknownText(reason) : ReservationUnknownText(reason));
  WriteLogLine("%s", s->message);
  s->result = nullptr;
  CompleteSlot(*s);
  return 0;
}

// A value holding the field separator (also inside a GBK character) would
// move every later field, and a password would be stored cut short: such
// a request is not sent.
bool RefuseSeparators(int fn, std::initializer_list<const std::string*> values, std::string& message) {
  // The check stops at the first value holding a separator. It takes pointers, so nothing is
  // copied.
  for (const std::string* v : values) {
    if (HoldsSeparator(*v)) {
      message = LabelOf(fn) + GBK("时，出错：输入的内容不能含有字符“|”");
      return true;
    }
  }
  return false;
}

// Header (with the request's own secret when given) and body.
std::string Text(int fn, const std::string* secret, std::initializer_list<std::string_view> body) {
  std::string text = BuildRequestHeader(fn, secret);
  // Each body value is followed by '|', so {"a", "b"} adds "a|b|" after the header.
  for (auto v : body) {
    text += v;
    text += '|';
  }
  return text;
}

int Start(int fn, const std::string& text, MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
          void (*clear)() = nullptr, const std::string* held = nullptr) {
  RequestSlot* slots = BeginRequest(LabelOf(fn), 1, message);
  if (!slots) return 0;
  bool rows = RouteOf(fn) == FunctionRoute::MultiRow;
  // Only ChangePassword passes `held`, after bounding its size by the note.
  if (held) std::memcpy(slots[0].callerNote, held->data(), held->size());
  // The store is cleared only after slots were obtained, so a busy link leaves the last rows
  // shown.
  if (clear) clear();
  bool money = fn == kFnTransfer || fn == kFnPlaceReservation;
  // Multi-row routing wins first. After that, the two money functions go through MoneyCallback and
  // everything else through SingleCallback.
  return StartRequest(slots, fn, rows ? RowCallback : money ? MoneyCallback : SingleCallback, text, window, msg, tag);
}

}  // namespace

std::vector<TransferInfo>& Transfers() {
  static std::vector<TransferInfo> v;
  return v;
}

std::vector<ReservationInfo>& Reservations() {
  static std::vector<ReservationInfo> v;
  return v;
}

int QueryTransferable(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                      const std::string& bankCode, const std::string& currency) {
  if (RefuseSeparators(kFnQueryTransferable, {&bankCode, &currency}, message)) return 0;
  return Start(kFnQueryTransferable, Text(kFnQueryTransferable, nullptr, {bankCode, currency}), window, msg, tag,
               message);
}

int SendTransfer(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const TransferOrder& o) {
  // Every user value is checked, the passwords included, before anything is built.
  if (RefuseSeparators(kFnTransfer, {&o.fundsPassword, &o.bankPassword, &o.amount, &o.kindCode, &o.bankCode, &o.bankAccount},
                       message))
    return 0;
  UnknownMoney ask;
  ask.kind = UnknownMoney::Kind::kTransfer;
  ask.kindCode = o.kindCode, ask.amount = o.amount, ask.bankCode = o.bankCode, ask.bankAccount = o.bankAccount;
  std::string text = Text(kFnTransfer, &o.fundsPassword,
                          {o.bankPassword, o.amount, o.kindCode, o.bankCode, o.bankAccount, MoneyReferenceFor(ask)});
  int ok = Start(kFnTransfer, text, window, msg, tag, message);
  // The text is wiped whether or not the request started.
  WipeSecret(text);
  return ok;
}

int QueryTransfers(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message) {
  // Three empty body fields are sent.
  return Start(kFnQueryTransfers, Text(kFnQueryTransfers, nullptr, {"", "", ""}), window, msg, tag, message,
               [] { Transfers().clear(); });
}

int PlaceReservation(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                     const std::string& fundsPassword, const std::string& amount, const std::string& bankAccount,
                     const std::string& bankCode) {
  if (RefuseSeparators(kFnPlaceReservation, {&fundsPassword, &amount, &bankAccount, &bankCode}, message)) return 0;
  UnknownMoney ask;
  ask.kind = UnknownMoney::Kind::kReservation;
  ask.amount = amount, ask.bankCode = bankCode, ask.bankAccount = bankAccount;
  std::string text = Text(kFnPlaceReservation, &fundsPassword, {amount, bankAccount, bankCode, MoneyReferenceFor(ask)});
  int ok = Start(kFnPlaceReservation, text, window, msg, tag, message);
  WipeSecret(text);
  return ok;
}

int CancelReservation(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                      const std::string& fundsPassword, const std::string& serialNo) {
  if (RefuseSeparators(kFnCancelReservation, {&fundsPassword, &serialNo}, message)) return 0;
  std::string text = Text(kFnCancelReservation, &fundsPassword, {serialNo});
  int ok = Start(kFnCancelReservation, text, window, msg, tag, message);
  WipeSecret(text);
  return ok;
}

int QueryReservations(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                      const std::string& startDate, const std::string& endDate, const std::string& serialNo,
                      const std::string& kind) {
  if (RefuseSeparators(kFnQueryReservations, {&startDate, &endDate, &serialNo}, message)) return 0;
  return Start(kFnQueryReservations, Text(kFnQueryReservations, nullptr, {startDate, endDate, serialNo, kind}), window,
               msg, tag, message, [] { Reservations().clear(); });
}

int ChangePassword(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, int purpose,
                   const std::string& oldPassword, const std::string& newPassword) {
  // A purpose of 2 changes the funds password. Any other value changes the trading password.
  int fn = purpose == 2 ? kFnChangeFundsPassword : kFnChangeTradingPassword;
  if (RefuseSeparators(fn, {&oldPassword, &newPassword}, message)) return 0;
  // A trading password must fit what the login takes of a typed password,
  // or the account could no longer log in.
  size_t limit = fn == kFnChangeTradingPassword ? kLoginTextBytes : sizeof RequestSlot{}.callerNote - 1;
  if (newPassword.size() > limit) {
    // The message states the limit in bytes, taken from `limit`.
    message = LabelOf(fn) + FillText(GBK("时，出错：新密码不能超过%s个字节"), {std::to_string(limit)});
    return 0;
  }
  std::string text = Text(fn, &oldPassword, {newPassword});
  // The new password is passed as `held`, so it survives in the slot after the request text is
  // wiped.
  int ok = Start(fn, text, window, msg, tag, message, nullptr, &newPassword);
  WipeSecret(text);
  return ok;
}

std::string NewPasswordOf(const RequestSlot& slot) {
  // strnlen stops at the first zero byte or at the end of the note, so a full note is read whole.
  return std::string(slot.callerNote, strnlen(slot.callerNote, sizeof slot.callerNote));
}

// The whole note is wiped, so this belongs after NewPasswordOf has been read.
void WipeHeldPassword(RequestSlot& slot) { WipeBytes(slot.callerNote, sizeof slot.callerNote); }

}  // namespace vk
