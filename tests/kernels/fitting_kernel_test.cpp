/*
 * Tests pole-relocation fitting on synthetic multiport responses whose poles and residues are
 * known beforehand. A generated model supplies target samples, the fit rebuilds a model from those
 * samples alone, and the checks compare poles, residues or response error. Other cases drive the
 * starting-pole placement and the single iteration directly, so that the full fit can be replayed
 * by hand. Arrays count from 1, and an N×N matrix is stored flat with entry (i, j) at (i − 1)·N +
 * j. Solver form and thread count are process-wide settings, so the cases that change them set
 * them back before they end.
 */
#include "kernels/fitting_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/least_squares.h"
#include "model/measures.h"
#include "model/parallel_for.h"
#include "support/known_model.h"

namespace tesk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double magnitude(Complex x) {
  return std::sqrt(squared_modulus(x));
}

struct Fit {
  Macromodel model;
};

SampledTarget sampled(const testing::KnownModel& known) {
  return {known.N, known.nf, known.response, known.frequencies};
}

// The groups a selector string such as "LB-A" names.
GroupSelection groups_of(const char selectors[4]) {
  // Each letter counts only in its own place, in the order L, B, H, A, and any other character
  // switches that group off: "LB-A" gives {true, true, false, true}. The array parameter is really
  // a pointer, so the string must hold at least four characters.
  return {selectors[0] == 'L', selectors[1] == 'B', selectors[2] == 'H', selectors[3] == 'A'};
}

Fit fit(const testing::KnownModel& known, const char selectors[4], int P, int I, bool corrected) {
  Fit f;
  f.model.port_count = known.N;
  const PassivityCorrection correction =
      corrected ? PassivityCorrection::all() : PassivityCorrection{};
  fit_by_pole_relocation(sampled(known), {P, I, groups_of(selectors), correction}, f.model);
  return f;
}

// Measures against the stored response, not against known.model, so noise or edits that a test
// puts into the response count towards the error.
double relative_error(const testing::KnownModel& known, const Macromodel& model) {
  const ComplexMatrix response = model_response(model, known.frequencies, known.nf);
  return testing::relative_rms_error(known.N, known.response, response, known.nf);
}

// The poles of a model: low-pass poles and the first members of pairs.
std::vector<Complex> poles_of(const Macromodel& model) {
  std::vector<Complex> poles;
  for (int q = 1; q <= model.lp.count; ++q) poles.push_back(model.lp.poles[q]);
  // Pairs occupy neighbouring slots, so a step of 2 visits one member of each: a count of 6 reads
  // slots 1, 3 and 5. High-pass poles are not collected, and a test that needs them must check
  // them itself.
  for (int q = 1; q <= model.bp.count; q += 2) poles.push_back(model.bp.poles[q]);
  return poles;
}

// Matches by distance, so the two lists may be in different orders. The tolerance scales with the
// true pole: at 1e-6, a pole of magnitude 10 may be off by 1e-5. A size mismatch ends only this
// helper, and the calling test goes on.
void expect_same_poles(const std::vector<Complex>& found, const std::vector<Complex>& truth,
                       double relative) {
  ASSERT_EQ(found.size(), truth.size());
  for (Complex p : truth) {
    double nearest = std::numeric_limits<double>::infinity();
    for (Complex q : found) nearest = std::min(nearest, magnitude(p - q));
    EXPECT_LE(nearest, relative * magnitude(p)) << "pole " << p.re << " " << p.im;
  }
}

