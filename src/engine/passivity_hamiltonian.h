// The frequencies at which a pole-residue model can change its passivity: the
// imaginary eigenvalues of a Hamiltonian matrix built from its state-space
// form, found for models of any order (used by passivity_check.cpp).
//
// Two forms, for a model G(s) = D + C(sI − A)⁻¹B + s·E with N ports:
//   - positive-real (an admittance): an eigenvalue of Y(jω) + Y(jω)ᴴ is zero;
//   - bounded-real (a scattering matrix): a singular value of S(jω) is one.
// Both are the imaginary zeros of a para-Hermitian matrix
//   Φ(s) = R0 + Ĉ(sI − Â)⁻¹B̂,  Â = diag(A, −Aᵀ),
// positive-real:  B̂ = [B; Cᵀ], Ĉ = [C, −Bᵀ], R0 = D + Dᵀ           (N × N);
// bounded-real:   B̂ = [[0, B], [Cᵀ, 0]], Ĉ = [[C, 0], [0, −Bᵀ]],
//                 R0 = [[I, D], [Dᵀ, I]]                           (2N × 2N),
// the latter being [[I, S(s)], [Sᵀ(−s), I]], whose determinant on the axis
// is det(I − S(jω)ᴴS(jω)). With R0 invertible the zeros of Φ are the
// eigenvalues of M = Â − B̂R0⁻¹Ĉ.
//
// Small matrices are decomposed densely. Large ones use the structure: A is
// block diagonal (one 1×1 or 2×2 block per pole, times an identity of the
// residue's rank), so
//   (M − σI)⁻¹ = K⁻¹ + K⁻¹B̂ Φ(σ)⁻¹ ĈK⁻¹,  K = Â − σI
// (Sherman–Morrison–Woodbury; the capacitance matrix is Φ(σ) itself), and one
// application costs about 4·n·N operations for a state dimension n.
// Shift-and-invert Arnoldi (ARPACK) at shifts σ = jω finds the eigenvalues
// nearest each shift; the disc up to the farthest of them holds no other
// eigenvalue. Shifts are placed until the discs cover [0, ω_max] of the
// imaginary axis, where ω_max bounds every imaginary eigenvalue:
// for ω > P = max|p_k|, ‖Φ(jω) − R0‖ ≤ 2·Σ c_k / (ω − P) with c_k the norm of
// the k-th pole's term's numerator, so Φ(jω) is non-singular once that is
// below the smallest eigenvalue magnitude μ of R0: ω_max = P + 2·Σc_k/μ.
//
// Near a pole of high Q the Hamiltonian has a cluster of about twice the
// residue's rank eigenvalues (p and −p̄, perturbed by the residue); with many
// ports the discs shrink to the clusters' size and the Arnoldi search needs
// thousands of shifts. Large models are therefore decided first by a
// certified frequency sweep (passivity_sweep.cpp): the smallest eigenvalue of
// the Hermitian part (or 1 − σmax of S) at points chosen so that a rigorous
// bound of its change between them (from the residues' norms and the
// distances to the poles, to first and second order) shows its sign between
// them; a crossing is bracketed to a relative width of 1e-10 and moved to
// the value's zero beside it. The Arnoldi search remains for what the sweep
// cannot settle within its budget.
//
#pragma once

#include <Eigen/Dense>
#include <string>
#include <vector>

#include "model/macromodel.h"

