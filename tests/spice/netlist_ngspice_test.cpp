// The netlist judged by ngspice: hand-built models of every kind are written
// as subcircuits, simulated in an AC sweep, and the admittance matrix read
// from the port currents must equal the model's own evaluation.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/macromodel.h"
#include "output/spice_writer.h"
#include "output/state_space_netlist.h"
#include "support/hand_model.h"
#include "support/ngspice_harness.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::hand_band_pass;
using testing::hand_group;
using testing::HandEntry;

struct SpiceModel {
  int N = 0;
  std::vector<int> ports;
  PoleGroup lp, bp, hp, ap;
  // ngspice "ac dec" sweep: points per decade, first and last frequency (Hz).
  int per_decade = 5;
  double f_start = 1, f_stop = 1;
  // The unit texts of band-pass inductors and capacitors the netlist must use
  // ("F" stands for a capacitance written without a unit letter).
  std::set<std::string> units;
};

// One port on network port 3, 10 MHz to 100 GHz: a picohenry band-pass
// inductor, a femtofarad capacitor, a band-pass term with D = 0.
SpiceModel one_port() {
  SpiceModel m;
  m.N = 1;
  m.ports = {3};
  m.lp = hand_group(1, {{{-1e10, 0}, {{1e10, 0}}}});
  m.bp = hand_band_pass(1, {
                               {{-5e10, 3e11}, {{6e11, 2e11}}},  // L 0.83 pH, Cp 7.7 pF
                               {{-1e9, 1e10}, {{1e8, 1e10}}},    // L 5 nH (uH), Cp 0.2 fF
                               {{-2e9, 4e10}, {{8e9, 4e8}}},     // D = 1.6e19 - 1.6e19 = 0
                           });
  m.hp = hand_group(1, {{{-1e11, 0}, {{2, 0}}}});
  m.ap = hand_group(1, {{{0, 0}, {{0.01, 1e-12}}}});
  m.f_start = 1e7;
  m.f_stop = 1e11;
  m.units = {"pH", "nH", "uH", "nF", "fF"};
  return m;
}

// Two ports on network ports 2 and 4, 1 Hz to 1 MHz: non-symmetric residue
// matrices with off-diagonal terms of both signs, capacitances of farads
// (1e-6 F and more), a band-pass pair with D = 0 at every position, two
// all-pass entries (added up in the netlist).
SpiceModel two_ports() {
  SpiceModel m;
  m.N = 2;
  m.ports = {2, 4};
  m.lp = hand_group(2, {{{-1e3, 0}, {{1e3, 0}, {-5e2, 0}, {2e2, 0}, {7e2, 0}}}});
  m.bp = hand_band_pass(
      2, {
             {{-100, 1e3}, {{100, 20}, {-60, 10}, {40, -30}, {80, 0}}},  // Cp ~1e-4 F, L mH
             // D = -(rr·a) - ri·b = 0 everywhere: ri = rr/10 with a = -1e4, b = 1e5.
             {{-1e4, 1e5}, {{1e4, 1e3}, {-1e4, -1e3}, {5e3, 5e2}, {2e4, 2e3}}},
             {{-2e4, 1e6}, {{1e4, 0}, {3e3, 1e3}, {-2e3, 5e2}, {8e3, -1e3}}},  // Cp ~2e-8 F
         });
  m.hp = hand_group(2, {{{-1e6, 0}, {{0.5, 0}, {0.3, 0}, {-0.2, 0}, {0.4, 0}}}});
  m.ap = hand_group(2, {{{0, 0}, {{0.01, 1e-8}, {-0.02, 2e-8}, {0.03, -1e-8}, {0.04, 5e-9}}},
                        {{0, 0}, {{0.005, 0}, {0, -5e-9}, {-0.01, 0}, {0.01, 1e-9}}}});
  m.f_start = 1;
  m.f_stop = 1e6;
  m.units = {"H", "F", "uF"};
  return m;
}

