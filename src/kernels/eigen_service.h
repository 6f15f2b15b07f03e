// Eigen-decompositions of small dense real matrices (Eigen 3).
//
// Input: an n×n matrix as n·n doubles in row-major order (entry (i, j),
// 0-based, at i·n + j), the way every caller holds it. It is read, never
// changed.
//
// A note on the order of the input. The program handed its row-major bytes to
// a column-major decomposition for a long time, so what was decomposed was the
// transpose Aᵀ. Nothing a caller reads depends on that: the eigenvalues of Aᵀ
// are those of A, and the symmetric inputs are their own transposes. Here the
// matrix is read as it is meant (A itself); results agree with the transposed
// reading wherever the callers look.
//
// Output layout follows the same habit: eigenvalue i (0-based) at
// eigenvalues[i]; entry j of eigenvector i at eigenvectors[i·n + j], i.e. the
// eigenvectors are the columns of a column-major n×n matrix V, and
// A = V·diag(eigenvalues)·Vᵀ for symmetric A.
//
// Nothing is set up at program start or torn down at its end; every call
// allocates and releases its own work storage, and calls on different data may
// run on several threads at once.
//
// Degenerate input: n <= 0 does nothing. When the decomposition fails (the
// iteration does not converge, or the input holds NaN or infinities) every
// output value is NaN, so that callers see the failure in their own measures;
// nothing is reported.
#pragma once

#include "model/complex.h"

namespace tesk {

// Real symmetric input. Decomposes the symmetric part (A + Aᵀ)/2, which is A
// itself for symmetric input, so rounding-level asymmetry is averaged out and
// both triangles count. Eigenvalues come back in ascending order; the
// eigenvectors are orthonormal. eigenvectors may be nullptr when only the
// eigenvalues are needed (cheaper).
void symmetric_eigen_decomposition(int n, const double* a, double* eigenvalues,
                                   double* eigenvectors);

// Real general (non-symmetric) input: the n eigenvalues, complex in general;
// conjugate pairs come back next to each other, positive imaginary part first.
// The order is otherwise the solver's own.
void general_eigenvalues(int n, const double* a, Complex* eigenvalues);

}  // namespace tesk
