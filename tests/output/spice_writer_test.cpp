/*
 * Compares SPICE netlists with circuits worked out by hand from poles and residues. Whole netlists
 * are put together from header, the element lines and trailer, while netlist_text produces the
 * actual text with a fixed time, so that the two can be compared exactly. Parameter tables cover
 * the choice of units, the refused models and the making of a subcircuit name. The last tests use
 * the overload that takes a path, which derives the name from the path and the time from the
 * clock.
 */
#include "output/spice_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/formatted_text.h"
#include "support/hand_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::hand_band_pass;
using testing::hand_group;
using testing::HandEntry;
using testing::port_list;

// Year, month, day, hour, minute. Months count from 1 and nothing is padded: the minute is printed
// as 7, not 07.
const NetlistTime kTime{2004, 2, 5, 14, 7};
const std::string kLongStars =
    "*****************************************************************\n";

// Callers end subckt_line with a newline of their own; the one added here makes the empty line
// after it.
std::string header(const std::string& subckt_line) {
  return subckt_line + "\n" + kLongStars + "***** Quorvane version 3.0 *****\n" + kLongStars +
         "***  Please include the options in main SPICE net lists! *****\n"
         "*** .options ingold=2\n"
         "*** .options list node post\n"
         "*** .options RESMIN=1.0e-15\n" +
         kLongStars +
         "* Simulated Time at: 2004 / 2 / 5    14 hour 7 min\n"
         "*******************************************\n"
         "\n";
}

// The total is passed in, not summed here, so that the writer's own sum is checked. R, L and C
// lines count as RLGC, E and F lines as control sources, Vd lines as dummy sources: 8 + 4 + 2 = 14
// for the two-port low-pass model.
std::string trailer(int total, int rlgc, int control, int dummy) {
  return ".ends\n" + kLongStars + "***** Total Number of elements: " + std::to_string(total) +
         " \n***** No of RLGC: " + std::to_string(rlgc) +
         " \n***** No of Control Source: " + std::to_string(control) +
         " \n***** No of Dummy Source: " + std::to_string(dummy) + " \n" + kLongStars;
}

// Tests fill the groups by position, in the order low-pass, band-pass, high-pass, all-pass, with
// {} for an unused one.
struct Model {
  int N;
  IntVector ports;
  PoleGroup lp, bp, hp, ap;
};

std::string netlist_text(const Model& m, const std::string& name = "board") {
  std::ostringstream out;
  std::string reason;
  // EXPECT, since ASSERT returns without a value and would not compile in a function that returns
  // a string.
  EXPECT_TRUE(write_spice_netlist(out, name, m.N, m.ports,
                                  testing::model_of(m.N, m.lp, m.bp, m.hp, m.ap), kTime, &reason))
      << reason;
  return out.str();
}

TEST(SpiceWriter, EmptyModelGivesHeaderFourEmptyLinesAndZeroCounts) {
  const Model m{2, port_list({1, 2}), {}, {}, {}, {}};
  // The four empty lines close the four groups. Later texts have one more for each low-pass or
  // high-pass entry and each band-pass pair; all-pass entries add none.
  EXPECT_EQ(netlist_text(m),
            header(".subckt  board  QXN_1 QXN_2 QXNGND\n") + "\n\n\n\n" + trailer(0, 0, 0, 0));
}

TEST(SpiceWriter, OnePortLowPassEntry) {
  // r/(s - p) with p = -2, r = 4: R = -(p/r) = 0.5 ohm, L = 1/r = 0.25 H.
  const Model m{1, port_list({1}), hand_group(1, {{{-2, 0}, {{4, 0}}}}), {}, {}, {}};
  // The series branch has the admittance 1/(0.5 + 0.25s) = 4/(s + 2), the term asked for. In the
  // names, 1x1 gives row and column port, and _1 the entry.
  EXPECT_EQ(netlist_text(m),
            header(".subckt  board  QXN_1 QXNGND\n") +
                "RSLS1x1_1  QXN_1  nals1x1_1  5.000000000000000000000000000000E-01\n"
                "LSLS1x1_1  nals1x1_1  QXNGND  2.500000000000000000000000000000E-01\n"
                "\n"
                "\n"
                "\n"
                "\n"
                "\n" +
                trailer(2, 2, 0, 0));
}

