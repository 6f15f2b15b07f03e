// An analytic band-pass filter of three resonators in a 50 Ω system: a shunt
// L‖C at each port and a series L–C between the ports, every inductor with an
// optional series resistance. Its admittance matrix is known in closed form,
// so fits of it are judged against the truth and not against another fit.
//
//   Y_shunt(s)  = 1/(R + s·Ls) + s·Cs
//   Y_series(s) = 1/(R + s·Lm + 1/(s·Cm))
//   Y11 = Y22 = Y_shunt + Y_series,  Y12 = Y21 = −Y_series
//
// Element values from a prototype g = 1, 2, 1 with centre f0 and bandwidth bw
// (ω0 = 2π·f0): Ls = 50·(bw/f0)/ω0, Cs = 1/(ω0²·Ls), Lm = 2·50/(ω0·bw/f0),
// Cm = 1/(ω0²·Lm), each rounded to four significant digits as a part list
// gives them (490 MHz: 4.972 nH, 21.22 pF, 106.1 nH, 0.9943 pF). The rounding
// also keeps the lossless resonances off the sample grid: at an exact
// resonance Y is infinite and S has the eigenvalue −1. The true admittance model has order 3: one
// real pole (at DC without loss, at −R/Ls with it), the pair of the series resonator, and the
// s-term of the shunt capacitors.
#pragma once

#include <string>

#include "model/storage.h"

namespace tesk::testing {

struct BandpassFilter {
  const char* name;    // file stem, e.g. "filter_490MHz_lossless"
  double f0;           // design centre, Hz
  double bandwidth;    // Hz
  double resistance;   // Ω in series with every inductor
  double f_max;        // last sample frequency, Hz (the first is f_min)
  double f_min = 1e6;  // first sample frequency, Hz
  // false: the element values exactly as designed, not rounded to four
  // digits, so that every resonator resonates at f0 itself (within the
  // rounding of doubles): with f0 on the sample grid, a lossless filter's
  // series resonance falls on a sample.
  bool rounded = true;
};

// The four filters of the accuracy table: 490 MHz / 150 MHz lossless, with
// 0.5 Ω and with 2 Ω, up to 1 GHz; 1 GHz / 200 MHz lossless up to 2 GHz.
inline constexpr BandpassFilter kBandpassFilters[] = {
    {"filter_490MHz_lossless", 490e6, 150e6, 0.0, 1e9},
    {"filter_490MHz_0.5ohm", 490e6, 150e6, 0.5, 1e9},
    {"filter_490MHz_2ohm", 490e6, 150e6, 2.0, 1e9},
    {"filter_1GHz_lossless", 1e9, 200e6, 0.0, 2e9},
};

inline constexpr int kFilterSamples = 1000;
inline constexpr double kFilterFirstFrequency = 1e6;
inline constexpr double kFilterReference = 50.0;

struct FilterData {
  int nf = 0;
  ComplexVector frequencies;  // [1..nf], 0 + j·f, Hz, 1 MHz..f_max linear
  ComplexMatrix y;            // [1..nf][1..4], siemens
  ComplexMatrix s;            // [1..nf][1..4], 50 Ω
};

// The filter sampled at nf linear frequencies from f_min to f_max.
FilterData sample_filter(const BandpassFilter& filter, int nf = kFilterSamples);

// The 2×2 admittance of the filter at s = jω (row-major: Y11, Y12, Y21, Y22).
void filter_admittance(const BandpassFilter& filter, double f, Complex y[4]);

// Writes the S-parameters as a Touchstone 1 file "# Hz S MA R 50"; false with
// `reason` when the file cannot be written.
bool write_filter_touchstone(const std::string& path, const FilterData& data, std::string* reason);

}  // namespace tesk::testing
