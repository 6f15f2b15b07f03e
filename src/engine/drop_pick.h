// Reworking the band-pass pairs: drop-pick cycles after a plan step and the
// final refinement at the end of a pass.
#pragma once

#include "engine/step_context.h"
#include "input/fitting_plan.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// Candidate bands of the band-pass pairs whose resonance frequency lies
// strictly inside Im f[lo]..Im f[hi] (Hz), one band per candidate, in stored
// order. `crossings` receives each candidate's crossing index (the first
// k = lo..hi at which frequencies on both sides of the resonance have been
// seen; 0 when none). Exposed for the tests.
int band_pass_crossings(const PoleGroup& bp, const ComplexVector& frequencies, int lo, int hi,
                        IntVector& crossings);

// Up to `cycles` drop-pick cycles on the window lo..hi: each picks the
// candidate band with the smallest present error and refits its band-pass
// pairs with a local order-5 fit that must lower the error there. Every
// candidate band is kept inside lo..hi. Returns early on a stop request.
void drop_pick(StepContext& context, int N, int nf, const ComplexVector& frequencies,
               const ComplexMatrix& data, int lo, int hi, int cycles, Macromodel& model,
               const PassivityCorrection& correction);

// Refits every candidate band-pass pair of the window lo..hi in a band around
// it (order 8), each refit judged over all data. Bands come from the model at
// entry. Stops after the step during which a stop was requested.
void final_refinement(StepContext& context, int N, int nf, const ComplexVector& frequencies,
                      const ComplexMatrix& data, int lo, int hi, Macromodel& model,
                      const PassivityCorrection& correction);

}  // namespace tesk
