// The Global method's domain when none is asked for, judged against
// independent truth: analytic LC band-pass filters (lossless and lossy, one
// sampled exactly on its series resonance) and a known admittance keep a
// low-order fit in Y; a known bounded-real S model whose resonances show only
// in its transmission entries, and whose admittance needs N times its poles,
// is fitted in S, and so is an amplifier's known S model with gain. Every
// saved model of passive data is proven passive, and its S error is measured
// against the closed form or the known model, not against a fit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/job.h"
#include "app/job_commands.h"
#include "app/scattering_fit.h"
#include "engine/global_method.h"
#include "kernels/scattering_domain.h"
#include "model/measures.h"
#include "output/touchstone_y_writer.h"
#include "support/bandpass_filter.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "support/scripted_job_ui.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::BandpassFilter;

// Setup (all ports, Global, no domain asked for), Run to its end, at
// `target`. Fails fatally when Setup refuses.
void run_global_job(const std::string& path, int N, double target, testing::ScriptedJobUi& ui,
                    Job& job) {
  ui.open_answers.push_back(path);
  std::vector<int> all;
  for (int p = 1; p <= N; ++p) all.push_back(p);
  ui.options_answers.push_back(testing::options_ok(all, 'G'));
  ui.reduce_actions = {'O', 'E'};
  job.ui = &ui;
  setup_command(job);
  ASSERT_EQ(job.run_enabled, 1) << (ui.messages.empty() ? "" : ui.messages[0]);
  ASSERT_TRUE(job.domain_automatic);
  ASSERT_EQ(job.global_settings.domain, FitDomain::kScattering);
  job.global_settings.target_error = target;
  run_command(job);
  job.worker.join();
  end_step(job);
}

// The S of the job's saved admittance model at 50 Ω against `truth`.
double s_error_of_job(const Job& job, const ComplexVector& frequencies, int nf,
                      const ComplexMatrix& truth) {
  const int N = job.port_count;
  const ComplexMatrix s =
      job.model.is_scattering()
          ? model_response(job.model, frequencies, nf)
          : model_s_table(N, job.model, frequencies, nf,
                          std::vector<double>(static_cast<std::size_t>(N), 50.0));
  return testing::relative_rms_error(N, truth, s, nf);
}

bool log_has(const testing::TempDir& dir, const std::string& stem, const std::string& text) {
  return testing::read_text(dir.path() / (stem + ".stt")).find(text) != std::string::npos;
}

struct FilterCase {
  const char* name;
  BandpassFilter filter;
  // The S error allowed against the closed form at every sample.
  double bound = 1e-9;
};

// The 490 MHz / 150 MHz filter lossless and with 2 Ω; then lossless with
// its elements as designed and 1 MHz steps, so that the series resonance is
// the sample at 490 MHz (Y infinite there, S finite with the eigenvalue −1).
// Those data have no Y: they are fitted in S, whose lossless model sits on
// the edge of bounded-realness and is shrunk by less than 1e-9 to be proven.
const FilterCase kFilterCases[] = {
    {"lossless", {"lossless", 490e6, 150e6, 0.0, 1e9}},
    {"lossy", {"lossy", 490e6, 150e6, 2.0, 1e9}},
    {"on_resonance", {"on_resonance", 490e6, 150e6, 0.0, 1e9, 1e6, false}},
};

class FilterDomain : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterDomain, KeepsTheLowOrderAdmittanceAndMeetsTheClosedFormInS) {
  const FilterCase& c = GetParam();
  testing::TempDir dir;
  const testing::FilterData data = testing::sample_filter(c.filter);
  const std::string path = (dir.path() / (std::string(c.name) + ".s2p")).string();
  std::string reason;
  ASSERT_TRUE(write_filter_touchstone(path, data, &reason)) << reason;
  testing::ScriptedJobUi ui;
  Job job;
  run_global_job(path, 2, 1e-3, ui, job);
  if (HasFatalFailure()) return;

  // S(∞) = −I (shunt capacitors): an S model has no admittance form there
  // (I + S(∞) is singular), the admittance of order 3 holds the data
  // exactly; without Y the model is in S.
  const std::string stem = std::string(c.name) + "_Allof2";
  const std::string log = testing::read_text(dir.path() / (stem + ".stt"));
  if (job.data.has_y) {
    EXPECT_TRUE(log_has(dir, stem, "Global: fitted Y, order ") ||
                log_has(dir, stem, "Global: the Y model of order "))
        << log;
    EXPECT_FALSE(job.model.is_scattering());
    EXPECT_TRUE(job.s_model.lp.count + job.s_model.bp.count == 0);
  } else {
    EXPECT_TRUE(job.model.is_scattering());
    EXPECT_TRUE(log_has(dir, stem, "the model stays in S")) << log;
  }
  EXPECT_LE(s_error_of_job(job, data.frequencies, data.nf, data.s), c.bound) << log;
  // Proven passive (an alternative model of the search may be the one).
  EXPECT_EQ(job.passivity_verdict.rfind("passive (proven)", 0), 0u) << job.passivity_verdict;
}