// Gives every band-pass residue an imaginary part (the pair's second member
// stays the conjugate) and recomputes the response.
void add_imaginary_parts(testing::KnownModel& known, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> uniform(-0.5, 0.5);
  const int N = known.N;
  PoleGroup& bp = known.model.bp;
  for (int q = 1; q <= bp.count; q += 2) {
    for (int i = 1; i <= N; ++i)
      for (int j = i; j <= N; ++j) {
        // The imaginary part is at most half the size of the real part. The same value goes to (i,
        // j) and (j, i), which keeps a symmetric residue matrix symmetric; for N = 2 these are
        // positions 2 and 3. On the diagonal both writes hit the same entry.
        const double im = uniform(engine) * std::abs(bp.residues[q][(i - 1) * N + j].re);
        bp.residues[q][(i - 1) * N + j].im = im;
        bp.residues[q][(j - 1) * N + i].im = im;
      }
    for (int m = 1; m <= N * N; ++m) bp.residues[q + 1][m] = conjugate(bp.residues[q][m]);
  }
  known.response = model_response(known.model, known.frequencies, known.nf);
}

// ---------------------------------------------------------------------------
// Recovery of known models.

struct RecoveryRow {
  int N, order, K;
  bool imaginary_residues;  // then with the correction switches 0
};

class Recovery : public ::testing::TestWithParam<RecoveryRow> {};

TEST_P(Recovery, RecoversKnownModel) {
  const RecoveryRow row = GetParam();
  testing::KnownModel known = testing::make_known_model(row.N, row.order, row.K, 0.01, 1.0, 5);
  if (row.imaginary_residues) add_imaginary_parts(known, 6);
  // The correction is off for rows with imaginary residue parts, because it may change such
  // residues and the fit could then not return to the known model. The iteration count is one more
  // than the order, so order 7 runs 8 iterations.
  const Fit f = fit(known, "LB-A", row.order, row.order + 1, !row.imaginary_residues);
  EXPECT_LE(relative_error(known, f.model), 1e-8);
  expect_same_poles(poles_of(f.model), poles_of(known.model), 1e-6);
  // The constant and the slope share one all-pass entry, hence a count of 1 and not 2. The
  // high-pass group stays empty because its selector is a dash.
  EXPECT_EQ(f.model.ap.count, 1);
  EXPECT_EQ(f.model.hp.count, 0);
}

INSTANTIATE_TEST_SUITE_P(KnownModels, Recovery,
                         ::testing::Values(RecoveryRow{1, 7, 100, false},
                                           RecoveryRow{4, 7, 100, false},
                                           RecoveryRow{1, 5, 60, false},  // one step per pole
                                           RecoveryRow{4, 9, 120, true},
                                           RecoveryRow{1, 7, 100, true}));

// ---------------------------------------------------------------------------
// Starting poles.

// The starting poles read only the frequencies of the target.
const ComplexMatrix no_values;

// Stores Hz in the imaginary part and moves from the vector's base 0 to base 1, so hz[0] becomes
// f[1].
ComplexVector frequencies_of(std::vector<double> hz) {
  ComplexVector f = fcvector(1, static_cast<int>(hz.size()));
  for (std::size_t k = 0; k < hz.size(); ++k) f[static_cast<int>(k) + 1] = {0.0, hz[k]};
  return f;
}

TEST(PlaceStartingPoles, PairsSpreadFromFirstToLastSample) {
  const ComplexVector f = frequencies_of({0.1, 0.4, 0.7, 1.0});
  Macromodel m;
  PoleGroup &lp = m.lp, &bp = m.bp;
  place_starting_poles({1, 4, no_values, f}, 4, m);
  EXPECT_EQ(lp.count, 0);
  ASSERT_EQ(bp.count, 4);
  // Poles are in rad/s while samples are in Hz. Four poles make two pairs, which land on the end
  // samples 0.1 and 1.0; the inner samples 0.4 and 0.7 are not used. The real part is a thousandth
  // of the imaginary part, with a negative sign.
  const double b1 = kTwoPi * 0.1, b2 = kTwoPi * 1.0;
  EXPECT_DOUBLE_EQ(bp.poles[1].im, b1);
  EXPECT_DOUBLE_EQ(bp.poles[1].re, -0.001 * b1);
  EXPECT_DOUBLE_EQ(bp.poles[3].im, b2);
  EXPECT_DOUBLE_EQ(bp.poles[3].re, -0.001 * b2);
  EXPECT_TRUE(bp.poles[2] == conjugate(bp.poles[1]));
  EXPECT_TRUE(bp.poles[4] == conjugate(bp.poles[3]));
  EXPECT_EQ(bp.residues.rows(), 4);  // zero-filled
  EXPECT_TRUE(bp.residues[3][1] == (Complex{0.0, 0.0}));
}

