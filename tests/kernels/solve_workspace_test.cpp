// Kept solve buffers: a workspace made while a keeper lives reuses the
// buffers of the one before it, but never what they held.
#include "kernels/solve_workspace.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernels/least_squares.h"
#include "support/known_model.h"

namespace tesk {
namespace {

// The residues of a fit of `known`'s response on its own poles.
Macromodel fitted_residues(const testing::KnownModel& known, const ComplexVector& frequencies) {
  Macromodel model;
  model.port_count = known.N;
  for (int g = 0; g < 4; ++g) copy_group(known.N, known.model.group(g), model.group(g));
  identify_residues({known.N, known.nf, known.response, frequencies}, model);
  return model;
}

bool same_residues(const Macromodel& a, const Macromodel& b, int N) {
  for (int g = 0; g < 4; ++g) {
    const PoleGroup& x = a.group(g);
    const PoleGroup& y = b.group(g);
    if (x.count != y.count) return false;
    for (int p = 1; p <= x.count; ++p) {
      if (std::memcmp(x.residues[p] + 1, y.residues[p] + 1, sizeof(Complex) * N * N) != 0) {
        return false;
      }
    }
  }
  return true;
}

// The same frequency vector (same address) with other values, the same
// poles: a factorisation carried over from the first fit would match its key
// and give the second fit the wrong basis. The kept fit must equal a fit
// without a keeper, and the first fit must still recover the true residues.
TEST(KeptSolveBuffers, ANewWorkspaceNeverReusesAnOldFactorisation) {
  const testing::KnownModel known = testing::make_known_model(3, 8, 60, 0.01, 1.0, 3);
  ComplexVector frequencies = fcvector(1, known.nf);
  for (int k = 1; k <= known.nf; ++k) frequencies[k] = known.frequencies[k];
  Macromodel first;
  Macromodel kept;
  {
    const KeptSolveBuffers keeper;
    first = fitted_residues(known, frequencies);
    for (int k = 1; k <= known.nf; ++k) frequencies[k].im *= 1.5;
    kept = fitted_residues(known, frequencies);
  }
  const Macromodel fresh = fitted_residues(known, frequencies);
  EXPECT_TRUE(same_residues(kept, fresh, known.N));
  for (int p = 1; p <= known.model.bp.count; ++p) {
    for (int e = 1; e <= known.N * known.N; ++e) {
      const Complex truth = known.model.bp.residues[p][e];
      EXPECT_NEAR(first.bp.residues[p][e].re, truth.re, 1e-9 * (1.0 + std::abs(truth.re)));
      EXPECT_NEAR(first.bp.residues[p][e].im, truth.im, 1e-9 * (1.0 + std::abs(truth.im)));
    }
  }
}

}  // namespace
}  // namespace tesk
