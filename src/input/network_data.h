// The network data set: what the macromodel must reproduce.
#pragma once

#include <string>
#include <vector>

#include "kernels/parameter_conversion.h"
#include "model/storage.h"

namespace tesk {

// A point of the file that has no row in the Y table: its admittance matrix
// does not exist, or its conversion to Y loses more digits than the file's
// values carry. The S data of such a point are still valid data.
struct SkippedPoint {
  double frequency = 0.0;  // Hz
  double condition = 0.0;  // condition number of the matrix inverted (infinity: singular)
  std::string reason;      // why, in words, for the user
};

// Y-parameters of the selected ports at every frequency point of the file,
// plus the model evaluated at the same points.
//
// Invariant: frequencies and model_response are present exactly when
// freq_count != 0, and so is y_table unless has_y is false; all have
// freq_count rows; the tables have port_count² columns.
struct NetworkData {
  int port_count = 0;  // N, the number of selected ports
  int freq_count = 0;  // nf
  // Point k as 0 + j·f, f in Hz, in the order of the file.
  ComplexVector frequencies;
  // Row k: the N×N Y matrix (siemens) at point k, row by row; the entry of
  // selection positions i and j is column (i-1)·N + j. Empty when has_y is
  // false.
  ComplexMatrix y_table;
  // False for S data without an admittance matrix at some point (an ideal
  // junction, an ideal through): y_table is then empty, s_table holds every
  // point, without_y names the points without Y, and the data can be fitted
  // (and judged) in S only. model_response then holds the model's S.
  bool has_y = true;
  std::vector<SkippedPoint> without_y;
  // The macromodel at the same points and in the same layout.
  ComplexMatrix model_response;
  // What the reader said about the file without refusing it (skipped points,
  // a repeated frequency kept once, a normalisation undone); each names the
  // file. Setup shows them on the status line and the run writes them to the
  // time log.
  std::vector<std::string> notes;
  // The points left out of the Y data, in file order (each also has a note).
  std::vector<SkippedPoint> skipped;
  // The S view of the same points, for the S error figures. The reference
  // impedance of every selected port at every kept point, [1..nf][1..N]
  // (ohms): the file's own for S data, its R for Y and Z data; empty means
  // 50 Ω for every port.
  ComplexMatrix s_references;
  WaveDefinition wave_definition = WaveDefinition::kPseudo;
  // The file's own S of the kept points [1..nf][1..N²], when the file holds S
  // and every port is selected; otherwise empty as read (a selection of ports
  // is another network: the others are shorted in Y, so its S is that of its
  // Y), and the run's setup stores that Y converted here once.
  ComplexMatrix s_table;

  // The table the model is fitted to, shown and compared with: Y, or the
  // file's S when the data have no Y (then the model is in S too).
  const ComplexMatrix& fitted_table() const { return has_y ? y_table : s_table; }

  // Releases everything (nothing when nf = 0); afterwards nf = 0.
  void release() {
    frequencies.reset();
    y_table.reset();
    model_response.reset();
    notes.clear();
    skipped.clear();
    has_y = true;
    without_y.clear();
    s_references.reset();
    s_table.reset();
    freq_count = 0;
  }
};

}  // namespace tesk
