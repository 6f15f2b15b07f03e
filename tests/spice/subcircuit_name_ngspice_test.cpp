// Netlists saved under file names that SPICE would misread (';' starts a
// comment, '"' a string, a blank or '=' splits the line, a leading digit
// reads as a number, letters outside ASCII, a very long name): ngspice parses
// every one in both circuit forms, and its admittance is the model's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/macromodel.h"
#include "output/netlist_form.h"
#include "output/spice_writer.h"
#include "support/hand_model.h"
#include "support/ngspice_harness.h"
#include "support/test_support.h"

namespace tesk {
namespace {

TEST(SubcircuitNameNgspice, EveryFileNameGivesANetlistNgspiceReads) {
  if (!testing::ngspice_available()) GTEST_SKIP() << "ngspice is not installed";
  // Y = 2/(s/1e3 + 1)·1e-3 + 0.01: a low-pass term and a constant.
  const PoleGroup lp = testing::hand_group(1, {{{-1e3, 0}, {{2, 0}}}});
  const PoleGroup ap = testing::hand_group(1, {{{0, 0}, {{0.01, 0}}}});
  const Macromodel model = testing::model_of(1, lp, {}, {}, ap);
  const IntVector ports = testing::port_list({1});
  const std::vector<std::string> names = {
      "semi;colon.b1p",
      "quote\"d.b1p",
      "with spaces = and, commas.b1p",
      "2port.b1p",
      "Gr\xc3\xb6\xc3\x9f"
      "e_\xe6\xa8\xa1\xe5\x9e\x8b.b1p",  // Größe_模型
      ".b1p",
      std::string(240, 'L') + ".b1p",
      "*star $dollar {brace}'tick'.b1p",
  };
  const testing::TempDir dir;
  for (const NetlistForm form : {NetlistForm::kStateSpace, NetlistForm::kBranches}) {
    for (const std::string& name : names) {
      const std::string path = (dir.path() / name).string();
      std::string reason;
      ASSERT_TRUE(write_netlist_file(path, form, 1, ports, model, &reason)) << name << reason;
      // The harness includes the netlist by a plain name; the file's text is
      // what the program wrote under the odd one.
      const std::string plain = dir.write("plain.cir", testing::read_text(path));
      std::string log;
      const testing::Sweep sweep = testing::simulate_netlist(dir, plain, subcircuit_name(path), 1,
                                                             testing::SweepRange{5, 10, 1e5}, log);
      ASSERT_GT(sweep.nf, 0) << name << " (" << netlist_form_name(form) << ")\n" << log;
      const ComplexMatrix expected = model_response(model, sweep.frequencies, sweep.nf);
      EXPECT_LT(testing::worst_relative_error(1, expected, sweep), 1e-6) << name;
    }
  }
}

}  // namespace
}  // namespace tesk
