// The fitting step: fits the residual of the model inside one plan step's band
// with a new set of poles and merges the increment into the model, always or
// only when the error falls. Reports one status line per step.
#pragma once

#include "engine/step_context.h"
#include "input/fitting_plan.h"
#include "kernels/kernel_options.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// Rebuilds a band-pass group keeping only the pairs whose first member's
// imaginary part w (rad/s) passes the code's test in the window
// ω_lo = 2π·Im f[lo], ω_hi = 2π·Im f[hi] (strict comparisons):
//   '-' always, 'B' ω_lo < w < ω_hi, 'R' w < ω_lo or w > ω_hi, 'L' w < ω_hi,
//   'H' w > ω_hi, 'K' w < ω_lo, 'G' w > ω_lo, any other letter never.
// Only entries with Im p > 0 are examined; each kept one is followed by its
// regenerated conjugate (pole and residue row).
void filter_band_pass(int N, const ComplexVector& frequencies, int lo, int hi, char code,
                      PoleGroup& group);

// Maps a group fitted on frequencies divided by c back to true frequencies:
// 'L', 'B', 'H' poles times c; 'L', 'B' residues times c; 'A' slope terms
// (imaginary parts) divided by c, constant terms unchanged.
void rescale_group(int N, double c, char kind, PoleGroup& group);

// Runs step i of `plan` (steps is the plan's step count, unused) on data
// [1..nf][1..N²] at frequencies [1..nf]. scope 'S' judges the increment over
// the step's band and writes the "S(...)" line; 'B' judges it over 1..nf and
// writes the "B(...)" line. `correction` says which residues of the increment
// enforce_passivity corrects.
// A step without acceptance test (plan.accept[i] 0, the Manual plans) keeps
// its result unless the fit asked for terms and returned none, or the error
// over the judged range rose (or is NaN): then the model is restored as it was
// before the step's actions, and the status and time-log line is "step %d
// rejected: <why>; kept LP:%d BP:%d HP:%d AP:%d".
// A pending stop request makes the step report "Stopping..." and return
// without touching the model.
void fit_step(StepContext& context, int N, int nf, const ComplexVector& frequencies,
              const ComplexMatrix& data, int i, int steps, const FittingPlan& plan, char scope,
              Macromodel& model, const PassivityCorrection& correction);

}  // namespace tesk
