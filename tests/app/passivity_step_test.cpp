#include "app/passivity_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <string>
#include <utility>
#include <vector>

#include "app/fit_measures.h"
#include "support/hand_model.h"
#include "support/known_model.h"

namespace tesk {
namespace {

Macromodel copy_of(const Macromodel& model) {
  Macromodel copy;
  copy.port_count = model.port_count;
  for (int g = 0; g < 4; ++g) copy_group(model.port_count, model.group(g), copy.group(g));
  return copy;
}

// Data of a known 2-port (passive Hermitian part at every frequency) whose
// s-term is a negative capacitance at port 1 alone; the model is that
// response plus a 1e-3 relative change of its constant, so that it starts
// close to the data.
struct Case {
  const char* name;
  double capacitance;  // E = diag(−capacitance, 0), F
  bool raised;         // whether enforcement more than doubles the error
};

class EnforcementCost : public ::testing::TestWithParam<Case> {};

// A negative capacitance in the data is invisible to the Hermitian part (the
// data count as passive) but the model must lose it: on a few points where it
// dominates the response, the repaired model is far from the data, and the
// run says so with both errors; a capacitance the residues absorb is silent.
TEST_P(EnforcementCost, SaysWhenEnforcementMoreThanDoublesTheError) {
  const Case c = GetParam();
  testing::KnownModel known = testing::make_known_model(2, 4, 4, 1e8, 1e9, 11);
  Macromodel truth = copy_of(known.model);
  ASSERT_EQ(truth.ap.count, 1);
  for (int m = 1; m <= 4; ++m) truth.ap.residues[1][m].im = 0.0;
  truth.ap.residues[1][1].im = -c.capacitance;
  NetworkData data;
  data.port_count = 2;
  data.freq_count = known.nf;
  data.y_table = model_response(truth, known.frequencies, known.nf);
  data.frequencies = std::move(known.frequencies);

  Macromodel model = copy_of(truth);
  for (int m = 1; m <= 4; ++m) model.ap.residues[1][m].re *= 1.001;
  const PassivityRun run = settle_passivity(PassivityMode::kEnforce, data, 2, model);
  ASSERT_TRUE(run.data_passive) << run.data_text;
  ASSERT_TRUE(run.changed) << run.after;
  EXPECT_EQ(run.after.rfind("passive (proven) after enforcement (", 0), 0u) << run.after;
  EXPECT_GE(model.ap.residues[1][1].im, -1e-24);  // no negative capacitance left

  // The errors of the record against the data, computed here on their own.
  Macromodel fitted = copy_of(truth);
  for (int m = 1; m <= 4; ++m) fitted.ap.residues[1][m].re *= 1.001;
  const ComplexMatrix before_response = model_response(fitted, data.frequencies, data.freq_count);
  const ComplexMatrix after_response = model_response(model, data.frequencies, data.freq_count);
  const double before = testing::relative_rms_error(2, data.y_table, before_response, 4);
  const double after = testing::relative_rms_error(2, data.y_table, after_response, 4);
  EXPECT_NEAR(run.error_before, before, 1e-9 * before);
  EXPECT_NEAR(run.error_after, after, 1e-9 * after);
  EXPECT_EQ(after > 2.0 * before, c.raised) << before << " -> " << after;

  const std::string note = "; enforcement raised the error from ";
  const std::size_t at = run.after.find(note);
  if (c.raised) {
    ASSERT_NE(at, std::string::npos) << run.after;
    char expected[120];
    std::snprintf(expected, sizeof expected, "%.1e to %.1e", before, after);
    EXPECT_EQ(run.after.substr(at + note.size()), expected);
    bool logged = false;
    for (const std::string& line : passivity_log_lines(run)) {
      logged = logged || line.find(note) != std::string::npos;
    }
    EXPECT_TRUE(logged);
  } else {
    EXPECT_EQ(at, std::string::npos) << run.after;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EnforcementCost,
                         ::testing::Values(Case{"OneNanofarad", 1e-9, true},
                                           Case{"Tiny", 1e-17, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A stable passive 2-port of order 5 (one real pole, two pairs), its data,
// and models of it that enforcement can and cannot make passive: with an
// unstable pole no residue change helps.
struct SecondChoices {
  SecondChoices() : known(testing::make_known_model(2, 5, 40, 1e8, 1e9, 7)) {
    data.port_count = 2;
    data.freq_count = known.nf;
    data.y_table = model_response(known.model, known.frequencies, known.nf);
    data.frequencies = fcvector(1, known.nf);
    for (int k = 1; k <= known.nf; ++k) data.frequencies[k] = known.frequencies[k];
  }
  Macromodel unstable() const {
    Macromodel model = copy_of(known.model);
    model.lp.poles[1].re = -model.lp.poles[1].re;
    return model;
  }
  // Passive but for a small non-reciprocal part of its s-term: jω(E − Eᵀ)
  // gives H(ω) the eigenvalues ±2ω·ε, negative without bound. Enforcement
  // drops it, which gives the true model back.
  Macromodel repairable() const {
    Macromodel model = copy_of(known.model);
    const double epsilon = 1e-3 * std::abs(model.ap.residues[1][1].im);
    model.ap.residues[1][2].im += epsilon;
    model.ap.residues[1][3].im -= epsilon;
    return model;
  }
  PassivityRun settle(Macromodel& model, std::vector<Macromodel>& alternatives) const {
    return settle_passivity_with_alternatives(PassivityMode::kEnforce, data, 2, model,
                                              alternatives);
  }
  double error_of(const Macromodel& model) const {
    const ComplexMatrix response = model_response(model, data.frequencies, data.freq_count);
    return testing::relative_rms_error(2, data.y_table, response, data.freq_count);
  }
  testing::KnownModel known;
  NetworkData data;
};

TEST(SecondChoices, AreLeftAloneWhenTheFitComesOutPassive) {
  const SecondChoices fixture;
  Macromodel model = copy_of(fixture.known.model);
  std::vector<Macromodel> alternatives;
  alternatives.push_back(fixture.unstable());
  const PassivityRun run = fixture.settle(model, alternatives);
  EXPECT_TRUE(run.passive);
  EXPECT_FALSE(run.alternative);
  EXPECT_EQ(run.after, "passive (proven)");
  EXPECT_EQ(fixture.error_of(model), 0.0);
  EXPECT_GT(alternatives[0].lp.poles[1].re, 0.0);  // not touched
}

TEST(SecondChoices, TakeThePassiveOneWhenTheFitStaysNotPassive) {
  const SecondChoices fixture;
  Macromodel model = fixture.unstable();
  std::vector<Macromodel> alternatives;
  alternatives.push_back(fixture.unstable());
  alternatives.push_back(fixture.repairable());
  const PassivityRun run = fixture.settle(model, alternatives);
  ASSERT_TRUE(run.passive) << run.after;
  EXPECT_TRUE(run.alternative);
  EXPECT_TRUE(check_passivity(model, fixture.data.frequencies, fixture.data.freq_count).passive);
  EXPECT_LT(model.lp.poles[1].re, 0.0);
  EXPECT_EQ(run.after.rfind("passive (proven) after enforcement (", 0), 0u) << run.after;
  EXPECT_NE(run.after.find("; the order-5 model of the search was taken: its best (order 5) "
                           "stayed not passive"),
            std::string::npos)
      << run.after;
  // The record's errors are those of the model taken.
  EXPECT_NEAR(run.error_after, fixture.error_of(model), 1e-12);
  EXPECT_LT(run.error_after, 1e-9);
}

// Enforcement only adds to a model's error, so once a passive model is in
// hand, an alternative that fits no better than it ends up cannot win and is
// not enforced (enforcing it would lift its negative capacitance). Data with
// a negative capacitance of 1 nF on four points: its own model comes out
// passive at several times its fitted error, so the search goes on.
TEST(SecondChoices, StopAtTheFirstThatCannotFitBetterThanThePassiveOneInHand) {
  testing::KnownModel known = testing::make_known_model(2, 4, 4, 1e8, 1e9, 11);
  Macromodel truth = copy_of(known.model);
  for (int m = 1; m <= 4; ++m) truth.ap.residues[1][m].im = 0.0;
  truth.ap.residues[1][1].im = -1e-9;
  NetworkData data;
  data.port_count = 2;
  data.freq_count = known.nf;
  data.y_table = model_response(truth, known.frequencies, known.nf);
  data.frequencies = std::move(known.frequencies);
  auto scaled_constant = [&truth](double factor) {
    Macromodel model = copy_of(truth);
    for (int m = 1; m <= 4; ++m) model.ap.residues[1][m].re *= factor;
    return model;
  };

  Macromodel model = copy_of(truth);
  ASSERT_GT(model.bp.count, 0);
  model.bp.poles[1].re = -model.bp.poles[1].re;  // unstable: no repair
  model.bp.poles[2].re = -model.bp.poles[2].re;
  std::vector<Macromodel> alternatives;
  alternatives.push_back(scaled_constant(1.001));
  alternatives.push_back(scaled_constant(20.0));
  const double third_fit = relative_rms_error(alternatives[1], data);
  const PassivityRun run =
      settle_passivity_with_alternatives(PassivityMode::kEnforce, data, 2, model, alternatives);
  ASSERT_TRUE(run.passive) << run.after;
  ASSERT_TRUE(run.alternative);
  ASSERT_NE(run.after.find("; enforcement raised the error from "), std::string::npos) << run.after;
  ASSERT_GE(third_fit, run.error_after);
  EXPECT_EQ(alternatives[1].ap.residues[1][1].im, -1e-9);  // not enforced
}

TEST(SecondChoices, LeaveTheFitWhenNoneComesOutPassive) {
  const SecondChoices fixture;
  Macromodel model = fixture.unstable();
  std::vector<Macromodel> alternatives;
  alternatives.push_back(fixture.unstable());
  const PassivityRun run = fixture.settle(model, alternatives);
  EXPECT_FALSE(run.passive);
  EXPECT_FALSE(run.alternative);
  EXPECT_EQ(run.after.find("was taken"), std::string::npos) << run.after;
  EXPECT_NE(run.after.find("unstable"), std::string::npos) << run.after;
}

// A 1-port S model, 0.99·(s − a)/(s + a) + c·s/(s + b) at 50 ohms, a = 2π·100
// MHz, b = 2π·100 GHz: an all-pass of gain 0.99 and a rising term that is
// below 2e-4 in the band (1 MHz to 1 GHz) but takes S(∞) to 0.99 + c. With c
// = 0.02 the model is not bounded-real above the band, while its data (the
// band alone) are passive; no change of its residues lifts S(∞) below 1
// without a change in the band of about 1e-4, far more than twice the
// model's own error (its all-pass residue off by 1e-6).
struct RisingScattering {
  RisingScattering() {
    data.port_count = 1;
    data.freq_count = kPoints;
    data.has_y = false;
    data.frequencies = fcvector(1, kPoints);
    for (int k = 1; k <= kPoints; ++k) {
      data.frequencies[k] = {0.0, 1e6 * std::pow(1e3, (k - 1.0) / (kPoints - 1.0))};
    }
    s_data = model_response(model(0.02, 1.0), data.frequencies, kPoints);
  }
  // The model with rising term c and the all-pass residue times `scale`.
  static Macromodel model(double c, double scale) {
    const double a = 2.0 * M_PI * 1e8;
    const double b = 2.0 * M_PI * 1e11;
    using testing::hand_group;
    Macromodel m = testing::model_of(
        1, hand_group(1, {{{-a, 0.0}, {{-1.98 * a * scale, 0.0}}}}), hand_group(1, {}),
        c != 0.0 ? hand_group(1, {{{-b, 0.0}, {{c, 0.0}}}}) : hand_group(1, {}),
        hand_group(1, {{{0.0, 0.0}, {{0.99, 0.0}}}}));
    m.s_references = {50.0};
    return m;
  }
  PassivityRun settle(Macromodel& m, std::vector<Macromodel>& alternatives) {
    return settle_bounded_real_with_alternatives(PassivityMode::kEnforce, data, s_data, 1, m,
                                                 alternatives);
  }
  static constexpr int kPoints = 61;
  NetworkData data;
  ComplexMatrix s_data;
};

// Enforcement that more than doubles the error while another model is left
// is stopped there: the other one, passive as it is, is taken, and the fit's
// own model is left as it came.
TEST(SecondChoices, StopEnforcingAScatteringModelOnceItsErrorDoubles) {
  RisingScattering fixture;
  Macromodel model = RisingScattering::model(0.02, 1.0 + 1e-6);
  const Macromodel fitted = RisingScattering::model(0.02, 1.0 + 1e-6);
  std::vector<Macromodel> alternatives;
  alternatives.push_back(RisingScattering::model(0.0, 1.0));
  const PassivityRun run = fixture.settle(model, alternatives);
  ASSERT_TRUE(run.passive) << run.after;
  EXPECT_TRUE(run.alternative);
  EXPECT_EQ(model_order(model), 1);
  EXPECT_NE(run.after.find("; the order-1 model of the search was taken: enforcing its best "
                           "(order 2) raised the error from "),
            std::string::npos)
      << run.after;
  EXPECT_NE(run.after.find(" and was stopped"), std::string::npos) << run.after;
  EXPECT_TRUE(identical_models(alternatives[0], fitted));
}

// When no other model comes out passive, the stopped one is enforced in full
// after all: the same model as enforcing it alone gives.
TEST(SecondChoices, EnforceAStoppedModelInFullWhenNoOtherSettles) {
  RisingScattering fixture;
  Macromodel alone = RisingScattering::model(0.02, 1.0 + 1e-6);
  std::vector<Macromodel> none;
  const PassivityRun alone_run = fixture.settle(alone, none);
  ASSERT_TRUE(alone_run.passive) << alone_run.after;
  ASSERT_TRUE(alone_run.raised) << alone_run.after;

  Macromodel model = RisingScattering::model(0.02, 1.0 + 1e-6);
  std::vector<Macromodel> alternatives;
  alternatives.push_back(RisingScattering::model(0.02, 1.0 + 1e-6));
  alternatives[0].lp.poles[1].re = -alternatives[0].lp.poles[1].re;  // unstable: no repair
  const PassivityRun run = fixture.settle(model, alternatives);
  ASSERT_TRUE(run.passive) << run.after;
  EXPECT_FALSE(run.alternative);
  EXPECT_FALSE(run.stopped);
  EXPECT_TRUE(identical_models(model, alone));
  EXPECT_EQ(run.after, alone_run.after);
}

}  // namespace
}  // namespace tesk
