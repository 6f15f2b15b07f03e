#include "engine/automatic_planner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk {
namespace {

struct ExpectedStep {
  int low, high, order;
  std::string actions, selectors;
  int drop_picks;
};

// A residual level per frequency; the planner sees only the Frobenius norm of
// each row, so the level is split over two positions of a 2-port (0.6 and
// 0.8 of it, the norm being the level itself).
struct PlannerCase {
  const char* name;
  int nf;
  std::vector<std::pair<int, double>> levels;  // (k, level); every other k: background
  double background;
  bool later_pass;
  std::vector<ExpectedStep> expected;
};

ComplexVector ascending_frequencies(int nf) {
  ComplexVector f = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) f[k] = {0.0, 1e6 * k};
  return f;
}

ComplexMatrix residual_with_levels(const PlannerCase& row) {
  ComplexMatrix residual = fcmatrix(1, row.nf, 1, 4);
  for (int k = 1; k <= row.nf; ++k) {
    double level = row.background;
    for (const auto& [index, value] : row.levels) {
      if (index == k) level = value;
    }
    residual[k][2] = {0.6 * level, 0.0};
    residual[k][3] = {0.0, 0.8 * level};
  }
  return residual;
}

std::string codes(const CharMatrix& table, int row, int width) {
  return std::string(&table[row][1], static_cast<std::size_t>(width));
}

class PlannerTable : public ::testing::TestWithParam<PlannerCase> {};

TEST_P(PlannerTable, BuildsTheExpectedSteps) {
  const PlannerCase& row = GetParam();
  const ComplexVector frequencies = ascending_frequencies(row.nf);
  const ComplexMatrix residual = residual_with_levels(row);
  FittingPlan plan;
  plan_automatic(plan, 2, residual, frequencies, row.nf, row.later_pass);

  ASSERT_EQ(plan.steps, static_cast<int>(row.expected.size()));
  for (int i = 1; i <= plan.steps; ++i) {
    const ExpectedStep& want = row.expected[static_cast<std::size_t>(i - 1)];
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(plan.bands[i][1], want.low);
    EXPECT_EQ(plan.bands[i][2], want.high);
    EXPECT_EQ(plan.orders[i][1], want.order);
    EXPECT_EQ(plan.orders[i][2], want.order);
    EXPECT_EQ(codes(plan.actions, i, 8), want.actions);
    EXPECT_EQ(codes(plan.selectors, i, 4), want.selectors);
    EXPECT_EQ(plan.drop_picks[i], want.drop_picks);
    EXPECT_EQ(plan.accept[i], 1);
  }
}

const ExpectedStep kAllPass = {0, 0, 0, "---R----", "---A", 1};
ExpectedStep all_pass(int low, int high) {
  ExpectedStep step = kAllPass;
  step.low = low;
  step.high = high;
  return step;
}

// Runs above half the peak on 4-6 and 20-22, at most 1 % elsewhere.
const std::vector<std::pair<int, double>> kTwoRuns = {{4, 0.6},  {5, 1.0},  {6, 0.7},
                                                      {20, 0.6}, {21, 0.9}, {22, 0.55}};

