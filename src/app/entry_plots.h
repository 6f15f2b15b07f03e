// The curves of the batch plots: for one entry Y(i,j) of the data and of a
// model, the magnitudes and phases over the data's frequencies and the
// magnitude of their difference (the error curve).
#pragma once

#include <string>

#include "model/storage.h"

namespace tesk {

struct EntryPlotData {
  int n = 0;  // points (the data's nf); 0: nothing to draw
  int port_i = 0;
  int port_j = 0;
  RealVector x;                     // [1..n] frequencies, Hz
  RealVector data_magnitude;        // [1..n] |Y_data(i,j)|, S
  RealVector model_magnitude;       // [1..n] |Y_model(i,j)|, S
  RealVector difference_magnitude;  // [1..n] |Y_data(i,j) − Y_model(i,j)|, S
  RealVector data_phase;            // [1..n] arg Y_data(i,j), degrees in [−180, 180]
  RealVector model_phase;           // [1..n] arg Y_model(i,j), degrees in [−180, 180]
};

// Fills `plot` for entry (i, j) (1..N each) from the data and the model
// response, both [1..nf][1..N²] (position (i−1)·N + j), at frequencies
// [1..nf] (Hz in the imaginary part). Reallocates the curves; nf = 0 leaves
// an empty plot.
void fill_entry_plot(int N, const ComplexMatrix& data, const ComplexMatrix& response,
                     const ComplexVector& frequencies, int nf, int i, int j, EntryPlotData& plot);

// The name, without extension, of the files of entry (i, j) made from the
// base name of a model's files: `base` cut at the last '.' of its file name,
// then "_<domain><i>_<j>" ("out/board_Allof4.s4p", 1, 12 gives
// "out/board_Allof4_Y1_12"; with domain 'S', "out/board_Allof4_S1_12").
std::string entry_file_stem(const std::string& base, int i, int j, char domain = 'Y');

}  // namespace tesk
