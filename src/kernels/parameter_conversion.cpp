#include "kernels/parameter_conversion.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace tesk {

namespace {

// What an exact zero pivot is replaced by, so that elimination can go on; the
// entries of the inverse then come out near 1e20 and the caller is told.
constexpr Complex kZeroPivotReplacement{1e-20, 1e-20};

// The scale of every row: the reciprocal of its entry of largest squared
// modulus (the first such entry on equal moduli). Returns false when a row is
// all zero; the matrix then has no LU factors.
bool compute_row_scales(const ComplexMatrix& a, int n, ComplexVector& scale) {
  for (int i = 1; i <= n; ++i) {
    const Complex* row = a[i];
    Complex largest = row[1];
    double largest_modulus = squared_modulus(largest);
    for (int j = 2; j <= n; ++j) {
      const double modulus = squared_modulus(row[j]);
      if (modulus > largest_modulus) {
        largest = row[j];
        largest_modulus = modulus;
      }
    }
    if (largest_modulus == 0.0) return false;
    scale[i] = reciprocal(largest);
  }
  return true;
}

// Crout's column j above the diagonal: a[i][j] -= sum of a[i][k]·a[k][j], k < i.
void eliminate_upper(ComplexMatrix& a, int j) {
  for (int i = 1; i < j; ++i) {
    Complex sum = a[i][j];
    for (int k = 1; k < i; ++k) sum -= a[i][k] * a[k][j];
    a[i][j] = sum;
  }
}

// Crout's column j on and below the diagonal; returns the pivot row: the one
// whose scaled figure s_i·|sum|² is largest, the later row on equal figures.
int eliminate_lower(ComplexMatrix& a, int n, int j, const ComplexVector& scale) {
  double best = 0.0;  // squared modulus of the best figure so far
  int pivot = j;
  for (int i = j; i <= n; ++i) {
    Complex sum = a[i][j];
    for (int k = 1; k < j; ++k) sum -= a[i][k] * a[k][j];
    a[i][j] = sum;
    const Complex figure = squared_modulus(sum) * scale[i];
    const double figure_modulus = squared_modulus(figure);
    if (figure_modulus >= best) {
      best = figure_modulus;
      pivot = i;
    }
  }
  return pivot;
}

void swap_rows(ComplexMatrix& a, int n, int p, int q) {
  Complex* row_p = a[p];
  Complex* row_q = a[q];
  for (int k = 1; k <= n; ++k) {
    const Complex t = row_p[k];
    row_p[k] = row_q[k];
    row_q[k] = t;
  }
}

// Largest column sum of moduli: the 1-norm of an n×n matrix.
double one_norm(int n, const ComplexMatrix& a) {
  double largest = 0.0;
  for (int j = 1; j <= n; ++j) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += std::hypot(a[i][j].re, a[i][j].im);
    largest = std::max(largest, sum);
  }
  return largest;
}

// The n×n matrix kernels of the conversions, on work matrices [1..n][1..n].
void set_identity(int n, ComplexMatrix& r) {
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) r[i][j] = Complex{i == j ? 1.0 : 0.0, 0.0};
  }
}

void add(int n, const ComplexMatrix& a, const ComplexMatrix& b, ComplexMatrix& r) {
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) r[i][j] = a[i][j] + b[i][j];
  }
}

void subtract(int n, const ComplexMatrix& a, const ComplexMatrix& b, ComplexMatrix& r) {
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) r[i][j] = a[i][j] - b[i][j];
  }
}

void multiply(int n, const ComplexMatrix& a, const ComplexMatrix& b, ComplexMatrix& r) {
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      Complex sum{0.0, 0.0};
      for (int k = 1; k <= n; ++k) sum += a[i][k] * b[k][j];
      r[i][j] = sum;
    }
  }
}

void scale_matrix(int n, double factor, const ComplexMatrix& a, ComplexMatrix& r) {
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) r[i][j] = factor * a[i][j];
  }
}

