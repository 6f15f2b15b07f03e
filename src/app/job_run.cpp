// Run (command 4002) and the run on its worker thread.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/fit_measures.h"
#include "app/job.h"
#include "app/job_commands.h"
#include "app/job_ui.h"
#include "app/passivity_step.h"
#include "app/scattering_fit.h"
#include "app/time_log.h"
#include "engine/fitting_pass.h"
#include "engine/global_method.h"
#include "engine/step_context.h"
#include "model/measures.h"

namespace tesk {
namespace {

StepContext engine_context(Job& job) {
  StepContext context;
  context.set_status_text = [&job](const std::string& text) { set_status_text(job, text); };
  context.repaint = [&job] { request_repaint(job); };
  context.log_line = [&job](const std::string& line) { append_time_log(job, line); };
  context.running = &job.running;
  context.stop_requested = &job.stop_requested;
  context.model_updated = &job.model_updated;
  context.model_response = &job.data.model_response;
  return context;
}

// The Global method: one order search over the whole band, reported as one
// pass. In S by default; in Y when asked, when the data's S does not exist
// at some point, or when the S model has no admittance form.
void run_global_in_admittance(Job& job, StepContext& context) {
  GlobalSettings in_y = job.global_settings;
  in_y.domain = FitDomain::kAdmittance;
  job.global_outcome =
      run_global_method(context, job.port_count, job.data.freq_count, job.data.frequencies,
                        job.data.y_table, in_y, job.model, &job.runners_up);
  job.global_ran = true;
}

void report_global_pass(Job& job) {
  const int N = job.port_count;
  const int nf = job.data.freq_count;
  // Without Y the model and the pass's error are in S.
  const double error =
      nf > 0 ? model_error(N, job.data.fitted_table(), job.data.frequencies, job.model, 1, nf)
             : 0.0;
  job.ui->report_pass(job, 1, error);
}

void run_global(Job& job, StepContext& context) {
  bool fitted = false;
  if (!job.data.has_y) {
    // Data without Y are fitted in S, whatever domain was chosen.
    if (job.global_settings.domain != FitDomain::kScattering) {
      append_time_log(job, "Global: fitting in S although Y was chosen: the data have no Y");
    }
    job.global_settings.domain = FitDomain::kScattering;
    run_global_in_scattering(job, context);
    report_global_pass(job);
    return;
  }
  if (job.global_settings.domain == FitDomain::kScattering) {
    fitted = run_global_in_scattering(job, context);
    if (!fitted) {
      set_status_text(job, "Global: no S model with an admittance form; fitting Y instead");
      append_time_log(job, status_line(job));
    }
  }
  if (!fitted) run_global_in_admittance(job, context);
  report_global_pass(job);
}

// The passivity step of the fitted model (every method): checked, enforced
// when the mode asks for it, shown, logged and kept for the End step's status
// line. An enforced model is shown in the live view.
void log_fitted_figures(Job& job);

void run_passivity_step(Job& job) {
  if (job.passivity_mode == PassivityMode::kOff) return;
  set_status_text(job, "Passivity: checking ...");
  request_repaint(job);
  bool in_s = !job.s_references.empty();
  if (in_s && !run_scattering_passivity_step(job)) {
    // No passive S model with an admittance form: the search runs again in
    // Y, whose passivity step is the admittance one.
    set_status_text(job, "Global: no passive S model; fitting Y instead");
    append_time_log(job, status_line(job));
    for (const std::string& line : passivity_log_lines(job.passivity)) {
      append_time_log(job, "S model: " + line);
    }
    job.s_model = Macromodel{};
    job.s_references.clear();
    job.passivity = PassivityRun{};
    StepContext context = engine_context(job);
    run_global_in_admittance(job, context);
    report_global_pass(job);
    log_fitted_figures(job);
    in_s = false;
  }
  job.model_updated = 0;
  if (!in_s) {
    job.passivity = settle_passivity_with_alternatives(job.passivity_mode, job.data, job.port_count,
                                                       job.model, job.runners_up);
  }
  if (!in_s && (job.passivity.changed || job.passivity.alternative)) {
    job.data.model_response.reset();
    job.data.model_response = model_response(job.model, job.data.frequencies, job.data.freq_count);
  }
  job.model_updated = 1;
  job.passivity_verdict = job.passivity.after;
  set_status(job, "Passivity: %s", job.passivity_verdict.c_str());
  request_repaint(job);
  for (const std::string& line : passivity_log_lines(job.passivity)) append_time_log(job, line);
}

// The passes: every pass ends with the final refinement (also after a stop)
// and a report of the error over all data; Manual runs make one pass,
// Automatic ones repeat until a stop is requested.
void run_passes(Job& job) {
  StepContext context = engine_context(job);
  if (job.method == 'G') {
    run_global(job, context);
    return;
  }
  const int N = job.port_count;
  const int nf = job.data.freq_count;
  if (!job.data.has_y) {
    // Setup refuses such data for these methods; nothing is fitted if one
    // gets here all the same.
    append_time_log(job, "No fit: the data have no Y, and the Automatic and Manual methods fit Y");
    return;
  }
  for (int pass = 1;; ++pass) {
    const PassEnd end = run_pass(context, N, nf, job.data.frequencies, job.data.y_table, job.method,
                                 pass, job.plan, job.model);
    const double error =
        nf > 0 ? model_error(N, job.data.y_table, job.data.frequencies, job.model, 1, nf) : 0.0;
    job.ui->report_pass(job, pass, error);
    // Nothing to fit now means nothing to fit in any later pass either.
    if (job.method == 'M' || job.stop_requested == 1 || end == PassEnd::kNothingToFit) break;
  }
}

// The fit's own figures (before the passivity step) in the time log, and a
// target the Global search did not reach.
void log_fitted_figures(Job& job) {
  job.fitted_figures = fit_figures(job.model, job.data);
  append_time_log(job, "Fitted model, Y: " + figures_text(job.fitted_figures.fitted));
  append_time_log(job, "Fitted model, S: " + s_figures_text(job.fitted_figures.s));
  const std::string target = target_note(job);
  if (!target.empty()) {
    set_status_text(job, target);
    request_repaint(job);
    append_time_log(job, target);
  }
}

// A model that explains next to nothing of the data is said out loud: on the
// status line and in the time log, and the End line repeats it. It is judged
// as kept, after the passivity step: that is the model saved unless reduced.
void judge_fit(Job& job) {
  job.kept_figures = job.passivity.changed || job.passivity.alternative
                         ? fit_figures(job.model, job.data)
                         : job.fitted_figures;
  if (job.passivity.changed || job.passivity.alternative) {
    append_time_log(job, "After the passivity step, Y: " + figures_text(job.kept_figures.fitted));
    append_time_log(job, "After the passivity step, S: " + s_figures_text(job.kept_figures.s));
  }
  job.fit_failure = failure_reason(job.kept_figures);
  job.fit_failed = job.fit_failure.empty() ? 0 : 1;
  if (job.fit_failed == 0) return;
  set_status(job, "Fit failed: %s", job.fit_failure.c_str());
  request_repaint(job);
  append_time_log(job, status_line(job));
}

void run_worker(Job& job) {
  set_status_text(job, "Status: Running ...");
  request_repaint(job);

  run_passes(job);
  log_fitted_figures(job);
  run_passivity_step(job);
  job.runners_up.clear();  // second choices of this run only, also with passivity off
  job.s_runners_up.clear();
  judge_fit(job);

  const std::string finish_time = local_time_line();
  set_status_text(job, finish_time);
  request_repaint(job);
  append_time_log(job, finish_time);

  job.setup_enabled = 0;
  job.run_enabled = 0;
  job.save_pending = 1;
  job.running = 0;
  job.exit_enabled = 0;
  job.stop_requested = 0;
  set_status_text(job, "Finished !!!");
  request_repaint(job);
  job.ui->schedule_end_step(job);
}

}  // namespace

std::string target_note(const Job& job) {
  if (!job.global_ran || job.global_outcome.steps == 0 || job.global_outcome.target_reached) {
    return {};
  }
  const GlobalOutcome& o = job.global_outcome;
  char text[200];
  std::snprintf(text, sizeof text,
                "Target %.1e not reached: %.1e at order %d, the best of the orders tried%s",
                job.global_settings.target_error, o.relative_error, o.order,
                o.stopped ? " before the stop" : "");
  return text;
}

void run_command(Job& job) {
  if (job.run_enabled != 1) return;
  const std::string start_time = local_time_line();
  set_status_text(job, start_time);
  job.setup_enabled = 0;
  job.run_enabled = 0;
  job.save_pending = 0;
  job.running = 1;
  job.exit_enabled = 0;
  request_repaint(job);
  start_time_log(job, start_time);
  for (const std::string& note : job.data.notes) append_time_log(job, "Input: " + note);
  job.worker = std::thread(run_worker, std::ref(job));
}

}  // namespace tesk
