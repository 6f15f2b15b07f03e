// What a fitting kernel is given: the sampled table it fits, which groups of
// poles it keeps, and which residues it floors towards passivity. The plan
// file's letters and the options' switches are translated into these once,
// where they are read; the kernels see no letters.
#pragma once

#include "model/storage.h"

namespace tesk {

// The table a kernel fits: values[1..samples][1..ports²] (row k the ports×ports
// matrix at sample k, row by row) at frequencies[1..samples] (0 + j·f, Hz).
// A view: it owns nothing and lives no longer than the two arrays.
struct SampledTarget {
  int ports = 0;
  int samples = 0;
  const ComplexMatrix& values;
  const ComplexVector& frequencies;
  // Whether the table is a scattering matrix. Its pole relocation then
  // weighs every entry (i, j) instead of the diagonal alone: an admittance's
  // poles all show on its diagonal, but a scattering matrix can hold a
  // resonance almost only in its transmission entries (a hybrid's matched
  // ports have S_ii near zero), which the diagonal would leave unrelocated.
  // And S is bounded at infinite frequency: the relocation's numerator has
  // no s-term, which would let σ·S grow like s and pull the poles towards
  // what the data do not hold.
  bool scattering = false;
};

// Which groups of the model a fit keeps (low-pass, band-pass, high-pass,
// all-pass); a group left out ends empty.
struct GroupSelection {
  bool low_pass = true;
  bool band_pass = true;
  bool high_pass = true;
  bool all_pass = true;

  bool any() const { return low_pass || band_pass || high_pass || all_pass; }
};

// Which residues the pole-by-pole passivity correction floors, and the floor
// λ_min of the eigenvalues of their symmetric real parts.
struct PassivityCorrection {
  bool low_pass = false;
  bool band_pass = false;
  bool high_pass = false;
  bool constant = false;  // the all-pass constant D
  bool slope = false;     // the all-pass s-term E
  double floor = 0.0;

  // Every part corrected, floor 0: what the band-by-band methods ask for.
  static PassivityCorrection all() { return {true, true, true, true, true, 0.0}; }
  bool any() const { return low_pass || band_pass || high_pass || constant || slope; }
};

// One run of the pole-relocation kernel: `poles` starting poles relocated
// `iterations` times, the groups it keeps, the correction after every
// residue fit.
struct RelocationOptions {
  int poles = 0;
  int iterations = 0;
  GroupSelection groups;
  PassivityCorrection correction;
};

}  // namespace tesk
