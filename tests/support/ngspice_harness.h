// Netlists judged by ngspice: an AC sweep of a subcircuit with one port
// driven at a time gives the admittance matrix the netlist really realises.
#pragma once

#include <string>

#include "model/storage.h"
#include "support/test_support.h"

namespace tesk::testing {

bool ngspice_available();

// An "ac dec" sweep: points per decade, first and last frequency (Hz).
struct SweepRange {
  int per_decade = 5;
  double f_start = 1;
  double f_stop = 1;
};

struct Sweep {
  ComplexVector frequencies;  // 0 + j·f, f in Hz
  ComplexMatrix y;            // [1..nf][1..N²], row-major (i, k) → (i − 1)·N + k
  int nf = 0;                 // 0 when ngspice produced nothing readable
};

// Simulates the N-port subcircuit `subcircuit` of the netlist file
// `netlist_path` in the folder `dir`; `log` receives ngspice's output.
Sweep simulate_netlist(const TempDir& dir, const std::string& netlist_path,
                       const std::string& subcircuit, int N, const SweepRange& range,
                       std::string& log);

// The largest error of any entry over the sweep, relative to that entry's
// largest magnitude over the sweep. `expected` holds the true values at the
// sweep's frequencies.
double worst_relative_error(int N, const ComplexMatrix& expected, const Sweep& sweep);

}  // namespace tesk::testing
