/*
 * Runs Eigen's dense solvers on matrices that callers hold as flat row-major arrays. Both
 * functions copy the input into a column-major matrix, solve, and write to output arrays the
 * caller has already sized.
 */
#include "kernels/eigen_service.h"

#include <Eigen/Eigenvalues>
#include <complex>
#include <limits>

#include "kernels/eigen_types.h"

namespace tesk {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

void symmetric_eigen_decomposition(int n, const double* a, double* eigenvalues,
                                   double* eigenvectors) {
  if (n <= 0) return;
  const ConstRowMajorMap input(a, n, n);
  // 0.5·a + 0.5·b rather than (a + b)/2: no overflow near the largest doubles.
  const ColumnMajorMatrix symmetric = 0.5 * input + 0.5 * input.transpose();
  const int options = eigenvectors != nullptr ? Eigen::ComputeEigenvectors : Eigen::EigenvaluesOnly;
  Eigen::SelfAdjointEigenSolver<ColumnMajorMatrix> solver(symmetric, options);
  // One non-finite eigenvalue rejects the whole result, eigenvectors included, so no output is
  // left half valid.
  const bool ok = solver.info() == Eigen::Success && solver.eigenvalues().allFinite();
  // For a = {2, 0, 2, 2} the symmetric part is {2, 1, 1, 2}, which gives 1 and 3.
  for (int i = 0; i < n; ++i) eigenvalues[i] = ok ? solver.eigenvalues()[i] : kNaN;
  if (eigenvectors == nullptr) return;
  ColumnMajorMap vectors(eigenvectors, n, n);
  if (ok) {
    vectors = solver.eigenvectors();
  } else {
    vectors.setConstant(kNaN);
  }
}

void general_eigenvalues(int n, const double* a, Complex* eigenvalues) {
  if (n <= 0) return;
  const ColumnMajorMatrix input = ConstRowMajorMap(a, n, n);
  Eigen::EigenSolver<ColumnMajorMatrix> solver(input, /*computeEigenvectors=*/false);
  const bool ok = solver.info() == Eigen::Success;
  for (int i = 0; i < n; ++i) {
    if (!ok) {
      eigenvalues[i] = {kNaN, kNaN};
      continue;
    }
    const std::complex<double> value = solver.eigenvalues()[i];
    // For a = {0, -1, 1, 0} the two results are {0, 1} and {0, -1}.
    eigenvalues[i] = {value.real(), value.imag()};
  }
}

}  // namespace tesk
