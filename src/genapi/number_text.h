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
bool ParseInt64Text(std::string_view text, int64_t& value);
// Plain decimal digits and nothing else, as most numbers in a description are written (up
// to 18 of them: they cannot overflow). Inline: the quick path of the parsers here.
inline bool ParsePlainDigits(std::string_view text, int64_t& value) {
  const size_t length = text.size();
  if (length - 1 >= 18) return false;  // empty, or long enough to need the full parser
  int64_t v = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(text[i])) - '0';
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}
inline bool ParseInt64(std::string_view text, int64_t& value) {
  return ParsePlainDigits(text, value) || ParseInt64Text(text, value);
}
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
