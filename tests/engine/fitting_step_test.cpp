#include "engine/fitting_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/step_recorder.h"
#include "model/measures.h"
#include "support/known_model.h"

namespace tesk {
namespace {

using testing::KnownModel;
using testing::make_known_model;
using testing::StepRecorder;

// ---------------------------------------------------------------- filter

// Frequencies 1, 2, 3, 4, 5 Hz; the window 2..3 is ω_lo = 2π·2, ω_hi = 2π·3.
// One pair on each edge, one inside, one below, one above (in that stored
// order), each with its own residue so the survivors can be recognised.
PoleGroup five_pairs(int N) {
  const double at[5] = {2.0, 2.5, 3.0, 1.0, 4.0};  // resonance in Hz
  PoleGroup group;
  group.count = 10;
  group.poles = fcvector(1, 10);
  group.residues = fcmatrix(1, 10, 1, N * N);
  for (int q = 1; q <= 5; ++q) {
    group.poles[2 * q - 1] = {-0.1, kTwoPi * at[q - 1]};
    group.poles[2 * q] = {-0.1, -kTwoPi * at[q - 1]};
    for (int m = 1; m <= N * N; ++m) {
      group.residues[2 * q - 1][m] = {at[q - 1], 0.5 * m};
      group.residues[2 * q][m] = {at[q - 1], -0.5 * m};
    }
  }
  return group;
}

struct FilterCase {
  char code;
  std::vector<double> survivors;  // resonances in Hz, in stored order
};

class FilterBandPass : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterBandPass, KeepsThePairsTheCodeSelects) {
  const FilterCase& row = GetParam();
  const int N = 2;
  ComplexVector f = fcvector(1, 5);
  for (int k = 1; k <= 5; ++k) f[k] = {0.0, double(k)};
  PoleGroup group = five_pairs(N);
  filter_band_pass(N, f, 2, 3, row.code, group);

