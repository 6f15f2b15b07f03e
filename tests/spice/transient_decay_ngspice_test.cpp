// Saved netlists in the time domain: every port terminated, a short current
// pulse into port 1, and the port voltages must die away after it. A passive
// model connected to passive terminations cannot do otherwise; a non-passive
// one may ring up. The model is a known passive one with residues lowered so
// that it is not passive in narrow bands, simulated before and after
// enforcement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/passivity_enforcement.h"
#include "output/spice_writer.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "support/ngspice_harness.h"
#include "support/non_passive_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

enum class Terminations {
  kResistive,  // 50 Ω to ground at every port
  kReactive,   // odd ports 1 nH in series with 1 Ω, even ports 1 pF parallel to 1 kΩ
};

struct Decay {
  bool simulated = false;
  double peak = 0.0;        // largest Σ v² over the run (V²)
  double last_tenth = 0.0;  // largest Σ v² in the last tenth of the run
};

std::string termination_text(Terminations set, int port) {
  std::ostringstream text;
  std::ostringstream name;
  name << 'p' << port;
  const std::string node = name.str();
  if (set == Terminations::kResistive || port % 2 == 0) {
    if (set == Terminations::kResistive) {
      text << "R" << port << " " << node << " 0 50\n";
    } else {
      text << "C" << port << " " << node << " 0 1p\nR" << port << " " << node << " 0 1k\n";
    }
  } else {
    text << "L" << port << " " << node << " m" << port << " 1n\nR" << port << " m" << port
         << " 0 1\n";
  }
  return text.str();
}

// Simulates the subcircuit `name` of `netlist` with the terminations and a
// 1 mA current pulse of 100 ps into port 1, for `stop` seconds.
Decay simulate_decay(const testing::TempDir& dir, const std::string& netlist,
                     const std::string& name, int N, Terminations set, double stop) {
  std::ostringstream deck;
  deck << "transient decay\n.include " << netlist << "\nX1";
  for (int i = 1; i <= N; ++i) deck << " p" << i;
  deck << " 0 " << name << "\n";
  for (int i = 1; i <= N; ++i) deck << termination_text(set, i);
  deck << "I1 0 p1 PULSE(0 1m 0 20p 20p 100p 1)\n";
  const std::string data = (dir.path() / "decay.txt").string();
  std::ostringstream vectors;
  for (int i = 1; i <= N; ++i) vectors << " v(p" << i << ')';
  deck << ".options reltol=1e-4\n.control\nset wr_singlescale\nset wr_vecnames\n"
       << "tran " << stop / 4000 << " " << stop << " 0 " << stop / 4000 << "\n"
       << "wrdata " << data << vectors.str() << "\nquit\n.endc\n.end\n";
  const std::string deck_path = dir.write("decay.cir", deck.str());
  const std::string command = "cd '" + dir.path().string() + "' && ngspice -b '" + deck_path +
                              "' >'" + (dir.path() / "decay.log").string() + "' 2>&1";
  std::remove(data.c_str());
  std::system(command.c_str());

  Decay decay;
  std::ifstream in(data);
  std::string line;
  std::getline(in, line);
  std::vector<std::pair<double, double>> samples;  // time, Σ v²
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double x; fields >> x;) row.push_back(x);
    if (static_cast<int>(row.size()) != 1 + N) continue;
    double sum = 0.0;
    for (int i = 1; i <= N; ++i) sum += row[i] * row[i];
    samples.emplace_back(row[0], std::isfinite(sum) ? sum : HUGE_VAL);
  }
  if (samples.size() < 100) return decay;
  decay.simulated = samples.back().first >= 0.99 * stop;
  for (const auto& [t, e] : samples) {
    decay.peak = std::max(decay.peak, e);
    if (t >= 0.9 * stop) decay.last_tenth = std::max(decay.last_tenth, e);
  }
  // A run that blew up and stopped early has not decayed.
  if (!decay.simulated) decay.last_tenth = HUGE_VAL;
  decay.simulated = true;
  return decay;
}

// "Far below": 30 dB. An enforced model is passive with a margin of about
// zero where it was lifted, so a mode there may be lightly damped (measured
// 3e-5 of the peak after 100 ns), while the true model's falls to 1e-12 and a
// model that is unstable when terminated stays at its peak.
bool decays(const Decay& d) {
  return d.simulated && d.peak > 0.0 && d.last_tenth <= 1e-3 * d.peak;
}

std::string write_netlist(const testing::TempDir& dir, const std::string& file,
                          const Macromodel& model) {
  const int N = model.port_count;
  IntVector ports = ivector(1, N);
  for (int i = 1; i <= N; ++i) ports[i] = i;
  const std::string path = (dir.path() / file).string();
  std::string reason;
  EXPECT_TRUE(write_spice_netlist(
      path, N, ports, testing::model_of(N, model.lp, model.bp, model.hp, model.ap), &reason))
      << reason;
  return path;
}

