#include "engine/passivity_enforcement.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "model/parallel_for.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "support/non_passive_model.h"

namespace tesk {
namespace {

using testing::KnownModel;
using testing::make_known_model;

Macromodel copy_of(const Macromodel& model) {
  Macromodel copy;
  copy.port_count = model.port_count;
  for (int g = 0; g < 4; ++g) copy_group(model.port_count, model.group(g), copy.group(g));
  return copy;
}

double error_against(const KnownModel& known, const Macromodel& model) {
  const ComplexMatrix response = model_response(model, known.frequencies, known.nf);
  return testing::relative_rms_error(known.N, known.response, response, known.nf);
}

bool same_poles(const Macromodel& a, const Macromodel& b) {
  for (int g = 0; g < 3; ++g) {
    if (a.group(g).count != b.group(g).count) return false;
    for (int k = 1; k <= a.group(g).count; ++k) {
      if (a.group(g).poles[k].re != b.group(g).poles[k].re ||
          a.group(g).poles[k].im != b.group(g).poles[k].im) {
        return false;
      }
    }
  }
  return true;
}

TEST(PassivityEnforcement, LeavesAPassiveModelAsItIs) {
  const KnownModel known = make_known_model(3, 9, 200, 1e7, 1e9, 5);
  Macromodel model = copy_of(known.model);
  const EnforcementResult result = make_passive(model, known.frequencies, known.nf);
  EXPECT_EQ(result.outcome, EnforcementOutcome::kAlreadyPassive);
  EXPECT_EQ(result.iterations, 0);
  EXPECT_EQ(error_against(known, model), 0.0);
  EXPECT_EQ(enforcement_verdict(result), "passive (proven)");
}

struct PerturbedCase {
  int N;
  int order;
  std::vector<int> pairs;  // band-pass pairs lowered below passivity
  unsigned seed;
};

class PerturbedModel : public ::testing::TestWithParam<PerturbedCase> {};

// A known passive model with residues lowered in narrow bands: the enforced
// model is proven passive, keeps its poles and is at most twice as far from
// the true response as the perturbed one.
TEST_P(PerturbedModel, ComesOutPassiveAndCloseToTheTruth) {
  const PerturbedCase c = GetParam();
  const KnownModel known = make_known_model(c.N, c.order, 300, 1e7, 1e10, c.seed);
  Macromodel model = copy_of(known.model);
  testing::lower_pair_residues(model, c.pairs, 1.5);
  const double perturbation = error_against(known, model);
  ASSERT_FALSE(check_passivity(model, known.frequencies, known.nf).passive);

  const EnforcementResult result = make_passive(model, known.frequencies, known.nf);
  EXPECT_FALSE(result.before.passive);
  EXPECT_EQ(result.outcome, EnforcementOutcome::kEnforced) << enforcement_verdict(result);
  EXPECT_TRUE(result.after.passive);
  const PassivityReport again = check_passivity(model, known.frequencies, known.nf);
  EXPECT_TRUE(again.passive) << passivity_details(again);
  EXPECT_TRUE(same_poles(model, known.model));
  EXPECT_LE(error_against(known, model), 2.0 * perturbation)
      << "perturbation " << perturbation << ", " << enforcement_verdict(result);
  EXPECT_EQ(enforcement_verdict(result).rfind("passive (proven) after enforcement (", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PerturbedModel,
                         ::testing::Values(PerturbedCase{2, 8, {2}, 3},
                                           PerturbedCase{4, 17, {3, 6}, 17},
                                           PerturbedCase{6, 20, {1, 5, 9}, 23}));

// One iteration is not enough for a model lowered in three bands: the run
// says so and does not call the model passive.
TEST(PassivityEnforcement, SaysSoWhenTheIterationLimitIsReached) {
  const KnownModel known = make_known_model(4, 17, 300, 1e7, 1e10, 17);
  Macromodel model = copy_of(known.model);
  testing::lower_pair_residues(model, {2, 4, 7}, 3.0);
  EnforcementSettings settings;
  settings.max_iterations = 1;
  settings.margin_fraction = 1e-2;  // far above what one linear step reaches
  const EnforcementResult result = make_passive(model, known.frequencies, known.nf, settings);
  if (result.outcome == EnforcementOutcome::kFailed) {
    EXPECT_FALSE(result.after.passive);
    EXPECT_EQ(
        enforcement_verdict(result).rfind("not passive after 1 iteration of enforcement: ", 0), 0u)
        << enforcement_verdict(result);
  } else {
    // One step sufficed after all; the check must then agree.
    EXPECT_TRUE(check_passivity(model, known.frequencies, known.nf).passive);
  }
}

// A known passive model whose constant D is lowered along its weakest
// direction so that H(∞) = 2·D has a small negative eigenvalue: every pole's
// term adds a non-negative real part that fades above the band, so the model
// is non-passive only there. The repair must not cost the band: the enforced
// model is passive and no farther from the truth than the lowered one.
TEST(PassivityEnforcement, RepairsAViolationFarAboveTheBandWithoutCostingTheBand) {
  constexpr double kHighHz = 1e9;
  const KnownModel known = make_known_model(3, 9, 200, 1e7, kHighHz, 5);
  const int N = known.N;
  Macromodel model = copy_of(known.model);
  ASSERT_EQ(model.ap.count, 1);
  Eigen::MatrixXd d(N, N);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) d(i, j) = model.ap.residues[1][i * N + j + 1].re;
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(0.5 * (d + d.transpose()));
  const double weakest = solver.eigenvalues()(0);
  ASSERT_GT(weakest, 0.0);
  const Eigen::VectorXd v = solver.eigenvectors().col(0);
  // D − 1.02·weakest·vvᵀ: H(∞) has the eigenvalue −0.04·weakest.
  const Eigen::MatrixXd lowered = d - 1.02 * weakest * v * v.transpose();
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) model.ap.residues[1][i * N + j + 1].re = lowered(i, j);
  }
  const double perturbation = error_against(known, model);
  const PassivityReport lowered_check = check_passivity(model, known.frequencies, known.nf);
  ASSERT_FALSE(lowered_check.passive);
  ASSERT_GT(lowered_check.worst_frequency_hz, 10.0 * kHighHz) << passivity_details(lowered_check);
  for (int k = 1; k <= known.nf; ++k) {
    ASSERT_GE(hermitian_part_eigenvalues(model, known.frequencies[k].im)[0], 0.0);
  }

