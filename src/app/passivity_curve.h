// The curve a passivity verdict is about, for plots and curve files: the
// smallest eigenvalue of H(ω) = Y(jω) + Y(jω)ᴴ against frequency for an
// admittance model (passive where it is ≥ 0), or the largest singular value
// of S(jω) for a scattering one (passive where it is ≤ 1), with the bands in
// which the model is not passive as the passivity check found them.
//
// The bands come from the check, not from the sampled curve: with the exact
// test they have exact edges, and a band narrower than the spacing of the
// samples is still marked. The samples are dense inside and around every band,
// so that zooming into one shows its shape.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/passivity_check.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

struct PassivityCurve {
  bool scattering = false;  // σmax of S; otherwise λmin of Y + Yᴴ
  int n = 0;                // samples
  RealVector x;             // [1..n] frequencies, Hz, rising, all > 0
  RealVector value;         // [1..n] λmin (S) or σmax
  double limit = 0.0;       // the passive side: value ≥ 0 (Y), value ≤ 1 (S)
  // The bands of the check: exact edges when exact_bands, else runs of the
  // check's grid points (the exact test did not complete).
  std::vector<PassivityBand> bands;
  bool exact_bands = false;
  std::string verdict;  // passivity_verdict of the report
};

// The sample frequencies for a report's model: 1500 spread evenly over
// (0, top] and 1500 evenly in log from top·1e-4 to top, where top is the
// check's grid top (ten times the highest data frequency) or beyond the last
// band; and 240 across every band with a tenth of its width on either side,
// and its worst point. Rising, no duplicates, all positive (a band at DC
// starts at the lowest sample).
std::vector<double> passivity_curve_frequencies(const PassivityReport& report);

// The curve of `model` (checked as `report` says: positive-real or
// bounded-real) at passivity_curve_frequencies(report).
PassivityCurve passivity_curve(const Macromodel& model, const PassivityReport& report);

// Whether `hz` lies in one of the curve's bands.
bool in_passivity_band(const PassivityCurve& curve, double hz);

// The curve as CSV: comment lines with the verdict and the bands (from, to,
// worst value and where), a header, then frequency, value and 1 inside a
// band (0 outside) per sample.
void write_passivity_curve_csv(std::ostream& out, const PassivityCurve& curve);

}  // namespace tesk
