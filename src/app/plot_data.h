// What the plot window draws: one entry Y_ij of the data and of the model over
// the whole frequency list, and their difference.
#pragma once

#include "model/storage.h"

namespace tesk {

struct PlotData {
  int n = 0;  // points (the data's nf); 0: nothing to draw
  int port_i = 0;
  int port_j = 0;
  char data_kind = 'B';         // 'R' real, 'I' imaginary, 'B' both (|x|²)
  char plot_kind = 'L';         // 'N' as is, 'M' magnitude, 'L' log10
  RealVector x;                 // [1..n] frequencies, Hz
  RealVector data_curve;        // [1..n] entry_curve of the data
  RealVector model_curve;       // [1..n] entry_curve of the model response
  RealVector difference_curve;  // [1..n] entry_difference_curve, data minus model
};

}  // namespace tesk
