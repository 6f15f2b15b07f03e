// Linear least squares with fixed poles: the basis columns of one admittance
// entry, the total-least-squares solve, and the residue identification.
//
// Frequencies f[1..K] are Complex 0 + j·f (Hz); sample k is taken at
// s_k = 2π·Re f_k + j·2π·Im f_k (rad/s). Poles are in rad/s. Target tables are
// [1..K][1..N²], position e = (i−1)·N + j for ports (i, j).
//
// Basis columns of one entry, in this order (n_c = n_L + 2·n_P + n_H + 2·n_A):
//   1..n_L                      low-pass p:           1/(s − Re p)
//   n_L + q, q = 1..n_P         pair q, p = α + jβ:   2(s − α)/Q
//   n_L + n_P + q               same pair:            −2β/Q
//   n_L + 2·n_P + q, q ≤ n_H    high-pass h:          s/(s − Re h)
//   n_L + 2·n_P + n_H + q       all-pass entry q:     1
//   n_L + 2·n_P + n_H + n_A + q all-pass entry q:     j·Im s
// with Q = (s − p)(s − p̄) = (a² − b² − 2αa + α² + β²) + j(2ab − 2αb) for
// s = a + jb. The two pair columns are 1/(s − p) + 1/(s − p̄) and
// j/(s − p) − j/(s − p̄): coefficients c_1, c_2 stand for the residue c_1 + j·c_2
// at p and its conjugate at p̄. Row k of a real system holds the real parts at
// s_k, row K + k the imaginary parts.
#pragma once

#include "kernels/kernel_options.h"
#include "model/complex.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// n_c of the groups (n_B = 2·n_P band-pass entries).
int basis_column_count(int n_L, int n_B, int n_H, int n_A);

// The n_c basis values at the complex frequency s into values[0..n_c−1], for
// the poles of the four groups (residues are not read). Quotients by Smith's
// division; a pole equal to s gives infinities or NaN.
void basis_values(Complex s, const Macromodel& model, Complex* values);

// The unit vector v that minimises ‖A·v‖, scaled to v[n] = 1, into x[1..n]
// (x is (re)allocated to n entries). A is the m×n 1-based matrix, read only;
// its last column holds the negated target, so x[1..n−1] are the coefficients
// that fit the other columns to it.
//
// Computed from the Householder QR of A and the SVD of its small triangular
// factor, never from AᵀA (that would square the condition number). When the
// minimiser's last component is zero (to rounding: |v[n]| ≤ 4ε), or A holds a
// value that is not finite, the target is not in reach of the basis: x[1..n−1]
// are then 0 and x[n] = 1. n < 1 leaves x empty.
void solve_total_least_squares(const RealMatrix& A, int m, int n, RealVector& x);

// Fits every position e of the target on its own with the groups' poles and
// stores the coefficients as residues (a new zero-filled table [1..count][1..N²]
// for each group whose count is not 0; tables of empty groups are left alone;
// poles and counts are not changed):
//   low-pass and high-pass row q: x_q + j·0;
//   band-pass pair q: row 2q−1 gets c_1 + j·c_2, row 2q its conjugate;
//   all-pass row q: constant term + j·s-coefficient.
// Each position is the ordinary least-squares fit of the basis to Y_e: the
// basis values are exact and only the data carry errors, and a total least-
// squares solve of [basis | −Y_e] lets a target much larger than the basis
// columns (admittances that grow like 1/(jωL) towards DC, a resonance on a
// sample) end with all coefficients zero. The basis block is factored once
// (QR, then the SVD of its triangular factor); per position only the product
// of the orthogonal factor with the target column remains, and the
// coefficients follow from the SVD (directions at rounding level of the
// largest singular value get none). Positions run on all kernel threads; the
// result does not depend on their number. Degenerate input (K < 1, N < 1)
// stores zero residues.
void identify_residues(const SampledTarget& sampled, Macromodel& model);

// identify_residues with the s-term fixed: the all-pass entry's s-term
// coefficients (the imaginary parts of ap.residues[1], one per position,
// read from `slope`[1..N²]) are taken as given, and the other coefficients
// are the least-squares fit of the target minus jω·slope on the basis
// without the s-term column. Used when the free s-term came out with a
// negative capacitance, which no passive model has. The model must have
// exactly one all-pass entry; otherwise this is identify_residues.
void identify_residues_with_slope(const SampledTarget& sampled, const RealVector& slope,
                                  Macromodel& model);

// The same result computed the plain way: one column-pivoting QR of the dense
// 2K × n_c basis, solved for every position. Kept as the reference the
// structured form is checked and measured against.
void identify_residues_dense(const SampledTarget& sampled, Macromodel& model);

// Which form the fitting kernel uses: the structured one (the default) or the
// plain dense reference. Meant for tests and benchmarks.
enum class SolverForm { structured, dense };
void set_solver_form(SolverForm form);
SolverForm solver_form();

// The largest order whose fit the data determine: per position the residues
// and the constant and s-terms take P + 2 real unknowns, the weighting
// function P + 1 more shared by all positions, against 2·nf real equations
// per position, so N²(P + 2) + P + 1 <= 2·nf·N². A fit with more unknowns
// has no unique answer (a file of one or two frequencies, say); 0 when not
// even order 0 is determined (the constant and s-terms are still fitted).
int largest_determined_order(int N, int nf);

}  // namespace tesk
