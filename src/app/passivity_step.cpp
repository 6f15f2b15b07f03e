#include "app/passivity_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include <Eigen/Dense>

#include "app/fit_measures.h"
#include "engine/passivity_check.h"
#include "engine/scattering_passivity.h"
#include "kernels/extreme_eigenvalues.h"
#include "model/kept_table.h"

namespace tesk {
namespace {

// The enforced model's error against the data above this multiple of the
// fitted one's is said out loud: the fit had a violation (typically a pole
// just above the data band, or a negative s-term capacitance on a few points)
// whose smallest passive repair with the poles kept costs more accuracy than
// the fit itself had.
constexpr double kRaisedErrorFactor = 2.0;

// A run that goes ahead: the data's own passivity and the model's error
// before any change (relative RMS, in the domain the model is fitted in).
// Data without Y are judged in S: passive where I − SᴴS has no eigenvalue
// below −kDataNoiseFraction times its scale max(1, ‖S‖²) (the same margin
// the Y test allows for the data's noise).
DataPassivity check_data_bounded_real(int N, const ComplexMatrix& s, const ComplexVector& f,
                                      int nf) {
  DataPassivity result;
  if (N < 1 || nf < 1) return result;
  result.worst_eigenvalue = std::numeric_limits<double>::infinity();
  result.largest_magnitude = 1.0;
  for (int k = 1; k <= nf; ++k) {
    Eigen::MatrixXcd m(N, N);
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) m(i, j) = {s[k][i * N + j + 1].re, s[k][i * N + j + 1].im};
    }
    const Eigen::MatrixXcd h = Eigen::MatrixXcd::Identity(N, N) - m.adjoint() * m;
    if (!h.allFinite()) continue;
    const double lowest = extreme_eigenvalues(h).lowest;
    result.largest_magnitude = std::max(result.largest_magnitude, 1.0 - lowest);
    if (lowest < result.worst_eigenvalue) {
      result.worst_eigenvalue = lowest;
      result.worst_frequency_hz = f[k].im;
    }
  }
  if (!std::isfinite(result.worst_eigenvalue)) result.worst_eigenvalue = 0.0;
  result.passive = result.worst_eigenvalue >= -kDataNoiseFraction * result.largest_magnitude;
  return result;
}

PassivityRun started_run(const NetworkData& data, int N, double error,
                         const ComplexMatrix* s_data = nullptr) {
  PassivityRun run;
  run.done = true;
  const DataPassivity data_passivity =
      data.has_y          ? check_data_passivity(N, data.y_table, data.frequencies, data.freq_count)
      : s_data != nullptr ? check_data_bounded_real(N, *s_data, data.frequencies, data.freq_count)
                          : DataPassivity{};
  run.data_passive = data_passivity.passive;
  run.data_text = data_passivity_text(data_passivity);
  run.error_before = error;
  run.error_after = error;
  return run;
}

// The verdict of a check without enforcement (asked for, or the data are not
// passive, so that no passive model could follow them).
void record_check(PassivityRun& run, const PassivityReport& report) {
  run.report = report;
  run.before = passivity_verdict(report);
  run.after = run.before;
  run.passive = report.passive;
  if (!run.data_passive && !report.passive) {
    run.after += "; " + run.data_text + "; enforcement skipped";
  }
}

// Said when enforcement raised the error by more than kRaisedErrorFactor;
// `what` names the error ("error", "S error").
void note_raised_error(PassivityRun& run, const char* what) {
  run.raised = run.changed && run.error_after > kRaisedErrorFactor * run.error_before;
  if (!run.raised) return;
  char text[120];
  std::snprintf(text, sizeof text, "; enforcement raised the %s from %.1e to %.1e", what,
                run.error_before, run.error_after);
  run.after += text;
}

}  // namespace

