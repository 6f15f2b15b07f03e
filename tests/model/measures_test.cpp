#include "model/measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tesk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUnwritten = -12345.0;  // marks a value the curve must not touch

// A response [1..rows][1..N²] with every element set to `value`.
ComplexMatrix filled(int rows, int N, Complex value) {
  ComplexMatrix r = fcmatrix(1, rows, 1, N * N);
  for (int k = 1; k <= rows; ++k)
    for (int m = 1; m <= N * N; ++m) r[k][m] = value;
  return r;
}

// Frequencies 0 + j·k·100 Hz for k = 1..rows.
ComplexVector frequencies(int rows) {
  ComplexVector f = fcvector(1, rows);
  for (int k = 1; k <= rows; ++k) f[k] = {0.0, 100.0 * k};
  return f;
}

TEST(Slices, CopyAndSubtract) {
  const int N = 2;
  ComplexMatrix data = fcmatrix(1, 5, 1, 4);
  const ComplexVector f = frequencies(5);
  for (int k = 1; k <= 5; ++k)
    for (int m = 1; m <= 4; ++m) data[k][m] = {double(10 * k + m), -double(k)};
  ComplexVector f2 = fcvector(1, 3);
  ComplexMatrix d2 = fcmatrix(1, 3, 1, 4);
  copy_slice(N, f, data, f2, d2, 2, 4);
  EXPECT_EQ(f2[1].im, 200.0);
  EXPECT_EQ(f2[3].im, 400.0);
  EXPECT_EQ(d2[1][1], (Complex{21, -2}));
  EXPECT_EQ(d2[3][4], (Complex{44, -4}));

  ComplexVector f3 = fcvector(1, 1);
  ComplexMatrix d3 = fcmatrix(1, 1, 1, 4);
  copy_frequency_slice(f, f3, 5, 5);
  copy_data_slice(N, data, d3, 5, 5);
  EXPECT_EQ(f3[1].im, 500.0);
  EXPECT_EQ(d3[1][2], (Complex{52, -5}));

  subtract_response(N, filled(3, N, {1, 1}), d2, 3);
  EXPECT_EQ(d2[1][1], (Complex{20, -3}));
  EXPECT_EQ(d2[3][4], (Complex{43, -5}));
}

TEST(ResponseNorm, HandValues) {
  const ComplexMatrix one = filled(1, 1, {3, 4});
  EXPECT_EQ(response_norm(1, one, 1, 'M'), 5.0);
  EXPECT_DOUBLE_EQ(response_norm(1, one, 1, 'L'), std::sqrt(std::log10(25.0)));
  EXPECT_EQ(response_norm(1, one, 1, 'X'), 0.0);
  EXPECT_EQ(response_norm(1, one, 0, 'M'), 0.0);
  // Every row and every position counts: 3 rows × 4 elements of |1+j|² = 2.
  EXPECT_DOUBLE_EQ(response_norm(2, filled(3, 2, {1, 1}), 3, 'M'), std::sqrt(24.0));
}

struct ErrorCase {
  int rows, lo, hi;
};

class EmptyModelError : public ::testing::TestWithParam<ErrorCase> {};

// An empty 2-port model against data that is 1 everywhere in lo..hi (and 100
// elsewhere, so that a wrong range shows): √(4n)/(4n), n = hi - lo + 1.
TEST_P(EmptyModelError, IsRootOfCountOverCount) {
  const auto [rows, lo, hi] = GetParam();
  ComplexMatrix data = filled(rows, 2, {100, 0});
  for (int k = lo; k <= hi; ++k)
    for (int m = 1; m <= 4; ++m) data[k][m] = {1, 0};
  Macromodel model;
  model.port_count = 2;
  const double n = hi - lo + 1;
  EXPECT_DOUBLE_EQ(model_error(2, data, frequencies(rows), model, lo, hi),
                   std::sqrt(4 * n) / (4 * n));
}

INSTANTIATE_TEST_SUITE_P(Ranges, EmptyModelError,
                         ::testing::Values(ErrorCase{1, 1, 1}, ErrorCase{3, 1, 3},
                                           ErrorCase{12, 3, 5}, ErrorCase{10, 10, 10}));

TEST(ModelError, ExactModelGivesZeroAndTheRangeSelectsTheFrequencies) {
  // One all-pass entry D + sE with D = 2, E = 3 (N = 1): data 2 + j·3·2πf
  // formed as the model forms it, so the difference is exactly zero.
  const int rows = 6;
  const ComplexVector f = frequencies(rows);
  ComplexMatrix data = fcmatrix(1, rows, 1, 1);
  for (int k = 1; k <= rows; ++k) data[k][1] = {2.0, (kTwoPi * f[k].im) * 3.0};
  Macromodel model;
  model.port_count = 1;
  model.ap.count = 1;
  model.ap.poles = fcvector(1, 1);
  model.ap.residues = fcmatrix(1, 1, 1, 1);
  model.ap.residues[1][1] = {2, 3};
  EXPECT_EQ(model_error(1, data, f, model, 1, rows), 0.0);
  EXPECT_EQ(model_error(1, data, f, model, 2, 4), 0.0);
  // A miss of 1 in row 5 only: seen over 4..6 (n = 3) as 1/3, not over 1..4.
  data[5][1].re += 1.0;
  EXPECT_EQ(model_error(1, data, f, model, 1, 4), 0.0);
  EXPECT_DOUBLE_EQ(model_error(1, data, f, model, 4, 6), 1.0 / 3.0);
}

