// The job's user side without windows: fixed answers from the command line,
// status lines on stdout, messages on stderr, and the stop rules of a batch
// run (an automatic run never ends by itself).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/job_ui.h"
#include "engine/passivity_enforcement.h"
#include "output/netlist_form.h"

namespace tesk::cli {

struct FitOptions {
  std::string input;                   // the Touchstone file
  std::optional<std::string> ports;    // typed as in the options dialog, e.g. "2 4"
  std::optional<std::string> manual;   // setup-information file: Manual method
  bool global = false;                 // --method global given
  bool automatic = false;              // --method automatic: the Automatic method
  std::optional<double> target_error;  // Global: relative RMS error to stop at
  std::optional<int> max_order;        // Global: largest order tried
  std::optional<char> domain;          // Global: --domain s|y, 'S' or 'Y'
  int passes = 0;                      // 0: not given
  double time_limit = 0.0;             // seconds; 0: not given
  std::optional<double> band_low;      // Hz
  std::optional<double> band_high;     // Hz
  std::optional<double> min_percent;   // percent of the data's peak
  std::string out_dir;                 // empty: beside the input
  std::string plots_dir;               // --plots: folder of the batch plots; empty: none
  // --passivity enforce|check|off
  tesk::PassivityMode passivity = tesk::PassivityMode::kEnforce;
  // --netlist-form state-space|branches
  tesk::NetlistForm netlist_form = tesk::kDefaultNetlistForm;
  // --threads as typed (checked before the run); empty: one per hardware thread
  std::optional<std::string> threads;
};

// The default stop rule: the first pass that lowers the error over all data
// by less than this fraction ends the run ...
inline constexpr double kMinimumImprovement = 0.01;
// ... and no run makes more passes than this.
inline constexpr int kMaximumPasses = 20;

class BatchJobUi : public JobUi {
 public:
  explicit BatchJobUi(FitOptions options) : options_(std::move(options)) {}

  // The error measure of the empty model, which pass 1 is compared with.
  void set_initial_error(double error) { previous_error_ = error; }
  // Blocks the calling (window) thread until the run asks for the End step.
  // With a time limit, the Stop command is given once when it has passed.
  void wait_for_end_step(Job& job, std::chrono::steady_clock::time_point start);

  int passes_run() const { return passes_run_; }
  double last_error() const { return last_error_; }
  // The paths asked for in the save step, in its order (Touchstone Y, poles
  // and residues, netlist), and whether each was written in full.
  const std::vector<std::string>& saved_paths() const { return saved_paths_; }
  bool written(const std::string& path) const;
  // The settings of the Save pass of the order reduction.
  const ReductionSettings& saved_settings() const { return saved_settings_; }
  // Messages shown so far (a refused Setup, a file that could not be written).
  int messages_shown() const { return messages_shown_; }

  void repaint(Job& job) override;
  std::optional<std::string> choose_file_to_open(const FileRequest& request) override;
  std::optional<std::string> choose_file_to_save(const FileRequest& request) override;
  void show_message(const std::string& text) override;
  void file_written(const std::string& path) override;
  OptionsChoice run_options_dialog(int port_total, char method) override;
  PlotChoice run_plot_setup(int port_count) override;
  void run_reduce_dialog(ReductionSettings& settings) override;
  // Saves: the summary says "Fit failed" and the exit status is 2.
  bool confirm_failed_save(const std::string& text) override;
  void refresh_live_view(Job& job) override;
  void report_pass(Job& job, int pass, double error) override;
  void show_plot(const PlotData& plot) override;
  void schedule_end_step(Job& job) override;

 private:
  bool pass_ends_run(int pass, double error) const;

  FitOptions options_;
  std::mutex mutex_;  // stdout and the fields below
  std::condition_variable end_due_signal_;
  bool end_due_ = false;
  std::string last_printed_;
  int open_requests_ = 0;
  int reduce_dialogs_ = 0;
  int passes_run_ = 0;
  double previous_error_ = 0.0;
  double last_error_ = 0.0;
  std::vector<std::string> saved_paths_;
  std::vector<std::string> written_paths_;
  ReductionSettings saved_settings_;
  int messages_shown_ = 0;
};

}  // namespace tesk::cli
