#include "kernels/parameter_conversion.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>

namespace tesk {
namespace {

using EigenMatrix = Eigen::MatrixXcd;

constexpr double kEps = std::numeric_limits<double>::epsilon();

bool same_bits(Complex a, Complex b) {
  return std::memcmp(&a, &b, sizeof(Complex)) == 0;
}

// A table of K points of N×N matrices, entry (i, j) of point k at (i-1)·N + j.
ComplexMatrix make_table(int N, int K) {
  return fcmatrix(1, K, 1, N * N);
}

EigenMatrix point_of(const ComplexMatrix& table, int N, int k) {
  EigenMatrix m(N, N);
  for (int i = 1; i <= N; ++i) {
    for (int j = 1; j <= N; ++j) {
      const Complex c = table[k][(i - 1) * N + j];
      m(i - 1, j - 1) = {c.re, c.im};
    }
  }
  return m;
}

void set_point(ComplexMatrix& table, int N, int k, const EigenMatrix& m) {
  for (int i = 1; i <= N; ++i) {
    for (int j = 1; j <= N; ++j) {
      table[k][(i - 1) * N + j] = {m(i - 1, j - 1).real(), m(i - 1, j - 1).imag()};
    }
  }
}

// Uniform in [-1, 1) from the raw generator, so the numbers do not depend on
// the standard library's distributions.
double uniform(std::mt19937& rng) {
  return rng() / 4294967296.0 * 2.0 - 1.0;
}

EigenMatrix random_matrix(int N, std::mt19937& rng) {
  EigenMatrix m(N, N);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) m(i, j) = {uniform(rng), uniform(rng)};
  }
  return m;
}

// Random matrices of each kind whose conversions are well conditioned: S with
// spectral norm at most 0.5 (so I ± S have singular values in [0.5, 1.5]), and
// Y, Z diagonally dominant around 1/z0 and z0.
EigenMatrix well_conditioned(char kind, int N, double z0, std::mt19937& rng) {
  const EigenMatrix r = random_matrix(N, rng);
  if (kind == 'S') {
    const double norm = r.jacobiSvd().singularValues()(0);
    return r * (0.5 / norm);
  }
  const EigenMatrix dominant = EigenMatrix::Identity(N, N) * (2.0 * N) + r;
  return kind == 'Y' ? EigenMatrix(dominant / z0) : EigenMatrix(dominant * z0);
}

// The textbook conversions, through Eigen's own LU inverse.
EigenMatrix reference_conversion(char from, char to, const EigenMatrix& m, double z0) {
  const EigenMatrix id = EigenMatrix::Identity(m.rows(), m.cols());
  if (from == 'S' && to == 'Y') return (id - m) * (id + m).inverse() / z0;
  if (from == 'S' && to == 'Z') return (id + m) * (id - m).inverse() * z0;
  if (from == 'Y' && to == 'S') return (z0 * m + id).inverse() * (id - z0 * m);
  if (from == 'Z' && to == 'S') return (m + z0 * id).inverse() * (m - z0 * id);
  return m.inverse();  // Y ↔ Z
}