TEST(SpiceWriter, LowPassOnNetworkPortsTwoAndFour) {
  // Entry 1, pole -2: (1,1) = -4 stays negative on the diagonal; (1,2) = -4
  // turns into positive elements and gain -1; (2,1) = 8; (2,2) = 0 is skipped.
  // Entry 2, pole -1: only (2,2) = 1.
  const Model m{2,
                port_list({2, 4}),
                hand_group(2, {{{-2, 0}, {{-4, 0}, {-4, 0}, {8, 0}, {0, 0}}},
                               {{-1, 0}, {{0, 0}, {0, 0}, {0, 0}, {1, 0}}}}),
                {},
                {},
                {}};
  // Off the diagonal, E copies the column port's voltage, Vd at 0 V measures the branch current
  // and F feeds it into the row port: for 2x4, E reads QXN_4 and F drives QXN_2. The sign moves
  // into F's gain, so -4 gives R = 0.5, L = 0.25 and gain -1. Names use the port numbers 2 and 4,
  // not the positions.
  EXPECT_EQ(netlist_text(m),
            header(".subckt  board  QXN_2 QXN_4 QXNGND\n") +
                "* negative\n"
                "* negative\n"
                "RSLS2x2_1  QXN_2  nals2x2_1  -5.000000000000000000000000000000E-01\n"
                "LSLS2x2_1  nals2x2_1  QXNGND  -2.500000000000000000000000000000E-01\n"
                "RSLM2x4_1  nelm2x4_1  nalm2x4_1  5.000000000000000000000000000000E-01\n"
                "LSLM2x4_1  nalm2x4_1  QXNGND  2.500000000000000000000000000000E-01\n"
                "ELM2x4_1  nllm2x4_1  QXNGND  QXN_4  QXNGND  1\n"
                "VdLM2x4_1  nllm2x4_1  nelm2x4_1  0\n"
                "FLM2x4_1  QXN_2  QXNGND  VdLM2x4_1  -1\n"
                "RSLM4x2_1  nelm4x2_1  nalm4x2_1  2.500000000000000000000000000000E-01\n"
                "LSLM4x2_1  nalm4x2_1  QXNGND  1.250000000000000000000000000000E-01\n"
                "ELM4x2_1  nllm4x2_1  QXNGND  QXN_2  QXNGND  1\n"
                "VdLM4x2_1  nllm4x2_1  nelm4x2_1  0\n"
                "FLM4x2_1  QXN_4  QXNGND  VdLM4x2_1  1\n"
                "\n"
                "RSLS4x4_2  QXN_4  nals4x4_2  1.000000000000000000000000000000E+00\n"
                "LSLS4x4_2  nals4x4_2  QXNGND  1.000000000000000000000000000000E+00\n"
                "\n"
                "\n"
                "\n"
                "\n"
                "\n" +
                trailer(14, 8, 4, 2));
}

