#include "input/touchstone_conversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kernels/parameter_conversion.h"
#include "model/parallel_for.h"

namespace tesk::touchstone {

namespace {

// Why a point has no admittance matrix.
std::string singular_reason(char kind) {
  return kind == 'S' ? "the S matrix has an eigenvalue -1, so I + S is singular"
                     : "the Z matrix is singular";
}

Status singular_point(const std::string& name, const Token& frequency_token, double frequency,
                      int point, char kind) {
  return bad_line(name, frequency_token.line,
                  "no admittance matrix exists at " + number_text(frequency) +
                      " Hz (frequency point " + std::to_string(point) +
                      "): " + singular_reason(kind));
}

// Why a point's Y is not trusted: the digits its conversion can lose
// (log10 of the condition number) against the digits its values carry.
std::string ill_conditioned_reason(char kind, double condition, int digits) {
  char text[320];
  std::snprintf(text, sizeof text,
                "its conversion to Y loses more digits than the data carry (condition number "
                "%.1e of %s: up to %.1f digits lost, the values carry %d; the limit is %.0e)",
                condition, kind == 'S' ? "I + S" : "Z", std::log10(condition), digits,
                condition_limit_for_y(digits));
  return text;
}

Status ill_conditioned_point(const std::string& name, const Token& frequency_token,
                             double frequency, int point, const std::string& reason) {
  return bad_line(name, frequency_token.line,
                  "no usable admittance matrix at " + number_text(frequency) +
                      " Hz (frequency point " + std::to_string(point) + "): " + reason);
}

// The note of S data without Y: how many points, the first one and why.
std::string without_y_note(const std::string& name, const std::vector<SkippedPoint>& without,
                           int points) {
  const SkippedPoint& first = without.front();
  return name + ": Y does not exist at " + std::to_string(without.size()) + " of " +
         std::to_string(points) + " frequency points (the first at " +
         number_text(first.frequency) + " Hz: " + first.reason +
         "); every point is kept in S, and the data can be fitted in S only";
}

// Σ|y|² over a row of count entries, added to `sum`.
void add_squared_moduli(const Complex* values, int count, double& sum) {
  for (int m = 0; m < count; ++m) sum += squared_modulus(values[m]);
}

Status out_of_range_point(const std::string& name, const Token& frequency_token, double frequency,
                          int point) {
  return bad_line(name, frequency_token.line,
                  "the values at " + number_text(frequency) + " Hz (frequency point " +
                      std::to_string(point) + ") are out of range: an admittance is not finite, " +
                      "or the data's sum of squared magnitudes overflows");
}

// Rows 1..rows of `table` ([..][1..columns]) as a table of their own.
ComplexMatrix first_rows(const ComplexMatrix& table, int rows, int columns) {
  ComplexMatrix kept = fcmatrix(1, rows, 1, columns);
  for (int k = 1; k <= rows; ++k) std::copy(table[k] + 1, table[k] + 1 + columns, kept[k] + 1);
  return kept;
}

}  // namespace

Status mixed_mode_matrix(const Header& header, const std::string& name, int N,
                         std::vector<double>& m) {
  const double h = std::sqrt(0.5);
  m.assign(static_cast<std::size_t>(N) * N, 0.0);
  const auto refuse = [&](const std::string& entry) {
    return bad_line(name, header.mixed_mode_line,
                    "[Mixed-Mode Order] " + quoted(std::string_view(entry)) +
                        ": each port must appear once as Sp, or in a pair with both Dp,n and Cp,n "
                        "(ports 1.." +
                        std::to_string(N) + ")");
  };
  for (int r = 0; r < N; ++r) {
    const std::string entry = upper(header.mixed_mode_order[r]);
    const char mode = entry.empty() ? 0 : entry.front();
    int p = 0;
    int n = 0;
    const char* begin = entry.data() + 1;
    const char* end = entry.data() + entry.size();
    auto [stop, error] = std::from_chars(begin, end, p);
    if (error != std::errc() || p < 1 || p > N) return refuse(entry);
    if (mode == 'S') {
      if (stop != end) return refuse(entry);
      m[r * N + (p - 1)] = 1.0;
      continue;
    }
    if ((mode != 'D' && mode != 'C') || stop == end || *stop != ',') return refuse(entry);
    auto [stop2, error2] = std::from_chars(stop + 1, end, n);
    if (error2 != std::errc() || stop2 != end || n < 1 || n > N || n == p) return refuse(entry);
    m[r * N + (p - 1)] = h;
    m[r * N + (n - 1)] = mode == 'D' ? -h : h;
  }
  // Mᵀ·M = I exactly when every port is named once (or as a whole pair).
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      double sum = 0.0;
      for (int r = 0; r < N; ++r) sum += m[r * N + i] * m[r * N + j];
      if (std::abs(sum - (i == j ? 1.0 : 0.0)) > 1e-12) {
        return refuse(header.mixed_mode_order[i]);
      }
    }
  }
  return {};
}

