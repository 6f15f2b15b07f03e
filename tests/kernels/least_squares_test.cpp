#include "kernels/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "model/parallel_for.h"
#include "support/known_model.h"

namespace tesk {
namespace {

// Frequencies 0 + j·f, f evenly from f_low to f_high (Hz).
ComplexVector linear_frequencies(int K, double f_low, double f_high) {
  ComplexVector f = fcvector(1, K);
  for (int k = 1; k <= K; ++k) f[k] = {0.0, f_low + (f_high - f_low) * (k - 1) / (K - 1)};
  return f;
}

Complex s_of(Complex f) {
  return {kTwoPi * f.re, kTwoPi * f.im};
}

PoleGroup group_of(std::initializer_list<Complex> poles) {
  PoleGroup g;
  g.count = static_cast<int>(poles.size());
  g.poles = fcvector(1, g.count);
  int i = 1;
  for (Complex p : poles) g.poles[i++] = p;
  return g;
}

// Every entry of the N×N target is value(s_k).
template <typename F>
ComplexMatrix uniform_target(int N, const ComplexVector& f, int K, F value) {
  ComplexMatrix t = fcmatrix(1, K, 1, N * N);
  for (int k = 1; k <= K; ++k) {
    for (int m = 1; m <= N * N; ++m) t[k][m] = value(s_of(f[k]));
  }
  return t;
}

// The kernels fit the residues of a whole model; these cases keep its four
// groups apart, so they are moved in and out of one.
void fit_groups(bool dense, int N, const ComplexMatrix& target, const ComplexVector& f, int K,
                PoleGroup& lp, PoleGroup& bp, PoleGroup& hp, PoleGroup& ap) {
  Macromodel model;
  model.port_count = N;
  PoleGroup* groups[4] = {&lp, &bp, &hp, &ap};
  for (int g = 0; g < 4; ++g) model.group(g) = std::move(*groups[g]);
  const SampledTarget sampled{N, K, target, f};
  if (dense) {
    identify_residues_dense(sampled, model);
  } else {
    identify_residues(sampled, model);
  }
  for (int g = 0; g < 4; ++g) *groups[g] = std::move(model.group(g));
}

void expect_all_residues(const PoleGroup& g, int N, Complex expected, double tolerance) {
  for (int p = 1; p <= g.count; ++p) {
    for (int m = 1; m <= N * N; ++m) {
      EXPECT_NEAR(g.residues[p][m].re, expected.re, tolerance) << "entry " << p << " pos " << m;
      EXPECT_NEAR(g.residues[p][m].im, expected.im, tolerance) << "entry " << p << " pos " << m;
    }
  }
}

TEST(IdentifyResidues, OneLowPassPoleRecoversUnitResidues) {
  const int N = 2, K = 30;
  const ComplexVector f = linear_frequencies(K, 0.05, 1.0);
  const Complex p{-3.0, 0.0};
  const ComplexMatrix target = uniform_target(N, f, K, [&](Complex s) {
    return Complex{1.0, 0.0} / (s - p);
  });
  PoleGroup lp = group_of({p}), bp, hp, ap;
  fit_groups(false, N, target, f, K, lp, bp, hp, ap);
  expect_all_residues(lp, N, {1.0, 0.0}, 1e-13);
  EXPECT_TRUE(bp.residues.empty());
}

TEST(IdentifyResidues, AllPassEntryRecoversConstantAndSlope) {
  const int N = 2, K = 20;
  const ComplexVector f = linear_frequencies(K, 0.1, 1.0);
  const ComplexMatrix target = uniform_target(N, f, K, [](Complex s) {
    return Complex{2.0, 3.0 * s.im};
  });
  PoleGroup lp, bp, hp, ap = group_of({{0.0, 0.0}});
  fit_groups(false, N, target, f, K, lp, bp, hp, ap);
  expect_all_residues(ap, N, {2.0, 3.0}, 1e-13);
}

TEST(IdentifyResidues, BandPassPairRecoversConjugateResidues) {
  const int N = 1, K = 40;
  const ComplexVector f = linear_frequencies(K, 0.1, 3.0);
  const Complex p{-1.0, 10.0};
  const ComplexMatrix target = uniform_target(N, f, K, [&](Complex s) {
    return Complex{1.0, 0.0} / (s - p) + Complex{1.0, 0.0} / (s - conjugate(p));
  });
  PoleGroup lp, bp = group_of({p, conjugate(p)}), hp, ap;
  fit_groups(false, N, target, f, K, lp, bp, hp, ap);
  expect_all_residues(bp, N, {1.0, 0.0}, 1e-12);
  // The second member is the exact conjugate of the first.
  EXPECT_EQ(bp.residues[2][1].re, bp.residues[1][1].re);
  EXPECT_EQ(bp.residues[2][1].im, -bp.residues[1][1].im);
}

// A low-pass pole, a pair, D and a negative s-term E, the same at every
// position; the fit with the s-term fixed at the true E gives back the rest
// exactly, and the stored s-term is the fixed one, also when it is not the
// true one.
TEST(IdentifyResiduesWithSlope, FixedTrueSlopeRecoversTheOtherTerms) {
  const int N = 2, K = 60;
  const ComplexVector f = linear_frequencies(K, 0.05, 1.0);
  const Complex real_pole{-2.0, 0.0};
  const Complex pair{-0.4, 3.0};
  const Complex pair_residue{0.5, 0.2};
  const double d = 2.0;
  const double e = -0.3;
  const ComplexMatrix target = uniform_target(N, f, K, [&](Complex s) {
    return Complex{1.0, 0.0} / (s - real_pole) + pair_residue / (s - pair) +
           conjugate(pair_residue) / (s - conjugate(pair)) + Complex{d, e * s.im};
  });
  for (const double fixed : {e, 0.25}) {
    Macromodel model;
    model.port_count = N;
    model.lp = group_of({real_pole});
    model.bp = group_of({pair, conjugate(pair)});
    model.ap = group_of({{0.0, 0.0}});
    RealVector slope = vector(1, N * N);
    for (int m = 1; m <= N * N; ++m) slope[m] = fixed;
    identify_residues_with_slope({N, K, target, f}, slope, model);
    for (int m = 1; m <= N * N; ++m) EXPECT_EQ(model.ap.residues[1][m].im, fixed);
    if (fixed != e) continue;
    expect_all_residues(model.lp, N, {1.0, 0.0}, 1e-11);
    EXPECT_NEAR(model.bp.residues[1][1].re, pair_residue.re, 1e-11);
    EXPECT_NEAR(model.bp.residues[1][1].im, pair_residue.im, 1e-11);
    EXPECT_NEAR(model.ap.residues[1][4].re, d, 1e-11);
  }
}

TEST(IdentifyResidues, NoPolesStoresNothing) {
  const int N = 2, K = 5;
  const ComplexVector f = linear_frequencies(K, 0.1, 1.0);
  const ComplexMatrix target = uniform_target(N, f, K, [](Complex) { return Complex{1.0, 1.0}; });
  PoleGroup lp, bp, hp, ap;
  fit_groups(false, N, target, f, K, lp, bp, hp, ap);
  for (const PoleGroup* g : {&lp, &bp, &hp, &ap}) {
    EXPECT_EQ(g->count, 0);
    EXPECT_TRUE(g->residues.empty());
  }
}

// ---------------------------------------------------------------------------
// The dense solve.

RealMatrix to_matrix(int m, int n, const std::vector<double>& row_major) {
  RealMatrix a = matrix(1, m, 1, n);
  for (int r = 1; r <= m; ++r)
    for (int c = 1; c <= n; ++c) a[r][c] = row_major[(r - 1) * n + (c - 1)];
  return a;
}

TEST(SolveTotalLeastSquares, ConsistentSystemGivesExactCoefficients) {
  // Columns 1..3 random, column 4 = −(basis · c): the exact minimiser is (c, 1)
  // with ‖A·x‖ = 0.
  std::mt19937 engine(7);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const int m = 12, n = 4;
  const double c[3] = {0.5, -2.0, 3.25};
  RealMatrix a = matrix(1, m, 1, n);
  for (int r = 1; r <= m; ++r) {
    double sum = 0.0;
    for (int j = 1; j < n; ++j) sum += (a[r][j] = uniform(engine)) * c[j - 1];
    a[r][n] = -sum;
  }
  RealVector x;
  solve_total_least_squares(a, m, n, x);
  ASSERT_EQ(x.size(), n);
  for (int j = 1; j < n; ++j) EXPECT_NEAR(x[j], c[j - 1], 1e-14);
  EXPECT_EQ(x[n], 1.0);
}

TEST(SolveTotalLeastSquares, IllConditionedBasisStaysAccurate) {
  // Basis columns of 1/(s − p) at two poles 1e-7 apart: cond(A) is about
  // 1e8, so the normal matrix AᵀA (cond ≈ 1e16) has lost the answer. From
  // the QR of A the coefficients come back to about ε·cond(A).
  const int K = 60;
  const ComplexVector f = linear_frequencies(K, 0.01, 1.0);
  const double p1 = -1.0, p2 = -1.0000001;
  const double c1 = 2.0, c2 = -1.5;
  const int m = 2 * K, n = 3;
  RealMatrix a = matrix(1, m, 1, n);
  for (int k = 1; k <= K; ++k) {
    const Complex s = s_of(f[k]);
    const Complex b1 = Complex{1.0, 0.0} / Complex{s.re - p1, s.im};
    const Complex b2 = Complex{1.0, 0.0} / Complex{s.re - p2, s.im};
    const Complex y = c1 * b1 + c2 * b2;
    a[k][1] = b1.re, a[K + k][1] = b1.im;
    a[k][2] = b2.re, a[K + k][2] = b2.im;
    a[k][3] = -y.re, a[K + k][3] = -y.im;
  }
  RealVector x;
  solve_total_least_squares(a, m, n, x);
  EXPECT_NEAR(x[1], c1, 1e-6 * std::abs(c1));
  EXPECT_NEAR(x[2], c2, 1e-6 * std::abs(c2));
}

TEST(SolveTotalLeastSquares, ZeroLastComponentGivesZeroCoefficients) {
  // The basis column (norm 1) is orthogonal to the target (norm 5): the
  // minimiser is (1, 0) and its last component is zero.
  const RealMatrix a = to_matrix(2, 2, {1.0, 0.0, 0.0, 5.0});
  RealVector x;
  solve_total_least_squares(a, 2, 2, x);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(x[2], 1.0);
}

TEST(SolveTotalLeastSquares, NonFiniteInputGivesZeroCoefficients) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const RealMatrix a = to_matrix(3, 2, {1.0, 2.0, nan, 1.0, 0.5, 3.0});
  RealVector x;
  solve_total_least_squares(a, 3, 2, x);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(x[2], 1.0);
}

TEST(SolveTotalLeastSquares, OneColumnAndFewerRowsThanColumns) {
  RealVector x;
  solve_total_least_squares(to_matrix(2, 1, {3.0, -4.0}), 2, 1, x);
  ASSERT_EQ(x.size(), 1);
  EXPECT_EQ(x[1], 1.0);
  solve_total_least_squares(to_matrix(1, 3, {1.0, 2.0, 3.0}), 1, 3, x);
  for (int j = 1; j <= 3; ++j) EXPECT_TRUE(std::isfinite(x[j]));
}

// ---------------------------------------------------------------------------
// Structured against dense, threads, symmetry and degenerate targets.

// A known model with all four kinds and some noise, so the total-least-squares
// minimiser is not an exact fit (the harder case for the structured solve).
struct NoisyCase {
  testing::KnownModel known;
  PoleGroup lp, bp, hp, ap;
};

NoisyCase noisy_case(int N, int order, int K, double noise, std::uint32_t seed) {
  NoisyCase c{testing::make_known_model(N, order, K, 0.02, 1.0, seed), {}, {}, {}, {}};
  std::mt19937 engine(seed + 1);
  std::uniform_real_distribution<double> uniform(-noise, noise);
  for (int k = 1; k <= K; ++k) {
    for (int m = 1; m <= N * N; ++m) {
      c.known.response[k][m] += Complex{uniform(engine), uniform(engine)};
    }
  }
  copy_group(N, c.known.model.lp, c.lp);
  copy_group(N, c.known.model.bp, c.bp);
  // A high-pass term on a real pole of its own: on the low-pass pole p it
  // would be s/(s − p) = 1 + p/(s − p), a combination of the low-pass and the
  // constant columns, and the minimiser would not be unique.
  c.hp.count = 1;
  c.hp.poles = fcvector(1, 1);
  c.hp.poles[1] = {-3.0, 0.0};
  c.hp.residues = fcmatrix(1, 1, 1, N * N);
  copy_group(N, c.known.model.ap, c.ap);
  return c;
}

double largest_residue(const PoleGroup& g, int N) {
  double largest = 0.0;
  for (int p = 1; p <= g.count; ++p)
    for (int m = 1; m <= N * N; ++m)
      largest = std::max(largest, std::sqrt(squared_modulus(g.residues[p][m])));
  return largest;
}

void expect_same_residues(const PoleGroup& a, const PoleGroup& b, int N, double tolerance) {
  ASSERT_EQ(a.count, b.count);
  for (int p = 1; p <= a.count; ++p) {
    for (int m = 1; m <= N * N; ++m) {
      EXPECT_NEAR(a.residues[p][m].re, b.residues[p][m].re, tolerance) << p << "," << m;
      EXPECT_NEAR(a.residues[p][m].im, b.residues[p][m].im, tolerance) << p << "," << m;
    }
  }
}

void expect_identical_residues(const PoleGroup& a, const PoleGroup& b, int N) {
  ASSERT_EQ(a.count, b.count);
  for (int p = 1; p <= a.count; ++p)
    for (int m = 1; m <= N * N; ++m)
      EXPECT_TRUE(a.residues[p][m] == b.residues[p][m]) << p << "," << m;
}

struct FormRow {
  int N, order, K;
  double noise;
};

class StructuredAgainstDense : public ::testing::TestWithParam<FormRow> {};

TEST_P(StructuredAgainstDense, SameResidues) {
  const FormRow row = GetParam();
  NoisyCase c = noisy_case(row.N, row.order, row.K, row.noise, 11);
  NoisyCase d = noisy_case(row.N, row.order, row.K, row.noise, 11);
  fit_groups(false, row.N, c.known.response, c.known.frequencies, row.K, c.lp, c.bp, c.hp, c.ap);
  fit_groups(true, row.N, d.known.response, d.known.frequencies, row.K, d.lp, d.bp, d.hp, d.ap);
  // Both are backward stable solves of a system with cond ≈ 1e3..1e5: they
  // agree to well within 1e-8 of the largest residue.
  double largest = 0.0;
  for (const PoleGroup* g : {&d.lp, &d.bp, &d.hp, &d.ap})
    largest = std::max(largest, largest_residue(*g, row.N));
  const double tolerance = 1e-8 * largest;
  expect_same_residues(c.lp, d.lp, row.N, tolerance);
  expect_same_residues(c.bp, d.bp, row.N, tolerance);
  expect_same_residues(c.hp, d.hp, row.N, tolerance);
  expect_same_residues(c.ap, d.ap, row.N, tolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, StructuredAgainstDense,
                         ::testing::Values(FormRow{1, 5, 40, 0.0},    // exact data
                                           FormRow{3, 7, 50, 1e-3},   // noisy, all kinds
                                           FormRow{2, 9, 25, 0.3},    // noise dominates
                                           FormRow{2, 3, 3, 1e-2}));  // barely determined

TEST(IdentifyResidues, SameForOneAndTwoThreadsAndSymmetricPositionsEqual) {
  const int N = 6, order = 7, K = 40;
  NoisyCase one = noisy_case(N, order, K, 1e-3, 3);
  // Symmetrise the noisy target: (i, j) and (j, i) then hold equal columns.
  for (int k = 1; k <= K; ++k)
    for (int i = 1; i <= N; ++i)
      for (int j = i + 1; j <= N; ++j)
        one.known.response[k][(j - 1) * N + i] = one.known.response[k][(i - 1) * N + j];
  PoleGroup lp2, bp2, hp2, ap2;
  copy_group(N, one.lp, lp2);
  copy_group(N, one.bp, bp2);
  copy_group(N, one.hp, hp2);
  copy_group(N, one.ap, ap2);

  set_kernel_thread_count(1);
  fit_groups(false, N, one.known.response, one.known.frequencies, K, one.lp, one.bp, one.hp,
             one.ap);
  set_kernel_thread_count(2);
  fit_groups(false, N, one.known.response, one.known.frequencies, K, lp2, bp2, hp2, ap2);
  set_kernel_thread_count(0);
  expect_identical_residues(one.lp, lp2, N);
  expect_identical_residues(one.bp, bp2, N);
  expect_identical_residues(one.ap, ap2, N);
  for (int p = 1; p <= one.bp.count; ++p)
    for (int i = 1; i <= N; ++i)
      for (int j = 1; j <= N; ++j)
        EXPECT_TRUE(one.bp.residues[p][(i - 1) * N + j] == one.bp.residues[p][(j - 1) * N + i]);
}

// The fit with the s-term fixed, over 49 positions (two blocks of them):
// the same bits on one and on two threads.
TEST(IdentifyResiduesWithSlope, SameForOneAndTwoThreads) {
  const int N = 7, order = 9, K = 120;
  const NoisyCase noisy = noisy_case(N, order, K, 1e-3, 11);
  RealVector slope = vector(1, N * N);
  for (int m = 1; m <= N * N; ++m) slope[m] = 0.01 * m;
  Macromodel models[2];
  for (int t = 0; t < 2; ++t) {
    models[t].port_count = N;
    copy_group(N, noisy.lp, models[t].lp);
    copy_group(N, noisy.bp, models[t].bp);
    copy_group(N, noisy.ap, models[t].ap);
    set_kernel_thread_count(t + 1);
    identify_residues_with_slope({N, K, noisy.known.response, noisy.known.frequencies}, slope,
                                 models[t]);
  }
  set_kernel_thread_count(0);
  for (int g = 0; g < 4; ++g) expect_identical_residues(models[0].group(g), models[1].group(g), N);
  for (int m = 1; m <= N * N; ++m) EXPECT_EQ(models[1].ap.residues[1][m].im, slope[m]);
}

TEST(IdentifyResidues, ZeroTargetGivesZeroResidues) {
  const int N = 2, K = 20;
  NoisyCase c = noisy_case(N, 5, K, 0.0, 5);
  for (int k = 1; k <= K; ++k)
    for (int m = 1; m <= N * N; ++m) c.known.response[k][m] = {0.0, 0.0};
  fit_groups(false, N, c.known.response, c.known.frequencies, K, c.lp, c.bp, c.hp, c.ap);
  EXPECT_EQ(largest_residue(c.lp, N) + largest_residue(c.bp, N) + largest_residue(c.ap, N), 0.0);
}

TEST(IdentifyResidues, NaNPositionGetsZeroResiduesOthersUnaffected) {
  const int N = 2, K = 30;
  NoisyCase clean = noisy_case(N, 5, K, 1e-4, 9);
  NoisyCase dirty = noisy_case(N, 5, K, 1e-4, 9);
  dirty.known.response[4][2].re = std::numeric_limits<double>::quiet_NaN();
  fit_groups(false, N, clean.known.response, clean.known.frequencies, K, clean.lp, clean.bp,
             clean.hp, clean.ap);
  fit_groups(false, N, dirty.known.response, dirty.known.frequencies, K, dirty.lp, dirty.bp,
             dirty.hp, dirty.ap);
  for (int p = 1; p <= dirty.bp.count; ++p) {
    EXPECT_TRUE(dirty.bp.residues[p][2] == (Complex{0.0, 0.0}));
    for (int m : {1, 3, 4}) EXPECT_TRUE(dirty.bp.residues[p][m] == clean.bp.residues[p][m]);
  }
}

struct DegenerateRow {
  const char* name;
  int K;
  bool duplicate;  // every frequency twice
  bool dc;         // the first sample at 0 Hz
};

class IdentifyResiduesDegenerate : public ::testing::TestWithParam<DegenerateRow> {};

TEST_P(IdentifyResiduesDegenerate, ReturnsFiniteResidues) {
  const DegenerateRow row = GetParam();
  const int N = 2;
  NoisyCase c = noisy_case(N, 5, row.K, 0.0, 13);
  if (row.duplicate)
    for (int k = 2; k <= row.K; k += 2) {
      c.known.frequencies[k] = c.known.frequencies[k - 1];
      for (int m = 1; m <= N * N; ++m) c.known.response[k][m] = c.known.response[k - 1][m];
    }
  if (row.dc) c.known.frequencies[1] = {0.0, 0.0};
  fit_groups(false, N, c.known.response, c.known.frequencies, row.K, c.lp, c.bp, c.hp, c.ap);
  for (const PoleGroup* g : {&c.lp, &c.bp, &c.hp, &c.ap})
    for (int p = 1; p <= g->count; ++p)
      for (int m = 1; m <= N * N; ++m) {
        EXPECT_TRUE(std::isfinite(g->residues[p][m].re) && std::isfinite(g->residues[p][m].im));
      }
}

INSTANTIATE_TEST_SUITE_P(Cases, IdentifyResiduesDegenerate,
                         ::testing::Values(DegenerateRow{"one_frequency", 1, false, false},
                                           DegenerateRow{"duplicates", 20, true, false},
                                           DegenerateRow{"dc_sample", 20, false, true}),
                         [](const auto& row_info) { return std::string(row_info.param.name); });

// Unknowns N²(P + 2) + P + 1 against 2·nf·N² equations, by hand.
TEST(LeastSquares, LargestDeterminedOrderCountsUnknownsAgainstEquations) {
  EXPECT_EQ(largest_determined_order(1, 1), 0);                // 2 equations: D and E only
  EXPECT_EQ(largest_determined_order(1, 2), 0);                // 4 equations, order 1 needs 4 + 2
  EXPECT_EQ(largest_determined_order(1, 3), 1);                // 6 = 3 + 2 + 1
  EXPECT_EQ(largest_determined_order(2, 2), 1);                // 16 >= 4·3 + 2, not 4·4 + 3
  EXPECT_EQ(largest_determined_order(4, 1591), 2992);          // 17·2992 + 33 <= 50912
  EXPECT_EQ(largest_determined_order(46340, 100000), 199997);  // no overflow
}

}  // namespace
}  // namespace tesk
