// One pass of a run over the fitting plan.
#pragma once

#include "engine/step_context.h"
#include "input/fitting_plan.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// The high index of the final refinement's window for this plan: the high
// band index of its last step, or nf when the plan has no steps.
int refinement_high_index(const FittingPlan& plan, int nf);

// How a pass ended.
enum class PassEnd {
  kFitted,       // the plan's steps and the final refinement ran
  kNothingToFit  // Automatic: the planner found nothing to plan; nothing ran
};

// One pass of a run, all correction switches on: with method 'A' the plan is
// first rebuilt from the residual of the present model (later_pass from pass
// 2 on); then every plan step (scope 'S' in pass 1, 'B' later) with its
// drop-pick cycles, until a stop request; then the final refinement over
// 1..refinement_high_index, also after a stop (its first step then only
// reports "Stopping...").
// With method 'A', data of fewer than two frequencies, or a residual the
// planner turns into no step (zero everywhere, or not finite), end the pass
// at once with a status and time-log line "nothing to fit: <why>" and
// kNothingToFit: a further pass would find the same, so the run should end.
PassEnd run_pass(StepContext& context, int N, int nf, const ComplexVector& frequencies,
                 const ComplexMatrix& data, char method, int pass, FittingPlan& plan,
                 Macromodel& model);

}  // namespace tesk
