/*
 * Pulls one matrix entry out of two tables, one row per frequency, into parallel curves for
 * plotting, and separately builds the file stem for such an entry.
 */
#include "app/entry_plots.h"

#include <cmath>
#include <numbers>

namespace tesk {
namespace {

double magnitude(Complex x) {
  return std::hypot(x.re, x.im);
}

double phase_degrees(Complex x) {
  // The phase is wrapped, not unwrapped, so a curve may jump by 360 degrees between neighbouring
  // points.
  return std::atan2(x.im, x.re) * (180.0 / std::numbers::pi);
}

}  // namespace

void fill_entry_plot(int N, const ComplexMatrix& data, const ComplexMatrix& response,
                     const ComplexVector& frequencies, int nf, int i, int j, EntryPlotData& plot) {
  // Resetting first means that with nf below 1 the ports are set but no old curve survives.
  plot = EntryPlotData{};
  plot.port_i = i;
  plot.port_j = j;
  if (nf < 1) return;
  plot.n = nf;
  plot.x = vector(1, nf);
  plot.data_magnitude = vector(1, nf);
  plot.model_magnitude = vector(1, nf);
  plot.difference_magnitude = vector(1, nf);
  plot.data_phase = vector(1, nf);
  plot.model_phase = vector(1, nf);
  // Rows are stored one after another: N = 4, i = 2, j = 3 gives 4 + 3 = 7.
  const int m = (i - 1) * N + j;
  for (int k = 1; k <= nf; ++k) {
    const Complex d = data[k][m];
    const Complex y = response[k][m];
    plot.x[k] = frequencies[k].im;
    plot.data_magnitude[k] = magnitude(d);
    plot.model_magnitude[k] = magnitude(y);
    // Subtracting before taking the magnitude keeps phase errors visible: 1 against -1 gives 2,
    // not 0.
    plot.difference_magnitude[k] = magnitude(d - y);
    plot.data_phase[k] = phase_degrees(d);
    plot.model_phase[k] = phase_degrees(y);
  }
}

std::string entry_file_stem(const std::string& base, int i, int j, char domain) {
  const std::size_t name_start = base.find_last_of("/\\");
  const std::size_t dot = base.rfind('.');
  // A dot before the last separator belongs to a directory: in "out.d/board" the dot is at 3 and
  // the slash at 5, so nothing is cut.
  const bool has_extension =
      dot != std::string::npos && (name_start == std::string::npos || dot > name_start);
  const std::string stem = has_extension ? base.substr(0, dot) : base;
  return stem + "_" + domain + std::to_string(i) + "_" + std::to_string(j);
}

}  // namespace tesk