void unpack_parameter_row(int n, const ComplexMatrix& table, int k, ComplexMatrix& m) {
  const Complex* row = table[k];
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) m[i][j] = row[(i - 1) * n + j];
  }
}

void pack_parameter_row(int n, const ComplexMatrix& m, ComplexMatrix& table, int k) {
  Complex* row = table[k];
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) row[(i - 1) * n + j] = m[i][j];
  }
}

bool is_parameter_kind(char kind) {
  return kind == 'S' || kind == 'Y' || kind == 'Z';
}

// The work storage of one conversion call, allocated once for all points.
struct ConversionWork {
  explicit ConversionWork(int n)
      : identity(fcmatrix(1, n, 1, n)),
        m(fcmatrix(1, n, 1, n)),
        t1(fcmatrix(1, n, 1, n)),
        t2(fcmatrix(1, n, 1, n)),
        t3(fcmatrix(1, n, 1, n)),
        r(fcmatrix(1, n, 1, n)),
        w(fcmatrix(1, n, 1, n)) {
    set_identity(n, identity);
  }
  ComplexMatrix identity, m, t1, t2, t3, r;
  ComplexMatrix w;         // z0·Y or z0·I for the conversions to S
  double condition = 0.0;  // of the matrix inverted at the latest point
};

// inverse = inverse(a), and in work.condition how much a relative change
// of the data can change it: ‖A⁻¹‖₁·max(‖A‖₁, data_norm), where data_norm is
// the 1-norm of the data matrix from which A was formed (S for I ± S, z0·Y
// for I + z0·Y). A change δ of the data changes A⁻¹ by A⁻¹·δ·A⁻¹, so the
// relative change of the result is up to ‖A⁻¹‖·‖δ‖; with ‖δ‖ = ε·data_norm
// that is ε·‖A⁻¹‖·data_norm. The elimination's own rounding adds
// ε·cond(A) = ε·‖A⁻¹‖·‖A‖. (For a 1-port near a short, I + S is a tiny
// number whose condition number is 1, but it has lost every digit that S
// had in common with −1.) `a` is destroyed. Returns false when a row was
// all zero.
bool invert_measured(int n, ComplexMatrix& a, ComplexMatrix& inverse, double data_norm,
                     ConversionWork& work, bool& zero_pivot) {
  const double norm = std::max(one_norm(n, a), data_norm);
  const bool ok = complex_matrix_inverse(n, a, inverse, &zero_pivot);
  const double product = norm * one_norm(n, inverse);
  work.condition = !ok || zero_pivot || !std::isfinite(product)
                       ? std::numeric_limits<double>::infinity()
                       : product;
  return ok;
}

// work.r = the parameter matrix of kind `to` for work.m of kind `from`, before
// the final z0 scaling of the conversions from S. Returns false when the
// matrix to be inverted had an all-zero row.
bool convert_point(int n, char from, char to, double z0, ConversionWork& work, bool& zero_pivot) {
  ComplexMatrix& id = work.identity;
  if (from == 'S') {
    // Y·z0 = (I − S)(I + S)⁻¹ and Z/z0 = (I + S)(I − S)⁻¹.
    if (to == 'Y') {
      subtract(n, id, work.m, work.t1);
      add(n, id, work.m, work.t2);
    } else {
      add(n, id, work.m, work.t1);
      subtract(n, id, work.m, work.t2);
    }
    const bool ok = invert_measured(n, work.t2, work.t3, one_norm(n, work.m), work, zero_pivot);
    multiply(n, work.t1, work.t3, work.r);
    return ok;
  }
  if (to == 'S') {
    // S = (z0·Y + I)⁻¹(I − z0·Y) = (Z + z0·I)⁻¹(Z − z0·I).
    if (from == 'Y') {
      scale_matrix(n, z0, work.m, work.w);
      add(n, work.w, id, work.t1);
      subtract(n, id, work.w, work.t2);
    } else {
      scale_matrix(n, z0, id, work.w);
      add(n, work.m, work.w, work.t1);
      subtract(n, work.m, work.w, work.t2);
    }
    const bool ok = invert_measured(n, work.t1, work.t3, one_norm(n, from == 'Y' ? work.w : work.m),
                                    work, zero_pivot);
    multiply(n, work.t3, work.t2, work.r);
    return ok;
  }
  // Y ↔ Z: the inverse of the unpacked copy.
  return invert_measured(n, work.m, work.r, 0.0, work, zero_pivot);
}

}  // namespace

