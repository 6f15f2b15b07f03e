// Building blocks of the total-least-squares solves of the fitting kernel.
//
// Every system the kernel solves has the same shape: a real basis block Φ
// (2K × n_c, the same for every position and every port) bordered by columns
// that vary (a target column, or the weighting columns of one port). With the
// Householder QR Φ = Q·R the bordered system reduces, without changing its
// singular values, to a triangular factor that is R plus a border. What is
// here: the basis block, its factorisation, the dense reference solve, and the
// smallest singular pair of R bordered by one column.
//
// Vectors and matrices are Eigen column-major; indices 0-based.
#pragma once

#include "kernels/eigen_types.h"
#include "kernels/kernel_options.h"
#include "kernels/solve_workspace.h"
#include "model/complex.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// The complex frequency of a stored sample f = 0 + j·f_Hz: s = 2π·Re f + j·2π·Im f.
inline Complex sample_frequency(Complex f) {
  return {kTwoPi * f.re, kTwoPi * f.im};
}

// Φ: 2K × n_c; row k−1 holds the real parts of the basis values at s_k, row
// K + k − 1 their imaginary parts (k = 1..K).
ColumnMajorMatrix basis_matrix(const ComplexVector& frequencies, int K, const Macromodel& model);

// Φ = Q·R with Q (rows × r, r = min(rows, cols)) of orthonormal columns and
// R (cols × cols) upper triangular; rows of R beyond r are zero.
struct BasisFactor {
  // In the workspace's orthogonal-factor buffer (valid while it is not reused).
  Eigen::Map<const ColumnMajorMatrix> q{nullptr, 0, 0};
  ColumnMajorMatrix r;
  // False when Φ holds a value that is not finite (a pole on a sample
  // frequency), or has no row or no column; q and r are then empty.
  bool finite = false;
};
// Builds Φ for the groups' poles in the workspace's basis buffer and factors
// it; Q goes to the orthogonal-factor buffer.
BasisFactor factor_basis(const ComplexVector& frequencies, int K, const Macromodel& model,
                         SolveWorkspace& workspace);

// Whether a unit minimiser's last component counts as zero: the target is
// then not in reach of the basis and every coefficient is 0. 4ε: a component
// that small is rounding noise of a vector that has none.
bool last_component_is_zero(double last);

// The unit vector minimising ‖A·v‖, scaled to v[n−1] = 1, computed from the
// Householder QR of A and the SVD of its triangular factor. Returns the zero
// coefficients (0, ..., 0, 1) when the last component counts as zero or A holds
// a value that is not finite. A is consumed.
RealColumn dense_total_least_squares(ColumnMajorMatrix a);

// The smallest singular pair of [[R, c], [0, ρ]] for one shared triangular R,
// for many borders (c, ρ). With R = U·Σ·Vᵀ the bordered factor has the
// singular values of [[Σ, h], [0, ρ]], h = Uᵀc, and its smallest singular value
// σ < σ_min(R) solves the secular equation
//     ρ² = σ²·(1 + Σ_i h_i² / (σ_i² − σ²)),
// whose right side rises monotonically from 0 to ∞ on [0, σ_min). The
// minimiser is then [V·z; 1] with z_i = −σ_i·h_i / (σ_i² − σ²); σ is found by
// bisection over the bit patterns of the doubles (at most 64 halvings, exact
// to one unit in the last place), the differences σ_i − σ taken relative to
// σ_min when σ is near it, so no cancellation spoils z.
class BorderedSolver {
 public:
  // r: n × n upper triangular (n ≥ 1), finite.
  explicit BorderedSolver(const ColumnMajorMatrix& r);
  int size() const { return static_cast<int>(sigma_.size()); }
  // Coefficients x[0..n−1] of the minimiser scaled to a last component of 1;
  // all 0 when that component counts as zero (no root below σ_min, σ_min = 0,
  // or a value that is not finite).
  RealColumn solve(const RealColumn& c, double rho) const;
  // The ordinary least-squares coefficients x minimising ‖R·x + c‖ (the
  // target enters with weight one, the basis columns are exact).
  RealColumn solve_ordinary(const RealColumn& c) const;

 private:
  RealColumn sigma_;       // ascending
  ColumnMajorMatrix u_t_;  // Uᵀ, rows in the order of sigma_
  ColumnMajorMatrix v_;    // columns in the order of sigma_
};

// What the structured residue fit leaves behind to measure the model it made,
// also after its residues have been changed (by the passivity correction):
// with Φ = Q·R, ‖Φ·x_e − y_e‖² = ‖R·x_e + c_e‖² + ρ_e² for every position e,
// where c_e = Qᵀ(−y_e) and ρ_e = ‖(I − Q·Qᵀ)·y_e‖ are kept from the fit. The
// error of the whole model then costs one small matrix product instead of an
// evaluation of every term at every sample.
struct ResidueProjection {
  bool valid = false;  // false when nothing was fitted (no columns, no samples, a pole on a sample)
  ColumnMajorMatrix r;       // n_c × n_c
  ColumnMajorMatrix border;  // n_c × N², column e − 1 = c_e
  RealColumn rho;            // N²
};

// identify_residues, keeping the projection for projected_model_error.
void identify_residues_keeping_projection(const SampledTarget& sampled, Macromodel& model,
                                          ResidueProjection& kept, SolveWorkspace& workspace);

// The measure of model_error over all K samples, √(Σ_e ‖Φ·x_e − y_e‖²)/(K·N²),
// for the groups' current residues on the poles the projection was made for.
// Returns false (error unchanged) when the projection is not valid or a
// residue cannot be expressed in the real basis (an imaginary part on a real
// pole, a band-pass pair that is not conjugate); the caller then evaluates.
bool projected_model_error(int N, int K, const ResidueProjection& kept, const Macromodel& model,
                           double& error);

}  // namespace tesk
