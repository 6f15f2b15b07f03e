// A one-port whose passivity bands follow from Re Y(jω) in closed form:
// Y(s) = d + c/(s − p) + c/(s − p̄), p = −α + jβ, c = −2·d·α < 0. The
// resonance (Q = β / (2α) = 500 at 3 GHz) pulls Re Y below zero in a band
// about 2α wide around β: Re Y(jω) = d + c·α·(1/(α² + (ω − β)²) +
// 1/(α² + (ω + β)²)), and H = Y + Yᴴ = 2 Re Y.
#pragma once

#include <numbers>

#include "model/macromodel.h"
#include "support/hand_model.h"

namespace tesk::testing {

struct ResonanceOnePort {
  static constexpr double kTwoPi = 2.0 * std::numbers::pi;
  static constexpr double kConstant = 0.02;                           // d, siemens
  static constexpr double kResonanceHz = 3e9;                         // β / 2π
  static constexpr double kDamping = kTwoPi * kResonanceHz / 1000.0;  // α, rad/s
  static constexpr double kResidue = -2.0 * kConstant * kDamping;     // c

  static Macromodel model() {
    Macromodel m;
    m.port_count = 1;
    m.bp = hand_band_pass(1, {{{-kDamping, kTwoPi * kResonanceHz}, {{kResidue, 0.0}}}});
    m.ap = hand_group(1, {{{0.0, 0.0}, {{kConstant, 0.0}}}});
    return m;
  }

  static double real_part(double f_hz) {
    const double w = kTwoPi * f_hz;
    const double beta = kTwoPi * kResonanceHz;
    const double a2 = kDamping * kDamping;
    return kConstant +
           kResidue * kDamping *
               (1.0 / (a2 + (w - beta) * (w - beta)) + 1.0 / (a2 + (w + beta) * (w + beta)));
  }

  // The zero of real_part between lo and hi (opposite signs), by bisection.
  static double edge(double lo, double hi) {
    const bool lo_negative = real_part(lo) < 0.0;
    for (int k = 0; k < 200; ++k) {
      const double mid = 0.5 * (lo + hi);
      if ((real_part(mid) < 0.0) == lo_negative) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    return 0.5 * (lo + hi);
  }

  // The band where Re Y < 0: about β ± α.
  static double band_low() {
    const double alpha_hz = kDamping / kTwoPi;
    return edge(kResonanceHz - 3.0 * alpha_hz, kResonanceHz);
  }
  static double band_high() {
    const double alpha_hz = kDamping / kTwoPi;
    return edge(kResonanceHz, kResonanceHz + 3.0 * alpha_hz);
  }
};

}  // namespace tesk::testing
