// The job record: the program's single working context for one
// macromodelling job (file, method, ports, data, plan, model, status, flags).
//
// The job is used once: Setup once, Run once, then Plot as often as wanted and
// Exit. Its commands are in job_commands.h; it reaches its user only through
// the JobUi it is given.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/fit_measures.h"
#include "app/job_ui.h"
#include "app/live_view_data.h"
#include "app/passivity_step.h"
#include "engine/global_method.h"
#include "input/fitting_plan.h"
#include "input/network_data.h"
#include "model/macromodel.h"
#include "model/storage.h"
#include "output/atomic_file.h"
#include "output/netlist_form.h"

namespace tesk {

class JobUi;

// Status lines and paths are at most 255 characters, as the output formats
// and time log assume.
inline constexpr int kTextCapacity = 256;

struct Job {
  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  // Waits for a run that is still going (after asking it to stop): the worker
  // uses the record until its last repaint.
  ~Job();

  // The status line. The worker and the window thread both write it, so it is
  // written through set_status and read through status_line (one lock; the
  // numbers and flags need none).
  std::string status_text = "Status: Initialization, Click Setup";
  mutable std::mutex status_mutex;
  // The Touchstone path as chosen; after Setup the output base name.
  std::string file_name;
  // 'A' Automatic, 'M' Manual, 'G' Global (whole band, automatic order; the default).
  char method = 'G';
  // The Global method's target error, domain and maximum order: S unless
  // asked otherwise (--domain y, the options dialog). The admittance form of
  // an S model has N times its poles, and the admittance-side work after the
  // fit (the read-back proof, reduction, writers) grows with that.
  GlobalSettings global_settings = [] {
    GlobalSettings settings;
    settings.domain = FitDomain::kScattering;
    return settings;
  }();
  // The domain of the Global method was not asked for explicitly (no
  // --domain; the options dialog's check box, which offers S or Y, counts as
  // this choice when it asks for S): before the fit in S, a fit in Y up to
  // kAdmittanceProbeOrder decides whether a low-order admittance already
  // meets the target in S (see run_global).
  bool domain_automatic = true;
  // The Global method's S model (normalised to s_references, ohms, one per
  // port) when it fitted in S; `model` then holds its exact admittance form.
  // Empty otherwise (s_references too). s_runners_up are the search's other
  // S models, as runners_up are for a fit in Y.
  Macromodel s_model;
  std::vector<double> s_references;
  std::vector<Macromodel> s_runners_up;
  // One line on the passivity of the fitted model, set at the end of a run
  // (empty when passivity_mode is off); the End step's status line carries it.
  std::string passivity_verdict;
  // Whether the run checks and enforces the passivity of its models, and what
  // its passivity step found for the fitted model and for the model of the
  // latest reduce pass (done = false when that pass did not reduce).
  PassivityMode passivity_mode = PassivityMode::kEnforce;
  PassivityRun passivity;
  PassivityRun reduced_passivity;
  // The Global search's next best models, best first: second choices for the
  // passivity step, emptied after it.
  std::vector<Macromodel> runners_up;
  // The circuit form of the saved SPICE netlist.
  NetlistForm netlist_form = kDefaultNetlistForm;
  // Set at the end of a run of any method: the model the run kept (after its
  // passivity step) failed by fit_failed(FitFigures) (the status line, the
  // End line, the time log and tesk-cli's exit status say so); fit_failure
  // says why.
  int fit_failed = 0;
  std::string fit_failure;
  // The figures of the fit itself (before the passivity step) and of the
  // model the run kept (after it; the same when nothing changed it).
  FitFigures fitted_figures;
  FitFigures kept_figures;
  // The Global search's outcome (global_ran is false for the other methods).
  bool global_ran = false;
  GlobalOutcome global_outcome;
  // The model of the latest Save pass of the order reduction, as written, and
  // that pass's settings with its figures (model_saved is false before one).
  bool model_saved = false;
  Macromodel saved_model;
  ReductionSettings saved_reduction;
  int file_port_count = 0;
  int port_count = 0;  // N: the file's count until loaded, then the selected count
  int selected_count = 0;
  IntVector selected_ports;  // [1..selected_count], file port numbers in typed order
  NetworkData data;
  Macromodel model;
  // The model the reduce dialog's last pass showed, when that pass removed
  // terms (reduced = 1): from then on the job's current model (the End line,
  // the live view and the plots show it; `model` stays the fitted one).
  Macromodel reduced_model;
  int reduced = 0;
  // The band of interest of that pass (meaningful when reduced = 1): the
  // current model is judged over it as well as over all data.
  FrequencyBand reduced_band;
  // That pass's figures over all data (meaningful when reduced = 1).
  FitFigures reduced_figures;
  // Read from the setup-information file (Manual) or rebuilt at every pass
  // (Automatic).
  FittingPlan plan;
  LiveViewData live_view;
  // Where the outputs go (time log, saved files): empty for beside the input;
  // otherwise the base name keeps its file name and moves to this folder.
  std::string output_folder;

  // The command flags (0/1). Atomic because the worker and the window thread
  // both write some of them; every value is still one plain 0/1.
  std::atomic<int> setup_enabled{1};
  std::atomic<int> run_enabled{0};
  std::atomic<int> save_pending{0};
  std::atomic<int> plot_enabled{0};
  std::atomic<int> running{0};
  std::atomic<int> exit_enabled{1};
  // Written by the window thread, polled by the worker between engine calls.
  std::atomic<int> stop_requested{0};
  // Live-view handshake: cleared before the model changes, set after the
  // model response was rebuilt; the window reads the model only then.
  std::atomic<int> model_updated{0};

  // The user side; set by the front end before the first command.
  JobUi* ui = nullptr;
  // The run's worker thread, started by Run.
  std::thread worker;
  // Set at the first failure to write the time log (reported once).
  int time_log_failed = 0;
  // The time log of the run, line by line. It reaches its file with the saved
  // files (one set) and at the end of the End step, never half-written; the
  // worker and the window thread both add lines (through time_log_mutex).
  std::vector<std::string> time_log_lines;
  std::mutex time_log_mutex;
  // From Run to the end of the End step: a termination signal adds
  // "Interrupted: ..." to the time log file.
  std::unique_ptr<InterruptionNote> interruption_note;

  // Releases the data set, the model groups, the plan, the port selection and
  // the live view's curves.
  void release_data();
};

// The job's current model: the reduced one after a reduction that removed
// terms, otherwise the fitted one.
const Macromodel& current_model(const Job& job);

// Sets status_text from a printf format, cut to kTextCapacity - 1 characters.
void set_status(Job& job, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Sets status_text to `text` (cut the same way).
void set_status_text(Job& job, const std::string& text);
// A copy of status_text.
std::string status_line(const Job& job);

// The synchronous repaint of the job's user side (nothing without one). From
// the worker it returns when the window side has shown the job's state.
void request_repaint(Job& job);

}  // namespace tesk