TEST(PlaceStartingPoles, OddCountAddsOneRealPoleNearDc) {
  const ComplexVector f = frequencies_of({0.1, 1.0});
  Macromodel m;
  PoleGroup &lp = m.lp, &bp = m.bp;
  place_starting_poles({1, 2, no_values, f}, 1, m);
  ASSERT_EQ(lp.count, 1);
  EXPECT_TRUE(lp.poles[1] == (Complex{-1e-5, 0.0}));
  EXPECT_EQ(bp.count, 0);
  // The same model is reused on purpose: going from 1 to 5 to 0 poles shows that a new placement
  // replaces the earlier groups. Five poles split into one real pole and two pairs.
  place_starting_poles({1, 2, no_values, f}, 5, m);
  EXPECT_EQ(lp.count, 1);
  EXPECT_EQ(bp.count, 4);
  place_starting_poles({1, 2, no_values, f}, 0, m);
  EXPECT_EQ(lp.count + bp.count, 0);
}

TEST(PlaceStartingPoles, DcSampleIsSkipped) {
  // A pair at 0 ± j0 would make every basis value at DC 0/0.
  const ComplexVector f = frequencies_of({0.0, 0.25, 0.5, 1.0});
  Macromodel m;
  const PoleGroup& bp = m.bp;
  place_starting_poles({1, 4, no_values, f}, 2, m);
  ASSERT_EQ(bp.count, 2);
  EXPECT_DOUBLE_EQ(bp.poles[1].im, kTwoPi * 0.25);
  // With no sample above 0 Hz there is no frequency to place a pair on, yet the poles must still
  // be finite and off the real axis.
  const ComplexVector dc_only = frequencies_of({0.0});
  place_starting_poles({1, 1, no_values, dc_only}, 4, m);
  ASSERT_EQ(bp.count, 4);
  for (int q = 1; q <= 4; ++q) EXPECT_TRUE(std::isfinite(bp.poles[q].im) && bp.poles[q].im != 0);
}

TEST(FitByPoleRelocation, DcSampleInTheBandStillRecoversTheModel) {
  testing::KnownModel known = testing::make_known_model(2, 5, 61, 0.0, 1.0, 8);
  const Fit f = fit(known, "LB-A", 5, 6, true);
  EXPECT_LE(relative_error(known, f.model), 1e-8);
}

// ---------------------------------------------------------------------------
// Selectors and the all-pass-only fit.

TEST(FitByPoleRelocation, NoPolesFitsOnlyTheAllPassEntry) {
  const int N = 2, K = 10;
  testing::KnownModel known = testing::make_known_model(N, 0, K, 0.1, 1.0, 3);
  // With no poles there is nothing to relocate, and the all-pass entry is a plain linear fit, so
  // one iteration reaches rounding level although all four selectors are on.
  const Fit f = fit(known, "LBHA", 0, 1, true);
  EXPECT_EQ(f.model.lp.count + f.model.bp.count + f.model.hp.count, 0);
  ASSERT_EQ(f.model.ap.count, 1);
  for (int m = 1; m <= N * N; ++m) {
    EXPECT_NEAR(f.model.ap.residues[1][m].re, known.model.ap.residues[1][m].re, 1e-13);
    EXPECT_NEAR(f.model.ap.residues[1][m].im, known.model.ap.residues[1][m].im, 1e-13);
  }
}

