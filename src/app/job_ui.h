// The one interface through which the job logic reaches its user.
//
// The desktop program implements it with Qt windows, the batch front end with
// stdout and fixed answers, the tests with scripted answers. Every call is made
// on the thread that runs the job's commands (the window thread), except
// repaint() and report_pass(), which the run also calls from its worker
// thread, and schedule_end_step(), which only the worker calls; repaint() and
// report_pass() block until the user side has handled them.
#pragma once

#include <optional>
#include <string>

#include "app/fit_measures.h"
#include "app/plot_data.h"
#include "model/storage.h"

namespace tesk {

struct Job;

// What the options dialog gives back.
struct OptionsChoice {
  bool accepted = false;  // false: closed without OK (then count is 0 and no list)
  char method = 'G';  // 'A' Automatic, 'M' Manual, 'G' Global (kept however the dialog was closed)
  // "Enforce passivity": enforce (checked) or only check the model's passivity.
  bool enforce_passivity = true;
  // "Fit the S-parameters": the Global method fits S (checked, the default;
  // data a low-order admittance fits to the target keep it) or Y.
  bool fit_in_s = true;
  int selected_count = 0;
  IntVector selected_list;  // [1..selected_count]
  // The Global method's target relative RMS error and largest order; 0 keeps
  // the job's own.
  double target_error = 0.0;
  int max_order = 0;
};

// What the plot setup dialog gives back (its choices however it was closed).
struct PlotChoice {
  char data_kind = 'B';  // 'R', 'I' or 'B'
  char plot_kind = 'L';  // 'N', 'M' or 'L'
  int port_i = 1;
  int port_j = 1;
  bool accepted = true;  // false: cancelled, nothing is plotted
};

// The reduce dialog's record, kept by the order-reduction loop across passes.
struct ReductionSettings {
  double lower_bound = 0.0;               // Hz; 0: no lower bound
  double upper_bound = 0.0;               // Hz
  double percentage = 0.0;                // minimum magnitude, percent of the data's peak
  char action = 'S';                      // 'S' show, 'O' save, 'E' exit
  int counts_at_start[4] = {0, 0, 0, 0};  // LP, BP, HP, AP entries of the fitted model
  int current_counts[4] = {0, 0, 0, 0};   // the same after the latest pass
  // Of the band-pass entries removed in the latest pass, those whose pair
  // resonates outside the band (the others fell below the minimum magnitude).
  int band_pass_outside = 0;
  // The latest pass's model judged against the data (judged is false before
  // the first pass): over all data and over the band of interest, and why it
  // counts as a failed fit (empty when it does not).
  bool judged = false;
  FitFigures all_data;
  FitFigures in_band;
  std::string failure;
};

// File chooser request: title, filter text (description and pattern pairs),
// proposed path.
struct FileRequest {
  std::string title;
  std::string filter_description;  // e.g. "Touchstone Files (*.sNp)"
  std::string filter_pattern;      // e.g. "*.s*p;*.s*p"
  std::string proposed_path;
  // Whether the filter offers "All Files (*.*)", "*.*;*.*" as a second entry.
  bool all_files_entry = false;
};

class JobUi {
 public:
  virtual ~JobUi() = default;

  // Synchronous repaint: show the status line (read it with status_line(job):
  // the worker may be writing it) and the Stop/Exit button by the flags
  // (Stop while running is 1, Exit while exit_enabled is 1, else unchanged);
  // when model_updated is 1, redraw the live view from the model
  // (fill_live_view_from_model) and clear it. Never run end_step from here.
  virtual void repaint(Job& job) = 0;
  // The open chooser; nullopt on cancel.
  virtual std::optional<std::string> choose_file_to_open(const FileRequest& request) = 0;
  // Whether Setup, when the user cancels a chooser or a file is refused, says
  // why and returns to its initial state (true: an interactive program, ready
  // for another file) instead of ending the program on the fatal path.
  virtual bool setup_survives_refusals() const { return false; }
  // The save chooser (asks before overwriting); nullopt on cancel, after it has
  // shown "Cannot Save File.".
  virtual std::optional<std::string> choose_file_to_save(const FileRequest& request) = 0;
  // A message box with the program's caption and an OK button.
  virtual void show_message(const std::string& text) = 0;
  // The save step has written a file in full at `path` (a file that could
  // not be written is reported through show_message instead). The windows
  // need not show it; the batch front end lists only these files.
  virtual void file_written(const std::string& /*path*/) {}
  // Modal dialogs.
  virtual OptionsChoice run_options_dialog(int port_total, char method) = 0;
  virtual PlotChoice run_plot_setup(int port_count) = 0;
  virtual void run_reduce_dialog(ReductionSettings& settings) = 0;
  // Before a Save pass writes a model that counts as a failed fit: `text`
  // says why; true saves it all the same, false saves nothing this pass.
  virtual bool confirm_failed_save(const std::string& text) = 0;
  // The live view's curves were refilled (order reduction): show them.
  virtual void refresh_live_view(Job& job) = 0;
  // End of every pass of a run: pass number and the error measure over all data.
  // Calling stop_or_exit(job) from here ends the run after this pass.
  virtual void report_pass(Job& job, int pass, double error) = 0;
  // The plot window, modal, with filled curves.
  virtual void show_plot(const PlotData& plot) = 0;
  // Called by the worker as its last act, after the repaint that showed
  // "Finished !!!": have end_step(job) run on the window's thread once this
  // call has returned (a queued call), never inside a paint.
  virtual void schedule_end_step(Job& job) = 0;
};

}  // namespace tesk
