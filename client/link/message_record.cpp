/*
 * Reads and builds the '|'-separated records of the link: field lookup by 1-based number, in-place
 * inserts and replacements in fixed C buffers, blank trimming, the shared login values and request
 * sequence, and masking of secrets before a record reaches the trace log. The login values sit
 * behind one mutex and are copied out whole, so every header is built from one consistent set; the
 * sequence and the trace switch are atomics. The in-place editors refuse any change that would not
 * fit the capacity and then leave the text as it was, which MaskField and CheckLinkErrorReply rely
 * on to undo their marker.
 */
#include "client/link/message_record.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "client/link/trace_log.h"
#include "platform/gbk.h"

namespace vk {
namespace {

// Guards g_login; GetLoginValues hands out a copy, never a reference.
std::mutex g_loginMutex;
LoginValues g_login;
// The last sequence number used. It starts at 0, so the first numbered request carries 1.
std::atomic<uint16_t> g_sequence{0};
std::atomic<bool> g_traceEnabled{false};

constexpr std::string_view kMaskMarker = "????????";
constexpr std::string_view kMask = "********";
constexpr size_t kTraceArea = 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An optional sign, then digits up to the first non-digit, after blanks are trimmed: "  12ab"
// gives 12, and "" or "-" gives 0.
long LeadingNumber(std::string_view s) {
  s = TrimBlanks(s);
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (v < 100000000000L) v = v * 10 + (s[i] - '0');
  }
  return neg ? -v : v;
}

// Masks field n of `area` (NUL-terminated, `capacity` bytes): the marker
// goes in front of the field, then marker + old value becomes the mask, so
// only this field is hit even if its value occurs elsewhere.
void MaskField(char* area, size_t capacity, int n) {
  // Copied before the insert, because the view points into `area`, which InsertAtField shifts.
  std::string old(FieldView(area, kFieldSeparator, n));
  if (!InsertAtField(area, capacity, kMaskMarker, kFieldSeparator, n)) return;
  std::string pattern = std::string(kMaskMarker) + old;
  if (!ReplaceFirst(area, capacity, pattern, kMask)) {
    // No room to swap the old value for the mask: take the marker out again.
    ReplaceFirst(area, capacity, kMaskMarker, "");
  }
}

}  // namespace

int FindSeparator(std::string_view text, char sep, int n) {
  if (n < 1) return -1;
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    // memchr runs only while pos is inside the text; the n-th hit ends the loop.
    // FindSeparator("a|b|c", '|', 2) returns 3.
    const void* hit = pos < text.size() ? std::memchr(text.data() + pos, sep, text.size() - pos) : nullptr;
    if (!hit) return -1;
    pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data()) + 1;
  }
  return static_cast<int>(pos - 1);
}

// Field n is the text between separator n-1 (or the start) and separator n. A field with no
// closing separator comes back empty: in "A|||Y|funds|" field 4 is "Y", while "a|b" has no field
// 2.
std::string_view FieldView(std::string_view text, char sep, int n) {
  if (n < 1) return {};
  size_t start = 0;
  if (n > 1) {
    int prev = FindSeparator(text, sep, n - 1);
    if (prev < 0) return {};
    start = static_cast<size_t>(prev) + 1;
  }
  const void* close = start < text.size() ? std::memchr(text.data() + start, sep, text.size() - start) : nullptr;
  if (!close) return {};
  return text.substr(start, static_cast<size_t>(static_cast<const char*>(close) - text.data()) - start);
}

std::string GetField(std::string_view text, int n, char sep) { return std::string(FieldView(text, sep, n)); }

// Copies at most outSize - 1 bytes and always terminates when outSize > 0. A null text reads as
// empty.
char* GetField(const char* text, char* out, size_t outSize, char sep, int n) {
  if (outSize == 0) return out;
  std::string_view f = FieldView(text ? std::string_view(text) : std::string_view(), sep, n);
  size_t len = std::min(f.size(), outSize - 1);
  if (len) std::memcpy(out, f.data(), len);
  out[len] = '\0';
  return out;
}

std::string GetTrimmedField(std::string_view text, int n, char sep) {
  return std::string(TrimBlanks(FieldView(text, sep, n)));
}

long GetFieldNumber(std::string_view text, int n, char sep) { return LeadingNumber(FieldView(text, sep, n)); }

// Inserts at the start of field n. This fails when there are fewer than n-1 separators or when len
// + inserted + 1 exceeds capacity, and then nothing moves. The memmove carries the terminator
// along.
bool InsertAtField(char* text, size_t capacity, std::string_view inserted, char sep, int n) {
  if (inserted.empty() || n < 1) return false;
  size_t len = std::strlen(text);
  size_t at = 0;
  if (n > 1) {
    int prev = FindSeparator(std::string_view(text, len), sep, n - 1);
    if (prev < 0) return false;
    at = static_cast<size_t>(prev) + 1;
  }
  if (len + inserted.size() + 1 > capacity) return false;
  std::memmove(text + at + inserted.size(), text + at, len - at + 1);
  std::memcpy(text + at, inserted.data(), inserted.size());
  return true;
}

