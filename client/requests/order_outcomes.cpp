#include "client/requests/order_outcomes.h"

#include <cstdio>
#include <mutex>
#include <random>

#include "platform/clock.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "protocol/record.h"

namespace vk {
namespace {

struct ReferenceState {
  std::mutex mutex;
  std::string stamp;
  unsigned long counter = 0;
};

ReferenceState& References() {
  static ReferenceState s;
  return s;
}

// The session stamp: the local time of day and 16 random bits, so two
// sessions of the same customer on one day (a restart, a second machine)
// never share a stamp unless they start in the same second and draw the
// same bits.
std::string NewStamp() {
  std::tm t = LocalNow();
  std::random_device rd;
  unsigned bits = rd() & 0xffffu;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%04x", t.tm_hour, t.tm_min, t.tm_sec, bits);
  return buf;
}

struct OutcomeStore {
  std::mutex mutex;
  std::vector<UnknownOutcome> entries;
  uint64_t serial = 0;
};

OutcomeStore& Outcomes() {
  static OutcomeStore s;
  return s;
}

}  // namespace

std::string NextOrderReference() {
  auto& s = References();
  std::lock_guard lock(s.mutex);
  if (s.stamp.empty()) s.stamp = NewStamp();
  return s.stamp + "-" + std::to_string(++s.counter);
}

void SetOrderReferenceStamp(const std::string& stamp) {
  auto& s = References();
  std::lock_guard lock(s.mutex);
  s.stamp = stamp;
  s.counter = 0;
}

std::string OrderReferenceOfRequest(std::string_view requestText) {
  return std::string(RecordReader(requestText).Trimmed(PlaceOrderRequest::kReference));
}

std::string OrderReferenceOfNote(std::string_view note) {
  size_t start = note.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  note = note.substr(start);
  std::string_view head = note.substr(0, note.find(' '));
  // A reference is "<stamp>-<n>" in ASCII; a broker's own note (a refusal
  // reason in Chinese) is not one.
  size_t dash = head.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == head.size()) return {};
  for (char c : head)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-')) return {};
  return std::string(head);
}

bool OutcomeUnknown(const RequestSlot& s, std::string& reason) {
  if (s.status == kSlotLinkError) {
    reason = s.message;
    return true;
  }
  if (s.status != kSlotOk || IsReplySuccess(s.replyText)) return false;
  RecordReader reply(s.replyText);
  if (reply.Number(ReplyLayout::kCode) != kCodeLinkError) return false;
  reason = std::string(reply.Trimmed(ReplyLayout::kText));
  return true;
}

void AddUnknownOutcome(const UnknownOutcome& u) {
  auto& s = Outcomes();
  std::lock_guard lock(s.mutex);
  s.entries.push_back(u);
  s.entries.back().serial = ++s.serial;
}

uint64_t LastUnknownSerial() {
  auto& s = Outcomes();
  std::lock_guard lock(s.mutex);
  return s.serial;
}

std::vector<UnknownOutcome> TakeUnknownOutcomesUpTo(uint64_t serial) {
  auto& s = Outcomes();
  std::lock_guard lock(s.mutex);
  std::vector<UnknownOutcome> taken, kept;
  for (auto& u : s.entries) (u.serial <= serial ? taken : kept).push_back(std::move(u));
  s.entries.swap(kept);
  return taken;
}

std::vector<UnknownOutcome> UnknownOutcomes() {
  auto& s = Outcomes();
  std::lock_guard lock(s.mutex);
  return s.entries;
}

bool HasUnknownOutcomes() {
  auto& s = Outcomes();
  std::lock_guard lock(s.mutex);
  return !s.entries.empty();
}

std::vector<UnknownOutcome> TakeUnknownOutcomes() {
  auto& s = Outcomes();
  std::lock_guard lock(s.mutex);
  std::vector<UnknownOutcome> taken;
  taken.swap(s.entries);
  return taken;
}

void ClearUnknownOutcomes() {
  auto& s = Outcomes();
  std::lock_guard lock(s.mutex);
  s.entries.clear();
}

// The middleware's error texts often end in "！" or "。"; the outcome texts
// put their own full stop after the reason, so the reason's is dropped.
std::string WithoutClosingMark(std::string reason) {
  for (;;) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < reason.size(); i += GbkCharLength(reason, i)) last = i;
    if (last == std::string::npos) return reason;
    std::string_view mark(reason.data() + last, reason.size() - last);
    if (mark != GBK("！") && mark != GBK("。") && mark != "!" && mark != ".") return reason;
    reason.resize(last);
  }
}

std::string PlaceUnknownText(const std::string& reason) {
  return FillText(GBK("委托结果未知：%s。委托可能已报入，正在核对账户，请勿重复下单！"), {WithoutClosingMark(reason)});
}

std::string CancelUnknownText(const std::string& reason, const std::string& orderNo) {
  return FillText(GBK("撤单结果未知：%s。委托单%s，正在核对账户。"), {WithoutClosingMark(reason), orderNo});
}

}  // namespace vk
