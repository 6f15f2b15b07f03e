// Pole relocation: one step that moves the low-pass and band-pass poles.
//
// A weighting function σ(s) = 1 + Σ c_q·(basis of pole q) on the current
// low-pass and band-pass poles is fitted, over the diagonal entries Y_ii of the
// target together, so that σ·Y_ii is matched by a rational function on the
// current poles (basis columns as in least_squares.h). The zeros of σ are the
// new poles: the eigenvalues of H = A_σ − b·cᵀ, the poles in real block form.
// Units: frequencies in Hz (Complex 0 + j·f), poles in rad/s.
#pragma once

#include "kernels/kernel_options.h"
#include "kernels/solve_workspace.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// The residues of the weighting function on the low-pass and band-pass poles.
struct WeightingResidues {
  ComplexVector lp;  // [1..lp_count], x + j·0
  int lp_count = 0;
  ComplexVector bp;  // pair q: c_1 + j·c_2 at entry 2q−1, its conjugate at 2q
  int bp_count = 0;
};

// Fits the weighting function over the sampled target and returns its
// residues; a vector is (re)allocated only when its count is not 0, and each
// count equals the model's group count. Only the diagonal positions of the
// target and the model's poles are read (its residues are not).
//
// The stacked system has 2·N·K rows: per port i its basis block (the same for
// every port) and the weighting columns −Y_ii·(basis of q), then −Y_ii. It is
// solved without forming it: the basis block is factored once (QR); per port
// only the products of the orthogonal factor with the weighting columns
// remain; the triangular factor left over of the weighting columns gives the
// weights under the relaxed non-triviality constraint (the mean real part of
// σ over the samples fixed), with σ's constant fixed at 1 as the fallback.
// Ports run on all kernel threads; the result does not depend on their
// number. Degenerate input gives zero weights.
void identify_weighting_function(const SampledTarget& sampled, const Macromodel& model,
                                 WeightingResidues& weights);

// The same with the large work buffers taken from `workspace` (the fitting
// kernel passes one workspace to all its iterations).
void identify_weighting_function(const SampledTarget& sampled, const Macromodel& model,
                                 WeightingResidues& weights, SolveWorkspace& workspace);

// The same through the whole stacked system as one dense matrix: the
// reference for checks and measurements.
void identify_weighting_function_dense(const SampledTarget& sampled, const Macromodel& model,
                                       WeightingResidues& weights);

// The new poles: the zeros of σ.
struct RelocatedPoles {
  ComplexVector lp;  // [1..lp_count]
  int lp_count = 0;
  ComplexVector bp;  // [1..bp_count], pairs
  int bp_count = 0;
  ComplexVector hp;  // [1..hp_count], the real zeros again
  int hp_count = 0;
};

// The zeros of σ for the current model's low-pass and band-pass poles, sorted
// eigenvalue by eigenvalue in the order the eigen-solver returns them. An
// unstable zero (re > 0) is mirrored into the left half-plane (re → −re)
// first. Then:
//   |im| < 1e-5:          a real pole re, appended to the new low-pass AND the
//                         new high-pass list;
//   1e-5 ≤ im < 1e10:     a pair, appended to the band-pass list as re + j·im
//                         followed by re − j·im;
//   otherwise (im ≤ −1e-5, the conjugate of a pair already taken; im ≥ 1e10;
//   NaN): not taken.
// With n_L + n_B = 0 it returns at once and leaves `relocated` as it was;
// otherwise each new list is (re)allocated when its count is not 0 and emptied
// when it is 0.
void relocate_poles(const Macromodel& current, const WeightingResidues& weights,
                    RelocatedPoles& relocated);

}  // namespace tesk
