#include "kernels/extreme_eigenvalues.h"

#include <gtest/gtest.h>

#include <Eigen/QR>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tesk {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

// A unitary n×n matrix: the Q of a random complex matrix.
Eigen::MatrixXcd random_unitary(int n, unsigned seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> normal;
  Eigen::MatrixXcd a(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a(i, j) = {normal(generator), normal(generator)};
  }
  return Eigen::HouseholderQR<Eigen::MatrixXcd>(a).householderQ();
}

// U·diag(λ)·Uᴴ: a Hermitian matrix whose spectrum is λ.
Eigen::MatrixXcd with_spectrum(const std::vector<double>& lambda, unsigned seed) {
  const int n = static_cast<int>(lambda.size());
  const Eigen::MatrixXcd u = random_unitary(n, seed);
  Eigen::VectorXcd d(n);
  for (int i = 0; i < n; ++i) d[i] = lambda[static_cast<std::size_t>(i)];
  return u * d.asDiagonal() * u.adjoint();
}

struct SpectrumCase {
  const char* what;
  std::vector<double> lambda;
};

class ExtremeEigenvaluesTest : public ::testing::TestWithParam<SpectrumCase> {};

// The outer eigenvalues of a matrix built from a chosen spectrum, to within
// a small multiple of n·ε·‖H‖ (what any backward-stable reduction leaves).
TEST_P(ExtremeEigenvaluesTest, FindsTheChosenOuterEigenvalues) {
  const std::vector<double>& lambda = GetParam().lambda;
  const double lowest = *std::min_element(lambda.begin(), lambda.end());
  const double highest = *std::max_element(lambda.begin(), lambda.end());
  const double norm = std::max(std::abs(lowest), std::abs(highest));
  const double tolerance = 16.0 * static_cast<double>(lambda.size()) * kEps * norm;
  for (const unsigned seed : {1u, 2u, 3u}) {
    const EigenvalueRange range = extreme_eigenvalues(with_spectrum(lambda, seed));
    EXPECT_NEAR(range.lowest, lowest, tolerance) << GetParam().what << ", seed " << seed;
    EXPECT_NEAR(range.highest, highest, tolerance) << GetParam().what << ", seed " << seed;
  }
}

