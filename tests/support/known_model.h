// Macromodels built from chosen poles and residues, and their exact response:
// the independent truth that fits are judged against.
#pragma once

#include <cstdint>

#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk::testing {

struct KnownModel {
  int N = 0;
  int nf = 0;
  ComplexVector frequencies;  // [1..nf], 0 + j·f, f in Hz, ascending
  Macromodel model;           // the true model
  ComplexMatrix response;     // [1..nf][1..N²], the model evaluated at the frequencies
};

// A stable model of `order` poles on nf frequencies spread evenly over
// f_low..f_high (Hz): one low-pass pole when the order is odd, order/2
// band-pass pairs resonating evenly across the band with 2 % damping, and one
// all-pass entry (constant and s-term). Every residue matrix is real,
// symmetric and positive definite, so the passivity correction leaves it as it
// is. The same seed gives the same model.
KnownModel make_known_model(int N, int order, int nf, double f_low, double f_high,
                            std::uint32_t seed);

// A scattering model bounded-real by construction: ‖S(jω)‖₂ ≤ ‖D‖_F +
// Σ_q 2‖R_q‖_F/|Re p_q| ≤ 0.3 + 0.6 at every ω. `pairs` band-pass pairs 2 %
// damped, resonating evenly over f_low..f_high (Hz), with complex symmetric
// residues whose diagonal is zero; a real symmetric constant D and no
// s-term. Every resonance shows only in the transmission entries (i ≠ j),
// as in a matched hybrid. The same seed gives the same model.
Macromodel make_transmission_model(int N, int pairs, double f_low, double f_high,
                                   std::uint32_t seed);

// sqrt(Σ|model − data|² / Σ|data|²) over rows 1..nf and all N² positions.
double relative_rms_error(int N, const ComplexMatrix& data, const ComplexMatrix& model, int nf);

}  // namespace tesk::testing
