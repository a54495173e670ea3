// Building records: every value closed by the separator, never breaking the
// record, never past its capacity.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/record.h"

namespace vk {

// The value as it may travel in a field: any GBK character holding the
// separator (the separator itself, or a two-byte character whose trail
// byte is 0x7C) or a NUL becomes '?'. Other bytes are kept as they are.
std::string SeparatorSafe(std::string_view gbk);

// Outside input (a request's bytes) quoted in a text the system writes, such
// as a refusal: only characters that are valid GBK are kept, anything else
// (a byte that starts no GBK character, a lead byte without a fitting trail
// byte, a code GBK does not assign) becomes '?', and so does any character
// holding the separator or a NUL. The result is valid GBK and separator-safe,
// so a stray lead byte can never swallow the separator that closes the field.
std::string QuoteAsGbk(std::string_view raw);

// Appends fields to a record. Each value is made separator-safe and closed
// by the separator. The record, NUL included, must fit in `capacity` bytes:
// a value that would not fit is not added, and the writer remembers that
// the record overflowed (the text keeps only the fields that fit).
class RecordWriter {
 public:
  explicit RecordWriter(size_t capacity = kRecordCapacity) : capacity_(capacity) {}
  // Starts from a text the caller built (a header); it is kept as it is.
  RecordWriter(std::string start, size_t capacity) : capacity_(capacity), text_(std::move(start)) {
    if (text_.size() + 1 > capacity_) overflow_ = true;
  }

  RecordWriter& Add(std::string_view gbkValue);
  RecordWriter& Add(const std::string& gbkValue) { return Add(std::string_view(gbkValue)); }
  RecordWriter& Add(const char* gbkValue) { return Add(std::string_view(gbkValue)); }
  RecordWriter& Add(long long number);
  RecordWriter& Add(int number) { return Add(static_cast<long long>(number)); }
  RecordWriter& Add(long number) { return Add(static_cast<long long>(number)); }
  RecordWriter& Add(unsigned long number) { return Add(static_cast<long long>(number)); }
  // n empty fields.
  RecordWriter& AddEmpty(int n = 1);
  // Fields another writer built (each already closed by the separator),
  // appended whole or not at all.
  RecordWriter& AddFields(std::string_view closedFields);

  bool overflowed() const { return overflow_; }
  const std::string& text() const { return text_; }
  std::string Take() { return std::move(text_); }

 private:
  void AppendField(std::string_view safeValue);

  size_t capacity_;
  std::string text_;
  bool overflow_ = false;
};

// Record openings: "A|||" for a row of a multi-row answer (its data from
// field 4), "A|||Y|" for a successful reply, and a whole refusal record
// "A|||N|<code>|<text>|" whose text is quoted as valid GBK.
RecordWriter RowRecord(size_t capacity = kRecordCapacity);
RecordWriter SuccessReply(size_t capacity = kRecordCapacity);
std::string RefusalReply(int code, std::string_view gbkText);

}  // namespace vk
