#include "support/known_model.h"

#include <cmath>
#include <random>

namespace tesk::testing {

namespace {

// Uniform in [-1, 1), from the raw engine output (the standard distributions
// differ between libraries; the engine's sequence does not).
double uniform(std::mt19937& engine) {
  return engine() / 2147483648.0 - 1.0;
}

// scale·(B·Bᵀ/N + 0.1·I) with B uniform: symmetric, positive definite.
void fill_residue(int N, double scale, std::mt19937& engine, Complex* row) {
  RealMatrix b = matrix(1, N, 1, N);
  for (int i = 1; i <= N; ++i) {
    for (int j = 1; j <= N; ++j) b[i][j] = uniform(engine);
  }
  for (int i = 1; i <= N; ++i) {
    for (int j = 1; j <= N; ++j) {
      double sum = i == j ? 0.1 : 0.0;
      for (int k = 1; k <= N; ++k) sum += b[i][k] * b[j][k] / N;
      row[(i - 1) * N + j] = {scale * sum, 0.0};
    }
  }
}

void allocate_group(int N, int count, PoleGroup& group) {
  group.count = count;
  group.poles = fcvector(1, count);
  group.residues = fcmatrix(1, count, 1, N * N);
}

}  // namespace

KnownModel make_known_model(int N, int order, int nf, double f_low, double f_high,
                            std::uint32_t seed) {
  std::mt19937 engine(seed);
  KnownModel known;
  known.N = N;
  known.nf = nf;
  known.model.port_count = N;
  known.frequencies = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) {
    const double f = nf == 1 ? f_low : f_low + (f_high - f_low) * (k - 1) / (nf - 1);
    known.frequencies[k] = {0.0, f};
  }

  const double omega_high = kTwoPi * f_high;
  if (order % 2 == 1) {
    // A corner at a fifth of the band's top; residue scaled so the term is
    // of order one at low frequency.
    allocate_group(N, 1, known.model.lp);
    const double a = 0.2 * omega_high;
    known.model.lp.poles[1] = {-a, 0.0};
    fill_residue(N, a, engine, known.model.lp.residues[1]);
  }
  const int pairs = order / 2;
  if (pairs > 0) {
    allocate_group(N, 2 * pairs, known.model.bp);
    const double omega_low = kTwoPi * f_low;
    for (int q = 1; q <= pairs; ++q) {
      const double beta = omega_low + (omega_high - omega_low) * (q - 0.5) / pairs;
      const double alpha = -0.02 * beta;
      known.model.bp.poles[2 * q - 1] = {alpha, beta};
      known.model.bp.poles[2 * q] = {alpha, -beta};
      // Peak of the pair's term is about |R|/|α|: scale by |α| for order one.
      fill_residue(N, -alpha, engine, known.model.bp.residues[2 * q - 1]);
      for (int m = 1; m <= N * N; ++m) {
        known.model.bp.residues[2 * q][m] = conjugate(known.model.bp.residues[2 * q - 1][m]);
      }
    }
  }
  // Constant term D and slope E: D + s·E is stored as Re = D, Im = E; E makes
  // a tenth of D's size at the band's top.
  allocate_group(N, 1, known.model.ap);
  ComplexMatrix terms = fcmatrix(1, 2, 1, N * N);
  fill_residue(N, 1.0, engine, terms[1]);
  fill_residue(N, 0.1 / omega_high, engine, terms[2]);
  for (int m = 1; m <= N * N; ++m) known.model.ap.residues[1][m] = {terms[1][m].re, terms[2][m].re};

  known.response = model_response(known.model, known.frequencies, nf);
  return known;
}

Macromodel make_transmission_model(int N, int pairs, double f_low, double f_high,
                                   std::uint32_t seed) {
  std::mt19937 engine(seed);
  const int NN = N * N;
  Macromodel model;
  model.port_count = N;
  PoleGroup& bp = model.bp;
  bp.count = 2 * pairs;
  bp.poles = fcvector(1, bp.count);
  bp.residues = fcmatrix(1, bp.count, 1, NN);
  const double share = 0.6 / pairs;  // of the bound left for each resonance
  for (int q = 1; q <= pairs; ++q) {
    const double f = f_low + (f_high - f_low) * (q - 0.5) / pairs;
    const double beta = 2.0 * M_PI * f;
    const double alpha = -0.02 * beta;
    bp.poles[2 * q - 1] = {alpha, beta};
    bp.poles[2 * q] = {alpha, -beta};
    // Entries of modulus at most `bound`: the Frobenius norm is then at most
    // N·bound, and 2·N·bound/|α| = share.
    const double bound = share * std::abs(alpha) / (2.0 * N);
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        Complex r{0.0, 0.0};
        if (i < j) {
          const double re = uniform(engine);
          r = {bound * re / std::sqrt(2.0), bound * uniform(engine) / std::sqrt(2.0)};
        }
        if (i > j) r = bp.residues[2 * q - 1][j * N + i + 1];
        bp.residues[2 * q - 1][i * N + j + 1] = r;
        bp.residues[2 * q][i * N + j + 1] = conjugate(r);
      }
    }
  }
  PoleGroup& ap = model.ap;
  ap.count = 1;
  ap.poles = fcvector(1, 1);
  ap.poles[1] = {0.0, 0.0};
  ap.residues = fcmatrix(1, 1, 1, NN);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      // Entries of modulus at most 0.3/N: ‖D‖_F ≤ 0.3; no s-term.
      const double d = i <= j ? 0.3 / N * uniform(engine) : ap.residues[1][j * N + i + 1].re;
      ap.residues[1][i * N + j + 1] = {d, 0.0};
    }
  }
  return model;
}

double relative_rms_error(int N, const ComplexMatrix& data, const ComplexMatrix& model, int nf) {
  double difference = 0.0;
  double reference = 0.0;
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= N * N; ++m) {
      difference += squared_modulus(model[k][m] - data[k][m]);
      reference += squared_modulus(data[k][m]);
    }
  }
  return std::sqrt(difference / reference);
}

}  // namespace tesk::testing