void to_single_ended(int N, const std::vector<double>& m, Complex* row,
                     std::vector<Complex>& work) {
  work.assign(static_cast<std::size_t>(N) * N, Complex{0.0, 0.0});
  // work = row·M
  for (int i = 0; i < N; ++i) {
    for (int k = 0; k < N; ++k) {
      const Complex value = row[i * N + k + 1];
      for (int j = 0; j < N; ++j) work[i * N + j] += m[k * N + j] * value;
    }
  }
  // row = Mᵀ·work
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      Complex sum{0.0, 0.0};
      for (int r = 0; r < N; ++r) sum += m[r * N + i] * work[r * N + j];
      row[i * N + j + 1] = sum;
    }
  }
}

namespace {

// Points are read and converted in chunks of this many, the points of a chunk
// at once: each point's numbers are parsed and converted to Y on their own,
// then the chunk's points are judged and kept one by one in file order. The
// chunks are fixed by the file, not by the thread count, and no point's
// values depend on another's, so neither does any bit of the result.
constexpr int kPointsPerChunk = 16;

// What reading and converting one point on its own gives.
struct PointRead {
  Status status;  // its values could not be read
  int digits = 0;
  ConversionReport report;
};

}  // namespace

Status read_points(const std::string& name, const BlockLayout& layout, const Header& header,
                   const ReferencePlan& plan, const std::vector<BlockStart>& blocks,
                   TouchstoneData& out) {
  const int N = layout.N;
  const int nf = static_cast<int>(blocks.size());
  const int entries = N * N;
  const TouchstoneOptions& options = header.options;
  const double factor = unit_factor(options.unit);
  ComplexVector frequencies = fcvector(1, nf);
  ComplexMatrix y_all = fcmatrix(1, nf, 1, entries);
  // The S view of the kept points: the file's S (S data) and the references.
  const bool keep_s = options.kind == 'S';
  ComplexMatrix s_all = keep_s ? fcmatrix(1, nf, 1, entries) : ComplexMatrix{};
  ComplexMatrix references_all = fcmatrix(1, nf, 1, N);
  const int chunk = std::min(kPointsPerChunk, std::max(nf, 1));
  // Per point of a chunk: the values as read, the single-ended S (mixed-mode
  // data only), and Y.
  ComplexMatrix raw = fcmatrix(1, chunk, 1, entries);
  const bool mixed = !plan.mixed_mode.empty();
  ComplexMatrix single = mixed ? fcmatrix(1, chunk, 1, entries) : ComplexMatrix{};
  ComplexMatrix converted = fcmatrix(1, chunk, 1, entries);
  std::vector<PointRead> reads(static_cast<std::size_t>(chunk));
  std::vector<Complex> previous_raw;
  double previous_frequency = -1.0;
  int kept = 0;
  int first_kept_block = 0;
  Status first_singular;
  double energy = 0.0;
  // Rough cost of one point in floating-point operations: the parsing of
  // its 2·N² numbers, and an N×N inversion when it is converted.
  const double n = N;
  const double work = 200.0 * entries + (options.kind == 'Y' && plan.plain ? 0.0 : 8.0 * n * n * n);
  for (int k0 = 1; k0 <= nf; k0 += chunk) {
    const int count = std::min(chunk, nf - k0 + 1);
    parallel_for(count, work, [&](int i) {
      const int k = k0 + i;
      PointRead& read = reads[i];
      read = PointRead{};
      Scanner scanner = blocks[k - 1].values;
      read.status = read_block_values(scanner, name, layout, header, raw[i + 1], &read.digits);
      if (!read.status.ok()) return;
      Complex* s_row = raw[i + 1];
      if (mixed) {
        std::copy(raw[i + 1] + 1, raw[i + 1] + 1 + entries, single[i + 1] + 1);
        std::vector<Complex> mixed_work;
        to_single_ended(N, plan.mixed_mode, single[i + 1], mixed_work);
        s_row = single[i + 1];
      }
      if (plan.plain) {
        ComplexMatrix in = fcmatrix(1, 1, 1, entries);
        ComplexMatrix to = fcmatrix(1, 1, 1, entries);
        std::copy(s_row + 1, s_row + 1 + entries, in[1] + 1);
        read.report = convert_network_parameters({N, 1, options.kind, 'Y', options.z0}, in, to);
        std::copy(to[1] + 1, to[1] + 1 + entries, converted[i + 1] + 1);
      } else {
        ReferencedSToY referenced(N);
        read.report =
            referenced.convert(s_row, references_at(plan, N, k), plan.definition, converted[i + 1]);
      }
      // Row k of the tables is where the point goes when every point before
      // it is kept (the usual case): it is copied there now, over the cores,
      // and the loop below copies only when points were left out. Row k is
      // never one the loop has filled: it has filled rows 1..kept, kept < k0.
      std::copy(converted[i + 1] + 1, converted[i + 1] + 1 + entries, y_all[k] + 1);
      if (keep_s) std::copy(s_row + 1, s_row + 1 + entries, s_all[k] + 1);
    });
    for (int i = 0; i < count; ++i) {
      const int k = k0 + i;
      const Token& first = blocks[k - 1].token;
      const double frequency = blocks[k - 1].written * factor;
      const PointRead& read = reads[i];
      if (!read.status.ok()) return read.status;
      const int next_line = k < nf ? blocks[k].token.line : 0;
      if (Status s = check_group_place(name, plan, k, first.line, next_line); !s.ok()) return s;
      const Complex* values = raw[i + 1] + 1;
      if (k > 1 && frequency == previous_frequency) {
        if (!std::equal(values, values + entries, previous_raw.begin())) {
          return bad_line(
              name, first.line,
              "frequency " + number_text(frequency) + " Hz is not above the one before (" +
                  number_text(previous_frequency) + " Hz); frequencies must rise strictly");
        }
        out.notes.push_back(name + ", line " + std::to_string(first.line) + ": frequency " +
                            number_text(frequency) +
                            " Hz is repeated with the same values (a junction of two sweeps); "
                            "it is kept once");
        continue;
      }
      previous_frequency = frequency;
      previous_raw.assign(values, values + entries);
      const ConversionReport& report = read.report;
      const int digits = read.digits;
      // A point whose Y is undefined within the rounding of its values is
      // treated like one without Y at all (condition_limit_for_y says why
      // the limit). Its S stays valid data; only the Y data leave it out.
      const bool singular = report.first_singular_point != 0;
      const bool no_y = singular || !(report.condition <= condition_limit_for_y(digits));
      if (no_y && keep_s) {
        // S data: the point stays, in S alone; the data set has no Y.
        const std::string reason =
            singular ? "no admittance matrix exists there (" + singular_reason(options.kind) + ")"
                     : ill_conditioned_reason(options.kind, report.condition, digits);
        out.without_y.push_back({frequency, report.condition, reason});
      }
      if (no_y && !keep_s) {
        const std::string reason =
            singular ? "no admittance matrix exists there (" + singular_reason(options.kind) + ")"
                     : ill_conditioned_reason(options.kind, report.condition, digits);
        if (first_singular.ok()) {
          first_singular = singular ? singular_point(name, first, frequency, k, options.kind)
                                    : ill_conditioned_point(name, first, frequency, k, reason);
        }
        out.notes.push_back(name + ", line " + std::to_string(first.line) + ": frequency point " +
                            std::to_string(k) + " (" + number_text(frequency) +
                            " Hz) is skipped: " + reason);
        out.skipped.push_back({frequency, report.condition, reason});
        continue;
      }
      // Finite numbers can still overflow: a dB value of thousands, an angle
      // of 1e308 degrees, a sum in the conversion. Nothing after the reader
      // can work with an infinity or NaN, and the fit's error measures need
      // Σ|y|² over all data (a non-finite entry makes it non-finite too).
      const Complex* s_row = mixed ? single[i + 1] : raw[i + 1];
      add_squared_moduli(no_y ? s_row + 1 : converted[i + 1] + 1, entries, energy);
      if (!std::isfinite(energy)) return out_of_range_point(name, first, frequency, k);
      ++kept;
      if (first_kept_block == 0) first_kept_block = k;
      frequencies[kept] = Complex{0.0, frequency};
      // Already in place when kept == k. A point without Y leaves its row
      // as it is: the data set then has no Y table at all.
      if (kept != k) {
        if (!no_y) std::copy(converted[i + 1] + 1, converted[i + 1] + 1 + entries, y_all[kept] + 1);
        if (keep_s) std::copy(s_row + 1, s_row + 1 + entries, s_all[kept] + 1);
      }
      const Complex* refs = keep_s ? references_at(plan, N, k) : out.references.first_point.data();
      std::copy(refs, refs + N, references_all[kept] + 1);
    }
  }
  // The smallest model (a constant) needs one point.
  if (kept == 0) return first_singular;
  if (kept < nf) {
    ComplexVector kept_frequencies = fcvector(1, kept);
    ComplexMatrix kept_y = fcmatrix(1, kept, 1, entries);
    for (int k = 1; k <= kept; ++k) {
      kept_frequencies[k] = frequencies[k];
      std::copy(y_all[k] + 1, y_all[k] + 1 + entries, kept_y[k] + 1);
    }
    frequencies = std::move(kept_frequencies);
    y_all = std::move(kept_y);
    s_all = keep_s ? first_rows(s_all, kept, entries) : ComplexMatrix{};
    references_all = first_rows(references_all, kept, N);
  }
  if (!plan.plain) {
    const Complex* first_refs = references_at(plan, N, first_kept_block);
    out.references.first_point.assign(first_refs, first_refs + N);
  }
  out.freq_count = kept;
  out.frequencies = std::move(frequencies);
  out.has_y = out.without_y.empty();
  if (out.has_y) {
    out.y_all = std::move(y_all);
  } else {
    out.notes.push_back(without_y_note(name, out.without_y, kept));
  }
  out.s_all = std::move(s_all);
  out.references_all = std::move(references_all);
  return {};
}

}  // namespace tesk::touchstone