double condition_limit_for_y(int digits) {
  digits = std::max(digits, kFewestDigitsForY);
  return std::min(kConditionCapForY, std::pow(10.0, digits - 1));
}

bool complex_lu_decompose(ComplexMatrix& a, int n, IntVector& pivots, Complex& sign,
                          bool* zero_pivot) {
  sign = Complex{1.0, 0.0};
  if (zero_pivot != nullptr) *zero_pivot = false;
  if (pivots.size() < n) pivots = ivector(1, n);
  // The identity record first, so that no path leaves an entry unset.
  for (int j = 1; j <= n; ++j) pivots[j] = j;

  ComplexVector scale = fcvector(1, n);
  if (!compute_row_scales(a, n, scale)) return false;

  for (int j = 1; j <= n; ++j) {
    eliminate_upper(a, j);
    const int p = eliminate_lower(a, n, j, scale);
    if (p != j) {
      swap_rows(a, n, p, j);
      sign = Complex{-sign.re, -sign.im};
      scale[p] = scale[j];
    }
    pivots[j] = p;
    if (is_zero(a[j][j])) {
      a[j][j] = kZeroPivotReplacement;
      if (zero_pivot != nullptr) *zero_pivot = true;
    }
    if (j < n) {
      const Complex inverse_pivot = reciprocal(a[j][j]);
      for (int i = j + 1; i <= n; ++i) a[i][j] = a[i][j] * inverse_pivot;
    }
  }
  return true;
}

void complex_lu_solve(const ComplexMatrix& a, int n, const IntVector& pivots, ComplexVector& b) {
  // Forward pass; m marks the first non-zero entry of the permuted right-hand
  // side, so that the leading zeros of a unit column cost nothing.
  int m = 0;
  for (int i = 1; i <= n; ++i) {
    const int p = pivots[i];
    Complex sum = b[p];
    b[p] = b[i];
    if (m != 0) {
      for (int k = m; k < i; ++k) sum -= a[i][k] * b[k];
    } else if (!is_zero(sum)) {
      m = i;
    }
    b[i] = sum;
  }
  for (int i = n; i >= 1; --i) {
    Complex sum = b[i];
    for (int k = i + 1; k <= n; ++k) sum -= a[i][k] * b[k];
    b[i] = sum / a[i][i];
  }
}

bool complex_matrix_inverse(int n, ComplexMatrix& a, ComplexMatrix& y, bool* zero_pivot) {
  IntVector pivots = ivector(1, n);
  Complex sign;
  if (!complex_lu_decompose(a, n, pivots, sign, zero_pivot)) {
    // A zero row: there is no inverse. NaN makes every later use visible
    // instead of leaving whatever y held.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) y[i][j] = Complex{nan, nan};
    }
    return false;
  }
  ComplexVector column = fcvector(1, n);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) column[i] = Complex{0.0, 0.0};
    column[j] = Complex{1.0, 0.0};
    complex_lu_solve(a, n, pivots, column);
    for (int i = 1; i <= n; ++i) y[i][j] = column[i];
  }
  return true;
}

