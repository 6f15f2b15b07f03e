#include "app/fit_measures.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tesk {

double relative_rms_error(const Macromodel& model, const NetworkData& data) {
  const int nf = data.freq_count;
  const int entries = data.port_count * data.port_count;
  const ComplexMatrix response = model_response(model, data.frequencies, nf);
  double difference = 0.0;
  double reference = 0.0;
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= entries; ++m) {
      difference += squared_modulus(response[k][m] - data.y_table[k][m]);
      reference += squared_modulus(data.y_table[k][m]);
    }
  }
  if (reference == 0.0) return difference == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  return std::sqrt(difference / reference);
}

ScatteringFigures scattering_error(const Macromodel& model, const NetworkData& data) {
  const int nf = data.freq_count;
  const int N = data.port_count;
  if (nf < 1 || N < 1 || data.s_table.empty()) return {};
  const ComplexMatrix response = model_response(model, data.frequencies, nf);
  ComplexMatrix s = fcmatrix(1, nf, 1, N * N);
  admittance_to_scattering(N, response, nf, data.s_references, s);
  return scattering_figures(N, s, data.s_table, nf);
}

std::string scattering_error_text(const ScatteringFigures& figures) {
  char text[160];
  std::snprintf(text, sizeof text, "S relative RMS error %.2e, largest abs(dS) %.2e (%.1f dB)",
                figures.relative_rms, figures.largest, decibels(figures.largest));
  return text;
}

}  // namespace tesk
