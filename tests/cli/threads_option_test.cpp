// tesk-cli fit --threads N: the work is spread over N threads, and the saved
// files do not depend on N.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "output/touchstone_y_writer.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "support/non_passive_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::run_cli;

class ThreadsOption : public ::testing::Test {
 protected:
  // An 8-port file of 199 points from a known model of order 13, its third
  // pair lowered so that the exact fit is not passive and enforcement runs:
  // the pair resonates at 4.225 GHz, midway between two samples 50 MHz
  // apart, so the data themselves stay passive.
  // Large enough that every threaded loop (residues, relocation, evaluation,
  // the passivity check and enforcement) really splits its work over two
  // threads.
  ThreadsOption() {
    const testing::KnownModel known = testing::make_known_model(8, 13, 199, 1e8, 1e10, 8);
    Macromodel m;
    m.port_count = 8;
    for (int g = 0; g < 4; ++g) copy_group(8, known.model.group(g), m.group(g));
    testing::lower_pair_residues(m, {3}, 1.02);
    input_ = (dir_.path() / "eight.s8p").string();
    std::string reason;
    EXPECT_TRUE(write_touchstone_y(input_, 8, known.frequencies, 199,
                                   testing::model_of(8, m.lp, m.bp, m.hp, m.ap), &reason))
        << reason;
  }

  // Fits with `threads` into the folder of that name.
  testing::CliResult fit(const std::string& threads) {
    const std::filesystem::path out = dir_.path() / ("t" + threads);
    return run_cli({"fit", testing::quoted(input_), "--target-error", "1e-9", "--threads",
                    testing::quoted(threads), "--out-dir", testing::quoted(out.string())},
                   dir_.path());
  }

  testing::TempDir dir_;
  std::string input_;
};

// The netlist's header names the minute it was written; two runs that
// straddle a minute differ there and nowhere else.
std::string without_time_stamp(std::string text) {
  const std::size_t at = text.find("* Simulated Time at:");
  if (at == std::string::npos) return text;
  return text.erase(at, text.find('\n', at) - at);
}

TEST_F(ThreadsOption, OneAndTwoThreadsSaveTheSameBytes) {
  const testing::CliResult one = fit("1");
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  const testing::CliResult two = fit("2");
  ASSERT_EQ(two.status, 0) << two.out << two.err;
  EXPECT_NE(one.out.find("\nThreads: 1\n"), std::string::npos) << one.out;
  EXPECT_NE(two.out.find("\nThreads: 2\n"), std::string::npos) << two.out;
  EXPECT_NE(two.out.find("\nPassivity before enforcement: not passive: "), std::string::npos)
      << two.out;
  for (const char* name :
       {"eight_Allof8.s8p", "eight_Allof8_S.s8p", "eight_Allof8.m8p", "eight_Allof8.b8p"}) {
    const std::string a = without_time_stamp(testing::read_text(dir_.path() / "t1" / name));
    const std::string b = without_time_stamp(testing::read_text(dir_.path() / "t2" / name));
    ASSERT_FALSE(a.empty()) << name;
    EXPECT_TRUE(a == b) << name << " differs between one and two threads";
  }
  // The summary's figures and verdicts (the data's passivity, the errors in
  // Y and S) are the same lines on both.
  std::size_t compared = 0;
  for (std::size_t at = 0; at < one.out.size();) {
    const std::size_t end = one.out.find('\n', at);
    const std::string line = one.out.substr(at, end - at);
    at = end == std::string::npos ? one.out.size() : end + 1;
    for (const char* head : {"Data passivity: ", "Fitted model, ", "Saved model, ",
                             "Passivity before enforcement: ", "Relative RMS error: "}) {
      if (line.rfind(head, 0) != 0) continue;
      ++compared;
      EXPECT_NE(two.out.find("\n" + line + "\n"), std::string::npos) << line;
    }
  }
  EXPECT_GE(compared, 6u) << one.out;
  const std::string log = testing::read_text(dir_.path() / "t2" / "eight_Allof8.stt");
  EXPECT_NE(log.find("\nThreads: 2\n"), std::string::npos) << log;
}

// Rows: --threads values refused with status 1 before anything runs.
TEST_F(ThreadsOption, RefusesAnythingButAWholeNumberOfAtLeastOne) {
  for (const char* threads : {"0", "-1", "1.5", "two", "", "2x", "99999999999"}) {
    const testing::CliResult r = fit(threads);
    EXPECT_EQ(r.status, 1) << "--threads '" << threads << "'\n" << r.out << r.err;
    EXPECT_NE(r.err.find("--threads"), std::string::npos) << threads << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / (std::string("t") + threads)));
  }
}

}  // namespace
}  // namespace tesk
