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

// sqrt(Σ|model − data|² / Σ|data|²) over rows 1..nf and all N² positions.
double relative_rms_error(int N, const ComplexMatrix& data, const ComplexMatrix& model, int nf);

}  // namespace tesk::testing
