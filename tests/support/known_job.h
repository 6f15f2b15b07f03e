// A whole job on a known model's exact response: the data written as a
// Touchstone Y file, then Setup (all ports), Run, End with one Save pass of
// the default names, answered by a scripted user.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/job.h"
#include "app/job_commands.h"
#include "output/touchstone_y_writer.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "support/scripted_job_ui.h"
#include "support/test_support.h"

namespace tesk::testing {

// Runs the job in `dir` on `known.sNp`; a Manual job gets a plan of one step
// over the whole band at `order` with selectors L, B, -, A, every increment
// kept. Fails the test (fatally) when Setup refuses or a message is shown;
// callers check HasFatalFailure().
inline void run_job_on_known_model(const KnownModel& known, char method, int order,
                                   const TempDir& dir, ScriptedJobUi& ui, Job& job) {
  const int N = known.N;
  const int nf = known.nf;
  const std::string input = (dir.path() / ("known.s" + std::to_string(N) + "p")).string();
  const Macromodel& truth = known.model;
  std::string reason;
  ASSERT_TRUE(write_touchstone_y(input, N, known.frequencies, nf,
                                 testing::model_of(N, truth.lp, truth.bp, truth.hp, truth.ap),
                                 &reason))
      << reason;
  ui.open_answers.push_back(input);
  if (method == 'M') {
    ui.open_answers.push_back(
        dir.write("known.fss", "1 (1 " + std::to_string(nf) + ") (" + std::to_string(order) + " " +
                                   std::to_string(order) + ") (---- ----) (LB-A) (0)\n"));
  }
  std::vector<int> all;
  for (int p = 1; p <= N; ++p) all.push_back(p);
  ui.options_answers.push_back(options_ok(all, method));
  ui.reduce_actions = {'O', 'E'};
  job.ui = &ui;
  setup_command(job);
  ASSERT_EQ(job.run_enabled, 1) << (ui.messages.empty() ? "" : ui.messages[0]);
  run_command(job);
  job.worker.join();
  end_step(job);
  ASSERT_TRUE(ui.messages.empty()) << ui.messages[0];
}

}  // namespace tesk::testing
