/*
 * Evaluates, at one frequency, the basis functions that an entry's real residue parameters
 * multiply. The layout fixes both length and slot order: low-pass, pairs, high-pass, constant;
 * apply_change reads its solution in the same order.
 */
#include "engine/residue_basis.h"

#include <cmath>
#include <complex>

namespace tesk {

namespace {
using cd = std::complex<double>;
}  // namespace

ResidueLayout residue_layout_of(const Macromodel& model) {
  return {model.lp.count, model.bp.count / 2, model.hp.count, model.ap.count > 0};
}

Eigen::VectorXcd residue_basis(const Macromodel& model, const ResidueLayout& layout, double f_hz) {
  Eigen::VectorXcd phi = Eigen::VectorXcd::Zero(layout.size());
  // NaN counts as infinite too.
  const bool infinite = !std::isfinite(f_hz);
  const cd s(0.0, infinite ? 0.0 : kTwoPi * f_hz);
  int at = 0;
  for (int k = 1; k <= layout.lp; ++k, ++at) {
    const Complex p = model.lp.poles[k];
    if (!infinite) phi(at) = 1.0 / (s - cd(p.re, p.im));
  }
  // A conjugate pair r/(s−p) + r̄/(s−p̄) with r = x + jy is x·(a + b) + y·j(a − b).
  for (int q = 1; q <= layout.pairs; ++q, at += 2) {
    // The two slots keep their initial zeros, and the loop header still advances `at`.
    if (infinite) continue;
    // Arrays are 1-based: q = 2 reads pole 3, and its conjugate is formed here, not read from pole
    // 4.
    const Complex p = model.bp.poles[2 * q - 1];
    const cd a = 1.0 / (s - cd(p.re, p.im));
    const cd b = 1.0 / (s - cd(p.re, -p.im));
    phi(at) = a + b;
    phi(at + 1) = cd(0.0, 1.0) * (a - b);
  }
  for (int k = 1; k <= layout.hp; ++k, ++at) {
    const Complex h = model.hp.poles[k];
    // The limit is written out because s is only a placeholder 0 when f is infinite.
    phi(at) = infinite ? cd(1.0) : s / (s - cd(h.re, h.im));
  }
  if (layout.constant) phi(at) = 1.0;
  return phi;
}

}  // namespace tesk
