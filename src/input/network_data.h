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
// Invariant: the three arrays are present exactly when freq_count != 0; all
// three have freq_count rows; the tables have port_count² columns.
struct NetworkData {
  int port_count = 0;  // N, the number of selected ports
  int freq_count = 0;  // nf
  // Point k as 0 + j·f, f in Hz, in the order of the file.
  ComplexVector frequencies;
  // Row k: the N×N Y matrix (siemens) at point k, row by row; the entry of
  // selection positions i and j is column (i-1)·N + j.
  ComplexMatrix y_table;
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

  // Releases everything (nothing when nf = 0); afterwards nf = 0.
  void release() {
    frequencies.reset();
    y_table.reset();
    model_response.reset();
    notes.clear();
    skipped.clear();
    s_references.reset();
    s_table.reset();
    freq_count = 0;
  }
};

}  // namespace tesk