class TransientDecay : public ::testing::TestWithParam<Terminations> {};

// Three ports, resonances from 0.1 to 3 GHz with 2 % damping (time constants
// of a few nanoseconds): 100 ns of simulation is dozens of time constants.
TEST_P(TransientDecay, LoweredModelRingsUpAndTheEnforcedOneDecays) {
  if (!testing::ngspice_available()) GTEST_SKIP() << "ngspice is not installed";
  const testing::TempDir dir;
  const testing::KnownModel known = testing::make_known_model(3, 8, 200, 1e8, 3e9, 5);
  Macromodel model;
  model.port_count = 3;
  for (int g = 0; g < 4; ++g) copy_group(3, known.model.group(g), model.group(g));
  constexpr double kStop = 100e-9;

  const Decay truth =
      simulate_decay(dir, write_netlist(dir, "truth.b3p", model), "truth", 3, GetParam(), kStop);
  EXPECT_TRUE(decays(truth)) << truth.last_tenth << " of " << truth.peak;

  testing::lower_pair_residues(model, {1, 3}, 3.0);
  ASSERT_FALSE(check_passivity(model, known.frequencies, known.nf).passive);
  const Decay lowered = simulate_decay(dir, write_netlist(dir, "lowered.b3p", model), "lowered", 3,
                                       GetParam(), kStop);
  ASSERT_TRUE(lowered.simulated);
  // Lowered this far, the model rings up with these terminations: the check
  // below is able to fail.
  EXPECT_FALSE(decays(lowered)) << lowered.last_tenth << " of " << lowered.peak;

  const EnforcementResult result = make_passive(model, known.frequencies, known.nf);
  ASSERT_EQ(result.outcome, EnforcementOutcome::kEnforced) << enforcement_verdict(result);
  const Decay enforced = simulate_decay(dir, write_netlist(dir, "enforced.b3p", model), "enforced",
                                        3, GetParam(), kStop);
  EXPECT_TRUE(decays(enforced)) << enforced.last_tenth << " of " << enforced.peak;
}

INSTANTIATE_TEST_SUITE_P(Terminations, TransientDecay,
                         ::testing::Values(Terminations::kResistive, Terminations::kReactive));

// The test can fail: a one-port whose constant is outweighed by a negative
// low-pass residue, Y(s) = D + r/(s − p) with r < 0, has a negative
// conductance at low frequencies, and with the 50 Ω termination the loop has
// a zero of D + G + r/(s − p) in the right half plane: it grows without bound.
// Enforcement lifts the residue, and the same circuit decays.
TEST(TransientDecayCheck, CatchesAModelThatIsUnstableWhenTerminated) {
  if (!testing::ngspice_available()) GTEST_SKIP() << "ngspice is not installed";
  const testing::TempDir dir;
  Macromodel model;
  model.port_count = 1;
  const double p = -kTwoPi * 1e8;  // a 100 MHz corner
  model.lp.count = 1;
  model.lp.poles = fcvector(1, 1);
  model.lp.poles[1] = {p, 0.0};
  model.lp.residues = fcmatrix(1, 1, 1, 1);
  // D + G + r/(s − p) = 0 at s = p − r/(D + G) = +|p| with D = 0.01 S, G = 0.02 S.
  model.lp.residues[1][1] = {2.0 * p * 0.03, 0.0};
  model.ap.count = 1;
  model.ap.poles = fcvector(1, 1);
  model.ap.poles[1] = {0.0, 0.0};
  model.ap.residues = fcmatrix(1, 1, 1, 1);
  model.ap.residues[1][1] = {0.01, 0.0};
  ComplexVector f = fcvector(1, 100);
  for (int k = 1; k <= 100; ++k) f[k] = {0.0, 1e6 * std::pow(1e4, (k - 1) / 99.0)};
  constexpr double kStop = 100e-9;

  const Decay unstable = simulate_decay(dir, write_netlist(dir, "unstable.b1p", model), "unstable",
                                        1, Terminations::kResistive, kStop);
  EXPECT_FALSE(decays(unstable)) << unstable.last_tenth << " of " << unstable.peak;

  const EnforcementResult result = make_passive(model, f, 100);
  ASSERT_EQ(result.outcome, EnforcementOutcome::kEnforced) << enforcement_verdict(result);
  const Decay enforced = simulate_decay(dir, write_netlist(dir, "enforced.b1p", model), "enforced",
                                        1, Terminations::kResistive, kStop);
  EXPECT_TRUE(decays(enforced)) << enforced.last_tenth << " of " << enforced.peak;
}

}  // namespace
}  // namespace tesk
