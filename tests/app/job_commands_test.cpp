#include "app/job_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/job.h"
#include "output/touchstone_y_writer.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "support/scripted_job_ui.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::options_ok;
using testing::Shown;

constexpr int kPoints = 40;
const char* const kInitial = "Status: Initialization, Click Setup";
const char* const kReady = "Ready to generate 2-port macromodels of 40-frequency samples.";

// Flags in the order of the state table: setup, run, running, exit, save_pending, plot.
struct Flags {
  int setup, run, running, exit, save, plot;
};
constexpr Flags kInitialFlags{1, 0, 0, 1, 0, 0};
constexpr Flags kReadyFlags{0, 1, 0, 1, 0, 0};
constexpr Flags kRunningFlags{0, 0, 1, 0, 0, 0};
constexpr Flags kFinishedFlags{0, 0, 0, 0, 1, 0};
constexpr Flags kDoneFlags{0, 0, 0, 1, 0, 1};

void expect_flags(const Job& job, const Flags& f) {
  EXPECT_EQ(job.setup_enabled, f.setup);
  EXPECT_EQ(job.run_enabled, f.run);
  EXPECT_EQ(job.running, f.running);
  EXPECT_EQ(job.exit_enabled, f.exit);
  EXPECT_EQ(job.save_pending, f.save);
  EXPECT_EQ(job.plot_enabled, f.plot);
}

void expect_shown(const Shown& s, const Flags& f, const std::string& button) {
  EXPECT_EQ(s.setup_enabled, f.setup) << s.status;
  EXPECT_EQ(s.run_enabled, f.run) << s.status;
  EXPECT_EQ(s.running, f.running) << s.status;
  EXPECT_EQ(s.exit_enabled, f.exit) << s.status;
  EXPECT_EQ(s.save_pending, f.save) << s.status;
  EXPECT_EQ(s.plot_enabled, f.plot) << s.status;
  EXPECT_EQ(s.button, button) << s.status;
}

