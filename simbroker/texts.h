// Small text helpers of the trading core.
#pragma once

#include <string>

namespace vk::sim {

// "HH:MM:SS" of the wall clock.
std::string NowTime();
// "YYYYMMDD HH:MM:SS" of the wall clock.
std::string NowStamp();
// A GBK text with its first "%s" (and second) replaced by values; the values
// are data, never formats.
std::string Format(const std::string& gbkFormat, const std::string& a);
std::string Format(const std::string& gbkFormat, const std::string& a, const std::string& b);

}  // namespace vk::sim
