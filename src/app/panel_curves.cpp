/*
 * Turns network-parameter tables into the curves of a plot panel. panel_curves expects data and
 * model response in the same domain, and domain_table brings a Y table there. For each requested
 * entry its column is copied out of both tables, then magnitude, error and phase are derived from
 * those values. The model's phase is tied to the data's at each frequency, so that both curves lie
 * on the same turn.
 */
#include "app/panel_curves.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "kernels/parameter_conversion.h"

namespace tesk {

ComplexMatrix domain_table(char domain, int N, const ComplexMatrix& y, int nf, int* singular_point,
                           double reference) {
  if (singular_point != nullptr) *singular_point = 0;
  ComplexMatrix out = fcmatrix(1, nf, 1, N * N);
  ParameterConversion conversion;
  conversion.ports = N;
  conversion.points = nf;
  conversion.from_kind = 'Y';
  // A letter other than 'S' is handled as 'Y'.
  conversion.to_kind = domain == 'S' ? 'S' : 'Y';
  conversion.z0 = reference;
  const ConversionReport report = convert_network_parameters(conversion, y, out);
  if (singular_point != nullptr) *singular_point = report.first_singular_point;
  return out;
}

double decibels(Complex x) {
  const double magnitude = std::hypot(x.re, x.im);
  if (magnitude == 0.0) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(magnitude);
}

RealVector unwrapped_degrees(const ComplexVector& values, int n) {
  RealVector phase = vector(1, n);
  double previous = 0.0;
  bool started = false;
  for (int k = 1; k <= n; ++k) {
    double angle = std::atan2(values[k].im, values[k].re) * (180.0 / std::numbers::pi);
    // Takes off the whole turns nearest to the step: from 170 to -170 the step is -340, which
    // rounds to -1 turn, so the angle becomes 190.
    if (started && std::isfinite(angle)) angle -= 360.0 * std::round((angle - previous) / 360.0);
    phase[k] = angle;
    // A non-finite angle stays in the curve but never becomes the reference, so one NaN sample
    // does not spoil those after it.
    if (std::isfinite(angle)) {
      previous = angle;
      started = true;
    }
  }
  return phase;
}

PanelCurves panel_curves(char domain, int N, const ComplexMatrix& data,
                         const ComplexMatrix& response, const ComplexVector& frequencies, int nf,
                         const std::vector<std::pair<int, int>>& entries) {
  PanelCurves curves;
  curves.domain = domain;
  curves.n = nf;
  if (nf < 1) return curves;
  curves.x = vector(1, nf);
  for (int k = 1; k <= nf; ++k) curves.x[k] = frequencies[k].im;
  for (const auto& [i, j] : entries) {
    PanelEntryCurves entry;
    entry.port_i = i;
    entry.port_j = j;
    entry.data = fcvector(1, nf);
    entry.model = fcvector(1, nf);
    entry.data_db = vector(1, nf);
    entry.model_db = vector(1, nf);
    entry.error_db = vector(1, nf);
    // Entries lie row by row, counted from 1: with N = 3, entry (2, 3) is column 6.
    const int m = (i - 1) * N + j;
    for (int k = 1; k <= nf; ++k) {
      entry.data[k] = data[k][m];
      entry.model[k] = response[k][m];
      entry.data_db[k] = decibels(data[k][m]);
      entry.model_db[k] = decibels(response[k][m]);
      entry.error_db[k] = decibels(data[k][m] - response[k][m]);
    }
    entry.data_phase = unwrapped_degrees(entry.data, nf);
    entry.model_phase = unwrapped_degrees(entry.model, nf);
    for (int k = 1; k <= nf; ++k) {
      const Complex d = entry.data[k];
      const Complex y = entry.model[k];
      // An exact zero has no phase to measure from, so the model keeps its own unwrapped phase
      // here.
      if (d.re == 0.0 && d.im == 0.0) continue;
      // arg(y · conj d) = arg y − arg d, in (−180°, 180°].
      const double re = y.re * d.re + y.im * d.im;
      const double im = y.im * d.re - y.re * d.im;
      entry.model_phase[k] = entry.data_phase[k] + std::atan2(im, re) * (180.0 / std::numbers::pi);
    }
    curves.entries.push_back(std::move(entry));
  }
  return curves;
}

}  // namespace tesk