bool is_time_line(const std::string& line) {
  static const std::regex form(R"(Time:\d+ \d+, \d+ \d+hour \d+min \d+sec)");
  return std::regex_match(line, form);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The S figures of an End line "<prefix>  S: relative RMS r, largest abs(dS)
// w (d dB)<rest>"; ok when the line has that form and d is 20·log10 w (w has
// two digits: within 0.5 dB).
struct EndFigures {
  bool ok = false;
  double rms = 0.0;
  double worst = 0.0;
};

EndFigures end_figures(const std::string& line, const std::string& prefix,
                       const std::string& rest) {
  if (line.size() < prefix.size() + rest.size() || line.rfind(prefix, 0) != 0 ||
      line.compare(line.size() - rest.size(), rest.size(), rest) != 0) {
    return {};
  }
  static const std::regex figures(
      R"(  S: relative RMS (\S+), largest abs\(dS\) (\S+) \((\S+) dB\))");
  const std::string middle = line.substr(prefix.size(), line.size() - prefix.size() - rest.size());
  std::smatch m;
  if (!std::regex_match(middle, m, figures)) return {};
  EndFigures f{true, std::stod(m[1]), std::stod(m[2])};
  const double db = std::stod(m[3]);
  f.ok = f.worst == 0.0 ? std::isinf(db) && db < 0.0
                        : std::fabs(db - 20.0 * std::log10(f.worst)) < 0.5;
  return f;
}

// S = (I − Y)(I + Y)⁻¹ of a 2×2 admittance (row by row) at 1 Ω, the
// reference of the Y files written here.
std::vector<std::complex<double>> s_at_one_ohm(const Complex* y) {
  using C = std::complex<double>;
  const C a[4] = {{y[1].re, y[1].im}, {y[2].re, y[2].im}, {y[3].re, y[3].im}, {y[4].re, y[4].im}};
  const C m[4] = {1.0 - a[0], -a[1], -a[2], 1.0 - a[3]};
  const C p[4] = {1.0 + a[0], a[1], a[2], 1.0 + a[3]};
  const C det = p[0] * p[3] - p[1] * p[2];
  const C inv[4] = {p[3] / det, -p[1] / det, -p[2] / det, p[0] / det};
  return {m[0] * inv[0] + m[1] * inv[2], m[0] * inv[1] + m[1] * inv[3],
          m[2] * inv[0] + m[3] * inv[2], m[2] * inv[1] + m[3] * inv[3]};
}

bool is_step_line(const std::string& line) {
  return line.rfind("S(", 0) == 0 || line.rfind("B(", 0) == 0;
}

class JobCommands : public ::testing::Test {
 protected:
  JobCommands() : known_(testing::make_known_model(2, 5, kPoints, 1e8, 1e9, 11)) {
    job_.ui = &ui_;
    touchstone_ = (dir_.path() / "x.s2p").string();
    const Macromodel& m = known_.model;
    std::string reason;
    EXPECT_TRUE(write_touchstone_y(touchstone_, 2, known_.frequencies, kPoints,
                                   testing::model_of(2, m.lp, m.bp, m.hp, m.ap), &reason))
        << reason;
  }

  void setup(std::vector<int> ports = {1, 2}, char method = 'A', const std::string& plan = "") {
    ui_.open_answers.push_back(touchstone_);
    ui_.options_answers.push_back(options_ok(std::move(ports), method));
    if (method == 'M') ui_.open_answers.push_back(dir_.write("plan.fss", plan));
    setup_command(job_);
  }
  // Run, wait for the worker, then the End step as the window side would.
  void run_to_end() {
    run_command(job_);
    job_.worker.join();
    ASSERT_EQ(ui_.end_steps_scheduled, 1);
    end_step(job_);
  }
  // Repaints in the Finished state (the End step's first repaint still shows
  // the line, with the Done flags).
  std::size_t finished_repaints() const {
    return static_cast<std::size_t>(std::count_if(
        ui_.shown.begin(), ui_.shown.end(),
        [](const Shown& s) { return s.status == "Finished !!!" && s.save_pending == 1; }));
  }
  std::string time_log() const { return testing::read_text(dir_.path() / "x_Allof2.stt"); }
  std::string counts() const {
    return "End: LP:" + std::to_string(job_.model.lp.count) +
           " BP:" + std::to_string(job_.model.bp.count) +
           " HP:" + std::to_string(job_.model.hp.count) +
           " AP:" + std::to_string(job_.model.ap.count);
  }
  // The End line: the counts, the S figures of the job's model against the
  // first `points` data points (the model's S and the data's worked out by
  // hand here; two digits printed), then `rest`.
  void expect_end_line(const std::string& rest, int points = kPoints) const {
    const ComplexMatrix response = model_response(job_.model, known_.frequencies, points);
    double difference = 0.0;
    double reference = 0.0;
    double worst = 0.0;
    for (int k = 1; k <= points; ++k) {
      const std::vector<std::complex<double>> data = s_at_one_ohm(known_.response[k]);
      const std::vector<std::complex<double>> model = s_at_one_ohm(response[k]);
      for (int m = 0; m < 4; ++m) {
        const double apart = std::abs(model[m] - data[m]);
        difference += apart * apart;
        reference += std::norm(data[m]);
        worst = std::max(worst, apart);
      }
    }
    const double rms = std::sqrt(difference / reference);
    const std::string line = status_line(job_);
    const EndFigures f = end_figures(line, counts(), rest);
    ASSERT_TRUE(f.ok) << line;
    if (rms < 1e-8) {
      EXPECT_LT(f.rms, 1e-8) << line;  // both at rounding
    } else {
      EXPECT_NEAR(f.rms, rms, 0.05 * rms) << line;
    }
    if (worst < 1e-8) {
      EXPECT_LT(f.worst, 1e-8) << line;
    } else {
      EXPECT_NEAR(f.worst, worst, 0.05 * worst) << line;
    }
  }

  testing::TempDir dir_;
  testing::KnownModel known_;
  std::string touchstone_;
  testing::ScriptedJobUi ui_;
  Job job_;
};

TEST_F(JobCommands, StartsInTheInitialState) {
  expect_flags(job_, kInitialFlags);
  EXPECT_EQ(status_line(job_), kInitial);
  EXPECT_EQ(job_.method, 'G');  // Global is the default method
  EXPECT_EQ(job_.stop_requested, 0);
  EXPECT_EQ(job_.model_updated, 0);
}

TEST_F(JobCommands, CommandsWhoseFlagIsZeroDoNothing) {
  run_command(job_);
  plot_command(job_);
  end_step(job_);
  EXPECT_TRUE(ui_.shown.empty());
  EXPECT_FALSE(job_.worker.joinable());
  expect_flags(job_, kInitialFlags);

  setup();
  const std::size_t after_setup = ui_.shown.size();
  setup_command(job_);  // Setup a second time
  plot_command(job_);   // Plot before End
  end_step(job_);       // End before the run
  EXPECT_EQ(ui_.shown.size(), after_setup);
  EXPECT_EQ(ui_.open_requests.size(), 1u);
  expect_flags(job_, kReadyFlags);
}

TEST_F(JobCommands, SetupLoadsTheDataAndReachesReady) {
  setup();
  ASSERT_EQ(ui_.open_requests.size(), 1u);
  EXPECT_EQ(ui_.open_requests[0].title, "Open: SYZ parameters");
  EXPECT_EQ(ui_.open_requests[0].filter_description, "Touchstone Files (*.sNp)");
  EXPECT_EQ(ui_.open_requests[0].filter_pattern, "*.s*p;*.s*p");
  EXPECT_EQ(ui_.options_port_total, 2);
  const std::vector<std::string> statuses = {"Loading Y-parameters...", kReady, kReady};
  EXPECT_EQ(ui_.statuses(), statuses);
  expect_shown(ui_.last(), kReadyFlags, "Exit");
  EXPECT_EQ(job_.file_name, (dir_.path() / "x_Allof2.s2p").string());
  EXPECT_EQ(job_.port_count, 2);
  EXPECT_EQ(job_.file_port_count, 2);
  EXPECT_EQ(job_.data.freq_count, kPoints);
  EXPECT_EQ(job_.live_view.n, kPoints);
  EXPECT_EQ(ui_.live_view_refreshes, 1);
  EXPECT_EQ(job_.plan.steps, 0);  // Automatic: planned at every pass
}

TEST_F(JobCommands, SetupOfTwoPortsOfFourNamesTheBaseAfterThem) {
  const testing::KnownModel four = testing::make_known_model(4, 3, 10, 1e8, 1e9, 5);
  const std::string path = (dir_.path() / "y.s4p").string();
  std::string reason;
  const Macromodel& m = four.model;
  ASSERT_TRUE(write_touchstone_y(path, 4, four.frequencies, 10,
                                 testing::model_of(4, m.lp, m.bp, m.hp, m.ap), &reason));
  ui_.open_answers.push_back(path);
  ui_.options_answers.push_back(options_ok({4, 2}));
  setup_command(job_);
  EXPECT_EQ(job_.file_name, (dir_.path() / "y_4x2of4.s2p").string());
  ASSERT_EQ(job_.selected_count, 2);
  EXPECT_EQ(job_.selected_ports[1], 4);
  EXPECT_EQ(job_.selected_ports[2], 2);
  // Y of ports 4 and 2 in the typed order: entry (1,2) of the model is Y42.
  const ComplexMatrix all = model_response(four.model, four.frequencies, 10);
  EXPECT_EQ(job_.data.y_table[3][2].re, all[3][(4 - 1) * 4 + 2].re);
}

TEST_F(JobCommands, AutomaticRunStoppedAtTheEndOfAPassFinishesAndEnds) {
  setup();
  ui_.on_pass = [](Job& job, int pass, double) {
    if (pass == 2) stop_or_exit_command(job);
  };
  const std::size_t before_run = ui_.shown.size();
  run_command(job_);
  job_.worker.join();

  const std::vector<std::string> all = ui_.statuses();
  const std::vector<std::string> run(all.begin() + static_cast<long>(before_run), all.end());
  ASSERT_GE(run.size(), 6u);
  EXPECT_TRUE(is_time_line(run[0])) << run[0];
  expect_shown(ui_.shown[before_run], kRunningFlags, "Stop");
  EXPECT_EQ(run[1], "Status: Running ...");
  EXPECT_TRUE(is_step_line(run[2])) << run[2];
  EXPECT_EQ(count_of(run, "Stopping ..."), 1u);
  EXPECT_TRUE(is_time_line(run[run.size() - 2])) << run[run.size() - 2];
  EXPECT_EQ(run.back(), "Finished !!!");
  expect_shown(ui_.last(), kFinishedFlags, "Stop");  // the button stays as it was
  expect_flags(job_, kFinishedFlags);
  EXPECT_EQ(job_.stop_requested, 0);
  ASSERT_EQ(ui_.passes.size(), 2u);
  EXPECT_LT(ui_.passes[1].second, ui_.passes[0].second * 1.0000001);

  // Run twice and Setup after Run do nothing.
  const std::size_t finished = ui_.shown.size();
  run_command(job_);
  setup_command(job_);
  EXPECT_EQ(ui_.shown.size(), finished);

  end_step(job_);
  EXPECT_EQ(ui_.reduce_dialogs.size(), 1u);
  expect_end_line("  Passivity: passive (proven)");
  expect_shown(ui_.last(), kDoneFlags, "Exit");
  expect_flags(job_, kDoneFlags);

  // The time log: start time, one line per fitting step, the fit's figures
  // in Y and in S, the passivity verdict, finish time.
  const std::vector<std::string> log = lines_of(time_log());
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), run[0]);
  EXPECT_TRUE(is_time_line(log.back()));
  std::vector<std::string> shown_steps;
  for (const std::string& line : run) {
    if (is_step_line(line) && (shown_steps.empty() || shown_steps.back() != line)) {
      shown_steps.push_back(line);
    }
  }
  // The status list repeats a line at every repaint, so repeats are merged;
  // two steps may print the same line, so the log is merged the same way.
  std::vector<std::string> logged_steps;
  for (auto line = log.begin() + 1; line != log.end() - 4; ++line) {
    if (logged_steps.empty() || logged_steps.back() != *line) logged_steps.push_back(*line);
  }
  EXPECT_EQ(log[log.size() - 4].rfind("Fitted model, Y: ", 0), 0u) << log[log.size() - 4];
  EXPECT_EQ(log[log.size() - 3].rfind("Fitted model, S: ", 0), 0u) << log[log.size() - 3];
  EXPECT_EQ(logged_steps, shown_steps);
  EXPECT_EQ(log[log.size() - 2], "Passivity: passive (proven)");

  EXPECT_TRUE(stop_or_exit_command(job_));  // Exit from Done
  EXPECT_EQ(job_.data.freq_count, 0);
}

