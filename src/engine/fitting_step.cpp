#include "engine/fitting_step.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "kernels/fitting_kernel.h"
#include "kernels/passivity.h"
#include "model/measures.h"

namespace tesk {

namespace {

// Status lines are held in buffers of this size (255 characters and the end).
constexpr int kLineCapacity = 256;

bool band_pass_pair_survives(char code, double w, double omega_lo, double omega_hi) {
  switch (code) {
    case '-':
      return true;
    case 'B':
      return omega_lo < w && w < omega_hi;
    case 'R':
      return w < omega_lo || w > omega_hi;
    case 'L':
      return w < omega_hi;
    case 'H':
      return w > omega_hi;
    case 'K':
      return w < omega_lo;
    case 'G':
      return w > omega_lo;
    default:
      return false;
  }
}

void append_model(int N, const Macromodel& added, Macromodel& target) {
  for (int g = 0; g < 4; ++g) append_group(N, added.group(g), target.group(g));
}

// Four action codes, for the L, B, H and A groups of `model`: 'R' empties L,
// H or A; any letter but '-' filters B within lo..hi.
void apply_actions(int N, const ComplexVector& frequencies, int lo, int hi, const char* codes,
                   Macromodel& model) {
  if (codes[0] == 'R') free_group(N, model.lp);
  if (codes[1] != '-') filter_band_pass(N, frequencies, lo, hi, codes[1], model.bp);
  if (codes[2] == 'R') free_group(N, model.hp);
  if (codes[3] == 'R') free_group(N, model.ap);
}

// Data minus model over rows lo..hi, as a table [1..hi-lo+1][1..N²].
ComplexMatrix band_residual(int N, const ComplexVector& frequencies, const ComplexMatrix& data,
                            const Macromodel& model, int lo, int hi) {
  const int nb = hi - lo + 1;
  ComplexVector band_frequencies = fcvector(1, nb);
  ComplexMatrix residual = fcmatrix(1, nb, 1, N * N);
  copy_slice(N, frequencies, data, band_frequencies, residual, lo, hi);
  const ComplexMatrix response = model_response(model, band_frequencies, nb);
  subtract_response(N, response, residual, nb);
  return residual;
}

// Fits the residual of `work` in lo..hi on frequencies scaled by 1/f_max, so
// the band's last sample sits at 1 Hz, and maps the result back to true
// frequencies. The increment's residues are then corrected towards passivity.
Macromodel fit_increment(int N, const ComplexVector& frequencies, const ComplexMatrix& data,
                         const Macromodel& work, int lo, int hi, const GroupSelection& groups,
                         int order, const PassivityCorrection& correction) {
  Macromodel increment;
  increment.port_count = N;
  const double f_max = frequencies[hi].im;
  // A band whose top lies at 0 Hz (or is not a number) cannot be scaled to
  // 1 Hz: every pole and residue would come back non-finite. Fit nothing.
  if (!(f_max > 0.0) || !std::isfinite(f_max)) return increment;

  const int nb = hi - lo + 1;
  const ComplexMatrix target = band_residual(N, frequencies, data, work, lo, hi);
  ComplexVector normalised = fcvector(1, nb);
  copy_frequency_slice(frequencies, normalised, lo, hi);
  for (int k = 1; k <= nb; ++k)
    normalised[k] = {normalised[k].re / f_max, normalised[k].im / f_max};

  const RelocationOptions options{order, order + 1, groups, correction};
  fit_by_pole_relocation({N, nb, target, normalised}, options, increment);
  for (int g = 0; g < 4; ++g) rescale_group(N, f_max, kGroupKinds[g], increment.group(g));
  enforce_passivity(N, correction, increment);
  return increment;
}

std::string count_line(char scope, int lo, int hi, const Macromodel& model) {
  char line[kLineCapacity];
  std::snprintf(line, sizeof line, "%c(%d %d) LP:%d BP:%d HP:%d AP:%d", scope, lo, hi,
                model.lp.count, model.bp.count, model.hp.count, model.ap.count);
  return line;
}

std::string error_line(int lo, int hi, const Macromodel& model, double err_old, double err_new) {
  char line[kLineCapacity];
  std::snprintf(line, sizeof line, "B(%d %d) LP:%d BP:%d HP:%d AP:%d Error(Norm2): %e ==> %e", lo,
                hi, model.lp.count, model.bp.count, model.hp.count, model.ap.count, err_old,
                err_new);
  return line;
}

bool is_empty(const Macromodel& model) {
  for (int g = 0; g < 4; ++g) {
    if (model.group(g).count != 0) return false;
  }
  return true;
}

// Why a step without acceptance test must not replace the model, or empty
// when it may: a fit that asked for terms and returned none, or a result whose
// error is above (or, being NaN, not comparable with) the error before.
std::string rejection_reason(bool empty_fit, double err_old, double err_new) {
  if (empty_fit) return "the fit returned no terms";
  if (std::isnan(err_new) || err_new > err_old) {
    char text[kLineCapacity];
    std::snprintf(text, sizeof text, "Error(Norm2) %e ==> %e", err_old, err_new);
    return text;
  }
  return {};
}

std::string rejected_line(int i, const std::string& reason, const Macromodel& kept) {
  char line[kLineCapacity];
  std::snprintf(line, sizeof line, "step %d rejected: %s; kept LP:%d BP:%d HP:%d AP:%d", i,
                reason.c_str(), kept.lp.count, kept.bp.count, kept.hp.count, kept.ap.count);
  return line;
}

void replace_model(int N, Macromodel& model, Macromodel& replacement) {
  for (int g = 0; g < 4; ++g) {
    free_group(N, model.group(g));
    std::swap(model.group(g), replacement.group(g));
  }
}

}  // namespace

void filter_band_pass(int N, const ComplexVector& frequencies, int lo, int hi, char code,
                      PoleGroup& group) {
  const double omega_lo = kTwoPi * frequencies[lo].im;
  const double omega_hi = kTwoPi * frequencies[hi].im;
  int kept = 0;
  for (int p = 1; p <= group.count; ++p) {
    const double w = group.poles[p].im;
    if (w > 0.0 && band_pass_pair_survives(code, w, omega_lo, omega_hi)) ++kept;
  }
  PoleGroup filtered;
  if (kept != 0) {
    const int n2 = N * N;
    filtered.count = 2 * kept;
    filtered.poles = fcvector(1, filtered.count);
    filtered.residues = fcmatrix(1, filtered.count, 1, n2);
    int q = 0;
    for (int p = 1; p <= group.count; ++p) {
      const double w = group.poles[p].im;
      if (!(w > 0.0 && band_pass_pair_survives(code, w, omega_lo, omega_hi))) continue;
      ++q;
      filtered.poles[2 * q - 1] = group.poles[p];
      filtered.poles[2 * q] = conjugate(group.poles[p]);
      for (int m = 1; m <= n2; ++m) {
        filtered.residues[2 * q - 1][m] = group.residues[p][m];
        filtered.residues[2 * q][m] = conjugate(group.residues[p][m]);
      }
    }
  }
  free_group(N, group);
  group = std::move(filtered);
}

void rescale_group(int N, double c, char kind, PoleGroup& group) {
  const int n2 = N * N;
  for (int p = 1; p <= group.count; ++p) {
    if (kind == 'L' || kind == 'B' || kind == 'H') group.poles[p] = c * group.poles[p];
    for (int m = 1; m <= n2; ++m) {
      Complex& r = group.residues[p][m];
      if (kind == 'L' || kind == 'B') r = c * r;
      if (kind == 'A') r.im = r.im / c;
    }
  }
}

void fit_step(StepContext& context, int N, int nf, const ComplexVector& frequencies,
              const ComplexMatrix& data, int i, int /*steps*/, const FittingPlan& plan, char scope,
              Macromodel& model, const PassivityCorrection& correction) {
  set_model_updated(context, 0);
  if (stop_is_requested(context)) {
    if (context.running != nullptr) context.running->store(0);
    show_status(context, "Stopping...");
    repaint_now(context);
    return;
  }

  const int lo = plan.bands[i][1];
  const int hi = plan.bands[i][2];
  assert(1 <= lo && lo <= hi && hi <= nf);
  // 'B' (global) judges over all data, 'S' (local) over the step's band.
  scope = scope == 'B' ? 'B' : 'S';
  const int error_lo = scope == 'B' ? 1 : lo;
  const int error_hi = scope == 'B' ? nf : hi;
  const char* actions = &plan.actions[i][1];
  const GroupSelection groups = step_groups(plan, i);

  Macromodel snapshot = copy_model(N, model);
  const double err_old = model_error(N, data, frequencies, model, error_lo, error_hi);
  apply_actions(N, frequencies, lo, hi, actions, model);
  Macromodel work = copy_model(N, model);
  Macromodel increment =
      fit_increment(N, frequencies, data, work, lo, hi, groups, plan.orders[i][1], correction);
  // The post-fit actions shape the increment before it is judged, so that
  // the error compared is the error of the model that is kept.
  apply_actions(N, frequencies, lo, hi, actions + 4, increment);

  std::string status;
  if (plan.accept[i] == 0) {
    // The user's plan decides what is removed and fitted, but a step never
    // silently loses the model: an empty fit, or a result worse than what the
    // step started from, leaves the model as it was, and the line says so.
    append_model(N, increment, work);
    const bool empty_fit = groups.any() && is_empty(increment);
    const double err_new =
        empty_fit ? err_old : model_error(N, data, frequencies, work, error_lo, error_hi);
    const std::string reason = rejection_reason(empty_fit, err_old, err_new);
    if (reason.empty()) {
      append_model(N, increment, model);
      status = count_line(scope, lo, hi, model);
    } else {
      replace_model(N, model, snapshot);
      status = rejected_line(i, reason, model);
    }
  } else {
    append_model(N, increment, work);
    const double err_new = model_error(N, data, frequencies, work, error_lo, error_hi);
    if (err_old > err_new) {  // false when either is NaN
      append_model(N, increment, model);
      status = scope == 'B' ? error_line(lo, hi, model, err_old, err_new)
                            : count_line(scope, lo, hi, model);
    } else {
      replace_model(N, model, snapshot);
      status = count_line(scope, lo, hi, model);
    }
  }
  show_status(context, status);
  repaint_now(context);
  if (context.log_line) context.log_line(status);

  sort_group(N, model.lp, 'L');
  sort_group(N, model.bp, 'B');
  sort_group(N, model.hp, 'H');
  if (nf != 0 && context.model_response != nullptr) {
    *context.model_response = model_response(model, frequencies, nf);
  }
  set_model_updated(context, 1);
  repaint_now(context);
}

}  // namespace tesk
