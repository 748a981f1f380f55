/*
 * Converts numbers to and from text with std::from_chars and std::to_chars, which ignore the
 * locale. The two public parsers try short decimal digits first, then hexadecimal, then the
 * general conversion, and refuse trailing characters. They work on locals and write the caller's
 * value only on success.
 */
#include "genapi/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace GenApi::detail {

namespace {
// A bare "0x" is too short to count as hexadecimal; it then fails as a decimal 0 with trailing
// text.
bool IsHexText(std::string_view text) { return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

// The digits after "0x", read as an unsigned 64-bit number.
bool ParseHexDigits(std::string_view text, uint64_t& value) {
  const char* end = text.data() + text.size();
  // No sign is accepted for an unsigned type, so "0x-1" fails, as does a number that needs more
  // than 64 bits.
  auto [ptr, ec] = std::from_chars(text.data() + 2, end, value, 16);
  return ec == std::errc() && ptr == end;
}
}  // namespace

bool ParseInt64Text(std::string_view text, int64_t& value) {
  text = TrimSpace(text);
  // Short decimal numbers, the usual case in descriptions: up to 18 digits cannot overflow.
  if (!text.empty() && text.size() <= 18 && (text.size() == 1 || text[0] != '0' || text[1] != 'x')) {
    int64_t v = 0;
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
    // A sign, an 'X' or another non-digit stops the loop early, and the text goes on to the slower
    // branches below.
    if (i == text.size()) {
      value = v;
      return true;
    }
  }
  if (IsHexText(text)) {
    uint64_t u = 0;
    if (!ParseHexDigits(text, u)) return false;
    // The bits are kept: 0xFFFFFFFFFFFFFFFF becomes -1.
    value = static_cast<int64_t>(u);
    return true;
  }
  if (!text.empty() && text.front() == '+') {
    // from_chars takes a leading '-' but no '+', so the plus is dropped by hand; the next test
    // keeps "+-5" from passing as -5.
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), end, v, 10);
  if (ec != std::errc() || ptr != end) return false;
  value = v;
  return true;
}

bool ParseDouble(std::string_view text, double& value) {
  // Plain decimal digits, the usual case: up to 15 of them convert exactly.
  if (text.size() <= 15) {
    int64_t digits = 0;
    if (ParsePlainDigits(text, digits)) {
      value = static_cast<double>(digits);
      return true;
    }
  }
  text = TrimSpace(text);
  if (IsHexText(text)) {
    // Unsigned, so that 2^63 and above do not turn negative.
    uint64_t u = 0;
    if (!ParseHexDigits(text, u)) return false;
    value = static_cast<double>(u);
    return true;
  }
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return false;
  }
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
  if (ec != std::errc() || ptr != end) return false;
  value = v;
  return true;
}

std::string FormatFixed(double value, int decimals) {
  char buffer[400];  // a double in fixed notation needs at most 309 digits plus decimals
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A text too long for the buffer falls back to the shortest form instead of being cut.
  if (ec != std::errc()) return FormatShortest(value);
  return std::string(buffer, ptr);
}

std::string FormatShortest(double value) {
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string();
}

std::string FormatInt(int64_t value) {
  char buffer[32];
  // The longest result, -9223372036854775808, has 20 characters, so the buffer cannot run out and
  // ec needs no test.
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ptr);
}

std::string FormatHex(int64_t value) {
  char buffer[32];
  // The cast makes a negative number appear as its 64-bit two's complement: -1 gives sixteen f
  // digits.
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint64_t>(value), 16);
  return std::string(buffer, ptr);
}

int64_t SaturatingToInt64(double value) {
  if (std::isnan(value)) return 0;
  // The literal rounds to 2^63, one above the largest int64_t, so equality must saturate too:
  // casting 2^63 would be undefined.
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace GenApi::detail
