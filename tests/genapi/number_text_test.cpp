// Number texts: the whole text must be one number, in any process locale.
#include <gtest/gtest.h>

#include <cstdint>

#include "genapi/number_text.h"

namespace GenApi::detail {
namespace {

struct DoubleRow {
  const char* text;
  bool ok;
  double value;
};

TEST(NumberText, ParseDoubleTable) {
  const DoubleRow rows[] = {
      {"1.5", true, 1.5},
      {"007", true, 7.0},  // plain digits take a quick path up to 15 of them
      {"123456789012345", true, 123456789012345.0},
      {"12345678901234567", true, 12345678901234567.0},
      {"1000x", false, 0},
      {" -2.25 ", true, -2.25},
      {"+3", true, 3.0},
      {"1e3", true, 1000.0},
      {"0x1F", true, 31.0},
      // Hexadecimal is unsigned: 2^63 and above stay positive.
      {"0x8000000000000000", true, 9223372036854775808.0},
      {"0xFFFFFFFFFFFFFFFF", true, 18446744073709551615.0},
      {"+-5", false, 0},
      {"++5", false, 0},
      {"-+5", false, 0},
      {"1,5", false, 0},
      {"1.5abc", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"0x", false, 0},
  };
  for (const DoubleRow& row : rows) {
    double value = -777.0;
    EXPECT_EQ(ParseDouble(row.text, value), row.ok) << row.text;
    EXPECT_EQ(value, row.ok ? row.value : -777.0) << row.text;
  }
}

struct IntRow {
  const char* text;
  bool ok;
  int64_t value;
};

// Short decimal texts take a quick path; its edges (18 and 19 digits, signs, leading zeros,
// white space, hexadecimal) must agree with the full one.
TEST(NumberText, ParseInt64Table) {
  const IntRow rows[] = {
      {"0", true, 0},
      {"007", true, 7},
      {" \t42\r\n", true, 42},
      {"999999999999999999", true, 999999999999999999},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-9223372036854775808", true, INT64_MIN},
      {"-5", true, -5},
      {"+5", true, 5},
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"12abc", false, 0},
      {"12\xB5", false, 0},  // bytes just outside the digits, on either side
      {"/5", false, 0},
      {"5:", false, 0},
      {"99999999999999999999", false, 0},
      {"1 000", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"0x", false, 0},
      {"-", false, 0},
  };
  for (const IntRow& row : rows) {
    int64_t value = -777;
    EXPECT_EQ(ParseInt64(row.text, value), row.ok) << row.text;
    EXPECT_EQ(value, row.ok ? row.value : -777) << row.text;
  }
}

TEST(NumberText, ParseInt64RefusesDoubleSigns) {
  int64_t value = 0;
  EXPECT_FALSE(ParseInt64("+-5", value));
  EXPECT_FALSE(ParseInt64("-+5", value));
  EXPECT_TRUE(ParseInt64("0xFFFFFFFFFFFFFFFF", value));
  EXPECT_EQ(value, -1) << "hexadecimal integers are two's complement";
}

}  // namespace
}  // namespace GenApi::detail
