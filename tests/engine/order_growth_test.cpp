#include "engine/order_growth.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tesk {
namespace {

// Many frequencies: the noise share of a few extra poles is 1 to within 1e-4,
// so the cases below read the falls alone.
constexpr int kPorts = 2;
constexpr int kManyFrequencies = 100000;

struct Case {
  const char* what;
  double best;
  int misses;
  int P;
  double relative;
  GrowthStep expected;
};

TEST(OrderGrowth, JudgesAStepAgainstTheBestBeforeIt) {
  const Case cases[] = {
      {"any error beats none", 1e300, 0, 6, 0.5, GrowthStep::kProgress},
      {"above 1 %, a fall of 2 % is progress", 0.1, 0, 30, 0.098, GrowthStep::kProgress},
      {"below 1 %, a fall of 2 % is a plateau", 5e-3, 0, 30, 4.9e-3, GrowthStep::kEnd},
      {"below 1 %, a fall of 6 % is progress", 5e-3, 0, 30, 4.7e-3, GrowthStep::kProgress},
      {"below 1 %, 9 % above the best is a plateau", 5e-3, 0, 30, 5.45e-3, GrowthStep::kEnd},
      {"below 1 %, 30 % above the best keeps the step of grace", 5e-3, 0, 54, 6.5e-3,
       GrowthStep::kStall},
      {"... but not a second one", 5e-3, 1, 70, 6.5e-3, GrowthStep::kEnd},
      {"more than twice the best broke down", 5e-3, 0, 54, 1.2e-2, GrowthStep::kBreakdown},
      {"above 1 %, a stall has a step of grace", 0.1, 0, 30, 0.1, GrowthStep::kStall},
      {"... and ends the growth after it", 0.1, 1, 40, 0.1, GrowthStep::kEnd},
      {"below order 24 the growth never ends", 5e-3, 3, 22, 5e-3, GrowthStep::kStall},
  };
  for (const Case& c : cases) {
    const GrowthState state{c.best, c.P - 4, c.misses};
    EXPECT_EQ(judge_growth_step(kPorts, kManyFrequencies, state, c.P, c.P, c.relative), c.expected)
        << c.what;
  }
}

// Few frequencies: each pole pair adds 2 + 2·N² parameters against 2·nf·N²
// numbers, and a fall no larger than that buys on white noise is not progress.
TEST(OrderGrowth, AFallThatTheExtraParametersBuyOnNoiseIsNoProgress) {
  const int nf = 60;  // M = 480 real numbers; p(10) = 58, p(14) = 78
  const double share = noise_share(kPorts, nf, 14, 10);
  EXPECT_NEAR(share, std::sqrt(402.0 / 422.0), 1e-15);
  const GrowthState state{0.1, 10, 0};
  EXPECT_EQ(judge_growth_step(kPorts, nf, state, 14, 14, 0.97 * 0.1), GrowthStep::kStall);
  EXPECT_EQ(judge_growth_step(kPorts, nf, state, 14, 14, 0.95 * 0.1), GrowthStep::kProgress);
  EXPECT_EQ(noise_share(kPorts, nf, 10, 14), 1.0);
}

TEST(OrderGrowth, ProgressBecomesTheBestAndMissesCountFromOrder24) {
  GrowthState state{0.1, 8, 0};
  record_growth_step(GrowthStep::kStall, 22, 22, 0.1, state);
  EXPECT_EQ(state.misses, 0);
  record_growth_step(GrowthStep::kStall, 24, 24, 0.1, state);
  EXPECT_EQ(state.misses, 1);
  record_growth_step(GrowthStep::kProgress, 30, 28, 0.05, state);
  EXPECT_EQ(state.best, 0.05);
  EXPECT_EQ(state.best_order, 28);
  EXPECT_EQ(state.misses, 0);
}

}  // namespace
}  // namespace tesk
