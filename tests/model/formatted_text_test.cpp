#include "model/formatted_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace tesk {
namespace {

std::string printed(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%30.20E", value);
  return buffer;
}

std::string appended(double value) {
  std::string text = "x";
  append_wide_scientific(text, value);
  return text.substr(1);
}

// The fast form prints every double as the C library does: the ends of the
// range, subnormals, signed zero, values that round up to the next power of
// ten, the non-finite ones, and random bit patterns.
TEST(AppendWideScientific, SameTextAsTheCLibrary) {
  using limits = std::numeric_limits<double>;
  for (const double value :
       {0.0, -0.0, 1.0, -1.0, 0.1, 1e100, -1e-100, 1e300, limits::min(), limits::denorm_min(),
        limits::max(), -limits::max(), std::nextafter(10.0, 0.0), 9.999999999999999e22,
        limits::infinity(), -limits::infinity(), limits::quiet_NaN()}) {
    EXPECT_EQ(appended(value), printed(value)) << printed(value);
  }
  std::mt19937_64 random(7);
  int mismatches = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (appended(value) != printed(value)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
}

// Exact ties at the 21st significant digit: (2²¹ + n)/2²¹ for odd n has 22
// significant digits and ends in 5; both round half to even.
TEST(AppendWideScientific, TiesRoundAsTheCLibraryRounds) {
  int mismatches = 0;
  for (long n = (1L << 21) + 1; n < (1L << 21) + 20001; n += 2) {
    const double value = std::ldexp(static_cast<double>(n), -21);
    if (appended(value) != printed(value)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace tesk
