/*
 * Checks the state-space subcircuit text line by line against values worked out by hand from small
 * pole models. Each model goes through the writer into a string stream, and the element lines are
 * cut out of the result, so headers and counts are compared separately. Further tests cover models
 * refused before any output, values that turn out not to be finite, and output that must not
 * depend on the thread count. The last test goes through a real file and compares the two netlist
 * forms.
 */
#include "output/state_space_netlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/parallel_for.h"
#include "output/netlist_form.h"
#include "support/hand_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::hand_band_pass;
using testing::hand_group;
using testing::HandEntry;
using testing::port_list;

// A fixed time for the stream tests: whole texts from separate runs are compared below, and a
// clock value could make them differ.
const NetlistTime kTime{2004, 2, 5, 14, 7};

// Filled by position, so the groups must stay in the order low-pass, band-pass, high-pass,
// all-pass; `{}` stands for a kind the model lacks.
struct Model {
  int N;
  IntVector ports;
  PoleGroup lp, bp, hp, ap;
};

std::string netlist_text(const Model& m) {
  std::ostringstream out;
  std::string reason;
  // A failed expectation does not stop the test: the reason is reported and whatever was written
  // is still returned.
  EXPECT_TRUE(write_state_space_netlist(
      out, "board", m.N, m.ports, testing::model_of(m.N, m.lp, m.bp, m.hp, m.ap), kTime, &reason))
      << reason;
  return out.str();
}

// The element lines: everything between the form's comment and ".ends",
// without empty lines.
std::string elements(const std::string& netlist) {
  // 11 is the length of the marker "G sources.\n", newline included, so the cut starts on the line
  // after it.
  const std::size_t start = netlist.find("G sources.\n") + 11;
  const std::size_t end = netlist.find(".ends\n");
  std::istringstream in(netlist.substr(start, end - start));
  std::string lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines += line + "\n";
  }
  return lines;
}

// With ω = 2e9 the state is a capacitor 1/ω = 5e-10 beside a 1 ohm resistor, fed by a unit source:
// (s/ω + 1)·x = V. Residues are listed row by row, so the third one is (2,1). Element names carry
// the port numbers 3 and 7, not the indices 1 and 2.
TEST(StateSpaceNetlist, RealPoleIsOneStatePerDrivingPort) {
  // r/(s − p) with p = −2e9, r = 4e9 at (1,1) and −1e9 at (2,1); column 2 is
  // empty and gets no state. x = ω/(s − p)·V, so the gains are r/ω = 2 and −0.5.
  const Model m{2,
                port_list({3, 7}),
                hand_group(2, {{{-2e9, 0}, {{4e9, 0}, {0, 0}, {-1e9, 0}, {0, 0}}}}),
                {},
                {},
                {}};
  const std::string text = netlist_text(m);
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind(".subckt  board  QXN_3 QXN_7 QXNGND\n", 0), 0u) << text;
  EXPECT_EQ(elements(text),
            "CXL1_3  nxL1_3  QXNGND  5.00000000000000031E-10\n"
            "RXL1_3  nxL1_3  QXNGND  1.00000000000000000E+00\n"
            "GXL1_3  QXNGND  nxL1_3  QXN_3  QXNGND  1\n"
            "GYL1_3x3  QXN_3  QXNGND  nxL1_3  QXNGND  2.00000000000000000E+00\n"
            "GYL1_7x3  QXN_7  QXNGND  nxL1_3  QXNGND  -5.00000000000000000E-01\n");
  // The trailer must agree with the lines above: C and R make 2, one input and two output sources
  // make 3, 5 in total.
  EXPECT_NE(text.find("***** Total Number of elements: 5 \n***** No of RLGC: 2 \n"
                      "***** No of Control Source: 3 \n***** No of Dummy Source: 0 \n"),
            std::string::npos)
      << text;
}

