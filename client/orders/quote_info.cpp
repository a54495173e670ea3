/*
 * Parses quote records into QuoteInfo values and sends the quote query in two forms. FieldsAt
 * splits a record once by the field separator and picks the thirteen quote fields through
 * kQuoteReplyField, shifted by kQuotePushOffset for a push. QuoteAt then copies those views into
 * strings. The asynchronous query's reply callback writes into QuoteReply() and the synchronous
 * one writes into SyncQuote(), each through a ReplyFlow built on first use.
 */
#include "client/orders/quote_info.h"

#include <cstring>

#include "client/link/message_record.h"
#include "protocol/functions.h"
#include "client/requests/request_builder.h"
#include "platform/gbk.h"

namespace vk {
namespace {

// One pass over the record: the separators are found once (quotes arrive
// many times a second for every board contract).
QuoteFieldViews FieldsAt(std::string_view record, int offset) {
  // The array is sized for a push, which has the larger offset, so both forms fit: a push's last
  // wanted field is 27 + 4 = 31.
  constexpr int kLastField = 27 + kQuotePushOffset;
  const int last = 27 + offset;
  std::array<std::string_view, kLastField + 1> fields{};
  const char* p = record.data();
  const char* const end = p + record.size();
  // Fields are numbered from 1, so a reply's last price (field 13) is the text between the twelfth
  // and thirteenth separators. Scanning stops after field 27 + offset, and fields it never reached
  // stay empty views.
  for (int n = 1; n <= last && p < end; ++n) {
    const char* sep = static_cast<const char*>(std::memchr(p, kFieldSeparator, static_cast<size_t>(end - p)));
    if (!sep) break;  // a field without its closing separator reads as empty
    fields[static_cast<size_t>(n)] = std::string_view(p, static_cast<size_t>(sep - p));
    p = sep + 1;
  }
  QuoteFieldViews out;
  for (size_t i = 0; i < QuoteInfo::kFields; ++i)
    out[i] = TrimBlanks(fields[static_cast<size_t>(kQuoteReplyField[i] + offset)]);
  return out;
}

QuoteInfo QuoteAt(std::string_view record, int offset) {
  QuoteFieldViews fields = FieldsAt(record, offset);
  QuoteInfo q;
  for (size_t i = 0; i < QuoteInfo::kFields; ++i) q.f[i] = std::string(fields[i]);
  return q;
}

const std::string& Label() { return GBK("查询行情"); }

// The synchronous form's quote, written by the reply callback while the
// caller waits.
QuoteInfo& SyncQuote() {
  static QuoteInfo quote;
  return quote;
}

ReplyFlow MakeFlow(QuoteInfo& (*store)()) {
  ReplyFlow f;
  f.errorFormat = Label() + GBK("时，发生错误：%s");
  f.refusalFormat = Label() + GBK("时，出错：%s");
  f.logFailures = true;
  // Unary plus turns each captureless lambda into a plain function pointer, so both branches share
  // one type. Which branch is used depends only on the store the flow was built for.
  f.onDone = store == &QuoteReply ? +[](RequestSlot& slot) -> void* {
    QuoteReply() = QuoteFromReply(slot.replyText);
    return &QuoteReply();
  } : +[](RequestSlot& slot) -> void* {
    SyncQuote() = QuoteFromReply(slot.replyText);
    return &SyncQuote();
  };
  return f;
}

// Each flow is built once on first use and then shared by every later query of that form.
const ReplyFlow& AsyncFlow() { static const ReplyFlow f = MakeFlow(&QuoteReply); return f; }
const ReplyFlow& SyncFlow() { static const ReplyFlow f = MakeFlow(&SyncQuote); return f; }

}  // namespace

QuoteInfo QuoteFromReply(std::string_view reply) { return QuoteAt(reply, 0); }
QuoteInfo QuoteFromPush(std::string_view push) { return QuoteAt(push, kQuotePushOffset); }
QuoteFieldViews QuotePushFields(std::string_view push) { return FieldsAt(push, kQuotePushOffset); }

QuoteInfo& QuoteReply() {
  static QuoteInfo quote;
  return quote;
}

int QueryQuote(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const std::string& exchange,
               const std::string& contract) {
  RequestSlot* slots = BeginRequest(Label(), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnQueryQuote, [](RequestSlot* s) { return HandleSingleReply(*s, AsyncFlow()); },
           RequestText(kFnQueryQuote, {exchange, contract}));
  // The window gets `msg` with the slot once the reply is handled, so the quote arrives after this
  // call returns; 1 means only that the request was handed over.
  AddressSlot(slots[0], window, msg, tag);
  RunRequestBatch();
  return 1;
}

int QueryQuoteNow(const std::string& exchange, const std::string& contract, QuoteInfo& quote, std::string& message) {
  RequestSlot* slots = BeginRequest(Label(), 1, message);
  if (!slots) return 0;
  FillSlot(slots[0], kFnQueryQuote, [](RequestSlot* s) { return HandleSingleReply(*s, SyncFlow()); },
           RequestText(kFnQueryQuote, {exchange, contract}));
  if (!RunSyncRequest(slots, message)) return 0;
  // The quote is copied out at once because SyncQuote() is shared by every synchronous query, and
  // the next query overwrites it.
  quote = SyncQuote();
  return 1;
}

}  // namespace vk
