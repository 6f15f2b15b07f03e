// Whole passes on generated data of known models.
//
// A Manual one-step fit over the whole band on noise-free data of a known
// model recovers it: the pass (the step, then the final refinement of every
// pair) ends within 1e-8 relative RMS of the data. The refinement may add
// pairs that lower the error only at rounding level (it keeps every strict
// improvement), so the counts are printed, not checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "engine/fitting_pass.h"
#include "engine/step_recorder.h"
#include "input/fitting_plan.h"
#include "model/measures.h"
#include "support/known_model.h"

namespace tesk {
namespace {

struct ManualCase {
  int order;
  int nf;
};

class ManualOneStepFit : public ::testing::TestWithParam<ManualCase> {};

TEST_P(ManualOneStepFit, RecoversTheKnownModel) {
  const int N = 4;
  const ManualCase& row = GetParam();
  const testing::KnownModel known = testing::make_known_model(N, row.order, row.nf, 1e6, 1e9, 7);
  FittingPlan plan;
  allocate_plan(plan, 1);
  // Manual plans keep every increment (acceptance 0).
  set_plan_step(plan, 1, 1, known.nf, row.order, "--------", "LB-A", 0, 0);
  Macromodel model;
  model.port_count = N;
  testing::StepRecorder r;

  const auto start = std::chrono::steady_clock::now();
  run_pass(r.context, N, known.nf, known.frequencies, known.response, 'M', 1, plan, model);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const ComplexMatrix response = model_response(model, known.frequencies, known.nf);
  const double error = testing::relative_rms_error(N, known.response, response, known.nf);
  std::printf("order %d, %d frequencies: LP %d BP %d HP %d AP %d, relative RMS %.3e, %.2f s\n",
              row.order, row.nf, model.lp.count, model.bp.count, model.hp.count, model.ap.count,
              error, seconds);
  EXPECT_LE(error, 1e-8);
}

INSTANTIATE_TEST_SUITE_P(Orders, ManualOneStepFit,
                         ::testing::Values(ManualCase{5, 200}, ManualCase{17, 400}));

TEST(RunPass, AutomaticMethodPlansFromTheResidual) {
  // An empty model of a known order-5 model: the planner finds large residual
  // from the first frequency on, so the first step renews the low-pass group
  // with an order-21 fit over the whole data; one pass lowers the error.
  const testing::KnownModel known = testing::make_known_model(2, 5, 60, 1e6, 1e9, 3);
  Macromodel model;
  model.port_count = 2;
  FittingPlan plan;
  testing::StepRecorder r;
  const double before = model_error(2, known.response, known.frequencies, model, 1, known.nf);
  run_pass(r.context, 2, known.nf, known.frequencies, known.response, 'A', 1, plan, model);
  ASSERT_GE(plan.steps, 2);
  EXPECT_EQ(plan.orders[1][1], 21);
  EXPECT_EQ(r.log.front().rfind("S(1 ", 0), 0u) << r.log.front();
  EXPECT_LT(model_error(2, known.response, known.frequencies, model, 1, known.nf), before);
}

}  // namespace
}  // namespace tesk
