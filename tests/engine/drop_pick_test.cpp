#include "engine/drop_pick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/pair_model.h"
#include "engine/step_recorder.h"

namespace tesk {
namespace {

using testing::make_pair_model;
using testing::PairModel;
using testing::StepRecorder;
using Lines = std::vector<std::string>;

// With data equal to the model every error is 0, so every refit is rejected
// (nothing is strictly below 0) and the model's counts stay: the log shows
// exactly which bands were tried.
void run_drop_pick(StepRecorder& r, PairModel& pm, int lo, int hi, int cycles) {
  drop_pick(r.context, 1, pm.nf, pm.frequencies, pm.data, lo, hi, cycles, pm.model,
            PassivityCorrection::all());
}

void run_refinement(StepRecorder& r, PairModel& pm, int lo, int hi) {
  final_refinement(r.context, 1, pm.nf, pm.frequencies, pm.data, lo, hi, pm.model,
                   PassivityCorrection::all());
}

TEST(BandPassCrossings, PairsOnTheWindowEdgesAreNoCandidates) {
  // Resonances at exactly 1 Hz and 4 Hz (2π·f·0.5/π is exact there) on the
  // window 1..4 are out; the one at 2.5 Hz is in and crosses at k = 3.
  PairModel pm = make_pair_model(6, {1.0, 2.5, 4.0, 5.0});
  IntVector crossings;
  ASSERT_EQ(band_pass_crossings(pm.model.bp, pm.frequencies, 1, 4, crossings), 1);
  EXPECT_EQ(crossings[1], 3);
  ASSERT_EQ(band_pass_crossings(pm.model.bp, pm.frequencies, 1, 6, crossings), 3);
  EXPECT_EQ(crossings[1], 3);
  EXPECT_EQ(crossings[2], 5);
  EXPECT_EQ(crossings[3], 6);
}

TEST(DropPick, OneCandidateBandIsHalfwayToTheWindowEdges) {
  PairModel pm = make_pair_model(40, {9.5});  // crossing 10
  StepRecorder r;
  run_drop_pick(r, pm, 1, 30, 1);
  EXPECT_EQ(r.log, Lines{"S(5 20) LP:0 BP:2 HP:0 AP:0"});
}

TEST(DropPick, RefitsTheCandidateBandWithTheSmallestError) {
  // Crossings 10 and 20 in 1..40: bands (5, 15) and (15, 30). Equal errors
  // pick the first; an error in the first band makes the second the choice.
  PairModel pm = make_pair_model(40, {9.5, 19.5});
  StepRecorder first;
  run_drop_pick(first, pm, 1, 40, 1);
  EXPECT_EQ(first.log, Lines{"S(5 15) LP:0 BP:4 HP:0 AP:0"});

  pm.data[8][1] = pm.data[8][1] + Complex{0.5, 0.0};
  StepRecorder second;
  run_drop_pick(second, pm, 1, 40, 1);
  EXPECT_EQ(second.log, Lines{"S(15 30) LP:0 BP:4 HP:0 AP:0"});
}

TEST(DropPick, EqualBestErrorsWidenTheBandWithinTheWindow) {
  // The best error is 0 in every cycle, so from the third cycle on the width
  // factor grows by 1.5: 0.5, 0.5, 0.75, 1.125, 1.6875, 2.53. Bands that
  // would run past hi = 30 (32, 43, 63 on the nf = 40 data) end at 30.
  PairModel pm = make_pair_model(40, {9.5});
  StepRecorder r;
  run_drop_pick(r, pm, 1, 30, 6);
  const std::string counts = " LP:0 BP:2 HP:0 AP:0";
  EXPECT_EQ(r.log, (Lines{"S(5 20)" + counts, "S(5 20)" + counts, "S(7 25)" + counts,
                          "S(11 30)" + counts, "S(16 30)" + counts, "S(23 30)" + counts}));
}

TEST(DropPick, NothingToDoWithoutCyclesOrCandidates) {
  PairModel pm = make_pair_model(40, {9.5});
  StepRecorder none;
  run_drop_pick(none, pm, 1, 30, 0);
  EXPECT_EQ(none.repaints, 0);
  // The pair lies above the window 1..9.
  StepRecorder outside;
  run_drop_pick(outside, pm, 1, 9, 3);
  EXPECT_EQ(outside.repaints, 0);
  EXPECT_EQ(pm.model.bp.count, 2);
}

TEST(DropPick, NoBandWithAnErrorIsNoRefit) {
  // Errors that are not numbers are never below 1e100: no band is chosen.
  PairModel pm = make_pair_model(40, {9.5, 19.5});
  for (int k = 1; k <= pm.nf; ++k) pm.data[k][1] = {std::nan(""), 0.0};
  StepRecorder r;
  run_drop_pick(r, pm, 1, 40, 2);
  EXPECT_EQ(r.repaints, 0);
  EXPECT_EQ(pm.model.bp.count, 4);
}

TEST(DropPick, StopEndsTheCyclesAfterTheCurrentOne) {
  PairModel pm = make_pair_model(40, {9.5});
  StepRecorder r;
  r.stop_requested = 1;
  run_drop_pick(r, pm, 1, 30, 3);
  EXPECT_EQ(r.statuses, Lines{"Stopping..."});
  EXPECT_TRUE(r.log.empty());
}

TEST(FinalRefinement, OneBandPerCandidateJudgedOnAllData) {
  PairModel one = make_pair_model(40, {9.5});
  StepRecorder r1;
  run_refinement(r1, one, 1, 30);
  EXPECT_EQ(r1.log, Lines{"B(5 20) LP:0 BP:2 HP:0 AP:0"});

  PairModel two = make_pair_model(40, {9.5, 19.5});
  StepRecorder r2;
  run_refinement(r2, two, 1, 40);
  EXPECT_EQ(r2.log, (Lines{"B(5 15) LP:0 BP:4 HP:0 AP:0", "B(15 30) LP:0 BP:4 HP:0 AP:0"}));
}

TEST(FinalRefinement, NoCandidatesNoSteps) {
  PairModel pm = make_pair_model(40, {35.0});
  StepRecorder r;
  run_refinement(r, pm, 1, 30);
  EXPECT_EQ(r.repaints, 0);
}

TEST(FinalRefinement, StopLeavesAfterTheFirstStep) {
  PairModel pm = make_pair_model(40, {9.5, 19.5});
  StepRecorder r;
  r.stop_requested = 1;
  run_refinement(r, pm, 1, 40);
  EXPECT_EQ(r.statuses, Lines{"Stopping..."});
  EXPECT_TRUE(r.log.empty());
}

}  // namespace
}  // namespace tesk
