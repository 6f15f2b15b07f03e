/*
 * Checks the symmetric and the general eigenvalue routines against matrices whose spectrum is
 * known beforehand. The symmetric tests mostly build A from chosen eigenvalues and an exactly
 * known orthonormal basis, then test values, orthonormality and residuals; the general tests use
 * the companion matrix of a factored cubic. Matrices are row-major, while eigenvector i lies
 * contiguously at i·n. Tolerances are multiples of the machine epsilon scaled by the size of the
 * matrix, or 1e-12 for the cubic. Both routines are also given size zero, a zero matrix and NaN.
 */
#include "kernels/eigen_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tesk {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

// Orthonormal n×n matrix Q = I - 2·u·uᵀ/(uᵀu) (a Householder reflection),
// returned column-major: column k at [k·n .. k·n+n-1].
std::vector<double> householder(const std::vector<double>& u) {
  // u must not be all zeros, as uu is a divisor.
  const int n = static_cast<int>(u.size());
  double uu = 0.0;
  for (double x : u) uu += x * x;
  std::vector<double> q(n * n);
  // For u = (1, -2, 0.5, 3), uu is 14.25, so the first entry is 1 - 2/14.25 ≈ 0.860 and its
  // neighbour 4/14.25 ≈ 0.281. Q is symmetric, so its rows are its columns as well.
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j) q[k * n + j] = (j == k ? 1.0 : 0.0) - 2.0 * u[j] * u[k] / uu;
  return q;
}

// Row-major A = Q·diag(lambda)·Qᵀ from column-major Q.
std::vector<double> from_spectrum(const std::vector<double>& q, const std::vector<double>& lambda) {
  const int n = static_cast<int>(lambda.size());
  std::vector<double> a(n * n, 0.0);
  // Adds up lambda_k·q_k·q_kᵀ one entry at a time. Mirrored entries multiply in a different order,
  // so A is symmetric only up to rounding.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) a[i * n + j] += q[k * n + i] * lambda[k] * q[k * n + j];
  return a;
}

// The spectrum is listed in ascending order because results are compared by index; it mixes signs
// and includes an exact zero.
TEST(SymmetricEigenDecomposition, RecoversChosenSpectrumWithOrthonormalVectors) {
  const std::vector<double> lambda = {-2.5, 0.0, 1e-3, 4.0};
  const std::vector<double> q = householder({1.0, -2.0, 0.5, 3.0});
  const std::vector<double> a = from_spectrum(q, lambda);
  const int n = 4;
  std::vector<double> values(n), vectors(n * n);
  symmetric_eigen_decomposition(n, a.data(), values.data(), vectors.data());

  // ‖A‖ = 4: a backward-stable solver is off by a small multiple of eps·‖A‖.
  const double tol = 64 * kEps * 4.0;
  for (int i = 0; i < n; ++i) EXPECT_NEAR(values[i], lambda[i], tol) << i;  // ascending
  // An eigenvector is fixed only up to its sign, so the vectors are not compared with the columns
  // of Q. Orthonormality and the residual A·v - lambda·v hold for either sign.
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      double dot = 0.0;
      for (int j = 0; j < n; ++j) dot += vectors[i * n + j] * vectors[k * n + j];
      EXPECT_NEAR(dot, i == k ? 1.0 : 0.0, 64 * kEps) << i << "," << k;
    }
    // A·v_i = lambda_i·v_i with A read row-major and v_i contiguous.
    for (int r = 0; r < n; ++r) {
      double av = 0.0;
      for (int j = 0; j < n; ++j) av += a[r * n + j] * vectors[i * n + j];
      EXPECT_NEAR(av, values[i] * vectors[i * n + r], tol) << i << "," << r;
    }
  }
}

// Reading just one triangle would take 2 ± 1e-9 as the off-diagonal and move the eigenvalues by
// 1e-9, far beyond the tolerance of about 3.6e-15.
TEST(SymmetricEigenDecomposition, DecomposesSymmetricPartOfSlightlyAsymmetricInput) {
  // (A + Aᵀ)/2 = [[1, 2], [2, 1]]: eigenvalues -1 and 3, vectors (1,-1)/√2, (1,1)/√2.
  const double a[4] = {1.0, 2.0 + 1e-9, 2.0 - 1e-9, 1.0};
  double values[2], vectors[4];
  symmetric_eigen_decomposition(2, a, values, vectors);
  EXPECT_NEAR(values[0], -1.0, 16 * kEps);
  EXPECT_NEAR(values[1], 3.0, 16 * kEps);
  // These three checks hold for either sign of each vector: the size of one component, then
  // opposite components for -1 and equal ones for 3.
  EXPECT_NEAR(std::abs(vectors[0]), std::sqrt(0.5), 16 * kEps);
  EXPECT_NEAR(vectors[0] + vectors[1], 0.0, 16 * kEps);
  EXPECT_NEAR(vectors[2] - vectors[3], 0.0, 16 * kEps);
}

