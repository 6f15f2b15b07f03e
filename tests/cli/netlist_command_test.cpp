// tesk-cli netlist: the netlist (and Y file) of a saved model, written beside
// it under the save step's names, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "cli/cli_run.h"
#include "output/poles_residues_writer.h"
#include "output/spice_writer.h"
#include "output/state_space_netlist.h"
#include "output/touchstone_y_writer.h"
#include "support/hand_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::hand_band_pass;
using testing::hand_group;
using testing::quoted;
using testing::run_cli;

// A two-port model with one entry of every kind, non-symmetric.
struct TwoPortModel {
  // The four value pairs after a pole fill the 2×2 matrix row by row: (1,1), (1,2), (2,1), (2,2).
  // The two off-diagonal values differ here (-5e8 against 1e8), so swapping rows and columns
  // anywhere on the way changes the output.
  PoleGroup lp = hand_group(2, {{{-1e9, 0}, {{2e9, 0}, {-5e8, 0}, {1e8, 0}, {1e9, 0}}}});
  PoleGroup bp = hand_band_pass(2, {{{-1e8, 3e9}, {{4e8, 1e8}, {-2e8, 0}, {1e8, 5e7}, {3e8, 0}}}});
  PoleGroup hp = hand_group(2, {{{-2e10, 0}, {{0.5, 0}, {0, 0}, {-0.1, 0}, {0.4, 0}}}});
  PoleGroup ap = hand_group(2, {{{0, 0}, {{0.02, 1e-12}, {0, 0}, {0, 0}, {0.02, 1e-12}}}});
};

// Writes the model with the program's own writer, so the command has to read back what a save
// produces. Returns the path of the new file.
std::string model_file(const testing::TempDir& dir, const std::string& name) {
  const TwoPortModel m;
  std::ostringstream text;
  write_poles_residues(text, 2, testing::model_of(2, m.lp, m.bp, m.hp, m.ap));
  return dir.write(name, text.str());
}

// The netlist with its time stamp line replaced by a fixed one.
std::string without_time(std::string text) {
  // The cut runs from the label up to, but not including, the line end, so the line count stays
  // the same. A text without the label comes back unchanged, and a comparison with a stamped text
  // then fails.
  const std::size_t at = text.find("* Simulated Time at: ");
  if (at == std::string::npos) return text;
  return text.replace(at, text.find('\n', at) - at, "* Simulated Time at: -");
}

// kStateSpace is what the command gives without --netlist-form, and kBranches is what it gives for
// "branches".
enum class Form { kStateSpace, kBranches };

// Calls the library writer directly on the model in memory, while the command reads the same model
// from a file. Equal texts therefore show that the name, ports and form were passed on and that
// the numbers survived the file. What the netlist itself says is not judged here.
std::string expected_netlist(const std::string& name, const std::vector<int>& ports,
                             Form form = Form::kStateSpace) {
  const TwoPortModel m;
  std::ostringstream out;
  std::string reason;
  const IntVector list = testing::port_list(ports);
  if (form == Form::kBranches) {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a string cannot do. The empty NetlistTime does not matter, since the stamp is replaced
    // before comparing.
    EXPECT_TRUE(write_spice_netlist(
        out, name, 2, list, testing::model_of(2, m.lp, m.bp, m.hp, m.ap), NetlistTime{}, &reason));
  } else {
    EXPECT_TRUE(write_state_space_netlist(
        out, name, 2, list, testing::model_of(2, m.lp, m.bp, m.hp, m.ap), NetlistTime{}, &reason));
  }
  return without_time(out.str());
}

