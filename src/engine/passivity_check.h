// Passivity check of a finished admittance macromodel. It reports; it never
// changes the model.
//
// An admittance model Y(s) is passive when
//   1. it is stable: every pole has a negative real part;
//   2. the Hermitian part H(ω) = Y(jω) + Y(jω)ᴴ has no negative eigenvalue at
//      any real frequency, also far outside the data band;
//   3. its s-term E (the all-pass entries' slope, a capacitance matrix) has a
//      positive semi-definite symmetric part. On the jω axis the symmetric part
//      of E adds nothing to H, but a negative one is a negative capacitance: a
//      capacitor connected across the ports makes the network unstable.
//
// Condition 2 is tested in two ways:
//   - grid-free: the frequencies at which an eigenvalue of H crosses zero are
//     the imaginary eigenvalues of a Hamiltonian matrix (or pencil) built from
//     a real state-space form of the model; between two consecutive crossings
//     no eigenvalue changes sign, so one evaluation of H per interval decides
//     it. The matrix has 2·N·(number of poles) rows, and its eigenvalues cost
//     the cube of that, so the test runs only up to a size limit;
//   - on a dense grid from 0 Hz to ten times the highest data frequency, with
//     extra points around every pole's resonance (also beyond that range).
// The mathematics is written out in passivity_check.cpp.
//
// Frequencies in Hz throughout; poles in rad/s as in the model.
#pragma once

#include <string>
#include <vector>

#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// A band of frequencies [low_hz, high_hz] in which H has a negative
// eigenvalue; high_hz is infinity for a band that never ends.
struct PassivityBand {
  double low_hz = 0.0;
  double high_hz = 0.0;
};

struct PassivityReport {
  bool passive = true;

  // Stability: poles with a real part >= 0 (rad/s).
  int unstable_poles = 0;
  // The smallest eigenvalue of the symmetric part of the s-term E (farad);
  // 0 without all-pass entries.
  double slope_min_eigenvalue = 0.0;
  bool negative_slope = false;

  // The grid-free test: whether it ran, the order of its matrix, and the
  // negative bands it found (exact edges). When it did not run (too large, or
  // the eigen-decomposition failed), `bands` are the grid's.
  bool grid_free = false;
  int hamiltonian_size = 0;
  bool used_pencil = false;  // the generalised form (s-term or singular Y(∞))
  std::vector<PassivityBand> bands;

  // The dense grid.
  int grid_points = 0;
  double grid_top_hz = 0.0;
  std::vector<PassivityBand> grid_bands;  // runs of negative grid points
  double grid_share = 0.0;                // share of grid points with a negative eigenvalue
  double grid_worst_eigenvalue = 0.0;     // the smallest eigenvalue on the grid ...
  double grid_worst_frequency_hz = 0.0;   // ... and where

  // Eigenvalues of H above −tolerance count as non-negative: 1e-9 times the
  // largest eigenvalue magnitude of H on the grid (the fit's own noise level;
  // a fitted constant of −1e-12 S where the network's is 0 is no violation),
  // or 1e-12 times the largest at that frequency, whichever is larger. The
  // s-term counts as negative when its admittance at the grid's top frequency
  // is below −tolerance.
  double tolerance = 0.0;

  // The smallest eigenvalue of H met anywhere (grid, interval tests, band
  // searches) and its frequency. Negative exactly when a violation was found.
  double worst_eigenvalue = 0.0;
  double worst_frequency_hz = 0.0;
};

// Largest grid-free matrix order: the eigenvalues of a dense matrix of order
// 500 take about half a second on one core of the 2-core machine this was
// measured on, and the cost grows with the cube of the order (the generalised
// form costs about three times as much, so its limit is lower). A 4-port model
// of order 62 still gets the grid-free test.
inline constexpr int kHamiltonianSizeLimit = 500;
inline constexpr int kPencilSizeLimit = 340;

// Which tests check_passivity runs: all of them, the dense grid alone, or the
// grid and then the rest only when the grid finds the model passive. The grid
// alone costs no eigenvalues of a matrix of the model's size; a violation it
// finds is real, but it can miss a narrow one between its points, so only the
// full check proves a model passive. kGridFirst gives the grid's report when
// it finds the model not passive, else the full check's.
enum class PassivityTests { kAll, kGridOnly, kGridFirst };

// Checks `model` (N = model.port_count). `frequencies[1..nf]` are the data
// frequencies (0 + j·f, Hz): the grid runs to ten times the highest one.
// nf < 1 uses the poles alone to place the grid.
PassivityReport check_passivity(const Macromodel& model, const ComplexVector& frequencies, int nf,
                                PassivityTests tests = PassivityTests::kAll);

// The eigenvalues of H(ω) = Y(jω) + Y(jω)ᴴ at f_hz, ascending, N of them.
std::vector<double> hermitian_part_eigenvalues(const Macromodel& model, double f_hz);

// One line: "passive" or "not passive (...)" with the reason, the worst
// eigenvalue and its frequency, and the negative bands.
std::string passivity_verdict(const PassivityReport& report);

// Several lines for reports: the verdict, which tests ran, the bands and the
// grid's share.
std::string passivity_details(const PassivityReport& report);

}  // namespace tesk
