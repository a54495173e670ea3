// Prices, ticks, limits and spreads as exact decimals.
//
// Records carry prices as text ("480.52", "3612", "-1.5"). A `Price` holds
// such a number exactly as a count of millionths, so comparing, stepping by a
// tick and clamping into the limits never go through binary floating point.
//
// Reading follows the leading-number rule of the records: leading blanks are
// skipped, then an optional sign, digits, at most one point and more digits
// are taken; whatever follows is ignored, and a text that does not start with
// a number reads as 0. Digits beyond the sixth decimal are dropped.
//
// Writing is plain decimal with the precision of the contract's tick: a
// whole-number tick writes whole prices without a point ("3612"), a tick of
// 0.02 writes "480.52" and "480.50". A value finer than the tick keeps its
// extra digits rather than being rounded, so no price is ever shown or sent
// other than it is.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

class Price {
 public:
  static constexpr int kDecimals = 6;
  static constexpr int64_t kScale = 1'000'000;

  constexpr Price() = default;
  // `units` millionths.
  static constexpr Price FromUnits(int64_t units) { return Price(units); }
  static constexpr Price FromWhole(int64_t whole) { return Price(whole * kScale); }
  // The leading decimal number of `text` (0 when there is none).
  static Price Parse(std::string_view text);
  // True when `text`, trimmed of blanks, is one decimal number and nothing
  // else ("12.5", "-3"); `out` is set only then. For input that must be a
  // number rather than merely start with one.
  static bool ParseExact(std::string_view text, Price& out);

  constexpr int64_t units() const { return units_; }
  constexpr bool IsZero() const { return units_ == 0; }
  constexpr bool IsNegative() const { return units_ < 0; }
  constexpr bool IsPositive() const { return units_ > 0; }
  // The whole part, truncated toward zero (what a leading-integer reading
  // of the same text gives).
  constexpr int64_t WholePart() const { return units_ / kScale; }

  // Digits after the point needed to write this value exactly (0..6).
  int Decimals() const;
  // Plain decimal with at least `minDecimals` digits after the point (more
  // when the value needs them); no point at all when that comes to 0.
  std::string ToText(int minDecimals = 0) const;
  // Written with the precision of `tick` (see above).
  std::string ToText(Price tick) const { return ToText(tick.Decimals()); }

  // One tick up or down. A tick that is not positive steps by 1.
  Price StepUp(Price tick) const;
  Price StepDown(Price tick) const;
  // Into [lower, upper]; a bound that is zero is not applied (a quote
  // without limits leaves the price as it is).
  Price ClampToLimits(Price lower, Price upper) const;
  Price Abs() const { return units_ < 0 ? -*this : *this; }

  friend constexpr auto operator<=>(Price, Price) = default;
  friend constexpr bool operator==(Price, Price) = default;
  friend Price operator+(Price a, Price b);
  friend Price operator-(Price a, Price b);
  friend Price operator*(Price a, int64_t n);
  Price operator-() const;
  Price& operator+=(Price b) { return *this = *this + b; }
  Price& operator-=(Price b) { return *this = *this - b; }

 private:
  explicit constexpr Price(int64_t units) : units_(units) {}
  int64_t units_ = 0;
};

// Shorthands for the common text-to-text steps.
inline Price ParsePrice(std::string_view text) { return Price::Parse(text); }
// `text` read and written again with the precision of `tick`.
inline std::string FormatPrice(std::string_view text, Price tick) { return Price::Parse(text).ToText(tick); }

}  // namespace vk
