#include "engine/fitting_pass.h"

#include "engine/automatic_planner.h"
#include "engine/drop_pick.h"
#include "engine/fitting_step.h"
#include "engine/measures.h"

namespace tesk {

int refinement_high_index(const FittingPlan& plan, int nf) {
  // Without steps there is no last band; refine over all data.
  return plan.steps == 0 ? nf : plan.bands[plan.steps][2];
}

void run_pass(StepContext& context, int N, int nf, const ComplexVector& frequencies,
              const ComplexMatrix& data, char method, int pass, FittingPlan& plan,
              Macromodel& model) {
  if (method == 'A' && nf != 0) {
    ComplexVector frequency_copy = fcvector(1, nf);
    ComplexMatrix residual = fcmatrix(1, nf, 1, N * N);
    copy_frequency_slice(frequencies, frequency_copy, 1, nf);
    copy_data_slice(N, data, residual, 1, nf);
    const ComplexMatrix response = model_response(model, frequency_copy, nf);
    subtract_response(N, response, residual, nf);
    plan_automatic(plan, N, residual, frequency_copy, nf, pass != 1);
  }

  const char scope = pass == 1 ? 'S' : 'B';
  for (int i = 1; i <= plan.steps; ++i) {
    fit_step(context, N, nf, frequencies, data, i, plan.steps, plan, scope, model, 1, 1, 1, 1, 1);
    if (stop_is_requested(context)) break;
    drop_pick(context, N, nf, frequencies, data, 1, plan.bands[i][2], plan.drop_picks[i], model, 1,
              1, 1, 1, 1);
    if (stop_is_requested(context)) break;
  }
  final_refinement(context, N, nf, frequencies, data, 1, refinement_high_index(plan, nf), model, 1,
                   1, 1, 1, 1);
}

}  // namespace tesk
