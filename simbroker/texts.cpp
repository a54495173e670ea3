#include "simbroker/texts.h"

#include <ctime>

namespace vk::sim {
namespace {

std::string LocalTime(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace

std::string NowTime() { return LocalTime("%H:%M:%S"); }

std::string NowStamp() { return LocalTime("%Y%m%d %H:%M:%S"); }

std::string Format(const std::string& gbkFormat, const std::string& a) {
  size_t pos = gbkFormat.find("%s");
  if (pos == std::string::npos) return gbkFormat;
  return gbkFormat.substr(0, pos) + a + gbkFormat.substr(pos + 2);
}

std::string Format(const std::string& gbkFormat, const std::string& a, const std::string& b) {
  size_t pos = gbkFormat.find("%s");
  if (pos == std::string::npos) return gbkFormat;
  return gbkFormat.substr(0, pos) + a + Format(gbkFormat.substr(pos + 2), b);
}

}  // namespace vk::sim
