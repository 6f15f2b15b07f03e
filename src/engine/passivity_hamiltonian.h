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
// block diagonal (one 1×1 or 2×2 block per pole, times the N×N identity), so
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
// Time is scaled (ω' = ω/ω0) by the caller so that the numbers are of order
// one.
#pragma once

#include <Eigen/Dense>
#include <string>
#include <vector>

#include "model/macromodel.h"

namespace tesk {

// Y(s) or S(s) = D + C(sI − A)⁻¹B + s·E in scaled time. Per real pole a the
// A-block is a·I_N, the B-block I_N and the C-block N columns; per pair
// α ± jβ the A-block is [[αI, βI], [−βI, αI]], the B-block [I; 0] and the
// C-block 2N columns (2·Re R, 2·Im R). Real poles come first.
struct PoleBlocks {
  int N = 0;
  std::vector<double> real_poles;
  std::vector<double> pair_alpha, pair_beta;
  Eigen::MatrixXd C;  // N × n
  Eigen::MatrixXd D;  // N × N
  Eigen::MatrixXd E;  // N × N, the s-term
  int states() const { return static_cast<int>(C.cols()); }
};

// The blocks of `model` with time scaled by w0 (rad/s): s' = s/w0.
PoleBlocks realise_blocks(const Macromodel& model, double w0);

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
  bool structured = false;  // shift-and-invert Arnoldi rather than dense
  int shifts = 0;           // Arnoldi shifts used
  double omega_max = 0.0;   // the bound covered (scaled), structured only
};

// The candidate crossings of `blocks` in the given form.
CrossingSearch find_crossings(const PoleBlocks& blocks, HamiltonianForm form);

// The same by the structured route regardless of size (for tests and the
// benchmark); fails when R0 is singular or the s-term enters.
CrossingSearch find_crossings_structured(const PoleBlocks& blocks, HamiltonianForm form);

// The same by the dense route regardless of size.
CrossingSearch find_crossings_dense(const PoleBlocks& blocks, HamiltonianForm form);

}  // namespace tesk
