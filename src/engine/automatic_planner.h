// The automatic planner: a fitting plan derived from the residual of the
// present model, one fitting step around every run of frequencies where the
// residual is large, each followed by an all-pass step.
#pragma once

#include "input/fitting_plan.h"
#include "model/storage.h"

namespace tesk {

// Replaces `plan` by the plan for the residual (data minus model) of an N-port,
// residual [1..nf][1..N²] at frequencies [1..nf] (0 + j·f, Hz). later_pass is
// false in the first pass of a run, true afterwards (the all-pass steps then
// span all data). With nf <= 1 the plan is left unchanged; a residual that is
// zero everywhere gives the plan of zero steps.
void plan_automatic(FittingPlan& plan, int N, const ComplexMatrix& residual,
                    const ComplexVector& frequencies, int nf, bool later_pass);

}  // namespace tesk
