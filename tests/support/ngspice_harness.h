// Netlists judged by ngspice: an AC sweep of a subcircuit with one port
// driven at a time gives the admittance matrix the netlist really realises.
#pragma once

#include <string>
#include <vector>

#include "model/macromodel.h"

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

// Simulates the N-port subcircuit as a network analyser measures S: instance
// k has port k driven by an AC source of 2·sqrt(R_k) volts behind R_k (an
// incident wave a_k = 1) and every other port i terminated in R_i, so that
// S_ik = V_i/sqrt(R_i) − δ_ik. The sweep's table holds S at `references`.
Sweep simulate_scattering(const TempDir& dir, const std::string& netlist_path,
                          const std::string& subcircuit, const std::vector<double>& references,
                          const SweepRange& range, std::string& log);

// The largest error of any entry over the sweep, relative to that entry's
// largest magnitude over the sweep. `expected` holds the true values at the
// sweep's frequencies.
double worst_relative_error(int N, const ComplexMatrix& expected, const Sweep& sweep);

// The subcircuit in a circuit: port 1 driven by a 1 V source behind 50 Ω,
// every other port terminated in 50 Ω to ground.
struct TerminatedRun {
  bool op_done = false;         // the operating point was found
  std::vector<double> op;       // its port voltages [0..N−1] (V)
  bool transient_done = false;  // the transient reached its stop time
  double transient_peak = 0.0;  // largest |port voltage| over it (V); HUGE_VAL if not finite
};

// Runs ngspice once on the N-port subcircuit `subcircuit` of `netlist_path`
// in `dir`: the operating point, then a transient to `stop` seconds in which
// the source steps from 1 V to 0 at 1 ns (100 ps fall). ngspice is ended after
// `limit_seconds`, so a netlist it cannot solve ends the run instead of the
// test suite. `log` receives ngspice's output.
TerminatedRun simulate_terminated(const TempDir& dir, const std::string& netlist_path,
                                  const std::string& subcircuit, int N, double stop,
                                  double limit_seconds, std::string& log);

// The operating point of that circuit computed from the model itself: the
// port voltages [0..N−1] that solve (Y(0) + I/50)·v = e₁/50, Y(0) being the
// model evaluated at 0 Hz.
std::vector<double> terminated_dc_voltages(const Macromodel& model);

}  // namespace tesk::testing
