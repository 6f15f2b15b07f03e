#include "output/touchstone_y_writer.h"

#include "model/formatted_text.h"
#include "output/atomic_file.h"

namespace tesk {

namespace {

// Touchstone puts at most four pairs on a line of a matrix of three ports or more.
constexpr int kPairsPerLine = 4;

// Continuation lines start where the first pair of the frequency line starts.
const char kIndent[] = "                              ";  // 30 blanks, the frequency's width
static_assert(sizeof kIndent == 31);

void write_pair(std::ostream& out, Complex value) {
  write_formatted(out, " %30.20E %30.20E", value.re, value.im);
}

// Row-major positions m = (i-1)·N + j in the order of the file.
void write_point(std::ostream& out, int N, double frequency, const Complex* y) {
  write_formatted(out, "%30.20E", frequency);
  if (N == 2) {
    // 11, 21, 12, 22: Touchstone's column order for two-ports.
    write_pair(out, y[1]);
    write_pair(out, y[3]);
    write_pair(out, y[2]);
    write_pair(out, y[4]);
    out << "\n";
    return;
  }
  if (N == 1) {
    write_pair(out, y[1]);
    out << "\n";
    return;
  }
  for (int i = 1; i <= N; ++i) {
    if (i > 1) out << kIndent;
    for (int j = 1; j <= N; ++j) {
      if (j > 1 && (j - 1) % kPairsPerLine == 0) out << "\n" << kIndent;
      write_pair(out, y[(i - 1) * N + j]);
    }
    out << "\n";
  }
}

}  // namespace

void write_touchstone_y(std::ostream& out, int N, const ComplexVector& frequencies, int nf,
                        const Macromodel& model) {
  const PoleGroup& lp = model.lp;
  const PoleGroup& bp = model.bp;
  const PoleGroup& hp = model.hp;
  const PoleGroup& ap = model.ap;
  out << "# HZ Y RI R 1.0\n";
  if (nf < 1 || N < 1) return;
  ComplexMatrix response = fcmatrix(1, nf, 1, N * N);
  evaluate_group(N, response, frequencies, nf, 'L', lp);
  evaluate_group(N, response, frequencies, nf, 'B', bp);
  evaluate_group(N, response, frequencies, nf, 'H', hp);
  evaluate_group(N, response, frequencies, nf, 'A', ap);
  for (int k = 1; k <= nf; ++k) write_point(out, N, frequencies[k].im, response[k]);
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

}  // namespace tesk