// One step over the whole band, then a second that the stop must prevent.
const char* const kTwoStepPlan =
    "! two steps\n"
    "1 (1 40) (5 5) (---- ----) (LB-A) (0)\n"
    "2 (1 40) (4 4) (---- ----) (-B--) (0)\n";

TEST_F(JobCommands, StopDuringAManualRunFinishesAndEnds) {
  setup({1, 2}, 'M', kTwoStepPlan);
  ASSERT_EQ(job_.plan.steps, 2);
  bool stopped = false;
  ui_.on_repaint = [&stopped](Job& job, const Shown& s) {
    if (!stopped && s.status.rfind("S(", 0) == 0) {
      stopped = true;
      stop_or_exit_command(job);
    }
  };
  run_to_end();
  const std::vector<std::string> all = ui_.statuses();
  std::vector<std::string> steps;
  for (const std::string& line : all) {
    if (is_step_line(line) && (steps.empty() || steps.back() != line)) steps.push_back(line);
  }
  EXPECT_EQ(steps.size(), 1u);  // the step under way completed, the second never ran
  // Shown once (a repaint that only hands over the model shows it again).
  std::vector<std::string> distinct = all;
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(count_of(distinct, "Stopping ..."), 1u);
  EXPECT_EQ(finished_repaints(), 1u);
  expect_end_line("  Passivity: passive (proven)");
  EXPECT_EQ(ui_.passes.size(), 1u);
  const std::vector<std::string> log = lines_of(time_log());
  ASSERT_EQ(log.size(), 6u);
  EXPECT_TRUE(is_time_line(log[0]));
  EXPECT_EQ(log[1], steps[0]);
  EXPECT_EQ(log[2].rfind("Fitted model, Y: ", 0), 0u) << log[2];
  EXPECT_EQ(log[3].rfind("Fitted model, S: ", 0), 0u) << log[3];
  EXPECT_EQ(log[4], "Passivity: passive (proven)");
  EXPECT_TRUE(is_time_line(log[5]));
  EXPECT_GT(job_.model.bp.count, 0);
}