TEST(FitByPoleRelocation, LowPassAndHighPassShareTheRealPoles) {
  // Data R/(s − p) + R·s/(s − p): one real pole carrying both kinds. The
  // constant term stays out of the fit: with it, s/(s − p) = 1 + p/(s − p)
  // would make the columns dependent.
  const int N = 2, K = 40;
  testing::KnownModel known = testing::make_known_model(N, 1, K, 0.01, 1.0, 4);
  // Copying the whole group gives the high-pass term the same pole and the same R. The response
  // must be recomputed after both this copy and the removal of the all-pass group, or the target
  // would still belong to the old model.
  copy_group(N, known.model.lp, known.model.hp);
  free_group(N, known.model.ap);
  known.response = model_response(known.model, known.frequencies, K);
  const Fit f = fit(known, "L-H-", 1, 3, true);
  EXPECT_EQ(f.model.bp.count, 0);
  EXPECT_EQ(f.model.ap.count, 0);
  ASSERT_EQ(f.model.lp.count, 1);
  ASSERT_EQ(f.model.hp.count, 1);
  // Compared exactly, since both groups should carry one and the same pole. The pole comparison
  // below does not look at the high-pass group.
  EXPECT_TRUE(f.model.hp.poles[1] == f.model.lp.poles[1]);
  expect_same_poles(poles_of(f.model), poles_of(known.model), 1e-6);
  EXPECT_LE(relative_error(known, f.model), 1e-8);
}

TEST(FitByPoleRelocation, DisabledSelectorsLeaveTheirGroupsEmpty) {
  testing::KnownModel known = testing::make_known_model(2, 5, 40, 0.01, 1.0, 4);
  // Five is odd, so the placement would include a real pole, but with L off the low-pass group
  // must still come back empty. How many pairs remain is left open.
  const Fit f = fit(known, "-B--", 5, 3, true);
  EXPECT_EQ(f.model.lp.count + f.model.hp.count + f.model.ap.count, 0);
  EXPECT_GT(f.model.bp.count, 0);
}

// ---------------------------------------------------------------------------
// The best iteration is kept.

TEST(FitByPoleRelocation, KeepsTheEarliestBestIteration) {
  const int N = 2, K = 50, P = 6, I = 5;
  testing::KnownModel known = testing::make_known_model(N, 7, K, 0.01, 1.0, 12);
  // Noise the order-6 fit cannot follow: the error no longer falls steadily.
  std::mt19937 engine(1);
  std::uniform_real_distribution<double> uniform(-0.05, 0.05);
  for (int k = 1; k <= K; ++k)
    for (int m = 1; m <= N * N; ++m)
      known.response[k][m] += Complex{uniform(engine), uniform(engine)};

  Macromodel working;
  working.port_count = N;
  // From here the test replays the fit by hand, from the same starting poles and over the same
  // number of iterations, as a reference for the single call further down.
  place_starting_poles(sampled(known), P, working);
  double best = 1e100;
  Macromodel best_model;
  best_model.port_count = N;
  for (int t = 1; t <= I; ++t) {
    // The pole and iteration counts are passed as 0: the working model already holds its poles,
    // and this loop does the counting.
    const double e = fit_iteration(sampled(known),
                                   {0, 0, groups_of("LB-A"), PassivityCorrection::all()}, working);
    // The strict comparison keeps the earlier model on a tie: errors 0.3, 0.2, 0.2 keep iteration
    // 2. The groups are copied because the next iteration overwrites the working model.
    if (e < best) {
      best = e;
      for (int g = 0; g < 4; ++g) {
        free_group(N, best_model.group(g));
        copy_group(N, working.group(g), best_model.group(g));
      }
    }
  }
  const Fit f = fit(known, "LB-A", P, I, true);
  const std::vector<Complex> a = poles_of(f.model), b = poles_of(best_model);
  ASSERT_EQ(a.size(), b.size());
  // Bit equality is expected, as both paths should run the same arithmetic in the same order. A
  // tolerance could hide the choice of a neighbouring iteration.
  for (std::size_t q = 0; q < a.size(); ++q) EXPECT_TRUE(a[q] == b[q]);
  ASSERT_EQ(f.model.ap.count, 1);
  for (int m = 1; m <= N * N; ++m)
    EXPECT_TRUE(f.model.ap.residues[1][m] == best_model.ap.residues[1][m]);
}

