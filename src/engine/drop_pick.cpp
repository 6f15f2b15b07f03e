#include "engine/drop_pick.h"

#include <cmath>
#include <utility>

#include "engine/fitting_step.h"
#include "model/measures.h"

namespace tesk {

namespace {

// Starting values of the best errors of the last two cycles: different, so
// the first cycle starts with the narrow bands.
constexpr double kNoError = 1e100;
constexpr double kNoErrorBefore = 2e100;

// A band inside the window lo..hi with low <= high. Widened drop-pick bands
// would otherwise run past the window (even past the data), and their ends
// can cross once the width factor exceeds 1.
std::pair<int, int> clamp_band(double low, double high, int lo, int hi) {
  auto clamp = [lo, hi](double index) {  // NaN (from an infinite w) goes to lo
    return !(index >= lo) ? lo : (index > hi ? hi : static_cast<int>(index));
  };
  int low_index = clamp(low);
  int high_index = clamp(high);
  if (low_index > high_index) std::swap(low_index, high_index);
  return {low_index, high_index};
}

// `from` plus the part w of the way to `to`, truncated toward zero. Kept in
// double: after many widenings w·(to - from) no longer fits an int.
double part_way(int from, int to, double w) {
  return from + std::trunc((to - from) * w);
}

// Candidate band j of M around the crossings, with width factor w: from w of
// the way between the previous crossing (or lo) and this one, to w of the way
// between this crossing and the next (or hi).
std::pair<int, int> drop_pick_band(const IntVector& idx, int j, int M, int lo, int hi, double w) {
  const double low = j == 1 ? part_way(lo, idx[1], w) : part_way(idx[j - 1], idx[j], w);
  const double high = j == M ? part_way(idx[M], hi, w) : part_way(idx[j], idx[j + 1], w);
  return clamp_band(low, high, lo, hi);
}

// The final refinement's band j: halfway to the neighbouring crossings.
std::pair<int, int> refinement_band(const IntVector& idx, int j, int M, int lo, int hi) {
  const int low = j == 1 ? (lo + idx[1]) / 2 : (idx[j - 1] + idx[j]) / 2;
  const int high = j == M ? (idx[M] + hi) / 2 : (idx[j] + idx[j + 1]) / 2;
  return clamp_band(low, high, lo, hi);
}

}  // namespace

int band_pass_crossings(const PoleGroup& bp, const ComplexVector& frequencies, int lo, int hi,
                        IntVector& crossings) {
  crossings.reset();
  if (lo < 1 || hi > frequencies.size() || lo > hi) return 0;
  const double f_lo = frequencies[lo].im;
  const double f_hi = frequencies[hi].im;
  auto resonance = [&](int q) { return bp.poles[2 * q - 1].im * 0.5 / kPi; };

  int M = 0;
  for (int q = 1; q <= bp.count / 2; ++q) {
    const double f_p = resonance(q);
    if (f_lo < f_p && f_p < f_hi) ++M;
  }
  if (M == 0) return 0;
  crossings = ivector(1, M);
  int j = 0;
  for (int q = 1; q <= bp.count / 2; ++q) {
    const double f_p = resonance(q);
    if (!(f_lo < f_p && f_p < f_hi)) continue;
    ++j;
    bool seen_above = false;
    bool seen_below = false;
    for (int k = lo; k <= hi; ++k) {
      seen_above = seen_above || frequencies[k].im > f_p;
      seen_below = seen_below || frequencies[k].im < f_p;
      if (seen_above && seen_below) {
        crossings[j] = k;
        break;
      }
    }
  }
  return M;
}

void drop_pick(StepContext& context, int N, int nf, const ComplexVector& frequencies,
               const ComplexMatrix& data, int lo, int hi, int cycles, Macromodel& model,
               const PassivityCorrection& correction) {
  double w = 0.5;
  double e_older = kNoError;
  double e_newer = kNoErrorBefore;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    IntVector idx;
    const int M = band_pass_crossings(model.bp, frequencies, lo, hi, idx);
    // Two cycles with the same best error (a rejected refit): look wider.
    w = e_older == e_newer ? 1.5 * w : 0.5;

    double best = kNoError;
    int chosen = 0;
    std::pair<int, int> chosen_band;
    for (int j = 1; j <= M; ++j) {
      const std::pair<int, int> band = drop_pick_band(idx, j, M, lo, hi, w);
      const double error = model_error(N, data, frequencies, model, band.first, band.second);
      if (error < best) {
        best = error;
        chosen = j;
        chosen_band = band;
      }
    }
    e_older = e_newer;
    e_newer = best;

    // No band whose error is a number below kNoError: nothing to refit.
    if (chosen != 0) {
      FittingPlan plan;
      allocate_plan(plan, 1);
      set_plan_step(plan, 1, chosen_band.first, chosen_band.second, 5, "-R---B--", "-B--", 0, 1);
      fit_step(context, N, nf, frequencies, data, 1, 1, plan, 'S', model, correction);
    }
    if (stop_is_requested(context)) return;
  }
}

void final_refinement(StepContext& context, int N, int nf, const ComplexVector& frequencies,
                      const ComplexMatrix& data, int lo, int hi, Macromodel& model,
                      const PassivityCorrection& correction) {
  IntVector idx;
  const int M = band_pass_crossings(model.bp, frequencies, lo, hi, idx);
  if (M == 0) return;

  FittingPlan plan;
  allocate_plan(plan, M);
  for (int j = 1; j <= M; ++j) {
    const std::pair<int, int> band = refinement_band(idx, j, M, lo, hi);
    set_plan_step(plan, j, band.first, band.second, 8, "-R---B--", "-B--", 0, 1);
  }
  for (int j = 1; j <= M; ++j) {
    fit_step(context, N, nf, frequencies, data, j, M, plan, 'B', model, correction);
    if (stop_is_requested(context)) break;
  }
  free_plan(plan);
}

}  // namespace tesk
