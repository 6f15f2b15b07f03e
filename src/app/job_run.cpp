// Run (command 4002) and the run on its worker thread.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/fit_measures.h"
#include "app/job.h"
#include "app/job_commands.h"
#include "app/job_ui.h"
#include "app/passivity_step.h"
#include "app/time_log.h"
#include "engine/fitting_pass.h"
#include "engine/global_method.h"
#include "engine/passivity_check.h"
#include "engine/scattering_passivity.h"
#include "engine/step_context.h"
#include "kernels/scattering_domain.h"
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

// The admittance form must reproduce the S model to within this share of
// the S model's own largest error against the data, or to this absolute
// figure when that is smaller.
constexpr double kConversionShare = 0.1;
constexpr double kConversionFloor = 1e-10;

// The largest |S_y − S_s| over the data frequencies between the S of the
// admittance model and the S model itself: what the exact conversion lost to
// rounding.
double conversion_deviation(const Job& job) {
  const int N = job.port_count;
  const int nf = job.data.freq_count;
  const ComplexMatrix y = model_response(job.model, job.data.frequencies, nf);
  ComplexMatrix s = fcmatrix(1, nf, 1, N * N);
  admittance_to_scattering(N, y, nf, job.data.s_references, s);
  const ComplexMatrix s_model = model_response(job.s_model, job.data.frequencies, nf);
  return scattering_figures(N, s, s_model, nf).largest;
}

// S data whose largest singular value is at most 1 plus this count as
// passive: a network analyser's trace noise and calibration residue reach
// −50 dB of full scale (splitter_4port.s4p, a passive splitter, reaches
// 1.0028), while an active device's gain lies far above.
constexpr double kScatteringDataNoise = 1e-2;

// The S relative RMS error of an S model.
double s_model_error(const Job& job, const Macromodel& s_model) {
  const int nf = job.data.freq_count;
  const ComplexMatrix response = model_response(s_model, job.data.frequencies, nf);
  return scattering_figures(job.port_count, response, job.data.s_table, nf).relative_rms;
}

// Passivity of the S model in job.model, enforced on S where the S data are
// passive (their largest singular value at most 1 plus the data noise
// allowance), so that the in-band S error changes least; the admittance form
// then inherits it, and the passivity step proves it there. When the model
// stays above 1, the search's other models are tried in turn and the most
// accurate one made bounded-real is taken.
void enforce_bounded_real(Job& job) {
  const int N = job.port_count;
  const int nf = job.data.freq_count;
  const double data_sigma = largest_data_singular_value(N, job.data.s_table, nf);
  char line[300];
  if (data_sigma > 1.0 + kScatteringDataNoise) {
    std::snprintf(line, sizeof line,
                  "S passivity: the S data are not passive (largest singular value %.6f); the S "
                  "model is not made bounded-real",
                  data_sigma);
    append_time_log(job, line);
    return;
  }
  set_status_text(job, "Passivity: making the S model bounded-real ...");
  request_repaint(job);
  auto enforce = [&](Macromodel& model, const char* which) {
    const double error_before = s_model_error(job, model);
    const BoundedRealEnforcement e = make_bounded_real(model, job.data.frequencies, nf);
    const double error_after = e.changed ? s_model_error(job, model) : error_before;
    std::snprintf(line, sizeof line,
                  "S passivity (%s, order %d): largest singular value %.9f before (at %.6e Hz), "
                  "%.9f after %d iteration(s)%s; S relative RMS error %.3e before, %.3e after",
                  which, model_order(model), e.before.worst, e.before.worst_hz, e.after.worst,
                  e.iterations, e.passive ? "" : " (still above 1)", error_before, error_after);
    append_time_log(job, line);
    return e.passive ? error_after : std::numeric_limits<double>::infinity();
  };
  // The exact bounded-real test on the S model that goes on, in the time
  // log; the passivity step's verdict is that of its admittance form.
  auto log_exact = [&] {
    append_time_log(job,
                    "S model (bounded-real test): " +
                        passivity_verdict(check_bounded_real(job.model, job.data.frequencies, nf)));
  };
  if (std::isfinite(enforce(job.model, "the search's best"))) {
    log_exact();
    return;
  }
  int taken = -1;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < job.runners_up.size(); ++i) {
    const double error = enforce(job.runners_up[i], "another model of the search");
    if (error < best) {
      best = error;
      taken = static_cast<int>(i);
    }
  }
  if (taken >= 0) {
    std::swap(job.model, job.runners_up[static_cast<std::size_t>(taken)]);
    append_time_log(job, "S passivity: the order-" + std::to_string(model_order(job.model)) +
                             " model of the search was taken: the best stayed not bounded-real");
  }
  log_exact();
}

