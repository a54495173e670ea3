#include "client/link/message_record.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "client/link/trace_log.h"
#include "platform/gbk.h"
#include "protocol/layouts.h"

namespace vk {
namespace {

std::mutex g_loginMutex;
LoginValues g_login;
std::atomic<uint16_t> g_sequence{0};
std::atomic<bool> g_traceEnabled{false};

constexpr std::string_view kMaskMarker = "????????";
constexpr std::string_view kMask = "********";
constexpr size_t kTraceArea = 1024;

// Masks field n of `area` (NUL-terminated, `capacity` bytes): the marker
// goes in front of the field, then marker + old value becomes the mask, so
// only this field is hit even if its value occurs elsewhere.
void MaskField(char* area, size_t capacity, int n) {
  std::string old(FieldView(area, kFieldSeparator, n));
  if (!InsertAtField(area, capacity, kMaskMarker, kFieldSeparator, n)) return;
  std::string pattern = std::string(kMaskMarker) + old;
  if (!ReplaceFirst(area, capacity, pattern, kMask)) {
    // No room to swap the old value for the mask: take the marker out again.
    ReplaceFirst(area, capacity, kMaskMarker, "");
  }
}

}  // namespace

LoginValues GetLoginValues() {
  std::lock_guard lock(g_loginMutex);
  return g_login;
}

void SetLoginValues(const LoginValues& values) {
  std::lock_guard lock(g_loginMutex);
  g_login = values;
}

void SetLoginPassword(const std::string& password) {
  std::lock_guard lock(g_loginMutex);
  g_login.loginPassword = password;
}

uint16_t GetRequestSequence() { return g_sequence.load(); }
void SetRequestSequence(uint16_t value) { g_sequence.store(value); }

bool HoldsSeparator(std::string_view value) { return value.find(kFieldSeparator) != std::string_view::npos; }

void BuildRequestHeader(std::string& out, std::string_view functionNo, const std::string* secretOverride) {
  LoginValues login = GetLoginValues();
  const std::string& secret = secretOverride ? *secretOverride : login.loginPassword;
  out.clear();
  // A separator inside a value would move every later field, the secret
  // among them: no header at all then, so the request is refused unsent.
  if (HoldsSeparator(functionNo) || HoldsSeparator(login.clientMac) || HoldsSeparator(login.systemCode) ||
      HoldsSeparator(login.customerNo) || HoldsSeparator(secret))
    return;
  uint16_t seq;
  if (LeadingNumber(functionNo) != 0) {
    seq = static_cast<uint16_t>(g_sequence.fetch_add(1) + 1);  // wraps 65535 -> 0
  } else {
    seq = g_sequence.load();
  }
  out.reserve(96);
  out += "R|";
  out += login.clientMac;
  out += '|';
  out += std::to_string(seq);
  out += '|';
  out += functionNo;
  out += "||";
  out += login.systemCode;
  out += '|';
  out += login.customerNo;
  out += '|';
  out += secret;
  out += '|';
}

std::string BuildRequestHeader(std::string_view functionNo, const std::string* secretOverride) {
  std::string out;
  BuildRequestHeader(out, functionNo, secretOverride);
  return out;
}

std::string BuildRequestHeader(int functionNo, const std::string* secretOverride) {
  return BuildRequestHeader(std::to_string(functionNo), secretOverride);
}

bool BuildRequestHeader(char* out, size_t capacity, std::string_view functionNo, const std::string* secretOverride) {
  std::string header;
  BuildRequestHeader(header, functionNo, secretOverride);
  if (capacity == 0) return false;
  if (header.empty() || header.size() + 1 > capacity) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, header.c_str(), header.size() + 1);
  return true;
}

void SetTraceEnabled(bool on) { g_traceEnabled.store(on); }
bool IsTraceEnabled() { return g_traceEnabled.load(); }

std::string MaskRecordForTrace(std::string_view text) {
  char area[kTraceArea];
  text = text.substr(0, text.find('\0'));
  // Room for the two masks, which can each add 8 bytes (an empty field),
  // so a secret is never left in clear for lack of space.
  size_t len = GbkSafePrefix(text, kTraceArea - 1 - 2 * kMask.size());
  if (len) std::memcpy(area, text.data(), len);
  area[len] = '\0';
  if (GetTrimmedField(area, 1) == "A") return area;
  MaskField(area, sizeof area, RequestHeader::kSecret);
  long fn = LeadingNumber(FieldView(area, kFieldSeparator, RequestHeader::kFunction));
  if (CarriesSecondSecret(static_cast<int>(fn))) MaskField(area, sizeof area, RequestHeader::kSecret + 1);
  return area;
}

void TraceRecord(std::string_view text) {
  if (!IsTraceEnabled()) return;
  WriteLogLine("%s", MaskRecordForTrace(text).c_str());
}

bool CheckLinkErrorReply(char* reply, size_t capacity) {
  std::string_view r(reply);
  if (IsReplySuccess(r) || LeadingNumber(FieldView(r, kFieldSeparator, ReplyLayout::kCode)) != kCodeLinkError)
    return false;
  WriteLogLine("%s", reply);
  std::string old(FieldView(reply, kFieldSeparator, ReplyLayout::kText));
  if (!InsertAtField(reply, capacity, kMaskMarker, kFieldSeparator, ReplyLayout::kText)) return false;
  std::string pattern = std::string(kMaskMarker) + old;
  if (!ReplaceFirst(reply, capacity, pattern, GBK("通讯错误！"))) {
    ReplaceFirst(reply, capacity, kMaskMarker, "");
    return false;
  }
  return true;
}

}  // namespace vk