INSTANTIATE_TEST_SUITE_P(Cases, PlannerTable,
                         ::testing::Values(
                             // Falling edges close the bands at 7 and 23; the first fitting band
                             // then runs on to where the second begins (20).
                             PlannerCase{"two_runs_first_pass",
                                         30,
                                         kTwoRuns,
                                         0.005,
                                         false,
                                         {{4, 20, 11, "-R---B--", "-B--", 0},
                                          all_pass(1, 7),
                                          {20, 23, 10, "-R---B--", "-B--", 1},
                                          all_pass(1, 23)}},
                             // In later passes every all-pass step spans all data.
                             PlannerCase{"two_runs_later_pass",
                                         30,
                                         kTwoRuns,
                                         0.005,
                                         true,
                                         {{4, 20, 11, "-R---B--", "-B--", 0},
                                          all_pass(1, 30),
                                          {20, 23, 10, "-R---B--", "-B--", 1},
                                          all_pass(1, 30)}},
                             // Large from the first frequency: the order-21 step that also renews
                             // the low-pass group; its falling edge at 2 closes it.
                             PlannerCase{"single_point_at_first_frequency",
                                         12,
                                         {{1, 1.0}},
                                         0.0,
                                         false,
                                         {{1, 2, 21, "RR--LB--", "LB--", 0}, all_pass(1, 2)}},
                             // Open at the end: closed at nf, the one-point band widened downwards,
                             // and the all-pass step spans all data even in the first pass.
                             PlannerCase{"single_point_at_last_frequency",
                                         12,
                                         {{12, 1.0}},
                                         0.0,
                                         false,
                                         {{11, 12, 11, "-R---B--", "-B--", 0}, all_pass(1, 12)}},
                             PlannerCase{"run_open_at_the_end",
                                         12,
                                         {{8, 1.0}, {9, 1.0}, {10, 1.0}, {11, 1.0}, {12, 1.0}},
                                         0.0,
                                         false,
                                         {{8, 12, 11, "-R---B--", "-B--", 0}, all_pass(1, 12)}},
                             // A one-point run inside the data is closed at the next frequency.
                             PlannerCase{"single_point_inside",
                                         20,
                                         {{10, 1.0}},
                                         0.0,
                                         false,
                                         {{10, 11, 11, "-R---B--", "-B--", 0}, all_pass(1, 11)}},
                             // The threshold is the one that gives the most runs: 1.0 at 5 and 7
                             // with 0.2 between them are two runs only above 20 % of the peak
                             // (the background 0.05 joins everything below 5 %); the smallest such
                             // percentage, 21 %, wins. Three odd steps: the first two are joined to
                             // their successors, the last keeps its own high index.
                             PlannerCase{"threshold_with_most_runs",
                                         20,
                                         {{5, 1.0}, {6, 0.2}, {7, 1.0}, {12, 0.9}},
                                         0.05,
                                         false,
                                         {{5, 7, 11, "-R---B--", "-B--", 0},
                                          all_pass(1, 6),
                                          {7, 12, 10, "-R---B--", "-B--", 1},
                                          all_pass(1, 8),
                                          {12, 13, 10, "-R---B--", "-B--", 1},
                                          all_pass(1, 13)}},
                             // Nothing left to fit: a plan of no steps.
                             PlannerCase{"zero_residual", 10, {}, 0.0, false, {}}),
                         [](const ::testing::TestParamInfo<PlannerCase>& row) {
                           return std::string(row.param.name);
                         });

TEST(PlanAutomatic, ReplacesAnEarlierPlan) {
  FittingPlan plan;
  allocate_plan(plan, 6);
  const ComplexVector frequencies = ascending_frequencies(8);
  const ComplexMatrix residual = fcmatrix(1, 8, 1, 4);  // zero everywhere
  plan_automatic(plan, 2, residual, frequencies, 8, false);
  EXPECT_EQ(plan.steps, 0);
  EXPECT_TRUE(plan.bands.empty());
  EXPECT_TRUE(plan.accept.empty());
}

TEST(PlanAutomatic, LeavesThePlanAloneWithOneFrequency) {
  FittingPlan plan;
  allocate_plan(plan, 1);
  set_plan_step(plan, 1, 1, 1, 7, "--------", "LB-A", 2, 0);
  const ComplexVector frequencies = ascending_frequencies(1);
  ComplexMatrix residual = fcmatrix(1, 1, 1, 4);
  residual[1][1] = {1.0, 0.0};
  plan_automatic(plan, 2, residual, frequencies, 1, false);
  ASSERT_EQ(plan.steps, 1);
  EXPECT_EQ(plan.orders[1][1], 7);
  EXPECT_EQ(plan.drop_picks[1], 2);
}

}  // namespace
}  // namespace tesk
