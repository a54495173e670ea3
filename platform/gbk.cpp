/*
 * Converts between UTF-8 and GBK with iconv, through one converter per thread and direction that
 * is created on first use. Text with no byte of 0x80 or above is copied without a converter. A
 * failing sequence is replaced by a mark and skipped one character at a time by a skip function
 * for each direction, so a conversion never fails as a whole.
 */
#include "platform/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace vk {
namespace {

// One converter per direction and thread; iconv_open is too slow to run on
// every call in a quote-push path.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`; on an unconvertible or invalid sequence writes `bad`
  // and skips `skip(in, pos)` bytes.
  template <typename Skip>
  std::string Run(std::string_view in, std::string_view bad, Skip skip) {
    std::string out;
    out.reserve(in.size() * 3 / 2 + 8);
    // Clears the conversion state that an earlier call on this thread's converter may have left.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[1024];
    while (srcLeft > 0) {
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r == static_cast<size_t>(-1)) {
        // E2BIG only means the 1024-byte buffer filled up; its output is already appended, so the
        // loop converts on.
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (incomplete sequence at the end)
        out.append(bad);
        size_t n = skip(std::string_view(src, srcLeft));
        src += n;
        srcLeft -= n;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    // Flushes any shift sequence the target encoding still owes.
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    return out;
  }

 private:
  iconv_t cd_;
};

size_t SkipUtf8Char(std::string_view s) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  size_t n = 1;
  if (c >= 0xF0) n = 4;
  else if (c >= 0xE0) n = 3;
  else if (c >= 0xC0) n = 2;
  // Only skip continuation bytes that are really there.
  size_t i = 1;
  while (i < n && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  // E.g. "a\xE4\xB8": 0xE4 announces 3 bytes but only 0xB8 follows, so 2 bytes are skipped and one
  // '?' stands for them.
  return i;
}

size_t SkipGbkChar(std::string_view s) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c >= 0x81 && c <= 0xFE && s.size() >= 2) {
    unsigned char t = static_cast<unsigned char>(s[1]);
    // A lead byte followed by an invalid trailing byte skips only itself, so that trailing byte is
    // tried again as the start of the next character.
    if (t >= 0x40 && t != 0x7F && t != 0xFF) return 2;
  }
  return 1;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  for (char ch : utf8)
    if (static_cast<unsigned char>(ch) >= 0x80) goto convert;
  return std::string(utf8);
convert:
  thread_local Converter conv("GBK", "UTF-8");
  return conv.Run(utf8, "?", SkipUtf8Char);
}

std::string GbkToUtf8(std::string_view gbk) {
  for (char ch : gbk)
    if (static_cast<unsigned char>(ch) >= 0x80) goto convert;
  return std::string(gbk);
convert:
  thread_local Converter conv("UTF-8", "GBK");
  return conv.Run(gbk, "\xEF\xBF\xBD", SkipGbkChar);
}

size_t GbkSafePrefix(std::string_view text, size_t maxBytes) {
  size_t i = 0;
  while (i < text.size()) {
    size_t n = GbkCharLength(text, i);
    if (i + n > maxBytes) break;
    i += n;
  }
  return i;
}

}  // namespace vk
