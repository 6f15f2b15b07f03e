// The curves of the plot panel, in the quantities an engineer reads: for
// entries (i, j) of S or Y, the magnitude in dB, the phase in degrees
// unwrapped along the frequencies, the error |data − model| in dB, and the
// complex values themselves (for a Smith chart of a reflection entry).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// The reference impedance of the S-parameters the panel shows unless told
// another (ohms).
inline constexpr double kPanelReference = 50.0;

struct PanelEntryCurves {
  int port_i = 0;
  int port_j = 0;
  RealVector data_db;      // [1..n] 20·log10 |data|; S: dB, Y: dB re 1 S
  RealVector model_db;     // [1..n] the same of the model
  RealVector error_db;     // [1..n] 20·log10 |data − model|
  RealVector data_phase;   // [1..n] degrees, unwrapped (no jump above 180°)
  RealVector model_phase;  // [1..n] degrees, unwrapped
  ComplexVector data;      // [1..n] the entry itself
  ComplexVector model;     // [1..n]
};

struct PanelCurves {
  char domain = 'S';                   // 'S' or 'Y'
  double reference = kPanelReference;  // ohms, of S
  // The references of S in words when they are not `reference` at every port
  // ("50, 75 Ω", "the file's references"); empty: `reference`.
  std::string reference_text;
  int n = 0;     // points (the data's nf)
  RealVector x;  // [1..n] frequencies, Hz
  std::vector<PanelEntryCurves> entries;
};

// The data table y [1..nf][1..N²] (siemens) in `domain`: a copy for 'Y', the
// S-parameters against `reference` ohms at every port for 'S'.
// `singular_point` gets the first frequency index where the conversion met a
// singular matrix (0: none).
ComplexMatrix domain_table(char domain, int N, const ComplexMatrix& y, int nf,
                           int* singular_point = nullptr, double reference = kPanelReference);

// 20·log10 |x|; −infinity for an exact zero (the plots pass it over).
double decibels(Complex x);

// phase[k] = arg values[k] in degrees, each shifted by a multiple of 360 so
// that it lies within 180 of the one before.
RealVector unwrapped_degrees(const ComplexVector& values, int n);

// The panel's curves of `entries` ((i, j) pairs, 1..N each) for data and model
// response, both already in `domain` ([1..nf][1..N²]), at frequencies [1..nf].
PanelCurves panel_curves(char domain, int N, const ComplexMatrix& data,
                         const ComplexMatrix& response, const ComplexVector& frequencies, int nf,
                         const std::vector<std::pair<int, int>>& entries);

}  // namespace tesk