TEST(FitIteration, ReturnsTheErrorMeasureOfItsModel) {
  // The iteration measures its model from the residue fit's projection; it
  // is the measure of model_error, up to rounding.
  const int N = 3, K = 60;
  testing::KnownModel known = testing::make_known_model(N, 7, K, 0.01, 1.0, 17);
  add_imaginary_parts(known, 18);  // the correction then changes residues
  Macromodel working;
  working.port_count = N;
  place_starting_poles(sampled(known), 7, working);
  for (int t = 1; t <= 4; ++t) {
    const double e = fit_iteration(sampled(known), {0, 0, {}, PassivityCorrection::all()}, working);
    // The reference is computed after the iteration has updated the working model, so a returned
    // error that belonged to the model before the update would show up as a mismatch.
    const double reference = model_error(N, known.response, known.frequencies, working, 1, K);
    EXPECT_NEAR(e, reference, 1e-9 * reference) << "iteration " << t;
  }
}

TEST(FitByPoleRelocation, NoIterationKeepsWhatTheCallerGave) {
  testing::KnownModel known = testing::make_known_model(1, 3, 20, 0.01, 1.0, 2);
  Macromodel given;
  copy_group(1, known.model.bp, given.bp);
  fit_by_pole_relocation(sampled(known), {3, 0, groups_of("LB-A"), PassivityCorrection::all()},
                         given);
  EXPECT_EQ(given.bp.count, known.model.bp.count);
}

// ---------------------------------------------------------------------------
// Structured against dense, and thread counts.

TEST(FitByPoleRelocation, StructuredAndDenseFormsAgree) {
  const int N = 2, K = 40, P = 5;
  testing::KnownModel known = testing::make_known_model(N, P, K, 0.01, 1.0, 14);
  std::mt19937 engine(2);
  // The noise keeps the fit error well above rounding level; with exact data the relative
  // comparison of the two errors at the end would compare rounding noise.
  std::uniform_real_distribution<double> uniform(-1e-3, 1e-3);
  for (int k = 1; k <= K; ++k)
    for (int m = 1; m <= N * N; ++m)
      known.response[k][m] += Complex{uniform(engine), uniform(engine)};
  const Fit structured = fit(known, "LB-A", P, P + 1, true);
  set_solver_form(SolverForm::dense);
  const Fit dense = fit(known, "LB-A", P, P + 1, true);
  // Put back before the checks, because the form would otherwise stay dense for the tests that run
  // later.
  set_solver_form(SolverForm::structured);
  expect_same_poles(poles_of(structured.model), poles_of(dense.model), 1e-8);
  const double e_structured =
      model_error(N, known.response, known.frequencies, structured.model, 1, K);
  const double e_dense = model_error(N, known.response, known.frequencies, dense.model, 1, K);
  EXPECT_NEAR(e_structured, e_dense, 1e-6 * e_dense);
}

TEST(FitByPoleRelocation, SameModelForOneAndTwoThreads) {
  testing::KnownModel known = testing::make_known_model(4, 7, 60, 0.01, 1.0, 15);
  set_kernel_thread_count(1);
  const Fit one = fit(known, "LB-A", 7, 8, true);
  set_kernel_thread_count(2);
  const Fit two = fit(known, "LB-A", 7, 8, true);
  // Reset ahead of the first ASSERT, which leaves the test at once when it fails and would
  // otherwise keep two threads for later tests.
  set_kernel_thread_count(0);
  for (int g = 0; g < 4; ++g) {
    const PoleGroup& a = one.model.group(g);
    const PoleGroup& b = two.model.group(g);
    ASSERT_EQ(a.count, b.count);
    for (int p = 1; p <= a.count; ++p) {
      EXPECT_TRUE(a.poles[p] == b.poles[p]);
      for (int m = 1; m <= 16; ++m) EXPECT_TRUE(a.residues[p][m] == b.residues[p][m]);
    }
  }
}

