// tesk-cli info, run as a program on the bundled example and the shared files.
#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "cli/cli_run.h"
#include "support/test_support.h"

namespace tesk {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::run_cli;
using Y = std::complex<double>;

fs::path example_file() {
  return fs::path(TESK_SOURCE_DIR) / "examples" / "coupled_rlc.s2p";
}

// The "Y(i,j) = re im" lines of the output, by file port numbers.
std::map<std::pair<int, int>, Y> printed_y(const std::string& out) {
  std::map<std::pair<int, int>, Y> entries;
  std::size_t at = 0;
  while ((at = out.find("  Y(", at)) != std::string::npos) {
    int i = 0;
    int j = 0;
    double re = 0.0;
    double im = 0.0;
    if (std::sscanf(out.c_str() + at, "  Y(%d,%d) = %lf %lfj", &i, &j, &re, &im) == 4) {
      entries[{i, j}] = {re, im};
    }
    ++at;
  }
  return entries;
}

// The example's circuit (examples/make_coupled_rlc.sh): a series R-L-C from
// each port to ground and a coupling branch (R-L parallel to C) between them.
// A pi network: Y11 = 1/Z1 + Ym, Y22 = 1/Z2 + Ym, Y12 = Y21 = -Ym.
std::map<std::pair<int, int>, Y> circuit_y(double f) {
  const double w = 2.0 * M_PI * f;
  const Y j(0.0, 1.0);
  const Y z1 = 2.0 + j * w * 10e-9 + 1.0 / (j * w * 1e-12);
  const Y z2 = 3.0 + j * w * 8e-9 + 1.0 / (j * w * 1.5e-12);
  const Y ym = 1.0 / (10.0 + j * w * 5e-9) + j * w * 0.2e-12;
  return {{{1, 1}, 1.0 / z1 + ym}, {{1, 2}, -ym}, {{2, 1}, -ym}, {{2, 2}, 1.0 / z2 + ym}};
}

TEST(InfoCommand, DescribesTheExampleAndItsYMatrix) {
  testing::TempDir dir;
  const testing::CliResult r = run_cli({"info", quoted(example_file().string())}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line :
       {"Ports: 2 of 2 (1 2)\n", "Frequencies: 146\n",
        "First frequency: 1.000000000000000e+08 Hz\n", "Last frequency: 3.000000000000000e+09 Hz\n",
        "Parameters: S\n", "Format: RI", "References: 50 Ω all ports\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  // The file holds S with 16 digits as ngspice solved the circuit; I + S is
  // well conditioned at 100 MHz, so Y keeps about 13 of them.
  const auto printed = printed_y(r.out);
  const auto expected = circuit_y(1e8);
  ASSERT_EQ(printed.size(), 4u) << r.out;
  for (const auto& [entry, y] : expected) {
    EXPECT_LT(std::abs(printed.at(entry) - y), 1e-12 * std::abs(y))
        << "Y(" << entry.first << "," << entry.second << ")";
  }
}

TEST(InfoCommand, KeepsTheTypedPortsOnly) {
  testing::TempDir dir;
  const std::string example = quoted(example_file().string());
  const testing::CliResult all = run_cli({"info", example}, dir.path());
  const testing::CliResult second = run_cli({"info", example, "--ports", "'2'"}, dir.path());
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("Ports: 1 of 2 (2)\n"), std::string::npos) << second.out;
  const auto kept = printed_y(second.out);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.at({2, 2}), printed_y(all.out).at({2, 2}));
}

TEST(InfoCommand, RefusesWithStatusOne) {
  testing::TempDir dir;
  const testing::CliResult none =
      run_cli({"info", quoted(example_file().string()), "--ports", "'0 3 x'"}, dir.path());
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("--ports: \"0\" is not a port number of the file (1..2; write whole "
                          "numbers separated by spaces or commas)"),
            std::string::npos)
      << none.err;
  EXPECT_TRUE(none.out.empty()) << none.out;

  const testing::CliResult absent =
      run_cli({"info", quoted((dir.path() / "absent.s2p").string())}, dir.path());
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.err.find("Cannot Open File. Exiting..."), std::string::npos) << absent.err;

  const std::string nameless = dir.write("data.txt", "# Hz Y RI R 1\n1 1 0\n");
  const testing::CliResult unknown = run_cli({"info", quoted(nameless)}, dir.path());
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find(nameless + ": the port count is 0"), std::string::npos) << unknown.err;
}

// Every shared file prints its counts and frequencies; the ideal junction,
// which has no admittance matrix, says so and prints S in place of Y.
TEST(InfoCommand, SharedFiles) {
  const fs::path data = testing::shared_data_dir();
  if (data.empty()) GTEST_SKIP() << "no shared data folder";
  testing::TempDir dir;
  for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
    const testing::CliResult r = run_cli({"info", quoted(entry.path().string())}, dir.path());
    EXPECT_EQ(r.status, 0) << entry.path() << r.err;
    if (entry.path().filename() == "tee.s3p") {
      EXPECT_NE(r.out.find("Points without Y: 201 of 201\n  3.300000000000000e+11 Hz: no "
                           "admittance matrix exists there (the S matrix has an eigenvalue -1"),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("  S(1,2) = 6.666666666670000e-01 +0.000000000000000e+00j"),
                std::string::npos)
          << r.out;
    }
    for (const char* label :
         {"Ports: ", "Frequencies: ", "First frequency: ", "Last frequency: "}) {
      EXPECT_NE(r.out.find(label), std::string::npos) << entry.path() << label;
    }
  }
}

}  // namespace
}  // namespace tesk
