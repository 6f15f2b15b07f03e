// The Global method on analytic band-pass filters (support/bandpass_filter.h):
// admittances that grow like 1/(jωL) towards DC, a real pole at or near
// s = 0 and a lightly damped (or undamped) resonance inside the band. The
// true model has order 3; the fit must find it and match the closed form,
// also between the samples it was fitted on.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <ostream>
#include <string>

#include "engine/global_method.h"
#include "kernels/scattering_domain.h"
#include "model/measures.h"
#include "step_recorder.h"
#include "support/bandpass_filter.h"
#include "support/known_model.h"

namespace tesk {
namespace {

using testing::BandpassFilter;
using testing::kBandpassFilters;

// The Global fit of a filter's samples with the default settings, which must
// reach 1e-9 at an order within two of the true 3.
Macromodel fit_to_true_order(const testing::FilterData& data) {
  testing::StepRecorder recorder;
  Macromodel model;
  model.port_count = 2;
  const GlobalOutcome outcome = run_global_method(recorder.context, 2, data.nf, data.frequencies,
                                                  data.y, GlobalSettings{}, model);
  EXPECT_LE(outcome.relative_error, 1e-9);
  const int order = model.lp.count + model.bp.count + model.hp.count;
  EXPECT_GE(order, 3 - 2);
  EXPECT_LE(order, 3 + 2);
  return model;
}

class BandpassFilterFit : public ::testing::TestWithParam<BandpassFilter> {};

TEST_P(BandpassFilterFit, GlobalFindsTheTrueOrderAndMatchesTheClosedForm) {
  const BandpassFilter filter = GetParam();
  const testing::FilterData data = testing::sample_filter(filter);
  const Macromodel model = fit_to_true_order(data);

  // Against the closed form at the midpoints of the sample grid, where the
  // fit never saw the data (the resonance is sharpest there for the
  // lossless filters: the grid was chosen to miss it).
  const int nf = data.nf - 1;
  ComplexVector between = fcvector(1, nf);
  ComplexMatrix truth = fcmatrix(1, nf, 1, 4);
  for (int k = 1; k <= nf; ++k) {
    const double f = 0.5 * (data.frequencies[k].im + data.frequencies[k + 1].im);
    between[k] = {0.0, f};
    testing::filter_admittance(filter, f, &truth[k][1]);
  }
  const ComplexMatrix response = model_response(model, between, nf);
  EXPECT_LE(testing::relative_rms_error(2, truth, response, nf), 1e-8);
}

// The same filters fitted in S (50 Ω), as a job fits them by default: the S
// model reaches 1e-9 and has no s-term. Its S(∞) is −I (the shunt
// capacitors short every port at infinite frequency), so it has no proper
// admittance form: the conversion must say so rather than hand out a wrong
// one (the job then fits Y).
TEST_P(BandpassFilterFit, GlobalInScatteringReachesTheTargetAndHasNoProperY) {
  const BandpassFilter filter = GetParam();
  const testing::FilterData data = testing::sample_filter(filter);
  testing::StepRecorder recorder;
  Macromodel s_model;
  s_model.port_count = 2;
  GlobalSettings settings;
  settings.domain = FitDomain::kScattering;
  const GlobalOutcome outcome =
      run_global_method(recorder.context, 2, data.nf, data.frequencies, data.s, settings, s_model);
  EXPECT_LE(outcome.relative_error, 1e-9);
  for (int k = 1; k <= s_model.ap.count; ++k) {
    for (int m = 1; m <= 4; ++m) EXPECT_EQ(s_model.ap.residues[k][m].im, 0.0);
  }
  Macromodel y_model;
  const ScatteringConversion conversion = scattering_model_to_admittance(
      s_model, {testing::kFilterReference, testing::kFilterReference}, y_model);
  EXPECT_FALSE(conversion.done);
}

// A 2-port whose S(∞) is regular: a conductance G at each port and a series
// R–L between them, Y11 = Y22 = G + 1/(R + sL), Y12 = Y21 = −1/(R + sL), in
// 50 Ω; true order 1. Fitted in S and converted, the admittance form matches
// the closed form between the samples. The S samples are also changed in
// their last bits (relative 2e-16, as another conversion's rounding would
// change them): the start order's spare poles then stalled some fits at
// 1e-8 to 1e-5, with no order above doing better.
class SeriesRlInScattering : public ::testing::TestWithParam<unsigned> {};

TEST_P(SeriesRlInScattering, FitsToRoundingAndMatchesTheClosedFormBetweenSamples) {
  const double G = 1.0 / 300.0, R = 3.0, L = 8e-9, z0 = 50.0;
  auto admittance = [&](double f, Complex y[4]) {
    const std::complex<double> series = 1.0 / (R + std::complex<double>(0.0, kTwoPi * f) * L);
    y[0] = {G + series.real(), series.imag()};
    y[1] = {-series.real(), -series.imag()};
    y[2] = y[1];
    y[3] = y[0];
  };
  const int nf = 300;
  ComplexVector frequencies = fcvector(1, nf);
  ComplexMatrix y = fcmatrix(1, nf, 1, 4);
  for (int k = 1; k <= nf; ++k) {
    const double f = 1e6 + (k - 1) * (10e9 - 1e6) / (nf - 1);
    frequencies[k] = {0.0, f};
    admittance(f, &y[k][1]);
  }
  ComplexMatrix s = admittance_table_to_scattering(2, y, nf, {z0, z0});
  if (const unsigned seed = GetParam(); seed != 0) {
    // A fixed linear congruential sequence: the same bits on every machine.
    unsigned x = 12345u + seed;
    for (int k = 1; k <= nf; ++k) {
      for (int m = 1; m <= 4; ++m) {
        x = x * 1664525u + 1013904223u;
        const double r = ((x >> 8) / 16777216.0 - 0.5) * 4e-16;
        s[k][m].re *= 1.0 + r;
        s[k][m].im *= 1.0 - r;
      }
    }
  }
  testing::StepRecorder recorder;
  Macromodel s_model;
  s_model.port_count = 2;
  GlobalSettings settings;
  settings.domain = FitDomain::kScattering;
  settings.target_error = 1e-10;
  const GlobalOutcome outcome =
      run_global_method(recorder.context, 2, nf, frequencies, s, settings, s_model);
  EXPECT_LE(outcome.relative_error, 1e-10);
  Macromodel y_model;
  const ScatteringConversion conversion =
      scattering_model_to_admittance(s_model, {z0, z0}, y_model);
  ASSERT_TRUE(conversion.done) << conversion.why;
  ComplexVector between = fcvector(1, nf - 1);
  ComplexMatrix truth = fcmatrix(1, nf - 1, 1, 4);
  for (int k = 1; k < nf; ++k) {
    const double f = 0.5 * (frequencies[k].im + frequencies[k + 1].im);
    between[k] = {0.0, f};
    admittance(f, &truth[k][1]);
  }
  const ComplexMatrix response = model_response(y_model, between, nf - 1);
  EXPECT_LE(testing::relative_rms_error(2, truth, response, nf - 1), 1e-8);
}

// 0: the samples as converted; 4 and 11 stalled at 8e-7 and 2.5e-5 before
// the orders below the start were tried.
INSTANTIATE_TEST_SUITE_P(GlobalInScattering, SeriesRlInScattering,
                         ::testing::Values(0u, 4u, 11u, 1u, 7u));

// Filters of the same kind in other bands, widths, losses and sweeps. On
// each of them the search's first step (order 6) already reaches the default
// target, with spare poles whose near-cancelling terms held the error at
// 1e-11 to 1e-7, or at an order up to 6; which spare poles it kept changed
// with the last bits of the arithmetic. The lower orders must be tried.
struct FilterSweep {
  BandpassFilter filter;
  int samples;
};

constexpr FilterSweep kOtherFilters[] = {
    {{"f1GHz_bw5pc_lossless_1000pts_to2GHz", 1e9, 50e6, 0.0, 2e9}, 1000},
    {{"f490MHz_bw5pc_lossless_200pts_to980MHz", 490e6, 24.5e6, 0.0, 980e6}, 200},
    {{"f2G4_bw15pc_0R1_1000pts_to7G2", 2.4e9, 360e6, 0.1, 7.2e9}, 1000},
    {{"f100MHz_bw15pc_2R_1000pts_to200MHz", 100e6, 15e6, 2.0, 200e6}, 1000},
    {{"f5G8_bw5pc_lossless_200pts_to11G6", 5.8e9, 290e6, 0.0, 11.6e9}, 200},
    {{"f1GHz_bw30pc_lossless_1000pts_to2GHz", 1e9, 300e6, 0.0, 2e9}, 1000},
    {{"f2G4_bw30pc_lossless_200pts_to4G8", 2.4e9, 720e6, 0.0, 4.8e9}, 200},
};

void PrintTo(const FilterSweep& sweep, std::ostream* os) {
  *os << sweep.filter.name;
}

class OtherFilterFit : public ::testing::TestWithParam<FilterSweep> {};

TEST_P(OtherFilterFit, GlobalFindsTheTrueOrder) {
  const FilterSweep sweep = GetParam();
  fit_to_true_order(testing::sample_filter(sweep.filter, sweep.samples));
}

INSTANTIATE_TEST_SUITE_P(Sweeps, OtherFilterFit, ::testing::ValuesIn(kOtherFilters),
                         [](const auto& row_info) {
                           return std::string(row_info.param.filter.name);
                         });

INSTANTIATE_TEST_SUITE_P(Filters, BandpassFilterFit, ::testing::ValuesIn(kBandpassFilters),
                         [](const auto& row_info) {
                           std::string name = row_info.param.name;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tesk
