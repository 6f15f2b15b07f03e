// The scattering domain: S tables and S models next to the admittance ones.
//
// S is normalised to real reference resistances r_i, one per port (pseudo-
// waves with real references, which for real r_i are also the power waves):
// with R = diag(r_i) and the normalised admittance Y_n = R^½·Y·R^½,
//   S = (I − Y_n)(I + Y_n)⁻¹,   Y_n = (I − S)(I + S)⁻¹ = 2(I + S)⁻¹ − I.
// Y exists exactly where I + S is regular; S exists wherever I + Y_n is,
// which holds for every passive Y.
//
// Frequencies in Hz (0 + j·f), poles in rad/s, tables [1..nf][1..N²] row by
// row as everywhere in the program.
#pragma once

#include <string>
#include <vector>

#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// The S [1..nf][1..N²] of the Y table y [1..nf][1..N²] (siemens) at real
// `references` (N resistances, ohms); a point where I + Y_n is singular
// holds infinities.
ComplexMatrix admittance_table_to_scattering(int N, const ComplexMatrix& y, int nf,
                                             const std::vector<double>& references);

// The exact admittance model of a scattering model (no refit).
//
// The S model D + Σ R_k/(s − p_k) (low-pass and band-pass entries, a constant
// all-pass term; a high-pass entry R·s/(s − p) is read as R + R·p/(s − p)) is
// written as a real state-space form (A, B, C, D): N states per real pole,
// 2N per conjugate pair. Then with F = (I + D)⁻¹
//   (I + S)⁻¹ = F − F·C·(sI − A_y)⁻¹·B·F,   A_y = A − B·F·C,
// so Y_n = 2F − I − 2F·C·(sI − A_y)⁻¹·B·F: the poles of Y are the
// eigenvalues of A_y, the zeros of det(I + S). Each (simple) one has a
// rank-one residue 2·v·ℓᴴ / (ℓᴴS'(λ)v), v and ℓ the right and left null
// vectors of I + S(λ) (scattering_domain.cpp); real eigenvalues become low-pass
// entries, conjugate pairs band-pass pairs, and 2F − I the all-pass
// constant. Y = R^-½·Y_n·R^-½ undoes the normalisation. The admittance model
// therefore has N times the poles of the S model (the zeros of det(I + S)).
// Refused (done = false) when I + D is singular: S(∞) has the eigenvalue −1,
// as for a capacitance across a port, and Y grows without bound (an s-term).
struct ScatteringConversion {
  bool done = false;
  std::string why;  // why not, when not done
};
ScatteringConversion scattering_model_to_admittance(const Macromodel& s_model,
                                                    const std::vector<double>& references,
                                                    Macromodel& y_model);

}  // namespace tesk
