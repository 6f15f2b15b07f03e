#include "kernels/scattering_domain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "support/hand_model.h"

namespace tesk {
namespace {

using std::complex;
using testing::hand_band_pass;
using testing::hand_group;

ComplexVector frequencies_hz(const std::vector<double>& f) {
  ComplexVector v = fcvector(1, static_cast<int>(f.size()));
  for (std::size_t k = 0; k < f.size(); ++k) v[static_cast<int>(k) + 1] = {0.0, f[k]};
  return v;
}

// Y(s) = G + 1/(R + sL) of a one-port model, to 1e-12, at every frequency
// of `f` (Hz).
void expect_shunt_g_series_rl(const Macromodel& y_model, double G, double R, double L,
                              const std::vector<double>& f) {
  const ComplexVector fv = frequencies_hz(f);
  const ComplexMatrix response = model_response(y_model, fv, static_cast<int>(f.size()));
  for (std::size_t k = 0; k < f.size(); ++k) {
    const complex<double> s(0.0, 2.0 * M_PI * f[k]);
    const complex<double> truth = G + 1.0 / (R + s * L);
    const Complex got = response[static_cast<int>(k) + 1][1];
    EXPECT_NEAR(got.re, truth.real(), 1e-12 * std::abs(truth)) << f[k];
    EXPECT_NEAR(got.im, truth.imag(), 1e-12 * std::abs(truth)) << f[k];
  }
}

// A series resistor R between two ports with references r1 and r2, by hand:
// S11 = (R + r2 − r1)/(R + r1 + r2), S22 = (R + r1 − r2)/(R + r1 + r2),
// S12 = S21 = 2·sqrt(r1·r2)/(R + r1 + r2).
TEST(AdmittanceToScattering, SeriesResistorWithUnequalReferences) {
  const double R = 30.0, r1 = 50.0, r2 = 75.0;
  ComplexMatrix y = fcmatrix(1, 1, 1, 4);
  y[1][1] = {1.0 / R, 0.0};
  y[1][2] = {-1.0 / R, 0.0};
  y[1][3] = {-1.0 / R, 0.0};
  y[1][4] = {1.0 / R, 0.0};
  const ComplexMatrix s = admittance_table_to_scattering(2, y, 1, {r1, r2});
  const double sum = R + r1 + r2;
  EXPECT_NEAR(s[1][1].re, (R + r2 - r1) / sum, 1e-15);
  EXPECT_NEAR(s[1][4].re, (R + r1 - r2) / sum, 1e-15);
  EXPECT_NEAR(s[1][2].re, 2.0 * std::sqrt(r1 * r2) / sum, 1e-15);
  EXPECT_NEAR(s[1][3].re, 2.0 * std::sqrt(r1 * r2) / sum, 1e-15);
  for (int m = 1; m <= 4; ++m) EXPECT_EQ(s[1][m].im, 0.0);
}

// A one-port: a conductance G across a series R–L, Y(s) = G + 1/(R + sL), in a
// z0 system. S = (1 − z0·Y)/(1 + z0·Y) has one pole and a constant:
//   S(s) = D + ρ/(s − p),  D = (1 − z0·G)/(1 + z0·G),
//   p = −(R·(1 + z0·G) + z0)/(L·(1 + z0·G)),
//   ρ = −2·z0/(L·(1 + z0·G)²)   (S − D = −2z0/((1 + z0G)((1 + z0G)(R + sL) + z0))).
// The exact admittance model must have the pole −R/L and give Y at every s.
TEST(ScatteringModelToAdmittance, OnePortCircuitByHand) {
  const double G = 1.0 / 200.0, R = 5.0, L = 10e-9, z0 = 50.0;
  const double a = 1.0 + z0 * G;
  Macromodel s_model;
  s_model.port_count = 1;
  s_model.lp = hand_group(1, {{{-(R * a + z0) / (L * a), 0.0}, {{-2.0 * z0 / (L * a * a), 0.0}}}});
  s_model.ap = hand_group(1, {{{0.0, 0.0}, {{(1.0 - z0 * G) / a, 0.0}}}});

  Macromodel y_model;
  const ScatteringConversion conversion = scattering_model_to_admittance(s_model, {z0}, y_model);
  ASSERT_TRUE(conversion.done) << conversion.why;
  ASSERT_EQ(y_model.lp.count, 1);
  EXPECT_EQ(y_model.bp.count, 0);
  EXPECT_NEAR(y_model.lp.poles[1].re, -R / L, 1e-12 * R / L);
  expect_shunt_g_series_rl(y_model, G, R, L, {0.0, 1e6, 1e8, 7e8, 1e10});
}

// The same one-port with a second pole whose residue is zero: a mode S never
// shows at its port. It stays an eigenvalue of the feedback matrix, but Y
// has no term there; the admittance must still be G + 1/(R + sL).
TEST(ScatteringModelToAdmittance, AModeWithAZeroResidueAddsNoTerm) {
  const double G = 1.0 / 200.0, R = 5.0, L = 10e-9, z0 = 50.0;
  const double a = 1.0 + z0 * G;
  Macromodel s_model;
  s_model.port_count = 1;
  s_model.lp = hand_group(1, {{{-(R * a + z0) / (L * a), 0.0}, {{-2.0 * z0 / (L * a * a), 0.0}}},
                              {{-3e10, 0.0}, {{0.0, 0.0}}}});
  s_model.ap = hand_group(1, {{{0.0, 0.0}, {{(1.0 - z0 * G) / a, 0.0}}}});

  Macromodel y_model;
  const ScatteringConversion conversion = scattering_model_to_admittance(s_model, {z0}, y_model);
  ASSERT_TRUE(conversion.done) << conversion.why;
  expect_shunt_g_series_rl(y_model, G, R, L, {0.0, 1e6, 1e8, 7e8, 1e10, 1e11});
}

// Two ports, a conductance G at each and a series R–L between them, in a z0
// system. The even mode (1, 1) sees G alone, the odd mode (1, −1) G + 2/(R
// + sL): S = S_e·P_e + S_o·P_o (P the modes' projectors) has one pole, the
// odd mode's, with the rank-one residue ρ·P_o (the one-port formula above
// with R/2 and L/2). Realised with a state per port, that pole stays an
// eigenvalue of the feedback matrix (to within rounding, not always
// exactly) with no term in Y: Y = G·I + [[1, −1], [−1, 1]]/(R + sL).
TEST(ScatteringModelToAdmittance, ARankOneResidueLeavesItsPoleOutOfY) {
  struct Case {
    double G, R, L;
  };
  const double z0 = 50.0;
  for (const Case c : {Case{0.01, 5.0, 10e-9}, Case{1e-4, 0.3, 2.2e-9}, Case{0.02, 40.0, 1e-7}}) {
    const double a = 1.0 + z0 * c.G;
    const double even = (1.0 - z0 * c.G) / a;
    const double r = c.R / 2.0, l = c.L / 2.0;
    const double odd = even;  // S_o(∞) = S_e(∞): the series branch is open there
    const double pole = -(r * a + z0) / (l * a);
    const double rho = -2.0 * z0 / (l * a * a);
    auto entry = [](double e, double o, int i, int j) {
      return Complex{0.5 * (e + (i == j ? o : -o)), 0.0};
    };
    Macromodel s_model;
    s_model.port_count = 2;
    s_model.lp = hand_group(2, {{{pole, 0.0},
                                 {entry(0.0, rho, 0, 0), entry(0.0, rho, 0, 1),
                                  entry(0.0, rho, 1, 0), entry(0.0, rho, 1, 1)}}});
    s_model.ap = hand_group(2, {{{0.0, 0.0},
                                 {entry(even, odd, 0, 0), entry(even, odd, 0, 1),
                                  entry(even, odd, 1, 0), entry(even, odd, 1, 1)}}});
    Macromodel y_model;
    const ScatteringConversion conversion =
        scattering_model_to_admittance(s_model, {z0, z0}, y_model);
    ASSERT_TRUE(conversion.done) << conversion.why;
    const std::vector<double> f = {0.0, 1e6, 1e8, 3e9, 2e10};
    const ComplexMatrix response = model_response(y_model, frequencies_hz(f), 5);
    for (std::size_t k = 0; k < f.size(); ++k) {
      const complex<double> y = 1.0 / (c.R + complex<double>(0.0, 2.0 * M_PI * f[k]) * c.L);
      const complex<double> truth[4] = {c.G + y, -y, -y, c.G + y};
      for (int m = 0; m < 4; ++m) {
        const Complex got = response[static_cast<int>(k) + 1][m + 1];
        EXPECT_NEAR(got.re, truth[m].real(), 1e-12 * std::abs(truth[0])) << c.R << " " << f[k];
        EXPECT_NEAR(got.im, truth[m].imag(), 1e-12 * std::abs(truth[0])) << c.R << " " << f[k];
      }
    }
  }
}

// A 3-port S model of chosen poles and residues (a real pole, two pairs,
// small enough that I + S stays regular), references 50, 75 and 100 Ω: the
// converted Y model, turned back into S point by point, gives the S model's
// own response.
TEST(ScatteringModelToAdmittance, ThreePortRoundTripWithUnequalReferences) {
  const int N = 3;
  Macromodel s_model;
  s_model.port_count = N;
  const double w = 2.0 * M_PI * 1e9;
  auto matrix = [](double a, double b, double c) {
    return std::vector<Complex>{{a, 0.0}, {b, 0.0}, {c, 0.0}, {b, 0.0}, {a, 0.0},
                                {b, 0.0}, {c, 0.0}, {b, 0.0}, {-a, 0.0}};
  };
  s_model.lp = hand_group(N, {{{-0.3 * w, 0.0}, matrix(0.05 * w, 0.02 * w, -0.01 * w)}});
  std::vector<Complex> pair1 = matrix(0.02 * w, -0.03 * w, 0.01 * w);
  for (Complex& r : pair1) r.im = 0.5 * r.re;
  std::vector<Complex> pair2 = matrix(-0.01 * w, 0.01 * w, 0.04 * w);
  for (Complex& r : pair2) r.im = -0.3 * r.re;
  s_model.bp = hand_band_pass(N, {{{-0.1 * w, 0.8 * w}, pair1}, {{-0.05 * w, 2.1 * w}, pair2}});
  s_model.ap = hand_group(N, {{{0.0, 0.0}, matrix(0.1, -0.2, 0.05)}});

  const std::vector<double> references = {50.0, 75.0, 100.0};
  Macromodel y_model;
  const ScatteringConversion conversion =
      scattering_model_to_admittance(s_model, references, y_model);
  ASSERT_TRUE(conversion.done) << conversion.why;
  // N times the poles of the S model.
  EXPECT_EQ(model_order(y_model), N * model_order(s_model));

  std::vector<double> f;
  for (int k = 0; k <= 60; ++k) f.push_back(k * 1e8);
  const int nf = static_cast<int>(f.size());
  const ComplexVector fv = frequencies_hz(f);
  const ComplexMatrix s_truth = model_response(s_model, fv, nf);
  const ComplexMatrix y_response = model_response(y_model, fv, nf);
  const ComplexMatrix s_back = admittance_table_to_scattering(N, y_response, nf, references);
  double largest = 0.0;
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= N * N; ++m) {
      largest = std::max(largest, std::sqrt(squared_modulus(s_back[k][m] - s_truth[k][m])));
    }
  }
  EXPECT_LT(largest, 1e-12);
}

// S(∞) = −1 (a short at infinite frequency): no admittance model exists.
TEST(ScatteringModelToAdmittance, RefusesSingularAtInfinity) {
  Macromodel s_model;
  s_model.port_count = 1;
  s_model.lp = hand_group(1, {{{-1e9, 0.0}, {{1e9, 0.0}}}});
  s_model.ap = hand_group(1, {{{0.0, 0.0}, {{-1.0, 0.0}}}});
  Macromodel y_model;
  const ScatteringConversion conversion = scattering_model_to_admittance(s_model, {50.0}, y_model);
  EXPECT_FALSE(conversion.done);
  EXPECT_FALSE(conversion.why.empty());
}

}  // namespace
}  // namespace tesk