using RoundTripCase = std::tuple<const char*, int>;  // "SY": S→Y→S; N

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Each point is converted there and back; the way there must match Eigen's
// inverse of the same numbers and the way back must give the start, both to a
// few ulps scaled by N and by the conditioning (at most about 3 here).
TEST_P(RoundTrip, MatchesReferenceAndReturns) {
  const char from = std::get<0>(GetParam())[0];
  const char via = std::get<0>(GetParam())[1];
  const int N = std::get<1>(GetParam());
  const int K = 4;
  const double z0 = 50.0;
  std::mt19937 rng(1000u * static_cast<unsigned>(N) + static_cast<unsigned>(from));
  ComplexMatrix start = make_table(N, K);
  for (int k = 1; k <= K; ++k) set_point(start, N, k, well_conditioned(from, N, z0, rng));

  ComplexMatrix there = make_table(N, K);
  ComplexMatrix back = make_table(N, K);
  const ConversionReport to_report =
      convert_network_parameters({N, K, from, via, z0}, start, there);
  const ConversionReport back_report =
      convert_network_parameters({N, K, via, from, z0}, there, back);
  EXPECT_EQ(to_report.first_singular_point, 0);
  EXPECT_EQ(back_report.first_singular_point, 0);
  EXPECT_FALSE(to_report.zero_pivot || to_report.zero_row);

  const double tolerance = 64.0 * N * kEps;
  for (int k = 1; k <= K; ++k) {
    const EigenMatrix m = point_of(start, N, k);
    const EigenMatrix expected = reference_conversion(from, via, m, z0);
    EXPECT_LE((point_of(there, N, k) - expected).norm(), tolerance * expected.norm()) << k;
    EXPECT_LE((point_of(back, N, k) - m).norm(), tolerance * m.norm()) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(KindsAndSizes, RoundTrip,
                         ::testing::Combine(::testing::Values("SY", "SZ", "YZ", "YS", "ZS", "ZY"),
                                            ::testing::Range(1, 6)),
                         [](const ::testing::TestParamInfo<RoundTripCase>& row) {
                           return std::string(std::get<0>(row.param)) + "_N" +
                                  std::to_string(std::get<1>(row.param));
                         });

TEST(ConvertNetworkParameters, EqualKindsCopyBitForBit) {
  const int N = 2;
  const int K = 2;
  ComplexMatrix input = make_table(N, K);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Complex values[] = {{1.0 / 3.0, -0.0}, {nan, 1e-310}, {-2.5e300, 7.0}, {0.1, 0.2}};
  for (int k = 1; k <= K; ++k) {
    for (int c = 1; c <= N * N; ++c) input[k][c] = values[(k + c) % 4];
  }
  for (char kind : {'S', 'Y', 'Z'}) {
    ComplexMatrix output = make_table(N, K);
    const ConversionReport report =
        convert_network_parameters({N, K, kind, kind, 50}, input, output);
    EXPECT_EQ(report.first_singular_point, 0);
    for (int k = 1; k <= K; ++k) {
      for (int c = 1; c <= N * N; ++c) EXPECT_TRUE(same_bits(output[k][c], input[k][c])) << kind;
    }
  }
}

TEST(ConvertNetworkParameters, UnknownLettersLeaveOutputUntouched) {
  const int N = 2;
  const int K = 3;
  ComplexMatrix input = make_table(N, K);
  for (int k = 1; k <= K; ++k) {
    for (int c = 1; c <= N * N; ++c) input[k][c] = {0.1 * c, -0.05 * k};
  }
  const std::pair<char, char> pairs[] = {{'S', 'X'}, {'Q', 'Y'}, {'s', 'y'}, {'Q', 'Q'}, {'Z', 0}};
  for (const auto& [from, to] : pairs) {
    ComplexMatrix output = make_table(N, K);
    for (int k = 1; k <= K; ++k) {
      for (int c = 1; c <= N * N; ++c) output[k][c] = {-7.0 * k, 3.0 * c};
    }
    convert_network_parameters({N, K, from, to, 50}, input, output);
    for (int k = 1; k <= K; ++k) {
      for (int c = 1; c <= N * N; ++c) {
        EXPECT_TRUE(same_bits(output[k][c], Complex{-7.0 * k, 3.0 * c})) << from << to;
      }
    }
  }
}

// A matched one-port: S = 0 is Y = 1/z0 and Z = z0, and back to S = 0; every
// step of these is exact in binary arithmetic.
TEST(ConvertNetworkParameters, MatchedOnePort) {
  ComplexMatrix s = make_table(1, 1);
  ComplexMatrix y = make_table(1, 1);
  ComplexMatrix z = make_table(1, 1);
  ComplexMatrix back = make_table(1, 1);
  convert_network_parameters({1, 1, 'S', 'Y', 50.0}, s, y);
  convert_network_parameters({1, 1, 'S', 'Z', 50.0}, s, z);
  EXPECT_EQ(y[1][1], (Complex{0.02, 0.0}));
  EXPECT_EQ(z[1][1], (Complex{50.0, 0.0}));
  convert_network_parameters({1, 1, 'Y', 'S', 50.0}, y, back);
  EXPECT_EQ(back[1][1], (Complex{0.0, 0.0}));
  convert_network_parameters({1, 1, 'Z', 'S', 50.0}, z, back);
  EXPECT_EQ(back[1][1], (Complex{0.0, 0.0}));
}

ComplexMatrix square(int n, std::initializer_list<Complex> entries) {
  ComplexMatrix a = fcmatrix(1, n, 1, n);
  int c = 0;
  for (const Complex& e : entries) {
    a[c / n + 1][c % n + 1] = e;
    ++c;
  }
  return a;
}

// [[1, 0], [1, 1]]: both rows have scale 1 and figure 1 in column 1, so the
// later row 2 is the pivot. Factors of the swapped matrix [[1, 1], [1, 0]]:
// L = [[1, 0], [1, 1]], U = [[1, 1], [0, -1]].
TEST(ComplexLuDecompose, EqualFiguresChooseTheLaterRow) {
  ComplexMatrix a = square(2, {{1, 0}, {0, 0}, {1, 0}, {1, 0}});
  IntVector pivots = ivector(1, 2);
  Complex sign;
  bool zero_pivot = true;
  ASSERT_TRUE(complex_lu_decompose(a, 2, pivots, sign, &zero_pivot));
  EXPECT_EQ(pivots[1], 2);
  EXPECT_EQ(pivots[2], 2);
  EXPECT_EQ(sign, (Complex{-1.0, 0.0}));
  EXPECT_FALSE(zero_pivot);
  EXPECT_EQ(a[1][1], (Complex{1, 0}));
  EXPECT_EQ(a[1][2], (Complex{1, 0}));
  EXPECT_EQ(a[2][1], (Complex{1, 0}));
  EXPECT_EQ(a[2][2], (Complex{-1, 0}));

  ComplexMatrix original = square(2, {{1, 0}, {0, 0}, {1, 0}, {1, 0}});
  ComplexMatrix y = fcmatrix(1, 2, 1, 2);
  ASSERT_TRUE(complex_matrix_inverse(2, original, y));
  EXPECT_EQ(y[1][1], (Complex{1, 0}));
  EXPECT_EQ(y[1][2], (Complex{0, 0}));
  EXPECT_EQ(y[2][1], (Complex{-1, 0}));
  EXPECT_EQ(y[2][2], (Complex{1, 0}));
}

// Implicit pivoting compares entries relative to their row's largest: in
// [[3, 100], [2, 1]] row 1's figure is 9/100 and row 2's is 4/2, so row 2 wins
// although 3 > 2. No swap in column 2 follows.
TEST(ComplexLuDecompose, PivotsOnTheScaledFigure) {
  ComplexMatrix a = square(2, {{3, 0}, {100, 0}, {2, 0}, {1, 0}});
  IntVector pivots = ivector(1, 2);
  Complex sign;
  ASSERT_TRUE(complex_lu_decompose(a, 2, pivots, sign));
  EXPECT_EQ(pivots[1], 2);
  EXPECT_EQ(pivots[2], 2);
  EXPECT_EQ(sign, (Complex{-1.0, 0.0}));
  EXPECT_EQ(a[1][1], (Complex{2, 0}));
  EXPECT_EQ(a[2][1], (Complex{1.5, 0}));
  EXPECT_EQ(a[2][2], (Complex{98.5, 0}));
}

// [[1, 1], [1, 1]] has no zero row but a zero second pivot, replaced by
// e = 1e-20·(1 + j). With the swap, inverse = U⁻¹L⁻¹P with L = [[1, 0], [1, 1]],
// U = [[1, 1], [0, e]]: [[-1/e, 1 + 1/e], [1/e, -1/e]], 1/e = 5e19·(1 - j).
TEST(ComplexMatrixInverse, ExactZeroPivotGivesLargeFiniteEntries) {
  ComplexMatrix a = square(2, {{1, 0}, {1, 0}, {1, 0}, {1, 0}});
  ComplexMatrix y = fcmatrix(1, 2, 1, 2);
  bool zero_pivot = false;
  ASSERT_TRUE(complex_matrix_inverse(2, a, y, &zero_pivot));
  EXPECT_TRUE(zero_pivot);
  EXPECT_EQ(a[2][2], (Complex{1e-20, 1e-20}));
  const Complex r{5e19, -5e19};
  const Complex expected[2][2] = {{{-r.re, -r.im}, {1 + r.re, r.im}}, {r, {-r.re, -r.im}}};
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 2; ++j) {
      EXPECT_NEAR(y[i][j].re, expected[i - 1][j - 1].re, 4 * kEps * 5e19);
      EXPECT_NEAR(y[i][j].im, expected[i - 1][j - 1].im, 4 * kEps * 5e19);
    }
  }

  ComplexMatrix table = make_table(2, 2);
  for (int c = 1; c <= 4; ++c) table[1][c] = {c == 1 || c == 4 ? 2.0 : 0.0, 0.0};
  for (int c = 1; c <= 4; ++c) table[2][c] = {1.0, 0.0};
  ComplexMatrix z = make_table(2, 2);
  const ConversionReport report = convert_network_parameters({2, 2, 'Y', 'Z', 50}, table, z);
  EXPECT_EQ(report.first_singular_point, 2);
  EXPECT_TRUE(report.zero_pivot);
  EXPECT_FALSE(report.zero_row);
  EXPECT_EQ(z[1][1], (Complex{0.5, 0.0}));
}

