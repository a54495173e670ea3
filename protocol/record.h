// The record grammar every request, reply and pushed record follows.
//
// A record is one line of GBK text made of numbered fields, each closed by a
// separator ('|' for every record on the wire). Field n (from 1) is the text
// between the (n-1)-th and the n-th separator; text after the last separator
// is not a field, so a field whose closing separator is missing reads as
// empty, and so does every field beyond the last separator. Values carry no
// escaping; they are compared after removing blanks (spaces and tabs) at
// both ends.
//
// The field functions work on text views or in place on NUL-terminated
// areas. Functions that grow a text take its capacity and leave it unchanged
// when the result would not fit, so a record never runs past its area.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

constexpr char kFieldSeparator = '|';
// A request or reply text fits in this many bytes, NUL included.
constexpr size_t kRecordCapacity = 2048;

// Index of the n-th occurrence of `sep`, or -1 when there are fewer than n.
int FindSeparator(std::string_view text, char sep, int n);

// Field n, or an empty text when n < 1, when the (n-1)-th separator is
// missing or when field n has no closing separator. Each call scans from the
// start of the text: to read many fields of one record, use RecordReader.
std::string_view FieldView(std::string_view text, char sep, int n);
std::string GetField(std::string_view text, int n, char sep = kFieldSeparator);
// C form: copies field n into `out` (cut to outSize-1 bytes) and returns out.
char* GetField(const char* text, char* out, size_t outSize, char sep, int n);

// Field n with blanks removed from both ends.
std::string GetTrimmedField(std::string_view text, int n, char sep = kFieldSeparator);
// Leading decimal integer of the trimmed field ("12ab" -> 12, "" -> 0).
long GetFieldNumber(std::string_view text, int n, char sep = kFieldSeparator);
// Leading decimal integer of a text, after trimming; same rule as above.
long LeadingNumber(std::string_view text);

// Inserts `inserted` at the first character of field n (n = 1: the very
// start). Nothing changes when `inserted` is empty, n < 1, the (n-1)-th
// separator is missing, or the result would not fit in `capacity` bytes.
// Returns true when the text changed.
bool InsertAtField(char* text, size_t capacity, std::string_view inserted, char sep, int n);

// Replaces the first occurrence of `pattern` with `replacement`; returns 1
// when a replacement was made, 0 when the pattern does not occur (or an
// empty pattern, or no room for the longer result).
int ReplaceFirst(char* text, size_t capacity, std::string_view pattern, std::string_view replacement);

// Removes trailing, then leading spaces and tabs in place; returns text.
char* TrimBlanks(char* text);
std::string_view TrimBlanks(std::string_view text);

// True when reply field 4, trimmed, is "Y" in either case.
bool IsReplySuccess(std::string_view reply);

// Reads one record: finds every separator once, then serves any field
// without scanning again. Same field rule as FieldView. The reader keeps a
// view of the text: the text must outlive it.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text, char sep = kFieldSeparator);

  // Number of closed fields (separators) in the record.
  int FieldCount() const { return count_; }
  std::string_view Field(int n) const;
  std::string_view Trimmed(int n) const { return TrimBlanks(Field(n)); }
  std::string TrimmedText(int n) const { return std::string(Trimmed(n)); }
  long Number(int n) const { return LeadingNumber(Field(n)); }
  bool IsSuccess() const;
  std::string_view text() const { return text_; }

 private:
  // Position of the separator that closes field n (1-based, n <= count_).
  uint32_t End(int n) const {
    return n <= kInline ? inline_[static_cast<size_t>(n - 1)] : more_[static_cast<size_t>(n - 1 - kInline)];
  }

  static constexpr int kInline = 64;
  std::string_view text_;
  int count_ = 0;
  std::array<uint32_t, kInline> inline_;
  std::vector<uint32_t> more_;
};

}  // namespace vk
