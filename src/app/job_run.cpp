// Run (command 4002) and the run on its worker thread.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <utility>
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
#include "model/kept_table.h"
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
// pass. In S by default; in Y when asked, or when the data's S does not
// exist at some point.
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
  // A model in S (data without Y, or no exact admittance form) has its
  // pass's error in S.
  const double error = nf > 0 ? model_error(N, judged_table(job.data, job.model),
                                            job.data.frequencies, job.model, 1, nf)
                              : 0.0;
  job.ui->report_pass(job, 1, error);
}

// The largest order of the fit in Y that comes before an automatic fit in S.
// The poles of S are the zeros of det(I + R^½·Y·R^½): the S of a
// common-pole admittance of order P has up to N·P poles, so noise-free data
// of such an admittance (solver exports, lumped filters, whose S(∞) can lie
// on the unit circle where an S model is at the edge of passivity) are met by
// a Y fit of a few dozen poles in a fraction of the S search's time. Measured
// data need many poles in Y and stop far above the target at this order;
// what they cost here is a search of low orders beside the S search.
constexpr int kAdmittanceProbeOrder = 64;
// From this port count on, the fit in Y runs to the job's own maximum order:
// the S of many ports needs N times the poles of their admittance, and a
// solver export of 16 to 128 ports at order 100 is met in Y long before an
// S search of that size ends.
constexpr int kManyPorts = 9;
// A fit in Y that meets the target in S with this factor to spare is taken
// as the data's own admittance (noise-free data of a common-pole model come
// out at rounding), and S is not fitted. One that merely meets the target
// is weighed against the fit in S: a band-pass measured or simulated in S
// (ring_slot.s2p: Y 3.7e-6 at order 6, S 9.1e-7 at order 6, with the
// target 1e-3) is met better in S. Below kManyPorts the margin counts only
// for a fit at rounding (kRoundingInS): the S fit of a few ports is cheap,
// and on noise-free data that are no admittance of few poles (an active
// device's delay, a filter simulated in S) it goes on to rounding where the
// fit in Y stops near 1e-10 (an 8-port RLC network: Y 2.1e-13, S 6.9e-14).
constexpr double kClearMargin = 1e-4;
constexpr double kRoundingInS = 1e-13;
// Relocation iterations of each step of that low-order fit in Y (below
// kManyPorts): its own admittance is fitted to rounding within one to three
// at its true order, and measured data, which it does not serve, took four
// to nine per step for nothing (0.17 s of the splitter's 1.33 s, 0.37 s of
// the coupled pair's 2.95 s; the saved models the same).
constexpr int kProbeIterations = kMinimumRelocationIterations;

// The relative RMS error in S of an admittance model against the data, at
// the references the S fit uses.
double s_error_of(const Job& job, const Macromodel& y_model) {
  const int N = job.port_count;
  const int nf = job.data.freq_count;
  bool own = false;
  const std::vector<double> references = model_s_references(job.data, &own);
  // At the file's own references the data's S is the set's table (no copy).
  ComplexMatrix converted;
  if (!own || job.data.s_table.empty()) converted = data_s_at(job.data, references);
  const ComplexMatrix& data = converted.empty() ? job.data.s_table : converted;
  // Kept: when this model is the one kept, its saved S file is this table.
  const std::shared_ptr<const ComplexMatrix> kept =
      kept_model_s_table(y_model, job.data.frequencies, nf, references);
  const ComplexMatrix& model = *kept;
  double difference = 0.0;
  double norm = 0.0;
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= N * N; ++m) {
      difference += squared_modulus(model[k][m] - data[k][m]);
      norm += squared_modulus(data[k][m]);
    }
  }
  if (!(norm > 0.0)) return difference == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  const double error = std::sqrt(difference / norm);
  return std::isnan(error) ? std::numeric_limits<double>::infinity() : error;
}

// A fit in Y of the automatic choice that is kept: the job's model, its
// runners-up and its outcome, judged by its error in S.
void keep_admittance_fit(Job& job, Macromodel&& y_model, std::vector<Macromodel>&& runners_up,
                         GlobalOutcome outcome, double s_error) {
  job.s_model = Macromodel{};
  job.s_runners_up.clear();
  job.s_references.clear();
  outcome.relative_error = s_error;
  outcome.target_reached = s_error <= job.global_settings.target_error;
  job.global_outcome = outcome;
  job.global_ran = true;
  job.runners_up = std::move(runners_up);
  job.model_updated = 0;
  job.model = std::move(y_model);
  job.data.model_response.reset();
  job.data.model_response =
      copied_model_response(job.model, job.data.frequencies, job.data.freq_count);
  job.model_updated = 1;
}

