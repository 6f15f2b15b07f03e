#include "engine/automatic_planner.h"

#include <cmath>

#include "model/measures.h"

namespace tesk {

namespace {

// Number of runs of consecutive frequencies whose level is strictly above the
// threshold (a run starts at every such frequency whose predecessor is not).
int count_runs(const RealVector& levels, int nf, double threshold) {
  int runs = 0;
  bool above = false;
  for (int k = 1; k <= nf; ++k) {
    const bool now = levels[k] > threshold;
    if (now && !above) ++runs;
    above = now;
  }
  return runs;
}

// The threshold, in percent of the peak, that splits the residual into the
// most runs; among equal counts the smallest percentage.
int best_percentage(const RealVector& levels, int nf, double peak, int& best_runs) {
  best_runs = 0;
  int best = 1;
  for (int percent = 100; percent >= 1; --percent) {
    const int runs = count_runs(levels, nf, percent * peak * 0.01);
    if (runs >= best_runs) {
      best_runs = runs;
      best = percent;
    }
  }
  return best;
}

// A step around one run of large residual. The first step at the first
// frequency also renews the low-pass group with a large fit; later ones fit
// only band-pass pairs and keep only new pairs inside their band.
void set_fitting_step(FittingPlan& plan, int c, int k) {
  if (c == 1 && k == 1) {
    set_plan_step(plan, c, k, k, 21, "RR--LB--", "LB--", 0, 1);
  } else if (c == 1) {
    set_plan_step(plan, c, k, k, 11, "-R---B--", "-B--", 0, 1);
  } else {
    set_plan_step(plan, c, k, k, 10, "-R---B--", "-B--", 1, 1);
  }
}

// Refits the constant and slope terms from scratch over 1..high.
void set_all_pass_step(FittingPlan& plan, int c, int high) {
  set_plan_step(plan, c, 1, high, 0, "---R----", "---A", 1, 1);
}

// One-point bands cannot be fitted: widen them by one frequency on each side
// that exists.
void widen_one_point_bands(FittingPlan& plan, int nf) {
  for (int step = 1; step <= plan.steps; ++step) {
    int& low = plan.bands[step][1];
    int& high = plan.bands[step][2];
    if (low != high) continue;
    if (low != 1 && low != nf) {
      --low;
      ++high;
    } else if (low == 1) {
      high = 2;
    } else {
      low = nf - 1;
    }
  }
}

}  // namespace

void plan_automatic(FittingPlan& plan, int N, const ComplexMatrix& residual,
                    const ComplexVector& frequencies, int nf, bool later_pass) {
  const double peak = peak_frobenius_norm(N, residual, nf);
  if (nf <= 1) return;

  // Level at frequency k: the Frobenius norm of the residual matrix there.
  RealVector levels = vector(1, nf);
  RealVector abscissa = vector(1, nf);
  response_sum_curve(N, residual, frequencies, nf, levels, abscissa, 'M');
  for (int k = 1; k <= nf; ++k) levels[k] = std::sqrt(levels[k]);

  int runs = 0;
  const int percent = best_percentage(levels, nf, peak, runs);
  // The very expression used in the search, so the walk finds the same runs.
  const double threshold = percent * peak * 0.01;

  allocate_plan(plan, 2 * runs);
  int c = 0;
  bool above = false;
  bool in_run = false;
  for (int k = 1; k <= nf; ++k) {
    const bool now = levels[k] > threshold;
    if (now && !above) {
      ++c;
      in_run = true;
      set_fitting_step(plan, c, k);
    } else if (!now && above) {
      in_run = false;
      plan.bands[c][2] = k;
      ++c;
      set_all_pass_step(plan, c, later_pass ? nf : k);
    }
    above = now;
  }
  if (in_run) {
    plan.bands[plan.steps - 1][2] = nf;
    set_all_pass_step(plan, plan.steps, nf);
  }

  widen_one_point_bands(plan, nf);
  // The fitting steps tile the band: each runs up to where the next begins.
  for (int step = 1; step + 2 <= plan.steps; step += 2) {
    plan.bands[step][2] = plan.bands[step + 2][1];
  }
}

}  // namespace tesk
