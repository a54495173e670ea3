// The message record: one line of GBK text made of numbered fields, each
// closed by a separator ('|' for every record on the wire). Field n (from 1)
// is the text between the (n-1)-th and the n-th separator; text after the
// last separator is not a field.
//
// The field functions work in place on NUL-terminated text. Functions that
// grow a text take its capacity and leave it unchanged when the result would
// not fit, so a record never runs past its area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

constexpr char kFieldSeparator = '|';
// A request or reply text fits in this many bytes, NUL included.
constexpr size_t kRecordCapacity = 2048;

// Index of the n-th occurrence of `sep`, or -1 when there are fewer than n.
int FindSeparator(std::string_view text, char sep, int n);

// Field n, or an empty text when n < 1, when the (n-1)-th separator is
// missing or when field n has no closing separator.
std::string_view FieldView(std::string_view text, char sep, int n);
std::string GetField(std::string_view text, int n, char sep = kFieldSeparator);
// C form: copies field n into `out` (cut to outSize-1 bytes) and returns out.
char* GetField(const char* text, char* out, size_t outSize, char sep, int n);

// Field n with blanks removed from both ends.
std::string GetTrimmedField(std::string_view text, int n, char sep = kFieldSeparator);
// Leading decimal integer of the trimmed field ("12ab" -> 12, "" -> 0).
long GetFieldNumber(std::string_view text, int n, char sep = kFieldSeparator);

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

// Process-wide login values used by the request header. Set during start-up;
// the password changes after a successful password change.
struct LoginValues {
  std::string clientMac;      // header field 2
  std::string clientIdText;   // first field behind the login request's header
  std::string systemCode;     // header field 6 ("svelkora" when the login module gave none)
  std::string customerNo;     // header field 7
  std::string loginPassword;  // header field 8
};
LoginValues GetLoginValues();
void SetLoginValues(const LoginValues& values);
void SetLoginPassword(const std::string& password);

// Writes the eight header fields into `out` (replacing its content): "R",
// client MAC, sequence number, function number, empty, system code,
// customer number, and the login password or `secretOverride` when given.
// The sequence counter (16 bits, 0 at start) advances before formatting when
// the function-number text converts to a non-zero number; function "0"
// (a continuation record) repeats the current number. When any of the values
// holds a '|' (also as the second byte of a GBK character) `out` is left
// empty and the counter does not move: such a header would shift the secret
// out of field 8, and the worker refuses a request without a proper header.
void BuildRequestHeader(std::string& out, std::string_view functionNo, const std::string* secretOverride = nullptr);
std::string BuildRequestHeader(std::string_view functionNo, const std::string* secretOverride = nullptr);
// Whether `value` holds the field separator byte anywhere.
bool HoldsSeparator(std::string_view value);
// C form into a record area; false (and `out` empty) when the header would
// not fit or a value holds a separator.
bool BuildRequestHeader(char* out, size_t capacity, std::string_view functionNo,
                        const std::string* secretOverride = nullptr);

// Current value of the sequence counter; setting it is for tests.
uint16_t GetRequestSequence();
void SetRequestSequence(uint16_t value);

// Trace of request and reply texts (setting LogTrace). When enabled, writes
// a masked copy to the trace log: field 8 of a request always becomes
// "********", and field 9 too for 5013, 5014 and 5301.
void SetTraceEnabled(bool on);
bool IsTraceEnabled();
void TraceRecord(std::string_view text);
// The masked copy TraceRecord writes (also when tracing is off): at most
// 1,023 bytes; a longer text is cut at a character boundary before masking,
// leaving room for the masks.
std::string MaskRecordForTrace(std::string_view text);

// Code 999 in field 5 of a refused reply (field 4 not "Y" in either case) marks a failure of the link behind
// the middleware: the reply is logged as received and field 6 becomes
// "通讯错误！". Applies in place; returns true when the reply changed.
bool CheckLinkErrorReply(char* reply, size_t capacity);

// True when reply field 4, trimmed, is "Y" in either case.
bool IsReplySuccess(std::string_view reply);

}  // namespace vk