TEST(SpiceWriter, BandPassDiagonalWithAndWithoutParallelResistor) {
  // Pair 1: p = -1 + 2j, c = 0.5 + 0.5j: R1 = 3, L = 1 H, D = -0.5, Rp = -8,
  // Cp = 0.125 F (written without a unit letter: "F" would mean femto).
  // Pair 2: p = -2 + 2j, same c: R1 = 4, L = 1 H, D = 0 (no Rp), Cp = 0.125.
  const Model m{1,  port_list({1}),
                {}, hand_band_pass(1, {{{-1, 2}, {{0.5, 0.5}}}, {{-2, 2}, {{0.5, 0.5}}}}),
                {}, {}};
  // Pair 1 adds up to (s - 1)/(s² + 2s + 5). Its inverse is s + 3 + 8/(s - 1), which reads as L =
  // 1, R1 = 3, Cp = 1/8 and Rp = -8. Pair 2 is s/(s² + 4s + 8) with the inverse s + 4 + 8/s, so no
  // resistor is left over. The comment line stands ahead of the whole branch, not next to RPOS.
  EXPECT_EQ(netlist_text(m),
            header(".subckt  board  QXN_1 QXNGND\n") +
                "\n"
                "* negative\n"
                "RSOS1x1_1  QXN_1  naos1x1_1  3.000000000000000000000000000000E+00\n"
                "LSOS1x1_1  naos1x1_1  nbos1x1_1  1.000000000000000000000000000000H\n"
                "RPOS1x1_1  nbos1x1_1  QXNGND  -8.000000000000000000000000000000E+00\n"
                "CPOS1x1_1  nbos1x1_1  QXNGND  0.125000000000000000000000000000 \n"
                "\n"
                "RSOS1x1_2  QXN_1  naos1x1_2  4.000000000000000000000000000000E+00\n"
                "LSOS1x1_2  naos1x1_2  nbos1x1_2  1.000000000000000000000000000000H\n"
                "CPOS1x1_2  nbos1x1_2  QXNGND  0.125000000000000000000000000000 \n"
                "\n"
                "\n"
                "\n"
                "\n" +
                trailer(7, 7, 0, 0));
}

TEST(SpiceWriter, BandPassOffDiagonalNormalisesByTheInductorsSign) {
  // (1,2): c = -0.5 - 0.5j gives R1 = -3, L = -1, Rp = 8, Cp = -0.125; L < 0
  // negates all four (gain -1), so Rp = -8 is the one negative value left.
  // (2,1): c = 0.5 + 0.5j gives R1 = 3, L = 1, Rp = -8, Cp = 0.125, gain 1.
  const Model m{2,  port_list({1, 2}),
                {}, hand_band_pass(2, {{{-1, 2}, {{0, 0}, {-0.5, -0.5}, {0.5, 0.5}, {0, 0}}}}),
                {}, {}};
  // The two residues are each other's negatives, so both branches get the same four elements:
  // negating them all turns the branch current round, and the gain of -1 turns it back. Trailing
  // blanks differ from the diagonal lines: three after H, none after the capacitor's value.
  EXPECT_EQ(netlist_text(m),
            header(".subckt  board  QXN_1 QXN_2 QXNGND\n") +
                "\n"
                "* negative\n"
                "RSOM1x2_1  neom1x2_1  naom1x2_1  3.000000000000000000000000000000E+00\n"
                "LSOM1x2_1  naom1x2_1  nbom1x2_1  1.000000000000000000000000000000H   \n"
                "RPOM1x2_1  nbom1x2_1  QXNGND  -8.000000000000000000000000000000E+00\n"
                "CPOM1x2_1  nbom1x2_1  QXNGND  0.125000000000000000000000000000\n"
                "EOM1x2_1  ndom1x2_1  QXNGND  QXN_2  QXNGND  1\n"
                "VdOM1x2_1  ndom1x2_1  neom1x2_1  0\n"
                "FOM1x2_1  QXN_1  QXNGND  VdOM1x2_1  -1\n"
                "* negative\n"
                "RSOM2x1_1  neom2x1_1  naom2x1_1  3.000000000000000000000000000000E+00\n"
                "LSOM2x1_1  naom2x1_1  nbom2x1_1  1.000000000000000000000000000000H   \n"
                "RPOM2x1_1  nbom2x1_1  QXNGND  -8.000000000000000000000000000000E+00\n"
                "CPOM2x1_1  nbom2x1_1  QXNGND  0.125000000000000000000000000000\n"
                "EOM2x1_1  ndom2x1_1  QXNGND  QXN_1  QXNGND  1\n"
                "VdOM2x1_1  ndom2x1_1  neom2x1_1  0\n"
                "FOM2x1_1  QXN_2  QXNGND  VdOM2x1_1  1\n"
                "\n"
                "\n"
                "\n"
                "\n" +
                trailer(14, 8, 4, 2));
}

