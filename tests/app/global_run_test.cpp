// The Global method through the job: the run, its status lines and time log,
// the passivity verdict in the End line, and a stop during the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/job.h"
#include "app/job_commands.h"
#include "output/touchstone_y_writer.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "support/scripted_job_ui.h"
#include "support/test_support.h"

namespace tesk {
namespace {

constexpr int kPoints = 60;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool is_global_line(const std::string& line) {
  return line.rfind("G(1 60) ", 0) == 0;
}

// Distinct consecutive lines (a repaint that hands over a model repeats one).
std::vector<std::string> distinct(std::vector<std::string> lines) {
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

class GlobalRun : public ::testing::Test {
 protected:
  GlobalRun() : known_(testing::make_known_model(2, 9, kPoints, 1e8, 1e9, 17)) {
    job_.ui = &ui_;
    const std::string path = (dir_.path() / "x.s2p").string();
    const Macromodel& m = known_.model;
    std::string reason;
    EXPECT_TRUE(write_touchstone_y(path, 2, known_.frequencies, kPoints,
                                   testing::model_of(2, m.lp, m.bp, m.hp, m.ap), &reason))
        << reason;
    ui_.open_answers.push_back(path);
    ui_.options_answers.push_back(testing::options_ok({1, 2}, 'G'));
    setup_command(job_);
  }

  void run_to_end() {
    run_command(job_);
    job_.worker.join();
    ASSERT_EQ(ui_.end_steps_scheduled, 1);
    end_step(job_);
  }

  // The End line's counts, followed by the S figures.
  std::string end_prefix() const {
    return "End: LP:" + std::to_string(job_.model.lp.count) +
           " BP:" + std::to_string(job_.model.bp.count) +
           " HP:" + std::to_string(job_.model.hp.count) +
           " AP:" + std::to_string(job_.model.ap.count) + "  S: relative RMS ";
  }

  testing::TempDir dir_;
  testing::KnownModel known_;
  testing::ScriptedJobUi ui_;
  Job job_;
};

TEST_F(GlobalRun, FitsTheWholeBandAndEndsWithThePassivityVerdict) {
  ASSERT_EQ(job_.method, 'G');
  ASSERT_EQ(job_.run_enabled, 1);
  job_.global_settings.target_error = 1e-8;
  // The known model is an admittance with an s-term: fitted as such.
  job_.global_settings.domain = FitDomain::kAdmittance;
  run_to_end();

  const std::vector<std::string> shown = distinct(ui_.statuses());
  std::vector<std::string> steps;
  std::copy_if(shown.begin(), shown.end(), std::back_inserter(steps), is_global_line);
  ASSERT_FALSE(steps.empty());
  ASSERT_EQ(ui_.passes.size(), 1u);  // the search is reported as one pass
  // The known model has positive definite residues, constant and s-term: the
  // fit that reproduces it is passive.
  EXPECT_EQ(job_.passivity_verdict, "passive (proven)");
  const std::string end = status_line(job_);
  EXPECT_EQ(end.rfind(end_prefix(), 0), 0u) << end;
  const std::string verdict = ")  Passivity: passive (proven)";
  ASSERT_GT(end.size(), verdict.size());
  EXPECT_EQ(end.substr(end.size() - verdict.size()), verdict) << end;
  EXPECT_NE(end.find(", largest abs(dS) "), std::string::npos) << end;
  const int order = job_.model.lp.count + job_.model.bp.count + job_.model.hp.count;
  EXPECT_NEAR(order, 9, 2);
  const ComplexMatrix response = model_response(job_.model, known_.frequencies, kPoints);
  EXPECT_LE(testing::relative_rms_error(2, known_.response, response, kPoints), 1e-8);

  // The time log: start, the domain fitted and why, every step line, the
  // fit's figures in Y and in S, the verdict, finish.
  const std::vector<std::string> log = lines_of(testing::read_text(dir_.path() / "x_Allof2.stt"));
  ASSERT_EQ(log.size(), steps.size() + 6);
  EXPECT_EQ(log[1], "Global: fitting Y, as asked");
  EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end() - 4), steps);
  EXPECT_EQ(log[log.size() - 4].rfind("Fitted model, Y: relative RMS ", 0), 0u);
  EXPECT_EQ(log[log.size() - 3].rfind("Fitted model, S: relative RMS ", 0), 0u);
  EXPECT_EQ(log[log.size() - 2], "Passivity: passive (proven)");
}

TEST_F(GlobalRun, StopDuringTheSearchFinishesAndEnds) {
  job_.global_settings.target_error = 1e-14;  // the search would go on
  bool stopped = false;
  ui_.on_repaint = [&stopped](Job& job, const testing::Shown& s) {
    if (!stopped && is_global_line(s.status)) {
      stopped = true;
      stop_or_exit_command(job);
    }
  };
  run_to_end();
  const std::vector<std::string> shown = distinct(ui_.statuses());
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), is_global_line), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Stopping ..."), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Stopping..."), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Finished !!!"), 1);
  EXPECT_EQ(job_.stop_requested, 0);
  EXPECT_EQ(job_.plot_enabled, 1);
  EXPECT_EQ(job_.exit_enabled, 1);
  EXPECT_EQ(status_line(job_).rfind(end_prefix(), 0), 0u) << status_line(job_);
  EXPECT_FALSE(job_.passivity_verdict.empty());
  EXPECT_GT(job_.model.bp.count, 0);  // the first step's model is kept
  EXPECT_EQ(ui_.reduce_dialogs.size(), 1u);
}

}  // namespace
}  // namespace tesk