PassivityRun settle_passivity(PassivityMode mode, const NetworkData& data, int N,
                              Macromodel& model) {
  if (mode == PassivityMode::kOff) return {};
  if (model.is_scattering()) return settle_bounded_real(mode, data, data_s_table(data), N, model);
  const int nf = data.freq_count;
  PassivityRun run = started_run(data, N, nf > 0 ? relative_rms_error(model, data) : 0.0);
  if (mode == PassivityMode::kCheck || !run.data_passive) {
    record_check(run, check_passivity(model, data.frequencies, nf));
    return run;
  }
  const EnforcementResult result = make_passive(model, data.frequencies, nf);
  run.report = result.after;
  run.before = passivity_verdict(result.before);
  run.after = enforcement_verdict(result);
  run.iterations = result.iterations;
  run.changed = result.iterations > 0;
  run.passive = result.after.passive;
  if (run.changed) run.error_after = nf > 0 ? relative_rms_error(model, data) : 0.0;
  note_raised_error(run, "error");
  return run;
}

namespace {

// Passive, at no more than twice the fit's error: nothing to look further for.
bool settled(const PassivityRun& run) {
  return run.passive && !run.raised;
}

// Passive beats not passive; between passive ones the error after decides.
bool preferred(const PassivityRun& run, const PassivityRun& than) {
  return run.passive && (!than.passive || run.error_after < than.error_after);
}

}  // namespace

namespace {

// Whether enforcement may stop once it has more than doubled the error.
enum class Limit { kNone, kTwiceTheError };

// The search for a passive model among the alternatives, whatever the
// domain: `settle(m, limit)` is the passivity step of one model, `error` its
// relative RMS error against the data before it.
template <typename Settle, typename Error>
PassivityRun settle_with_alternatives(PassivityMode mode, Macromodel& model,
                                      std::vector<Macromodel>& alternatives, Settle settle,
                                      Error error) {
  // Enforcement that more than doubles the error does not end the search,
  // and it is the costly kind (many steps, each chasing the violations the
  // last one made): while another model is left it is stopped there, and
  // run in full only when no other model settles.
  auto limit_while = [](bool others_left) {
    return others_left ? Limit::kTwiceTheError : Limit::kNone;
  };
  PassivityRun best = settle(model, limit_while(!alternatives.empty()));
  if (mode != PassivityMode::kEnforce || !best.data_passive || settled(best)) return best;
  PassivityRun fitted = best;
  std::vector<int> stopped;  // -1: the model itself, else an alternative
  if (best.stopped) stopped.push_back(-1);
  int taken = -1;
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    // A fitted model is the least-squares fit for its poles, and enforcement
    // changes it within the span of those poles' terms (residues, constant,
    // s-term), to which the fit's residual is orthogonal: its error can only
    // grow (but for rounding and the entries dropped as negligible). The
    // alternatives come best first, so once one fits no better than the
    // passive model in hand is after enforcement, none left can win.
    if (best.passive && error(alternatives[i]) >= best.error_after) break;
    PassivityRun run = settle(alternatives[i], limit_while(i + 1 < alternatives.size()));
    if (run.stopped) stopped.push_back(static_cast<int>(i));
    if (preferred(run, best)) {
      best = std::move(run);
      taken = static_cast<int>(i);
    }
    if (settled(best)) break;
  }
  for (std::size_t k = 0; k < stopped.size() && !settled(best); ++k) {
    const int which = stopped[k];
    Macromodel& again = which < 0 ? model : alternatives[static_cast<std::size_t>(which)];
    PassivityRun run = settle(again, Limit::kNone);
    if (which < 0) fitted = run;
    if (preferred(run, best)) {
      best = std::move(run);
      taken = which;
    }
  }
  if (taken < 0) return best;
  const int fitted_order = model_order(model);
  std::swap(model, alternatives[static_cast<std::size_t>(taken)]);
  char text[200];
  if (fitted.stopped) {
    std::snprintf(text, sizeof text,
                  "; the order-%d model of the search was taken: enforcing its best (order %d) "
                  "raised the error from %.1e to more than %.1e and was stopped",
                  model_order(model), fitted_order, fitted.error_before,
                  kRaisedErrorFactor * fitted.error_before);
  } else if (fitted.passive) {
    std::snprintf(text, sizeof text,
                  "; the order-%d model of the search was taken: enforcing its best (order %d) "
                  "raised the error from %.1e to %.1e",
                  model_order(model), fitted_order, fitted.error_before, fitted.error_after);
  } else {
    std::snprintf(text, sizeof text,
                  "; the order-%d model of the search was taken: its best (order %d) stayed not "
                  "passive",
                  model_order(model), fitted_order);
  }
  best.after += text;
  best.alternative = true;
  return best;
}

}  // namespace