// The port drives state a only, and b is fed by a: (s + 3)·a = 5V − 4b and (s + 3)·b = 4a. The
// output 4a + 2b is then (20(s + 3) + 40)/((s + 3)² + 16)·V, the sum of the pair's two conjugate
// terms.
TEST(StateSpaceNetlist, PairIsTwoCoupledStatesAndItsResidueTwoGains) {
  // p = −3 + 4j (ω = 5), c = 10 − 5j: resistors ω/(−a) = 5/3, coupling ∓b/ω =
  // ∓0.8, outputs 2·Re c/ω = 4 and −2·Im c/ω = 2.
  const Model m{1, port_list({1}), {}, hand_band_pass(1, {{{-3, 4}, {{10, -5}}}}), {}, {}};
  EXPECT_EQ(elements(netlist_text(m)),
            "CXB1_1a  nxB1_1a  QXNGND  2.00000000000000011E-01\n"
            "RXB1_1a  nxB1_1a  QXNGND  1.66666666666666674E+00\n"
            "CXB1_1b  nxB1_1b  QXNGND  2.00000000000000011E-01\n"
            "RXB1_1b  nxB1_1b  QXNGND  1.66666666666666674E+00\n"
            "GXB1_1  QXNGND  nxB1_1a  QXN_1  QXNGND  1\n"
            "GRB1_1a  QXNGND  nxB1_1a  nxB1_1b  QXNGND  -8.00000000000000044E-01\n"
            "GRB1_1b  QXNGND  nxB1_1b  nxB1_1a  QXNGND  8.00000000000000044E-01\n"
            "GYB1_1x1a  QXN_1  QXNGND  nxB1_1a  QXNGND  4.00000000000000000E+00\n"
            "GYB1_1x1b  QXN_1  QXNGND  nxB1_1b  QXNGND  2.00000000000000000E+00\n");
}

TEST(StateSpaceNetlist, HighPassAndAllPassMakeTheConstantAndTheSTerm) {
  // High-pass r·s/(s − p) = r + r·p/(s − p) with p = −4, r = 0.5 on the
  // diagonal: gain r·p/ω = −0.5, and D_11 = 0.5 + 0.25 (all-pass) = 0.75 S.
  // E off the diagonal: C_ref = 2e-12 (the largest in column 1), gain 1.
  const Model m{2,
                port_list({1, 2}),
                {},
                {},
                hand_group(2, {{{-4, 0}, {{0.5, 0}, {0, 0}, {0, 0}, {0, 0}}}}),
                hand_group(2, {{{0, 0}, {{0.25, 0}, {-0.1, 0}, {0, 2e-12}, {0, 0}}}})};
  // The diagonal constant becomes a resistor, 1/0.75 = 1.333 ohm, while the off-diagonal −0.1
  // needs a controlled source. For the s-term, EE1 copies the port voltage onto CEREF1, the 0 V
  // source VdE1 senses the current s·C_ref·V, and FE2x1 repeats it at port 2 times E/C_ref = 1.
  // The copy keeps the reference capacitor from loading port 1.
  EXPECT_EQ(elements(netlist_text(m)),
            "CXH1_1  nxH1_1  QXNGND  2.50000000000000000E-01\n"
            "RXH1_1  nxH1_1  QXNGND  1.00000000000000000E+00\n"
            "GXH1_1  QXNGND  nxH1_1  QXN_1  QXNGND  1\n"
            "GYH1_1x1  QXN_1  QXNGND  nxH1_1  QXNGND  -5.00000000000000000E-01\n"
            "RD1  QXN_1  QXNGND  1.33333333333333326E+00\n"
            "GD1x2  QXN_1  QXNGND  QXN_2  QXNGND  -1.00000000000000006E-01\n"
            "EE1  ndE1  QXNGND  QXN_1  QXNGND  1\n"
            "VdE1  ndE1  neE1  0\n"
            "CEREF1  neE1  QXNGND  1.99999999999999996E-12\n"
            "FE2x1  QXN_2  QXNGND  VdE1  1.00000000000000000E+00\n");
}

