// One pass of a run over the fitting plan.
#pragma once

#include "engine/fitting_plan.h"
#include "engine/macromodel.h"
#include "engine/step_context.h"
#include "input/storage.h"

namespace tesk {

// The high index of the final refinement's window for this plan: the high
// band index of its last step, or nf when the plan has no steps.
int refinement_high_index(const FittingPlan& plan, int nf);

// One pass of a run, all correction switches on: with method 'A' the plan is
// first rebuilt from the residual of the present model (later_pass from pass
// 2 on); then every plan step (scope 'S' in pass 1, 'B' later) with its
// drop-pick cycles, until a stop request; then the final refinement over
// 1..refinement_high_index, also after a stop (its first step then only
// reports "Stopping...").
void run_pass(StepContext& context, int N, int nf, const ComplexVector& frequencies,
              const ComplexMatrix& data, char method, int pass, FittingPlan& plan,
              Macromodel& model);

}  // namespace tesk