TEST(SpiceWriter, HighPassEntry) {
  // Pole -4: (1,1) = 2 gives R = 0.5, Cs = -(r/p) = 0.5; (2,2) = -8 gives
  // R = -0.125, Cs = -2 (two comments); (1,2) = -2 is normalised to R = 0.5,
  // Cs = 0.5 with gain -1; (2,1) = 0 is skipped.
  const Model m{
      2, port_list({2, 4}), {}, {}, hand_group(2, {{{-4, 0}, {{2, 0}, {-2, 0}, {0, 0}, {-8, 0}}}}),
      {}};
  // The term realised is r·s/(s - p). A series R and C have their pole at -1/(RC), for (1,1)
  // -1/(0.5 · 0.5) = -4. Both diagonal positions come first, so 4x4 stands ahead of 2x4.
  EXPECT_EQ(netlist_text(m),
            header(".subckt  board  QXN_2 QXN_4 QXNGND\n") +
                "\n"
                "\n"
                "RSHS2x2_1  QXN_2  nahs2x2_1  5.000000000000000000000000000000E-01\n"
                "CSHS2x2_1  nahs2x2_1  QXNGND  5.000000000000000000000000000000E-01\n"
                "* negative\n"
                "* negative\n"
                "RSHS4x4_1  QXN_4  nahs4x4_1  -1.250000000000000000000000000000E-01\n"
                "CSHS4x4_1  nahs4x4_1  QXNGND  -2.000000000000000000000000000000E+00\n"
                "RSHM2x4_1  nehm2x4_1  nahm2x4_1  5.000000000000000000000000000000E-01\n"
                "CSHM2x4_1  nahm2x4_1  QXNGND  5.000000000000000000000000000000E-01\n"
                "EHM2x4_1  nhhm2x4_1  QXNGND  QXN_4  QXNGND  1\n"
                "VdHM2x4_1  nhhm2x4_1  nehm2x4_1  0\n"
                "FHM2x4_1  QXN_2  QXNGND  VdHM2x4_1  -1\n"
                "\n"
                "\n"
                "\n" +
                trailer(9, 6, 2, 1));
}

TEST(SpiceWriter, AllPassEntriesAreAddedUpIntoOne) {
  // Two entries summing to D + jE = [[1 + 0.25j, -0.25], [0.5j, -2 - 0.5j]].
  const Model m{2,
                port_list({1, 2}),
                {},
                {},
                {},
                hand_group(2, {{{0, 0}, {{0.5, 0.25}, {-0.25, 0}, {0, 0.5}, {-1, 0}}},
                               {{0, 0}, {{0.5, 0}, {0, 0}, {0, 0}, {-1, -0.5}}}})};
  // The real part of the sum is a conductance and the imaginary part a capacitance, each with its
  // own element; a part that is zero gives no lines. So -0.25 at (1,2) becomes 4 ohm with gain -1
  // and no capacitor, and 0.5j at (2,1) only a capacitor. Here the comment line stands directly
  // before the negative element.
  EXPECT_EQ(netlist_text(m),
            header(".subckt  board  QXN_1 QXN_2 QXNGND\n") +
                "\n"
                "\n"
                "\n"
                "RDC1x1     QXN_1   QXNGND     1.000000000000000000000000000000E+00  \n"
                "CINF1x1     QXN_1   QXNGND     2.500000000000000000000000000000E-01  \n"
                "* negative\n"
                "RDC2x2     QXN_2   QXNGND     -5.000000000000000000000000000000E-01  \n"
                "* negative\n"
                "CINF2x2     QXN_2   QXNGND     -5.000000000000000000000000000000E-01  \n"
                "EDC1x2     nddc1x2     QXNGND     QXN_2     QXNGND     1 \n"
                "VdDC1x2     nddc1x2     nedc1x2     0 \n"
                "RDC1x2     nedc1x2   QXNGND     4.000000000000000000000000000000E+00 \n"
                "FDC1x2     QXN_1     QXNGND     VdDC1x2    -1 \n"
                "EAC2x1     ndac2x1     QXNGND     QXN_1     QXNGND     1 \n"
                "VdAC2x1     ndac2x1     neac2x1     0 \n"
                "CINF2x1     neac2x1   QXNGND     5.000000000000000000000000000000E-01 \n"
                "FAC2x1     QXN_2     QXNGND     VdAC2x1    1 \n"
                "\n" +
                trailer(12, 6, 4, 2));
}

