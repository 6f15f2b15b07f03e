#include "app/fit_measures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

#include "kernels/parameter_conversion.h"
#include "model/kept_table.h"
#include "model/parallel_for.h"

namespace tesk {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Frequencies are handled in blocks of this many, the blocks at once over the
// cores; every frequency on its own, so the thread count changes no bit.
constexpr int kRowsPerBlock = 16;

int row_blocks(int nf) {
  return (nf + kRowsPerBlock - 1) / kRowsPerBlock;
}

// The relative error of one frequency from its two squared norms.
double point_error(double difference, double reference) {
  if (reference == 0.0) return difference == 0.0 ? 0.0 : kInfinity;
  return std::sqrt(difference / reference);
}

double median_of(std::vector<double> values) {
  // NaN sorts nowhere: a NaN anywhere makes the median NaN.
  for (const double v : values) {
    if (std::isnan(v)) return v;
  }
  const std::size_t n = values.size();
  std::sort(values.begin(), values.end());
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::string short_number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1e", value);
  return text;
}

std::string limit_text(double limit) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", limit);
  return text;
}

ErrorFigures absent_figures() {
  ErrorFigures figures;
  figures.absent = true;
  return figures;
}

}  // namespace

double relative_rms_error(const Macromodel& model, const NetworkData& data) {
  if (!data.has_y || model.is_scattering()) return s_error_figures(model, data).overall_rms;
  const int nf = data.freq_count;
  const int entries = data.port_count * data.port_count;
  const std::shared_ptr<const ComplexMatrix> kept =
      kept_model_response(model, data.frequencies, nf);
  const ComplexMatrix& response = *kept;
  double difference = 0.0;
  double reference = 0.0;
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= entries; ++m) {
      difference += squared_modulus(response[k][m] - data.y_table[k][m]);
      reference += squared_modulus(data.y_table[k][m]);
    }
  }
  if (reference == 0.0) return difference == 0.0 ? 0.0 : kInfinity;
  return std::sqrt(difference / reference);
}

ErrorFigures table_error_figures(int N, const ComplexMatrix& data, const ComplexMatrix& model,
                                 const ComplexVector& frequencies, int nf,
                                 const FrequencyBand& band) {
  ErrorFigures figures;
  // Each frequency's two squared norms, over the cores; then summed and
  // judged in frequency order.
  std::vector<double> differences(static_cast<std::size_t>(std::max(nf, 0)));
  std::vector<double> references(differences.size());
  // Each frequency's largest abs(M − D) of one entry, and the entry's position.
  std::vector<double> largest(differences.size());
  std::vector<int> largest_at(differences.size());
  parallel_for(row_blocks(nf), 6.0 * kRowsPerBlock * N * N, [&](int block) {
    const int last = std::min(nf, (block + 1) * kRowsPerBlock);
    for (int k = block * kRowsPerBlock + 1; k <= last; ++k) {
      if (!band.contains(frequencies[k].im)) continue;
      double difference = 0.0;
      double reference = 0.0;
      double worst = 0.0;
      int worst_at = 1;
      for (int m = 1; m <= N * N; ++m) {
        const double entry = squared_modulus(model[k][m] - data[k][m]);
        difference += entry;
        reference += squared_modulus(data[k][m]);
        // The first NaN, or the first of the largest.
        if (!std::isnan(worst) && (std::isnan(entry) || entry > worst)) {
          worst = entry;
          worst_at = m;
        }
      }
      differences[k - 1] = difference;
      references[k - 1] = reference;
      largest[k - 1] = std::sqrt(worst);
      largest_at[k - 1] = worst_at;
    }
  });
  std::vector<double> per_frequency;
  double difference_sum = 0.0;
  double reference_sum = 0.0;
  for (int k = 1; k <= nf; ++k) {
    const double hz = frequencies[k].im;
    if (!band.contains(hz)) continue;
    const double difference = differences[k - 1];
    const double reference = references[k - 1];
    difference_sum += difference;
    reference_sum += reference;
    const double e = point_error(difference, reference);
    // The first NaN, or the first of the largest, names the frequency.
    if (per_frequency.empty() || (!std::isnan(figures.largest_per_frequency) &&
                                  (std::isnan(e) || e > figures.largest_per_frequency))) {
      figures.largest_per_frequency = e;
      figures.largest_at_hz = hz;
    }
    const double worst = largest[k - 1];
    if (per_frequency.empty() || (!std::isnan(figures.largest_difference) &&
                                  (std::isnan(worst) || worst > figures.largest_difference))) {
      figures.largest_difference = worst;
      figures.largest_difference_hz = hz;
      figures.largest_difference_i = (largest_at[k - 1] - 1) / N + 1;
      figures.largest_difference_j = (largest_at[k - 1] - 1) % N + 1;
    }
    per_frequency.push_back(e);
  }
  figures.points = static_cast<int>(per_frequency.size());
  if (figures.points == 0) return figures;
  figures.overall_rms = point_error(difference_sum, reference_sum);
  figures.median_per_frequency = median_of(std::move(per_frequency));
  return figures;
}

