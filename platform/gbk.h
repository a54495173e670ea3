// GBK text helpers.
//
// Every byte the system exchanges or stores is GBK; source files are UTF-8.
// Core code keeps texts as GBK std::string and writes Chinese literals as
// GBK("...") so each literal is converted once per call site and cached.
// Only ui/ code converts to and from Unicode, at the widget boundary.
#pragma once

#include <string>
#include <string_view>

namespace vk {

// UTF-8 -> GBK. A character GBK cannot hold becomes '?'; a malformed UTF-8
// byte becomes '?' as well, so the result is always valid GBK.
std::string Utf8ToGbk(std::string_view utf8);

// GBK -> UTF-8. An invalid GBK byte becomes U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

// Length in bytes of the GBK character that starts at text[i] (1 or 2);
// a lead byte at the very end of the text counts as 1.
inline size_t GbkCharLength(std::string_view text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) return 2;
  return 1;
}

// Largest prefix length <= maxBytes that does not split a GBK character.
size_t GbkSafePrefix(std::string_view text, size_t maxBytes);

}  // namespace vk

// The cached literal helper: GBK("中文") is a const std::string& holding the
// GBK bytes of the literal, converted the first time the line runs.
#define GBK(lit)                                                      \
  ([]() -> const std::string& {                                       \
    static const std::string vk_gbk_cached_ = ::vk::Utf8ToGbk(lit);   \
    return vk_gbk_cached_;                                            \
  }())

// GBK text as a C string, for printf-style formats and C interfaces.
#define GBKC(lit) (GBK(lit).c_str())

// Marks a literal that is meant to stay UTF-8 (file names on the host,
// texts handed to the screen layer). Needed only outside ui/ folders.
#define UTF8_TEXT(lit) (lit)