PassivityRun settle_passivity_with_alternatives(PassivityMode mode, const NetworkData& data, int N,
                                                Macromodel& model,
                                                std::vector<Macromodel>& alternatives) {
  return settle_with_alternatives(
      mode, model, alternatives,
      [&](Macromodel& m, Limit) { return settle_passivity(mode, data, N, m); },
      [&](const Macromodel& m) { return relative_rms_error(m, data); });
}

namespace {

double s_relative_error(const Macromodel& s_model, const NetworkData& data,
                        const ComplexMatrix& s_data) {
  const int nf = data.freq_count;
  if (nf < 1) return 0.0;
  const std::shared_ptr<const ComplexMatrix> response =
      kept_model_response(s_model, data.frequencies, nf);
  return table_error_figures(data.port_count, s_data, *response, data.frequencies, nf).overall_rms;
}

// A lossless network (reactive elements only: σmax(S) = 1 at every
// frequency) fitted to rounding sits on the edge of bounded-realness, where
// rounding decides the exact test: it finds crossings everywhere, or a
// singular pencil. Shrinking every residue and the constant by (1 − δ)
// moves every singular value δ inside the unit circle and changes S by at
// most δ·|S|, far less than enforcement does. δ starts at four times the
// largest excess of a singular value over one that the check met, and at
// least 2.5e-10 (a quarter of the check's tolerance, so that S moves by less
// than an engineer's 1e-9); while the exact test cannot prove the shrunk
// model (I − DᵀD ≈ 2δ·I makes its Hamiltonian ill-conditioned as δ falls)
// it is taken four times larger, up to 1e-8. Tried only when that excess is
// below 2.5e-9.
constexpr double kLeastShrink = 2.5e-10;
constexpr double kLargestShrink = 1e-8;
constexpr double kShrinkGrowth = 4.0;

Macromodel shrunk_model(const Macromodel& s_model, double shrink) {
  Macromodel shrunk = copy_model(s_model.port_count, s_model);
  const int entries = s_model.port_count * s_model.port_count;
  for (PoleGroup* group : {&shrunk.lp, &shrunk.bp, &shrunk.hp, &shrunk.ap}) {
    for (int k = 1; k <= group->count; ++k) {
      for (int m = 1; m <= entries; ++m) {
        group->residues[k][m] = (1.0 - shrink) * group->residues[k][m];
      }
    }
  }
  return shrunk;
}

// Shrinks `s_model`, judged by `before`, into a proven bounded-real model:
// the shrink applied, or 0 (and the model unchanged) when it was not tried
// or not proven. `after` gets the proof.
double shrunk_into_bounded_real(const PassivityReport& before, const NetworkData& data,
                                Macromodel& s_model, PassivityReport& after) {
  const double excess = -std::min({0.0, before.worst_eigenvalue, before.grid_worst_eigenvalue});
  if (before.passive || before.unstable_poles > 0 || !(4.0 * excess <= kLargestShrink)) return 0.0;
  for (double shrink = std::max(kLeastShrink, 4.0 * excess); shrink <= kLargestShrink;
       shrink *= kShrinkGrowth) {
    Macromodel shrunk = shrunk_model(s_model, shrink);
    after = check_bounded_real(shrunk, data.frequencies, data.freq_count);
    if (after.passive) {
      s_model = std::move(shrunk);
      return shrink;
    }
  }
  return 0.0;
}

}  // namespace

