// Passivity of a scattering model: bounded-real, the largest singular value
// of S(jω) at most 1 at every frequency and at infinity (S(∞) = D). A stable
// S model is bounded-real exactly when its admittance form is positive-real,
// so the proof can also be had on the exact admittance form
// (scattering_domain.h, passivity_check.h).
//
// Enforcement keeps the poles and changes the residues and D by the
// smallest change of S at the data frequencies (the in-band S error changes
// least) that brings σ_max below 1 − margin at the violations: at a
// frequency with the largest singular triplet (σ, u, v), the change ΔS
// moves σ by Re(uᴴ·ΔS·v) to first order, so each violation gives the linear
// constraint σ + Re(uᴴ·ΔS(jω)·v) ≤ 1 − margin on the residues. The quadratic
// programme is solved through its dual; linearise, solve, check is repeated
// until the exact bounded-real test (check_bounded_real) proves the model
// passive. The constraints sit at a dense sweep's local maxima and at the
// worst point of every band the exact test found.
//
// Frequencies in Hz (0 + j·f), poles in rad/s.
#pragma once

#include <functional>
#include <string>

#include "engine/passivity_check.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

struct BoundedRealSweep {
  double worst = 0.0;     // the largest σ_max met (at infinity too)
  double worst_hz = 0.0;  // where (infinity for S(∞))
  int violations = 0;     // local maxima above 1
};

// σ_max of the model over a dense sweep: 0 Hz to 100 times the highest data
// frequency, finer inside the band and around every pole's resonance, and
// S(∞).
BoundedRealSweep sweep_bounded_real(const Macromodel& s_model, const ComplexVector& frequencies,
                                    int nf);

struct BoundedRealSettings {
  int max_iterations = 30;
  // The caller's limit on how far the model may move: asked after every
  // step (before that step's check), and when it answers true enforcement
  // stops there. Empty: no limit.
  std::function<bool(const Macromodel&)> stop;
};

struct BoundedRealEnforcement {
  bool changed = false;
  bool passive = false;  // proven by the exact test (after.passive)
  bool stopped = false;  // the caller's limit stopped it
  int iterations = 0;
  PassivityReport before;  // the exact test on the model as it came ...
  PassivityReport after;   // ... and as it is now
};

// Makes `s_model` bounded-real in place (see above); at most
// `settings.max_iterations` steps. A model that is not proven passive after
// them, or that the caller's limit stopped, is restored as it came (changed
// false, after == before); so is one with an unstable pole (residues cannot
// help) or whose first proof could not be completed.
BoundedRealEnforcement make_bounded_real(Macromodel& s_model, const ComplexVector& frequencies,
                                         int nf, const BoundedRealSettings& settings = {});

// The largest singular value of the data's S over rows 1..nf.
double largest_data_singular_value(int N, const ComplexMatrix& s_data, int nf);

}  // namespace tesk
