#include "model/complex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tesk {
namespace {

struct DivisionCase {
  Complex u, d, expected;
};

// Hand computations of (a+jb)/(c+jd) = ((ac+bd) + j(bc-ad)) / (c²+d²), chosen
// so that both branches of Smith's method and the tie are taken.
class SmithDivision : public ::testing::TestWithParam<DivisionCase> {};

TEST_P(SmithDivision, MatchesHandComputation) {
  const auto& c = GetParam();
  const Complex q = c.u / c.d;
  EXPECT_DOUBLE_EQ(q.re, c.expected.re);
  EXPECT_DOUBLE_EQ(q.im, c.expected.im);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmithDivision,
    ::testing::Values(DivisionCase{{1, 2}, {3, 1}, {0.5, 0.5}},   // |Im d| < |Re d|
                      DivisionCase{{1, 2}, {1, 3}, {0.7, -0.1}},  // |Im d| > |Re d|
                      DivisionCase{{2, 0}, {1, 1}, {1, -1}},      // tie: first form
                      DivisionCase{{3, 4}, {-2, 0}, {-1.5, -2}},  // real divisor
                      DivisionCase{{3, 4}, {0, 2}, {2, -1.5}}));  // imaginary divisor

TEST(Complex, ReciprocalAndZero) {
  const Complex r = reciprocal({3, 4});
  EXPECT_DOUBLE_EQ(r.re, 0.12);
  EXPECT_DOUBLE_EQ(r.im, -0.16);
  EXPECT_TRUE(is_zero({0.0, -0.0}));
  EXPECT_FALSE(is_zero({0.0, 1e-150}));
  EXPECT_TRUE(is_zero({1e-200, 0.0}));  // squares underflow to 0.0
  const Complex nan = Complex{1, 1} / Complex{0, 0};
  EXPECT_TRUE(std::isnan(nan.re) || std::isinf(nan.re));
  EXPECT_EQ(kTwoPi, kPi + kPi);
}

}  // namespace
}  // namespace tesk