// The automatic choice (no domain asked for): a fit in Y up to
// kAdmittanceProbeOrder first (up to the maximum order from kManyPorts on);
// when its model meets the target in S by kClearMargin (and, below
// kManyPorts, is at rounding) it is kept, else S is fitted too and the model
// with the lower S error is kept.
// True when the job's model is settled; false when the fit in S left no
// model to keep (run_global_in_scattering; the caller then fits Y in full).
bool run_global_automatic(Job& job, StepContext& context) {
  const double target = job.global_settings.target_error;
  GlobalSettings probe = job.global_settings;
  probe.domain = FitDomain::kAdmittance;
  if (job.port_count < kManyPorts) {
    probe.max_order = std::min(probe.max_order, kAdmittanceProbeOrder);
    probe.max_iterations = kProbeIterations;
  }
  Macromodel y_model;
  std::vector<Macromodel> y_runners_up;
  const GlobalOutcome y_outcome =
      run_global_method(context, job.port_count, job.data.freq_count, job.data.frequencies,
                        job.data.y_table, probe, y_model, &y_runners_up);
  const double y_error = s_error_of(job, y_model);
  char line[300];
  const bool clear =
      y_error <= kClearMargin * target && (job.port_count >= kManyPorts || y_error <= kRoundingInS);
  if (clear || y_outcome.stopped) {
    if (y_outcome.stopped) {
      std::snprintf(line, sizeof line,
                    "Global: stopped during the fit in Y (order %d, S relative RMS %.1e); S was "
                    "not fitted",
                    y_outcome.order, y_error);
    } else {
      std::snprintf(line, sizeof line,
                    "Global: fitted Y, order %d: its S relative RMS %.1e is far below the target "
                    "%.1e, so S was not fitted",
                    y_outcome.order, y_error, target);
    }
    append_time_log(job, line);
    keep_admittance_fit(job, std::move(y_model), std::move(y_runners_up), y_outcome, y_error);
    return true;
  }
  std::snprintf(line, sizeof line,
                "Global: Y up to order %d reaches S relative RMS %.1e at order %d, %s the "
                "target %.1e; fitting S",
                probe.max_order, y_error, y_outcome.order,
                y_error <= kClearMargin * target ? "far below, but not at rounding of,"
                : y_error <= target              ? "not far below"
                                                 : "above",
                target);
  append_time_log(job, line);
  if (!run_global_in_scattering(job, context)) return false;
  const double s_error = job.global_outcome.relative_error;
  // An S model without an exact admittance form (kept in S: no Y file, its
  // netlist in S) loses to a fit in Y that meets the target, whose files
  // are those of an admittance model.
  const bool in_s = job.model.is_scattering();
  if (in_s ? y_error <= target || y_error <= s_error : y_error < s_error) {
    std::snprintf(line, sizeof line,
                  in_s ? "Global: the Y model of order %d is kept (S relative RMS %.1e): the S "
                         "model (%.1e) has no exact admittance form"
                       : "Global: the Y model of order %d is kept: S relative RMS %.1e against "
                         "the S model's %.1e",
                  y_outcome.order, y_error, s_error);
    append_time_log(job, line);
    keep_admittance_fit(job, std::move(y_model), std::move(y_runners_up), y_outcome, y_error);
  } else {
    std::snprintf(line, sizeof line,
                  "Global: the S model is kept: S relative RMS %.1e against the Y model's %.1e",
                  s_error, y_error);
    append_time_log(job, line);
  }
  return true;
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
    fitted = job.domain_automatic ? run_global_automatic(job, context)
                                  : run_global_in_scattering(job, context);
    if (!fitted) {
      set_status_text(job, "Global: no S model to keep; fitting Y instead");
      append_time_log(job, status_line(job));
    }
  } else {
    append_time_log(job, "Global: fitting Y, as asked");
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
    job.data.model_response =
        copied_model_response(job.model, job.data.frequencies, job.data.freq_count);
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