// ---------------------------------------------------------------------------
// Degenerate input: the kernel returns, and what it returns is finite.

struct DegenerateRow {
  const char* name;
  int K, P;
  bool zero, nan, duplicate, dc_only;
};

class FitDegenerate : public ::testing::TestWithParam<DegenerateRow> {};

TEST_P(FitDegenerate, Returns) {
  const DegenerateRow row = GetParam();
  const int N = 2;
  // The target has order 5 whatever row.P asks for, so the row without poles fits a response it
  // cannot follow.
  testing::KnownModel known = testing::make_known_model(N, 5, row.K, 0.01, 1.0, 16);
  for (int k = 1; k <= row.K; ++k)
    for (int m = 1; m <= N * N; ++m) {
      if (row.zero) known.response[k][m] = {0.0, 0.0};
      // Even samples repeat the odd sample before them, so 30 samples leave 15 distinct ones.
      if (row.duplicate && k % 2 == 0) {
        known.frequencies[k] = known.frequencies[k - 1];
        known.response[k][m] = known.response[k - 1][m];
      }
    }
  // Position 4 is entry (2, 2) of the 2×2 matrix. Sample 2 must exist, so a row with this flag
  // needs K of at least 2. It is set after the loop so that the loop cannot overwrite it.
  if (row.nan) known.response[2][4].re = kNaN;
  if (row.dc_only) known.frequencies[1] = {0.0, 0.0};
  // With all groups on, a shared real pole makes the columns dependent, since s/(s − p) = 1 + p/(s
  // − p). The solve therefore meets a rank-deficient system on top of the row's own defect.
  const Fit f = fit(known, "LBHA", row.P, row.P + 1, true);
  for (int g = 0; g < 4; ++g) {
    const PoleGroup& group = f.model.group(g);
    for (int p = 1; p <= group.count; ++p) {
      EXPECT_TRUE(std::isfinite(group.poles[p].re) && std::isfinite(group.poles[p].im));
      for (int m = 1; m <= N * N; ++m) {
        // One test covers both parts: a NaN or an infinity in either makes the sum non-finite, and
        // opposite infinities add up to NaN.
        EXPECT_TRUE(std::isfinite(group.residues[p][m].re + group.residues[p][m].im));
      }
    }
  }
  if (row.nan) {  // a NaN error never improves on the start
    EXPECT_EQ(f.model.lp.count + f.model.bp.count + f.model.hp.count + f.model.ap.count, 0);
  }
  if (row.zero) {  // the zero model is exact; compaction removes every pole
    EXPECT_EQ(f.model.lp.count + f.model.bp.count + f.model.hp.count, 0);
    EXPECT_EQ(f.model.ap.count, 1);
  }
}

// The flags are positional, in the order zero, nan, duplicate, dc_only. The one-sample rows are
// heavily underdetermined: even without the high-pass group, N²(P + 2) + P + 1 = 34 unknowns face
// 2·K·N² = 8 equations. The names become part of the gtest names, so they must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitDegenerate,
    ::testing::Values(DegenerateRow{"zero_target", 30, 5, true, false, false, false},
                      DegenerateRow{"one_frequency", 1, 5, false, false, false, false},
                      DegenerateRow{"duplicate_frequencies", 30, 5, false, false, true, false},
                      DegenerateRow{"no_poles", 30, 0, false, false, false, false},
                      DegenerateRow{"nan_in_target", 30, 5, false, true, false, false},
                      DegenerateRow{"one_dc_sample", 1, 5, false, false, false, true}),
    [](const auto& row_info) { return std::string(row_info.param.name); });

}  // namespace
}  // namespace tesk
