/*
 * Reads and edits separator-delimited record text. Field n is numbered from 1 and is the text
 * between separator n-1 (or the start) and separator n, so a final field without a closing
 * separator reads as empty. The free functions rescan the text on every call. RecordReader scans
 * once in its constructor and keeps the separator positions. The char* helpers edit NUL-terminated
 * buffers in place. When the result would not fit in capacity, they refuse and leave the buffer
 * unchanged.
 */
#include "protocol/record.h"

#include <algorithm>
#include <cstring>

namespace vk {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

long LeadingNumber(std::string_view s) {
  s = TrimBlanks(s);
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Digits are still consumed after v reaches 1e11 but are no longer added, so "123456789012345"
    // reads as 123456789012.
    if (v < 100000000000L) v = v * 10 + (s[i] - '0');
  }
  return neg ? -v : v;
}

int FindSeparator(std::string_view text, char sep, int n) {
  if (n < 1) return -1;
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    const void* hit = pos < text.size() ? std::memchr(text.data() + pos, sep, text.size() - pos) : nullptr;
    if (!hit) return -1;
    pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data()) + 1;
  }
  // pos is one past the nth hit. For "a|b|c|" with n = 2, the result is 3.
  return static_cast<int>(pos - 1);
}

std::string_view FieldView(std::string_view text, char sep, int n) {
  if (n < 1) return {};
  size_t start = 0;
  if (n > 1) {
    int prev = FindSeparator(text, sep, n - 1);
    if (prev < 0) return {};
    start = static_cast<size_t>(prev) + 1;
  }
  const void* close = start < text.size() ? std::memchr(text.data() + start, sep, text.size() - start) : nullptr;
  // With no closing separator, "a|b" has no field 2.
  if (!close) return {};
  return text.substr(start, static_cast<size_t>(static_cast<const char*>(close) - text.data()) - start);
}

std::string GetField(std::string_view text, int n, char sep) { return std::string(FieldView(text, sep, n)); }

char* GetField(const char* text, char* out, size_t outSize, char sep, int n) {
  // With no room even for a terminator, out is returned unwritten. Otherwise the field is cut to
  // outSize - 1 bytes and always terminated.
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

bool InsertAtField(char* text, size_t capacity, std::string_view inserted, char sep, int n) {
  if (inserted.empty() || n < 1) return false;
  size_t len = std::strlen(text);
  size_t at = 0;
  if (n > 1) {
    int prev = FindSeparator(std::string_view(text, len), sep, n - 1);
    if (prev < 0) return false;
    at = static_cast<size_t>(prev) + 1;
  }
  // Insertion needs only separator n-1, not the end of field n. The +1 reserves room for the
  // terminator, which the memmove carries along.
  if (len + inserted.size() + 1 > capacity) return false;
  std::memmove(text + at + inserted.size(), text + at, len - at + 1);
  std::memcpy(text + at, inserted.data(), inserted.size());
  return true;
}

int ReplaceFirst(char* text, size_t capacity, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return 0;
  size_t len = std::strlen(text);
  std::string_view t(text, len);
  size_t at = t.find(pattern);
  if (at == std::string_view::npos) return 0;
  size_t newLen = len - pattern.size() + replacement.size();
  if (newLen + 1 > capacity) return 0;
  // The tail, terminator included, is moved first so that a longer replacement cannot overwrite
  // it.
  std::memmove(text + at + replacement.size(), text + at + pattern.size(), len - at - pattern.size() + 1);
  if (!replacement.empty()) std::memcpy(text + at, replacement.data(), replacement.size());
  return 1;
}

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

bool IsReplySuccess(std::string_view reply) { return RecordReader(reply).IsSuccess(); }

// ---- RecordReader ----

RecordReader::RecordReader(std::string_view text, char sep) : text_(text) {
  const char* base = text.data();
  const char* p = base;
  const char* end = base + text.size();
  while (p < end) {
    const void* hit = std::memchr(p, sep, static_cast<size_t>(end - p));
    if (!hit) break;
    const char* at = static_cast<const char*>(hit);
    uint32_t pos = static_cast<uint32_t>(at - base);
    // The first kInline positions go into the fixed array and any further ones into more_. count_
    // ends as the number of separators, which equals the number of closed fields.
    if (count_ < kInline) {
      inline_[static_cast<size_t>(count_)] = pos;
    } else {
      more_.push_back(pos);
    }
    ++count_;
    p = at + 1;
  }
}

std::string_view RecordReader::Field(int n) const {
  if (n < 1 || n > count_) return {};
  size_t start = n == 1 ? 0 : End(n - 1) + 1;
  // Field 1 starts at 0 and later fields start one past End(n - 1). Any n outside 1..count_ gives
  // an empty view.
  return text_.substr(start, End(n) - start);
}

bool RecordReader::IsSuccess() const {
  std::string_view f = Trimmed(4);
  // Field 4, trimmed, must be exactly one Y or y. An empty or longer field fails.
  return f.size() == 1 && (f[0] == 'Y' || f[0] == 'y');
}

}  // namespace vk
