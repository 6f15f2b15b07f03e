#include "model/macromodel.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "model/parallel_for.h"

namespace tesk {

namespace {

// s = 2π·f with f = 0 + j·f_Hz, so s = j·ω in rad/s.
Complex complex_frequency(Complex f) {
  return {kTwoPi * f.re, kTwoPi * f.im};
}

bool is_known_kind(char kind) {
  return kind == 'L' || kind == 'B' || kind == 'H' || kind == 'A';
}

// Contribution of one entry (pole p, residue value r) at complex frequency s.
Complex term(char kind, Complex s, Complex p, Complex r) {
  switch (kind) {
    case 'L':
    case 'B':
      return r / (s - p);
    case 'H':
      return (r * s) / (s - p);
    case 'A':
      return {r.re, s.im * r.im};
    default:
      return {};
  }
}

// The parts of Smith's division u/d that depend on d alone (see Complex's
// operator/): which form, t and den. Formed once per frequency and pole, they
// leave per position two multiplications, two additions and two divisions,
// with the very same operations in the same order, so every bit agrees.
struct SmithDivisor {
  bool real_major;  // |Im d| <= |Re d|: the first form
  double t;
  double den;
};

SmithDivisor smith_divisor(Complex d) {
  const double abs_re = d.re < 0 ? -d.re : d.re;
  const double abs_im = d.im < 0 ? -d.im : d.im;
  if (abs_im <= abs_re) {
    const double t = d.im / d.re;
    return {true, t, d.re + t * d.im};
  }
  const double t = d.re / d.im;
  return {false, t, d.im + t * d.re};
}

// sum[m] += u[m] / d for m = 0..n-1. The two forms get separate loops without
// branches, so that the compiler can vectorise them.
void add_quotients(const SmithDivisor& d, const Complex* __restrict u, Complex* __restrict sum,
                   int n) {
  const double t = d.t;
  const double den = d.den;
  if (d.real_major) {
    for (int m = 0; m < n; ++m) {
      sum[m].re += (u[m].re + t * u[m].im) / den;
      sum[m].im += (u[m].im - t * u[m].re) / den;
    }
  } else {
    for (int m = 0; m < n; ++m) {
      sum[m].re += (t * u[m].re + u[m].im) / den;
      sum[m].im += (t * u[m].im - u[m].re) / den;
    }
  }
}

// sum[m] += (r[m]·s) / d: the product first, as in the plain formula.
void add_high_pass_terms(const SmithDivisor& d, Complex s, const Complex* __restrict r,
                         Complex* __restrict sum, int n) {
  const double t = d.t;
  const double den = d.den;
  if (d.real_major) {
    for (int m = 0; m < n; ++m) {
      const double u_re = r[m].re * s.re - r[m].im * s.im;
      const double u_im = r[m].im * s.re + r[m].re * s.im;
      sum[m].re += (u_re + t * u_im) / den;
      sum[m].im += (u_im - t * u_re) / den;
    }
  } else {
    for (int m = 0; m < n; ++m) {
      const double u_re = r[m].re * s.re - r[m].im * s.im;
      const double u_im = r[m].im * s.re + r[m].re * s.im;
      sum[m].re += (t * u_re + u_im) / den;
      sum[m].im += (t * u_im - u_re) / den;
    }
  }
}

// sum[m] += Re r[m] + j·Im(s)·Im r[m] (the constant D and the s-term E).
void add_all_pass_terms(Complex s, const Complex* __restrict r, Complex* __restrict sum, int n) {
  for (int m = 0; m < n; ++m) {
    sum[m].re += r[m].re;
    sum[m].im += s.im * r[m].im;
  }
}

// A group of `count` entries in new zero-filled arrays (absent when count = 0).
PoleGroup new_group(int N, int count) {
  PoleGroup group;
  group.count = count;
  if (count > 0) {
    group.poles = fcvector(1, count);
    group.residues = fcmatrix(1, count, 1, N * N);
  }
  return group;
}

// destination entry `to` := source entry `from` (pole and residue row).
void copy_entry(int N, const PoleGroup& source, int from, PoleGroup& destination, int to) {
  destination.poles[to] = source.poles[from];
  const Complex* row = source.residues[from];
  Complex* target = destination.residues[to];
  for (int m = 1; m <= N * N; ++m) target[m] = row[m];
}

void swap_entries(int N, PoleGroup& group, int a, int b) {
  std::swap(group.poles[a], group.poles[b]);
  Complex* row_a = group.residues[a];
  Complex* row_b = group.residues[b];
  for (int m = 1; m <= N * N; ++m) std::swap(row_a[m], row_b[m]);
}

// Entry `second` := the conjugate of entry `first` (pole and every residue).
void conjugate_entry(int N, PoleGroup& group, int first, int second) {
  group.poles[second] = conjugate(group.poles[first]);
  const Complex* row = group.residues[first];
  Complex* target = group.residues[second];
  for (int m = 1; m <= N * N; ++m) target[m] = conjugate(row[m]);
}

bool residue_row_is_zero(int N, const PoleGroup& group, int p) {
  const Complex* row = group.residues[p];
  for (int m = 1; m <= N * N; ++m) {
    if (row[m].re != 0.0 || row[m].im != 0.0) return false;
  }
  return true;
}

// Selection sort by -Re(p), lowest index on ties.
void sort_low_pass(int N, PoleGroup& group) {
  for (int i = 1; i <= group.count - 1; ++i) {
    int best = i;
    for (int k = i + 1; k <= group.count; ++k) {
      if (-group.poles[k].re < -group.poles[best].re) best = k;
    }
    swap_entries(N, group, i, best);
  }
}

// Selection sort of the pairs by Im of their first member, lowest index on
// ties. Each exchanged pair is rewritten from its first member, so the second
// members come out as exact conjugates.
void sort_band_pass(int N, PoleGroup& group) {
  const int pairs = group.count / 2;
  for (int i = 1; i <= pairs - 1; ++i) {
    int best = i;
    for (int k = i + 1; k <= pairs; ++k) {
      if (group.poles[2 * k - 1].im < group.poles[2 * best - 1].im) best = k;
    }
    const int a = 2 * i - 1;
    const int b = 2 * best - 1;
    if (a != b) swap_entries(N, group, a, b);
    conjugate_entry(N, group, a, a + 1);
    conjugate_entry(N, group, b, b + 1);
  }
}

}  // namespace

void evaluate_group_reference(int N, ComplexMatrix& response, const ComplexVector& frequencies,
                              int nf, char kind, const ComplexVector& poles,
                              const ComplexMatrix& residues, int count) {
  if (nf < 1 || count <= 0 || !is_known_kind(kind)) return;
  const int positions = N * N;
  for (int k = 1; k <= nf; ++k) {
    const Complex s = complex_frequency(frequencies[k]);
    Complex* row = response[k];
    for (int m = 1; m <= positions; ++m) {
      Complex accumulator{0.0, 0.0};
      for (int p = 1; p <= count; ++p) accumulator += term(kind, s, poles[p], residues[p][m]);
      row[m] += accumulator;
    }
  }
}

namespace {

// Frequencies per block of the threaded evaluation.
constexpr int kRowBlock = 16;
// Positions per tile of a block: the sums of the block's rows over one tile
// (16 rows × 256 positions × 16 bytes, 64 kB) stay in the cache while each
// entry's residues over the tile are read once for all the rows, instead of
// once per row (a model of 64 ports and order 44 holds 3 MB of residues).
constexpr int kPositionTile = 256;

// Rows first..last of evaluate_group.
void evaluate_rows(int N, ComplexMatrix& response, const ComplexVector& frequencies, int first,
                   int last, char kind, const ComplexVector& poles, const ComplexMatrix& residues,
                   int count) {
  const int positions = N * N;
  const int rows = last - first + 1;
  std::vector<Complex> s(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) s[r] = complex_frequency(frequencies[first + r]);
  // Entry p's divisor s − p at row r, at [(p − 1)·rows + r].
  std::vector<SmithDivisor> divisors;
  if (kind != 'A') {
    divisors.reserve(static_cast<std::size_t>(count) * rows);
    for (int p = 1; p <= count; ++p) {
      for (int r = 0; r < rows; ++r) divisors.push_back(smith_divisor(s[r] - poles[p]));
    }
  }
  // One accumulator per row and position, summed over the entries in order
  // 1..count exactly as the plain formula does, then added to the response.
  ComplexVector accumulator = fcvector(1, rows * kPositionTile);
  Complex* sums = accumulator.data();
  for (int t0 = 0; t0 < positions; t0 += kPositionTile) {
    const int width = std::min(kPositionTile, positions - t0);
    std::fill(sums, sums + static_cast<std::ptrdiff_t>(rows) * kPositionTile, Complex{0.0, 0.0});
    for (int p = 1; p <= count; ++p) {
      const Complex* row = residues[p] + 1 + t0;
      for (int r = 0; r < rows; ++r) {
        Complex* sum = sums + static_cast<std::ptrdiff_t>(r) * kPositionTile;
        if (kind == 'A') {
          add_all_pass_terms(s[r], row, sum, width);
          continue;
        }
        const SmithDivisor& divisor = divisors[static_cast<std::size_t>(p - 1) * rows + r];
        if (kind == 'H') {
          add_high_pass_terms(divisor, s[r], row, sum, width);
        } else {
          add_quotients(divisor, row, sum, width);
        }
      }
    }
    for (int r = 0; r < rows; ++r) {
      const Complex* sum = sums + static_cast<std::ptrdiff_t>(r) * kPositionTile;
      Complex* out = response[first + r] + 1 + t0;
      for (int m = 0; m < width; ++m) out[m] += sum[m];
    }
  }
}

}  // namespace

void evaluate_group(int N, ComplexMatrix& response, const ComplexVector& frequencies, int nf,
                    char kind, const ComplexVector& poles, const ComplexMatrix& residues,
                    int count) {
  if (nf < 1 || count <= 0 || !is_known_kind(kind)) return;
  // Every row is computed alone, by the same code whichever thread runs it,
  // so the bits do not depend on the thread count. A term costs about ten
  // operations per position.
  const int blocks = (nf + kRowBlock - 1) / kRowBlock;
  const double work = 10.0 * kRowBlock * count * N * N;
  parallel_for(blocks, work, [&](int block) {
    const int first = block * kRowBlock + 1;
    const int last = std::min(nf, first + kRowBlock - 1);
    evaluate_rows(N, response, frequencies, first, last, kind, poles, residues, count);
  });
}

ComplexMatrix group_response(int N, const ComplexVector& frequencies, int nf, char kind,
                             const PoleGroup& group) {
  ComplexMatrix response = fcmatrix(1, nf, 1, N * N);
  evaluate_group(N, response, frequencies, nf, kind, group);
  return response;
}

ComplexMatrix model_response(const Macromodel& model, const ComplexVector& frequencies, int nf) {
  const int N = model.port_count;
  ComplexMatrix response = fcmatrix(1, nf, 1, N * N);
  for (int g = 0; g < 4; ++g)
    evaluate_group(N, response, frequencies, nf, kGroupKinds[g], model.group(g));
  return response;
}

bool identical_models(const Macromodel& a, const Macromodel& b) {
  const int N = a.port_count;
  if (b.port_count != N || a.s_references != b.s_references) return false;
  for (int g = 0; g < 4; ++g) {
    const PoleGroup& x = a.group(g);
    const PoleGroup& y = b.group(g);
    if (x.count != y.count) return false;
    for (int p = 1; p <= x.count; ++p) {
      if (std::memcmp(&x.poles[p], &y.poles[p], sizeof(Complex)) != 0 ||
          std::memcmp(&x.residues[p][1], &y.residues[p][1], sizeof(Complex) * N * N) != 0) {
        return false;
      }
    }
  }
  return true;
}

void copy_group(int N, const PoleGroup& source, PoleGroup& destination) {
  PoleGroup copy = new_group(N, source.count);
  for (int p = 1; p <= source.count; ++p) copy_entry(N, source, p, copy, p);
  destination = std::move(copy);
}

void take_group(PoleGroup& source, PoleGroup& destination) {
  PoleGroup taken;
  taken.count = source.count;
  if (source.count > 0) {
    taken.poles = fcvector(1, source.count);
    for (int p = 1; p <= source.count; ++p) taken.poles[p] = source.poles[p];
    taken.residues = std::move(source.residues);
  }
  destination = std::move(taken);
}

Macromodel copy_model(int N, const Macromodel& model) {
  Macromodel copy;
  copy.port_count = N;
  for (int g = 0; g < 4; ++g) copy_group(N, model.group(g), copy.group(g));
  copy.s_references = model.s_references;
  return copy;
}

void append_group(int N, const PoleGroup& added, PoleGroup& target) {
  if (added.count <= 0) return;
  PoleGroup joined = new_group(N, target.count + added.count);
  for (int p = 1; p <= target.count; ++p) copy_entry(N, target, p, joined, p);
  for (int p = 1; p <= added.count; ++p) copy_entry(N, added, p, joined, target.count + p);
  target = std::move(joined);
}

void free_group(int /*N*/, PoleGroup& group) {
  group = PoleGroup{};
}

void remove_entries(int N, PoleGroup& group, int first, int last) {
  assert(first >= 1 && first <= last + 1 && last <= group.count);
  const int removed = last - first + 1;
  PoleGroup kept = new_group(N, group.count - removed);
  for (int p = 1; p < first; ++p) copy_entry(N, group, p, kept, p);
  for (int p = last + 1; p <= group.count; ++p) copy_entry(N, group, p, kept, p - removed);
  group = std::move(kept);
}

void compact_group(int N, PoleGroup& group) {
  int survivors = 0;
  for (int p = 1; p <= group.count; ++p) survivors += residue_row_is_zero(N, group, p) ? 0 : 1;
  if (survivors == group.count) return;  // nothing to remove: no copy
  PoleGroup kept = new_group(N, survivors);
  int next = 0;
  for (int p = 1; p <= group.count; ++p) {
    if (!residue_row_is_zero(N, group, p)) copy_entry(N, group, p, kept, ++next);
  }
  group = std::move(kept);
}

void sort_group(int N, PoleGroup& group, char kind) {
  if (kind == 'L') sort_low_pass(N, group);
  if (kind == 'B') sort_band_pass(N, group);
}

void copy_vector(const ComplexVector& source, int count, ComplexVector& destination,
                 int& destination_count) {
  destination_count = count;
  ComplexVector copy = fcvector(1, count);
  for (int i = 1; i <= count; ++i) copy[i] = source[i];
  destination = std::move(copy);
}

void free_vector_if(ComplexVector& vector, int& count) {
  if (count == 0) return;
  vector.reset();
  count = 0;
}

void free_matrix_if(int /*N*/, ComplexMatrix& matrix, int rows) {
  if (rows != 0) matrix.reset();
}

}  // namespace tesk