// The Global search on the S table; the model found (and every runner-up)
// is turned into its exact admittance form, which the passivity step, the
// figures and the writers take. False when the S model has no admittance
// form (the time log says why); job.model then holds the S model.
bool run_global_in_scattering(Job& job, StepContext& context) {
  const int N = job.port_count;
  const int nf = job.data.freq_count;
  // The live view compares the model response with Y: it follows the
  // admittance form once it exists, not the S models of the search.
  context.model_response = nullptr;
  run_global_method(context, N, nf, job.data.frequencies, job.data.s_table, job.global_settings,
                    job.model, &job.runners_up);
  if (job.passivity_mode == PassivityMode::kEnforce) enforce_bounded_real(job);
  job.s_model = Macromodel{};
  job.s_model.port_count = N;
  for (int g = 0; g < 4; ++g) copy_group(N, job.model.group(g), job.s_model.group(g));
  Macromodel y_model;
  const ScatteringConversion conversion =
      scattering_model_to_admittance(job.s_model, job.data.s_references, y_model);
  if (!conversion.done) {
    append_time_log(job, "The S model of order " + std::to_string(model_order(job.s_model)) +
                             " has no admittance form: " + conversion.why);
    return false;
  }
  // The conversion is exact in exact arithmetic; when I + S(∞) is nearly
  // singular its rounding is not small, and the S model is kept only when
  // its admittance form reproduces it far below the fit's own error.
  {
    const ComplexMatrix y = model_response(y_model, job.data.frequencies, nf);
    ComplexMatrix s_of_y = fcmatrix(1, nf, 1, N * N);
    admittance_to_scattering(N, y, nf, job.data.s_references, s_of_y);
    const ComplexMatrix s_response = model_response(job.s_model, job.data.frequencies, nf);
    const double deviation = scattering_figures(N, s_of_y, s_response, nf).largest;
    const double fit = scattering_figures(N, s_response, job.data.s_table, nf).largest;
    if (!(deviation <= std::max(kConversionFloor, kConversionShare * fit))) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "The admittance form of the S model of order %d is not exact enough: largest "
                    "abs(dS) %.1e beside the fit's %.1e",
                    model_order(job.s_model), deviation, fit);
      append_time_log(job, text);
      return false;
    }
  }
  job.model_updated = 0;
  job.model = std::move(y_model);
  job.data.model_response.reset();
  job.data.model_response = model_response(job.model, job.data.frequencies, nf);
  job.model_updated = 1;
  std::vector<Macromodel> converted;
  for (const Macromodel& runner : job.runners_up) {
    Macromodel y;
    if (scattering_model_to_admittance(runner, job.data.s_references, y).done) {
      converted.push_back(std::move(y));
    }
  }
  job.runners_up = std::move(converted);
  char line[200];
  std::snprintf(line, sizeof line,
                "Global: fitted in S, order %d; its exact admittance form has order %d "
                "(largest abs(dS) of the conversion %.1e)",
                model_order(job.s_model), model_order(job.model), conversion_deviation(job));
  append_time_log(job, line);
  return true;
}

// The Global method: one order search over the whole band, reported as one
// pass. In S by default; in Y when asked, when the data have no S table, or
// when the S model has no admittance form.
void run_global(Job& job, StepContext& context) {
  const int N = job.port_count;
  const int nf = job.data.freq_count;
  job.s_model = Macromodel{};
  bool fitted = false;
  if (job.global_settings.domain == FitDomain::kScattering && !job.data.s_table.empty()) {
    StepContext s_context = context;
    fitted = run_global_in_scattering(job, s_context);
    if (!fitted) {
      job.s_model = Macromodel{};
      set_status_text(job, "Global: the S model has no admittance form; fitting Y instead");
      append_time_log(job, status_line(job));
    }
  }
  if (!fitted) {
    GlobalSettings in_y = job.global_settings;
    in_y.domain = FitDomain::kAdmittance;
    run_global_method(context, N, nf, job.data.frequencies, job.data.y_table, in_y, job.model,
                      &job.runners_up);
  }
  const double error =
      nf > 0 ? model_error(N, job.data.y_table, job.data.frequencies, job.model, 1, nf) : 0.0;
  job.ui->report_pass(job, 1, error);
}

// The passivity step of the fitted model (every method): checked, enforced
// when the mode asks for it, shown, logged and kept for the End step's status
// line. An enforced model is shown in the live view.
void run_passivity_step(Job& job) {
  if (job.passivity_mode == PassivityMode::kOff) return;
  set_status_text(job, "Passivity: checking ...");
  request_repaint(job);
  job.model_updated = 0;
  job.passivity = settle_passivity_with_alternatives(job.passivity_mode, job.data, job.port_count,
                                                     job.model, job.runners_up);
  if (job.passivity.changed || job.passivity.alternative) {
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

// A model that explains next to nothing of the data is said out loud: on the
// status line and in the time log, and the End line repeats it.
void judge_fit(Job& job) {
  const double relative = relative_rms_error(job.model, job.data);
  job.fit_failed = fit_failed(relative) ? 1 : 0;
  if (job.fit_failed == 0) return;
  set_status(job, "Fit failed: relative RMS error %e", relative);
  request_repaint(job);
  append_time_log(job, status_line(job));
}

// The figures an engineer judges the model by, in the time log: S beside Y.
void log_figures(Job& job) {
  char line[120];
  std::snprintf(line, sizeof line, "Y relative RMS error %.2e",
                relative_rms_error(job.model, job.data));
  std::string text = line;
  if (!job.data.s_table.empty()) {
    text += "; " + scattering_error_text(scattering_error(job.model, job.data));
  }
  append_time_log(job, "Model: " + text);
}

void run_worker(Job& job) {
  set_status_text(job, "Status: Running ...");
  request_repaint(job);

  run_passes(job);
  run_passivity_step(job);
  job.runners_up.clear();  // second choices of this run only, also with passivity off
  judge_fit(job);
  log_figures(job);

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
