// The network data set: what the macromodel must reproduce.
#pragma once

#include <string>
#include <vector>

#include "model/storage.h"

namespace tesk {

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
  // The scattering parameters at the same points and in the same layout,
  // normalised to s_references (ohms, one per selected port): the S matrix
  // the engineer judges the model by, and the table the Global method fits
  // in the S domain. Absent (and s_references empty) when no reference is
  // known.
  ComplexMatrix s_table;
  std::vector<double> s_references;
  // What the reader said about the file without refusing it (skipped points,
  // a repeated frequency kept once, a normalisation undone); each names the
  // file. Setup shows them on the status line and the run writes them to the
  // time log.
  std::vector<std::string> notes;

  // Releases everything (nothing when nf = 0); afterwards nf = 0.
  void release() {
    frequencies.reset();
    y_table.reset();
    model_response.reset();
    s_table.reset();
    s_references.clear();
    notes.clear();
    freq_count = 0;
  }
};

}  // namespace tesk
