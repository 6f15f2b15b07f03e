// The smallest and the largest eigenvalue of a Hermitian matrix, without the
// others.
//
// The passivity checks need, at thousands of frequencies, only the smallest
// eigenvalue of H = Y + Yᴴ (is it negative?) and its largest magnitude (the
// scale the smallest is judged against). A full eigenvalue solver reduces H
// to a real symmetric tridiagonal T by Householder reflections and then runs
// QR steps on T until every eigenvalue has converged; here T's two outer
// eigenvalues are found by bisection on Sturm counts instead (the count of
// eigenvalues of T below x is the count of negative pivots of the LDLᵀ
// factorisation of T − xI), which costs O(n) per halving. The reduction is
// Eigen's, as the full solver does it (scaled by the largest entry first),
// and the bisection ends when the bracket is below 2ε of its own magnitude
// or below ε·‖T‖, so the result is as accurate as the full solver's: to
// within a few ε·‖H‖ absolutely.
#pragma once

#include "kernels/eigen_types.h"

namespace tesk {

struct EigenvalueRange {
  double lowest = 0.0;
  double highest = 0.0;
};

// The smallest and largest eigenvalue of the Hermitian n × n matrix h (its
// lower triangle is read). n = 0 gives 0 and 0; a value that is not finite
// gives NaN for both.
EigenvalueRange extreme_eigenvalues(const Eigen::MatrixXcd& h);

// The largest singular value of a: the square root of the largest eigenvalue
// of aᴴa, to within a few ε·σmax (the passivity of a scattering matrix is
// judged by σmax against 1, at thousands of frequencies, where a full
// singular value decomposition costs several times as much). An entry that
// is not finite gives NaN.
double largest_singular_value(const Eigen::MatrixXcd& a);

}  // namespace tesk