  ASSERT_EQ(group.count, 2 * static_cast<int>(row.survivors.size()));
  EXPECT_EQ(group.poles.empty(), group.count == 0);
  for (int q = 1; q <= group.count / 2; ++q) {
    const double at = row.survivors[static_cast<std::size_t>(q - 1)];
    EXPECT_EQ(group.poles[2 * q - 1].im, kTwoPi * at);
    EXPECT_EQ(group.poles[2 * q], conjugate(group.poles[2 * q - 1]));
    for (int m = 1; m <= N * N; ++m) {
      EXPECT_EQ(group.residues[2 * q - 1][m].re, at);
      EXPECT_EQ(group.residues[2 * q][m], conjugate(group.residues[2 * q - 1][m]));
    }
  }
}

// Edges at 2 and 3 Hz never pass a strict test.
INSTANTIATE_TEST_SUITE_P(Codes, FilterBandPass,
                         ::testing::Values(FilterCase{'-', {2.0, 2.5, 3.0, 1.0, 4.0}},
                                           FilterCase{'B', {2.5}}, FilterCase{'R', {1.0, 4.0}},
                                           FilterCase{'L', {2.0, 2.5, 1.0}}, FilterCase{'H', {4.0}},
                                           FilterCase{'K', {1.0}}, FilterCase{'G', {2.5, 3.0, 4.0}},
                                           FilterCase{'D', {}}, FilterCase{'x', {}}));

TEST(FilterBandPass, RegeneratesSecondMembersFromTheFirst) {
  // A second member that drifted from its conjugate comes back exact; an entry
  // with a non-positive imaginary part is never kept on its own.
  const int N = 1;
  ComplexVector f = fcvector(1, 2);
  f[1] = {0.0, 1.0};
  f[2] = {0.0, 10.0};
  PoleGroup group;
  group.count = 4;
  group.poles = fcvector(1, 4);
  group.residues = fcmatrix(1, 4, 1, 1);
  group.poles[1] = {-1.0, -kTwoPi * 5.0};  // negative member stored first
  group.poles[2] = {-1.0, kTwoPi * 5.0};
  group.residues[2][1] = {3.0, 1.0};
  group.residues[1][1] = {3.5, -7.0};
  group.poles[3] = {-2.0, 0.0};
  group.poles[4] = {-2.0, 0.0};
  filter_band_pass(N, f, 1, 2, '-', group);
  ASSERT_EQ(group.count, 2);
  EXPECT_EQ(group.poles[1], (Complex{-1.0, kTwoPi * 5.0}));
  EXPECT_EQ(group.residues[1][1], (Complex{3.0, 1.0}));
  EXPECT_EQ(group.residues[2][1], (Complex{3.0, -1.0}));
}

// ---------------------------------------------------------------- rescale

struct RescaleCase {
  char kind;
  Complex pole, residue;                    // before
  Complex expected_pole, expected_residue;  // after rescaling by 1e9
};

class RescaleGroup : public ::testing::TestWithParam<RescaleCase> {};

TEST_P(RescaleGroup, MapsNormalisedFrequenciesBack) {
  const RescaleCase& row = GetParam();
  PoleGroup group;
  group.count = 1;
  group.poles = fcvector(1, 1);
  group.residues = fcmatrix(1, 1, 1, 4);
  group.poles[1] = row.pole;
  for (int m = 1; m <= 4; ++m) group.residues[1][m] = row.residue;
  rescale_group(2, 1e9, row.kind, group);
  EXPECT_EQ(group.poles[1], row.expected_pole);
  for (int m = 1; m <= 4; ++m) {
    EXPECT_DOUBLE_EQ(group.residues[1][m].re, row.expected_residue.re);
    EXPECT_DOUBLE_EQ(group.residues[1][m].im, row.expected_residue.im);
  }
}

// R/(s - p) on s/c is c·R/(s - c·p); R·s/(s - p) keeps R; the all-pass slope
// E·(s/c) is (E/c)·s.
INSTANTIATE_TEST_SUITE_P(Kinds, RescaleGroup,
                         ::testing::Values(RescaleCase{'L', {-2, 0}, {3, 0}, {-2e9, 0}, {3e9, 0}},
                                           RescaleCase{
                                               'B', {-0.5, 4}, {3, -1}, {-0.5e9, 4e9}, {3e9, -1e9}},
                                           RescaleCase{'H', {-2, 0}, {3, 1}, {-2e9, 0}, {3, 1}},
                                           RescaleCase{'A', {0, 0}, {7, 5}, {0, 0}, {7, 5e-9}}));

// ---------------------------------------------------------------- fit_step

// A one-step plan.
FittingPlan one_step(int low, int high, int order, const char* actions, const char* selectors,
                     int accept) {
  FittingPlan plan;
  allocate_plan(plan, 1);
  set_plan_step(plan, 1, low, high, order, actions, selectors, 0, accept);
  return plan;
}

Macromodel copy_of(const Macromodel& model) {
  Macromodel copy;
  copy.port_count = model.port_count;
  for (int g = 0; g < 4; ++g) copy_group(model.port_count, model.group(g), copy.group(g));
  return copy;
}

std::string counts(char scope, int lo, int hi, const Macromodel& m) {
  char line[256];
  std::snprintf(line, sizeof line, "%c(%d %d) LP:%d BP:%d HP:%d AP:%d", scope, lo, hi, m.lp.count,
                m.bp.count, m.hp.count, m.ap.count);
  return line;
}

void run_step(StepRecorder& recorder, const KnownModel& known, const FittingPlan& plan, char scope,
              Macromodel& model) {
  fit_step(recorder.context, known.N, known.nf, known.frequencies, known.response, 1, 1, plan,
           scope, model, PassivityCorrection::all());
}

class FitStep : public ::testing::Test {
 protected:
  // Order 5 (one low-pass pole, two pairs, an all-pass entry), 2 ports.
  const KnownModel known = make_known_model(2, 5, 100, 1e6, 1e9, 11);
  StepRecorder recorder;
};

TEST_F(FitStep, StopRequestLeavesEverythingAndLogsNothing) {
  Macromodel model = copy_of(known.model);
  const FittingPlan plan = one_step(1, known.nf, 5, "RRRR----", "LB-A", 0);
  recorder.stop_requested = 1;
  run_step(recorder, known, plan, 'S', model);
  EXPECT_EQ(recorder.statuses, std::vector<std::string>{"Stopping..."});
  EXPECT_TRUE(recorder.log.empty());
  EXPECT_EQ(recorder.repaints, 1);
  EXPECT_EQ(recorder.running, 0);
  EXPECT_EQ(recorder.model_updated, 0);
  EXPECT_EQ(counts('S', 0, 0, model), counts('S', 0, 0, known.model));
}

TEST_F(FitStep, WithoutTestAWorseResultIsRejectedAndSaidSo) {
  // The model equals the data; dropping its low-pass pole and fitting only
  // all-pass terms cannot bring the error back to 0: the step keeps the model
  // it started from and its line says why.
  Macromodel model = copy_of(known.model);
  const FittingPlan plan = one_step(1, known.nf, 0, "R-------", "---A", 0);
  run_step(recorder, known, plan, 'B', model);
  ASSERT_EQ(model.lp.count, 1);
  EXPECT_EQ(model.lp.poles[1], known.model.lp.poles[1]);
  EXPECT_EQ(model.ap.count, 1);
  EXPECT_EQ(model_error(2, known.response, known.frequencies, model, 1, known.nf), 0.0);
  ASSERT_EQ(recorder.log.size(), 1u);
  double err_old = -1.0;
  double err_new = -1.0;
  char kept[64] = "";
  ASSERT_EQ(std::sscanf(recorder.log[0].c_str(),
                        "step 1 rejected: Error(Norm2) %le ==> %le; kept %63[^\n]", &err_old,
                        &err_new, kept),
            3)
      << recorder.log[0];
  EXPECT_EQ(err_old, 0.0);
  EXPECT_GT(err_new, 0.0);
  EXPECT_EQ(std::string(kept), "LP:1 BP:4 HP:0 AP:1");
  EXPECT_EQ(recorder.statuses, recorder.log);
}

TEST_F(FitStep, WithoutTestABetterResultIsKeptEvenIfItRemovedTerms) {
  // From an all-pass-only model, dropping it and fitting everything at the
  // true order lowers the error: the plan's result stands.
  Macromodel model;
  model.port_count = 2;
  copy_group(2, known.model.ap, model.ap);
  const FittingPlan plan = one_step(1, known.nf, 5, "RRRR----", "LB-A", 0);
  run_step(recorder, known, plan, 'S', model);
  EXPECT_EQ(model.lp.count, 1);
  EXPECT_EQ(model.bp.count, 4);
  EXPECT_EQ(recorder.log, std::vector<std::string>{counts('S', 1, 100, model)});
}

// A fit that can return nothing: the band's top frequency is 0 Hz, which
// cannot be scaled to 1 Hz. The step's actions empty the model first; without
// the rejection the model would be lost.
TEST_F(FitStep, WithoutTestAnEmptyFitKeepsTheModel) {
  ComplexVector f = fcvector(1, known.nf);
  copy_frequency_slice(known.frequencies, f, 1, known.nf);
  f[1] = {0.0, 0.0};
  Macromodel model = copy_of(known.model);
  const FittingPlan plan = one_step(1, 1, 5, "RRRR----", "LB-A", 0);
  fit_step(recorder.context, known.N, known.nf, f, known.response, 1, 1, plan, 'S', model,
           PassivityCorrection::all());
  EXPECT_EQ(counts('S', 1, 1, model), counts('S', 1, 1, known.model));
  EXPECT_EQ(model_error(2, known.response, known.frequencies, model, 1, known.nf), 0.0);
  EXPECT_EQ(recorder.log, std::vector<std::string>{"step 1 rejected: the fit returned no terms; "
                                                   "kept LP:1 BP:4 HP:0 AP:1"});
  EXPECT_EQ(recorder.model_updated, 1);
}

TEST_F(FitStep, RejectedIncrementRestoresWhatThePreFitActionsRemoved) {
  // Error 0 before the step: nothing can be strictly lower, so the snapshot
  // (with the removed low-pass pole) comes back, and the B line has no errors.
  Macromodel model = copy_of(known.model);
  const FittingPlan plan = one_step(1, known.nf, 0, "R-------", "---A", 1);
  run_step(recorder, known, plan, 'B', model);
  ASSERT_EQ(model.lp.count, 1);
  EXPECT_EQ(model.lp.poles[1], known.model.lp.poles[1]);
  EXPECT_EQ(model.ap.count, 1);
  EXPECT_EQ(model_error(2, known.response, known.frequencies, model, 1, known.nf), 0.0);
  EXPECT_EQ(recorder.log, std::vector<std::string>{"B(1 100) LP:1 BP:4 HP:0 AP:1"});
}

// The increment is judged after its post-fit actions: the error printed is
// the error of the model that is kept. Here the fit finds the two pairs, the
// post-fit code 'D' drops them, and the kept model (low-pass and all-pass
// only) is far from the unfiltered fit's error.
TEST_F(FitStep, AcceptedBLineReportsTheErrorOfTheKeptModel) {
  Macromodel model;
  model.port_count = 2;
  const double empty_error = model_error(2, known.response, known.frequencies, model, 1, known.nf);
  const FittingPlan plan = one_step(1, known.nf, 5, "-----D--", "LB-A", 1);
  run_step(recorder, known, plan, 'B', model);

  ASSERT_EQ(recorder.log.size(), 1u);
  EXPECT_EQ(model.bp.count, 0);
  const double kept_error = model_error(2, known.response, known.frequencies, model, 1, known.nf);
  ASSERT_LT(kept_error, empty_error) << recorder.log[0];
  double printed_old = 0.0;
  double printed_new = 0.0;
  const std::string prefix = counts('B', 1, 100, model) + " Error(Norm2): ";
  ASSERT_EQ(recorder.log[0].rfind(prefix, 0), 0u) << recorder.log[0];
  ASSERT_EQ(std::sscanf(recorder.log[0].c_str() + prefix.size(), "%le ==> %le", &printed_old,
                        &printed_new),
            2);
  // %e keeps 7 significant digits.
  EXPECT_NEAR(printed_old, empty_error, 1e-6 * empty_error);
  EXPECT_NEAR(printed_new, kept_error, 1e-6 * kept_error);
  EXPECT_EQ(recorder.statuses, recorder.log);
}

TEST_F(FitStep, ScopeSNeverPrintsTheErrors) {
  Macromodel model;
  model.port_count = 2;
  const FittingPlan plan = one_step(1, known.nf, 5, "--------", "LB-A", 1);
  run_step(recorder, known, plan, 'S', model);
  EXPECT_GT(model.bp.count, 0);  // accepted
  EXPECT_EQ(recorder.log, std::vector<std::string>{counts('S', 1, 100, model)});
}

TEST_F(FitStep, OrderZeroAllPassStepRecoversConstantAndSlope) {
  // Data of a pure D + s·E model: the one-iteration all-pass fit on
  // frequencies scaled to 1 Hz must come back with the true terms.
  const KnownModel all_pass = make_known_model(2, 0, 50, 1e6, 1e9, 5);
  Macromodel model;
  model.port_count = 2;
  const FittingPlan plan = one_step(1, all_pass.nf, 0, "--------", "---A", 0);
  fit_step(recorder.context, 2, all_pass.nf, all_pass.frequencies, all_pass.response, 1, 1, plan,
           'S', model, PassivityCorrection::all());
  ASSERT_EQ(model.ap.count, 1);
  EXPECT_EQ(model.lp.count + model.bp.count + model.hp.count, 0);
  for (int m = 1; m <= 4; ++m) {
    const Complex want = all_pass.model.ap.residues[1][m];
    const Complex got = model.ap.residues[1][m];
    EXPECT_NEAR(got.re, want.re, 1e-9 * std::abs(want.re));
    EXPECT_NEAR(got.im, want.im, 1e-9 * std::abs(want.im));
  }
}

TEST_F(FitStep, EndsSortedWithTheResponseRebuiltAndTheHandshakeDone) {
  // Nothing selected: the increment is empty, but the step still sorts the
  // model, logs its line and rebuilds the response before model_updated = 1.
  Macromodel model;
  model.port_count = 2;
  const double lp[3] = {-5.0, -1.0, -3.0};
  const double bp[3] = {30.0, 10.0, 20.0};
  model.lp.count = 3;
  model.lp.poles = fcvector(1, 3);
  model.lp.residues = fcmatrix(1, 3, 1, 4);
  model.bp.count = 6;
  model.bp.poles = fcvector(1, 6);
  model.bp.residues = fcmatrix(1, 6, 1, 4);
  for (int q = 1; q <= 3; ++q) {
    model.lp.poles[q] = {lp[q - 1], 0.0};
    model.lp.residues[q][1] = {-lp[q - 1], 0.0};
    model.bp.poles[2 * q - 1] = {-1.0, bp[q - 1]};
    model.bp.poles[2 * q] = {-1.0, -bp[q - 1]};
    model.bp.residues[2 * q - 1][2] = {bp[q - 1], 1.0};
    model.bp.residues[2 * q][2] = {bp[q - 1], -1.0};
  }
  const FittingPlan plan = one_step(2, 5, 0, "--------", "----", 0);
  run_step(recorder, known, plan, 'S', model);

  EXPECT_EQ(recorder.log, std::vector<std::string>{"S(2 5) LP:3 BP:6 HP:0 AP:0"});
  EXPECT_EQ(recorder.statuses, recorder.log);
  for (int q = 1; q <= 3; ++q) {
    EXPECT_EQ(model.lp.poles[q].re, -double(2 * q - 1));
    EXPECT_EQ(model.lp.residues[q][1].re, double(2 * q - 1));
    EXPECT_EQ(model.bp.poles[2 * q - 1].im, 10.0 * q);
    EXPECT_EQ(model.bp.residues[2 * q - 1][2].re, 10.0 * q);
  }
  // Two repaints: the status with the model not yet ready, then the model.
  EXPECT_EQ(recorder.updated_at_repaint, (std::vector<int>{0, 1}));
  const ComplexMatrix expected = model_response(model, known.frequencies, known.nf);
  ASSERT_EQ(recorder.model_response.rows(), known.nf);
  for (int k = 1; k <= known.nf; ++k) {
    for (int m = 1; m <= 4; ++m) EXPECT_EQ(recorder.model_response[k][m], expected[k][m]);
  }
}

TEST_F(FitStep, BandEndingAtZeroHertzFitsNothing) {
  // Scaling by the band's top frequency is impossible at 0 Hz: the step must
  // not merge poles and residues that are not numbers.
  ComplexVector f = fcvector(1, 3);
  f[2] = {0.0, 1e6};
  f[3] = {0.0, 2e6};
  ComplexMatrix data = fcmatrix(1, 3, 1, 1);
  for (int k = 1; k <= 3; ++k) data[k][1] = {1.0, 0.5};
  Macromodel model;
  model.port_count = 1;
  const FittingPlan plan = one_step(1, 1, 3, "--------", "LB-A", 0);
  fit_step(recorder.context, 1, 3, f, data, 1, 1, plan, 'S', model, PassivityCorrection::all());
  // Nothing came back, and the line says so.
  EXPECT_EQ(recorder.log, std::vector<std::string>{"step 1 rejected: the fit returned no terms; "
                                                   "kept LP:0 BP:0 HP:0 AP:0"});
  EXPECT_FALSE(std::isnan(recorder.model_response[1][1].re));
}

}  // namespace
}  // namespace tesk