  const EnforcementResult result = make_passive(model, known.frequencies, known.nf);
  EXPECT_EQ(result.outcome, EnforcementOutcome::kEnforced) << enforcement_verdict(result);
  const PassivityReport again = check_passivity(model, known.frequencies, known.nf);
  EXPECT_TRUE(again.passive) << passivity_details(again);
  EXPECT_TRUE(same_poles(model, known.model));
  EXPECT_LE(error_against(known, model), perturbation)
      << "perturbation " << perturbation << ", " << enforcement_verdict(result);
}

// A one-port fitted to a narrow band far from DC, 75 to 110 GHz (201 points),
// the way such fits come out: a resonance in the band, a constant, and a pair
// far below the band at 1.8 GHz (Q 20, peak 40 S against about 0.06 S in the
// band) whose complex residue a·(1 + 0.2j) makes the real part dip to about
// −0.4 S below its resonance, so the model is not passive there alone. A
// repair by hand, the residue made real (every term then has a non-negative
// real part), moves the band by 2·Im r·β/|(s − p)(s − p̄)|, about 3e-3 of the
// band's response. Enforcement must do at least as well: a change counted in
// siemens at the 40 S peak would rather move the band.
TEST(PassivityEnforcement, RepairsAHugeResponseBelowANarrowBandCheaply) {
  constexpr int kNf = 201;
  ComplexVector frequencies = fcvector(1, kNf);
  for (int k = 1; k <= kNf; ++k) frequencies[k] = {0.0, 75e9 + 35e9 * (k - 1) / (kNf - 1)};
  const double beta_low = kTwoPi * 1.8e9;
  const double alpha_low = beta_low / 40.0;
  const double a = 40.0 * alpha_low;  // peak a/α = 40 S
  const double beta_band = kTwoPi * 90e9;
  const double alpha_band = beta_band / 10.0;
  Macromodel model = testing::model_of(
      1, PoleGroup{},
      testing::hand_band_pass(1, {{{-alpha_low, beta_low}, {{a, 0.2 * a}}},
                                  {{-alpha_band, beta_band}, {{0.02 * alpha_band, 0.0}}}}),
      PoleGroup{}, testing::hand_group(1, {{{0.0, 0.0}, {{0.02, 0.0}}}}));
  const PassivityReport fitted_check = check_passivity(model, frequencies, kNf);
  ASSERT_FALSE(fitted_check.passive);
  ASSERT_LT(fitted_check.worst_frequency_hz, 10e9) << passivity_details(fitted_check);
  const ComplexMatrix fitted = model_response(model, frequencies, kNf);

  Macromodel by_hand = copy_of(model);
  by_hand.bp.residues[1][1].im = 0.0;
  by_hand.bp.residues[2][1].im = 0.0;
  ASSERT_TRUE(check_passivity(by_hand, frequencies, kNf).passive);
  const double hand_change =
      testing::relative_rms_error(1, fitted, model_response(by_hand, frequencies, kNf), kNf);

  const EnforcementResult result = make_passive(model, frequencies, kNf);
  ASSERT_EQ(result.outcome, EnforcementOutcome::kEnforced) << enforcement_verdict(result);
  EXPECT_TRUE(check_passivity(model, frequencies, kNf).passive);
  const double change =
      testing::relative_rms_error(1, fitted, model_response(model, frequencies, kNf), kNf);
  EXPECT_LE(change, hand_change) << "by hand " << hand_change;
}

// A negative s-term capacitance is lifted to zero (its symmetric part).
TEST(PassivityEnforcement, ClearsANegativeSlope) {
  const KnownModel known = make_known_model(2, 4, 100, 1e7, 1e9, 7);
  Macromodel model = copy_of(known.model);
  ASSERT_EQ(model.ap.count, 1);
  for (int m = 1; m <= 4; ++m) model.ap.residues[1][m].im = 0.0;
  model.ap.residues[1][1].im = -1e-12;  // -1 pF from port 1 to ground
  const EnforcementResult result = make_passive(model, known.frequencies, known.nf);
  ASSERT_TRUE(result.before.negative_slope);
  EXPECT_EQ(result.outcome, EnforcementOutcome::kEnforced) << enforcement_verdict(result);
  EXPECT_GE(model.ap.residues[1][1].im, -1e-24);
}

// A non-reciprocal capacitance, E12 = −E21 = e, whose violation starts at
// ω = g/e, far above the grid's top (ten times the band): the grid passes
// the model, the report before enforcement must not, and the repair (E made
// symmetric) proves it passive.
TEST(PassivityEnforcement, FindsAndClearsAViolationBeyondTheGrid) {
  const KnownModel known = make_known_model(2, 4, 100, 1e7, 1e9, 7);
  Macromodel model = copy_of(known.model);
  ASSERT_EQ(model.ap.count, 1);
  const double g = std::min(model.ap.residues[1][1].re, model.ap.residues[1][4].re);
  ASSERT_GT(g, 0.0);
  const double e = g / (kTwoPi * 1e12);  // crossing near 1 THz
  model.ap.residues[1][2].im += e;
  model.ap.residues[1][3].im -= e;
  // The grid alone finds nothing (and proves nothing).
  ASSERT_TRUE(check_passivity(model, known.frequencies, known.nf, PassivityTests::kGridOnly)
                  .grid_bands.empty());
  const EnforcementResult result = make_passive(model, known.frequencies, known.nf);
  EXPECT_FALSE(result.before.passive);
  EXPECT_EQ(result.outcome, EnforcementOutcome::kEnforced) << enforcement_verdict(result);
  EXPECT_TRUE(check_passivity(model, known.frequencies, known.nf).passive);
}

// Lifting a negative s-term capacitance moves every sample by jω·ΔE, which
// the residues can largely give back in the band: the enforced model must be
// nearer the model as fitted than the model with the capacitance merely
// lifted (computed here by hand), and still passive.
TEST(PassivityEnforcement, GivesBackInTheBandWhatLiftingACapacitanceTook) {
  const KnownModel known = make_known_model(2, 8, 200, 1e7, 1e9, 7);
  Macromodel fitted = copy_of(known.model);
  ASSERT_EQ(fitted.ap.count, 1);
  for (int m = 1; m <= 4; ++m) fitted.ap.residues[1][m].im = 0.0;
  fitted.ap.residues[1][1].im = -2e-13;  // -0.2 pF from port 1 to ground
  Macromodel lifted = copy_of(fitted);
  lifted.ap.residues[1][1].im = 0.0;
  const ComplexMatrix fitted_response = model_response(fitted, known.frequencies, known.nf);
  const ComplexMatrix lifted_response = model_response(lifted, known.frequencies, known.nf);
  const double lifting_alone =
      testing::relative_rms_error(2, fitted_response, lifted_response, known.nf);

  Macromodel model = copy_of(fitted);
  const EnforcementResult result = make_passive(model, known.frequencies, known.nf);
  ASSERT_EQ(result.outcome, EnforcementOutcome::kEnforced) << enforcement_verdict(result);
  EXPECT_TRUE(check_passivity(model, known.frequencies, known.nf).passive);
  EXPECT_GE(model.ap.residues[1][1].im, -1e-24);
  const ComplexMatrix response = model_response(model, known.frequencies, known.nf);
  EXPECT_LT(testing::relative_rms_error(2, fitted_response, response, known.nf),
            0.95 * lifting_alone);
}

TEST(DataPassivity, PassiveDataAndAnActiveDevice) {
  const KnownModel known = make_known_model(2, 6, 100, 1e7, 1e9, 9);
  const DataPassivity passive = check_data_passivity(2, known.response, known.frequencies, 100);
  EXPECT_TRUE(passive.passive);
  EXPECT_EQ(data_passivity_text(passive).rfind("passive (worst eigenvalue ", 0), 0u);

  // Y21 of a transconductance amplifier: 20 mS from port 1 to port 2 on
  // 20 mS port conductances. H = [[0.04, −0.02], [−0.02, 0.04]] − ... is
  // indefinite once the gain exceeds twice the port conductance.
  ComplexMatrix amplifier = fcmatrix(1, 2, 1, 4);
  ComplexVector f = fcvector(1, 2);
  for (int k = 1; k <= 2; ++k) {
    f[k] = {0.0, 1e9 * k};
    amplifier[k][1] = {0.02, 0.0};
    amplifier[k][2] = {0.0, 0.0};
    amplifier[k][3] = {-0.1, 0.0};
    amplifier[k][4] = {0.02, 0.0};
  }
  const DataPassivity active = check_data_passivity(2, amplifier, f, 2);
  EXPECT_FALSE(active.passive);
  EXPECT_NEAR(active.worst_eigenvalue, 0.04 - 0.1, 1e-12);
  EXPECT_EQ(
      data_passivity_text(active).rfind("data not passive: worst eigenvalue -6.000e-02 at ", 0), 0u)
      << data_passivity_text(active);
}

// A lossless 1-port, a 5 nH inductor in parallel with 20 pF: Y is imaginary
// and H is zero but for the data's rounding. Rounding S to 11 digits leaves
// conductances of about 1e-11·|Y| of either sign; they are noise, not gain.
// The largest 2‖Y‖₂ is 2/(ωL) at 1 MHz, 63.7 S.
TEST(DataPassivity, RoundingOfLosslessDataIsNoise) {
  const int nf = 100;
  ComplexMatrix y = fcmatrix(1, nf, 1, 1);
  ComplexVector f = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) {
    f[k] = {0.0, 1e6 * k};
    const double omega = kTwoPi * f[k].im;
    const double b = omega * 20e-12 - 1.0 / (omega * 5e-9);
    y[k][1] = {(k % 2 == 0 ? -1e-11 : 1e-11) * std::abs(b), b};
  }
  const DataPassivity lossless = check_data_passivity(1, y, f, nf);
  EXPECT_TRUE(lossless.passive) << data_passivity_text(lossless);
  EXPECT_NEAR(lossless.largest_magnitude, 2.0 / (kTwoPi * 1e6 * 5e-9) - 2.0 * kTwoPi * 1e6 * 20e-12,
              1e-9);
  EXPECT_LT(lossless.worst_eigenvalue, 0.0);
}

