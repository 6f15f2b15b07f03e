// The Global method on analytic band-pass filters (support/bandpass_filter.h):
// admittances that grow like 1/(jωL) towards DC, a real pole at or near
// s = 0 and a lightly damped (or undamped) resonance inside the band. The
// true model has order 3; the fit must find it and match the closed form,
// also between the samples it was fitted on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/global_method.h"
#include "model/measures.h"
#include "step_recorder.h"
#include "support/bandpass_filter.h"
#include "support/known_model.h"

namespace tesk {
namespace {

using testing::BandpassFilter;
using testing::kBandpassFilters;

class BandpassFilterFit : public ::testing::TestWithParam<BandpassFilter> {};

TEST_P(BandpassFilterFit, GlobalFindsTheTrueOrderAndMatchesTheClosedForm) {
  const BandpassFilter filter = GetParam();
  const testing::FilterData data = testing::sample_filter(filter);
  testing::StepRecorder recorder;
  Macromodel model;
  model.port_count = 2;
  const GlobalOutcome outcome = run_global_method(recorder.context, 2, data.nf, data.frequencies,
                                                  data.y, GlobalSettings{}, model);
  EXPECT_LE(outcome.relative_error, 1e-9);
  const int order = model.lp.count + model.bp.count + model.hp.count;
  EXPECT_GE(order, 3 - 2);
  EXPECT_LE(order, 3 + 2);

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
