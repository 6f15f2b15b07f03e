#include "engine/fitting_pass.h"

#include <optional>
#include <string>

#include "engine/automatic_planner.h"
#include "engine/drop_pick.h"
#include "engine/fitting_step.h"
#include "model/fatal_error.h"
#include "model/measures.h"

namespace tesk {

int refinement_high_index(const FittingPlan& plan, int nf) {
  // Without steps there is no last band; refine over all data.
  return plan.steps == 0 ? nf : plan.bands[plan.steps][2];
}

namespace {

// Says why an Automatic pass has nothing to do: status line, repaint, time log.
PassEnd nothing_to_fit(StepContext& context, const std::string& why) {
  const std::string line = "nothing to fit: " + why;
  show_status(context, line);
  repaint_now(context);
  if (context.log_line) context.log_line(line);
  return PassEnd::kNothingToFit;
}

// Rebuilds `plan` from the residual of `model`; the reason when it cannot
// plan anything, or empty.
std::string plan_from_residual(int N, int nf, const ComplexVector& frequencies,
                               const ComplexMatrix& data, bool later_pass, const Macromodel& model,
                               FittingPlan& plan) {
  // The planner needs two frequencies to tell where the residual is large.
  if (nf < 2) {
    return nf == 1 ? "the data hold one frequency; the Automatic method needs at least two"
                   : "the data hold no frequency";
  }
  ComplexVector frequency_copy = fcvector(1, nf);
  ComplexMatrix residual = fcmatrix(1, nf, 1, N * N);
  copy_frequency_slice(frequencies, frequency_copy, 1, nf);
  copy_data_slice(N, data, residual, 1, nf);
  const ComplexMatrix response = model_response(model, frequency_copy, nf);
  subtract_response(N, response, residual, nf);
  plan_automatic(plan, N, residual, frequency_copy, nf, later_pass);
  if (plan.steps != 0) return {};
  const double peak = peak_frobenius_norm(N, residual, nf);
  if (peak == 0.0) return "the model matches the data at every frequency";
  return "the residual is not finite at some frequency";
}

}  // namespace

PassEnd run_pass(StepContext& context, int N, int nf, const ComplexVector& frequencies,
                 const ComplexMatrix& data, char method, int pass, FittingPlan& plan,
                 Macromodel& model) {
  if (method == 'A') {
    const std::string why = plan_from_residual(N, nf, frequencies, data, pass != 1, model, plan);
    if (!why.empty()) return nothing_to_fit(context, why);
  }

  const char scope = pass == 1 ? 'S' : 'B';
  const PassivityCorrection every_part = PassivityCorrection::all();
  for (int i = 1; i <= plan.steps; ++i) {
    // A failure inside the step (an allocation) names the plan line it came from.
    std::optional<FatalContext> where;
    if (!plan.source.empty() && plan.source_lines[i] > 0) {
      where.emplace(plan.source + ", line " + std::to_string(plan.source_lines[i]) +
                    ": while fitting step " + std::to_string(i) + " of the plan");
    }
    fit_step(context, N, nf, frequencies, data, i, plan.steps, plan, scope, model, every_part);
    if (stop_is_requested(context)) break;
    drop_pick(context, N, nf, frequencies, data, 1, plan.bands[i][2], plan.drop_picks[i], model,
              every_part);
    if (stop_is_requested(context)) break;
  }
  final_refinement(context, N, nf, frequencies, data, 1, refinement_high_index(plan, nf), model,
                   every_part);
  return PassEnd::kFitted;
}

}  // namespace tesk
