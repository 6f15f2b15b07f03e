/*
 * Sums the all-pass slopes into one matrix and projects such a matrix onto the symmetric positive
 * semi-definite ones through its eigenvalues.
 */
#include "engine/slope_term.h"

#include <Eigen/Eigenvalues>

namespace tesk {

Eigen::MatrixXd slope_matrix(const Macromodel& model) {
  const int N = model.port_count;
  Eigen::MatrixXd e = Eigen::MatrixXd::Zero(N, N);
  for (int k = 1; k <= model.ap.count; ++k) {
    for (int i = 0; i < N; ++i) {
      // Residue columns are one-based, row by row: for N = 2, entry (1, 0) reads column 3.
      for (int j = 0; j < N; ++j) e(i, j) += model.ap.residues[k][i * N + j + 1].im;
    }
  }
  return e;
}

Eigen::MatrixXd passive_slope(const Eigen::MatrixXd& e) {
  const Eigen::MatrixXd symmetric = 0.5 * (e + e.transpose());
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(symmetric);
  if (solver.eigenvalues().minCoeff() >= 0.0) return symmetric;
  const Eigen::MatrixXd lifted = solver.eigenvectors() *
                                 solver.eigenvalues().cwiseMax(0.0).asDiagonal() *
                                 solver.eigenvectors().transpose();
  // Rounding in the product can leave mirrored entries unequal.
  return 0.5 * (lifted + lifted.transpose());
}

}  // namespace tesk