ConversionReport convert_network_parameters(const ParameterConversion& conversion,
                                            const ComplexMatrix& input, ComplexMatrix& output) {
  const int N = conversion.ports;
  const int K = conversion.points;
  const char from_kind = conversion.from_kind;
  const char to_kind = conversion.to_kind;
  const double z0 = conversion.z0;
  ConversionReport report;
  if (!is_parameter_kind(from_kind) || !is_parameter_kind(to_kind)) return report;

  const int entries = N * N;
  if (from_kind == to_kind) {
    // A copy: no work matrices (the reader converts point by point, and
    // seven N×N matrices per point cost more than the copy).
    for (int k = 1; k <= K; ++k) std::copy(input[k] + 1, input[k] + 1 + entries, output[k] + 1);
    return report;
  }
  ConversionWork work(N);
  for (int k = 1; k <= K; ++k) {
    unpack_parameter_row(N, input, k, work.m);
    bool zero_pivot = false;
    const bool decomposed = convert_point(N, from_kind, to_kind, z0, work, zero_pivot);
    if (!decomposed) report.zero_row = true;
    if (zero_pivot) report.zero_pivot = true;
    if ((!decomposed || zero_pivot) && report.first_singular_point == 0) {
      report.first_singular_point = k;
    }
    if (!(work.condition <= report.condition)) report.condition = work.condition;
    pack_parameter_row(N, work.r, output, k);
    if (from_kind == 'S') {
      // The S forms give Y·z0 and Z/z0; undo the normalisation part by part.
      Complex* out = output[k];
      for (int c = 1; c <= entries; ++c) {
        out[c] = to_kind == 'Y' ? Complex{out[c].re / z0, out[c].im / z0}
                                : Complex{out[c].re * z0, out[c].im * z0};
      }
    }
  }
  return report;
}

namespace {

// The principal square root: real part >= 0, argument in (−π/2, π/2].
Complex principal_root(Complex z) {
  const std::complex<double> root = std::sqrt(std::complex<double>(z.re, z.im));
  return {root.real(), root.imag()};
}

}  // namespace

ReferencedSToY::ReferencedSToY(int N)
    : n_(N),
      a_(fcmatrix(1, N, 1, N)),
      inverse_(fcmatrix(1, N, 1, N)),
      rhs_(fcmatrix(1, N, 1, N)),
      product_(fcmatrix(1, N, 1, N)) {}

ConversionReport ReferencedSToY::convert(const Complex* s, const Complex* z,
                                         WaveDefinition definition, Complex* y) {
  const int n = n_;
  // A = I + S (pseudo-waves) or Z* + S·Z (power waves); rhs = I − S.
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      const Complex sij = s[(i - 1) * n + j];
      const Complex delta{i == j ? 1.0 : 0.0, 0.0};
      a_[i][j] = definition != WaveDefinition::kPower
                     ? delta + sij
                     : sij * z[j - 1] + (i == j ? conjugate(z[i - 1]) : Complex{0.0, 0.0});
      rhs_[i][j] = delta - sij;
    }
  }
  ConversionReport report;
  bool zero_pivot = false;
  // As invert_measured: ‖A⁻¹‖·max(‖A‖, ‖S‖·max|z|) (the data enter A as S
  // or S·Z).
  double largest_z = 1.0;
  if (definition == WaveDefinition::kPower) {
    largest_z = 0.0;
    for (int i = 0; i < n; ++i) largest_z = std::max(largest_z, std::hypot(z[i].re, z[i].im));
  }
  double s_norm = 0.0;
  for (int j = 1; j <= n; ++j) {
    double column = 0.0;
    for (int i = 1; i <= n; ++i) column += std::hypot(s[(i - 1) * n + j].re, s[(i - 1) * n + j].im);
    s_norm = std::max(s_norm, column);
  }
  const double norm = std::max(one_norm(n, a_), s_norm * largest_z);
  const bool decomposed = complex_matrix_inverse(n, a_, inverse_, &zero_pivot);
  report.zero_row = !decomposed;
  report.zero_pivot = zero_pivot;
  if (!decomposed || zero_pivot) report.first_singular_point = 1;
  const double product = norm * one_norm(n, inverse_);
  report.condition = report.first_singular_point != 0 || !std::isfinite(product)
                         ? std::numeric_limits<double>::infinity()
                         : product;
  multiply(n, inverse_, rhs_, product_);
  // The diagonal scalings: pseudo-waves y_ij = p_ij·g_j / (g_i·z_i),
  // travelling waves y_ij = p_ij·k_j / (k_i·z_i) = p_ij / (√z_i·√z_j), power
  // waves y_ij = p_ij·f_j / f_i = p_ij·√Re z_i / √Re z_j.
  for (int i = 1; i <= n; ++i) {
    const Complex zi = z[i - 1];
    const double ri = std::sqrt(zi.re);
    for (int j = 1; j <= n; ++j) {
      const Complex zj = z[j - 1];
      const double rj = std::sqrt(zj.re);
      Complex value = product_[i][j];
      if (definition == WaveDefinition::kTravelling) {
        value = value / (principal_root(zi) * principal_root(zj));
      } else if (definition == WaveDefinition::kPseudo) {
        const double gi = ri / std::hypot(zi.re, zi.im);
        const double gj = rj / std::hypot(zj.re, zj.im);
        value = ((gj / gi) * value) / zi;
      } else {
        value = (ri / rj) * value;
      }
      y[(i - 1) * n + j] = value;
    }
  }
  return report;
}

