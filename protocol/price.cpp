/*
 * Implements Price's reading, writing, stepping and arithmetic on a signed count of millionths.
 * Parse and ParseExact share ReadNumber, which reports how many bytes it consumed. Parse keeps
 * whatever number leads; ParseExact also requires that only blanks follow. The operators detect
 * overflow with compiler builtins and pass the result to Saturate, so results saturate at kMin or
 * kMax instead of wrapping.
 */
#include "protocol/price.h"

#include <limits>

namespace vk {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = -kMax;  // symmetric, so negating never overflows

// Without overflow, the most negative int64 is the only value changed: it becomes kMin. With
// overflow, the caller says which way the true result went.
int64_t Saturate(bool overflow, int64_t value, bool positive) {
  if (!overflow) return value < kMin ? kMin : value;
  return positive ? kMax : kMin;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the number at the start of `text` (after blanks). Returns how many
// bytes it took, 0 when there is no number.
size_t ReadNumber(std::string_view text, int64_t& units) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Magnitude accumulated as a positive count of millionths, saturating.
  int64_t magnitude = 0;
  bool saturated = false;
  size_t digits = 0;
  // Adds digitValue × weight millionths. Once any step overflows, later digits are ignored and the
  // result becomes kMax.
  auto add = [&](int64_t digitValue, int64_t weight) {
    if (saturated) return;
    int64_t part;
    if (__builtin_mul_overflow(digitValue, weight, &part) || __builtin_add_overflow(magnitude, part, &magnitude))
      saturated = true;
  };
  while (i < text.size() && IsDigit(text[i])) {
    // Each new integer digit shifts the magnitude one place left before it is added at kScale. For
    // "12": 1 gives 1000000, then 10000000 + 2000000 = 12000000.
    if (!saturated && magnitude != 0 && __builtin_mul_overflow(magnitude, int64_t{10}, &magnitude)) saturated = true;
    add(text[i] - '0', Price::kScale);
    ++i, ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    size_t point = i++;
    // Fraction digits weigh 100000, 10000, … down to 1 millionth, after which the weight is 0. So
    // "0.1234567" reads 123456, and the 7 is consumed but dropped.
    int64_t weight = Price::kScale / 10;
    size_t fraction = 0;
    while (i < text.size() && IsDigit(text[i])) {
      if (weight > 0) add(text[i] - '0', weight);
      weight /= 10;
      ++i, ++fraction;
    }
    digits += fraction;
    // For "3." the point counts as consumed because a digit precedes it. Only a point with no
    // digit on either side is backed out.
    if (fraction == 0 && digits == 0) i = point;  // a lone point is no number
  }
  if (digits == 0) return 0;
  units = saturated ? kMax : magnitude;
  if (negative) units = -units;
  return i;
}

}  // namespace

Price Price::Parse(std::string_view text) {
  int64_t units = 0;
  return ReadNumber(text, units) ? Price(units) : Price();
}

bool Price::ParseExact(std::string_view text, Price& out) {
  int64_t units = 0;
  size_t used = ReadNumber(text, units);
  if (used == 0) return false;
  for (size_t i = used; i < text.size(); ++i)
    if (!IsBlank(text[i])) return false;
  out = Price(units);
  return true;
}

int Price::Decimals() const {
  // Trailing zeros of the fraction are stripped. For 480520000 the fraction is 520000; removing
  // four zeros leaves 2 decimals.
  int64_t frac = units_ % kScale;
  if (frac < 0) frac = -frac;
  if (frac == 0) return 0;
  int decimals = kDecimals;
  while (frac % 10 == 0) frac /= 10, --decimals;
  return decimals;
}

std::string Price::ToText(int minDecimals) const {
  if (minDecimals < 0) minDecimals = 0;
  if (minDecimals > kDecimals) minDecimals = kDecimals;
  int decimals = Decimals() > minDecimals ? Decimals() : minDecimals;
  uint64_t magnitude = units_ < 0 ? static_cast<uint64_t>(-units_) : static_cast<uint64_t>(units_);
  std::string text = units_ < 0 ? "-" : "";
  text += std::to_string(magnitude / kScale);
  if (decimals > 0) {
    // Adding kScale gives a seven-digit number that starts with 1. For example, 5000 becomes
    // 1005000, dropping the 1 leaves 005000, and 3 decimals keep 005. Any digits cut off are
    // zeros, because decimals is at least Decimals().
    std::string frac = std::to_string(magnitude % kScale + kScale).substr(1);  // six digits, leading zeros kept
    text += '.';
    text.append(frac, 0, static_cast<size_t>(decimals));
  }
  return text;
}

Price Price::StepUp(Price tick) const { return *this + (tick.units_ > 0 ? tick : FromWhole(1)); }
Price Price::StepDown(Price tick) const { return *this - (tick.units_ > 0 ? tick : FromWhole(1)); }

// Upper is tested first, so a price above a nonzero upper returns upper without checking lower.
Price Price::ClampToLimits(Price lower, Price upper) const {
  if (!upper.IsZero() && *this > upper) return upper;
  if (!lower.IsZero() && *this < lower) return lower;
  return *this;
}

Price operator+(Price a, Price b) {
  int64_t r;
  bool o = __builtin_add_overflow(a.units_, b.units_, &r);
  // A sum can only overflow in the direction b points, so b's sign picks the saturation end.
  return Price(Saturate(o, r, b.units_ > 0));
}

Price operator-(Price a, Price b) {
  int64_t r;
  bool o = __builtin_sub_overflow(a.units_, b.units_, &r);
  return Price(Saturate(o, r, b.units_ < 0));
}

Price operator*(Price a, int64_t n) {
  int64_t r;
  bool o = __builtin_mul_overflow(a.units_, n, &r);
  return Price(Saturate(o, r, (a.units_ < 0) == (n < 0)));
}

Price Price::operator-() const { return Price(-units_); }

}  // namespace vk