ErrorFigures y_error_figures(const Macromodel& model, const NetworkData& data,
                             const FrequencyBand& band) {
  const int nf = data.freq_count;
  if (!data.has_y || model.is_scattering()) return absent_figures();
  if (nf == 0) return {};
  const std::shared_ptr<const ComplexMatrix> response =
      kept_model_response(model, data.frequencies, nf);
  return table_error_figures(data.port_count, data.y_table, *response, data.frequencies, nf, band);
}

namespace {

// The N references (ohms) of point k, [0..N−1].
using ReferencesAt = std::function<const Complex*(int k)>;

// Rows 1..nf of the Y table y converted to S into s (allocated with as many
// rows) at the references of each point, in blocks of frequencies over the
// cores, each frequency alone; a singular point holds infinities. Returns
// the count of singular points.
int convert_rows(int N, const ComplexMatrix& y, int nf, WaveDefinition wave,
                 const ReferencesAt& references_at, ComplexMatrix& s) {
  // One N×N inversion and two products per frequency.
  const double n = N;
  std::vector<char> singular_at(static_cast<std::size_t>(std::max(nf, 0)), 0);
  parallel_for(row_blocks(nf), 10.0 * kRowsPerBlock * n * n * n, [&](int block) {
    ReferencedYToS convert(N);
    const int last = std::min(nf, (block + 1) * kRowsPerBlock);
    for (int k = block * kRowsPerBlock + 1; k <= last; ++k) {
      const ConversionReport report = convert.convert(y[k], references_at(k), wave, s[k]);
      if (report.first_singular_point == 0) continue;
      singular_at[k - 1] = 1;
      for (int m = 1; m <= N * N; ++m) s[k][m] = Complex{kInfinity, kInfinity};
    }
  });
  int singular = 0;
  for (const char at : singular_at) singular += at;
  return singular;
}

// The data set's references at point k: its row of s_references, or 50 Ω
// at every port (`fifty`, N entries).
ReferencesAt data_references(const NetworkData& data, const std::vector<Complex>& fifty) {
  if (!data.s_references.empty()) return [&data](int k) { return data.s_references[k] + 1; };
  return [&fifty](int) { return fifty.data(); };
}

KeptTable& kept_model_s_tables() {
  static KeptTable table;
  return table;
}

// The model's S at `frequencies` [1..nf] and the references of each point
// (convert_rows of its response), kept for the next caller who asks for the
// same model, frequencies, wave definition and references. The figures (at
// the data's references) and the saved S file (at the S fit's) share it
// whenever the two sets of references are the same.
std::shared_ptr<const ComplexMatrix> kept_model_s(const Macromodel& model,
                                                  const ComplexVector& frequencies, int nf,
                                                  WaveDefinition wave,
                                                  const ReferencesAt& references_at) {
  const int N = model.port_count;
  TableKey key;
  key.reserve(2 * static_cast<std::size_t>(std::max(nf, 0)) * (std::max(N, 0) + 1) + 2);
  append_frequencies_key(frequencies, nf, key);
  key.push_back(static_cast<std::uint64_t>(wave));
  for (int k = 1; k <= nf; ++k) {
    const Complex* z = references_at(k);
    for (int i = 0; i < N; ++i) {
      append_double_key(z[i].re, key);
      append_double_key(z[i].im, key);
    }
  }
  // The model last: it reserves the room its residues take.
  append_model_key(model, key);
  return kept_model_s_tables().find_or_make(std::move(key), [&] {
    const std::shared_ptr<const ComplexMatrix> y = kept_model_response(model, frequencies, nf);
    ComplexMatrix s = fcmatrix(1, std::max(nf, 1), 1, std::max(N * N, 1));
    if (N >= 1 && nf >= 1) convert_rows(N, *y, nf, wave, references_at, s);
    return s;
  });
}

}  // namespace

int y_table_to_s(const NetworkData& data, const ComplexMatrix& y, int nf, ComplexMatrix& s) {
  const std::vector<Complex> fifty(static_cast<std::size_t>(data.port_count), Complex{50.0, 0.0});
  return convert_rows(data.port_count, y, nf, data.wave_definition, data_references(data, fifty),
                      s);
}

