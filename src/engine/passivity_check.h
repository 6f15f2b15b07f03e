// Passivity check of a finished admittance macromodel (or, bounded-real, of a
// scattering one). It reports; it never changes the model.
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
//     it. The matrix has twice as many rows as the realisation has states (a
//     real pole's residue rank, twice a pair's); small ones are decomposed
//     densely; for large ones a certified frequency sweep bounds the change
//     of the smallest eigenvalue of H between its points and brackets every
//     crossing, with shift-and-invert Arnoldi along the imaginary axis
//     behind it (passivity_hamiltonian.h). Only this test proves a model
//     passive;
//   - on a dense grid from 0 Hz to ten times the highest data frequency, with
//     extra points around every pole's resonance (also beyond that range).
// The mathematics is written out in passivity_check.cpp.
//
// Frequencies in Hz throughout; poles in rad/s as in the model.
#pragma once

#include <string>
#include <vector>

#include "engine/passivity_hamiltonian.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// A band of frequencies [low_hz, high_hz] in which the model is not passive
// (H has a negative eigenvalue; for a scattering model S has a singular value
// above one); high_hz is infinity for a band that never ends.
struct PassivityBand {
  double low_hz = 0.0;
  double high_hz = 0.0;
  double worst_value = 0.0;  // the smallest eigenvalue of H (or 1 − σmax of S) in it ...
  double worst_hz = 0.0;     // ... and where
};

struct PassivityReport {
  // Proven passive: the grid-free test completed and nothing failed. False
  // both for a model shown not passive and for one whose proof could not be
  // completed (then `unproven` says why and nothing else was found).
  bool passive = true;
  std::string unproven;

  // A scattering model tested as bounded-real: every value below is then
  // 1 − (the largest singular value of S) in place of the smallest
  // eigenvalue of H, and the s-term counts as unbounded.
  bool scattering = false;

  // Stability: poles with a real part >= 0 (rad/s).
  int unstable_poles = 0;
  // The smallest eigenvalue of the symmetric part of the s-term E (farad);
  // 0 without all-pass entries.
  double slope_min_eigenvalue = 0.0;
  bool negative_slope = false;

  // The grid-free test: whether it completed, the order of its matrix, and
  // the negative bands it found (exact edges). When it did not complete,
  // `bands` are the grid's.
  bool grid_free = false;
  int hamiltonian_size = 0;
  bool used_pencil = false;  // the generalised form (s-term or singular Y(∞))
  bool structured = false;   // not a dense decomposition: the sweep or Arnoldi
  bool swept = false;        // the certified frequency sweep decided it
  int sweep_points = 0;      // its evaluations
  int shifts = 0;            // Arnoldi shifts (when the sweep could not finish)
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
  // is below −tolerance. For a scattering model: 1e-9.
  double tolerance = 0.0;

  // The smallest eigenvalue of H met anywhere (grid, interval tests, band
  // searches) and its frequency. Negative exactly when a violation was found.
  double worst_eigenvalue = 0.0;
  double worst_frequency_hz = 0.0;
};

// Which tests check_passivity runs: all of them, the dense grid alone, or the
// grid and then the rest only when the grid finds the model passive. The grid
// alone costs no eigenvalues of a matrix of the model's size; a violation it
// finds is real, but it can miss a narrow one between its points, so only the
// full check proves a model passive. kGridFirst gives the grid's report when
// it finds the model not passive, else the full check's.
enum class PassivityTests { kAll, kGridOnly, kGridFirst };

// Checks the admittance model `model` (N = model.port_count) as positive-real.
// `frequencies[1..nf]` are the data frequencies (0 + j·f, Hz): the grid runs
// to ten times the highest one. nf < 1 uses the poles alone to place the grid.
// `route`: how the grid-free test finds its crossings (automatic by size).
PassivityReport check_passivity(const Macromodel& model, const ComplexVector& frequencies, int nf,
                                PassivityTests tests = PassivityTests::kAll,
                                ExactRoute route = ExactRoute::kAutomatic);

// Checks the scattering model `s_model` (S residues in the same record) as
// bounded-real: the largest singular value of S(jω) at most one at every
// frequency and at infinity (no s-term). The report's values are 1 − σmax,
// its bands those where σmax > 1.
PassivityReport check_bounded_real(const Macromodel& s_model, const ComplexVector& frequencies,
                                   int nf, PassivityTests tests = PassivityTests::kAll,
                                   ExactRoute route = ExactRoute::kAutomatic);

// The eigenvalues of H(ω) = Y(jω) + Y(jω)ᴴ at f_hz, ascending, N of them.
std::vector<double> hermitian_part_eigenvalues(const Macromodel& model, double f_hz);

// What a passivity verdict is about, at every frequency of `f_hz` (Hz): the
// smallest eigenvalue of H(ω) = Y(jω) + Y(jω)ᴴ (siemens) of an admittance
// model, or, `scattering`, the largest singular value of S(jω) of a
// scattering one. NaN where the response is not finite. On all kernel threads.
std::vector<double> passivity_curve_values(const Macromodel& model, const std::vector<double>& f_hz,
                                           bool scattering);

// One line, the words every front end shows: "passive (proven)",
// "not passive: ..." with the reasons and the bands (from, to, the worst
// value and where), or "passivity unproven: <why>".
std::string passivity_verdict(const PassivityReport& report);

// Several lines for reports: the verdict, which tests ran, the bands and the
// grid's share.
std::string passivity_details(const PassivityReport& report);

}  // namespace tesk