std::vector<double> evenly(int n, double from, double to) {
  std::vector<double> values(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    values[static_cast<std::size_t>(i)] = from + (to - from) * i / (n - 1);
  return values;
}

INSTANTIATE_TEST_SUITE_P(
    Spectra, ExtremeEigenvaluesTest,
    ::testing::Values(SpectrumCase{"two by two", {-0.5, 3.0}},
                      SpectrumCase{"both signs", {-2.5, 0.0, 1e-3, 4.0, 7.5, -1.0}},
                      // Double eigenvalues at both ends: the count jumps by two there.
                      SpectrumCase{"repeated ends", {-1.0, -1.0, 0.5, 2.0, 2.0}},
                      // A passive model's edge: the smallest eigenvalue at 1e-13 of the scale.
                      SpectrumCase{"nearly singular", {1e-13, 0.3, 0.7, 1.0}},
                      SpectrumCase{"all negative", {-9.0, -4.0, -3.0, -1e-6}},
                      SpectrumCase{"large entries", {-3e250, 1e250, 2e250}},
                      SpectrumCase{"tiny entries", {-3e-250, 1e-250, 2e-250}},
                      // The size of the checks' matrices (64 ports).
                      SpectrumCase{"sixty-four", evenly(64, -0.25, 40.0)}),
    [](const ::testing::TestParamInfo<SpectrumCase>& row) {
      std::string name = row.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// Matrices whose reduction has nothing to do (diagonal: every off-diagonal
// of T is zero), a single entry, and zero.
TEST(ExtremeEigenvalues, DiagonalSingleAndZeroMatrices) {
  Eigen::MatrixXcd diagonal = Eigen::MatrixXcd::Zero(4, 4);
  diagonal.diagonal() << 3.0, -2.0, 5.0, 0.0;
  const EigenvalueRange d = extreme_eigenvalues(diagonal);
  EXPECT_NEAR(d.lowest, -2.0, 8 * kEps * 5.0);
  EXPECT_NEAR(d.highest, 5.0, 8 * kEps * 5.0);

  const EigenvalueRange one = extreme_eigenvalues(Eigen::MatrixXcd::Constant(1, 1, -7.25));
  EXPECT_EQ(one.lowest, -7.25);
  EXPECT_EQ(one.highest, -7.25);

  const EigenvalueRange zero = extreme_eigenvalues(Eigen::MatrixXcd::Zero(3, 3));
  EXPECT_EQ(zero.lowest, 0.0);
  EXPECT_EQ(zero.highest, 0.0);
  const EigenvalueRange empty = extreme_eigenvalues(Eigen::MatrixXcd(0, 0));
  EXPECT_EQ(empty.lowest, 0.0);
  EXPECT_EQ(empty.highest, 0.0);
}

// Only the lower triangle is read, as the full solver reads it.
TEST(ExtremeEigenvalues, ReadsTheLowerTriangle) {
  Eigen::MatrixXcd h = with_spectrum({-1.0, 2.0, 4.0}, 7);
  h(0, 2) = {1e9, -1e9};  // upper triangle: not read
  const EigenvalueRange range = extreme_eigenvalues(h);
  EXPECT_NEAR(range.lowest, -1.0, 64 * kEps * 4.0);
  EXPECT_NEAR(range.highest, 4.0, 64 * kEps * 4.0);
}

TEST(ExtremeEigenvalues, ValueThatIsNotFiniteGivesNaN) {
  Eigen::MatrixXcd h = with_spectrum({1.0, 2.0}, 3);
  h(1, 0) = {std::numeric_limits<double>::quiet_NaN(), 0.0};
  const EigenvalueRange range = extreme_eigenvalues(h);
  EXPECT_TRUE(std::isnan(range.lowest));
  EXPECT_TRUE(std::isnan(range.highest));
}

// U·diag(σ)·Vᴴ with chosen singular values: σmax to within a few ε of it,
// for a scattering matrix at the edge of passivity (σ near 1 beside small
// ones), for one of gain, and for a rectangular block.
TEST(LargestSingularValue, IsTheLargestChosenOne) {
  struct Case {
    int rows, columns;
    std::vector<double> sigma;
  };
  const Case cases[] = {{4, 4, {1.0 - 1e-9, 0.3, 1e-6, 0.0}},
                        {6, 6, {2.5, 2.5 - 1e-12, 1.0, 0.5, 0.1, 0.01}},
                        {5, 3, {0.7, 0.2, 0.1}}};
  for (const Case& c : cases) {
    const Eigen::MatrixXcd u = random_unitary(c.rows, 11).leftCols(c.sigma.size());
    const Eigen::MatrixXcd v = random_unitary(c.columns, 12);
    Eigen::VectorXcd d(static_cast<Eigen::Index>(c.sigma.size()));
    for (std::size_t i = 0; i < c.sigma.size(); ++i) d[static_cast<Eigen::Index>(i)] = c.sigma[i];
    const Eigen::MatrixXcd a = u * d.asDiagonal() * v.adjoint();
    const double largest = *std::max_element(c.sigma.begin(), c.sigma.end());
    EXPECT_NEAR(largest_singular_value(a), largest, 32 * kEps * largest)
        << c.rows << "x" << c.columns;
  }
  Eigen::MatrixXcd bad = Eigen::MatrixXcd::Identity(2, 2);
  bad(0, 1) = {0.0, std::numeric_limits<double>::infinity()};
  EXPECT_TRUE(std::isnan(largest_singular_value(bad)));
  EXPECT_EQ(largest_singular_value(Eigen::MatrixXcd(0, 0)), 0.0);
}

}  // namespace
}  // namespace tesk
