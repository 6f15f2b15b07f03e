// Small models of band-pass pairs on 1 Hz steps, for the drop-pick,
// refinement and pass tests: where each pair resonates decides the bands.
#pragma once

#include <vector>

#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk::testing {

struct PairModel {
  int nf = 0;
  ComplexVector frequencies;  // 0 + j·k Hz, k = 1..nf
  Macromodel model;           // one-port, one pair per resonance
  ComplexMatrix data;         // the model's own response: every error is 0
};

// Pairs resonating at the given frequencies (Hz), in that stored order, with
// pole -0.3 ± j·2π·f and residue 1.
inline PairModel make_pair_model(int nf, const std::vector<double>& resonances) {
  PairModel pm;
  pm.nf = nf;
  pm.frequencies = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) pm.frequencies[k] = {0.0, double(k)};
  pm.model.port_count = 1;
  PoleGroup& bp = pm.model.bp;
  bp.count = 2 * static_cast<int>(resonances.size());
  if (bp.count != 0) {
    bp.poles = fcvector(1, bp.count);
    bp.residues = fcmatrix(1, bp.count, 1, 1);
  }
  for (int q = 1; q <= bp.count / 2; ++q) {
    const double beta = kTwoPi * resonances[static_cast<std::size_t>(q - 1)];
    bp.poles[2 * q - 1] = {-0.3, beta};
    bp.poles[2 * q] = {-0.3, -beta};
    bp.residues[2 * q - 1][1] = {1.0, 0.0};
    bp.residues[2 * q][1] = {1.0, 0.0};
  }
  pm.data = model_response(pm.model, pm.frequencies, nf);
  return pm;
}

}  // namespace tesk::testing