// Unit choice for band-pass inductors and capacitors. Each row builds one
// pair whose element value is exactly `value` (the operands are chosen so
// that every step is exact or one correctly rounded division), and expects
// the element line with `value · scale` and the unit text.
struct UnitCase {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores.
  const char* name;
  double rr;     // real part of the residue; L = 1/(2·rr)
  double value;  // the L this gives, henries
  // Has to be the very double the writer multiplies by: 30 decimals are enough to tell
  // 999999999.9999999 from 1e9.
  double scale;
  const char* line_end;
  bool cross;  // off-diagonal position (1,2) instead of (1,1)
};

// Returns the first line that begins with start, newline included, or an empty string if there is
// none. The leading newline ties the match to the beginning of a line, so the text's very first
// line is never found. In "a\nRx 1\n", "Rx" gives at = 1 and the next newline at 6, so 5
// characters from position 2.
std::string element_line(const std::string& text, const std::string& start) {
  const std::size_t at = text.find("\n" + start);
  if (at == std::string::npos) return std::string();
  return text.substr(at + 1, text.find('\n', at + 1) - at);
}

class InductorUnit : public ::testing::TestWithParam<UnitCase> {};

TEST_P(InductorUnit, PicksTheFirstRowTheValueIsBelow) {
  const UnitCase& c = GetParam();
  const Complex residue{c.rr, 0};  // a = -1, b = 1, ri = 0
  const int N = c.cross ? 2 : 1;
  std::vector<Complex> row(static_cast<std::size_t>(N * N));
  // The other positions stay zero and are skipped, so this residue gives the only branch. Index 1
  // is position (1,2).
  row[c.cross ? 1 : 0] = residue;
  const Model m{N,  port_list(c.cross ? std::vector<int>{1, 2} : std::vector<int>{1}),
                {}, hand_band_pass(N, {{{-1, 1}, row}}),
                {}, {}};
  const std::string start =
      c.cross ? "LSOM1x2_1  naom1x2_1  nbom1x2_1  " : "LSOS1x1_1  naos1x1_1  nbos1x1_1  ";
  EXPECT_EQ(element_line(netlist_text(m), start),
            start + formatted("%30.30f", c.value * c.scale) + c.line_end);
}

// A value has to lie below a bound to use its unit, so exactly 1e-12 H goes on to nH and 1e-6 H to
// plain H. With rr = 1e9, L = 1/(2e9) = 5e-10 is below 1e-9 and comes out in nH. The sign counts
// in the comparison: -0.5 is below the first bound and is printed in pH.
const UnitCase kInductors[] = {
    {"below_1pH_in_pH", 1e12, 5e-13, 1e12, "pH\n", false},
    {"exactly_1pH_in_nH", 5e11, 1e-12, 999999999.9999999, "nH\n", false},
    {"half_nH_in_nH", 1e9, 5e-10, 999999999.9999999, "nH\n", false},
    {"exactly_1nH_in_uH", 5e8, 1e-9, 1e6, "uH\n", false},
    {"half_uH_in_uH", 1e6, 5e-7, 1e6, "uH\n", false},
    {"exactly_1uH_in_H", 5e5, 1e-6, 1, "H\n", false},
    {"two_henries", 0.25, 2, 1, "H\n", false},
    {"negative_in_pH", -1, -0.5, 1e12, "pH\n", false},
    {"cross_nH_two_blanks", 1e9, 5e-10, 999999999.9999999, "nH  \n", true},
    {"cross_H_three_blanks", 0.25, 2, 1, "H   \n", true},
};
INSTANTIATE_TEST_SUITE_P(Table, InductorUnit, ::testing::ValuesIn(kInductors),
                         [](const auto& row) { return std::string(row.param.name); });

