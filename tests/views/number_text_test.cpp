/*
 * Tables of typed text and expected values for the two lenient number readers, plus fixed examples
 * for the formatter. The readers take the longest valid number at the start and ignore the rest;
 * text without one reads as 0. Results are compared exactly, so an overflow must give precisely
 * the limit listed in its row.
 */
#include "views/number_text.h"

#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <cmath>
#include <string>

namespace tesk::views {
namespace {

struct NumberRow {
  const char* text;
  // How many characters of the text may be read: "12345" with 3 reads as 123.
  int max_chars;
  double value;
};

// GoogleTest finds this overload through the row's namespace and prints the text in failure
// messages instead of raw bytes.
void PrintTo(const NumberRow& row, std::ostream* os) {
  *os << '"' << row.text << "\" first " << row.max_chars;
}

class LeadingNumber : public ::testing::TestWithParam<NumberRow> {};

TEST_P(LeadingNumber, ReadsTheLeadingDecimalNumber) {
  const NumberRow& row = GetParam();
  EXPECT_EQ(leading_number(row.text, row.max_chars), row.value) << row.text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LeadingNumber,
    ::testing::Values(NumberRow{"2.5", 19, 2.5},             // plain
                      NumberRow{"  0.000", 19, 0.0},         // as the dialog shows it
                      NumberRow{" -12.5e3Hz", 19, -12.5e3},  // sign, exponent, trailing text
                      NumberRow{"+.5", 19, 0.5},             // no digit before the point
                      NumberRow{"7.", 19, 7.0},              // no digit after it
                      NumberRow{"3e", 19, 3.0},              // an exponent needs digits
                      NumberRow{"3e+x", 19, 3.0}, NumberRow{"abc", 19, 0.0},  // not a number
                      NumberRow{"", 19, 0.0}, NumberRow{".", 19, 0.0},
                      NumberRow{"inf", 19, 0.0},  // only decimal numbers count
                      NumberRow{"nan", 19, 0.0},
                      NumberRow{"0x10", 19, 0.0},        // hexadecimal: the 0 only
                      NumberRow{"1e999", 19, HUGE_VAL},  // beyond double
                      NumberRow{"1e-999", 19, 0.0},
                      NumberRow{"12345", 3, 123.0}));  // only the first characters

struct IntegerRow {
  const char* text;
  int value;
};

void PrintTo(const IntegerRow& row, std::ostream* os) {
  *os << '"' << row.text << '"';
}

class LeadingInteger : public ::testing::TestWithParam<IntegerRow> {};

TEST_P(LeadingInteger, ReadsTheLeadingInteger) {
  EXPECT_EQ(leading_integer(GetParam().text, 19), GetParam().value) << GetParam().text;
}

// Values beyond int stop at the nearest limit instead of wrapping: 99999999999 is above 2147483647
// and gives INT_MAX.
INSTANTIATE_TEST_SUITE_P(Rows, LeadingInteger,
                         ::testing::Values(IntegerRow{"12", 12}, IntegerRow{" 3x", 3},
                                           IntegerRow{"-2", -2},  // taken as typed
                                           IntegerRow{"", 0}, IntegerRow{"x1", 0},
                                           IntegerRow{"99999999999", INT_MAX},
                                           IntegerRow{"-99999999999", INT_MIN}));

TEST(Fixed73, PadsToSevenCharactersWithThreeDecimals) {
  EXPECT_EQ(fixed_7_3(0.0), "  0.000");
  EXPECT_EQ(fixed_7_3(2.5), "  2.500");
  // Rounding to three decimals carries into a new digit, giving eight characters: seven is a
  // minimum width.
  EXPECT_EQ(fixed_7_3(999.9996), "1000.000");
  EXPECT_EQ(fixed_7_3(-1.25), " -1.250");
  // Longer numbers are not cut, so callers must allow for more than seven characters.
  EXPECT_EQ(fixed_7_3(123456.7891), "123456.789");
}

}  // namespace
}  // namespace tesk::views
