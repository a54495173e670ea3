// The message record: request header, login values, the trace of request
// and reply texts and the code-999 rule. The record grammar itself (field
// functions, reader, writer) is protocol/record.h, shared with the broker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/functions.h"
#include "protocol/record.h"

namespace vk {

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
// The same with the function number by name (kFnLogin ...).
std::string BuildRequestHeader(int functionNo, const std::string* secretOverride = nullptr);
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
// "********", and field 9 too for the requests that carry a second secret
// (password changes, transfers).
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

}  // namespace vk
