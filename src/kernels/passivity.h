// Residue correction towards passivity.
//
// A passive admittance has a positive semi-definite real part on the jω axis.
// The correction works pole by pole on the N×N residue matrix R = A_re + j·A_im:
//
// 1. The real part is floored: the eigenvalues of its symmetric part
//    S = (A_re + A_reᵀ)/2 below λ_min are raised to λ_min, giving
//    F = V·D·Vᵀ + (A_re − A_reᵀ)/2. Only S decides xᵀ·A_re·x, so the
//    antisymmetric part (non-reciprocal networks) is kept as it is; for a
//    symmetric residue F is exactly V·D·Vᵀ.
// 2. For a pole p and its conjugate, the real part of R/(jω − p) + R̄/(jω − p̄)
//    is 2·(|p|²·M3 + ω²·M2) / |(jω − p)(jω − p̄)|² with
//      M2 = w·Im p·A_im − Re p·F,   M3 = −Re p·F − w·Im p·A_im,   w = 1,
//    so the term is passive at every ω when both are positive semi-definite.
//    Both are tested (eigenvalues of their symmetric parts ≥ λ_min); on success
//    each imaginary entry a = w·A_im[e] is kept unless |t| ≤ |a| with
//    t = F[e]·Re p / Im p, in which case it becomes −0.9·t. When the test
//    fails it is repeated with w = 0 (the residue F alone); when that fails
//    too the imaginary part is dropped: R = F.
//    For a real pole (Im p = 0) the imaginary part stays w·A_im[e].
//    A test that cannot be decided (NaN in the residue) counts as failed.
//
// Residue rows are N·N Complex values in row-major order: ports (i, j),
// 1-based, at index (i−1)·N + (j−1) of the row (position (i−1)·N + j of the
// 1-based residue table row). Poles are in rad/s.
#pragma once

#include "kernels/kernel_options.h"
#include "model/complex.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// Corrects the residue tables of the model's four groups in place (floor
// λ_min = correction.floor); poles and counts are not changed. Each part is
// corrected only when the correction names it:
//   L, H: every entry, with its pole;
//   B:    the first member of every pair (count/2 pairs), row 2k−1, with its
//         pole; row 2k becomes its element-wise conjugate;
//   A:    the constant matrices (real parts of the rows) and the s-term
//         matrices (imaginary parts) are floored separately, each when named
//         (constant first); only the floored matrix F reaches the model, the
//         pole field plays no part.
// Entries are corrected independently, on all kernel threads; the result does
// not depend on the thread count.
void enforce_passivity(int N, const PassivityCorrection& correction, Macromodel& model);

// Corrects one residue matrix residue[0..N·N−1] (row-major) of pole `pole`
// in place, as described at the top.
void correct_residue_matrix(int N, double lambda_min, Complex pole, Complex* residue);

// D: 1-based N×N with the eigenvalues on its diagonal; V: 1-based N×N whose
// column i is the (orthonormal) eigenvector of D[i][i]. Raises every D[i][i]
// below lambda_min (strictly) to lambda_min in place, then writes V·D·Vᵀ to
// out[0..N·N−1], row-major. A NaN eigenvalue is left as it is.
void floor_eigenvalues(int N, double lambda_min, RealMatrix& D, const RealMatrix& V, double* out);

}  // namespace tesk
