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

#include "engine/macromodel.h"
#include "input/storage.h"
#include "kernels/solve_workspace.h"

namespace tesk {

// Starting poles for a pole count P into the (emptied) low-pass and band-pass
// groups, with zero-filled residue tables [1..count][1..N²]:
//   P odd:  one low-pass pole −1e-5 + j·0 (P is then taken as P − 1);
//   P/2 pairs α_q ± jβ_q with β_q evenly from 2π·f_lo to 2π·f_K
//   (β_q = 2π·f_lo + (q−1)·Δ, Δ = 2π(f_K − f_lo)/(n_P − 1), Δ = 2π(f_K − f_lo)
//   for one pair) and α_q = −0.001·β_q.
// f_lo is the lowest non-zero sample frequency: a sample at 0 Hz (DC, common
// in solver data) would put a pole at 0 ± j0, where every basis value is 0/0.
// With no non-zero frequency at all the pairs start at ±j·2π·1 (the end of the
// normalised band). P < 1 leaves both groups empty.
void place_starting_poles(int N, const ComplexVector& frequencies, int K, int P, PoleGroup& lp,
                          PoleGroup& bp);

// One iteration on the working model (poles and counts in, residues out):
// relocates its low-pass and band-pass poles, applies the selectors (a group
// whose selector is not its letter 'L', 'B', 'H', 'A' becomes empty; the new
// high-pass poles are the new real poles; the all-pass group gets one entry at
// 0), fits all residues, corrects them with enforce_passivity (floor 0.0, the
// five switches) and returns model_error of the result over samples 1..K.
double fit_iteration(int N, const ComplexMatrix& target, const ComplexVector& frequencies, int K,
                     char select_lp, char select_bp, char select_hp, char select_ap,
                     Macromodel& working, int lp_switch, int bp_switch, int hp_switch,
                     int ap_constant_switch, int ap_slope_switch);

// The same with the large work buffers taken from `workspace`.
double fit_iteration(int N, const ComplexMatrix& target, const ComplexVector& frequencies, int K,
                     char select_lp, char select_bp, char select_hp, char select_ap,
                     Macromodel& working, int lp_switch, int bp_switch, int hp_switch,
                     int ap_constant_switch, int ap_slope_switch, SolveWorkspace& workspace);

// Runs I iterations from the starting poles of P and replaces the four output
// groups with the working model whenever an iteration's error is strictly below
// the best so far (which starts at 1e100), so the earliest of equal errors
// stays and a NaN error never wins. Afterwards the output low-pass, band-pass
// and high-pass groups are compacted (entries with all-zero residues removed);
// the all-pass group is not. With I < 1 the outputs keep what they held and are
// compacted all the same. The five switches are those of enforce_passivity:
// 1 enables the correction of the low-pass, band-pass, high-pass, all-pass
// constant and all-pass s-term residues.
void fit_by_pole_relocation(int N, const ComplexMatrix& target, const ComplexVector& frequencies,
                            int K, char select_lp, char select_bp, char select_hp, char select_ap,
                            int P, int I, PoleGroup& lp, int lp_switch, PoleGroup& bp,
                            int bp_switch, PoleGroup& hp, int hp_switch, PoleGroup& ap,
                            int ap_constant_switch, int ap_slope_switch);

}  // namespace tesk
