#include "batch_job_ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/fit_measures.h"
#include "app/job.h"
#include "app/job_commands.h"
#include "app/port_list.h"

namespace tesk::cli {

void BatchJobUi::wait_for_end_step(Job& job, std::chrono::steady_clock::time_point start) {
  std::unique_lock lock(mutex_);
  if (options_.time_limit > 0.0) {
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(options_.time_limit));
    if (!end_due_signal_.wait_until(lock, deadline, [this] { return end_due_; })) {
      // Like the Stop button: the run stops at its next step boundary.
      lock.unlock();
      stop_or_exit_command(job);
      lock.lock();
    }
  }
  end_due_signal_.wait(lock, [this] { return end_due_; });
}

// Every status line once, as it is set. A repaint that only hands over an
// updated model (the live view's cue) repeats the line already shown.
void BatchJobUi::repaint(Job& job) {
  const std::string line = status_line(job);
  const bool model_update = job.model_updated.exchange(0) == 1;
  std::lock_guard lock(mutex_);
  if (model_update && line == last_printed_) return;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  last_printed_ = line;
}

std::optional<std::string> BatchJobUi::choose_file_to_open(const FileRequest& /*request*/) {
  // Setup asks first for the Touchstone file, then (Manual) for the plan.
  const int request = ++open_requests_;
  if (request == 1) return options_.input;
  if (request == 2 && options_.manual) return *options_.manual;
  return std::nullopt;
}

std::optional<std::string> BatchJobUi::choose_file_to_save(const FileRequest& request) {
  std::lock_guard lock(mutex_);
  saved_paths_.push_back(request.proposed_path);
  return request.proposed_path;
}

void BatchJobUi::file_written(const std::string& path) {
  std::lock_guard lock(mutex_);
  written_paths_.push_back(path);
}

bool BatchJobUi::written(const std::string& path) const {
  return std::find(written_paths_.begin(), written_paths_.end(), path) != written_paths_.end();
}

void BatchJobUi::show_message(const std::string& text) {
  std::lock_guard lock(mutex_);
  ++messages_shown_;
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

OptionsChoice BatchJobUi::run_options_dialog(int port_total, char /*method*/) {
  OptionsChoice choice;
  choice.accepted = true;
  // Global unless a plan or the Automatic method is asked for.
  choice.method = options_.manual ? 'M' : options_.automatic ? 'A' : 'G';
  choice.selected_list = all_ports(port_total);
  // The command line checked the list against the file's port count before
  // Setup; a list that does not hold now leaves no port selected.
  std::string problem;
  if (options_.ports &&
      !parse_port_list_exactly(*options_.ports, port_total, choice.selected_list, problem)) {
    std::fprintf(stderr, "--ports: %s\n", problem.c_str());
    choice.accepted = false;
    choice.selected_list = IntVector();
  }
  choice.selected_count = choice.selected_list.size();
  return choice;
}

PlotChoice BatchJobUi::run_plot_setup(int /*port_count*/) {
  return PlotChoice{};
}

// First the Save pass with the command line's values (the dialog's own first
// values where none are given), then Exit, which repeats that pass.
void BatchJobUi::run_reduce_dialog(ReductionSettings& settings) {
  if (++reduce_dialogs_ == 1) {
    if (options_.band_low) settings.lower_bound = *options_.band_low;
    if (options_.band_high) settings.upper_bound = *options_.band_high;
    if (options_.min_percent) settings.percentage = *options_.min_percent;
    settings.action = 'O';
    return;
  }
  saved_settings_ = settings;
  settings.action = 'E';
}

bool BatchJobUi::confirm_failed_save(const std::string& /*text*/) {
  return true;
}

void BatchJobUi::refresh_live_view(Job& /*job*/) {}

bool BatchJobUi::pass_ends_run(int pass, double error) const {
  if (options_.passes > 0) return pass >= options_.passes;
  if (options_.time_limit > 0.0) return false;
  if (pass >= kMaximumPasses) return true;
  // A NaN error counts as no improvement.
  return !(previous_error_ - error >= kMinimumImprovement * previous_error_);
}

void BatchJobUi::report_pass(Job& job, int pass, double error) {
  bool stop = false;
  // The pass's measure is of Y (of S for a model in S); the model's S
  // figures beside it (the worker waits here, so the model holds still).
  std::string s_figures = s_status_text(s_error_figures(job.model, job.data));
  if (!s_figures.empty()) s_figures = ", " + s_figures;
  {
    std::lock_guard lock(mutex_);
    std::printf("Pass %d: Error(Norm2) of %s over all data: %e%s\n", pass,
                job.data.has_y && !job.model.is_scattering() ? "Y" : "S", error, s_figures.c_str());
    std::fflush(stdout);
    passes_run_ = pass;
    last_error_ = error;
    stop = job.method == 'A' && pass_ends_run(pass, error);
    previous_error_ = error;
  }
  if (stop) stop_or_exit_command(job);
}

void BatchJobUi::show_plot(const PlotData& /*plot*/) {}

void BatchJobUi::schedule_end_step(Job& /*job*/) {
  std::lock_guard lock(mutex_);
  end_due_ = true;
  end_due_signal_.notify_all();
}

}  // namespace tesk::cli
