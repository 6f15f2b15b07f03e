// Options and inputs taken exactly: a port list that is not a list of the
// file's ports, a number out of range or NaN, an empty folder name, an option
// the method ignores, and an input that is not a regular file are refused
// with status 1 and a message that names what is wrong, before anything runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::run_cli;

class ExactOptions : public ::testing::Test {
 protected:
  // A 2-port Y file of two points.
  ExactOptions()
      : input_(dir_.write("two.s2p", "# Hz Y RI R 1\n1 1 0 0 0 0 0 1 0\n2 1 0 0 0 0 0 1 0\n")) {}

  // Runs `fit FILE extra...`, expects status 1, no output file and stderr
  // holding `expected`; returns stderr.
  std::string refused(const std::vector<std::string>& extra, const std::string& expected) {
    std::vector<std::string> words = {"fit", testing::quoted(input_)};
    words.insert(words.end(), extra.begin(), extra.end());
    const testing::CliResult r = run_cli(words, dir_.path());
    EXPECT_EQ(r.status, 1) << extra.back() << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "two_Allof2.stt")) << r.err;
    return r.err;
  }

  testing::TempDir dir_;
  std::string input_;
};

// Each of these once gave a model of other ports with status 0.
TEST_F(ExactOptions, PortListsThatAreNotTheFilesPortsAreRefusedNamingTheToken) {
  const std::string rule =
      " is not a port number of the file (1..2; write whole numbers separated by spaces or "
      "commas)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1 3", "\"3\"" + rule},          {"0 1", "\"0\"" + rule},
      {"1x2", "\"1x2\"" + rule},        {"1\t2", "\"1\\x092\"" + rule},
      {"-1 2", "\"-1\"" + rule},        {"1.5 2", "\"1.5\"" + rule},
      {"2 2", "port 2 is named twice"}, {"99999999999999999999", "\"99999999999999999999\"" + rule},
  };
  for (const auto& [ports, problem] : cases) {
    const std::string err = refused({"--ports", testing::quoted(ports)}, "--ports: " + problem);
    // The command line's words, not the desktop program's.
    EXPECT_EQ(err.find("Click Setup"), std::string::npos) << err;
    EXPECT_EQ(err.find("without OK"), std::string::npos) << err;
  }
  // info takes the list the same way.
  const testing::CliResult r =
      run_cli({"info", testing::quoted(input_), "--ports", "'1 3'"}, dir_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--ports: \"3\"" + rule), std::string::npos) << r.err;
}

TEST_F(ExactOptions, CommasSeparateLikeSpaces) {
  const testing::CliResult r =
      run_cli({"info", testing::quoted(input_), "--ports", "2,1"}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Ports: 2 of 2 (2 1)"), std::string::npos) << r.out;
}

TEST_F(ExactOptions, NumbersOutOfRangeAreSaidInShortWordsWithStatusOne) {
  refused({"--method", "automatic", "--passes", "0"},
          "--passes: \"0\" is not a whole number from 1 to 2147483647");
  refused({"--method", "automatic", "--passes", "2.5"}, "--passes: \"2.5\" is not a whole number");
  refused({"--target-error", "0"}, "--target-error: \"0\" is not a number above 0");
  refused({"--target-error", "nan"}, "--target-error: \"nan\" is not a number above 0");
  refused({"--target-error", "1e999"}, "--target-error: \"1e999\" is not a number above 0");
  refused({"--time", "nan"}, "--time: \"nan\" is not a number above 0");
  refused({"--time", "-5"}, "--time: \"-5\" is not a number above 0");
  refused({"--max-order", "-1"}, "--max-order: \"-1\" is not a whole number from 0");
  // No bound of a double in hundreds of digits.
  const std::string err = refused({"--time", "0"}, "--time: \"0\" is not a number above 0");
  EXPECT_LT(err.size(), 200u) << err;
}

TEST_F(ExactOptions, UsageErrorsEndWithStatusOne) {
  refused({"--no-such-option"}, "--no-such-option");
  refused({"--method", "fast"}, "--method");
  refused({"--out-dir", "''"}, "--out-dir: an empty name is not a folder");
}

// The Global and Manual methods make one pass: --passes would be ignored.
TEST_F(ExactOptions, PassesNeedTheAutomaticMethod) {
  refused({"--passes", "2"},
          "--passes: needs --method automatic (the Global method makes one pass)");
}

// A named pipe once blocked the read forever; a link to /dev/zero read until
// memory ran out. Both are refused at once, naming the file.
TEST_F(ExactOptions, OnlyRegularFilesAreReadAsInput) {
  const std::string pipe = (dir_.path() / "pipe.s2p").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string endless = (dir_.path() / "endless.s2p").string();
  ASSERT_EQ(::symlink("/dev/zero", endless.c_str()), 0);
  for (const auto& [path, kind] : {std::pair<std::string, std::string>{pipe, "a named pipe"},
                                   {endless, "a character device"}}) {
    for (const char* command : {"fit", "info"}) {
      const testing::CliResult r = run_cli({command, testing::quoted(path)}, dir_.path());
      EXPECT_EQ(r.status, 1) << command << " " << path;
      EXPECT_NE(r.err.find(path + ": not a regular file (" + kind + ")"), std::string::npos)
          << r.err;
    }
  }
}

TEST_F(ExactOptions, AFileWithoutDataSaysSo) {
  const std::string empty = dir_.write("empty.s4p", "# Hz S RI R 50\n");
  const testing::CliResult r = run_cli({"info", testing::quoted(empty)}, dir_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(empty + ", line 1: no data after the option line"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tesk