// Capacitance rows: Cp = 2·rr³/((ri² + rr²)·b²) with ri = 0 and a = -1.
struct CapacitorCase {
  const char* name;
  // With ri = 0 the formula comes down to 2·rr/b²: rr = 0.5 and b = 1e4 give 1/1e8 = 1e-8 F.
  double rr, b;
  double value;  // the Cp these give
  double scale;
  const char* line_end;
  bool cross;
};

class CapacitorUnit : public ::testing::TestWithParam<CapacitorCase> {};

TEST_P(CapacitorUnit, PicksTheFirstRowTheValueIsBelow) {
  const CapacitorCase& c = GetParam();
  const int N = c.cross ? 2 : 1;
  std::vector<Complex> row(static_cast<std::size_t>(N * N));
  row[c.cross ? 1 : 0] = {c.rr, 0};
  const Model m{N,  port_list(c.cross ? std::vector<int>{1, 2} : std::vector<int>{1}),
                {}, hand_band_pass(N, {{{-1, c.b}, row}}),
                {}, {}};
  const std::string start =
      c.cross ? "CPOM1x2_1  nbom1x2_1  QXNGND  " : "CPOS1x1_1  nbos1x1_1  QXNGND  ";
  EXPECT_EQ(element_line(netlist_text(m), start),
            start + formatted("%30.30f", c.value * c.scale) + c.line_end);
}

// A value at a bound moves on: 1e-15 F is printed in pF and 1e-12 F in nF, while 1e-8 F is already
// in uF. From 1e-6 F on there is no unit letter; the diagonal line then ends in a blank, the
// off-diagonal one does not.
const CapacitorCase kCapacitors[] = {
    {"below_1fF_in_fF", 0.5, 1e8, 1e-16, 999999999999999.9, "fF\n", false},
    {"exactly_1fF_in_pF", 5, 1e8, 1e-15, 1e12, "pF\n", false},
    {"exactly_1pF_in_nF", 0.5, 1e6, 1e-12, 999999999.9999999, "nF\n", false},
    {"ten_nF_in_uF", 0.5, 1e4, 1e-8, 1e6, "uF\n", false},
    {"exactly_1uF_without_unit", 0.5, 1e3, 1e-6, 1, " \n", false},
    {"four_farads_without_unit", 0.5, 0.5, 4, 1, " \n", false},
    {"negative_in_fF", -0.5, 1e3, -1e-6, 999999999999999.9, "fF\n", false},
    {"cross_uF", 0.5, 1e4, 1e-8, 1e6, "uF\n", true},
    {"cross_without_unit_or_blank", 0.5, 1e3, 1e-6, 1, "\n", true},
};
INSTANTIATE_TEST_SUITE_P(Table, CapacitorUnit, ::testing::ValuesIn(kCapacitors),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SpiceWriter, BandPassWithZeroParallelConductanceCountsThreeElements) {
  // p = -2 + 2j, c = 0.5 + 0.5j on a cross position: D = 0, no RPOM line.
  const Model m{2,  port_list({1, 2}),
                {}, hand_band_pass(2, {{{-2, 2}, {{0, 0}, {0.5, 0.5}, {0, 0}, {0, 0}}}}),
                {}, {}};
  // The pair's numerator is 2(0.5(s + 2) - 0.5 · 2) = s, without a constant part, so no parallel
  // resistor is needed. R, L and C make the three RLGC elements; E, F and Vd bring the total to
  // six.
  const std::string text = netlist_text(m);
  EXPECT_EQ(text.find("RPOM"), std::string::npos);
  EXPECT_NE(text.find("CPOM1x2_1"), std::string::npos);
  EXPECT_NE(text.find("***** No of RLGC: 3 \n"), std::string::npos);
  EXPECT_NE(text.find("***** Total Number of elements: 6 \n"), std::string::npos);
}