TEST(PeakFrobeniusNorm, LargestRowAndNaN) {
  ComplexMatrix r = fcmatrix(1, 2, 1, 1);
  r[1][1] = {3, 4};
  EXPECT_EQ(peak_frobenius_norm(1, r, 2), 5.0);
  EXPECT_EQ(peak_frobenius_norm(1, r, 0), 0.0);

  ComplexMatrix two_port = fcmatrix(1, 2, 1, 4);
  two_port[1][1] = {1, 0};
  two_port[2][2] = {0, 2};
  two_port[2][3] = {2, 0};
  EXPECT_DOUBLE_EQ(peak_frobenius_norm(2, two_port, 2), std::sqrt(8.0));

  // A NaN row makes the result NaN wherever it lies.
  ComplexMatrix nan_rows = filled(3, 1, {1, 0});
  nan_rows[1][1] = {kNaN, 0};
  EXPECT_TRUE(std::isnan(peak_frobenius_norm(1, nan_rows, 3)));
  nan_rows[1][1] = {1, 0};
  nan_rows[3][1] = {0, kNaN};
  EXPECT_TRUE(std::isnan(peak_frobenius_norm(1, nan_rows, 3)));
}

TEST(ResponseSumCurve, PerRowSums) {
  ComplexMatrix r = filled(2, 2, {3, 4});
  r[2][4] = {0, 1};
  const ComplexVector f = frequencies(2);
  RealVector sums = vector(1, 2), x = vector(1, 2);
  response_sum_curve(2, r, f, 2, sums, x, 'M');
  EXPECT_EQ(x[1], 100.0);
  EXPECT_EQ(x[2], 200.0);
  EXPECT_EQ(sums[1], 100.0);
  EXPECT_EQ(sums[2], 76.0);
  response_sum_curve(2, r, f, 2, sums, x, 'L');
  EXPECT_DOUBLE_EQ(sums[1], 4 * std::log10(25.0));
  EXPECT_DOUBLE_EQ(sums[2], 3 * std::log10(25.0));  // + log10 1 = 0
  response_sum_curve(2, r, f, 2, sums, x, '?');
  EXPECT_EQ(sums[1], 0.0);
}

struct CurveCase {
  char part, scale;
  double expected;  // kUnwritten: the value stays as it was
};

class EntryCurve : public ::testing::TestWithParam<CurveCase> {};

// Y21 of a 2-port (position 3) holds -3 + 4j; the other positions hold values
// that would give other results, so a wrong position shows.
TEST_P(EntryCurve, TableOfPartsAndScales) {
  const CurveCase& c = GetParam();
  ComplexMatrix r = filled(2, 2, {7, -9});
  r[1][3] = r[2][3] = {-3, 4};
  RealVector values = vector(1, 2), x = vector(1, 2);
  values[1] = values[2] = kUnwritten;
  entry_curve(2, r, frequencies(2), 2, 2, 1, values, x, c.part, c.scale);
  EXPECT_EQ(x[1], 100.0);  // the abscissa is always written
  EXPECT_EQ(x[2], 200.0);
  EXPECT_DOUBLE_EQ(values[1], c.expected);
  EXPECT_DOUBLE_EQ(values[2], c.expected);

  // The same table applied to A - B = (-1 + 5j) - (2 + 1j) = -3 + 4j.
  ComplexMatrix a = filled(2, 2, {0, 0});
  ComplexMatrix b = filled(2, 2, {0, 0});
  a[1][3] = a[2][3] = {-1, 5};
  b[1][3] = b[2][3] = {2, 1};
  values[1] = values[2] = kUnwritten;
  entry_difference_curve(2, a, b, frequencies(2), 2, 2, 1, values, x, c.part, c.scale);
  EXPECT_DOUBLE_EQ(values[1], c.expected);
  EXPECT_DOUBLE_EQ(values[2], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Letters, EntryCurve,
    ::testing::Values(CurveCase{'R', 'N', -3}, CurveCase{'R', 'M', 3},
                      CurveCase{'R', 'L', std::log10(3.0)}, CurveCase{'I', 'N', 4},
                      CurveCase{'I', 'M', 4}, CurveCase{'I', 'L', std::log10(4.0)},
                      // Part B: the squared magnitude for N and M alike.
                      CurveCase{'B', 'N', 25}, CurveCase{'B', 'M', 25},
                      CurveCase{'B', 'L', std::log10(25.0)},
                      // Letters that name no curve leave the values alone.
                      CurveCase{'R', 'X', kUnwritten}, CurveCase{'I', 'n', kUnwritten},
                      CurveCase{'B', 'X', kUnwritten}, CurveCase{'X', 'N', kUnwritten}),
    [](const auto& test_case) {
      std::string name(1, test_case.param.part);
      name += '_';
      name += test_case.param.scale;
      return name;
    });

TEST(EntryDifferenceCurve, IdenticalResponsesGiveMinusInfinityOnTheLogScale) {
  const ComplexMatrix a = filled(3, 1, {2, -1});
  RealVector values = vector(1, 3), x = vector(1, 3);
  entry_difference_curve(1, a, a, frequencies(3), 3, 1, 1, values, x, 'R', 'L');
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(values[k], -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace tesk
