#include "protocol/record_writer.h"

#include "platform/gbk.h"

namespace vk {
namespace {

bool HoldsSeparatorOrNul(std::string_view ch) {
  return ch.find(kFieldSeparator) != std::string_view::npos || ch.find('\0') != std::string_view::npos;
}

// A two-byte code GBK assigns: decoding it gives no replacement character.
bool IsAssignedGbkPair(unsigned char lead, unsigned char trail) {
  if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  std::string utf8 = GbkToUtf8(std::string_view(pair, 2));
  return utf8.find("\xEF\xBF\xBD") == std::string::npos;
}

}  // namespace

std::string SeparatorSafe(std::string_view gbk) {
  // Most values are plain: return them as they are without a second pass.
  bool plain = true;
  for (char c : gbk) {
    if (c == kFieldSeparator || c == '\0' || static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(gbk);
  std::string out;
  out.reserve(gbk.size());
  for (size_t i = 0; i < gbk.size();) {
    size_t n = GbkCharLength(gbk, i);
    std::string_view ch = gbk.substr(i, n);
    if (HoldsSeparatorOrNul(ch)) {
      out += '?';
    } else {
      out.append(ch.data(), ch.size());
    }
    i += n;
  }
  return out;
}

std::string QuoteAsGbk(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c < 0x80) {
      out += (c == '\0' || c == static_cast<unsigned char>(kFieldSeparator)) ? '?' : static_cast<char>(c);
      ++i;
      continue;
    }
    if (i + 1 < raw.size()) {
      unsigned char t = static_cast<unsigned char>(raw[i + 1]);
      if (t != static_cast<unsigned char>(kFieldSeparator) && IsAssignedGbkPair(c, t)) {
        out.append(raw.data() + i, 2);
        i += 2;
        continue;
      }
    }
    // Not the start of a valid character: replace this byte alone and look
    // at the next one afresh, so a valid character after it is kept.
    out += '?';
    ++i;
  }
  return out;
}

void RecordWriter::AppendField(std::string_view safeValue) {
  if (overflow_) return;
  if (text_.size() + safeValue.size() + 1 + 1 > capacity_) {
    overflow_ = true;
    return;
  }
  text_.append(safeValue.data(), safeValue.size());
  text_ += kFieldSeparator;
}

RecordWriter& RecordWriter::Add(std::string_view gbkValue) {
  AppendField(SeparatorSafe(gbkValue));
  return *this;
}

RecordWriter& RecordWriter::Add(long long number) {
  AppendField(std::to_string(number));
  return *this;
}

RecordWriter& RecordWriter::AddFields(std::string_view closedFields) {
  if (overflow_) return *this;
  if (text_.size() + closedFields.size() + 1 > capacity_) {
    overflow_ = true;
    return *this;
  }
  text_.append(closedFields.data(), closedFields.size());
  return *this;
}

RecordWriter& RecordWriter::AddEmpty(int n) {
  for (int i = 0; i < n; ++i) AppendField({});
  return *this;
}

RecordWriter RowRecord(size_t capacity) { return RecordWriter("A|||", capacity); }

RecordWriter SuccessReply(size_t capacity) { return RecordWriter("A|||Y|", capacity); }

std::string RefusalReply(int code, std::string_view gbkText) {
  RecordWriter w("A|||N|", kRecordCapacity);
  w.Add(code);
  std::string quoted = QuoteAsGbk(gbkText);
  // A refusal always reaches the client: a text too long for the record is
  // cut at a character boundary rather than dropped.
  size_t room = kRecordCapacity - 1 - w.text().size() - 1;
  quoted.resize(GbkSafePrefix(quoted, room));
  w.Add(quoted);
  return w.Take();
}

}  // namespace vk
