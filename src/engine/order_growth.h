// When the Global search's order growth goes on: how one step is judged
// against the best step before it.
//
// A step makes progress when it lowers the best relative RMS error so far by
// more than what its extra poles would take off white noise (noise_share),
// and by a little more (1 %; 5 % once the best error is at most 1 %). A step
// without progress has stalled, or broken down when its error is more than
// twice the best; the growth ends after two such steps in a row from order 16
// on, or after one once the best error is at most 1 % and the step's error
// lies within 10 % of it (a plateau).
#pragma once

#include <limits>

namespace tesk {

// The best step so far and the steps since.
struct GrowthState {
  double best = std::numeric_limits<double>::infinity();  // its relative RMS error
  int best_order = 0;                                     // its model's order
  int misses = 0;                                         // steps without progress since
};

enum class GrowthStep {
  kProgress,   // a new best
  kStall,      // no progress; the growth goes on above
  kBreakdown,  // no progress, the error above twice the best: an order between comes first
  kEnd,        // no progress, and the growth ends
};

// A step of order P whose model, of order `order` (after negligible entries
// went), misses the data of N ports at nf frequencies by `relative`.
GrowthStep judge_growth_step(int N, int nf, const GrowthState& state, int P, int order,
                             double relative);

// Updates `state` after a step judged `step`: a progress becomes the best,
// any other step from order 16 on counts as a miss.
void record_growth_step(GrowthStep step, int P, int order, double relative, GrowthState& state);

// What the error of a fit of order `from` would fall to, as a fraction, at
// order `to` if the extra poles fitted nothing but white noise (1 when
// to <= from or the data cannot determine `from`).
double noise_share(int N, int nf, int to, int from);

}  // namespace tesk