ComplexMatrix data_s_table(const NetworkData& data) {
  const int nf = data.freq_count;
  const int entries = data.port_count * data.port_count;
  ComplexMatrix s = fcmatrix(1, nf, 1, entries);
  if (!data.s_table.empty()) {
    for (int k = 1; k <= nf; ++k)
      std::copy(data.s_table[k] + 1, data.s_table[k] + 1 + entries, s[k] + 1);
  } else if (data.has_y) {
    y_table_to_s(data, data.y_table, nf, s);
  } else {
    // Neither table (never so for a set Setup accepts): no figure can pass.
    for (int k = 1; k <= nf; ++k) {
      for (int m = 1; m <= entries; ++m) s[k][m] = Complex{kInfinity, kInfinity};
    }
  }
  return s;
}

std::string s_references_text(const NetworkData& data) {
  const int N = data.port_count;
  if (data.s_references.empty() || data.freq_count < 1 || N < 1) return "50 Ω";
  for (int k = 1; k <= data.freq_count; ++k) {
    for (int i = 1; i <= N; ++i) {
      const Complex z = data.s_references[k][i];
      if (z.im != 0.0 || z.re != data.s_references[1][i].re) return "the file's references";
    }
  }
  bool same = true;
  for (int i = 2; i <= N; ++i)
    same = same && data.s_references[1][i].re == data.s_references[1][1].re;
  std::ostringstream text;
  for (int i = 1; i <= (same ? 1 : N); ++i)
    text << (i > 1 ? ", " : "") << data.s_references[1][i].re;
  return text.str() + " Ω";
}

const ComplexMatrix& judged_table(const NetworkData& data, const Macromodel& model) {
  return model.is_scattering() && !data.s_table.empty() ? data.s_table : data.fitted_table();
}

void keep_data_s_table(NetworkData& data) {
  if (data.freq_count == 0 || !data.s_table.empty()) return;
  data.s_table = data_s_table(data);
}

namespace {

// The model's response at the data's frequencies in Y and in S, and the
// data's S: one evaluation of the model and one conversion serve every
// figure (at 64 ports and 500 points each costs as much as a fit step), and
// they are kept for the next figures of the same model. The data's S is the
// set's own table when it has one (keep_data_s_table fills it once per
// file), else converted here.
struct ComparedTables {
  std::shared_ptr<const ComplexMatrix> y;  // null for a model in S
  std::shared_ptr<const ComplexMatrix> model_s;
  ComplexMatrix converted_data_s;  // empty when the set has its own
  // The data's S: the set's own table, or the one converted here. (Chosen
  // when asked: a pointer kept in the struct would dangle once it moved.)
  const ComplexMatrix& data_s(const NetworkData& data) const {
    return data.s_table.empty() ? converted_data_s : data.s_table;
  }
};

// A model in S gives its S directly (at its own references, which are the
// data's: the fit took them from the data) and no Y.
ComparedTables compared_tables(const Macromodel& model, const NetworkData& data) {
  const int nf = data.freq_count;
  const int N = data.port_count;
  ComparedTables t;
  if (data.s_table.empty()) t.converted_data_s = data_s_table(data);
  const std::shared_ptr<const ComplexMatrix> response =
      kept_model_response(model, data.frequencies, nf);
  if (model.is_scattering()) {
    t.model_s = response;
    return t;
  }
  t.y = response;
  const std::vector<Complex> fifty(static_cast<std::size_t>(N), Complex{50.0, 0.0});
  t.model_s =
      kept_model_s(model, data.frequencies, nf, data.wave_definition, data_references(data, fifty));
  return t;
}

FitFigures figures_of(const ComparedTables& t, const NetworkData& data, const FrequencyBand& band) {
  const int N = data.port_count;
  const int nf = data.freq_count;
  return {t.y == nullptr || !data.has_y
              ? absent_figures()
              : table_error_figures(N, data.y_table, *t.y, data.frequencies, nf, band),
          table_error_figures(N, t.data_s(data), *t.model_s, data.frequencies, nf, band)};
}

}  // namespace

ErrorFigures s_error_figures(const Macromodel& model, const NetworkData& data,
                             const FrequencyBand& band) {
  if (data.freq_count == 0) return {};
  const ComparedTables t = compared_tables(model, data);
  return table_error_figures(data.port_count, t.data_s(data), *t.model_s, data.frequencies,
                             data.freq_count, band);
}

FitFigures fit_figures(const Macromodel& model, const NetworkData& data,
                       const FrequencyBand& band) {
  if (data.freq_count == 0) return {};
  return figures_of(compared_tables(model, data), data, band);
}

