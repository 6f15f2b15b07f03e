#include "app/scattering_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include <Eigen/Dense>

#include "app/fit_measures.h"
#include "app/job.h"
#include "app/job_commands.h"
#include "app/passivity_step.h"
#include "app/time_log.h"
#include "engine/global_method.h"
#include "engine/scattering_passivity.h"
#include "engine/step_context.h"
#include "kernels/parameter_conversion.h"
#include "kernels/scattering_domain.h"

namespace tesk {
namespace {

// The admittance form must reproduce the S model to within this share of
// the S model's own largest error against the data, or to this absolute
// figure when that is larger: the conversion is exact in exact arithmetic,
// but when I + S(∞) is nearly singular its rounding is not small.
constexpr double kConversionShare = 0.1;
constexpr double kConversionFloor = 1e-10;

double largest_singular_value_at_infinity(const Macromodel& s_model) {
  const int N = s_model.port_count;
  if (N < 1 || s_model.ap.count < 1) return 0.0;
  Eigen::MatrixXd d = Eigen::MatrixXd::Zero(N, N);
  for (int k = 1; k <= s_model.ap.count; ++k) {
    for (int m = 1; m <= N * N; ++m) d((m - 1) / N, (m - 1) % N) += s_model.ap.residues[k][m].re;
  }
  for (int k = 1; k <= s_model.hp.count; ++k) {
    for (int m = 1; m <= N * N; ++m) d((m - 1) / N, (m - 1) % N) += s_model.hp.residues[k][m].re;
  }
  return Eigen::JacobiSVD<Eigen::MatrixXd>(d).singularValues()(0);
}

// Data whose largest singular value of S exceeds 1 by more than this have
// gain: the scattering check's tolerance (1e-9) and the few digits a file
// holds (a lossless junction written with 12 digits reaches 1 + 1e-12).
constexpr double kGainTolerance = 1e-6;

// The largest |a − b| of one entry over rows 1..nf (NaN when any is NaN).
double largest_difference(int N, const ComplexMatrix& a, const ComplexMatrix& b, int nf) {
  double largest = 0.0;
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= N * N; ++m) {
      const double d = std::sqrt(squared_modulus(a[k][m] - b[k][m]));
      if (std::isnan(d)) return d;
      largest = std::max(largest, d);
    }
  }
  return largest;
}

bool all_finite(int N, const ComplexMatrix& table, int nf) {
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= N * N; ++m) {
      if (!std::isfinite(table[k][m].re) || !std::isfinite(table[k][m].im)) return false;
    }
  }
  return true;
}

// The exact admittance form of `s_model` into `y_model`, checked against the
// S model at the data frequencies. Empty when done, else why not.
std::string convert(const Job& job, const Macromodel& s_model, const ComplexMatrix& s_data,
                    Macromodel& y_model, double* deviation) {
  const ScatteringConversion conversion =
      scattering_model_to_admittance(s_model, job.s_references, y_model);
  if (!conversion.done) return conversion.why;
  const int N = job.port_count;
  const int nf = job.data.freq_count;
  const ComplexMatrix s_of_y =
      model_s_table(N, y_model, job.data.frequencies, nf, job.s_references);
  const ComplexMatrix s_response = model_response(s_model, job.data.frequencies, nf);
  const double off = largest_difference(N, s_of_y, s_response, nf);
  const double fit = largest_difference(N, s_response, s_data, nf);
  if (deviation != nullptr) *deviation = off;
  if (!(off <= std::max(kConversionFloor, kConversionShare * fit))) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "its admittance form is not exact enough (largest abs(dS) %.1e beside the "
                  "fit's %.1e)",
                  off, fit);
    return text;
  }
  return {};
}

// job.model := the admittance form (already converted), shown in the live
// view.
void take_admittance_form(Job& job, Macromodel&& y_model) {
  const int nf = job.data.freq_count;
  job.model_updated = 0;
  job.model = std::move(y_model);
  job.data.model_response.reset();
  job.data.model_response = model_response(job.model, job.data.frequencies, nf);
  job.model_updated = 1;
}

// job.model := a copy of the S model, marked as S at job.s_references (data
// without Y), shown in the live view.
void take_scattering_model(Job& job) {
  const int N = job.port_count;
  Macromodel model;
  model.port_count = N;
  for (int g = 0; g < 4; ++g) copy_group(N, job.s_model.group(g), model.group(g));
  model.s_references = job.s_references;
  job.model_updated = 0;
  job.model = std::move(model);
  job.data.model_response.reset();
  job.data.model_response = model_response(job.model, job.data.frequencies, job.data.freq_count);
  job.model_updated = 1;
}

}  // namespace

std::vector<double> model_s_references(const NetworkData& data, bool* own) {
  const int N = data.port_count;
  std::vector<double> references(static_cast<std::size_t>(std::max(N, 0)), 50.0);
  if (own != nullptr) *own = true;
  if (data.s_references.empty() || data.freq_count < 1) return references;
  for (int i = 1; i <= N; ++i)
    references[static_cast<std::size_t>(i - 1)] = data.s_references[1][i].re;
  bool constant = true;
  for (int k = 1; k <= data.freq_count && constant; ++k) {
    for (int i = 1; i <= N && constant; ++i) {
      const Complex z = data.s_references[k][i];
      constant = z.im == 0.0 && z.re > 0.0 && std::isfinite(z.re) &&
                 z.re == references[static_cast<std::size_t>(i - 1)];
    }
  }
  if (constant) return references;
  if (own != nullptr) *own = false;
  return std::vector<double>(static_cast<std::size_t>(N), 50.0);
}

