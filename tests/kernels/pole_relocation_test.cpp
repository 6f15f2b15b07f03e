#include "kernels/pole_relocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/fitting_kernel.h"
#include "model/parallel_for.h"
#include "support/known_model.h"

namespace tesk {
namespace {

ComplexVector vector_of(std::initializer_list<Complex> values) {
  ComplexVector v = fcvector(1, static_cast<int>(values.size()));
  int i = 1;
  for (Complex x : values) v[i++] = x;
  return v;
}

// ---------------------------------------------------------------------------
// relocate_poles: the zeros of σ and how they are sorted.
//
// With one low-pass pole p and weight c, H = p − c: the zero is p − c. With
// one pair α ± jβ and weight c_1 + j·c_2, H = [[α − 2c_1, β − 2c_2], [−β, α]]:
// trace 2x and determinant x² + y² put its zeros at x ± jy. A low-pass pole
// with weight 0 keeps its place (its row of H is untouched).

struct SortRow {
  const char* name;
  std::vector<double> lp_poles;  // low-pass poles
  std::vector<double> lp_zeros;  // the zero each is moved to
  bool pair;                     // a pair at −1 ± 2j moved to x ± jy
  double x, y;
  std::vector<double> real_expected;  // new real poles, ascending
  std::vector<Complex> pairs_expected;
  double tolerance;
};

class RelocatePolesSorting : public ::testing::TestWithParam<SortRow> {};

TEST_P(RelocatePolesSorting, SortsZerosIntoLists) {
  const SortRow row = GetParam();
  const int n_L = static_cast<int>(row.lp_poles.size());
  ComplexVector lp = fcvector(1, n_L), lp_w = fcvector(1, n_L);
  for (int q = 1; q <= n_L; ++q) {
    lp[q] = {row.lp_poles[q - 1], 0.0};
    lp_w[q] = {row.lp_poles[q - 1] - row.lp_zeros[q - 1], 0.0};
  }
  ComplexVector bp, bp_w;
  const int n_B = row.pair ? 2 : 0;
  if (row.pair) {
    const double alpha = -1.0, beta = 2.0;
    const double c1 = alpha - row.x;
    const double c2 =
        ((alpha - 2 * c1) * alpha + beta * beta - row.x * row.x - row.y * row.y) / (2 * beta);
    bp = vector_of({{alpha, beta}, {alpha, -beta}});
    bp_w = vector_of({{c1, c2}, {c1, -c2}});
  }
  Macromodel current;
  current.lp.poles = std::move(lp);
  current.lp.count = n_L;
  current.bp.poles = std::move(bp);
  current.bp.count = n_B;
  const WeightingResidues weights{std::move(lp_w), n_L, std::move(bp_w), n_B};
  RelocatedPoles out;
  out.lp_count = out.bp_count = out.hp_count = -1;
  relocate_poles(current, weights, out);
  const ComplexVector &new_lp = out.lp, &new_bp = out.bp, &new_hp = out.hp;
  const int n_lp = out.lp_count, n_bp = out.bp_count, n_hp = out.hp_count;

  ASSERT_EQ(n_lp, static_cast<int>(row.real_expected.size()));
  ASSERT_EQ(n_hp, n_lp);
  std::vector<double> reals;
  for (int q = 1; q <= n_lp; ++q) {
    EXPECT_EQ(new_lp[q].im, 0.0);
    EXPECT_TRUE(new_hp[q] == new_lp[q]);  // the same real poles in both lists
    reals.push_back(new_lp[q].re);
  }
  std::sort(reals.begin(), reals.end());
  for (std::size_t q = 0; q < reals.size(); ++q) {
    EXPECT_NEAR(reals[q], row.real_expected[q], row.tolerance);
  }
  ASSERT_EQ(n_bp, 2 * static_cast<int>(row.pairs_expected.size()));
  for (int q = 1; q <= n_bp / 2; ++q) {
    EXPECT_NEAR(new_bp[2 * q - 1].re, row.pairs_expected[q - 1].re, row.tolerance);
    EXPECT_NEAR(new_bp[2 * q - 1].im, row.pairs_expected[q - 1].im, row.tolerance);
    EXPECT_TRUE(new_bp[2 * q] == conjugate(new_bp[2 * q - 1]));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RelocatePolesSorting,
    ::testing::Values(
        SortRow{"stable_real", {-1.0}, {-3.0}, false, 0, 0, {-3.0}, {}, 1e-14},
        // Zeros −3 ± j·1e-6: below 1e-5 both count as real poles.
        SortRow{"nearly_real_pair", {}, {}, true, -3.0, 1e-6, {-3.0, -3.0}, {}, 1e-5},
        // Just above the threshold: a pair with its tiny imaginary part.
        SortRow{"narrow_pair", {}, {}, true, -1.0, 2e-5, {}, {{-1.0, 2e-5}}, 1e-9},
        // Unstable zeros are mirrored into the left half-plane, not dropped.
        SortRow{"unstable_real_mirrored", {-1.0}, {2.0}, false, 0, 0, {-2.0}, {}, 1e-14},
        SortRow{"unstable_pair_mirrored", {}, {}, true, 1.0, 5.0, {}, {{-1.0, 5.0}}, 1e-12},
        // A resonance at 1e10 rad/s or above is no pole of a normalised band.
        SortRow{"resonance_too_high", {}, {}, true, -1.0, 2e10, {}, {}, 0.0},
        SortRow{"real_and_pair", {-7.0}, {-7.0}, true, 1.0, 5.0, {-7.0}, {{-1.0, 5.0}}, 1e-12}),
    [](const auto& row_info) { return std::string(row_info.param.name); });

TEST(RelocatePoles, NoPolesLeavesOutputsAsTheyWere) {
  RelocatedPoles out;
  out.lp = vector_of({{-4.0, 0.0}});
  out.lp_count = 1;
  out.hp_count = 7;
  relocate_poles(Macromodel{}, WeightingResidues{}, out);
  EXPECT_EQ(out.lp_count, 1);
  EXPECT_EQ(out.hp_count, 7);
  EXPECT_EQ(out.lp[1].re, -4.0);
}

// ---------------------------------------------------------------------------
// identify_weighting_function.

struct Case {
  testing::KnownModel known;
  PoleGroup lp, bp, hp, ap;
};

// Data of a known model (plus noise); the fit's poles either the true ones or
// the kernel's starting poles for the same order, with one high-pass term and
// the all-pass entry.
Case make_case(int N, int order, int K, double noise, bool true_poles, std::uint32_t seed) {
  Case c{testing::make_known_model(N, order, K, 0.02, 1.0, seed), {}, {}, {}, {}};
  std::mt19937 engine(seed + 1);
  std::uniform_real_distribution<double> uniform(-noise, noise);
  for (int k = 1; k <= K; ++k)
    for (int m = 1; m <= N * N; ++m)
      c.known.response[k][m] += Complex{uniform(engine), uniform(engine)};
  if (true_poles) {
    copy_group(N, c.known.model.lp, c.lp);
    copy_group(N, c.known.model.bp, c.bp);
  } else {
    Macromodel start;
    place_starting_poles({N, K, c.known.response, c.known.frequencies}, order, start);
    c.lp = std::move(start.lp);
    c.bp = std::move(start.bp);
  }
  // A high-pass term on a real pole of its own (on a low-pass pole it would
  // be a combination of that pole's column and the constant column).
  c.hp.count = 1;
  c.hp.poles = fcvector(1, 1);
  c.hp.poles[1] = {-3.0, 0.0};
  c.hp.residues = fcmatrix(1, 1, 1, N * N);
  c.ap.count = 1;
  c.ap.poles = fcvector(1, 1);
  c.ap.residues = fcmatrix(1, 1, 1, N * N);
  return c;
}

// A model of the case's four groups (copies).
Macromodel model_of(const Case& c) {
  const int N = c.known.N;
  Macromodel model;
  model.port_count = N;
  copy_group(N, c.lp, model.lp);
  copy_group(N, c.bp, model.bp);
  copy_group(N, c.hp, model.hp);
  copy_group(N, c.ap, model.ap);
  return model;
}

using Weights = WeightingResidues;

Weights weights_of(const Case& c, int N, bool dense) {
  Weights w;
  const SampledTarget sampled{N, c.known.nf, c.known.response, c.known.frequencies};
  if (dense) {
    identify_weighting_function_dense(sampled, model_of(c), w);
  } else {
    identify_weighting_function(sampled, model_of(c), w);
  }
  return w;
}

struct Poles {
  std::vector<Complex> all;  // real poles, then the first members of pairs
};

Poles relocated(const Case& c, const Weights& w) {
  RelocatedPoles out;
  relocate_poles(model_of(c), w, out);
  Poles p;
  for (int q = 1; q <= out.lp_count; ++q) p.all.push_back(out.lp[q]);
  for (int q = 1; q <= out.bp_count; q += 2) p.all.push_back(out.bp[q]);
  return p;
}

double magnitude(Complex x) {
  return std::sqrt(squared_modulus(x));
}

// Every pole of `a` has one of `b` within `relative` of its magnitude, and
// the counts agree.
void expect_same_poles(const std::vector<Complex>& a, const std::vector<Complex>& b,
                       double relative) {
  ASSERT_EQ(a.size(), b.size());
  for (Complex p : a) {
    double nearest = std::numeric_limits<double>::infinity();
    for (Complex q : b) nearest = std::min(nearest, magnitude(p - q));
    EXPECT_LE(nearest, relative * magnitude(p)) << p.re << " " << p.im;
  }
}

TEST(IdentifyWeightingFunction, TruePolesNeedNoWeightingAndStayInPlace) {
  const int N = 2, K = 80;
  const Case c = make_case(N, 5, K, 0.0, true, 21);
  const Weights w = weights_of(c, N, false);
  ASSERT_EQ(w.lp_count, 1);
  ASSERT_EQ(w.bp_count, 4);
  // σ = 1 exactly fits: every weight vanishes to the rounding of a system
  // whose entries are of order one (the poles are of order 1..6 rad/s).
  for (int q = 1; q <= w.lp_count; ++q) EXPECT_LT(magnitude(w.lp[q]), 1e-9);
  for (int q = 1; q <= w.bp_count; ++q) EXPECT_LT(magnitude(w.bp[q]), 1e-9);
  std::vector<Complex> truth = {c.known.model.lp.poles[1], c.known.model.bp.poles[1],
                                c.known.model.bp.poles[3]};
  expect_same_poles(relocated(c, w).all, truth, 1e-8);
}

struct FormRow {
  int N, order, K;
  double noise;
  bool true_poles;
};

class WeightingStructuredAgainstDense : public ::testing::TestWithParam<FormRow> {};

TEST_P(WeightingStructuredAgainstDense, SameWeightsAndPoles) {
  const FormRow row = GetParam();
  const Case c = make_case(row.N, row.order, row.K, row.noise, row.true_poles, 31);
  const Weights structured = weights_of(c, row.N, false);
  const Weights dense = weights_of(c, row.N, true);
  ASSERT_EQ(structured.lp_count, dense.lp_count);
  ASSERT_EQ(structured.bp_count, dense.bp_count);
  expect_same_poles(relocated(c, structured).all, relocated(c, dense).all, 1e-8);
}

INSTANTIATE_TEST_SUITE_P(Cases, WeightingStructuredAgainstDense,
                         ::testing::Values(FormRow{1, 5, 60, 0.0, false},
                                           FormRow{3, 7, 50, 1e-3, false},
                                           FormRow{2, 6, 40, 0.1, false},
                                           FormRow{4, 5, 30, 1e-6, true}));

TEST(IdentifyWeightingFunction, ReadsOnlyDiagonalEntriesAndIgnoresThreadCount) {
  const int N = 3, K = 40;
  Case c = make_case(N, 6, K, 1e-3, false, 41);
  set_kernel_thread_count(1);
  const Weights one = weights_of(c, N, false);
  for (int k = 1; k <= K; ++k) c.known.response[k][2] = {1e3, -7.0};  // off the diagonal
  set_kernel_thread_count(2);
  const Weights two = weights_of(c, N, false);
  set_kernel_thread_count(0);
  ASSERT_EQ(one.bp_count, two.bp_count);
  for (int q = 1; q <= one.bp_count; ++q) EXPECT_TRUE(one.bp[q] == two.bp[q]);
}

// A reciprocal S table is relocated by its distinct entries, each pair of
// transposed ones folded into one. The poles must be those of every entry
// weighed one by one: the same table with one transposed pair set 1e-8
// apart, which is no longer reciprocal and is weighed entry by entry.
TEST(IdentifyWeightingFunction, FoldsAReciprocalScatteringTableIntoTheSamePoles) {
  const int N = 3, K = 50;
  const Case c = make_case(N, 7, K, 0.0, false, 61);
  Case apart = make_case(N, 7, K, 0.0, false, 61);
  for (int k = 1; k <= K; ++k) {
    const Complex v = apart.known.response[k][2];
    apart.known.response[k][2] = {v.re * (1.0 + 1e-8), v.im * (1.0 + 1e-8)};
  }
  auto scattering_weights = [&](const Case& of) {
    Weights w;
    const SampledTarget sampled{N, K, of.known.response, of.known.frequencies, true};
    identify_weighting_function(sampled, model_of(of), w);
    return w;
  };
  const Weights folded = scattering_weights(c);
  const Weights one_by_one = scattering_weights(apart);
  ASSERT_EQ(folded.bp_count, one_by_one.bp_count);
  expect_same_poles(relocated(c, folded).all, relocated(apart, one_by_one).all, 1e-6);
}

struct DegenerateRow {
  const char* name;
  int K;
  bool zero, nan, duplicate;
};

class WeightingDegenerate : public ::testing::TestWithParam<DegenerateRow> {};

TEST_P(WeightingDegenerate, ReturnsFiniteWeights) {
  const DegenerateRow row = GetParam();
  const int N = 2;
  Case c = make_case(N, 5, row.K, 0.0, false, 51);
  for (int k = 1; k <= row.K; ++k)
    for (int m = 1; m <= N * N; ++m) {
      if (row.zero) c.known.response[k][m] = {0.0, 0.0};
      if (row.duplicate && k % 2 == 0) {
        c.known.frequencies[k] = c.known.frequencies[k - 1];
        c.known.response[k][m] = c.known.response[k - 1][m];
      }
    }
  if (row.nan) c.known.response[row.K][1].im = std::numeric_limits<double>::quiet_NaN();
  for (bool dense : {false, true}) {
    const Weights w = weights_of(c, N, dense);
    EXPECT_EQ(w.lp_count, 1);
    EXPECT_EQ(w.bp_count, 4);
    for (int q = 1; q <= w.lp_count; ++q) EXPECT_TRUE(std::isfinite(w.lp[q].re));
    for (int q = 1; q <= w.bp_count; ++q) EXPECT_TRUE(std::isfinite(w.bp[q].re + w.bp[q].im));
    for (Complex p : relocated(c, w).all) EXPECT_TRUE(p.re <= 0.0) << (dense ? "dense" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WeightingDegenerate,
                         ::testing::Values(DegenerateRow{"zero_target", 30, true, false, false},
                                           DegenerateRow{"nan_in_target", 30, false, true, false},
                                           DegenerateRow{"one_frequency", 1, false, false, false},
                                           DegenerateRow{"duplicates", 30, false, false, true}),
                         [](const auto& row_info) { return std::string(row_info.param.name); });

}  // namespace
}  // namespace tesk
