// Filling a message text's "%s" places with values.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vk {

// `format` with each "%s" replaced by the next value, in order. The values
// are data, never a format; a "%s" beyond the last value stays as it is.
// Safe on GBK texts: no trailing byte of a GBK character is '%'.
inline std::string FillText(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(format.size() + 64);
  auto next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next != values.end()) {
      out.append(*next++);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace vk
