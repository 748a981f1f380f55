// Conversions of doubles that come from registers, files and formulas: any value, NaN and
// infinities included, must give a defined integer.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace lmvx {

// Truncation toward zero; values beyond the 32-bit range give its ends, NaN gives 0.
inline int32_t SaturateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

template <typename T>
constexpr T ClampTo(int64_t value, int64_t low, int64_t high) {
  return static_cast<T>(value < low ? low : value > high ? high : value);
}

}  // namespace lmvx