// The data are the order-5 model's own response. Step 1 fits it exactly;
// step 2 empties the low-pass group, drops the pairs in its band and fits the
// all-pass terms only, which cannot explain the data: it is rejected, the
// model of step 1 stays, and the status line and the time log say so.
TEST_F(JobCommands, AManualStepThatMakesTheModelWorseIsRejectedOutLoud) {
  setup({1, 2}, 'M',
        "1 (1 40) (5 5) (---- ----) (LB-A) (0)\n"
        "2 (1 40) (0 0) (RR-R ----) (---A) (0)\n");
  ASSERT_EQ(job_.plan.steps, 2);
  run_to_end();
  const std::vector<std::string> all = ui_.statuses();
  const auto rejected = std::find_if(all.begin(), all.end(), [](const std::string& line) {
    return line.rfind("step 2 rejected: Error(Norm2) ", 0) == 0;
  });
  ASSERT_NE(rejected, all.end());
  const std::vector<std::string> log = lines_of(time_log());
  EXPECT_EQ(count_of(log, *rejected), 1u);
  EXPECT_EQ(job_.model.lp.count, 1);
  EXPECT_EQ(job_.model.bp.count, 4);
  const ComplexMatrix fitted = model_response(job_.model, known_.frequencies, kPoints);
  EXPECT_LE(testing::relative_rms_error(2, known_.response, fitted, kPoints), 1e-8);
}

