// One entry of a common-pole model as a linear function of its real residue
// parameters: Y_m(s) = φ(s)ᵀ·x_m. The passivity enforcements (admittance
// and scattering) change residues by solving for x_m, so they share φ.
#pragma once

#include <Eigen/Dense>

#include "model/macromodel.h"

namespace tesk {

// The number of residue parameters of one entry: a real pole 1, a pair 2
// (the real and imaginary part of its first member), a high-pass entry 1,
// the constant D 1.
struct ResidueLayout {
  int lp = 0;
  int pairs = 0;
  int hp = 0;
  bool constant = false;  // an all-pass entry holds D
  int size() const { return lp + 2 * pairs + hp + (constant ? 1 : 0); }
};

ResidueLayout residue_layout_of(const Macromodel& model);

// φ(s) at s = j·2π·f (Hz); f = ∞ gives the limit s → ∞ (only the
// high-pass entries and D remain).
Eigen::VectorXcd residue_basis(const Macromodel& model, const ResidueLayout& layout, double f_hz);

}  // namespace tesk
