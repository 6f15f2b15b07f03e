// Known models made non-passive on purpose: a residue of a band-pass pair is
// lowered by a rank-one real symmetric matrix so that the Hermitian part of Y
// turns negative in a narrow band around that pair's resonance.
#pragma once

#include <vector>

#include "support/known_model.h"

namespace tesk::testing {

// Lowers the residue of each listed band-pass pair q (1-based, pair q is
// entries 2q-1 and 2q) of `model` so that the smallest eigenvalue λ of
// H = Y + Yᴴ at the pair's resonance becomes about −(overshoot − 1)·λ: the
// change is −c·w·wᵀ on the residue's real part, w the real unit vector closest
// to λ's eigenvector, c from the first-order change of λ. Pairs are changed in
// the order listed, each against the model as changed so far.
void lower_pair_residues(Macromodel& model, const std::vector<int>& pairs, double overshoot);

}  // namespace tesk::testing