namespace {

PassivityRun settle_bounded_real_within(PassivityMode mode, const NetworkData& data,
                                        const ComplexMatrix& s_data, int N, Macromodel& s_model,
                                        Limit limit) {
  if (mode == PassivityMode::kOff) return {};
  const int nf = data.freq_count;
  PassivityRun run = started_run(data, N, s_relative_error(s_model, data, s_data), &s_data);
  run.scattering = true;
  if (mode == PassivityMode::kCheck || !run.data_passive) {
    record_check(run, check_bounded_real(s_model, data.frequencies, nf));
    return run;
  }
  Macromodel fitted = copy_model(N, s_model);
  BoundedRealSettings settings;
  if (limit == Limit::kTwiceTheError) {
    const double most = kRaisedErrorFactor * run.error_before;
    settings.stop = [&data, &s_data, most](const Macromodel& m) {
      return s_relative_error(m, data, s_data) > most;
    };
  }
  const BoundedRealEnforcement e = make_bounded_real(s_model, data.frequencies, nf, settings);
  PassivityReport shrunk;
  if (const double shrink = shrunk_into_bounded_real(e.before, data, fitted, shrunk); shrink > 0) {
    // Preferred over any enforcement: it changes S by no more than δ·|S|.
    s_model = std::move(fitted);
    char text[120];
    std::snprintf(text, sizeof text, "; S shrunk by %.1e (lossless to rounding, on the edge)",
                  shrink);
    run.before = passivity_verdict(e.before);
    run.after = passivity_verdict(shrunk) + text;
    run.report = shrunk;
    run.changed = true;
    run.passive = true;
    run.error_after = s_relative_error(s_model, data, s_data);
    return run;
  }
  EnforcementResult result;
  result.before = e.before;
  result.after = e.after;
  result.iterations = e.iterations;
  result.outcome = e.before.passive              ? EnforcementOutcome::kAlreadyPassive
                   : e.before.unstable_poles > 0 ? EnforcementOutcome::kUnstable
                   : e.passive                   ? EnforcementOutcome::kEnforced
                                                 : EnforcementOutcome::kFailed;
  run.before = passivity_verdict(e.before);
  run.after = enforcement_verdict(result);
  run.report = e.after;
  run.iterations = e.iterations;
  run.changed = e.changed;
  run.passive = e.after.passive;
  run.stopped = e.stopped;
  if (run.changed) run.error_after = s_relative_error(s_model, data, s_data);
  note_raised_error(run, "S error");
  return run;
}

}  // namespace

PassivityRun settle_bounded_real(PassivityMode mode, const NetworkData& data,
                                 const ComplexMatrix& s_data, int N, Macromodel& s_model) {
  return settle_bounded_real_within(mode, data, s_data, N, s_model, Limit::kNone);
}

PassivityRun settle_bounded_real_with_alternatives(PassivityMode mode, const NetworkData& data,
                                                   const ComplexMatrix& s_data, int N,
                                                   Macromodel& s_model,
                                                   std::vector<Macromodel>& alternatives) {
  return settle_with_alternatives(
      mode, s_model, alternatives,
      [&](Macromodel& m, Limit limit) {
        return settle_bounded_real_within(mode, data, s_data, N, m, limit);
      },
      [&](const Macromodel& m) { return s_relative_error(m, data, s_data); });
}

PassivityReport check_model_passivity(const Macromodel& model, const ComplexVector& frequencies,
                                      int nf) {
  return model.is_scattering() ? check_bounded_real(model, frequencies, nf)
                               : check_passivity(model, frequencies, nf);
}

std::vector<std::string> passivity_log_lines(const PassivityRun& run) {
  std::vector<std::string> lines;
  if (!run.done) return lines;
  if (run.changed || !run.data_passive) {
    lines.push_back("Data passivity: " + run.data_text);
    lines.push_back("Passivity before enforcement: " + run.before);
    char text[200];
    std::snprintf(text, sizeof text,
                  "Enforcement: %d iteration%s, %srelative RMS error %.6e before, %.6e after",
                  run.iterations, run.iterations == 1 ? "" : "s", run.scattering ? "S " : "",
                  run.error_before, run.error_after);
    lines.push_back(text);
  }
  lines.push_back("Passivity: " + run.after);
  return lines;
}

}  // namespace tesk