// A file of one frequency: the Automatic planner has nothing to plan. The run
// says so and finishes after its first pass, as a Manual run does, instead of
// repeating empty passes until Stop (stopped here after three, to end).
TEST_F(JobCommands, AnAutomaticRunWithNothingToFitFinishesAfterOnePass) {
  const Macromodel& m = known_.model;
  std::string reason;
  ASSERT_TRUE(write_touchstone_y(touchstone_, 2, known_.frequencies, 1,
                                 testing::model_of(2, m.lp, m.bp, m.hp, m.ap), &reason))
      << reason;
  ui_.on_pass = [](Job& job, int pass, double /*error*/) {
    if (pass >= 3) stop_or_exit_command(job);
  };
  setup({1, 2}, 'A');
  ASSERT_EQ(job_.run_enabled, 1);
  run_to_end();
  ASSERT_EQ(ui_.passes.size(), 1u);
  const std::string line =
      "nothing to fit: the data hold one frequency; the Automatic method needs at least two";
  EXPECT_GE(count_of(ui_.statuses(), line), 1u);
  const std::vector<std::string> log = lines_of(time_log());
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], line);
  EXPECT_EQ(finished_repaints(), 1u);
  // The empty model explains nothing of the data.
  expect_end_line("  Passivity: passive (proven)  Fit failed", 1);
}

TEST_F(JobCommands, ManualPlanIsProposedBesideTheBaseName) {
  setup({1, 2}, 'M', kTwoStepPlan);
  ASSERT_EQ(ui_.open_requests.size(), 2u);
  EXPECT_EQ(ui_.open_requests[1].title, "Open: Tesk Setup Information file");
  EXPECT_EQ(ui_.open_requests[1].filter_description, "Information Files (*.fss)");
  EXPECT_EQ(ui_.open_requests[1].filter_pattern, "*.fss;*.fss");
  EXPECT_EQ(ui_.open_requests[1].proposed_path, (dir_.path() / "x_Allof2.fss").string());
  ASSERT_EQ(job_.plan.accept.size(), 2);
  EXPECT_EQ(job_.plan.accept[1], 0);
  EXPECT_EQ(job_.plan.accept[2], 0);
}

TEST_F(JobCommands, ManualPlanOfNoStepsRefinesAndFinishes) {
  setup({1, 2}, 'M', "! nothing to do\n");
  ASSERT_EQ(job_.plan.steps, 0);
  run_to_end();
  EXPECT_EQ(finished_repaints(), 1u);
  // The empty model explains nothing of the data.
  expect_end_line("  Passivity: passive (proven)  Fit failed");
}

TEST_F(JobCommands, StopAndExitFollowTheFlags) {
  EXPECT_TRUE(stop_or_exit_command(job_));  // Initial: Exit
  setup();
  EXPECT_TRUE(stop_or_exit_command(job_));  // Ready: Exit, data released
  EXPECT_EQ(job_.data.freq_count, 0);
  EXPECT_EQ(job_.selected_count, 0);
  EXPECT_EQ(job_.live_view.n, 0);

  Job finished;
  finished.ui = &ui_;
  finished.exit_enabled = 0;
  finished.save_pending = 1;
  const std::size_t shown = ui_.shown.size();
  EXPECT_FALSE(stop_or_exit_command(finished));  // neither running nor exit: nothing
  EXPECT_EQ(ui_.shown.size(), shown);
  EXPECT_EQ(finished.stop_requested, 0);
}