// A 16-port of 200 points whose Y is a real diagonal matrix (H = 2·Y, its
// eigenvalues twice the diagonal): the points are checked in blocks over the
// cores, and the verdict must not depend on the thread count. Two points
// share the worst conductance; the first of them names the frequency.
TEST(DataPassivity, OneAndTwoThreadsNameTheSameWorstPoint) {
  constexpr int N = 16;
  constexpr int nf = 200;
  ComplexMatrix y = fcmatrix(1, nf, 1, N * N);
  ComplexVector f = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) {
    f[k] = {0.0, 1e7 * k};
    for (int i = 0; i < N; ++i) y[k][i * N + i + 1] = {0.01 * (1 + (k + i) % 7), 0.0};
  }
  y[40][5 * N + 6] = {-0.5, 0.0};
  y[150][2 * N + 3] = {-0.5, 0.0};
  DataPassivity result[2];
  for (int threads : {1, 2}) {
    set_kernel_thread_count(threads);
    result[threads - 1] = check_data_passivity(N, y, f, nf);
  }
  set_kernel_thread_count(0);
  for (const DataPassivity& r : result) {
    EXPECT_FALSE(r.passive);
    EXPECT_NEAR(r.worst_eigenvalue, -1.0, 1e-14);
    EXPECT_EQ(r.worst_frequency_hz, 40e7);
    EXPECT_NEAR(r.largest_magnitude, 1.0, 1e-14);  // 2·|−0.5|
  }
  EXPECT_EQ(std::memcmp(&result[0].worst_eigenvalue, &result[1].worst_eigenvalue, sizeof(double)),
            0);
  EXPECT_EQ(std::memcmp(&result[0].largest_magnitude, &result[1].largest_magnitude, sizeof(double)),
            0);
}

}  // namespace
}  // namespace tesk
