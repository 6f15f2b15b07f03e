// The pole-relocation fitting kernel: a complete macromodel of a target table
// from nothing but a pole count.
//
// Starting poles are placed across the band; then every iteration relocates
// the poles (pole_relocation.h), fits the residues (least_squares.h), corrects
// them towards passivity (passivity.h, floor 0.0) and measures the error; the
// best model met on the way is handed back. Frequencies are Complex 0 + j·f in
// Hz (the engine passes them scaled so that the band ends at 1); poles in
// rad/s; target [1..K][1..N²].
#pragma once

#include "kernels/kernel_options.h"
#include "kernels/solve_workspace.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// Starting poles for a pole count P into the model's (emptied) low-pass and
// band-pass groups, with zero-filled residue tables [1..count][1..N²]:
//   P odd:  one low-pass pole −1e-5 + j·0 (P is then taken as P − 1);
//   P/2 pairs α_q ± jβ_q with β_q evenly from 2π·f_lo to 2π·f_K
//   (β_q = 2π·f_lo + (q−1)·Δ, Δ = 2π(f_K − f_lo)/(n_P − 1), Δ = 2π(f_K − f_lo)
//   for one pair) and α_q = −0.001·β_q.
// f_lo is the lowest non-zero sample frequency: a sample at 0 Hz (DC, common
// in solver data) would put a pole at 0 ± j0, where every basis value is 0/0.
// With no non-zero frequency at all the pairs start at ±j·2π·1 (the end of the
// normalised band). P < 1 leaves both groups empty. Only the target's
// frequencies and sizes are read.
void place_starting_poles(const SampledTarget& sampled, int P, Macromodel& model);

// One iteration on the working model (poles and counts in, residues out):
// relocates its low-pass and band-pass poles, keeps the groups options.groups
// names (a group left out becomes empty; the new high-pass poles are the new
// real poles; the all-pass group gets one entry at 0), fits all residues,
// corrects them as options.correction says and returns model_error of the
// result over all samples. options.poles and options.iterations are not read.
double fit_iteration(const SampledTarget& sampled, const RelocationOptions& options,
                     Macromodel& working);

// The same with the large work buffers taken from `workspace`.
double fit_iteration(const SampledTarget& sampled, const RelocationOptions& options,
                     Macromodel& working, SolveWorkspace& workspace);

// Runs options.iterations iterations from the starting poles of options.poles
// and replaces the four groups of `model` with the working model whenever an
// iteration's error is strictly below the best so far (which starts at 1e100),
// so the earliest of equal errors stays and a NaN error never wins.
// Afterwards the low-pass, band-pass and high-pass groups are compacted
// (entries with all-zero residues removed); the all-pass group is not. With
// fewer than one iteration the groups keep what they held and are compacted
// all the same. The model's port count is not changed.
void fit_by_pole_relocation(const SampledTarget& sampled, const RelocationOptions& options,
                            Macromodel& model);

}  // namespace tesk