TEST_F(JobCommands, PlotShowsTheChosenEntryOfDataAndModel) {
  setup({1, 2}, 'M', "1 (1 40) (5 5) (---- ----) (LB-A) (0)\n");
  run_to_end();
  ui_.plot_answers.push_back(PlotChoice{'R', 'N', 1, 2});
  plot_command(job_);
  ASSERT_EQ(ui_.plots.size(), 1u);
  const PlotData& plot = ui_.plots[0];
  EXPECT_EQ(plot.n, kPoints);
  EXPECT_EQ(plot.port_i, 1);
  EXPECT_EQ(plot.port_j, 2);
  const ComplexMatrix model = model_response(job_.model, job_.data.frequencies, kPoints);
  for (int k = 1; k <= kPoints; ++k) {
    EXPECT_EQ(plot.x[k], known_.frequencies[k].im);
    EXPECT_EQ(plot.data_curve[k], job_.data.y_table[k][2].re);
    EXPECT_EQ(plot.model_curve[k], model[k][2].re);
    EXPECT_EQ(plot.difference_curve[k], job_.data.y_table[k][2].re - model[k][2].re);
  }
  // A port outside the model is refused; Plot can be used again.
  ui_.plot_answers.push_back(PlotChoice{'B', 'L', 3, 1});
  plot_command(job_);
  EXPECT_EQ(ui_.plots.size(), 1u);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(ui_.messages[0].find("Port 3"), std::string::npos);
}

// The log is written whole at the end of the End step: a folder that is not
// there is said once, and the job ends as usual.
TEST_F(JobCommands, UnwritableTimeLogIsReportedOnceAndTheJobGoesOn) {
  job_.output_folder = (dir_.path() / "not there").string();
  setup({1, 2}, 'M', "1 (1 40) (5 5) (---- ----) (LB-A) (0)\n");
  run_to_end();
  std::size_t notes = 0;
  for (const std::string& line : ui_.statuses()) {
    if (line.rfind("Cannot write the time log ", 0) == 0) ++notes;
  }
  EXPECT_EQ(notes, 1u);
  expect_end_line("  Passivity: passive (proven)");
  EXPECT_GT(job_.model.bp.count, 0);
}

struct RefusedSetupCase {
  const char* name;
  std::string file;  // relative to the folder
  bool options_ok;
  std::vector<int> ports;
  std::string message_part;
};

class RefusedSetup : public JobCommands, public ::testing::WithParamInterface<RefusedSetupCase> {};

TEST_P(RefusedSetup, SaysWhyAndReturnsToTheInitialState) {
  const RefusedSetupCase& c = GetParam();
  const std::filesystem::path file = dir_.path() / c.file;
  std::filesystem::create_directories(file.parent_path());
  if (file != touchstone_) std::filesystem::copy_file(touchstone_, file);
  ui_.open_answers.push_back(file.string());
  OptionsChoice choice = options_ok(c.ports);
  choice.accepted = c.options_ok;
  ui_.options_answers.push_back(std::move(choice));
  setup_command(job_);

  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(ui_.messages[0].find(c.message_part), std::string::npos) << ui_.messages[0];
  expect_flags(job_, kInitialFlags);
  EXPECT_EQ(status_line(job_), kInitial);
  expect_shown(ui_.last(), kInitialFlags, "Exit");
  EXPECT_EQ(job_.data.freq_count, 0);
  EXPECT_EQ(job_.port_count, 0);
  EXPECT_TRUE(job_.file_name.empty());

  // Setup may be used again.
  ui_.options_answers.clear();  // unused when Setup stopped before the options
  setup();
  expect_flags(job_, kReadyFlags);
}

const RefusedSetupCase kRefusedSetups[] = {
    {"no_extension", "dir.s2p/x", true, {1, 2}, "has no extension"},
    {"no_port_count", "x.txt", true, {1, 2}, "port count"},
    {"options_closed", "x.s2p", false, {}, "No port was selected"},
    {"no_valid_port", "x.s2p", true, {}, "No port was selected"},
    {"port_twice", "x.s2p", true, {2, 2}, "Port 2 is selected more than once"},
};
INSTANTIATE_TEST_SUITE_P(Cases, RefusedSetup, ::testing::ValuesIn(kRefusedSetups),
                         [](const auto& row) { return std::string(row.param.name); });

using JobCommandsDeathTest = JobCommands;

TEST_F(JobCommandsDeathTest, CancelledOpenChooserEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        install_fatal_shutdown(job_);
        setup_command(job_);  // no answer queued: cancel
      },
      ::testing::ExitedWithCode(1), "Cannot Open File. Exiting...");
}

TEST_F(JobCommandsDeathTest, CancelledPlanChooserEndsTheProgramAfterLoading) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        install_fatal_shutdown(job_);
        ui_.open_answers.push_back(touchstone_);
        ui_.options_answers.push_back(options_ok({1, 2}, 'M'));
        setup_command(job_);
      },
      ::testing::ExitedWithCode(1), "Cannot Open File. Exiting...");
}

}  // namespace
}  // namespace tesk
