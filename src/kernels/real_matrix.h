// Products and transposes of square real matrices in the 1-based storage
// (RealMatrix, entries [1..N][1..N]).
#pragma once

#include "model/storage.h"

namespace tesk {

// result[i][j] = Σ_{k=1..N} A[i][k]·B[k][j], summed from 0.0 in increasing k.
// result is (re)allocated as N×N when it is not that size already; it must not
// be A or B.
void real_matrix_product(int N, const RealMatrix& A, const RealMatrix& B, RealMatrix& result);

// result[i][j] = A[j][i]; result is (re)allocated as for the product and must
// not be A.
void real_matrix_transpose(int N, const RealMatrix& A, RealMatrix& result);

}  // namespace tesk