INSTANTIATE_TEST_SUITE_P(Filters, FilterDomain, ::testing::ValuesIn(kFilterCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DomainChoice, AKnownAdmittanceKeepsItsFitInY) {
  testing::TempDir dir;
  const int N = 4;
  const int nf = 300;
  const testing::KnownModel known = testing::make_known_model(N, 17, nf, 1e7, 1e10, 5);
  const std::string path = (dir.path() / "known.s4p").string();
  const Macromodel& m = known.model;
  std::string reason;
  ASSERT_TRUE(write_touchstone_y(path, N, known.frequencies, nf,
                                 testing::model_of(N, m.lp, m.bp, m.hp, m.ap), &reason))
      << reason;
  testing::ScriptedJobUi ui;
  Job job;
  run_global_job(path, N, 1e-3, ui, job);
  if (HasFatalFailure()) return;
  const ComplexMatrix truth = admittance_table_to_scattering(
      N, known.response, nf, std::vector<double>(static_cast<std::size_t>(N), 50.0));
  EXPECT_TRUE(log_has(dir, "known_Allof4", "Global: fitted Y, order "));
  EXPECT_LE(s_error_of_job(job, known.frequencies, nf, truth), 1e-8);
  EXPECT_EQ(job.passivity_verdict, "passive (proven)");
}

// The search alone on such a model of 10 ports, where the relocation weighs
// N sums of the N² entries instead of the entries one by one.
TEST(DomainChoice, ManyPortsResonancesOnlyInTransmissionAreFound) {
  const int N = 10;
  const int nf = 200;
  const int pairs = 6;
  ComplexVector frequencies = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) frequencies[k] = {0.0, 1e8 * k};
  const Macromodel truth_model = testing::make_transmission_model(N, pairs, 2e9, 1.8e10, 11);
  const ComplexMatrix truth = model_response(truth_model, frequencies, nf);
  Macromodel fitted;
  StepContext context;
  GlobalSettings settings;
  settings.domain = FitDomain::kScattering;
  settings.target_error = 1e-10;
  const GlobalOutcome outcome =
      run_global_method(context, N, nf, frequencies, truth, settings, fitted);
  EXPECT_LE(outcome.relative_error, 1e-10);
  EXPECT_LE(outcome.order, 2 * pairs + 2);
}

TEST(DomainChoice, ResonancesOnlyInTransmissionAreFoundByTheFitInS) {
  const int N = 4;
  const int nf = 200;
  const int pairs = 10;
  ComplexVector frequencies = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) frequencies[k] = {0.0, 1e8 * k};
  const Macromodel truth_model = testing::make_transmission_model(N, pairs, 2e9, 1.8e10, 3);
  const ComplexMatrix truth = model_response(truth_model, frequencies, nf);

  // The search itself: the true order, to rounding.
  {
    Macromodel fitted;
    StepContext context;
    GlobalSettings settings;
    settings.domain = FitDomain::kScattering;
    settings.target_error = 1e-10;
    const GlobalOutcome outcome =
        run_global_method(context, N, nf, frequencies, truth, settings, fitted);
    EXPECT_LE(outcome.relative_error, 1e-10);
    EXPECT_LE(outcome.order, 2 * pairs + 2);
  }

  // Through the job, from a Touchstone S file: the admittance (up to N times
  // the poles) is not met by the fit in Y below the probe's order, so S is
  // fitted, kept, converted exactly and proven passive.
  testing::TempDir dir;
  const std::string path = (dir.path() / "hybrid.s4p").string();
  std::string reason;
  ASSERT_TRUE(write_touchstone_s(path, N, frequencies, nf, truth,
                                 std::vector<double>(static_cast<std::size_t>(N), 50.0), &reason))
      << reason;
  testing::ScriptedJobUi ui;
  Job job;
  run_global_job(path, N, 1e-9, ui, job);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(log_has(dir, "hybrid_Allof4", "; fitting S"));
  EXPECT_TRUE(log_has(dir, "hybrid_Allof4", "Global: the S model is kept: S relative RMS "));
  EXPECT_LE(model_order(job.s_model), 2 * pairs + 2);
  EXPECT_LE(s_error_of_job(job, frequencies, nf, truth), 1e-9);
  EXPECT_EQ(job.passivity_verdict, "passive (proven)");
}

// An amplifier's S: gain in transmission at every frequency and at
// infinity (S(∞) has a singular value of 2.5), from a known S model. The
// data are not passive, so the fit keeps the S(∞) it finds instead of
// pulling it inside the unit circle, meets the model to rounding, and the
// verdict says the model is not passive.
TEST(DomainChoice, AnAmplifierKeepsItsGainAtInfinity) {
  const int N = 2;
  const int nf = 200;
  ComplexVector frequencies = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) frequencies[k] = {0.0, 1e8 * k};
  Macromodel truth = testing::make_transmission_model(N, 3, 2e9, 1.8e10, 5);
  for (int q = 1; q <= truth.bp.count; ++q) truth.bp.residues[q][3] = 8.0 * truth.bp.residues[q][3];
  truth.ap.residues[1][1] = {0.1, 0.0};
  truth.ap.residues[1][2] = {0.0, 0.0};
  truth.ap.residues[1][3] = {2.5, 0.0};
  truth.ap.residues[1][4] = {0.2, 0.0};
  const ComplexMatrix s = model_response(truth, frequencies, nf);
  testing::TempDir dir;
  const std::string path = (dir.path() / "amplifier.s2p").string();
  std::string reason;
  ASSERT_TRUE(write_touchstone_s(path, N, frequencies, nf, s,
                                 std::vector<double>(static_cast<std::size_t>(N), 50.0), &reason))
      << reason;
  testing::ScriptedJobUi ui;
  Job job;
  run_global_job(path, N, 1e-3, ui, job);
  if (HasFatalFailure()) return;
  EXPECT_LE(s_error_of_job(job, frequencies, nf, s), 1e-10);
  EXPECT_EQ(job.passivity_verdict.rfind("not passive", 0), 0u) << job.passivity_verdict;
}

}  // namespace
}  // namespace tesk
