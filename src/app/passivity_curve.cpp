/*
 * Samples the quantity that decides a model's passivity and writes it out with the bands where it
 * fails. The report's bands come first: they set the top frequency and where samples crowd, and
 * later mark which samples lie inside. The model is evaluated only once the frequency list is
 * complete.
 */
#include "app/passivity_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tesk {
namespace {

constexpr int kEvenSamples = 1500;
constexpr int kLogSamples = 1500;
constexpr double kLogSpan = 1e-4;  // the lowest log sample, as a share of the top
constexpr int kBandSamples = 240;

// The top of a band that never ends, for sampling and drawing: four times
// where it starts, at least the grid's top.
double band_top(const PassivityBand& band, double top) {
  return std::isfinite(band.high_hz) ? band.high_hz : std::max(top, 4.0 * band.low_hz);
}

// A completed exact test counts even with no bands; the grid's runs are used only when it did not
// complete and left none. The result refers into the report, which must outlive it.
const std::vector<PassivityBand>& report_bands(const PassivityReport& report) {
  return report.grid_free || !report.bands.empty() ? report.bands : report.grid_bands;
}

}  // namespace

std::vector<double> passivity_curve_frequencies(const PassivityReport& report) {
  const std::vector<PassivityBand>& bands = report_bands(report);
  double top = report.grid_top_hz > 0.0 ? report.grid_top_hz : 1.0;
  // The top leaves a tenth of room beyond each band: with a grid top of 100 Hz, an endless band
  // from 50 Hz gives 1.1 times 200, so 220 Hz.
  for (const PassivityBand& band : bands) top = std::max(top, 1.1 * band_top(band, top));
  const double lowest = kLogSpan * top;
  std::vector<double> f;
  f.reserve(kEvenSamples + kLogSamples + bands.size() * (kBandSamples + 50));
  for (int k = 1; k <= kEvenSamples; ++k) f.push_back(top * k / kEvenSamples);
  for (int k = 0; k < kLogSamples; ++k) {
    f.push_back(lowest * std::pow(top / lowest, static_cast<double>(k) / (kLogSamples - 1)));
  }
  for (const PassivityBand& band : bands) {
    const double high = band_top(band, top);
    // The floor keeps the samples of a band of zero width apart.
    const double width = std::max(high - band.low_hz, 1e-9 * high);
    const int margin = kBandSamples / 10;
    // Runs from -24 to 264, which is 289 samples; with the worst point that makes the 290 reserved
    // per band.
    for (int k = -margin; k <= kBandSamples + margin; ++k) {
      f.push_back(band.low_hz + width * k / kBandSamples);
    }
    f.push_back(band.worst_hz);
  }
  // A band at DC starts at the lowest sample: 0 Hz has no place on a log axis.
  std::erase_if(f, [lowest](double x) { return !(x >= lowest); });
  // The filter's negated test has also removed NaN, which would break the sort. unique drops only
  // neighbouring duplicates, so sorting must come before it.
  std::sort(f.begin(), f.end());
  f.erase(std::unique(f.begin(), f.end()), f.end());
  return f;
}

PassivityCurve passivity_curve(const Macromodel& model, const PassivityReport& report) {
  PassivityCurve curve;
  curve.scattering = report.scattering;
  curve.limit = report.scattering ? 1.0 : 0.0;
  curve.bands = report_bands(report);
  curve.exact_bands = report.grid_free;
  curve.verdict = passivity_verdict(report);
  const std::vector<double> f = passivity_curve_frequencies(report);
  const std::vector<double> values = passivity_curve_values(model, f, report.scattering);
  curve.n = static_cast<int>(f.size());
  if (curve.n == 0) return curve;
  curve.x = vector(1, curve.n);
  curve.value = vector(1, curve.n);
  for (int k = 1; k <= curve.n; ++k) {
    curve.x[k] = f[static_cast<std::size_t>(k - 1)];
    curve.value[k] = values[static_cast<std::size_t>(k - 1)];
  }
  return curve;
}

bool in_passivity_band(const PassivityCurve& curve, double hz) {
  return std::any_of(curve.bands.begin(), curve.bands.end(), [hz](const PassivityBand& band) {
    // Both edges count as inside, and an infinite upper edge takes in everything from the lower
    // one up.
    return hz >= band.low_hz && hz <= band.high_hz;
  });
}

void write_passivity_curve_csv(std::ostream& out, const PassivityCurve& curve) {
  out << "# Passivity: " << curve.verdict << "\n";
  out << (curve.scattering ? "# The largest singular value of S(jw) against frequency (Hz); "
                             "above 1: not passive\n"
                           : "# The smallest eigenvalue of Y(jw) + Y(jw)^H (S) against frequency "
                             "(Hz); negative: not passive\n");
  out << (curve.exact_bands ? "# Bands of the exact test:\n"
                            : "# Bands of the check's grid (the exact test did not complete):\n");
  char text[200];
  for (const PassivityBand& band : curve.bands) {
    // For S the report's worst value is a margin below 1, so -0.02 is written as 1.02, on the
    // scale of the curve's own column.
    const double worst = curve.scattering ? 1.0 - band.worst_value : band.worst_value;
    std::snprintf(text, sizeof text, "# band %.9e %.9e worst %.6e at %.9e\n", band.low_hz,
                  band.high_hz, worst, band.worst_hz);
    out << text;
  }
  out << (curve.scattering ? "frequency_hz,largest_singular_value,in_band\n"
                           : "frequency_hz,smallest_eigenvalue_s,in_band\n");
  for (int k = 1; k <= curve.n; ++k) {
    // The flag is judged on the unrounded frequency and edges. The edges are printed with fewer
    // digits, so comparing the printed numbers can differ right at an edge.
    std::snprintf(text, sizeof text, "%.12e,%.9e,%d\n", curve.x[k], curve.value[k],
                  in_passivity_band(curve, curve.x[k]) ? 1 : 0);
    out << text;
  }
}

}  // namespace tesk
