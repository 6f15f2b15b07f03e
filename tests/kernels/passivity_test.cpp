#include "kernels/passivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model/macromodel.h"
#include "model/parallel_for.h"

namespace tesk {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
using Row = std::vector<Complex>;

// Rounding of V·D·Vᵀ and of the eigen-decomposition: a small multiple of
// eps times the size of the matrix.
double rounding(const Row& row) {
  double largest = 0.0;
  for (Complex c : row) largest = std::max({largest, std::fabs(c.re), std::fabs(c.im)});
  return 64 * kEps * (1.0 + largest);
}

void expect_row_near(const Row& got, const Row& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t e = 0; e < got.size(); ++e) {
    EXPECT_NEAR(got[e].re, want[e].re, tol) << "position " << e;
    EXPECT_NEAR(got[e].im, want[e].im, tol) << "position " << e;
  }
}

Row reals(const std::vector<double>& re) {
  Row row;
  for (double x : re) row.push_back({x, 0.0});
  return row;
}

Row with_imaginary(const std::vector<double>& re, const std::vector<double>& im) {
  Row row;
  for (std::size_t e = 0; e < re.size(); ++e) row.push_back({re[e], im[e]});
  return row;
}

// Hand-computed corrections. Pair pole -1 + 10j: M2 = 10·A_im + F and
// M3 = F − 10·A_im; t = −F/10.
struct CorrectionCase {
  std::string name;
  int N;
  double lambda_min;
  Complex pole;
  Row residue;
  Row expected;
};

class CorrectResidueMatrix : public ::testing::TestWithParam<CorrectionCase> {};