void fit_figures_in_band(const Macromodel& model, const NetworkData& data,
                         const FrequencyBand& band, FitFigures& all_data, FitFigures& in_band) {
  all_data = {};
  in_band = {};
  if (data.freq_count == 0) return;
  const ComparedTables t = compared_tables(model, data);
  all_data = figures_of(t, data, {});
  in_band = figures_of(t, data, band);
}

std::shared_ptr<const ComplexMatrix> kept_model_s_table(const Macromodel& y_model,
                                                        const ComplexVector& frequencies, int nf,
                                                        const std::vector<double>& references) {
  // What admittance_table_to_scattering does: the same conversion at real
  // references, with pseudo-waves (every wave definition gives the same S
  // for real references).
  std::vector<Complex> z(references.size());
  for (std::size_t i = 0; i < references.size(); ++i) z[i] = {references[i], 0.0};
  return kept_model_s(y_model, frequencies, nf, WaveDefinition::kPseudo,
                      [&z](int) { return z.data(); });
}

void forget_kept_model_tables() {
  forget_kept_model_response();
  kept_model_s_tables().forget();
}

std::string failure_reason(const FitFigures& f) {
  if (f.fitted.points > 0 && fit_failed(f.fitted.overall_rms)) {
    return "relative RMS error " + short_number(f.fitted.overall_rms) + " above " +
           limit_text(kFailedFitError);
  }
  const std::string median_limit = " above " + limit_text(kFailedMedianError);
  if (f.fitted.points > 0 && !(f.fitted.median_per_frequency <= kFailedMedianError)) {
    return "median error per frequency " + short_number(f.fitted.median_per_frequency) + " in Y" +
           median_limit;
  }
  // Without Y the fitted domain is S.
  if (f.fitted.absent && f.s.points > 0 && fit_failed(f.s.overall_rms)) {
    return "relative RMS error " + short_number(f.s.overall_rms) + " in S above " +
           limit_text(kFailedFitError);
  }
  if (f.s.points > 0 && !(f.s.median_per_frequency <= kFailedMedianError)) {
    return "median error per frequency " + short_number(f.s.median_per_frequency) + " in S" +
           median_limit;
  }
  return {};
}

bool fit_failed(const FitFigures& figures) {
  return !failure_reason(figures).empty();
}

std::string figures_text(const ErrorFigures& f) {
  if (f.absent) return "not defined: Y does not exist";
  if (f.points == 0) return "no frequency";
  char text[160];
  std::snprintf(text, sizeof text,
                "relative RMS %.3e, per frequency median %.3e, largest %.3e at %.4e Hz",
                f.overall_rms, f.median_per_frequency, f.largest_per_frequency, f.largest_at_hz);
  return text;
}

double magnitude_db(double magnitude) {
  if (magnitude == 0.0) return -kInfinity;
  return 20.0 * std::log10(magnitude);
}

std::string difference_with_db(double difference) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1e (%.1f dB)", difference, magnitude_db(difference));
  return text;
}

std::string largest_difference_text(const ErrorFigures& f) {
  if (f.points == 0) return "no frequency";
  char text[160];
  std::snprintf(text, sizeof text, "largest abs(dS) %s at %.4e Hz in S(%d,%d)",
                difference_with_db(f.largest_difference).c_str(), f.largest_difference_hz,
                f.largest_difference_i, f.largest_difference_j);
  return text;
}

std::string s_status_text(const ErrorFigures& f) {
  if (f.points == 0) return {};
  return "S: relative RMS " + short_number(f.overall_rms) + ", largest abs(dS) " +
         difference_with_db(f.largest_difference);
}

std::string s_figures_text(const ErrorFigures& f) {
  if (f.points == 0) return "no frequency";
  return figures_text(f) + ", " + largest_difference_text(f);
}

std::vector<std::string> shown_figures_lines(const ShownFigures& figures, const std::string& what) {
  std::vector<std::string> lines;
  lines.push_back(what + ", Y: " + figures_text(figures.all_data.fitted));
  lines.push_back(what + ", S: " + s_figures_text(figures.all_data.s));
  if (figures.has_band) {
    char band[128];
    std::snprintf(band, sizeof band, " in the band %g to %g Hz", figures.band.low,
                  figures.band.high);
    lines.push_back(what + band + ", Y: " + figures_text(figures.in_band.fitted));
    lines.push_back(what + band + ", S: " + s_figures_text(figures.in_band.s));
  }
  if (!figures.failure.empty()) lines.push_back("Fit failed: " + figures.failure);
  if (!figures.passivity.empty()) lines.push_back("Passivity: " + figures.passivity);
  return lines;
}

}  // namespace tesk
