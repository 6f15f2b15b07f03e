// Pole relocation: one step that moves the low-pass and band-pass poles.
//
// A weighting function σ(s) = 1 + Σ c_q·(basis of pole q) on the current
// low-pass and band-pass poles is fitted, over the diagonal entries Y_ii of the
// target together, so that σ·Y_ii is matched by a rational function on the
// current poles (basis columns as in least_squares.h). The zeros of σ are the
// new poles: the eigenvalues of H = A_σ − b·cᵀ, the poles in real block form.
// Units: frequencies in Hz (Complex 0 + j·f), poles in rad/s.
#pragma once

#include "engine/macromodel.h"
#include "input/storage.h"
#include "kernels/solve_workspace.h"

namespace tesk {

// Fits the weighting function and returns its residues: lp_weights[1..n_L]
// (x + j·0) and bp_weights[1..n_B] (pair q: c_1 + j·c_2 at entry 2q−1, its
// conjugate at 2q); a vector is (re)allocated only when its count is not 0, and
// each count equals the group's count. Only the diagonal positions of the
// target are read; the residues of the four groups are not read.
//
// The stacked system has 2·N·K rows: per port i its basis block (the same for
// every port) and the weighting columns −Y_ii·(basis of q), then −Y_ii. Its
// total-least-squares solution is computed without forming it: the basis block
// is factored once (QR); per port only the products of the orthogonal factor
// with the weighting columns remain; the block-triangular factor left over
// (one basis block per port plus the weighting block) yields its smallest right
// singular vector by block inverse iteration with block substitution. Ports
// run on all kernel threads; the result does not depend on their number. A
// zero last component of that vector (or a non-finite one) gives zero weights.
void identify_weighting_function(int N, const ComplexMatrix& target,
                                 const ComplexVector& frequencies, int K, const PoleGroup& lp,
                                 const PoleGroup& bp, const PoleGroup& hp, const PoleGroup& ap,
                                 ComplexVector& lp_weights, int& lp_weight_count,
                                 ComplexVector& bp_weights, int& bp_weight_count);

// The same with the large work buffers taken from `workspace` (the fitting
// kernel passes one workspace to all its iterations).
void identify_weighting_function(int N, const ComplexMatrix& target,
                                 const ComplexVector& frequencies, int K, const PoleGroup& lp,
                                 const PoleGroup& bp, const PoleGroup& hp, const PoleGroup& ap,
                                 ComplexVector& lp_weights, int& lp_weight_count,
                                 ComplexVector& bp_weights, int& bp_weight_count,
                                 SolveWorkspace& workspace);

// The same through the whole stacked system as one dense matrix and
// solve_total_least_squares: the reference for checks and measurements.
void identify_weighting_function_dense(int N, const ComplexMatrix& target,
                                       const ComplexVector& frequencies, int K, const PoleGroup& lp,
                                       const PoleGroup& bp, const PoleGroup& hp,
                                       const PoleGroup& ap, ComplexVector& lp_weights,
                                       int& lp_weight_count, ComplexVector& bp_weights,
                                       int& bp_weight_count);

// The new poles: the zeros of σ, sorted eigenvalue by eigenvalue in the order
// the eigen-solver returns them. An unstable zero (re > 0) is mirrored into the
// left half-plane (re → −re) first. Then:
//   |im| < 1e-5:          a real pole re, appended to the new low-pass AND the
//                         new high-pass list;
//   1e-5 ≤ im < 1e10:     a pair, appended to the band-pass list as re + j·im
//                         followed by re − j·im;
//   otherwise (im ≤ −1e-5, the conjugate of a pair already taken; im ≥ 1e10;
//   NaN): not taken.
// With n_L + n_B = 0 it returns at once and leaves the outputs as they were;
// otherwise each new list is (re)allocated when its count is not 0 and emptied
// when it is 0.
void relocate_poles(const ComplexVector& lp_poles, int lp_count, const ComplexVector& bp_poles,
                    int bp_count, const ComplexVector& lp_weights, const ComplexVector& bp_weights,
                    ComplexVector& new_lp_poles, int& new_lp_count, ComplexVector& new_bp_poles,
                    int& new_bp_count, ComplexVector& new_hp_poles, int& new_hp_count);

}  // namespace tesk