TEST_P(CorrectResidueMatrix, MatchesHandComputation) {
  const CorrectionCase& c = GetParam();
  Row row = c.residue;
  correct_residue_matrix(c.N, c.lambda_min, c.pole, row.data());
  expect_row_near(row, c.expected, rounding(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorrectResidueMatrix,
    ::testing::Values(
        // Eigenvalues −1 and 3 along (1,−1)/√2 and (1,1)/√2: −1 → 0 leaves 3·(1,1)(1,1)ᵀ/2.
        CorrectionCase{"RealPoleNegativeEigenvalue",
                       2,
                       0.0,
                       {-1, 0},
                       reals({1, 2, 2, 1}),
                       reals({1.5, 1.5, 1.5, 1.5})},
        // M2 = 3, M3 = 1 pass; |t| = 0.2 > 0.1 keeps the imaginary part.
        CorrectionCase{"PairPassesFirst", 1, 0.0, {-1, 10}, {{2, 0.1}}, {{2, 0.1}}},
        // M3 = −3 fails; w = 0: M2 = M3 = 2 pass, a = 0.
        CorrectionCase{"PairPassesSecond", 1, 0.0, {-1, 10}, {{2, 0.5}}, {{2, 0.0}}},
        // M3 = 2 − 10·0.2 = 0 passes at the edge; |t| = 0.2 ≤ 0.2 gives −0.9·t = 0.18.
        CorrectionCase{"PairAtEdgeShrinks", 1, 0.0, {-1, 10}, {{2, 0.2}}, {{2, 0.18}}},
        // M2 = 0 at the edge; −0.9·t = +0.18 whatever the sign of a.
        CorrectionCase{"PairAtOtherEdge", 1, 0.0, {-1, 10}, {{2, -0.2}}, {{2, 0.18}}},
        // λ = 1: F = 1, M2 = 0.5 + 0.1 < 1 fails, w = 0: M2 = M3 = 0.5 < 1 fails: R = F.
        CorrectionCase{"PairFailsBoth", 1, 1.0, {-0.5, 10}, {{0.3, 0.01}}, {{1.0, 0.0}}},
        // λ = 1 raises 0.5 to 1; M2 = M3 = 1 ≥ 1 passes.
        CorrectionCase{"FloorAboveZero", 1, 1.0, {-1, 0}, {{0.5, 0.0}}, {{1.0, 0.0}}},
        // Real pole: M2 = M3 = 6 pass, t infinite, imaginary part kept.
        CorrectionCase{"RealPoleKeepsImaginary", 1, 0.0, {-2, 0}, {{3, 0.7}}, {{3, 0.7}}},
        // Real pole with F = 0 (t = 0/0): treated like every real pole, a = A_im.
        CorrectionCase{"RealPoleZeroFloored", 1, 0.0, {-2, 0}, {{-0.5, 0.7}}, {{0.0, 0.7}}},
        CorrectionCase{"RealPoleZeroOffDiagonal",
                       2,
                       0.0,
                       {-2, 0},
                       with_imaginary({1, 0, 0, 1}, {0.1, 0.3, 0.3, 0.1}),
                       with_imaginary({1, 0, 0, 1}, {0.1, 0.3, 0.3, 0.1})},
        // F = [[2,1],[1,2]] (eigenvalues 1, 3). M2 = [[2.5,2.2],[2.2,2.5]] (0.3, 4.7),
        // M3 = [[1.5,−0.2],[−0.2,1.5]] (1.3, 1.7) pass. Diagonal |t| = 0.2 > 0.05 kept;
        // off-diagonal |t| = 0.1 ≤ 0.12 becomes 0.09.
        CorrectionCase{"PairShrinksEntrywise",
                       2,
                       0.0,
                       {-1, 10},
                       with_imaginary({2, 1, 1, 2}, {0.05, 0.12, 0.12, 0.05}),
                       with_imaginary({2, 1, 1, 2}, {0.05, 0.09, 0.09, 0.05})},
        // M3 = F − 5·I has eigenvalue −4: fails; w = 0 passes with F.
        CorrectionCase{"PairMatrixPassesSecond",
                       2,
                       0.0,
                       {-1, 10},
                       with_imaginary({2, 1, 1, 2}, {0.5, 0, 0, 0.5}),
                       reals({2, 1, 1, 2})},
        // Symmetric part [[1,2],[2,1]] floored to 1.5 everywhere, antisymmetric
        // [[0,1],[−1,0]] added back.
        CorrectionCase{"NonSymmetricKeepsAntisymmetricPart",
                       2,
                       0.0,
                       {-1, 0},
                       reals({1, 3, 1, 1}),
                       reals({1.5, 2.5, 0.5, 1.5})},
        // Symmetric part [[2,1],[1,2]] is positive definite: nothing changes.
        CorrectionCase{"NonSymmetricPositiveUnchanged",
                       2,
                       0.0,
                       {-1, 10},
                       with_imaginary({2, 1.5, 0.5, 2}, {0.01, 0, 0, 0.01}),
                       with_imaginary({2, 1.5, 0.5, 2}, {0.01, 0, 0, 0.01})}),
    [](const ::testing::TestParamInfo<CorrectionCase>& row) { return row.param.name; });

// Orthonormal Q = I − 2·u·uᵀ/(uᵀu); returns row-major Q·diag(lambda)·Qᵀ.
std::vector<double> from_spectrum(const std::vector<double>& u, const std::vector<double>& lambda) {
  const int n = static_cast<int>(u.size());
  double uu = 0.0;
  for (double x : u) uu += x * x;
  auto q = [&](int i, int k) { return (i == k ? 1.0 : 0.0) - 2.0 * u[i] * u[k] / uu; };
  std::vector<double> a(n * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) a[i * n + j] += q(i, k) * lambda[k] * q(j, k);
  return a;
}

TEST(CorrectResidueMatrixSpectrum, RaisesOnlyTheNegativeEigenvalue) {
  const std::vector<double> u = {1.0, -2.0, 0.5};
  Row row = reals(from_spectrum(u, {-1.0, 0.5, 2.0}));
  const Row expected = reals(from_spectrum(u, {0.0, 0.5, 2.0}));
  correct_residue_matrix(3, 0.0, {-2, 0}, row.data());
  expect_row_near(row, expected, rounding(expected));
}

TEST(CorrectResidueMatrixSpectrum, PositiveDefiniteResidueOfPairUnchanged) {
  // F = Q·diag(1,2,3)·Qᵀ, A_im = 0.01·I: M2 = F + 0.1·I, M3 = F − 0.1·I pass;
  // |t| = |F[e]|/10 > |A_im[e]| wherever A_im ≠ 0.
  const std::vector<double> re = from_spectrum({2.0, 1.0, -1.0}, {1.0, 2.0, 3.0});
  const Row original = with_imaginary(re, {0.01, 0, 0, 0, 0.01, 0, 0, 0, 0.01});
  Row row = original;
  correct_residue_matrix(3, 0.0, {-1, 10}, row.data());
  expect_row_near(row, original, rounding(original));
  for (std::size_t e = 0; e < row.size(); ++e) EXPECT_EQ(row[e].im, original[e].im);
}

TEST(FloorEigenvalues, RaisesBelowFloorAndRebuilds) {
  // V = rotation by θ, D = diag(−1, 2), floor 0.5: out = V·diag(0.5, 2)·Vᵀ.
  const double c = 0.6, s = 0.8;
  RealMatrix D = matrix(1, 2, 1, 2), V = matrix(1, 2, 1, 2);
  D[1][1] = -1.0;
  D[2][2] = 2.0;
  V[1][1] = c, V[1][2] = -s, V[2][1] = s, V[2][2] = c;
  double out[4];
  floor_eigenvalues(2, 0.5, D, V, out);
  EXPECT_EQ(D[1][1], 0.5);
  EXPECT_EQ(D[2][2], 2.0);
  const double tol = 16 * kEps * 2.0;
  EXPECT_NEAR(out[0], 0.5 * c * c + 2.0 * s * s, tol);
  EXPECT_NEAR(out[1], 0.5 * c * s - 2.0 * s * c, tol);
  EXPECT_NEAR(out[2], 0.5 * s * c - 2.0 * c * s, tol);
  EXPECT_NEAR(out[3], 0.5 * s * s + 2.0 * c * c, tol);

  D[1][1] = std::numeric_limits<double>::quiet_NaN();  // not comparable: left alone
  floor_eigenvalues(2, 0.5, D, V, out);
  EXPECT_TRUE(std::isnan(D[1][1]));
}

TEST(CorrectResidueMatrixDegenerate, ZeroResidueStaysZero) {
  for (Complex pole : {Complex{-1, 0}, Complex{-1, 10}, Complex{0, 0}}) {
    Row row(4, Complex{0.0, 0.0});
    correct_residue_matrix(2, 0.0, pole, row.data());
    for (Complex c : row) EXPECT_TRUE(c.re == 0.0 && c.im == 0.0);
  }
}

TEST(CorrectResidueMatrixDegenerate, NaNReturnsWithImaginaryPartDropped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN in the imaginary part: the tests cannot be decided, so the floored real
  // part alone is kept.
  Row row = with_imaginary({1, 2, 2, 1}, {0.1, nan, nan, 0.1});
  correct_residue_matrix(2, 0.0, {-1, 10}, row.data());
  expect_row_near(row, reals({1.5, 1.5, 1.5, 1.5}), 64 * kEps * 2.0);
  // NaN in the real part spreads through F; the call still returns.
  row = with_imaginary({nan, 0, 0, 1}, {0.1, 0, 0, 0.1});
  correct_residue_matrix(2, 0.0, {-1, 10}, row.data());
  for (Complex c : row) EXPECT_EQ(c.im, 0.0);
  correct_residue_matrix(0, 0.0, {-1, 0}, nullptr);  // no ports: nothing to do
}

// A one-port model of every kind, numbers by hand (λ = 0):
//   L  pole −1, −0.5 + 0.1j  → F = 0, real pole keeps 0.1j   → 0 + 0.1j
//   B  pole −1 ± 10j, 2 ± 0.5j → fails, then passes with w = 0 → 2 ± 0j
//   H  pole −3, 4 − 0.2j     → unchanged
//   A  −1 − 2j               → constant and slope floored separately
struct OnePortModel : Macromodel {
  OnePortModel() {
    port_count = 1;
    lp = make({{-1, 0}}, {{-0.5, 0.1}});
    bp = make({{-1, 10}, {-1, -10}}, {{2, 0.5}, {2, -0.5}});
    hp = make({{-3, 0}}, {{4, -0.2}});
    ap = make({{0, 0}}, {{-1, -2}});
  }
  static PoleGroup make(const std::vector<Complex>& poles, const std::vector<Complex>& residues) {
    PoleGroup g;
    g.count = static_cast<int>(poles.size());
    g.poles = fcvector(1, g.count);
    g.residues = fcmatrix(1, g.count, 1, 1);
    for (int p = 1; p <= g.count; ++p) {
      g.poles[p] = poles[p - 1];
      g.residues[p][1] = residues[p - 1];
    }
    return g;
  }
};

void expect_complex_eq(Complex got, Complex want) {
  EXPECT_EQ(got.re, want.re);
  EXPECT_EQ(got.im, want.im);
}

TEST(EnforcePassivity, CorrectsEveryKindAsSwitched) {
  OnePortModel m;
  enforce_passivity(1, PassivityCorrection::all(), m);
  expect_complex_eq(m.lp.residues[1][1], {0.0, 0.1});
  expect_complex_eq(m.bp.residues[1][1], {2.0, 0.0});
  expect_complex_eq(m.bp.residues[2][1], conjugate(m.bp.residues[1][1]));
  expect_complex_eq(m.hp.residues[1][1], {4.0, -0.2});
  expect_complex_eq(m.ap.residues[1][1], {0.0, 0.0});
  expect_complex_eq(m.lp.poles[1], {-1, 0});  // poles untouched
  expect_complex_eq(m.bp.poles[2], {-1, -10});
}

TEST(EnforcePassivity, PartsNotNamedAreSkipped) {
  OnePortModel m;
  enforce_passivity(1, PassivityCorrection{}, m);
  expect_complex_eq(m.lp.residues[1][1], {-0.5, 0.1});
  expect_complex_eq(m.bp.residues[1][1], {2.0, 0.5});
  expect_complex_eq(m.bp.residues[2][1], {2.0, -0.5});
  expect_complex_eq(m.ap.residues[1][1], {-1.0, -2.0});

  OnePortModel constant_only;
  PassivityCorrection constant;
  constant.constant = true;
  enforce_passivity(1, constant, constant_only);
  expect_complex_eq(constant_only.ap.residues[1][1], {0.0, -2.0});
  OnePortModel slope_only;
  PassivityCorrection slope;
  slope.slope = true;
  enforce_passivity(1, slope, slope_only);
  expect_complex_eq(slope_only.ap.residues[1][1], {-1.0, 0.0});
}

TEST(EnforcePassivity, AllPassMatricesFlooredSeparately) {
  // Constant and slope both [[1,2],[2,1]] (eigenvalues −1, 3); only the switched
  // ones become 1.5 everywhere.
  Macromodel model;
  PoleGroup& ap = model.ap;
  ap.count = 1;
  ap.poles = fcvector(1, 1);
  ap.residues = fcmatrix(1, 1, 1, 4);
  const double m[4] = {1, 2, 2, 1};
  for (int e = 1; e <= 4; ++e) ap.residues[1][e] = {m[e - 1], m[e - 1]};
  PassivityCorrection every_part_but_the_slope = PassivityCorrection::all();
  every_part_but_the_slope.slope = false;
  enforce_passivity(2, every_part_but_the_slope, model);
  for (int e = 1; e <= 4; ++e) {
    EXPECT_NEAR(ap.residues[1][e].re, 1.5, 64 * kEps * 3.0);
    EXPECT_EQ(ap.residues[1][e].im, m[e - 1]);
  }
}

TEST(EnforcePassivity, DegenerateGroupsReturn) {
  Macromodel empty;
  enforce_passivity(2, PassivityCorrection::all(), empty);  // no arrays
  // An odd band-pass count corrects the complete pairs only.
  Macromodel model;
  PoleGroup& bp = model.bp;
  bp = OnePortModel::make({{-1, 10}, {-1, -10}, {-1, 20}}, {{2, 0.5}, {2, -0.5}, {-7, 0}});
  enforce_passivity(1, PassivityCorrection::all(), model);
  expect_complex_eq(bp.residues[1][1], {2.0, 0.0});
  expect_complex_eq(bp.residues[3][1], {-7.0, 0.0});
}

// Deterministic pseudo-random numbers in [−1, 1).
double next_value(std::uint64_t& state) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<double>(state >> 11) * 0x1.0p-52 - 1.0;
}

Macromodel random_model(int N) {
  std::uint64_t state = 12345;
  Macromodel model;
  model.port_count = N;
  const int counts[4] = {20, 20, 10, 10};
  for (int g = 0; g < 4; ++g) {
    PoleGroup& group = model.group(g);
    group.count = counts[g];
    group.poles = fcvector(1, group.count);
    group.residues = fcmatrix(1, group.count, 1, N * N);
    for (int p = 1; p <= group.count; ++p) {
      const double re = -1.0 - std::fabs(next_value(state));
      const double im = g == 1 ? 10.0 * (1 + (p + 1) / 2) : 0.0;
      group.poles[p] = {g == 3 ? 0.0 : re, (g == 1 && p % 2 == 0) ? -im : im};
      for (int e = 1; e <= N * N; ++e)
        group.residues[p][e] = {next_value(state), 0.1 * next_value(state)};
    }
  }
  return model;
}

TEST(EnforcePassivity, SameResultForOneAndTwoThreads) {
  const int N = 6;
  Macromodel one = random_model(N), two = random_model(N);
  set_kernel_thread_count(1);
  enforce_passivity(N, PassivityCorrection::all(), one);
  set_kernel_thread_count(2);
  enforce_passivity(N, PassivityCorrection::all(), two);
  set_kernel_thread_count(0);
  for (int g = 0; g < 4; ++g)
    for (int p = 1; p <= one.group(g).count; ++p)
      for (int e = 1; e <= N * N; ++e) {
        EXPECT_EQ(one.group(g).residues[p][e].re, two.group(g).residues[p][e].re);
        EXPECT_EQ(one.group(g).residues[p][e].im, two.group(g).residues[p][e].im);
      }
}

}  // namespace
}  // namespace tesk
