// Operations on response tables [1..rows][1..N²] (one row per frequency, one
// column per port pair): slices, data minus model, the error norm by which
// every fitting decision is taken, and the single-entry curves of the plots.
#pragma once

#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// destination[k - lo + 1] = frequencies[k], k = lo..hi (destination preallocated).
void copy_frequency_slice(const ComplexVector& frequencies, ComplexVector& destination, int lo,
                          int hi);
// destination[k - lo + 1][m] = data[k][m], k = lo..hi, m = 1..N².
void copy_data_slice(int N, const ComplexMatrix& data, ComplexMatrix& destination, int lo, int hi);
// Both in one pass (also used on pole groups: poles and residue rows).
void copy_slice(int N, const ComplexVector& frequencies, const ComplexMatrix& data,
                ComplexVector& destination_frequencies, ComplexMatrix& destination_data, int lo,
                int hi);
// B := B - A over rows 1..rows.
void subtract_response(int N, const ComplexMatrix& a, ComplexMatrix& b, int rows);
// 'M': sqrt of Σ|x|²; 'L': sqrt of Σ log10|x|²; other modes or rows < 1: 0.
double response_norm(int N, const ComplexMatrix& response, int rows, char mode);
// ‖data - model‖ over rows lo..hi divided by n·N² (n = hi - lo + 1; the count
// itself, not its square root).
double model_error(int N, const ComplexMatrix& data, const ComplexVector& frequencies,
                   const Macromodel& model, int lo, int hi);
// The largest Frobenius norm of one row; a NaN row makes the result NaN.
double peak_frobenius_norm(int N, const ComplexMatrix& response, int rows);
// Per row: abscissa = f in Hz, sums = Σ|x|² ('M') or Σ log10|x|² ('L').
void response_sum_curve(int N, const ComplexMatrix& response, const ComplexVector& frequencies,
                        int rows, RealVector& sums, RealVector& abscissa, char mode);
// The curve of port pair (i, j): part 'R', 'I' or 'B', scale 'N', 'M' or 'L'.
void entry_curve(int N, const ComplexMatrix& response, const ComplexVector& frequencies, int rows,
                 int i, int j, RealVector& values, RealVector& abscissa, char part, char scale);
// The same curve of A - B.
void entry_difference_curve(int N, const ComplexMatrix& a, const ComplexMatrix& b,
                            const ComplexVector& frequencies, int rows, int i, int j,
                            RealVector& values, RealVector& abscissa, char part, char scale);

}  // namespace tesk
