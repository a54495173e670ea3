/*
 * Wall-clock strings and a minimal "%s" substitution that inserts values verbatim, so a '%' inside
 * a value is never read as a format.
 */
#include "simbroker/texts.h"

#include "platform/clock.h"

namespace vk::sim {

std::string NowTime() { return FormatLocalNow("%H:%M:%S"); }

std::string NowStamp() { return FormatLocalNow("%Y%m%d %H:%M:%S"); }

std::string Format(const std::string& gbkFormat, const std::string& a) {
  size_t pos = gbkFormat.find("%s");
  if (pos == std::string::npos) return gbkFormat;
  return gbkFormat.substr(0, pos) + a + gbkFormat.substr(pos + 2);
}

std::string Format(const std::string& gbkFormat, const std::string& a, const std::string& b) {
  size_t pos = gbkFormat.find("%s");
  if (pos == std::string::npos) return gbkFormat;
  // Recursing on the rest puts b into the second "%s". For example, "a%sb%sc" with "1" and "2"
  // gives "a1b2c", and with only one "%s" the value b is dropped.
  return gbkFormat.substr(0, pos) + a + Format(gbkFormat.substr(pos + 2), b);
}

}  // namespace vk::sim