// Three ports on network ports 5, 1 and 3 (not in order), 100 kHz to 10 GHz:
// nanohenry and microhenry inductors, nanofarad and picofarad capacitors.
SpiceModel three_ports() {
  SpiceModel m;
  m.N = 3;
  m.ports = {5, 1, 3};
  m.lp = hand_group(3, {{{-1e7, 0},
                         {{1e7, 0},
                          {-5e6, 0},
                          {2.5e6, 0},  //
                          {3e6, 0},
                          {2e7, 0},
                          {-7e6, 0},  //
                          {-1e6, 0},
                          {6e6, 0},
                          {1.5e7, 0}}}});
  m.bp = hand_band_pass(3, {
                               {{-5e8, 5e9},
                                {{2e9, 1e9},
                                 {-1e9, 5e8},
                                 {5e8, -2e8},  //
                                 {7e8, 1e8},
                                 {3e9, -1e9},
                                 {-4e8, -4e8},  //
                                 {-2e8, 3e8},
                                 {6e8, 0},
                                 {1.5e9, 5e8}}},
                               {{-1e8, 1e9},
                                {{5e7, 1e9},
                                 {0, 0},
                                 {-3e7, 2e8},  //
                                 {2e7, -5e8},
                                 {8e7, 6e8},
                                 {1e7, 3e8},  //
                                 {-6e7, -1e8},
                                 {4e7, 2e8},
                                 {5e7, 1e9}}},
                           });
  m.hp = hand_group(3, {{{-2e9, 0},
                         {{1, 0},
                          {0.2, 0},
                          {-0.3, 0},  //
                          {-0.4, 0},
                          {0.8, 0},
                          {0.1, 0},  //
                          {0.5, 0},
                          {-0.6, 0},
                          {0.7, 0}}}});
  m.ap = hand_group(3, {{{0, 0},
                         {{0.02, 1e-11},
                          {-0.01, 0},
                          {0, 2e-12},  //
                          {0.005, -3e-12},
                          {0.03, 5e-12},
                          {-0.002, 1e-12},  //
                          {0.01, 0},
                          {0, -4e-12},
                          {0.04, 2e-11}}}});
  m.f_start = 1e5;
  m.f_stop = 1e10;
  m.units = {"nH", "uH", "nF", "pF"};
  return m;
}

// The unit text at the end of every band-pass inductor and capacitor line.
std::set<std::string> units_used(const std::string& netlist) {
  std::set<std::string> units;
  std::istringstream in(netlist);
  for (std::string line; std::getline(in, line);) {
    const bool inductor = line.rfind("LSO", 0) == 0;
    const bool capacitor = line.rfind("CPO", 0) == 0;
    if (!inductor && !capacitor) continue;
    line.erase(line.find_last_not_of(' ') + 1);
    std::size_t start = line.size();
    while (start > 0 && std::isalpha(static_cast<unsigned char>(line[start - 1]))) --start;
    const std::string unit = line.substr(start);
    units.insert(unit.empty() ? "F" : unit);
  }
  return units;
}

using testing::Sweep;

Sweep simulate(const testing::TempDir& dir, const std::string& netlist, const SpiceModel& m,
               std::string& log) {
  const std::string path = dir.write("model.b" + std::to_string(m.N) + "p", netlist);
  const testing::SweepRange range{m.per_decade, m.f_start, m.f_stop};
  return testing::simulate_netlist(dir, path, "model", m.N, range, log);
}

// The largest error of any entry over the sweep against the model's own
// evaluation, relative to that entry's largest magnitude.
double worst_relative_error(const SpiceModel& m, const Sweep& sweep) {
  ComplexMatrix model = fcmatrix(1, sweep.nf, 1, m.N * m.N);
  evaluate_group(m.N, model, sweep.frequencies, sweep.nf, 'L', m.lp);
  evaluate_group(m.N, model, sweep.frequencies, sweep.nf, 'B', m.bp);
  evaluate_group(m.N, model, sweep.frequencies, sweep.nf, 'H', m.hp);
  evaluate_group(m.N, model, sweep.frequencies, sweep.nf, 'A', m.ap);
  return testing::worst_relative_error(m.N, model, sweep);
}

std::string netlist_of(const SpiceModel& m) {
  const IntVector ports = testing::port_list(m.ports);
  std::ostringstream out;
  std::string reason;
  EXPECT_TRUE(write_spice_netlist(out, "model", m.N, ports,
                                  testing::model_of(m.N, m.lp, m.bp, m.hp, m.ap),
                                  NetlistTime{2024, 1, 1, 0, 0}, &reason))
      << reason;
  return out.str();
}

// Flips the sign of the last number on the first line that starts with
// `prefix` (an element value or a source gain).
std::string with_sign_flipped(const std::string& netlist, const std::string& prefix) {
  const std::size_t line = netlist.find("\n" + prefix);
  EXPECT_NE(line, std::string::npos) << prefix;
  if (line == std::string::npos) return netlist;
  const std::size_t last = netlist.find_last_not_of(' ', netlist.find('\n', line + 1) - 1);
  const std::size_t start = netlist.find_last_of(' ', last) + 1;
  if (netlist[start] == '-') return netlist.substr(0, start) + netlist.substr(start + 1);
  return netlist.substr(0, start) + "-" + netlist.substr(start);
}

// Every capacitance of farads written with the letter "F", which SPICE reads
// as femto.
std::string with_farads_as_femto(const std::string& netlist) {
  std::string out;
  std::istringstream in(netlist);
  for (std::string line; std::getline(in, line);) {
    const std::size_t last = line.find_last_not_of(' ');
    if (line.rfind("CPO", 0) == 0 && std::isdigit(static_cast<unsigned char>(line[last]))) {
      line = line.substr(0, last + 1) + "F" + line.substr(last + 1);
    }
    out += line + "\n";
  }
  return out;
}