// A null vector pointer asks for the eigenvalues alone. The two results are compared within a
// tolerance, so the two calls may round differently.
TEST(SymmetricEigenDecomposition, EigenvaluesOnlyMatchFullDecomposition) {
  const std::vector<double> a = from_spectrum(householder({2.0, 1.0, -1.0}), {-1.0, 2.0, 7.0});
  double only[3], full[3], vectors[9];
  symmetric_eigen_decomposition(3, a.data(), only, nullptr);
  symmetric_eigen_decomposition(3, a.data(), full, vectors);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(only[i], full[i], 64 * kEps * 7.0);
}

// The 5.0 entries are markers: with n = 0 the matrix pointer may be null and the outputs keep
// them. A zero matrix still has to give a vector of unit length.
TEST(SymmetricEigenDecomposition, DegenerateInputReturns) {
  double values[2] = {5.0, 5.0};
  double vectors[4] = {5.0, 5.0, 5.0, 5.0};
  symmetric_eigen_decomposition(0, nullptr, values, vectors);  // touches nothing
  EXPECT_EQ(values[0], 5.0);

  const double zero[4] = {0.0, 0.0, 0.0, 0.0};
  symmetric_eigen_decomposition(2, zero, values, vectors);
  EXPECT_EQ(values[0], 0.0);
  EXPECT_EQ(values[1], 0.0);
  EXPECT_NEAR(vectors[0] * vectors[0] + vectors[1] * vectors[1], 1.0, 4 * kEps);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double with_nan[4] = {1.0, nan, nan, 1.0};
  symmetric_eigen_decomposition(2, with_nan, values, vectors);
  // Input with NaN must fill every output with NaN, so no leftover from the calls above can pass
  // for a result.
  for (double v : values) EXPECT_TRUE(std::isnan(v));
  for (double v : vectors) EXPECT_TRUE(std::isnan(v));
}

// Companion matrix (row-major) of s³ + 5s² + 11s + 15 = (s + 3)(s² + 2s + 5):
// roots -3 and -1 ± 2j.
constexpr double kCompanion[9] = {-5.0, -11.0, -15.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0};

TEST(GeneralEigenvalues, FindsChosenRootsWithPairsAdjacentPositiveFirst) {
  Complex values[3];
  general_eigenvalues(3, kCompanion, values);
  // Companion eigenvalues are well conditioned here; 1e-12 is ~5000 eps·‖A‖.
  int real_index = -1;
  // The position of the real root is not prescribed, so it is searched for by its vanishing
  // imaginary part.
  for (int i = 0; i < 3; ++i)
    if (std::abs(values[i].im) < 1e-12) real_index = i;
  ASSERT_GE(real_index, 0);
  EXPECT_NEAR(values[real_index].re, -3.0, 1e-12);
  // With the real root at 0 the pair starts at 1, otherwise at 0. A real root at index 1 would
  // split the pair, and the checks below would then fail.
  const int first = real_index == 0 ? 1 : 0;
  EXPECT_NEAR(values[first].re, -1.0, 1e-12);
  EXPECT_NEAR(values[first].im, 2.0, 1e-12);
  // Exact equality: the two members must be conjugates to the last bit, not merely close.
  EXPECT_EQ(values[first + 1].re, values[first].re);
  EXPECT_EQ(values[first + 1].im, -values[first].im);
}

TEST(GeneralEigenvalues, TransposeHasTheSameEigenvalues) {
  // The row-major input may be read either way round: the spectrum is the same.
  double transposed[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) transposed[i * 3 + j] = kCompanion[j * 3 + i];
  Complex direct[3], other[3];
  general_eigenvalues(3, kCompanion, direct);
  general_eigenvalues(3, transposed, other);
  // Sorting makes the lists comparable whatever order each call returns. The members of a pair
  // share their real part exactly, so the imaginary part decides: -3, then -1 - 2j, then -1 + 2j.
  auto by_parts = [](Complex x, Complex y) { return x.re != y.re ? x.re < y.re : x.im < y.im; };
  std::sort(direct, direct + 3, by_parts);
  std::sort(other, other + 3, by_parts);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(direct[i].re, other[i].re, 1e-12);
    EXPECT_NEAR(direct[i].im, other[i].im, 1e-12);
  }
}

TEST(GeneralEigenvalues, DegenerateInputReturns) {
  Complex values[2] = {{7.0, 7.0}, {7.0, 7.0}};
  general_eigenvalues(0, nullptr, values);
  EXPECT_EQ(values[0].re, 7.0);

  const double zero[4] = {0.0, 0.0, 0.0, 0.0};
  general_eigenvalues(2, zero, values);
  for (Complex v : values) EXPECT_TRUE(v.re == 0.0 && v.im == 0.0);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The matrix is upper triangular, so 2 could be read off its diagonal as an eigenvalue. Even so,
  // both values must be NaN in both parts.
  const double with_nan[4] = {nan, 1.0, 0.0, 2.0};
  general_eigenvalues(2, with_nan, values);
  for (Complex v : values) EXPECT_TRUE(std::isnan(v.re) && std::isnan(v.im));
}

}  // namespace
}  // namespace tesk
