/*
 * Manages the step tables of a plan from allocation through filling to release, with the step
 * count as the mark that they exist. A plan must be allocated before its steps are set, and
 * allocating again discards the earlier one.
 */
#include "input/fitting_plan.h"

#include <algorithm>
#include <cassert>

#include "kernels/least_squares.h"

namespace tesk {

// With N = 0 and nb = 10 the result is 17. Capping nb at 2^29 keeps the doubling within an int.
int max_plan_order(int N, int nb) {
  if (N > 0) return largest_determined_order(N, nb);
  // (2·nb·N² - 2·N² - 1) / (N² + 1) = 2·nb - 2 - (2·nb - 1) / (N² + 1) rises with
  // N towards 2·nb - 2 without reaching it.
  return std::max(0, 2 * std::min(nb, 1 << 29) - 3);
}

GroupSelection step_groups(const FittingPlan& plan, int i) {
  const char* s = &plan.selectors[i][1];
  return {s[0] == 'L', s[1] == 'B', s[2] == 'H', s[3] == 'A'};
}

void free_plan(FittingPlan& plan) {
  if (plan.steps == 0) return;
  plan.bands.reset();
  plan.orders.reset();
  plan.actions.reset();
  plan.selectors.reset();
  plan.drop_picks.reset();
  plan.accept.reset();
  plan.source_lines.reset();
  plan.source.clear();
  plan.steps = 0;
}

void allocate_plan(FittingPlan& plan, int steps) {
  free_plan(plan);
  if (steps <= 0) return;
  plan.bands = imatrix(1, steps, 1, 2);
  plan.orders = imatrix(1, steps, 1, 2);
  plan.actions = cmatrix(1, steps, 1, 8);
  plan.selectors = cmatrix(1, steps, 1, 4);
  plan.drop_picks = ivector(1, steps);
  plan.accept = ivector(1, steps);
  plan.source_lines = ivector(1, steps);
  // Set only once the tables exist, because free_plan and the range check in set_plan_step go by
  // it.
  plan.steps = steps;
}

void set_plan_step(FittingPlan& plan, int i, int low, int high, int order, const char* actions,
                   const char* selectors, int drop_picks, int accept) {
  assert(i >= 1 && i <= plan.steps);
  plan.bands[i][1] = low;
  plan.bands[i][2] = high;
  plan.orders[i][1] = order;
  plan.orders[i][2] = order;
  // Exactly eight characters are read and no terminator is stored, so the string must hold at
  // least eight.
  for (int position = 1; position <= 8; ++position)
    plan.actions[i][position] = actions[position - 1];
  for (int position = 1; position <= 4; ++position) {
    plan.selectors[i][position] = selectors[position - 1];
  }
  plan.drop_picks[i] = drop_picks;
  plan.accept[i] = accept;
}

}  // namespace tesk
