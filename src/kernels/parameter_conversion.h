// Conversion of network parameters between S, Y and Z, frequency point by
// frequency point, for a real reference impedance z0 (ohms), and the complex
// dense LU algebra it needs (Crout, implicit partial pivoting).
//
// Per-frequency tables are ComplexMatrix [1..K][1..N²]; row k holds the N×N
// matrix at point k row by row, entry (i, j) at column (i-1)·N + j.
#pragma once

#include <vector>

#include "model/storage.h"

namespace tesk {

// What a conversion met on its way. Both flags mean that the matrix to be
// inverted was singular at some point; the result there is not meaningful.
// The flags gather every point; first_singular_point names the first.
struct ConversionReport {
  int first_singular_point = 0;  // k of the first point with a zero pivot or zero row; 0: none
  bool zero_pivot = false;       // an exact zero pivot was replaced by 1e-20 + 1e-20j
  bool zero_row = false;         // a row was all zero; the decomposition could not start
  // The largest factor by which the conversion can enlarge a relative error
  // of the data, over the points: ‖A⁻¹‖₁·max(‖A‖₁, ‖X‖₁) for the matrix A
  // inverted (I + S, Z, or the referenced forms) and the data matrix X it
  // was formed from (S, or Z itself): the condition number of the
  // conversion. Infinity when A was singular; 0 when nothing was inverted.
  // log10 of it is the count of digits the conversion can lose.
  double condition = 0.0;
};

// The largest condition number (ConversionReport::condition) at which a
// point's conversion to Y is kept,
// for values written with `digits` significant digits (the most any value of
// the point has; values with fewer are short because they are round, such as
// 0 or 180). The conversion loses up to log10(condition) digits:
// - with digits − 1 or more lost, not even the leading digit of Y is known:
//   Y is undefined within the data's rounding;
// - above 1e10 at most 6 of the 16 digits of a double survive, and since
//   ‖I + S‖ ≤ 2 for passive data, ‖Y‖ is of the order of condition / z0:
//   10^8 S and more at 50 Ω, no network's admittance but a resonance that
//   falls on the sample (or an ideal short at DC). In a fit of Y that one
//   sample outweighs every other by its square and the fit reproduces it
//   alone. Measured files lie far below (condition numbers up to about 100).
// Values written with fewer than kFewestDigitsForY digits count as that
// many: short values are round ones (0.5, −1, 180) in hand-made or ideal
// data far more often than measurements that coarse, and instruments and
// solvers write 6 or more. So the limit is
// min(10^(max(digits, 6) − 1), 1e10).
double condition_limit_for_y(int digits);
inline constexpr int kFewestDigitsForY = 6;
inline constexpr double kConditionCapForY = 1e10;

// One conversion: `points` frequency points of a `ports`-port from the
// parameters `from_kind` to `to_kind` ('S', 'Y' or 'Z'), reference z0 (ohms).
struct ParameterConversion {
  int ports = 0;
  int points = 0;
  char from_kind = 'S';
  char to_kind = 'Y';
  double z0 = 50.0;
};

// Converts rows 1..points of `input` into rows 1..points of `output`, which
// the caller has allocated with at least that many rows of ports² entries.
// Equal kinds copy bit for bit; any other letter leaves `output` untouched.
// `input` is never changed. Returns what it met.
ConversionReport convert_network_parameters(const ParameterConversion& conversion,
                                            const ComplexMatrix& input, ComplexMatrix& output);

// How S is defined against complex reference impedances z_i (ohms).
// Pseudo-waves (Re z_i > 0): a = g·(V + z·I), b = g·(V − z·I) with
// g = √Re z / |z|. Power waves (Re z_i > 0): a = f·(V + z·I), b = f·(V − z*·I)
// with f = 1 / (2·√Re z). Travelling waves normalised by √z (any z_i ≠ 0, so
// also the purely imaginary impedance of a port below cut-off):
// a = (V + z·I) / (2·√z), b = (V − z·I) / (2·√z), with the principal square
// root (argument in (−π/2, π/2]). For real positive references all three are
// the usual definition.
enum class WaveDefinition { kPseudo, kPower, kTravelling };

// S → Y of one N-port point against a diagonal reference matrix.
// Pseudo-waves: Y = G⁻¹·Z⁻¹·(I + S)⁻¹(I − S)·G; travelling waves the same
// with K = diag(1/√z) for G; power waves: Y = F⁻¹·(Z* + S·Z)⁻¹(I − S)·F (G,
// K, Z, F diagonal). The work matrices are allocated once, at construction,
// for N ports.
class ReferencedSToY {
 public:
  explicit ReferencedSToY(int N);
  // s and y: rows [1..N²] of per-frequency tables, row by row (s[1] is
  // entry (1,1)); z: [0..N-1].
  // y may not alias s. Returns what the inversion met (first_singular_point is
  // 1 when the matrix to be inverted was singular; y is then not meaningful).
  ConversionReport convert(const Complex* s, const Complex* z, WaveDefinition definition,
                           Complex* y);

 private:
  int n_;
  ComplexMatrix a_, inverse_, rhs_, product_;
};

// Y → S of one N-port point against a diagonal reference matrix: the inverse
// of ReferencedSToY. Pseudo-waves: with W = Z·G·Y·G⁻¹, S = (I − W)(I + W)⁻¹;
// power waves: with V = F·Y·F⁻¹, S = (I − Z*·V)(I + Z·V)⁻¹.
class ReferencedYToS {
 public:
  explicit ReferencedYToS(int N);
  // y and s: rows [1..N²] of per-frequency tables (y[1] is entry (1,1), so
  // y = table[k]); z: [0..N-1], ohms. s may not
  // alias y. Returns what the inversion met (first_singular_point is 1 when
  // I + W was singular; s is then not meaningful).
  ConversionReport convert(const Complex* y, const Complex* z, WaveDefinition definition,
                           Complex* s);

 private:
  int n_;
  ComplexMatrix a_, inverse_, lhs_, product_;
  std::vector<double> roots_, gains_;  // per port: √Re z, √Re z / |z|
};

// LU record: `a` [1..n][1..n] is overwritten by the factors; pivots[j] is the
// row chosen at step j (pivots is allocated 1..n when it holds fewer entries);
// sign starts at 1 and is negated at every row swap.
// Returns false when a row is all zero: then nothing was eliminated, the pivot
// record is filled with the identity (j at j) and `a` is unchanged.
// An exact zero pivot is replaced by 1e-20 + 1e-20j; *zero_pivot tells whether
// that happened.
bool complex_lu_decompose(ComplexMatrix& a, int n, IntVector& pivots, Complex& sign,
                          bool* zero_pivot = nullptr);

// Solves with the factors left by complex_lu_decompose; b [1..n] holds the
// right-hand side on entry and the solution on return.
void complex_lu_solve(const ComplexMatrix& a, int n, const IntVector& pivots, ComplexVector& b);

// y = inverse(a); `a` is destroyed (left holding its LU factors). Returns the
// decomposition's result (false: a row was all zero).
bool complex_matrix_inverse(int n, ComplexMatrix& a, ComplexMatrix& y, bool* zero_pivot = nullptr);

}  // namespace tesk