// Models that cannot be realised are refused, naming the entry, before
// anything is written.
struct Refusal {
  const char* name;
  std::vector<int> ports;
  // For band-pass only one member of each pair is listed, yet the pair counts as two entries in
  // the messages. Residues per entry must number the square of the port count.
  std::vector<HandEntry> lp, bp_first_members, hp;
  const char* subckt;
  const char* reason;
};

class StateSpaceRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(StateSpaceRefusal, WritesNothingAndSaysWhy) {
  const Refusal& c = GetParam();
  const int N = static_cast<int>(c.ports.size());
  const PoleGroup lp = hand_group(N, c.lp);
  const PoleGroup bp = hand_band_pass(N, c.bp_first_members);
  const PoleGroup hp = hand_group(N, c.hp);
  std::ostringstream out;
  std::string reason;
  EXPECT_FALSE(write_state_space_netlist(out, c.subckt, N, port_list(c.ports),
                                         testing::model_of(N, lp, bp, hp, {}), kTime, &reason));
  // The first case has a good entry before the bad one, so an empty stream shows that the poles
  // are checked before the first line goes out.
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
}

const Refusal kRefusals[] = {
    {"low_pass_pole_zero",
     {1},
     {{{-1, 0}, {{1, 0}}}, {{0, 0}, {{1, 0}}}},
     {},
     {},
     "m",
     "low-pass entry 2 has the pole 0"},
    {"pair_pole_zero",
     {1},
     {},
     {{{0, 0}, {{1, 1}}}},
     {},
     "m",
     "band-pass pair 1 (entries 1 and 2) has the pole 0"},
    {"high_pass_pole_zero",
     {1},
     {},
     {},
     {{{0, 0}, {{1, 0}}}},
     "m",
     "high-pass entry 1 has the pole 0"},
    {"repeated_port", {4, 4}, {}, {}, {}, "m", "port number 4 appears twice"},
    {"no_name", {1}, {}, {}, {}, "", "no subcircuit name"},
};
// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, StateSpaceRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(StateSpaceNetlist, PairWithoutImaginaryPartOrResidueRealPartIsRealised) {
  // Both cannot be written as branches; as states they are ordinary.
  const Model m{
      1, port_list({1}), {}, hand_band_pass(1, {{{-2, 0}, {{0, 3}}}, {{-1, 5}, {{0, 3}}}}), {}, {}};
  // Pair 1 has b = 0 and pair 2 has Re c = 0. Pair 2 keeps its b output, with gain −2·3/√26, about
  // −1.18, while the zero gain of its a output gets no element.
  const std::string text = netlist_text(m);
  EXPECT_EQ(text.find("GRB1_"), std::string::npos) << text;  // b = 0: no coupling
  EXPECT_NE(text.find("GYB2_1x1b"), std::string::npos) << text;
  EXPECT_EQ(text.find("GYB2_1x1a"), std::string::npos) << text;  // Re c = 0
}

TEST(StateSpaceNetlist, ValueThatIsNotFiniteFailsNamingTheTerm) {
  const double inf = std::numeric_limits<double>::infinity();
  const Model m{1, port_list({1}), {}, hand_band_pass(1, {{{-1, 2}, {{inf, 0}}}}), {}, {}};
  std::ostringstream out;
  std::string reason;
  // The pole itself is valid; the infinite residue shows up only in the output gain 2·Re c/ω. The
  // stream is not expected to be empty here, unlike in the refusals.
  EXPECT_FALSE(write_state_space_netlist(
      out, "board", m.N, m.ports, testing::model_of(m.N, m.lp, m.bp, m.hp, m.ap), kTime, &reason));
  EXPECT_NE(reason.find("band-pass pair 1 (entries 1 and 2): an element value is not finite"),
            std::string::npos)
      << reason;
}

