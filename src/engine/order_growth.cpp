#include "engine/order_growth.h"

#include <algorithm>
#include <cmath>

namespace tesk {
namespace {

// A step makes progress when it lowers the best relative error so far by more
// than this fraction beyond the noise share ...
constexpr double kMinimumFall = 0.01;
// ... and the growth ends after more than this many steps in a row without
// progress (one step of grace: an error can stall for a step before it
// falls again) ...
constexpr int kPatience = 1;
// ... not counting steps below this order: with fewer poles than the data
// have resonances the fitted poles land by chance and the error stalls and
// falls at random (splitter_4port.s4p in S: orders 16 and 22 differ by 5.0 %,
// a hair short of progress, then orders 30, 40 and 54 gain 5.5 %, 5.6 % and
// 2 %; its saved model 1.30e-3 when stalls counted from order 16, 1.12e-3
// from 24) ...
constexpr int kGraceOrder = 24;
// ... and without the step of grace once the best relative error is at most
// this and the step's error within kStallSpread of it: a model that close to
// the data misses no resonance, and a step that stalls there has met what
// the data allow (noise, measurement artefacts).
constexpr double kCloseFit = 1e-2;
// On noisy data the relocation lands differently from order to order, and a
// step that lands well above the best says nothing about the floor: it keeps
// the step of grace (splitter_4port.s4p: order 54 at 6.9e-3 after 5.6e-3 at
// order 40, then 5.1e-3 at order 96; a 4-port coupled line of 1,000 points
// with noise: 2.2e-3 at order 128, 2.8e-3 at 172, then 1.4e-3 at 308).
constexpr double kStallSpread = 1.1;
// Below kCloseFit a step counts as progress only when it lowers the error by
// more than this fraction (instead of kMinimumFall): there the error of noisy
// data keeps creeping down by a few per cent per step while each step costs
// more than all before it (with 1 % the splitter crept from 5.2e-3 at order
// 72 to 4.6e-3 at order 172 and on to order 308: 14 s instead of 3, for a
// passive model at 5.0e-3 instead of 5.2e-3).
constexpr double kCloseFall = 0.05;
// A step whose error is more than this factor above the best so far has
// broken down rather than stalled (too many poles for noise-free data).
constexpr double kBreakdown = 2.0;

}  // namespace

GrowthStep judge_growth_step(int N, int nf, const GrowthState& state, int P, int order,
                             double relative) {
  const double fall = state.best <= kCloseFit ? kCloseFall : kMinimumFall;
  if (relative < (1.0 - fall) * noise_share(N, nf, order, state.best_order) * state.best) {
    return GrowthStep::kProgress;
  }
  const bool plateau = state.best <= kCloseFit && relative <= kStallSpread * state.best;
  if (P >= kGraceOrder && (state.misses + 1 > kPatience || plateau)) return GrowthStep::kEnd;
  return relative <= kBreakdown * state.best ? GrowthStep::kStall : GrowthStep::kBreakdown;
}

void record_growth_step(GrowthStep step, int P, int order, double relative, GrowthState& state) {
  if (step == GrowthStep::kProgress) {
    state = {relative, order, 0};
  } else if (P >= kGraceOrder) {
    ++state.misses;
  }
}

// A model of order P has p(P) = P + N²·(P + 2) real parameters (its poles,
// and per position a coefficient per basis column) against M = 2·nf·N² real
// data, and least squares on white noise leaves a residual of about √(M − p)
// of the noise's size. So a step counts as progress only when its error falls
// below √((M − p(to)) / (M − p(from))) times the error before: on measured
// data with as many poles as frequencies this ends the growth where further
// poles would only follow the noise; elsewhere the share is nearly 1.
double noise_share(int N, int nf, int to, int from) {
  const double M = 2.0 * nf * N * N;
  auto parameters = [&](int P) { return P + static_cast<double>(N) * N * (P + 2); };
  const double left_from = M - parameters(from);
  const double left_to = M - parameters(to);
  if (!(left_from > 0.0) || to <= from) return 1.0;
  return std::sqrt(std::max(left_to, 0.0) / left_from);
}

}  // namespace tesk
