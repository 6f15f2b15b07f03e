// The live view's curves: one number per data frequency for the data and for
// the current model, the sum over all N² entries of log10 |Y|².
#pragma once

#include "model/storage.h"

namespace tesk {

struct LiveViewData {
  int n = 0;               // points (the data's nf); 0: nothing to draw
  char data_kind = 'B';    // fixed: real and imaginary parts together
  char plot_kind = 'L';    // fixed: logarithm
  RealVector x;            // [1..n] frequencies, Hz
  RealVector data_curve;   // [1..n] response_sum_curve of the data, mode 'L'
  RealVector model_curve;  // [1..n] the same of a model response

  // Zero curves of n points (none when n = 0).
  void prepare(int points) {
    n = points;
    x = vector(1, points);
    data_curve = vector(1, points);
    model_curve = vector(1, points);
  }
  void release() {
    x.reset();
    data_curve.reset();
    model_curve.reset();
    n = 0;
  }
};

}  // namespace tesk
