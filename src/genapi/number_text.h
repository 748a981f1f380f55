// Numbers in description and feature texts, parsed and formatted without the process
// locale (LC_NUMERIC never changes a decimal point here).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace GenApi::detail {

// Blank, tab, line feed, vertical tab, form feed or carriage return.
inline bool IsTrimmedSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Drops those at both ends. Inline: every property text of a description passes here.
inline std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && IsTrimmedSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmedSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text (after trimming) must be one number: optional sign then decimal digits,
// or "0x"/"0X" then hexadecimal digits (read as unsigned 64-bit, taken as two's complement).
bool ParseInt64(std::string_view text, int64_t& value);
// The whole text (after trimming) must be one floating-point number (or an integer,
// hexadecimal included).
bool ParseDouble(std::string_view text, double& value);

// Fixed notation with `decimals` digits after the point ("%f" for 6), independent of locale.
std::string FormatFixed(double value, int decimals = 6);
// Shortest text that reads back as the same double.
std::string FormatShortest(double value);
std::string FormatInt(int64_t value);
std::string FormatHex(int64_t value);  // lower-case digits, no prefix, no leading zeros

// Conversion that never overflows: NaN gives 0, out-of-range values saturate.
int64_t SaturatingToInt64(double value);

}  // namespace GenApi::detail