// Models that cannot be realised are refused with a message naming the entry,
// before anything is written.
struct RefusalCase {
  const char* name;
  std::vector<int> ports;
  // One member for each pair; the conjugate is added by hand_band_pass, which is why pair 2 is
  // entries 3 and 4 in the messages.
  std::vector<HandEntry> bp_first_members;
  std::vector<HandEntry> hp;
  std::string subckt;
  std::string message;
};

class SpiceRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SpiceRefusal, WritesNothingAndSaysWhy) {
  const RefusalCase& c = GetParam();
  const int N = static_cast<int>(c.ports.size());
  const IntVector ports = port_list(c.ports);
  const PoleGroup bp = hand_band_pass(N, c.bp_first_members);
  const PoleGroup hp = hand_group(N, c.hp);
  std::ostringstream out;
  std::string reason;
  EXPECT_FALSE(write_spice_netlist(out, c.subckt, N, ports, testing::model_of(N, {}, bp, hp, {}),
                                   kTime, &reason));
  // Stays empty even where the first entry is fine and only the second is refused, so the whole
  // model has to be checked before the first line goes out.
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(reason.find(c.message), std::string::npos) << reason;
}

// A pole of 0 would make Cs = -(r/p) a division by zero, and a residue such as 0 + 3j would make L
// = 1/(2·rr) infinite. A residue of exactly 0 is no reason to refuse, as position (2,1) of the
// third row shows. A repeated port would give two pins the same node name.
const RefusalCase kRefusals[] = {
    {"high_pass_pole_zero",
     {1},
     {},
     {{{-1, 0}, {{1, 0}}}, {{0, 0}, {{1, 0}}}},
     "m",
     "high-pass entry 2 has the pole 0"},
    {"band_pass_real_pole",
     {1},
     {{{-1, 1}, {{1, 0}}}, {{-3, 0}, {{1, 0}}}},
     {},
     "m",
     "band-pass pair 2 (entries 3 and 4)"},
    {"band_pass_residue_without_real_part",
     {1, 2},
     {{{-1, 1}, {{1, 0}, {0, 0}, {0, 0}, {1, 0}}}, {{-1, 3}, {{1, 0}, {0, 3}, {0, 0}, {1, 0}}}},
     {},
     "m",
     "band-pass pair 2 (entries 3 and 4), position (1,2): a residue without real part"},
    {"repeated_port", {3, 3}, {}, {}, "m", "port number 3 appears twice"},
    {"no_name", {1}, {}, {}, "", "no subcircuit name"},
};
INSTANTIATE_TEST_SUITE_P(Table, SpiceRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SpiceWriter, ValueThatIsNotFiniteFailsNamingTheTerm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The NaN pole of entry 2 reaches the resistor through R = -(p/r). NaN compares unequal to
  // everything, so a check for a pole equal to 0 would not stop it; the element values have to be
  // looked at.
  const Model m{
      1, port_list({1}), hand_group(1, {{{-1, 0}, {{2, 0}}}, {{nan, 0}, {{1, 0}}}}), {}, {}, {}};
  std::ostringstream out;
  std::string reason;
  EXPECT_FALSE(write_spice_netlist(out, "m", m.N, m.ports,
                                   testing::model_of(m.N, m.lp, m.bp, m.hp, m.ap), kTime, &reason));
  EXPECT_EQ(reason, "low-pass entry 2, position (1,1): an element value is not finite");
}

struct NameCase {
  std::string path;
  std::string name;
};

class SubcircuitName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SubcircuitName, IsTheFileNameWithoutItsExtension) {
  EXPECT_EQ(subcircuit_name(GetParam().path), GetParam().name);
}

