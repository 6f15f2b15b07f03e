#include "output/touchstone_y_writer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "model/formatted_text.h"
#include "model/kept_table.h"
#include "model/parallel_for.h"
#include "output/atomic_file.h"

namespace tesk {

namespace {

// Touchstone puts at most four pairs on a line of a matrix of three ports or more.
constexpr int kPairsPerLine = 4;

// Continuation lines start where the first pair of the frequency line starts.
const char kIndent[] = "                              ";  // 30 blanks, the frequency's width
static_assert(sizeof kIndent == 31);

void append_pair(std::string& line, Complex value) {
  line += ' ';
  append_wide_scientific(line, value.re);
  line += ' ';
  append_wide_scientific(line, value.im);
}

// Row-major positions m = (i-1)·N + j in the order of the file, appended to
// `text` (one frequency's lines).
void append_point(std::string& text, int N, double frequency, const Complex* y) {
  append_wide_scientific(text, frequency);
  if (N == 2) {
    // 11, 21, 12, 22: Touchstone's column order for two-ports.
    append_pair(text, y[1]);
    append_pair(text, y[3]);
    append_pair(text, y[2]);
    append_pair(text, y[4]);
    text += '\n';
    return;
  }
  if (N == 1) {
    append_pair(text, y[1]);
    text += '\n';
    return;
  }
  for (int i = 1; i <= N; ++i) {
    if (i > 1) text += kIndent;
    for (int j = 1; j <= N; ++j) {
      if (j > 1 && (j - 1) % kPairsPerLine == 0) {
        text += '\n';
        text += kIndent;
      }
      append_pair(text, y[(i - 1) * N + j]);
    }
    text += '\n';
  }
}

}  // namespace

void write_touchstone_y(std::ostream& out, int N, const ComplexVector& frequencies, int nf,
                        const Macromodel& model) {
  out << "# HZ Y RI R 1.0\n";
  if (nf < 1 || N < 1) return;
  // The model's response, as the run's figures have it (kept: evaluated
  // once for all of them), then a chunk of frequencies at a time: their
  // lines formatted over the cores (every frequency on its own) and written
  // in order. The bytes do not depend on the thread count.
  std::shared_ptr<const ComplexMatrix> kept;
  ComplexMatrix own;
  if (model.port_count == N) {
    kept = kept_model_response(model, frequencies, nf);
  } else {
    // A model whose port count was not set: evaluated at N ports here.
    own = fcmatrix(1, nf, 1, N * N);
    for (int g = 0; g < 4; ++g) {
      evaluate_group(N, own, frequencies, nf, kGroupKinds[g], model.group(g));
    }
  }
  const ComplexMatrix& response = kept != nullptr ? *kept : own;
  constexpr int kPointsPerChunk = 64;
  const int rows = std::min(nf, kPointsPerChunk);
  std::vector<std::string> lines(static_cast<std::size_t>(rows));
  // About a hundred operations to format one number, four numbers per entry.
  const double work = 400.0 * N * N;
  for (int first = 1; first <= nf; first += rows) {
    const int count = std::min(rows, nf - first + 1);
    parallel_for(count, work, [&](int i) {
      std::string& text = lines[i];
      text.clear();
      append_point(text, N, frequencies[first + i].im, response[first + i]);
    });
    for (int i = 0; i < count; ++i) {
      out.write(lines[i].data(), static_cast<std::streamsize>(lines[i].size()));
    }
  }
}

bool write_touchstone_y(const std::string& path, int N, const ComplexVector& frequencies, int nf,
                        const Macromodel& model, std::string* reason) {
  return write_file_atomically(
      path,
      [&](std::ostream& out, std::string*) {
        write_touchstone_y(out, N, frequencies, nf, model);
        return true;
      },
      reason);
}

namespace {

std::string resistance_text(double r) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", r);
  return text;
}

}  // namespace

void write_touchstone_s(std::ostream& out, int N, const ComplexVector& frequencies, int nf,
                        const ComplexMatrix& s, const std::vector<double>& references) {
  const bool equal =
      !references.empty() && std::all_of(references.begin(), references.end(),
                                         [&](double r) { return r == references.front(); });
  const double first = references.empty() ? 50.0 : references.front();
  if (equal || N < 1) {
    out << "# HZ S RI R " << resistance_text(first) << "\n";
  } else {
    out << "[Version] 2.0\n# HZ S RI R " << resistance_text(first) << "\n";
    out << "[Number of Ports] " << N << "\n";
    if (N == 2) out << "[Two-Port Data Order] 21_12\n";
    out << "[Number of Frequencies] " << std::max(nf, 0) << "\n[Reference]";
    for (double r : references) out << ' ' << resistance_text(r);
    out << "\n[Network Data]\n";
  }
  if (nf >= 1 && N >= 1) {
    // As for Y: the lines of a chunk of frequencies formatted over the cores,
    // each frequency alone, then written in order.
    constexpr int kPointsPerChunk = 64;
    const int rows = std::min(nf, kPointsPerChunk);
    std::vector<std::string> lines(static_cast<std::size_t>(rows));
    const double work = 400.0 * N * N;
    for (int first_row = 1; first_row <= nf; first_row += rows) {
      const int count = std::min(rows, nf - first_row + 1);
      parallel_for(count, work, [&](int i) {
        std::string& text = lines[i];
        text.clear();
        append_point(text, N, frequencies[first_row + i].im, s[first_row + i]);
      });
      for (int i = 0; i < count; ++i) {
        out.write(lines[i].data(), static_cast<std::streamsize>(lines[i].size()));
      }
    }
  }
  if (!equal && N >= 1) out << "[End]\n";
}

bool write_touchstone_s(const std::string& path, int N, const ComplexVector& frequencies, int nf,
                        const ComplexMatrix& s, const std::vector<double>& references,
                        std::string* reason) {
  return write_file_atomically(
      path,
      [&](std::ostream& out, std::string*) {
        write_touchstone_s(out, N, frequencies, nf, s, references);
        return true;
      },
      reason);
}

}  // namespace tesk
