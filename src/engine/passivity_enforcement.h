// Passivity enforcement of a finished admittance macromodel, and the
// passivity of the data it was fitted to.
//
// The model's poles stay where they are; only its residues and its constant D
// change (and the s-term E loses its antisymmetric part and the negative
// eigenvalues of its symmetric part), by the
// smallest change of the response at the data frequencies that makes the
// Hermitian part H(ω) = Y(jω) + Y(jω)ᴴ non-negative at every ω ≥ 0 with a
// small margin. Proof is always check_passivity (passivity_check.h): the
// grid-free test where it is affordable and the dense grid.
//
// The method (iterative residue perturbation, linearised constraints,
// quadratic programme solved through its dual) is written out in
// passivity_enforcement.cpp. Frequencies in Hz; the admittance in siemens.
#pragma once

#include <string>

#include "engine/passivity_check.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// What a run does about the passivity of its model.
enum class PassivityMode {
  kEnforce,  // check, and enforce when the data are passive and the model is not
  kCheck,    // check and report only
  kOff,      // neither
};

// ---- the data ---------------------------------------------------------------

// Data whose Hermitian part has a smallest eigenvalue above −kDataNoiseFraction
// times the largest 2‖Y‖₂ met over all samples (the bound of H's eigenvalues)
// count as passive. Passive structures measured with a network analyser or simulated
// stay well inside it (the shared measured and simulated passive files reach
// at most −1.4e-5 of it; a vector network analyser's trace noise and
// calibration residue are around −60 dB of full scale, 1e-3; a lossless filter
// written with 11 digits, −4e-10 where H's own eigenvalues are of that size),
// while an active device (an amplifier, a transistor) has eigenvalues of the
// order of its gain, far below.
inline constexpr double kDataNoiseFraction = 1e-3;

struct DataPassivity {
  bool passive = true;
  double worst_eigenvalue = 0.0;    // smallest eigenvalue of H over the samples (S)
  double worst_frequency_hz = 0.0;  // ... and where
  double largest_magnitude = 0.0;   // largest 2‖Y‖₂ over the samples (S)
};

// Reads data[1..nf][1..N²] at frequencies[1..nf]; nf < 1 or N < 1: passive.
DataPassivity check_data_passivity(int N, const ComplexMatrix& data,
                                   const ComplexVector& frequencies, int nf);

// "passive (worst eigenvalue ... at ... Hz, ... of the largest)" or
// "data not passive: worst eigenvalue ... at ... Hz".
std::string data_passivity_text(const DataPassivity& data);

// ---- the model --------------------------------------------------------------

struct EnforcementSettings {
  // Iterations of linearise, solve, check, over all attempts. The heaviest
  // out-of-band weight gets what the two lighter attempts (8 each) leave: on
  // measured 4-ports fitted with 130 to 160 poles it needed 12 to 22.
  int max_iterations = 40;
  // Every eigenvalue of H is lifted to at least this fraction of the largest
  // eigenvalue magnitude of H on the check's grid: ten times the check's own
  // tolerance, so that rounding in a writer or a simulator does not undo it.
  double margin_fraction = 1e-8;
};

enum class EnforcementOutcome {
  kAlreadyPassive,  // nothing changed
  kEnforced,        // changed, and the check proves it passive
  kFailed,          // the iteration limit (or no usable constraint): not passive
  kUnstable,        // an unstable pole: residues cannot help; nothing changed
};

struct EnforcementResult {
  EnforcementOutcome outcome = EnforcementOutcome::kAlreadyPassive;
  PassivityReport before;
  PassivityReport after;  // the final check (== before when nothing changed)
  int iterations = 0;
};

// Makes `model` passive (see the top of this file). `frequencies[1..nf]` are
// the data frequencies: the change of the response there is what is kept
// small (every sample and every entry weighted alike, as the relative RMS
// error weighs them), and the check's grid is placed by them. The model is
// overwritten only by changes of residues, of the all-pass constant and of
// the all-pass slope; on kUnstable and kAlreadyPassive it is not touched, and
// on kFailed it is restored to the input (result.after is then result.before).
EnforcementResult make_passive(Macromodel& model, const ComplexVector& frequencies, int nf,
                               const EnforcementSettings& settings = {});

// One line for the status line, the summary and the time log: the check's
// verdict (passivity_verdict) when nothing was changed, "passive (proven)
// after enforcement (N iterations)", or, when enforcement failed, the first
// check's verdict with " after N iterations of enforcement" before its colon
// ("not passive after 40 iterations of enforcement: 2 bands ...").
std::string enforcement_verdict(const EnforcementResult& result);

}  // namespace tesk
