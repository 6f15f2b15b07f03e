// The s-term E of an admittance model, Y(s) = ... + s·E: the slopes of its
// all-pass entries, a capacitance matrix in farad. A passive model's E has a
// positive semi-definite symmetric part (a negative eigenvalue is a negative
// capacitance across the ports) and no antisymmetric part (on the jω axis it
// adds jω(E − Eᵀ) to the Hermitian part, whose eigenvalues then come in ±
// pairs growing with ω).
#pragma once

#include <Eigen/Dense>

#include "model/macromodel.h"

namespace tesk {

// The sum of the all-pass entries' slope matrices (farad), N×N; zero
// without all-pass entries.
Eigen::MatrixXd slope_matrix(const Macromodel& model);

// The nearest passive s-term to E: its symmetric part with the negative
// eigenvalues set to zero, symmetric to the last bit. A symmetric part
// without a negative eigenvalue is returned exactly as 0.5·(E + Eᵀ) (its
// rebuilt form would differ by rounding, which would count as a change).
Eigen::MatrixXd passive_slope(const Eigen::MatrixXd& e);

}  // namespace tesk