// The memmove comes before the memcpy, which handles both a longer and a shorter replacement; the
// tail moved includes the terminator. The text changes only when it returns 1.
int ReplaceFirst(char* text, size_t capacity, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return 0;
  size_t len = std::strlen(text);
  std::string_view t(text, len);
  size_t at = t.find(pattern);
  if (at == std::string_view::npos) return 0;
  size_t newLen = len - pattern.size() + replacement.size();
  if (newLen + 1 > capacity) return 0;
  std::memmove(text + at + replacement.size(), text + at + pattern.size(), len - at - pattern.size() + 1);
  if (!replacement.empty()) std::memcpy(text + at, replacement.data(), replacement.size());
  return 1;
}

// Trailing blanks go first, so the leading scan is bounded by the shortened length.
char* TrimBlanks(char* text) {
  size_t len = std::strlen(text);
  while (len > 0 && IsBlank(text[len - 1])) text[--len] = '\0';
  size_t lead = 0;
  while (lead < len && IsBlank(text[lead])) ++lead;
  if (lead) std::memmove(text, text + lead, len - lead + 1);
  return text;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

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

// The test is byte by byte, so a GBK trail byte equal to '|' counts as a separator too.
bool HoldsSeparator(std::string_view value) { return value.find(kFieldSeparator) != std::string_view::npos; }

void BuildRequestHeader(std::string& out, std::string_view functionNo, const std::string* secretOverride) {
  // Taken once, so every field of one header comes from the same set of values.
  LoginValues login = GetLoginValues();
  const std::string& secret = secretOverride ? *secretOverride : login.loginPassword;
  out.clear();
  // A separator inside a value would move every later field, the secret
  // among them: no header at all then, so the request is refused unsent.
  if (HoldsSeparator(functionNo) || HoldsSeparator(login.clientMac) || HoldsSeparator(login.systemCode) ||
      HoldsSeparator(login.customerNo) || HoldsSeparator(secret))
    return;
  uint16_t seq;
  // A function number whose leading number is non-zero takes a new sequence number, and any other
  // reuses the current one. With the sequence at 7, "5002" gets 8 and "0" gets 7.
  if (LeadingNumber(functionNo) != 0) {
    seq = static_cast<uint16_t>(g_sequence.fetch_add(1) + 1);  // wraps 65535 -> 0
  } else {
    seq = g_sequence.load();
  }
  // The layout is R|mac|seq|fn||system|customer|secret|: eight fields with field 5 empty, which is
  // why tracing masks field 8.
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

bool BuildRequestHeader(char* out, size_t capacity, std::string_view functionNo, const std::string* secretOverride) {
  std::string header;
  BuildRequestHeader(header, functionNo, secretOverride);
  if (capacity == 0) return false;
  // On a refusal or too little room, out is left empty rather than holding part of a header.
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
  // Only the text up to the first NUL is traced.
  text = text.substr(0, text.find('\0'));
  // Room for the two masks, which can each add 8 bytes (an empty field),
  // so a secret is never left in clear for lack of space.
  size_t len = GbkSafePrefix(text, kTraceArea - 1 - 2 * kMask.size());
  if (len) std::memcpy(area, text.data(), len);
  area[len] = '\0';
  // A reply (field 1 "A") is traced as it is. A request has field 8 masked, and for functions
  // 5013, 5014 and 5301 field 9 as well.
  if (GetTrimmedField(area, 1) == "A") return area;
  MaskField(area, sizeof area, 8);
  long fn = LeadingNumber(FieldView(area, kFieldSeparator, 4));
  if (fn == 5013 || fn == 5014 || fn == 5301) MaskField(area, sizeof area, 9);
  return area;
}

void TraceRecord(std::string_view text) {
  if (!IsTraceEnabled()) return;
  WriteLogLine("%s", MaskRecordForTrace(text).c_str());
}

bool CheckLinkErrorReply(char* reply, size_t capacity) {
  std::string_view r(reply);
  // Acts only on a reply that is not a success and whose field 5 is 999. The raw reply is logged
  // first, then field 6 is replaced by the error text; the result is true only when the
  // replacement fit.
  if (IsReplySuccess(r) || LeadingNumber(FieldView(r, kFieldSeparator, 5)) != 999) return false;
  WriteLogLine("%s", reply);
  std::string old(FieldView(reply, kFieldSeparator, 6));
  if (!InsertAtField(reply, capacity, kMaskMarker, kFieldSeparator, 6)) return false;
  std::string pattern = std::string(kMaskMarker) + old;
  if (!ReplaceFirst(reply, capacity, pattern, GBK("通讯错误！"))) {
    ReplaceFirst(reply, capacity, kMaskMarker, "");
    return false;
  }
  return true;
}

bool IsReplySuccess(std::string_view reply) {
  // Field 4 must trim to exactly one character, 'Y' or 'y': "A|||Y|" passes, while "A|||YES|" and
  // a reply with fewer fields fail.
  std::string_view f = TrimBlanks(FieldView(reply, kFieldSeparator, 4));
  return f.size() == 1 && (f[0] == 'Y' || f[0] == 'y');
}

}  // namespace vk