namespace tesk {

// Y(s) or S(s) = D + C(sI − A)⁻¹B + s·E in scaled time, each pole's term
// R/(s − p) realised with as many states as its residue has rank r (a model
// converted from another domain can have N·n poles with rank-one residues; a
// realisation with N states per pole would be N times too large). The rank
// comes from a column-pivoted QR factorisation R·P = Q·T: r is the smallest
// count whose trailing block of T has a Frobenius norm at most
// kResidueRankTolerance of ‖R‖_F; then R = U·Wᴴ with U = Q's first r columns
// and Wᴴ = T's first r rows times Pᵀ, exact but for that trailing block.
//   Real pole a (real R): A-block a·I_r, B-block Wᵀ (r × N), C-block U.
//   Pair α ± jβ (R, R̄): A-block [[αI_r, βI_r], [−βI_r, αI_r]],
//     B-block [Re Wᴴ; −Im Wᴴ] (2r × N), C-block [2·Re U, 2·Im U] (N × 2r),
//     whose term is Re((C1 + jC2)(s − p)⁻¹(B1 − jB2)) = R/(s − p) + R̄/(s − p̄)
//     for real s, R = (C1 + jC2)(B1 − jB2)/2.
// Real poles come first. The realised residues themselves (U·Wᴴ) are kept
// too, for Φ(σ) and the sweep, with an upper bound of their spectral norms.
inline constexpr double kResidueRankTolerance = 1e-12;

struct PoleBlocks {
  int N = 0;
  std::vector<double> real_poles;
  std::vector<double> pair_alpha, pair_beta;
  std::vector<int> real_rank, pair_rank;  // r per pole (a pair has 2r states)
  // The realised residues: real R per real pole; Re R and Im R of the member
  // α + jβ per pair (N × N each), and upper bounds of ‖R‖₂.
  std::vector<Eigen::MatrixXd> real_residue, pair_residue_re, pair_residue_im;
  std::vector<double> real_norm, pair_norm;
  Eigen::MatrixXd B;  // n × N
  Eigen::MatrixXd C;  // N × n
  Eigen::MatrixXd D;  // N × N
  Eigen::MatrixXd E;  // N × N, the s-term
  int states() const { return static_cast<int>(C.cols()); }
};

// The blocks of `model` with time scaled by w0 (rad/s): s' = s/w0.
// `rank_tolerance` < 0 keeps every residue at full rank N (tests compare).
PoleBlocks realise_blocks(const Macromodel& model, double w0,
                          double rank_tolerance = kResidueRankTolerance);

// Adds the term of a real pole `a` (scaled) with the real residue r, or of a
// pair α ± jβ with the residue r_re + j·r_im of α + jβ, to `b` (pairs after
// every real pole), realised with the residue's rank.
void add_real_pole(PoleBlocks& b, double a, const Eigen::MatrixXd& r,
                   double rank_tolerance = kResidueRankTolerance);
void add_pole_pair(PoleBlocks& b, double alpha, double beta, const Eigen::MatrixXd& r_re,
                   const Eigen::MatrixXd& r_im, double rank_tolerance = kResidueRankTolerance);

enum class HamiltonianForm { kPositiveReal, kBoundedReal };

// Dense decomposition up to these orders (2n for the matrix M, 2n + m for the
// pencil needed when R0 is singular or the s-term is not symmetric); the
// eigenvalues of a dense matrix of order 500 take about half a second on one
// core of the 2-core machine this was measured on.
inline constexpr int kHamiltonianSizeLimit = 500;
inline constexpr int kPencilSizeLimit = 340;

struct CrossingSearch {
  bool ok = false;
  std::string failure;         // why not, when !ok (a clause for "passivity unproven: ...")
  std::vector<double> omegas;  // candidate crossings, scaled ω ≥ 0 (extras only add intervals)
  int size = 0;                // the order of M (or of the pencil)
  bool used_pencil = false;
  bool structured = false;  // not dense: the sweep or shift-and-invert Arnoldi
  bool swept = false;       // decided by the certified frequency sweep
  int points = 0;           // the sweep's evaluations
  int shifts = 0;           // Arnoldi shifts used
  double omega_max = 0.0;   // the bound covered (scaled), structured only
};

// Which route finds the crossings: chosen by size (dense below the limits,
// else the sweep with the Arnoldi search behind it), or one route regardless
// of size (tests and benchmarks compare them).
enum class ExactRoute { kAutomatic, kDense, kSweep, kArnoldi };

// The candidate crossings of `blocks` in the given form: dense below the size
// limits, else the certified sweep and, when it cannot finish, the Arnoldi
// search. `tolerance` (≥ 0, in the units of the tested value): the sweep
// proves the value above −tolerance between its crossings, or below it; a
// crossing is then one of the level −tolerance (0 for the other routes).
CrossingSearch find_crossings(const PoleBlocks& blocks, HamiltonianForm form,
                              double tolerance = 0.0, ExactRoute route = ExactRoute::kAutomatic);

// Whether the antisymmetric part of the s-term enters Φ (positive-real form
// only; rounding of a reciprocal fit aside).
bool slope_enters(const PoleBlocks& blocks, HamiltonianForm form);

// The certified frequency sweep regardless of size (passivity_sweep.cpp);
// fails when the s-term enters (Ê ≠ 0) or the evaluation budget runs out.
// Spread over the kernel threads; the same result for every thread count.
CrossingSearch find_crossings_sweep(const PoleBlocks& blocks, HamiltonianForm form,
                                    double tolerance);

// The same by the structured route regardless of size (for tests and the
// benchmark); fails when R0 is singular or the s-term enters.
CrossingSearch find_crossings_structured(const PoleBlocks& blocks, HamiltonianForm form);

// The same by the dense route regardless of size.
CrossingSearch find_crossings_dense(const PoleBlocks& blocks, HamiltonianForm form);

}  // namespace tesk