// A zero row: no factors, an identity pivot record (whatever it held), `a`
// unchanged and an inverse of NaN.
TEST(ComplexMatrixInverse, ZeroRowGivesNaN) {
  ComplexMatrix a = square(2, {{1, 2}, {3, 4}, {0, 0}, {0, -0.0}});
  IntVector pivots = ivector(1, 2);
  pivots[1] = pivots[2] = 7;
  Complex sign;
  EXPECT_FALSE(complex_lu_decompose(a, 2, pivots, sign));
  EXPECT_EQ(pivots[1], 1);
  EXPECT_EQ(pivots[2], 2);
  EXPECT_EQ(a[1][1], (Complex{1, 2}));
  EXPECT_EQ(a[1][2], (Complex{3, 4}));

  ComplexMatrix y = fcmatrix(1, 2, 1, 2);
  EXPECT_FALSE(complex_matrix_inverse(2, a, y));
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 2; ++j) EXPECT_TRUE(std::isnan(y[i][j].re) && std::isnan(y[i][j].im));
  }
}

// A short circuit (S = -1) has no Y, an open (Y = 0) no Z: reported at the
// first such point, NaN there, the regular points untouched by it.
TEST(ConvertNetworkParameters, ZeroRowIsReportedAtTheFirstPoint) {
  struct Case {
    char from, to;
    Complex singular;
  };
  for (const Case& c : {Case{'S', 'Y', {-1, 0}}, Case{'Y', 'Z', {0, 0}}}) {
    ComplexMatrix input = make_table(1, 3);
    input[1][1] = {0.5, 0.0};
    input[2][1] = input[3][1] = c.singular;
    ComplexMatrix output = make_table(1, 3);
    const ConversionReport report =
        convert_network_parameters({1, 3, c.from, c.to, 50}, input, output);
    EXPECT_EQ(report.first_singular_point, 2) << c.from;
    EXPECT_TRUE(report.zero_row);
    EXPECT_FALSE(report.zero_pivot);
    EXPECT_TRUE(std::isfinite(output[1][1].re));
    for (int k = 2; k <= 3; ++k)
      EXPECT_TRUE(std::isnan(output[k][1].re) && std::isnan(output[k][1].im));
  }
}

// An ideal lossless 3-way junction, S = (2/3)·J − I (J all ones), has S
// eigenvalues 1, −1, −1, so I + S = (2/3)·J is of rank 1: no admittance matrix.
TEST(ConvertNetworkParameters, IdealJunctionHasNoAdmittance) {
  const int N = 3;
  ComplexMatrix s = make_table(N, 2);
  for (int k = 1; k <= 2; ++k) {
    for (int i = 1; i <= N; ++i) {
      for (int j = 1; j <= N; ++j) s[k][(i - 1) * N + j] = {2.0 / 3.0 - (i == j ? 1.0 : 0.0), 0.0};
    }
  }
  ComplexMatrix y = make_table(N, 2);
  const ConversionReport report = convert_network_parameters({N, 2, 'S', 'Y', 50}, s, y);
  EXPECT_EQ(report.first_singular_point, 1);
  EXPECT_TRUE(report.zero_pivot);
  EXPECT_FALSE(report.zero_row);
}

}  // namespace
}  // namespace tesk