// Both kinds of slash end the folder part, and only the last extension goes. A replaced character
// gives one underscore per byte, so two UTF-8 letters of two bytes each give four. A name that is
// empty or starts with a digit or dot gets an underscore in front. One literal is split because
// \x9f directly before e would be read as a longer hex number.
INSTANTIATE_TEST_SUITE_P(
    Table, SubcircuitName,
    ::testing::Values(NameCase{"C:\\models\\board.b2p", "board"},
                      NameCase{"C:\\x\\a.b.c.b2p", "a.b.c"}, NameCase{"/m/a.v1.b2p", "a.v1"},
                      NameCase{"/m/a.v2.b2p", "a.v2"},
                      NameCase{"/m/rev 2.1 (x).b4p", "rev_2.1__x_"},
                      NameCase{"/home/u/run.1/board_2x4of4.b2p", "board_2x4of4"},
                      NameCase{"relative.b1p", "relative"},
                      NameCase{"/d/my board (v2)=x,y\tz.b2p", "my_board__v2__x_y_z"},
                      NameCase{"/d/no_extension", "no_extension"},
                      // Characters SPICE would misread, letters outside ASCII, a leading
                      // digit or dot, no name at all.
                      NameCase{"/d/a;b\"c'd.b2p", "a_b_c_d"},
                      NameCase{"/d/x*y$z{1}.b2p", "x_y_z_1_"},
                      NameCase{"/d/Gr\xc3\xb6\xc3\x9f"
                               "e.b2p",
                               "Gr____e"},
                      NameCase{"/d/2port.b2p", "_2port"}, NameCase{"/d/..b2p", "_."},
                      NameCase{"/d/.b2p", "_"}, NameCase{"/d/a-b_c.v2.b2p", "a-b_c.v2"}),
    testing::RowName());

TEST(SpiceWriter, FileIsNamedAfterItsPathAndStampedWithTheLocalTime) {
  const testing::TempDir dir;
  const std::string path = (dir.path() / "amp (rev 2).b2p").string();
  const Model m{
      2, port_list({2, 4}), hand_group(2, {{{-2, 0}, {{-4, 0}, {-4, 0}, {8, 0}, {0, 0}}}}), {}, {},
      {}};
  std::string reason;
  ASSERT_TRUE(write_spice_netlist(path, m.N, m.ports,
                                  testing::model_of(m.N, m.lp, m.bp, m.hp, m.ap), &reason))
      << reason;

  std::string text = testing::read_text(path);
  // Normalise the time stamp line, after checking its form.
  const std::string stamp = "* Simulated Time at: ";
  const std::size_t at = text.find(stamp);
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = text.find('\n', at);
  unsigned year, month, day, hour, minute;
  char tail[8] = {};
  // Five numbers and the n of "min" make six. Without that last conversion sscanf would return 5
  // even if the text after the minutes were wrong. A blank in the format matches any run of white
  // space, so exact spacing is left to the tests with the fixed time.
  ASSERT_EQ(std::sscanf(text.substr(at, end - at).c_str(),
                        "* Simulated Time at: %u / %u / %u    %u hour %u mi%1s", &year, &month,
                        &day, &hour, &minute, tail),
            6);
  // The C library counts years from 1900; without that offset 2024 would come out as 124.
  EXPECT_GE(year, 2024u);
  text.replace(at, end - at, "* Simulated Time at: 2004 / 2 / 5    14 hour 7 min");
  // The expected text comes from the stream overload, so apart from the stamp both overloads have
  // to write the same bytes.
  EXPECT_EQ(text, netlist_text(m, "amp__rev_2_"));
}

TEST(SpiceWriter, RefusedModelLeavesThePreviousFile) {
  const testing::TempDir dir;
  const std::string path = dir.write("model.b1p", "previous netlist\n");
  const IntVector ports = port_list({1});
  const PoleGroup hp = hand_group(1, {{{0, 0}, {{1, 0}}}});
  std::string reason;
  // The old netlist has to survive the refusal, so the target may be replaced only once the new
  // text is complete.
  EXPECT_FALSE(write_spice_netlist(path, 1, ports, testing::model_of(1, {}, {}, hp, {}), &reason));
  EXPECT_NE(reason.find("high-pass entry 1"), std::string::npos);
  EXPECT_EQ(testing::read_text(path), "previous netlist\n");
}

}  // namespace
}  // namespace tesk
