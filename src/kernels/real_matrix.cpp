/*
 * Computes square matrix products and transposes into the caller's result, reusing its storage
 * when the size already fits.
 */
#include "kernels/real_matrix.h"

namespace tesk {

namespace {
// Old entries survive when the size matches, so callers must assign every one.
void make_square(int N, RealMatrix& result) {
  if (result.rows() != N || result.cols() != N) result = matrix(1, N, 1, N);
}
}  // namespace

void real_matrix_product(int N, const RealMatrix& A, const RealMatrix& B, RealMatrix& result) {
  make_square(N, result);
  for (int i = 1; i <= N; ++i) {
    for (int j = 1; j <= N; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= N; ++k) sum += A[i][k] * B[k][j];
      result[i][j] = sum;
    }
  }
}

void real_matrix_transpose(int N, const RealMatrix& A, RealMatrix& result) {
  make_square(N, result);
  // Were result A itself, entry (2, 1) would read the already overwritten (1, 2).
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) result[i][j] = A[j][i];
}

}  // namespace tesk