// Twenty pairs on two ports (more terms than one chunk of the writer, split
// over the threads), two of them with a value that is not finite: on one and
// on two threads the same text, the failure of the earlier one, and the
// trailer's total equal to the element lines of the text itself.
TEST(StateSpaceNetlist, TermsKeepTheirOrderCountsAndFirstFailureOnAnyThreadCount) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<HandEntry> pairs;
  for (int k = 1; k <= 20; ++k) {
    // Two bad pairs lie far apart, so a later one may be reached first when threads share the
    // work; pair 5 must still be the one reported.
    const double re = k == 5 || k == 18 ? inf : 0.1 * k;
    pairs.push_back(
        {{-1e8 * k, 1e9 * k}, {{re, 0.2}, {0.01, -0.03}, {0.01, -0.03}, {0.3, 0.1 * k}}});
  }
  const Model m{2, port_list({1, 2}), {}, hand_band_pass(2, pairs), {}, {}};
  std::string texts[2];
  std::string reasons[2];
  for (int t = 0; t < 2; ++t) {
    set_kernel_thread_count(t + 1);
    std::ostringstream out;
    EXPECT_FALSE(write_state_space_netlist(out, "board", m.N, m.ports,
                                           testing::model_of(m.N, m.lp, m.bp, m.hp, m.ap), kTime,
                                           &reasons[t]));
    texts[t] = out.str();
  }
  set_kernel_thread_count(0);
  // Compared as a bool so that a failure does not print both long texts.
  EXPECT_TRUE(texts[0] == texts[1]) << "the text differs between one and two threads";
  EXPECT_EQ(reasons[1], reasons[0]);
  EXPECT_NE(reasons[1].find("band-pass pair 5 (entries 9 and 10)"), std::string::npos)
      << reasons[1];
  std::istringstream lines(elements(texts[1]));
  int element_lines = 0;
  // line[0] exists because the helper drops empty lines; comment lines starting with '*' are not
  // elements.
  for (std::string line; std::getline(lines, line);) element_lines += line[0] != '*';
  const std::string total = "***** Total Number of elements: ";
  const std::size_t at = texts[1].find(total);
  ASSERT_NE(at, std::string::npos) << texts[1];
  EXPECT_EQ(std::stoi(texts[1].substr(at + total.size())), element_lines);
  // Each pair needs 7 elements per driving port before its outputs: 2 C, 2 R, 1 input and 2
  // couplings. With at most 4 outputs, one column alone could give no more than 20 · 11 = 220
  // lines, below the bound of 280.
  EXPECT_GT(element_lines, 20 * 2 * 7);  // every pair drives both columns
}

// Both forms are written to the same path in turn, so the second must fully replace the first. The
// subcircuit name "a" comes from the file name without its extension.
TEST(NetlistForm, FileTakesTheFormAskedForAndStateSpaceByDefault) {
  const testing::TempDir dir;
  const Model m{1, port_list({1}), hand_group(1, {{{-2, 0}, {{4, 0}}}}), {}, {}, {}};
  EXPECT_EQ(kDefaultNetlistForm, NetlistForm::kStateSpace);
  for (const NetlistForm form : {NetlistForm::kStateSpace, NetlistForm::kBranches}) {
    const std::string path = (dir.path() / "a.b1p").string();
    std::string reason;
    ASSERT_TRUE(write_netlist_file(path, form, 1, m.ports,
                                   testing::model_of(1, m.lp, m.bp, m.hp, m.ap), &reason))
        << reason;
    const std::string text = testing::read_text(path);
    EXPECT_EQ(text.rfind(".subckt  a  QXN_1 QXNGND\n", 0), 0u) << text;
    // Each marker must be present in its own form and absent from the other, hence the comparison
    // of two bools.
    EXPECT_EQ(text.find("GXL1_1") != std::string::npos, form == NetlistForm::kStateSpace) << text;
    EXPECT_EQ(text.find("RSLS1x1_1") != std::string::npos, form == NetlistForm::kBranches) << text;
  }
}

}  // namespace
}  // namespace tesk
