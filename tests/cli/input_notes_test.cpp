// What the reader says about a file reaches the user: the references, the
// mixed-mode order and the notes in `tesk-cli info`; a skipped point in the
// batch output and the time log of `fit`; the real fault of a version 2
// header from `fit`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_run.h"
#include "support/test_support.h"

namespace tesk {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::run_cli;

// Five points of a lossy 1-port with an ideal open (S = -1) at the second.
constexpr const char* kSweep =
    "# Hz S RI R 50\n1e6 0.2 0.1\n2e6 -1 0\n3e6 0.5 0.2\n4e6 0.4 0.3\n5e6 0.3 0.1\n";

constexpr const char* kSkipped =
    "sweep.s1p: Y does not exist at 1 of 5 frequency points (the first at 2000000 Hz: no "
    "admittance matrix exists there (the S matrix has an eigenvalue -1, so I + S is singular)); "
    "every point is kept in S, and the data can be fitted in S only";

TEST(InputNotes, InfoPrintsReferencesModesAndNotes) {
  testing::TempDir dir;
  const std::string sweep = dir.write("sweep.s1p", kSweep);
  const testing::CliResult plain = run_cli({"info", quoted(sweep)}, dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("References: 50 Ω all ports\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Note: " + sweep.substr(0, sweep.size() - 9) + kSkipped),
            std::string::npos)
      << plain.out;

  const std::string solver = dir.write("solver.s1p",
                                       "! Data is not renormalized\n# Hz S RI R 50\n1 0 0\n"
                                       "! Gamma ! 0 1\n! Port Impedance 40 30\n");
  const testing::CliResult comments = run_cli({"info", quoted(solver)}, dir.path());
  ASSERT_EQ(comments.status, 0) << comments.err;
  EXPECT_NE(comments.out.find("References: per port, per frequency, from the file's comments "
                              "(travelling waves normalised by √z)\n"),
            std::string::npos)
      << comments.out;

  const std::string mixed =
      dir.write("mixed.s2p",
                "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
                "[Mixed-Mode Order] D1,2 C1,2\n[Network Data]\n1 0 0 0 0 0 0 0 0\n");
  const testing::CliResult modes = run_cli({"info", quoted(mixed)}, dir.path());
  ASSERT_EQ(modes.status, 0) << modes.err;
  EXPECT_NE(modes.out.find("Mixed-mode order: D1,2 C1,2\nModel ports: the single-ended ports "
                           "1..2"),
            std::string::npos)
      << modes.out;
}

TEST(InputNotes, FitShowsAPointWithoutYAndLogsIt) {
  testing::TempDir dir;
  const std::string sweep = dir.write("sweep.s1p", kSweep);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const testing::CliResult fit = run_cli({"fit", "--method", "global", "--passivity", "check",
                                          "--out-dir", quoted(out.string()), quoted(sweep)},
                                         dir.path());
  ASSERT_EQ(fit.status, 0) << fit.err;
  // The file as the command line named it, then the note (on the status
  // line as far as it goes, whole in the log).
  const std::string note = "Input: " + sweep.substr(0, sweep.size() - 9) + kSkipped;
  EXPECT_NE(fit.out.find(note.substr(0, note.find(" (the first at"))), std::string::npos)
      << fit.out;
  EXPECT_NE(fit.out.find("Ready to generate 1-port macromodels of 5-frequency samples."),
            std::string::npos)
      << fit.out;
  const std::string log = testing::read_text(out / "sweep_Allof1.stt");
  EXPECT_NE(log.find(note), std::string::npos) << log;
}

TEST(InputNotes, FitGivesTheFaultOfAVersionTwoHeader) {
  testing::TempDir dir;
  const std::string bad = dir.write(
      "bad.snp", "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 0\n[Network Data]\n1 0 0\n");
  const testing::CliResult fit = run_cli({"fit", quoted(bad)}, dir.path());
  EXPECT_EQ(fit.status, 1);
  EXPECT_NE(fit.err.find("bad.snp, line 3: the port count 0 is not in 1..46340"), std::string::npos)
      << fit.err;
  EXPECT_EQ(fit.err.find("Cannot tell the port count"), std::string::npos) << fit.err;
}

}  // namespace
}  // namespace tesk