ReferencedYToS::ReferencedYToS(int N)
    : n_(N),
      a_(fcmatrix(1, N, 1, N)),
      inverse_(fcmatrix(1, N, 1, N)),
      lhs_(fcmatrix(1, N, 1, N)),
      product_(fcmatrix(1, N, 1, N)) {}

ConversionReport ReferencedYToS::convert(const Complex* y, const Complex* z,
                                         WaveDefinition definition, Complex* s) {
  const int n = n_;
  // Pseudo-waves: W_ij = z_i·g_i·y_ij / g_j; S = (I − W)(I + W)⁻¹.
  // Power waves: V_ij = f_i·y_ij / f_j = y_ij·√Re z_j / √Re z_i;
  // S = (I − Z*·V)(I + Z·V)⁻¹.
  // √Re z and √Re z / |z| of every port, once.
  roots_.resize(static_cast<std::size_t>(n));
  gains_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    roots_[i] = std::sqrt(z[i].re);
    gains_[i] = roots_[i] / std::hypot(z[i].re, z[i].im);
  }
  // With A = I + W (pseudo-waves) or I + Z·V with real references (power
  // waves), the numerator is 2I − A, so S = (2I − A)·A⁻¹ = 2A⁻¹ − I: no
  // numerator and no product of two N×N matrices, which took half of the
  // conversion.
  bool real_references = true;
  for (int i = 0; i < n; ++i) real_references = real_references && z[i].im == 0.0;
  const bool from_inverse = definition == WaveDefinition::kPseudo || real_references;
  for (int i = 1; i <= n; ++i) {
    const Complex zi = z[i - 1];
    const double ri = roots_[i - 1];
    for (int j = 1; j <= n; ++j) {
      const double rj = roots_[j - 1];
      const Complex yij = y[(i - 1) * n + j];
      const Complex delta{i == j ? 1.0 : 0.0, 0.0};
      if (definition == WaveDefinition::kPseudo) {
        const double gi = gains_[i - 1];
        const double gj = gains_[j - 1];
        a_[i][j] = delta + zi * ((gi / gj) * yij);
      } else {
        const Complex v = (rj / ri) * yij;
        a_[i][j] = delta + zi * v;
        if (!from_inverse) lhs_[i][j] = delta - conjugate(zi) * v;
      }
    }
  }
  ConversionReport report;
  bool zero_pivot = false;
  const bool decomposed = complex_matrix_inverse(n, a_, inverse_, &zero_pivot);
  report.zero_row = !decomposed;
  report.zero_pivot = zero_pivot;
  if (!decomposed || zero_pivot) report.first_singular_point = 1;
  if (from_inverse) {
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) {
        const Complex twice{2.0 * inverse_[i][j].re, 2.0 * inverse_[i][j].im};
        s[(i - 1) * n + j] = i == j ? Complex{twice.re - 1.0, twice.im} : twice;
      }
    }
    return report;
  }
  multiply(n, lhs_, inverse_, product_);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) s[(i - 1) * n + j] = product_[i][j];
  }
  return report;
}

}  // namespace tesk
