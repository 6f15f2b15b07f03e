#include "model/measures.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "model/kept_table.h"
#include "model/parallel_for.h"

namespace tesk {

namespace {

// Adds over one row's N² elements |x|² ('M') or log10|x|² ('L') to `sum`.
void add_row(int N, const Complex* row, char mode, double& sum) {
  for (int m = 1; m <= N * N; ++m) {
    if (mode == 'M') sum += squared_modulus(row[m]);
    if (mode == 'L') sum += std::log10(squared_modulus(row[m]));
  }
}

double row_sum(int N, const Complex* row, char mode) {
  double sum = 0.0;
  add_row(N, row, mode, sum);
  return sum;
}

// The curve value of one element, or false when the letters name no curve
// (the value is then left as it was).
bool curve_value(Complex x, char part, char scale, double& value) {
  if (part == 'R' || part == 'I') {
    const double v = part == 'R' ? x.re : x.im;
    if (scale == 'N')
      value = v;
    else if (scale == 'M')
      value = std::fabs(v);
    else if (scale == 'L')
      value = std::log10(std::fabs(v));
    else
      return false;
    return true;
  }
  if (part == 'B') {
    // Both parts together: the squared magnitude for scales N and M alike.
    if (scale == 'N' || scale == 'M')
      value = squared_modulus(x);
    else if (scale == 'L')
      value = std::log10(squared_modulus(x));
    else
      return false;
    return true;
  }
  return false;
}

int position(int N, int i, int j) {
  return (i - 1) * N + j;
}

}  // namespace

void copy_frequency_slice(const ComplexVector& frequencies, ComplexVector& destination, int lo,
                          int hi) {
  for (int k = lo; k <= hi; ++k) destination[k - lo + 1] = frequencies[k];
}

void copy_data_slice(int N, const ComplexMatrix& data, ComplexMatrix& destination, int lo, int hi) {
  for (int k = lo; k <= hi; ++k) {
    const Complex* from = data[k];
    Complex* to = destination[k - lo + 1];
    for (int m = 1; m <= N * N; ++m) to[m] = from[m];
  }
}

void copy_slice(int N, const ComplexVector& frequencies, const ComplexMatrix& data,
                ComplexVector& destination_frequencies, ComplexMatrix& destination_data, int lo,
                int hi) {
  for (int k = lo; k <= hi; ++k) {
    destination_frequencies[k - lo + 1] = frequencies[k];
    const Complex* from = data[k];
    Complex* to = destination_data[k - lo + 1];
    for (int m = 1; m <= N * N; ++m) to[m] = from[m];
  }
}

void subtract_response(int N, const ComplexMatrix& a, ComplexMatrix& b, int rows) {
  for (int k = 1; k <= rows; ++k) {
    const Complex* from = a[k];
    Complex* to = b[k];
    for (int m = 1; m <= N * N; ++m) to[m] -= from[m];
  }
}

double response_norm(int N, const ComplexMatrix& response, int rows, char mode) {
  if (rows < 1 || (mode != 'M' && mode != 'L')) return 0.0;
  double sum = 0.0;
  for (int k = 1; k <= rows; ++k) add_row(N, response[k], mode, sum);
  return std::sqrt(sum);
}

double model_error(int N, const ComplexMatrix& data, const ComplexVector& frequencies,
                   const Macromodel& model, int lo, int hi) {
  assert(lo >= 1 && lo <= hi && hi <= data.rows());
  const int n = hi - lo + 1;
  const int positions = N * N;
  // The model's response over every frequency may be kept already (the
  // run's figures have it): the same rows, summed in the same order.
  if (lo == 1 && hi == frequencies.size() && model.port_count == N) {
    if (const auto kept = model_response_if_kept(model, frequencies, hi)) {
      double sum = 0.0;
      for (int k = 1; k <= hi; ++k) {
        const Complex* target = data[k];
        const Complex* value = (*kept)[k];
        for (int m = 1; m <= positions; ++m) sum += squared_modulus(target[m] - value[m]);
      }
      return std::sqrt(sum) / (static_cast<double>(n) * N * N);
    }
  }
  // The model is evaluated a chunk of rows at a time (each chunk over the
  // cores), and the squared differences are added in row and position order:
  // the sum of whole tables, bit for bit, with tables of one chunk.
  constexpr int kRowsPerChunk = 64;
  const int rows = std::min(n, kRowsPerChunk);
  ComplexVector chunk_frequencies = fcvector(1, rows);
  ComplexMatrix response = fcmatrix(1, rows, 1, positions);
  double sum = 0.0;
  for (int first = lo; first <= hi; first += rows) {
    const int count = std::min(rows, hi - first + 1);
    copy_frequency_slice(frequencies, chunk_frequencies, first, first + count - 1);
    if (first != lo) {
      for (int k = 1; k <= count; ++k)
        std::fill(response[k] + 1, response[k] + 1 + positions, Complex{});
    }
    for (int g = 0; g < 4; ++g) {
      evaluate_group(N, response, chunk_frequencies, count, kGroupKinds[g], model.group(g));
    }
    for (int k = 1; k <= count; ++k) {
      const Complex* target = data[first + k - 1];
      const Complex* value = response[k];
      for (int m = 1; m <= positions; ++m) sum += squared_modulus(target[m] - value[m]);
    }
  }
  // Divided by the element count itself, not its square root: a relative
  // measure for comparing models over one range, not an RMS value.
  return std::sqrt(sum) / (static_cast<double>(n) * N * N);
}

double peak_frobenius_norm(int N, const ComplexMatrix& response, int rows) {
  double peak = 0.0;
  // A NaN row makes the result NaN for good: later finite rows must not hide it.
  for (int k = 1; k <= rows && !std::isnan(peak); ++k) {
    const double norm = std::sqrt(row_sum(N, response[k], 'M'));
    if (!(peak >= norm)) peak = norm;
  }
  return peak;
}

void response_sum_curve(int N, const ComplexMatrix& response, const ComplexVector& frequencies,
                        int rows, RealVector& sums, RealVector& abscissa, char mode) {
  // Every row on its own (a logarithm per position for 'L'), over the cores.
  constexpr int kRowsPerBlock = 16;
  const int blocks = (rows + kRowsPerBlock - 1) / kRowsPerBlock;
  parallel_for(blocks, 20.0 * kRowsPerBlock * N * N, [&](int block) {
    const int last = std::min(rows, (block + 1) * kRowsPerBlock);
    for (int k = block * kRowsPerBlock + 1; k <= last; ++k) {
      abscissa[k] = frequencies[k].im;
      sums[k] = row_sum(N, response[k], mode);
    }
  });
}

void entry_curve(int N, const ComplexMatrix& response, const ComplexVector& frequencies, int rows,
                 int i, int j, RealVector& values, RealVector& abscissa, char part, char scale) {
  const int m = position(N, i, j);
  for (int k = 1; k <= rows; ++k) {
    abscissa[k] = frequencies[k].im;
    curve_value(response[k][m], part, scale, values[k]);
  }
}

void entry_difference_curve(int N, const ComplexMatrix& a, const ComplexMatrix& b,
                            const ComplexVector& frequencies, int rows, int i, int j,
                            RealVector& values, RealVector& abscissa, char part, char scale) {
  const int m = position(N, i, j);
  for (int k = 1; k <= rows; ++k) {
    abscissa[k] = frequencies[k].im;
    curve_value(a[k][m] - b[k][m], part, scale, values[k]);
  }
}

}  // namespace tesk
