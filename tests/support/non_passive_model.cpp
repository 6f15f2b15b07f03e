/*
 * Drives the lowest eigenvalue at a pair's resonance negative by a change scaled from the model's
 * own response there. The model is edited in place, so a later pair is measured with earlier
 * changes included.
 */
#include "support/non_passive_model.h"

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <complex>

namespace tesk::testing {
namespace {

Eigen::MatrixXcd hermitian_part_at(const Macromodel& model, double f_hz) {
  const int N = model.port_count;
  ComplexVector frequency = fcvector(1, 1);
  frequency[1] = {0.0, f_hz};
  const ComplexMatrix response = model_response(model, frequency, 1);
  Eigen::MatrixXcd y(N, N);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j)
      y(i, j) = {response[1][i * N + j + 1].re, response[1][i * N + j + 1].im};
  }
  // The sum is not halved, so the eigenvalues are twice those of the usual Hermitian part.
  return y + y.adjoint();
}

}  // namespace

void lower_pair_residues(Macromodel& model, const std::vector<int>& pairs, double overshoot) {
  const int N = model.port_count;
  for (const int q : pairs) {
    const Complex p = model.bp.poles[2 * q - 1];
    const double f = p.im / kTwoPi;
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(hermitian_part_at(model, f));
    // Eigen sorts these in increasing order, so index 0 is the smallest.
    const double lambda = solver.eigenvalues()(0);
    const Eigen::VectorXcd v = solver.eigenvectors().col(0);
    Eigen::VectorXd w = v.real();
    // An eigenvector's phase is arbitrary; taking the longer part keeps normalize() away from a
    // vanishing vector.
    if (v.imag().norm() > w.norm()) w = v.imag();
    w.normalize();
    // The pair's real residue part enters H at s = jω as 2·Re(1/(s−p) + 1/(s−p̄)).
    const std::complex<double> s(0.0, kTwoPi * f);
    const std::complex<double> pole(p.re, p.im);
    const double basis = 2.0 * (1.0 / (s - pole) + 1.0 / (s - std::conj(pole))).real();
    const double reach = basis * std::norm(w.cast<std::complex<double>>().dot(v));
    // With lambda 0.04 and overshoot 1.5, c * reach is 0.06, moving the eigenvalue to about -0.02.
    const double c = overshoot * lambda / reach;
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        model.bp.residues[2 * q - 1][i * N + j + 1].re -= c * w(i) * w(j);
        model.bp.residues[2 * q][i * N + j + 1].re -= c * w(i) * w(j);
      }
    }
  }
}

}  // namespace tesk::testing