ComplexMatrix model_s_table(int N, const Macromodel& y_model, const ComplexVector& frequencies,
                            int nf, const std::vector<double>& references) {
  const ComplexMatrix y = model_response(y_model, frequencies, nf);
  return admittance_table_to_scattering(N, y, nf, references);
}

ComplexMatrix data_s_at(const NetworkData& data, const std::vector<double>& references) {
  bool own = false;
  if (model_s_references(data, &own) == references && own) return data_s_table(data);
  return admittance_table_to_scattering(data.port_count, data.y_table, data.freq_count, references);
}

bool run_global_in_scattering(Job& job, StepContext& context) {
  const int N = job.port_count;
  const int nf = job.data.freq_count;
  job.s_model = Macromodel{};
  job.s_runners_up.clear();
  bool own = true;
  job.s_references = model_s_references(job.data, &own);
  if (!job.data.has_y && !own) {
    // Without Y the file's own S is all there is, and it is no rational
    // function of s at references that change with frequency.
    append_time_log(job,
                    "Global: no model: Y does not exist, and the file's S references are complex "
                    "or change with frequency, so its S cannot be fitted either");
    job.model = Macromodel{};
    job.model.port_count = N;
    job.model.s_references = job.s_references;
    return true;
  }
  if (!own) {
    append_time_log(job,
                    "Global: the S-parameters are fitted at 50 ohms at every port (the file's "
                    "references are complex or change with frequency); the S figures are in the "
                    "file's own references");
  }
  const ComplexMatrix s_data = data_s_at(job.data, job.s_references);
  if (!all_finite(N, s_data, nf)) {
    append_time_log(job, "Global: the S table has points where S does not exist; fitting Y");
    job.s_references.clear();
    return false;
  }
  // The live view compares the model response with Y: it follows the
  // admittance form once it exists, not the S models of the search.
  StepContext s_context = context;
  s_context.model_response = nullptr;
  GlobalSettings settings = job.global_settings;
  settings.domain = FitDomain::kScattering;
  // Data with gain (σmax(S) above 1 beyond the passivity check's tolerance)
  // keep whatever S(∞) their fit finds.
  if (largest_data_singular_value(N, s_data, nf) > 1.0 + kGainTolerance) {
    settings.constant_bound = ConstantBound::kFree;
  }
  job.global_outcome = run_global_method(s_context, N, nf, job.data.frequencies, s_data, settings,
                                         job.s_model, &job.s_runners_up);
  job.global_ran = true;
  const double at_infinity = largest_singular_value_at_infinity(job.s_model);
  char infinity_text[120];
  std::snprintf(infinity_text, sizeof infinity_text, "largest singular value of S(inf) %.6f",
                at_infinity);
  if (!job.data.has_y) {
    // No Y: the S model is the job's model as it stands.
    take_scattering_model(job);
    append_time_log(job, "Global: fitted in S, order " + std::to_string(model_order(job.s_model)) +
                             ", " + infinity_text + "; the model stays in S: the data have no Y");
    return true;
  }
  Macromodel y_model;
  double deviation = 0.0;
  const std::string why = convert(job, job.s_model, s_data, y_model, &deviation);
  if (!why.empty()) {
    if (!own) {
      // Kept in S, the model would be judged against S at the file's own
      // references, which it was not fitted at.
      append_time_log(job, "Global: the S model of order " +
                               std::to_string(model_order(job.s_model)) +
                               " has no admittance form: " + why);
      job.s_model = Macromodel{};
      job.s_runners_up.clear();
      job.s_references.clear();
      return false;
    }
    // I + S(jω) nearly singular somewhere: its admittance is huge there and
    // its rounding swamps the fit. The S model itself is sound, and is kept
    // as it is, as for data without Y.
    take_scattering_model(job);
    append_time_log(job, "Global: fitted in S, order " + std::to_string(model_order(job.s_model)) +
                             ", " + infinity_text + "; the model stays in S: " + why);
    return true;
  }
  take_admittance_form(job, std::move(y_model));
  char line[300];
  std::snprintf(line, sizeof line,
                "Global: fitted in S, order %d, %s; its exact admittance form has order %d "
                "(largest abs(dS) of the conversion %.1e)",
                model_order(job.s_model), infinity_text, model_order(job.model), deviation);
  append_time_log(job, line);
  return true;
}

bool run_scattering_passivity_step(Job& job) {
  const int N = job.port_count;
  const ComplexMatrix s_data = data_s_at(job.data, job.s_references);
  job.passivity = settle_bounded_real_with_alternatives(job.passivity_mode, job.data, s_data, N,
                                                        job.s_model, job.s_runners_up);
  job.s_runners_up.clear();
  if (!job.data.has_y) {
    // No Y to fall back on: the S model is kept, whatever the verdict says.
    if (job.passivity.changed || job.passivity.alternative) take_scattering_model(job);
    return true;
  }
  // Enforcement asked for on passive data and not proven: the caller fits Y.
  if (job.passivity_mode == PassivityMode::kEnforce && job.passivity.data_passive &&
      !job.passivity.passive) {
    return false;
  }
  if (!job.passivity.changed && !job.passivity.alternative) return true;
  Macromodel y_model;
  const std::string why = convert(job, job.s_model, s_data, y_model, nullptr);
  if (!why.empty()) {
    bool own = true;
    model_s_references(job.data, &own);
    if (!own) {
      append_time_log(job,
                      "Passivity: the S model after enforcement has no admittance form: " + why);
      return false;
    }
    append_time_log(job, "Passivity: the model stays in S: " + why);
    take_scattering_model(job);
    return true;
  }
  take_admittance_form(job, std::move(y_model));
  return true;
}

}  // namespace tesk
