#include "engine/fitting_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pair_model.h"
#include "engine/step_recorder.h"
#include "input/setup_information.h"
#include "model/fatal_error.h"
#include "model/storage.h"

namespace tesk {
namespace {

using testing::make_pair_model;
using testing::PairModel;
using testing::StepRecorder;
using Lines = std::vector<std::string>;

TEST(RefinementHighIndex, LastStepsHighOrAllData) {
  FittingPlan plan;
  EXPECT_EQ(refinement_high_index(plan, 40), 40);
  allocate_plan(plan, 2);
  set_plan_step(plan, 1, 1, 30, 5, "--------", "LB-A", 0, 0);
  set_plan_step(plan, 2, 3, 17, 5, "--------", "LB-A", 0, 0);
  EXPECT_EQ(refinement_high_index(plan, 40), 17);
}

TEST(RunPass, PlanWithoutStepsRefinesOverAllData) {
  // The pair crosses at 10; refined over 1..40 its band is (5, 25).
  PairModel pm = make_pair_model(40, {9.5});
  FittingPlan plan;
  StepRecorder r;
  run_pass(r.context, 1, pm.nf, pm.frequencies, pm.data, 'M', 1, plan, pm.model);
  EXPECT_EQ(r.log, Lines{"B(5 25) LP:0 BP:2 HP:0 AP:0"});
}

struct PassCase {
  int pass;
  Lines expected;
};

class RunPassScope : public ::testing::TestWithParam<PassCase> {};

// One plan step over 1..20 with one drop-pick cycle: the step (scope S in the
// first pass, B later), the cycle on 1..20 (always S), the refinement on
// 1..20 (always B). Data equal the model, so every refit is rejected.
TEST_P(RunPassScope, StepsThenDropPickThenRefinement) {
  PairModel pm = make_pair_model(40, {9.5});
  FittingPlan plan;
  allocate_plan(plan, 1);
  set_plan_step(plan, 1, 1, 20, 0, "--------", "---A", 1, 1);
  StepRecorder r;
  run_pass(r.context, 1, pm.nf, pm.frequencies, pm.data, 'M', GetParam().pass, plan, pm.model);
  EXPECT_EQ(r.log, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, RunPassScope,
    ::testing::Values(PassCase{1,
                               {"S(1 20) LP:0 BP:2 HP:0 AP:0", "S(5 15) LP:0 BP:2 HP:0 AP:0",
                                "B(5 15) LP:0 BP:2 HP:0 AP:0"}},
                      PassCase{2,
                               {"B(1 20) LP:0 BP:2 HP:0 AP:0", "S(5 15) LP:0 BP:2 HP:0 AP:0",
                                "B(5 15) LP:0 BP:2 HP:0 AP:0"}}));

// A plan's step that runs out of memory names the plan's file and line (the
// second step, on line 4 after a comment and a heading) after the allocator's
// message. The allocation limit makes the step's first array fail.
TEST(RunPassDeathTest, AllocationFailureInAStepNamesThePlanLine) {
  PairModel pm = make_pair_model(40, {9.5});
  FittingPlan plan;
  ASSERT_EQ(parse_setup_information("! two steps\n1 (1 20) (0 0) (---- ----) (---A) (0)\n"
                                    "% second\n2 (1 40) (2 2) (---- ----) (-B--) (0)\n",
                                    "plan.fss", pm.nf, plan, 1),
            "");
  EXPECT_EQ(plan.source_lines[1], 2);
  EXPECT_EQ(plan.source_lines[2], 4);
  set_error_log_path("");
  EXPECT_EXIT(
      {
        StepRecorder r;
        // The first step fits with room; the second finds none (no model
        // response is rebuilt in between).
        r.context.model_response = nullptr;
        r.context.log_line = [](const std::string&) { set_allocation_limit_for_testing(64); };
        run_pass(r.context, 1, pm.nf, pm.frequencies, pm.data, 'M', 1, plan, pm.model);
      },
      ::testing::ExitedWithCode(1),
      "allocation failure[^\n]*\nplan\\.fss, line 4: while fitting step 2 of the plan");
}

TEST(RunPass, StopLeavesTheStepsAndTheRefinementOnlyReportsIt) {
  PairModel pm = make_pair_model(40, {9.5});
  FittingPlan plan;
  allocate_plan(plan, 2);
  set_plan_step(plan, 1, 1, 20, 0, "--------", "---A", 1, 1);
  set_plan_step(plan, 2, 1, 40, 0, "--------", "---A", 1, 1);
  StepRecorder r;
  r.stop_requested = 1;
  run_pass(r.context, 1, pm.nf, pm.frequencies, pm.data, 'M', 1, plan, pm.model);
  EXPECT_EQ(r.statuses, (Lines{"Stopping...", "Stopping..."}));
  EXPECT_TRUE(r.log.empty());
  EXPECT_EQ(r.running, 0);
}

// An Automatic pass whose planner can plan nothing ends at once and says why;
// the model and the plan stay as they were.
struct NothingCase {
  const char* name;
  int nf;
  bool model_matches;  // data = the model's response; otherwise data 2·response
  const char* line;
};

class AutomaticPassWithNothingToFit : public ::testing::TestWithParam<NothingCase> {};

TEST_P(AutomaticPassWithNothingToFit, EndsWithAMessage) {
  const NothingCase& c = GetParam();
  PairModel pm = make_pair_model(c.nf, {0.5});
  if (!c.model_matches) {
    for (int k = 1; k <= c.nf; ++k) pm.data[k][1] = 2.0 * pm.data[k][1];
  }
  FittingPlan plan;
  StepRecorder r;
  for (const int pass : {1, 2}) {
    r.log.clear();
    EXPECT_EQ(run_pass(r.context, 1, pm.nf, pm.frequencies, pm.data, 'A', pass, plan, pm.model),
              PassEnd::kNothingToFit);
    EXPECT_EQ(r.log, Lines{c.line});
    EXPECT_EQ(r.statuses.back(), c.line);
    EXPECT_EQ(plan.steps, 0);
    EXPECT_EQ(pm.model.bp.count, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutomaticPassWithNothingToFit,
    ::testing::Values(
        NothingCase{"OneFrequency", 1, false,
                    "nothing to fit: the data hold one frequency; the Automatic method needs at "
                    "least two"},
        NothingCase{"ModelEqualsTheData", 30, true,
                    "nothing to fit: the model matches the data at every frequency"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RunPass, AutomaticPassWithAResidualRunsItsPlan) {
  PairModel pm = make_pair_model(30, {9.5});
  for (int k = 1; k <= pm.nf; ++k) pm.data[k][1] = 2.0 * pm.data[k][1];
  FittingPlan plan;
  StepRecorder r;
  EXPECT_EQ(run_pass(r.context, 1, pm.nf, pm.frequencies, pm.data, 'A', 1, plan, pm.model),
            PassEnd::kFitted);
  EXPECT_GT(plan.steps, 0);
  EXPECT_FALSE(r.log.empty());
}

}  // namespace
}  // namespace tesk