struct SpiceCase {
  const char* name;
  std::function<SpiceModel()> make;
  std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> broken;
};

class NetlistInNgspice : public ::testing::TestWithParam<SpiceCase> {};

TEST_P(NetlistInNgspice, AdmittanceEqualsTheModel) {
  if (!testing::ngspice_available()) GTEST_SKIP() << "ngspice is not installed";
  const SpiceCase& c = GetParam();
  const SpiceModel m = c.make();
  const std::string netlist = netlist_of(m);
  EXPECT_EQ(units_used(netlist), m.units);

  const testing::TempDir dir;
  std::string log;
  const Sweep sweep = simulate(dir, netlist, m, log);
  ASSERT_GE(sweep.nf, 20) << log;
  const double error = worst_relative_error(m, sweep);
  EXPECT_LE(error, 1e-6) << log;
  RecordProperty("worst_relative_error", std::to_string(error));

  for (const auto& [what, breaking] : c.broken) {
    const testing::TempDir broken_dir;
    const Sweep broken = simulate(broken_dir, breaking(netlist), m, log);
    ASSERT_EQ(broken.nf, sweep.nf) << what << "\n" << log;
    const double broken_error = worst_relative_error(m, broken);
    EXPECT_GT(broken_error, 1e-3) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, NetlistInNgspice,
    ::testing::Values(
        SpiceCase{"one_port",
                  one_port,
                  {{"band-pass resistor sign",
                    [](const std::string& n) { return with_sign_flipped(n, "RSOS3x3_2"); }}}},
        SpiceCase{"two_ports",
                  two_ports,
                  {{"low-pass gain sign",
                    [](const std::string& n) { return with_sign_flipped(n, "FLM2x4_1"); }},
                   {"farads read as femto", with_farads_as_femto}}},
        SpiceCase{"three_ports",
                  three_ports,
                  {{"all-pass gain sign",
                    [](const std::string& n) { return with_sign_flipped(n, "FDC5x1"); }},
                   {"high-pass gain sign",
                    [](const std::string& n) { return with_sign_flipped(n, "FHM3x1_1"); }}}}),
    [](const auto& row) { return std::string(row.param.name); });

// The state-space form of the same models, judged the same way; each broken
// variant flips the sign of one kind of element (the coupling of a pair's two
// states, a state's output, the constant, the s-term) to show that the check
// sees it.
std::string state_space_netlist_of(const SpiceModel& m) {
  const IntVector ports = testing::port_list(m.ports);
  std::ostringstream out;
  std::string reason;
  EXPECT_TRUE(write_state_space_netlist(out, "model", m.N, ports,
                                        testing::model_of(m.N, m.lp, m.bp, m.hp, m.ap),
                                        NetlistTime{2024, 1, 1, 0, 0}, &reason))
      << reason;
  return out.str();
}

struct StateSpaceCase {
  const char* name;
  std::function<SpiceModel()> make;
  std::vector<const char*> flipped;  // element names whose value's sign is flipped, one at a time
};

class StateSpaceNetlistInNgspice : public ::testing::TestWithParam<StateSpaceCase> {};

TEST_P(StateSpaceNetlistInNgspice, AdmittanceEqualsTheModel) {
  if (!testing::ngspice_available()) GTEST_SKIP() << "ngspice is not installed";
  const StateSpaceCase& c = GetParam();
  const SpiceModel m = c.make();
  const std::string netlist = state_space_netlist_of(m);

  const testing::TempDir dir;
  std::string log;
  const Sweep sweep = simulate(dir, netlist, m, log);
  ASSERT_GE(sweep.nf, 20) << log;
  const double error = worst_relative_error(m, sweep);
  EXPECT_LE(error, 1e-6) << log;
  RecordProperty("worst_relative_error", std::to_string(error));

  for (const char* element : c.flipped) {
    const testing::TempDir broken_dir;
    const Sweep broken = simulate(broken_dir, with_sign_flipped(netlist, element), m, log);
    ASSERT_EQ(broken.nf, sweep.nf) << element << "\n" << log;
    EXPECT_GT(worst_relative_error(m, broken), 1e-3) << element;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, StateSpaceNetlistInNgspice,
    ::testing::Values(StateSpaceCase{"one_port", one_port, {"GRB1_3a", "GYH1_3x3"}},
                      StateSpaceCase{"two_ports", two_ports, {"GYL1_2x4", "FE2x4", "CE4"}},
                      StateSpaceCase{"three_ports", three_ports, {"GD5x1", "GYB2_3x1b"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