TEST(NetlistCommand, WritesTheNetlistBesideTheModel) {
  const testing::TempDir dir;
  const std::string model = model_file(dir, "amp_2x4of4.m2p");
  // The folder and stem come from the model and only the extension changes: amp_2x4of4.m2p gives
  // amp_2x4of4.b2p.
  const std::string netlist = (dir.path() / "amp_2x4of4.b2p").string();

  testing::CliResult result = run_cli({"netlist", quoted(model)}, dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Wrote " + netlist + "\n");
  // Without --ports the list is 1 and 2, even though the file name mentions 2x4of4: the ports are
  // not taken from the name.
  EXPECT_EQ(without_time(testing::read_text(netlist)), expected_netlist("amp_2x4of4", {1, 2}));

  // The inner single quotes keep "2 4" one argument. This run and the next one write to the same
  // path, so each comparison must follow its own run.
  result = run_cli({"netlist", quoted(model), "--ports", "'2 4'"}, dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(without_time(testing::read_text(netlist)), expected_netlist("amp_2x4of4", {2, 4}));
  // Without --frequencies there is no Y file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "amp_2x4of4.s2p"));

  result = run_cli({"netlist", quoted(model), "--netlist-form", "branches"}, dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(without_time(testing::read_text(netlist)),
            expected_netlist("amp_2x4of4", {1, 2}, Form::kBranches));

  // An unknown form must fail and name the option. Only a non-zero status is required, not a
  // particular one.
  result = run_cli({"netlist", quoted(model), "--netlist-form", "rlc"}, dir.path());
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("--netlist-form"), std::string::npos) << result.err;
}

TEST(NetlistCommand, WritesTheYFileAtTheFrequenciesOfADataFile) {
  const testing::TempDir dir;
  const std::string model = model_file(dir, "amp.m2p");
  // A one-port file with a two-port model: the command takes only the frequencies from it, so the
  // port counts need not agree.
  const std::string data = dir.write("measured.s1p",
                                     "# MHz S RI R 50\n"
                                     "1 0.5 0\n"
                                     "20 0.4 0.1\n"
                                     "300 0.1 -0.2\n");
  const testing::CliResult result =
      run_cli({"netlist", quoted(model), "--frequencies", quoted(data)}, dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string y_file = (dir.path() / "amp.s2p").string();
  EXPECT_EQ(result.out, "Wrote " + (dir.path() / "amp.b2p").string() + "\nWrote " + y_file + "\n");

  const TwoPortModel m;
  // Vectors here count from 1, and a frequency sits in the imaginary part in Hz. The file is in
  // MHz, so its 20 becomes 2e7.
  ComplexVector f = fcvector(1, 3);
  f[1] = {0, 1e6};
  f[2] = {0, 2e7};
  f[3] = {0, 3e8};
  std::ostringstream expected;
  write_touchstone_y(expected, 2, f, 3, testing::model_of(2, m.lp, m.bp, m.hp, m.ap));
  // Compared character by character, so the frequencies must come out of the unit conversion
  // exactly as typed here.
  EXPECT_EQ(testing::read_text(y_file), expected.str());
}

// One refused --ports value. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores; problem is the text expected inside the parentheses.
struct PortsCase {
  const char* name;
  const char* typed;
  const char* problem;
};

class NetlistPorts : public ::testing::TestWithParam<PortsCase> {};

TEST_P(NetlistPorts, RefusesAnythingButNDistinctPositiveNumbers) {
  const testing::TempDir dir;
  const std::string model = model_file(dir, "amp.m2p");
  const testing::CliResult result =
      run_cli({"netlist", quoted(model), "--ports", quoted(GetParam().typed)}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, std::string("--ports \"") + GetParam().typed +
                            "\": expected 2 distinct positive port numbers (" + GetParam().problem +
                            ")\n");
  // The ports are checked before output starts, so a refusal leaves no netlist behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "amp.b2p"));
}

// The rows cover the count, repeats and the form of each word. In "4 4" the complaint is the
// repeat, not that 4 exceeds the model's two ports: the numbers are names, and "2 4" is accepted
// above. "2 4b" shows that a word must be a number to its end.
INSTANTIATE_TEST_SUITE_P(
    Table, NetlistPorts,
    ::testing::Values(PortsCase{"too_few", "3", "the model has 2 ports, 1 given"},
                      PortsCase{"too_many", "1 2 3", "the model has 2 ports, 3 given"},
                      PortsCase{"none", "", "the model has 2 ports, 0 given"},
                      PortsCase{"repeated", "4 4", "port 4 is named twice"},
                      PortsCase{"zero", "0 1", "\"0\" is not a positive port number"},
                      PortsCase{"negative", "-2 1", "\"-2\" is not a positive port number"},
                      PortsCase{"not_a_number", "2 x", "\"x\" is not a positive port number"},
                      PortsCase{"trailing_text", "2 4b", "\"4b\" is not a positive port number"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(NetlistCommand, ModelThatCannotBeReadNamesFileAndLine) {
  const testing::TempDir dir;
  const std::string model = dir.write("bad.m1p", "! Quorvane Version 3.0\n!\n! x-port\n");
  const testing::CliResult result = run_cli({"netlist", quoted(model)}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Cannot read the model file " + model +
                            ": line 3: expected \"! N-port Y-macromodels [Unit:Rad]\"\n");
}

TEST(NetlistCommand, NeverWritesOverItsInputs) {
  const testing::TempDir dir;
  const std::string model = model_file(dir, "amp.m2p");
  // Data named like the Y file the model would give.
  const std::string data_text = "# MHz S RI R 50\n1 0.5 0 0 0 0 0 0.5 0\n";
  // The model amp.m2p would put its Y file at amp.s2p, which is exactly this data file.
  const std::string data = dir.write("amp.s2p", data_text);
  const testing::CliResult result =
      run_cli({"netlist", quoted(model), "--frequencies", quoted(data)}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Cannot write " + data + ": it is one of the input files\n");
  EXPECT_EQ(testing::read_text(data), data_text);
  // The netlist comes first in the output order, yet it is absent too: the clash is found before
  // either file is written.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "amp.b2p"));
}

TEST(NetlistCommand, FileThatCannotBeWrittenIsReportedWithItsPath) {
  const testing::TempDir dir;
  const std::string model = model_file(dir, "amp.m2p");
  std::filesystem::create_directory(dir.path() / "amp.b2p");  // in the way
  const testing::CliResult result = run_cli({"netlist", quoted(model)}, dir.path());
  EXPECT_EQ(result.status, 1);
  // rfind from position 0 tests for a prefix. The reason after the colon is left open.
  EXPECT_EQ(result.err.rfind("Cannot write " + (dir.path() / "amp.b2p").string() + ": ", 0), 0u)
      << result.err;
}

}  // namespace
}  // namespace tesk
